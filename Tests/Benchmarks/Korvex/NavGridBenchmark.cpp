// The occupancy grid, its paths and the defenders' posts over the physics
// benchmark's obstacle field (a ground box, 500 turned boxes and 1,200
// convex hulls, drawn in the same order from the same generator), laid over
// the battlefield's 92 x 152 m:
// - going live: the soldier and vehicle grids built, the vehicle grid copied
//   and eroded by 1.5 m (target: under 0.3 s);
// - FindPath between free points 40 to 80 m apart (target: median under
//   0.2 ms; MedianMs is the median of searches timed one by one);
// - FindPath to a walled-in goal in open ground, the capped worst case
//   (target: under 4 ms);
// - the posts picked for eight slots on that field (target: under 30 ms).

#include "Assets/KXBasis.h"
#include "Combatants/KXNavGrid.h"
#include "Combatants/KXPosts.h"
#include "Core/CommandLine.h"
#include "KXScene.h"
#include "Battle/KXHelpers.h"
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
constexpr int32 HullCount = 1200;
constexpr int32 BoxCount = 500;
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
        std::mt19937 Rng(12345);
        auto Uniform = [&](double Lo, double Hi)
        { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); };
        AddBox(FieldCm(SizeAcrossCm / 2, SizeAlongCm / 2, -100),
               FVector(SizeAlongCm / 2 + 1000, SizeAcrossCm / 2 + 1000, 100), 0.0);
        for (int32 I = 0; I < BoxCount; ++I)
        {
            const FVector Half(Uniform(10, 300), Uniform(10, 60), Uniform(10, 150));
            const double Across = Uniform(0, SizeAcrossCm);
            const double Along = Uniform(0, SizeAlongCm);
            AddBox(FieldCm(Across, Along, Half.Z), Half, Uniform(0, 360));
        }
        TArray<TArray<FVector>> Hulls;
        for (int32 I = 0; I < HullCount; ++I)
        {
            const double Across = Uniform(0, SizeAcrossCm);
            const double Along = Uniform(0, SizeAlongCm);
            const FVector Centre = FieldCm(Across, Along, 0);
            TArray<FVector> Cloud;
            if (I % 2 == 0) // a standing 14-sided prism: logs, posts, barrels
            {
                const double Radius = Uniform(10, 80);
                const double Height = Uniform(30, 300);
                for (int32 Side = 0; Side < 14; ++Side)
                {
                    const double A = Side * 2.0 * PI / 14.0;
                    Cloud.Add(Centre + FVector(Radius * std::cos(A), Radius * std::sin(A), 0));
                    Cloud.Add(Centre + FVector(Radius * std::cos(A), Radius * std::sin(A), Height));
                }
            }
            else // a rock: a noisy half sphere reaching below the ground
            {
                const double Radius = Uniform(30, 200);
                for (int32 Ring = 0; Ring < 5; ++Ring)
                    for (int32 Seg = 0; Seg < 8; ++Seg)
                    {
                        const double Up = Ring * 0.5 * PI / 5.0;
                        const double Around = Seg * 2.0 * PI / 8.0;
                        const double R = Radius * Uniform(0.8, 1.2);
                        const FVector P =
                            Centre + FVector(R * std::cos(Up) * std::cos(Around),
                                             R * std::cos(Up) * std::sin(Around), R * std::sin(Up));
                        Cloud.Add(P);
                        Cloud.Add(FVector(P.X, P.Y, -20));
                    }
            }
            Hulls.Add(Cloud);
        }
        AActor* Host = World->SpawnActor<AActor>();
        UProceduralMeshComponent* Mesh = NewObject<UProceduralMeshComponent>(Host, nullptr, "Hulls");
        Host->SetRootComponent(Mesh);
        Mesh->RegisterComponent();
        Mesh->SetCollisionConvexMeshes(Hulls);
        World->BeginPlay();
        Physics->GetBodyCount(); // builds every body now, outside the timings
        Scene = KX::Sc(World.get());
        GoLive();
        DefineLevel();
    }

    void AddBox(const FVector& CentreCm, const FVector& HalfCm, double Yaw)
    {
        AActor* Host = World->SpawnActor<AActor>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, "Box");
        Host->SetRootComponent(Box);
        Box->SetWorldTransform(FTransform(FRotator(0, Yaw, 0), CentreCm));
        Box->SetCollisionObjectType(ECC_WorldStatic);
        Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Box->SetBoxExtent(HalfCm);
        Box->RegisterComponent();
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

// A goal walled in by a ring of blocked cells in the open, the start far
// away: the search runs to its cap (or through everything reachable) and
// smooths the long way to the cell nearest the goal.
void BM_FindPathUnreachable(benchmark::State& State)
{
    FKXNavGrid Grid = Field().Scene->Grids[0];
    const FVector Goal(30.25, 0.0, 45.25);
    const int32 GoalCol = FKXNavGrid::ColumnOf(Goal.X);
    const int32 GoalRow = FKXNavGrid::RowOf(Goal.Z);
    for (int32 Dr = -3; Dr <= 3; ++Dr)
        for (int32 Dc = -3; Dc <= 3; ++Dc)
            Grid.Blocked[(GoalRow + Dr) * FKXNavGrid::Cols + GoalCol + Dc] =
                (std::max(std::abs(Dr), std::abs(Dc)) == 3) ? 1 : 0;
    FVector From(-30.0, 0.0, -85.0);
    while (!Grid.IsFreeAt(From.X, From.Z))
        From.X += 0.5;
    TArray<FVector2D> Path;
    for (auto _ : State)
    {
        Grid.FindPath(From, Goal, Path);
        benchmark::DoNotOptimize(Path.GetData());
    }
    int32 Searched = 0;
    for (int32 Each : Grid.Stamp)
        Searched += Each == Grid.SearchStamp ? 1 : 0;
    State.counters["CellsReached"] = Searched;
    State.counters["Points"] = Path.Num();
    const FVector2D End = Path.Last();
    State.counters["EndFromGoalM"] =
        std::sqrt((End.X - Goal.X) * (End.X - Goal.X) + (End.Y - Goal.Z) * (End.Y - Goal.Z));
}
BENCHMARK(BM_FindPathUnreachable)->Unit(benchmark::kMillisecond);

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
