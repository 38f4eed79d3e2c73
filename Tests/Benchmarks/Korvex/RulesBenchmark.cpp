// One explosion among sixteen German soldiers, every one inside the blast
// and so tested with a cover ray, and eight animals, on a dedicated server's
// world with a ground slab and a few walls (target: under 0.1 ms). The
// soldiers and animals are too tough to die, so every iteration does the
// same work; the shown-event queue is emptied between iterations.

#include "KXAnimal.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Physics/PhysicsScene.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"
#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"

#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

namespace
{
void AddBox(UWorld& World, const FVector& CentreM, const FVector& HalfM)
{
    AActor* Host = World.SpawnActor<AActor>();
    UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, FName("Box"));
    Host->SetRootComponent(Box);
    Box->SetWorldTransform(FTransform(KX::UEPoint(CentreM)));
    Box->SetCollisionObjectType(ECC_WorldStatic);
    Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Box->SetCollisionResponseToAllChannels(ECR_Block);
    Box->SetBoxExtent(FVector(HalfM.Z, HalfM.X, HalfM.Y) * 100.0);
    Box->RegisterComponent();
}

void ExplodeAmongSixteen(benchmark::State& Bench)
{
    FWorldInit Init;
    Init.NetMode = NM_DedicatedServer;
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
    KXPhysics::Install(*World);
    AKXGameState* State = World->SpawnActor<AKXGameState>();
    World->SetGameState(State);
    AKXGameMode* Director = World->SpawnActor<AKXGameMode>();
    World->SetGameMode(Director);
    World->BeginPlay();
    AKXGameMode::Inst = Director;
    UKXScene* Scene = KX::Sc(World.get());
    Director->Scene = Scene;
    Director->Gs = State;
    State->bActive = true;
    State->bEnemiesAlerted = true;

    AddBox(*World, FVector(0, -0.5, 0), FVector(50, 0.5, 50));
    for (int32 I = 0; I < 4; ++I)
        AddBox(*World, FVector(-4.5 + 3.0 * I, 0.75, 3.0), FVector(0.6, 0.75, 0.1));
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    for (int32 I = 0; I < 16; ++I)
    {
        const double A = I * 2.0 * 3.14159265358979 / 16.0;
        const FVector Feet(4.0 * std::sin(A), 0.0, 4.0 * std::cos(A));
        AKXSoldier* German = World->SpawnActor<AKXSoldier>(KX::UEPoint(Feet + FVector(0, 0.9, 0)),
                                                           FRotator(0.0, 0.0, 0.0), Params);
        German->Setup(1, "Karl", "g43");
        German->Hp = 1e12;
        Scene->Soldiers.Add(German);
        Scene->TeamSoldiers[1].Add(German);
    }
    for (int32 I = 0; I < 8; ++I)
    {
        AKXAnimal* Cow = World->SpawnActor<AKXAnimal>(FTransform::Identity, Params);
        Cow->Pos = FVector(-6.0 + 1.5 * I, 0.0, -3.0);
        Cow->Hp = 1e12;
        Scene->Animals.Add(Cow);
    }

    const FVector At(0.0, 0.9, 0.0);
    for (auto _ : Bench)
    {
        Director->ExplodeAt(At, 0, nullptr, 7.0, 1e-6, 45.0, 0);
        State->ShownSure.Reset();
    }
    Bench.counters["soldiers"] = double(Scene->TeamSoldiers[1].Num());
    Bench.counters["animals"] = double(Scene->Animals.Num());
    World->EndWorld(EEndPlayReason::Quit);
    AKXGameMode::Inst = nullptr;
}
} // namespace

BENCHMARK(ExplodeAmongSixteen)->Unit(benchmark::kMicrosecond);
