// The character movement's benchmark (Google Benchmark; built, never run by
// ctest). A level-sized scene of 1,200 convex hulls in one procedural-mesh
// body and 500 boxes on a ground box, and 24 AI soldiers (the game's capsule
// and movement settings) walking curving paths through it, bumping into
// rocks, posts and crates as they go:
// - TwentyFourSoldiersWalking: one frame of their movement, what the world's
//   movement slot does (target: under 0.3 ms per frame in all);
// - TwentyFourSoldiersWorldFrame: a whole world frame around it (the physics
//   step included), for comparison.

#include "Framework/Pawn.h"
#include "Movement/CharacterMovementComponent.h"
#include "Physics/PhysicsScene.h"
#include "World/Actor.h"
#include "World/CollisionQueryParams.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

UCLASS()
class AMovementBenchmarkHost : public AActor
{
    GENERATED_BODY()
};
IMPLEMENT_CLASS(AMovementBenchmarkHost, AActor)

namespace
{
constexpr double LevelX = 9200.0; // cm
constexpr double LevelY = 15200.0;
constexpr int32 HullCount = 1200;
constexpr int32 BoxCount = 500;
constexpr int32 SoldierCount = 24;
constexpr float FrameSeconds = 1.0f / 60.0f;
constexpr double PI = 3.14159265358979323846;

struct FLevel
{
    std::unique_ptr<UWorld> World;
    FPhysicsScene* Scene = nullptr;
    std::vector<ACharacter*> Soldiers;
    std::vector<double> Turns; // each soldier's turning rate, rad/s
    int64 Frame = 0;

    FLevel()
    {
        World = UWorld::CreateWorld(FWorldInit{});
        Scene = KXPhysics::Install(*World);
        std::mt19937 Rng(4242);
        auto Uniform = [&](double Lo, double Hi)
        { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); };

        AddBox(FVector(LevelX / 2, LevelY / 2, -100), FVector(LevelX / 2 + 1000, LevelY / 2 + 1000, 100),
               0.0);
        for (int32 I = 0; I < BoxCount; ++I)
        {
            const FVector Half(Uniform(10, 300), Uniform(10, 60), Uniform(10, 150));
            AddBox(FVector(Uniform(0, LevelX), Uniform(0, LevelY), Half.Z), Half, Uniform(0, 360));
        }
        TArray<TArray<FVector>> Hulls;
        for (int32 I = 0; I < HullCount; ++I)
        {
            const FVector Centre(Uniform(0, LevelX), Uniform(0, LevelY), 0);
            TArray<FVector> Cloud;
            if (I % 2 == 0) // a standing 14-sided prism: posts, barrels, stumps
            {
                const double Radius = Uniform(10, 80);
                const double Height = Uniform(10, 300);
                for (int32 Side = 0; Side < 14; ++Side)
                {
                    const double A = Side * 2.0 * PI / 14.0;
                    Cloud.Add(Centre + FVector(Radius * std::cos(A), Radius * std::sin(A), -20));
                    Cloud.Add(Centre + FVector(Radius * std::cos(A), Radius * std::sin(A), Height));
                }
            }
            else // a rock: a noisy low dome reaching below the ground
            {
                const double Radius = Uniform(30, 200);
                const double Flat = Uniform(0.1, 0.6);
                for (int32 Ring = 0; Ring < 5; ++Ring)
                    for (int32 Seg = 0; Seg < 8; ++Seg)
                    {
                        const double Up = Ring * 0.5 * PI / 5.0;
                        const double Around = Seg * 2.0 * PI / 8.0;
                        const double R = Radius * Uniform(0.8, 1.2);
                        const FVector P =
                            Centre + FVector(R * std::cos(Up) * std::cos(Around),
                                             R * std::cos(Up) * std::sin(Around), Flat * R * std::sin(Up));
                        Cloud.Add(P);
                        Cloud.Add(FVector(P.X, P.Y, -20));
                    }
            }
            Hulls.Add(Cloud);
        }
        AMovementBenchmarkHost* Host = World->SpawnActor<AMovementBenchmarkHost>();
        UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>(Host, nullptr, "Hulls");
        Host->SetRootComponent(Mesh);
        Mesh->RegisterComponent();
        Mesh->SetCollisionConvexMeshes(Hulls);
        World->BeginPlay();
        Scene->GetBodyCount(); // builds every body now, outside the timings

        // Soldiers where a standing capsule is free, in the middle of the level.
        FCollisionQueryParams Params;
        FCollisionResponseParams Responses;
        Responses.CollisionResponse.SetAllChannels(ECR_Ignore);
        Responses.CollisionResponse.SetResponse(ECC_WorldStatic, ECR_Block);
        while (static_cast<int32>(Soldiers.size()) < SoldierCount)
        {
            const FVector Centre(Uniform(3000, 6200), Uniform(5000, 10200), 93.0);
            if (World->OverlapBlockingTestByChannel(Centre, FQuat::Identity, ECC_GameTraceChannel1,
                                                    FCollisionShape::MakeCapsule(36.0, 90.0), Params,
                                                    Responses))
                continue;
            Soldiers.push_back(AddSoldier(Centre));
            Turns.push_back(Uniform(-0.6, 0.6));
        }
        for (int32 I = 0; I < 60; ++I)
            WorldFrame();
    }

    void AddBox(const FVector& Centre, const FVector& Half, double Yaw)
    {
        AMovementBenchmarkHost* Host = World->SpawnActor<AMovementBenchmarkHost>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, "Box");
        Host->SetRootComponent(Box);
        Box->SetWorldTransform(FTransform(FRotator(0, Yaw, 0), Centre));
        Box->SetBoxExtent(Half);
        Box->RegisterComponent();
    }

    // As the game makes its AI soldiers.
    ACharacter* AddSoldier(const FVector& Centre)
    {
        ACharacter* Body = World->SpawnActor<ACharacter>(FTransform(Centre));
        Body->SetActorTickEnabled(false);
        UCapsuleComponent* Capsule = Body->GetCapsuleComponent();
        Capsule->SetCapsuleSize(36.0, 90.0);
        Capsule->SetCollisionObjectType(ECC_GameTraceChannel1);
        Capsule->SetCollisionResponseToAllChannels(ECR_Ignore);
        Capsule->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
        Capsule->SetCollisionResponseToChannel(ECC_GameTraceChannel3, ECR_Block);
        UCharacterMovementComponent* Move = Body->GetCharacterMovement();
        Move->MaxWalkSpeed = 460.0f;
        Move->MaxAcceleration = 9000.0f;
        Move->BrakingDecelerationWalking = 6000.0f;
        Move->GroundFriction = 8.0f;
        Move->GravityScale = 2.2448978f;
        Move->MaxStepHeight = 30.0f;
        Move->bRunPhysicsWithNoController = true;
        return Body;
    }

    // Each soldier walks a circle of its own.
    void AddInput()
    {
        for (size_t I = 0; I < Soldiers.size(); ++I)
        {
            const double Heading = double(I) + Turns[I] * FrameSeconds * double(Frame);
            Soldiers[I]->AddMovementInput(FVector(std::cos(Heading), std::sin(Heading), 0.0));
        }
        ++Frame;
    }

    // The movement slot's work: every soldier's movement component ticks.
    void MovementFrame()
    {
        AddInput();
        for (ACharacter* Each : Soldiers)
        {
            UCharacterMovementComponent* Move = Each->GetCharacterMovement();
            Move->TickComponent(FrameSeconds, LEVELTICK_All, &Move->PrimaryComponentTick);
        }
    }

    void WorldFrame()
    {
        AddInput();
        World->Tick(FrameSeconds);
    }
};

void TwentyFourSoldiersWalking(benchmark::State& State)
{
    FLevel Level;
    for (auto _ : State)
        Level.MovementFrame();
    double Speed = 0.0;
    for (ACharacter* Each : Level.Soldiers)
        Speed += Each->GetVelocity().Size2D() / SoldierCount;
    State.counters["MeanSpeedCmPerS"] = Speed; // they do walk, not stand stuck
}
BENCHMARK(TwentyFourSoldiersWalking)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void TwentyFourSoldiersWorldFrame(benchmark::State& State)
{
    FLevel Level;
    for (auto _ : State)
        Level.WorldFrame();
}
BENCHMARK(TwentyFourSoldiersWorldFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
