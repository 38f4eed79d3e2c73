// The vehicles' per-journey and per-frame work:
// - FindGrass over 200,000 blades in three grass components along a
//   ten-point path (target: under 20 ms; it runs once per journey);
// - FlattenGrass at 9 m/s through an 85,000-blade component (target: under
//   0.3 ms a frame; RefreshesPerFrame counts render refreshes per touched
//   component and frame);
// - a computer tank's Step (think, two sweeps, gunnery) on the physics
//   benchmark's obstacle field, against a soldier kept in its sights (target:
//   under 40 us).

#include "Assets/KXBasis.h"
#include "Benchmarks/ObstacleField.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXNavGrid.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Physics/PhysicsScene.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/World.h"

#include <memory>
#include <random>

#include <benchmark/benchmark.h>

namespace
{
// A grass component of Count blades scattered by Rng in the box, standing.
UInstancedStaticMeshComponent* AddGrass(UWorld& World, int32 Count, double X0, double X1, double Z0,
                                        double Z1, std::mt19937& Rng)
{
    // Blade positions are game metres with y up. KX::UEPoint turns each into an engine point, and
    // the whole array goes to the component in one call.
    AActor* Host = KX::SpawnHost(&World, FVector::ZeroVector, 0.0);
    UInstancedStaticMeshComponent* Comp =
        NewObject<UInstancedStaticMeshComponent>(Host, nullptr, FName("Grass"));
    Comp->SetupAttachment(Host->GetRootComponent());
    Comp->RegisterComponent();
    Comp->SetMaterial(0, UMaterialInstanceDynamic::Create(UMaterial::CreateBroken(FName("KX_Grass")), Host));
    std::uniform_real_distribution<double> X(X0, X1);
    std::uniform_real_distribution<double> Z(Z0, Z1);
    TArray<FTransform> Blades;
    for (int32 I = 0; I < Count; ++I)
    {
        // The two draws are separate statements because the order of evaluation of constructor
        // arguments is unspecified; this way a given seed gives the same x and z for each blade.
        const double Bx = X(Rng);
        const double Bz = Z(Rng);
        Blades.Add(FTransform(KX::UEPoint(FVector(Bx, 0.0, Bz))));
    }
    Comp->AddInstances(Blades, false, true);
    return Comp;
}

// A zigzag down the field in metres: x grows by 6.5 a point while z falls by 14 with 5 taken off
// or added in turn. The points run (-30, 35), (-23.5, 31), (-17, 7) and end at (28.5, -81), so z
// drops by 4 and 24 alternately. The path stays inside the area that BM_FindGrass sows.
TArray<FVector> TenPointPath()
{
    TArray<FVector> Path;
    for (int32 I = 0; I < 10; ++I)
        Path.Add(FVector(-30.0 + 6.5 * I, 0.0, 40.0 - 14.0 * I + (I % 2 ? 5.0 : -5.0)));
    return Path;
}

void BM_FindGrass(benchmark::State& State)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    World->BeginPlay();
    std::mt19937 Rng(77);
    // The first two components meet at z = -20 and the third lies across that seam, so its ground
    // is covered by two components at once.
    AddGrass(*World, 70000, -44.0, 44.0, -94.0, -20.0, Rng);
    AddGrass(*World, 70000, -44.0, 44.0, -20.0, 54.0, Rng);
    AddGrass(*World, 60000, -20.0, 20.0, -60.0, 30.0, Rng);
    AKXTruck* Truck = World->SpawnActor<AKXTruck>();
    Truck->Route = TenPointPath();
    for (auto _ : State)
    {
        // Emptying the list is inside the timed loop, so each pass starts with nothing collected
        // and the clearing counts towards the time.
        Truck->Blades.Reset();
        Truck->FindGrass();
        benchmark::DoNotOptimize(Truck->Blades.GetData());
    }
    State.counters["Collected"] = Truck->Blades.Num();
    World->EndWorld(EEndPlayReason::Quit);
}
BENCHMARK(BM_FindGrass)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FlattenGrass(benchmark::State& State)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    World->BeginPlay();
    std::mt19937 Rng(78);
    UInstancedStaticMeshComponent* Grass = AddGrass(*World, 85000, -20.0, 20.0, -90.0, 50.0, Rng);
    AKXTruck* Truck = World->SpawnActor<AKXTruck>();
    const TArray<FVector> Route = {FVector(0.0, 0.0, 50.0), FVector(0.0, 0.0, -90.0)};
    // The route must be set before FindGrass, which collects along it. It is one straight line
    // down the middle of the grass, 140 m long.
    Truck->Route = Route;
    Truck->FindGrass();
    // A copy of the untouched candidate list, put back at the start of each run down the route.
    const TArray<AKXTruck::FBlade> Collected = Truck->Blades;
    constexpr double Dt = 1.0 / 60.0;
    int64 Frames = 0;
    // Taken after the blades are added and collected, so that set-up changes to the component do
    // not count as refreshes.
    const uint32 Revision0 = Grass->GetRenderRevision();
    for (auto _ : State)
    {
        // At 9 m/s and 60 frames a second the truck moves 0.15 m a frame, so the 135 m from z = 50
        // to -85 take about 900 frames before it is put back. The test on Frames places it for the
        // first run. Timing is paused so the array copy is not measured.
        if (Truck->Pos.Z < -85.0 || Frames == 0)
        {
            State.PauseTiming();
            Truck->Pos = FVector(0.0, 0.0, 50.0);
            Truck->Blades = Collected;
            State.ResumeTiming();
        }
        // The benchmark moves the truck itself; the truck's own step is not run, so speed and
        // position must both be given before FlattenGrass.
        Truck->Speed = 9.0;
        Truck->Pos.Z -= 9.0 * Dt;
        Truck->FlattenGrass(Dt);
        ++Frames;
    }
    State.counters["RefreshesPerFrame"] = double(Grass->GetRenderRevision() - Revision0) / double(Frames);
    State.counters["Candidates"] = Collected.Num();
    World->EndWorld(EEndPlayReason::Quit);
}
BENCHMARK(BM_FlattenGrass)->Unit(benchmark::kMicrosecond);

// Maps a field point in centimetres to the engine, with the field's corner at the grid's MinX and
// MinZ. For example (250, 400, 100) becomes the game point (MinX + 2.5, 1, MinZ + 4) in metres,
// which UEPoint then converts. It adds only an offset and an axis change, as AddObstacleField
// requires.
FVector FieldCm(double Across, double Along, double Up)
{
    return KX::UEPoint(
        FVector(FKXNavGrid::MinX + Across / 100.0, Up / 100.0, FKXNavGrid::MinZ + Along / 100.0));
}

void BM_ComputerTankStep(benchmark::State& State)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    FPhysicsScene* Physics = KXPhysics::Install(*World);
    KXBench::AddObstacleField(*World, FKXNavGrid::Cols * 50.0, FKXNavGrid::Rows * 50.0, &FieldCm);
    AKXGameState* Gs = World->SpawnActor<AKXGameState>();
    World->SetGameState(Gs);
    AKXGameMode* Director = World->SpawnActor<AKXGameMode>();
    World->SetGameMode(Director);
    World->BeginPlay();
    Physics->GetBodyCount();
    AKXGameMode::Inst = Director;
    UKXScene* Scene = KX::Sc(World.get());
    Director->Scene = Scene;
    Director->Gs = Gs;
    Gs->bActive = true;
    // A fixed seed makes the game's random draws start the same way in each run.
    KX::Rng() = KX::FRng(1944);

    AKXTank* Tank = World->SpawnActor<AKXTank>();
    // The tank starts at z = 10 and the soldier of the other side stands at z = -40, 50 m away on
    // the same x.
    Tank->Setup(1, FVector(0.0, 0.0, 10.0), 0.0);
    Scene->Tanks.Add(Tank);
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AKXSoldier* Enemy =
        World->SpawnActor<AKXSoldier>(KX::UEPoint(FVector(0.0, 0.9, -40.0)), FRotator(0.0, 0.0, 0.0), Params);
    Enemy->Setup(0, "Pvt. Target", "garand");
    Scene->Soldiers.Add(Enemy);
    Scene->TeamSoldiers[0].Add(Enemy);
    Tank->bAlerted = true;
    Tank->AdvanceDelay = 0.0;
    constexpr double Dt = 1.0 / 60.0;
    int64 Frame = 0;
    for (auto _ : State)
    {
        // Frame is compared before it is incremented, so the first pass also resets. 300 frames
        // are 5 seconds of game time.
        if (Frame++ % 300 == 0) // back to its start: it keeps closing in, turning and sweeping
        {
            State.PauseTiming();
            Tank->Pos = FVector(0.0, 0.0, 10.0);
            Tank->Vel = FVector::ZeroVector;
            Tank->bMoving = false;
            State.ResumeTiming();
        }
        Tank->Target = Enemy; // in its sights, as if the field did not hide him
        Tank->Step(Dt);
        // Emptied each frame so that rockets from earlier shots do not pile up in the list over a
        // long run.
        Director->Rockets.Reset();
        if (!Enemy->bAlive)
            Enemy->bAlive = true;
    }
    // Both counters show the state after the last step: MovedM is the distance from the start
    // since the latest reset, not over the whole run.
    State.counters["Fired"] = Tank->bFired ? 1 : 0;
    State.counters["MovedM"] = KX::GroundDist(Tank->Pos, FVector(0.0, 0.0, 10.0));
    // The static pointer outlives this function, so it is cleared before the world that owns the
    // game mode ends.
    AKXGameMode::Inst = nullptr;
    World->EndWorld(EEndPlayReason::Quit);
}
BENCHMARK(BM_ComputerTankStep)->Unit(benchmark::kMicrosecond);
} // namespace
