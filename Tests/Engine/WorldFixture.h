#pragma once
// The headless world that the world, framework and engine-loop tests stand
// on: a UWorld with no services, a fixed frame time, frames stepped by hand
// (never a sleep), and one event log that test actors, components and frame
// handlers write to, so that a test can assert the order of what happened.

#include "Core/Rotator.h"
#include "Core/String.h"
#include "Core/Vector.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const FString& Value, std::ostream* Out)
{
    *Out << '"' << Value.Std() << '"';
}
inline void PrintTo(const FVector& Value, std::ostream* Out)
{
    *Out << "(" << Value.X << ", " << Value.Y << ", " << Value.Z << ")";
}
inline void PrintTo(const FRotator& Value, std::ostream* Out)
{
    *Out << "(P=" << Value.Pitch << " Y=" << Value.Yaw << " R=" << Value.Roll << ")";
}

namespace KXTest
{
constexpr float FrameSeconds = 1.0f / 60.0f;
constexpr double Tolerance = 1e-6;

// The shared event log, cleared by every fixture's SetUp.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> Lines;
    return Lines;
}
inline void Note(const std::string& Line)
{
    Log().push_back(Line);
}
inline void Note(const char* Line)
{
    Log().push_back(Line);
}
inline void Note(const FString& Line)
{
    Log().push_back(Line.Std());
}
// Position of the first log line equal to Line, or -1.
inline int32 IndexOf(const std::string& Line)
{
    const auto Found = std::find(Log().begin(), Log().end(), Line);
    return Found == Log().end() ? -1 : static_cast<int32>(Found - Log().begin());
}
inline int32 CountOf(const std::string& Line)
{
    return static_cast<int32>(std::count(Log().begin(), Log().end(), Line));
}

inline testing::AssertionResult Near(const FVector& Actual, const FVector& Expected, double Tol = Tolerance)
{
    if (std::abs(Actual.X - Expected.X) <= Tol && std::abs(Actual.Y - Expected.Y) <= Tol &&
        std::abs(Actual.Z - Expected.Z) <= Tol)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(" << Actual.X << ", " << Actual.Y << ", " << Actual.Z << ") is not (" << Expected.X << ", "
           << Expected.Y << ", " << Expected.Z << ")";
}
inline testing::AssertionResult Near(const FRotator& Actual, const FRotator& Expected, double Tol = 1e-4)
{
    if (Actual.Equals(Expected, Tol))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(P=" << Actual.Pitch << " Y=" << Actual.Yaw << " R=" << Actual.Roll
           << ") is not (P=" << Expected.Pitch << " Y=" << Expected.Yaw << " R=" << Expected.Roll << ")";
}

// Actors named by the test, so that log lines can carry the name.
inline FActorSpawnParameters Named(const char* Name, AActor* Owner = nullptr)
{
    FActorSpawnParameters Params;
    Params.Name = FName(Name);
    Params.Owner = Owner;
    return Params;
}

using FLines = std::vector<std::string>;

inline std::string NameOf(const UObject* Object)
{
    return Object ? Object->GetName().Std() : std::string("null");
}
// "Owner.Component" for a component, the bare name for anything else.
inline std::string TagOf(const UActorComponent* Component)
{
    return NameOf(Component ? Component->GetOwner() : nullptr) + "." + NameOf(Component);
}
inline const char* ReasonName(EEndPlayReason::Type Reason)
{
    switch (Reason)
    {
    case EEndPlayReason::Destroyed:
        return "Destroyed";
    case EEndPlayReason::LevelTransition:
        return "LevelTransition";
    case EEndPlayReason::RemovedFromWorld:
        return "RemovedFromWorld";
    case EEndPlayReason::Quit:
        return "Quit";
    }
    return "?";
}

template <typename T> FLines Names(const TArray<T*>& Objects)
{
    FLines Out;
    for (T* Each : Objects)
        Out.push_back(NameOf(Each));
    return Out;
}
// The names TActorIterator<T> walks, in order.
template <typename T> FLines WalkActors(const UWorld* World)
{
    FLines Out;
    for (TActorIterator<T> It(World); It; ++It)
        Out.push_back(NameOf(*It));
    return Out;
}
// The "Owner.Component" tags TComponentIterator<T> walks, in order.
template <typename T> FLines WalkComponents(const UWorld* World)
{
    FLines Out;
    for (TComponentIterator<T> It(World); It; ++It)
        Out.push_back(TagOf(*It));
    return Out;
}

// A world of its own per test, frames stepped by hand.
class FWorldFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(MakeInit());
        Log().clear(); // what the new world's subsystems wrote
    }
    void TearDown() override
    {
        World.reset();
        Log().clear();
    }
    virtual FWorldInit MakeInit() const { return FWorldInit{}; }
    void Step(int32 Frames = 1, float DeltaSeconds = FrameSeconds)
    {
        for (int32 I = 0; I < Frames; ++I)
            World->Tick(DeltaSeconds);
    }
    template <typename T>
    T* Spawn(const char* Name, const FTransform& Transform = FTransform::Identity, AActor* Owner = nullptr)
    {
        return World->SpawnActor<T>(T::StaticClass(), Transform, Named(Name, Owner));
    }

    std::unique_ptr<UWorld> World;
};
} // namespace KXTest
