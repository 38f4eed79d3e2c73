// The physics layer's benchmark (Google Benchmark; built, never run by
// ctest). A level-sized scene of 1,200 convex hulls in one procedural-mesh
// body and 500 boxes on a ground box, then the battle's loads on it:
// - both navigation grids at go-live: 55,936 capsule and 55,936 box
//   overlap tests (target: all under 0.3 s), and the same count of capsule
//   tests alone;
// - single line traces of the shot and sight kind (target: median under
//   2 us; the median of singly timed traces is reported as MedianUs);
// - capsule sweeps of the kind character movement makes.

#include "ObstacleField.h"
#include "Physics/PhysicsScene.h"
#include "World/Actor.h"
#include "World/CollisionQueryParams.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace
{
constexpr int32 GridColumns = 184;
constexpr int32 GridRows = 304;
constexpr double CellCm = 50.0;
constexpr double PI = 3.14159265358979323846;

// The level: ground, boxes and hulls scattered over the grid's 92 x 152 m.
struct FLevel
{
    std::unique_ptr<UWorld> World;
    FPhysicsScene* Scene = nullptr;

    FLevel()
    {
        World = UWorld::CreateWorld(FWorldInit{});
        Scene = KXPhysics::Install(*World);
        KXBench::AddObstacleField(*World, GridColumns * CellCm, GridRows * CellCm,
                                  [](double Across, double Along, double Up)
                                  { return FVector(Across, Along, Up); });
        World->BeginPlay();
        Scene->GetBodyCount(); // builds every body now, outside the timings
    }

    FVector CellCentre(int32 Row, int32 Column, double Height) const
    {
        return FVector((Column + 0.5) * CellCm, (Row + 0.5) * CellCm, Height);
    }
};

FLevel& Level()
{
    static FLevel Shared;
    return Shared;
}

int32 BuildGrid(bool bVehicles)
{
    FLevel& L = Level();
    const FCollisionShape Shape =
        bVehicles ? FCollisionShape::MakeBox(FVector(230, 230, 130)) : FCollisionShape::MakeCapsule(50, 72.5);
    const double Height = bVehicles ? 165.0 : 102.5;
    const FCollisionObjectQueryParams Static(ECC_WorldStatic);
    const FCollisionQueryParams Params(FName("KXNav"));
    int32 Blocked = 0;
    for (int32 Row = 0; Row < GridRows; ++Row)
        for (int32 Column = 0; Column < GridColumns; ++Column)
            Blocked += L.World->OverlapAnyTestByObjectType(L.CellCentre(Row, Column, Height), FQuat::Identity,
                                                           Static, Shape, Params)
                           ? 1
                           : 0;
    return Blocked;
}

void BM_GridsAtGoLive(benchmark::State& State)
{
    Level();
    int32 Blocked = 0;
    for (auto _ : State)
    {
        Blocked = BuildGrid(false) + BuildGrid(true);
        benchmark::DoNotOptimize(Blocked);
    }
    State.counters["Tests"] = 2.0 * GridRows * GridColumns;
    State.counters["BlockedShare"] = Blocked / (2.0 * GridRows * GridColumns);
}
BENCHMARK(BM_GridsAtGoLive)->Unit(benchmark::kMillisecond);

void BM_CapsuleOverlaps112k(benchmark::State& State)
{
    Level();
    for (auto _ : State)
    {
        int32 Blocked = BuildGrid(false) + BuildGrid(false);
        benchmark::DoNotOptimize(Blocked);
    }
    State.counters["Tests"] = 2.0 * GridRows * GridColumns;
}
BENCHMARK(BM_CapsuleOverlaps112k)->Unit(benchmark::kMillisecond);

// Shots and sight lines: chest height to chest height, 5 to 80 m.
std::vector<std::pair<FVector, FVector>> MakeRays(int32 Count)
{
    std::mt19937 Rng(777);
    auto Uniform = [&](double Lo, double Hi) { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); };
    std::vector<std::pair<FVector, FVector>> Rays;
    for (int32 I = 0; I < Count; ++I)
    {
        const FVector From(Uniform(0, GridColumns * CellCm), Uniform(0, GridRows * CellCm), Uniform(80, 160));
        const double Angle = Uniform(0, 2 * PI);
        const double Length = Uniform(500, 8000);
        Rays.emplace_back(
            From, From + FVector(Length * std::cos(Angle), Length * std::sin(Angle), Uniform(-60, 60)));
    }
    return Rays;
}

void BM_LineTrace(benchmark::State& State)
{
    FLevel& L = Level();
    const std::vector<std::pair<FVector, FVector>> Rays = MakeRays(4096);
    FCollisionObjectQueryParams Types(ECC_WorldStatic);
    Types.AddObjectTypesToQuery(ECC_GameTraceChannel3);
    const FCollisionQueryParams Params(FName("KXRay"));
    FHitResult Hit;
    size_t Next = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        const auto& Ray = Rays[Next++ % Rays.size()];
        Hits += L.World->LineTraceSingleByObjectType(Hit, Ray.first, Ray.second, Types, Params) ? 1 : 0;
        benchmark::DoNotOptimize(Hit);
    }
    // The median of traces timed one by one.
    std::vector<double> Times;
    Times.reserve(Rays.size());
    for (const auto& Ray : Rays)
    {
        const auto Begin = std::chrono::steady_clock::now();
        L.World->LineTraceSingleByObjectType(Hit, Ray.first, Ray.second, Types, Params);
        const auto Took = std::chrono::steady_clock::now() - Begin;
        Times.push_back(std::chrono::duration<double, std::micro>(Took).count());
    }
    std::nth_element(Times.begin(), Times.begin() + Times.size() / 2, Times.end());
    State.counters["MedianUs"] = Times[Times.size() / 2];
    State.counters["HitShare"] = State.iterations() ? double(Hits) / double(State.iterations()) : 0.0;
}
BENCHMARK(BM_LineTrace)->Unit(benchmark::kMicrosecond);

// A walking soldier's floor check and move: a capsule standing 2 cm above
// the ground, in the open, swept 2.4 cm down or 5 cm forward.
void BM_CapsuleSweep(benchmark::State& State)
{
    FLevel& L = Level();
    std::mt19937 Rng(99);
    auto Uniform = [&](double Lo, double Hi) { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); };
    const FCollisionShape Capsule = FCollisionShape::MakeCapsule(30, 90);
    std::vector<FVector> Spots;
    while (Spots.size() < 1024)
    {
        const FVector At(Uniform(0, GridColumns * CellCm), Uniform(0, GridRows * CellCm), 92.0);
        if (!L.World->OverlapAnyTestByObjectType(At, FQuat::Identity,
                                                 FCollisionObjectQueryParams(ECC_WorldStatic), Capsule,
                                                 FCollisionQueryParams(FName("Spot"))))
            Spots.push_back(At);
    }
    const FCollisionQueryParams Params(FName("Move"));
    const FCollisionResponseParams Responses;
    FHitResult Hit;
    size_t Next = 0;
    for (auto _ : State)
    {
        const FVector& At = Spots[Next++ % Spots.size()];
        const FVector Way = (Next % 2) ? FVector(0, 0, -2.4) : FVector(5, 0, 0);
        L.World->SweepSingleByChannel(Hit, At, At + Way, FQuat::Identity, ECC_Pawn, Capsule, Params,
                                      Responses);
        benchmark::DoNotOptimize(Hit);
    }
}
BENCHMARK(BM_CapsuleSweep)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
