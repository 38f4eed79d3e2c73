// The occupancy grid, its paths and the defenders' posts over the physics
// benchmark's obstacle field (ObstacleField.h), laid over the battlefield's
// 92 x 152 m:
// - going live: the soldier and vehicle grids built, the vehicle grid copied
//   and eroded by 1.5 m (target: under 0.3 s);
// - FindPath between free points 40 to 80 m apart (target: median under
//   0.2 ms; MedianMs is the median of searches timed one by one; Checksum
//   sums their points, so a speed-up must leave it as it is);
// - FindPath to a walled-in goal, the worst case: on the field, where the
//   search runs out of reachable cells, and on open ground, where it stops
//   at its cap of 45,000 expansions (target: under 4 ms);
// - the posts picked for eight slots on that field (target: under 30 ms).

#include "Assets/KXBasis.h"
#include "Benchmarks/ObstacleField.h"
#include "Combatants/KXNavGrid.h"
#include "Combatants/KXPosts.h"
#include "Core/CommandLine.h"
#include "KXScene.h"
#include "Battle/KXHelpers.h"
#include "Physics/PhysicsScene.h"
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
constexpr double PI = 3.14159265358979323846;
constexpr double SizeAcrossCm = FKXNavGrid::Cols * 50.0; // game x
constexpr double SizeAlongCm = FKXNavGrid::Rows * 50.0;  // game z

// A point of the field (Across along game x from its edge, Along along game
// z from its edge, Up) in engine centimetres.
FVector FieldCm(double Across, double Along, double Up)
{
    return KX::UEPoint(
        FVector(FKXNavGrid::MinX + Across / 100.0, Up / 100.0, FKXNavGrid::MinZ + Along / 100.0));
}

struct FField
{
    std::unique_ptr<UWorld> World;
    UKXScene* Scene = nullptr;

    FField()
    {
        World = UWorld::CreateWorld(FWorldInit{});
        FPhysicsScene* Physics = KXPhysics::Install(*World);
        KXBench::AddObstacleField(*World, SizeAcrossCm, SizeAlongCm, &FieldCm);
        World->BeginPlay();
        Physics->GetBodyCount(); // builds every body now, outside the timings
        Scene = KX::Sc(World.get());
        GoLive();
        DefineLevel();
    }

    void GoLive()
    {
        Scene->Grids[0].Build(World.get(), false);
        Scene->Grids[1].Build(World.get(), true);
        Scene->Grids[2] = Scene->Grids[1];
        Scene->Grids[2].Erode(1.5);
    }

    // Eight posts of a defended level, six of them held, two on a second
    // line, the attackers coming from the far end.
    void DefineLevel()
    {
        FKXLevelDef& Def = Scene->Def;
        Def.Start = FVector(0.0, 0.1, 44.0);
        Def.DefenderCount = 6;
        Def.ExcludedPosts = {6, 7};
        for (int32 I = 0; I < 8; ++I)
            Def.Posts.Add(FVector(-28.0 + 8.0 * I, 0.0, -10.0 - 4.0 * (I % 3)));
        Def.FallBackPosts = {FVector(-10.0, 0.0, -40.0), FVector(10.0, 0.0, -40.0)};
        Def.TankSpots = {FKXTankSpot{0, FVector(-10.0, 0.0, 40.0), 0.0},
                         FKXTankSpot{1, FVector(10.0, 0.0, -20.0), PI}};
    }
};

FField& Field()
{
    static FField Shared;
    return Shared;
}

// Pairs of free soldier-grid points Lo to Hi metres apart.
std::vector<std::pair<FVector, FVector>> FreePairs(int32 Count, double Lo, double Hi)
{
    const FKXNavGrid& Grid = Field().Scene->Grids[0];
    std::mt19937 Rng(4242);
    auto Uniform = [&](double A, double B) { return std::uniform_real_distribution<double>(A, B)(Rng); };
    std::vector<std::pair<FVector, FVector>> Pairs;
    while (int32(Pairs.size()) < Count)
    {
        const FVector From(Uniform(-44, 44), 0.0, Uniform(-94, 54));
        const double Angle = Uniform(0, 2 * PI);
        const double Length = Uniform(Lo, Hi);
        const FVector To = From + FVector(Length * std::cos(Angle), 0.0, Length * std::sin(Angle));
        if (std::abs(To.X) < 44 && To.Z > -94 && To.Z < 54 && Grid.IsFreeAt(From.X, From.Z) &&
            Grid.IsFreeAt(To.X, To.Z))
            Pairs.emplace_back(From, To);
    }
    return Pairs;
}

double MillisecondsOf(const std::chrono::steady_clock::duration& Took)
{
    return std::chrono::duration<double, std::milli>(Took).count();
}

void BM_GoLiveGrids(benchmark::State& State)
{
    FField& F = Field();
    for (auto _ : State)
    {
        F.GoLive();
        benchmark::DoNotOptimize(F.Scene->Grids[2].Blocked.GetData());
    }
    int32 Blocked[3] = {0, 0, 0};
    for (int32 G = 0; G < 3; ++G)
        for (uint8 Each : F.Scene->Grids[G].Blocked)
            Blocked[G] += Each != 0 ? 1 : 0;
    State.counters["SoldierBlockedShare"] = Blocked[0] / double(FKXNavGrid::CellCount);
    State.counters["VehicleBlockedShare"] = Blocked[1] / double(FKXNavGrid::CellCount);
    State.counters["GrownBlockedShare"] = Blocked[2] / double(FKXNavGrid::CellCount);
}
BENCHMARK(BM_GoLiveGrids)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindPathTypical(benchmark::State& State)
{
    const FKXNavGrid& Grid = Field().Scene->Grids[0];
    const std::vector<std::pair<FVector, FVector>> Pairs = FreePairs(256, 40.0, 80.0);
    TArray<FVector2D> Path;
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& Pair = Pairs[Next++ % Pairs.size()];
        Grid.FindPath(Pair.first, Pair.second, Path);
        benchmark::DoNotOptimize(Path.GetData());
    }
    std::vector<double> Times;
    std::vector<int32> Reached;
    double Points = 0.0;
    double Checksum = 0.0; // the same points give the same sum: a speed-up must keep it
    for (const auto& Pair : Pairs)
    {
        const auto Begin = std::chrono::steady_clock::now();
        Grid.FindPath(Pair.first, Pair.second, Path);
        Times.push_back(MillisecondsOf(std::chrono::steady_clock::now() - Begin));
        Points += Path.Num();
        for (int32 I = 0; I < Path.Num(); ++I)
            Checksum += (I + 1) * (Path[I].X + 3.0 * Path[I].Y);
        Reached.push_back(int32(std::count(Grid.Stamp.begin(), Grid.Stamp.end(), Grid.SearchStamp)));
    }
    std::sort(Times.begin(), Times.end());
    std::sort(Reached.begin(), Reached.end());

    State.counters["MedianCellsReached"] = Reached[Reached.size() / 2];
    State.counters["MedianMs"] = Times[Times.size() / 2];
    State.counters["SlowestMs"] = Times.back();
    State.counters["PointsPerPath"] = Points / double(Pairs.size());
    State.counters["Checksum"] = Checksum;
}
BENCHMARK(BM_FindPathTypical)->Unit(benchmark::kMicrosecond);

// Walls in the goal's cell with a ring of blocked cells 3 cells out.
void WallIn(FKXNavGrid& Grid, const FVector& Goal)
{
    const int32 GoalCol = FKXNavGrid::ColumnOf(Goal.X);
    const int32 GoalRow = FKXNavGrid::RowOf(Goal.Z);
    for (int32 Dr = -3; Dr <= 3; ++Dr)
        for (int32 Dc = -3; Dc <= 3; ++Dc)
            Grid.Blocked[(GoalRow + Dr) * FKXNavGrid::Cols + GoalCol + Dc] =
                (std::max(std::abs(Dr), std::abs(Dc)) == 3) ? 1 : 0;
}

// Plans From -> Goal, which cannot be reached, and reports how far the search went.
void RunUnreachable(benchmark::State& State, const FKXNavGrid& Grid, const FVector& From, const FVector& Goal)
{
    TArray<FVector2D> Path;
    for (auto _ : State)
    {
        Grid.FindPath(From, Goal, Path);
        benchmark::DoNotOptimize(Path.GetData());
    }
    int32 Searched = 0;
    for (int32 Each : Grid.Stamp)
        Searched += Each == Grid.SearchStamp ? 1 : 0;
    const FVector2D End = Path.Last();
    State.counters["CellsReached"] = Searched;
    State.counters["Points"] = Path.Num();
    State.counters["EndFromGoalM"] =
        std::sqrt((End.X - Goal.X) * (End.X - Goal.X) + (End.Y - Goal.Z) * (End.Y - Goal.Z));
}

// A walled-in goal on the field, the start far away: the search runs
// through all it can reach (or to its cap) and smooths the long way to the
// cell nearest the goal.
void BM_FindPathUnreachable(benchmark::State& State)
{
    FKXNavGrid Grid = Field().Scene->Grids[0];
    const FVector Goal(30.25, 0.0, 45.25);
    WallIn(Grid, Goal);
    FVector From(-30.0, 0.0, -85.0);
    while (!Grid.IsFreeAt(From.X, From.Z))
        From.X += 0.5;
    RunUnreachable(State, Grid, From, Goal);
}
BENCHMARK(BM_FindPathUnreachable)->Unit(benchmark::kMillisecond);

// The cap itself: a walled-in goal at the far end of open ground, where
// 45,000 expansions stop the search; a wall across the field, open at one
// end, bends the long way.
void BM_FindPathCapOpenGround(benchmark::State& State)
{
    FKXNavGrid Grid;
    Grid.Build(nullptr, false);
    const FVector Goal(0.25, 0.0, 50.25);
    WallIn(Grid, Goal);
    for (int32 Col = 0; Col < FKXNavGrid::Cols - 8; ++Col)
        Grid.Blocked[FKXNavGrid::RowOf(0.0) * FKXNavGrid::Cols + Col] = 1;
    RunUnreachable(State, Grid, FVector(-40.0, 0.0, -90.0), Goal);
}
BENCHMARK(BM_FindPathCapOpenGround)->Unit(benchmark::kMillisecond);

void BM_PickPosts(benchmark::State& State)
{
    FField& F = Field();
    TArray<FKXGermanPost> Posts;
    int32 Seed = 0;
    for (auto _ : State)
    {
        FCommandLine::Set(FString::Printf("kxseed=%d", Seed++ % 64));
        KX_PickPosts(F.Scene, 8, Posts);
        benchmark::DoNotOptimize(Posts.GetData());
    }
    int32 Refined = 0;
    for (const FKXGermanPost& Each : Posts)
        Refined +=
            (F.Scene->Def.Posts.Contains(Each.Pos) || F.Scene->Def.FallBackPosts.Contains(Each.Pos)) ? 0 : 1;
    State.counters["Refined"] = Refined;
    State.counters["Entries"] = Posts.Num();
}
BENCHMARK(BM_PickPosts)->Unit(benchmark::kMillisecond);
} // namespace
