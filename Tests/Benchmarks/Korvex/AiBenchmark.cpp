// The director's frame once a team battle of sixteen AI soldiers (eight a
// side, nobody at the keys) has gone live on a dedicated server's world, on
// a field of crates and walls with six posts and a second line, and in the
// backyard. Each
// iteration is one frame of 1/20 s; only the director's Tick is timed (the
// engine's movement of the bodies runs after it, untimed). The iterations
// cover three simulated minutes from going live (target: mean under 1 ms,
// slowest under 5 ms); the counters give the slowest frame, the mean of the
// first 30 s, the mean while all sixteen live (and for how long), and who
// is still alive at the end.

#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Levels/KXLevelBuilder.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

namespace
{
constexpr float FRAME = 1.0f / 20.0f;
constexpr int32 FRAMES = 180 * 20; // three simulated minutes

// A solid box of the level: a hull of its eight corners.
void Crate(FKXLevelBuilder& B, const FVector& Centre, const FVector& Size, double Yaw)
{
    TArray<FVector> Corners;
    for (int32 I = 0; I < 8; ++I)
        Corners.Add(FVector((I & 1 ? 0.5 : -0.5) * Size.X, (I & 2 ? 0.5 : -0.5) * Size.Y,
                            (I & 4 ? 0.5 : -0.5) * Size.Z));
    B.BodyHull(Corners, Centre, FVector(0.0, Yaw, 0.0));
}

// The battlefield: a ground slab over the whole grid, 60 crates and low
// walls between the sides, a crate before each post.
void BuildField(FKXLevelBuilder& B)
{
    FKXLevelDef& D = B.Def;
    D.Start = FVector(0.0, 0.1, 44.0);
    D.DefenderCount = 6;
    for (int32 I = 0; I < 6; ++I)
        D.Posts.Add(FVector(-20.0 + 8.0 * I, 0.0, -6.0 - 3.0 * (I % 2)));
    D.FallBackPosts = {FVector(-8.0, 0.0, -30.0), FVector(8.0, 0.0, -30.0)};
    Crate(B, FVector(0.0, -0.1, -20.0), FVector(92.0, 0.2, 152.0), 0.0);
    for (const FVector& Post : D.Posts)
        Crate(B, Post + FVector(0.0, 0.5, 2.0), FVector(2.0, 1.0, 0.8), 0.0);
    std::mt19937 Rng(2024);
    auto Uniform = [&](double Lo, double Hi) { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); };
    for (int32 I = 0; I < 60; ++I)
    {
        const FVector Size(Uniform(0.6, 4.0), Uniform(0.5, 2.5), Uniform(0.4, 2.0));
        Crate(B, FVector(Uniform(-40.0, 40.0), Size.Y / 2.0, Uniform(-50.0, 36.0)), Size, Uniform(0.0, 3.1));
    }
}

struct FBattle
{
    std::unique_ptr<UWorld> World;
    UKXGameInstance* Gi = nullptr;
    AKXGameMode* Director = nullptr;
    AKXGameState* State = nullptr;
    UKXScene* Scene = nullptr;

    // On the field, or with Level null on the game's first level (the backyard).
    explicit FBattle(FKXLevelBuilder::FLevelOverride Level)
    {
        const std::filesystem::path Settings = std::filesystem::temp_directory_path() / "KorvexAiBench.ini";
        FConfigCache::SetUserSettingsPath(FString(Settings.string()));
        FCommandLine::Set("-team=0 -nowait kxseed=5");
        FKXLevelBuilder::LevelOverride = Level;
        KX::Rng() = KX::FRng(1944);
        Gi = NewObject<UKXGameInstance>();
        Gi->Init();
        FWorldInit Init;
        Init.NetMode = NM_DedicatedServer;
        Init.GameInstance = Gi;
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        Director = World->SpawnActor<AKXGameMode>();
        World->SetGameMode(Director);
        World->AddController(World->SpawnActor<AKXPlayerController>());
        World->BeginPlay();
        Scene = KX::Sc(World.get());
        for (int32 I = 0; I < 40 && !State->bActive; ++I)
            World->Tick(FRAME);
        // From here the benchmark calls the director's frame itself.
        Director->SetActorTickEnabled(false);
    }
    ~FBattle()
    {
        World->EndWorld(EEndPlayReason::Quit);
        FKXLevelBuilder::LevelOverride = nullptr;
        AKXGameMode::Inst = nullptr;
    }
    int32 Alive(int32 Side) const
    {
        int32 Count = 0;
        for (const AKXSoldier* Soldier : Scene->TeamSoldiers[Side])
            Count += Soldier->bAlive ? 1 : 0;
        return Count;
    }
};

void DirectorTickTeamBattle(benchmark::State& Bench, FKXLevelBuilder::FLevelOverride Level)
{
    FBattle Battle(Level);
    if (!Battle.State->bActive || Battle.Scene->Soldiers.Num() != 16)
    {
        Bench.SkipWithError("the team battle did not go live with sixteen soldiers");
        return;
    }
    double Slowest = 0.0;
    double FirstHalfMinute = 0.0;
    double AllAlive = 0.0;
    int32 AllAliveFrames = 0;
    int32 Frame = 0;
    for (auto _ : Bench)
    {
        const auto Begin = std::chrono::steady_clock::now();
        Battle.Director->Tick(FRAME);
        const double Took = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
        Bench.SetIterationTime(Took);
        Slowest = std::max(Slowest, Took);
        if (Frame < 30 * 20)
            FirstHalfMinute += Took;
        if (Battle.Alive(0) + Battle.Alive(1) == 16)
        {
            AllAlive += Took;
            ++AllAliveFrames;
        }
        ++Frame;
        Battle.World->Tick(FRAME); // movement and physics, untimed
    }
    Bench.counters["SlowestMs"] = Slowest * 1e3;
    Bench.counters["First30sMeanMs"] = FirstHalfMinute * 1e3 / double(std::min(Frame, 30 * 20));
    Bench.counters["AllAliveMeanMs"] = AllAlive * 1e3 / double(std::max(AllAliveFrames, 1));
    Bench.counters["AllAliveSeconds"] = AllAliveFrames * double(FRAME);
    Bench.counters["AmericansAlive"] = Battle.Alive(0);
    Bench.counters["GermansAlive"] = Battle.Alive(1);
}
void BM_DirectorTickTeamBattle(benchmark::State& Bench)
{
    DirectorTickTeamBattle(Bench, &BuildField);
}
BENCHMARK(BM_DirectorTickTeamBattle)->UseManualTime()->Iterations(FRAMES)->Unit(benchmark::kMillisecond);

void BM_DirectorTickTeamBattleBackyard(benchmark::State& Bench)
{
    DirectorTickTeamBattle(Bench, nullptr);
}
BENCHMARK(BM_DirectorTickTeamBattleBackyard)
    ->UseManualTime()
    ->Iterations(FRAMES)
    ->Unit(benchmark::kMillisecond);
} // namespace
