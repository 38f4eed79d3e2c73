// Network play. The dedicated server's whole frame (the clients' moves and
// calls in, the director, replication out) in a team battle of eight a side
// on the fixture level, with eight clients over ENet on 127.0.0.1 holding
// eight places and AI soldiers the rest; everyone moves and the persons fire
// every 12 frames. Only the server world's Tick is timed (the clients tick
// untimed); the counters give the slowest frame and the bytes per second the
// server sent the busiest client (target: mean under 1 ms, slowest under
// 5 ms, under 16 KB/s a client). Then the lag compensation's parts: Trace
// against 16 bodies with 0.55 s of history at 60 frames a second (median
// target under 10 us) and Remember for 16 bodies (under 20 us).

#include "Core/PlatformTime.h"
#include "Korvex/Support/NetBattle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

namespace
{
constexpr int32 BATTLE_FRAMES = 60 * 20; // twenty simulated seconds
constexpr int32 BODIES = 16;

double Seconds(std::chrono::steady_clock::time_point Begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
}

void BM_ServerFrameEightClients(benchmark::State& Bench)
{
    const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "KorvexNetBench";
    std::filesystem::create_directories(Dir);
    KXTest::FNetBattle Battle;
    if (!Battle.Start("-team=0 -side=8 -players=8 -nomenu kxfixed", Dir))
    {
        Bench.SkipWithError("the server did not start");
        return;
    }
    static const char* const NICKS[8] = {"Able", "Baker", "Charlie", "Dog", "Hans", "Fritz", "Karl", "Otto"};
    for (int32 I = 0; I < 8; ++I)
        Battle.Join(NICKS[I], I < 4 ? 0 : 1, I < 4 ? "thompson" : "mp40");
    const bool bAllIn = Battle.StepUntil(
        [&]
        {
            for (const auto& Client : Battle.Clients)
                if (!Client->Body() || !Client->Body()->bSetUp)
                    return false;
            return Battle.Server->GetConnections().Num() == 8;
        },
        6000);
    if (!bAllIn)
    {
        Bench.SkipWithError("the eight players did not all take over a soldier");
        return;
    }

    TArray<uint64> BytesBefore;
    for (const UNetConnection* Connection : Battle.Server->GetConnections())
        BytesBefore.Add(Connection->GetBytesSent());
    double Slowest = 0.0;
    int32 Frame = 0;
    for (auto _ : Bench)
    {
        // The persons move in a slow circle and fire at the nearest enemy now and then.
        for (int32 I = 0; I < int32(Battle.Clients.size()); ++I)
        {
            AKXPlayer* Body = Battle.Clients[I]->Body();
            if (!Body || !Body->bAlive)
                continue;
            const double Angle = 0.01 * Frame + I;
            Body->AddMovementInput(FVector(std::cos(Angle), std::sin(Angle), 0.0), 1.0f);
            AKXPlayer* OnServer = Battle.ServerBodyOf(NICKS[I]);
            if ((Frame + I) % 12 == 0 && OnServer && OnServer->bAlive && Body->Mag > 0)
                if (const AActor* Enemy = Battle.Director->NearestTarget(OnServer->Team, OnServer->Feet()))
                {
                    const FVector Eye = OnServer->ServerEye();
                    Body->SendShot(Eye, (KX::PosOf(Enemy) + FVector(0.0, 1.0, 0.0) - Eye).GetSafeNormal(),
                                   0.02);
                }
        }
        const auto Begin = std::chrono::steady_clock::now();
        Battle.ServerWorld->Tick(KXTest::FNetBattle::Frame);
        const double Took = Seconds(Begin);
        Bench.SetIterationTime(Took);
        Slowest = std::max(Slowest, Took);
        Battle.StepClients();
        ++Frame;
    }
    const double SimSeconds = Frame * double(KXTest::FNetBattle::Frame);
    double Worst = 0.0;
    double Total = 0.0;
    const TArray<UNetConnection*>& Connections = Battle.Server->GetConnections();
    for (int32 I = 0; I < Connections.Num() && I < BytesBefore.Num(); ++I)
    {
        const double PerSecond = double(Connections[I]->GetBytesSent() - BytesBefore[I]) / SimSeconds;
        Worst = std::max(Worst, PerSecond);
        Total += PerSecond;
    }
    int32 Persons = 0;
    for (const AKXPlayer* Person : Battle.ServerScene()->Players)
        Persons += IsValid(Person) ? 1 : 0;
    Bench.counters["SlowestMs"] = Slowest * 1e3;
    Bench.counters["WorstClientKBps"] = Worst / 1024.0;
    Bench.counters["MeanClientKBps"] = Total / 1024.0 / std::max(1, Connections.Num());
    Bench.counters["PersonsOnServer"] = Persons;
    Bench.counters["Soldiers"] = Battle.ServerScene()->Soldiers.Num();
    std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_ServerFrameEightClients)
    ->UseManualTime()
    ->Iterations(BATTLE_FRAMES)
    ->Unit(benchmark::kMillisecond);

// A director with 16 German soldiers in a ring 10 to 25 m around the origin.
struct FHistoryWorld
{
    FHistoryWorld()
    {
        World = UWorld::CreateWorld(FWorldInit{});
        KXPhysics::Install(*World);
        AKXGameState* State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        Director = World->SpawnActor<AKXGameMode>();
        World->SetGameMode(Director);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
        Director->Scene = Scene;
        Director->Gs = State;
        FActorSpawnParameters Params;
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        for (int32 I = 0; I < BODIES; ++I)
        {
            const double Angle = I * 0.39;
            const FVector Feet(std::sin(Angle) * (10.0 + I), 0.0, -std::cos(Angle) * (10.0 + I));
            AKXSoldier* Soldier = World->SpawnActor<AKXSoldier>(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0)),
                                                                FRotator(0.0, 0.0, 0.0), Params);
            Soldier->Setup(1, "Pvt. Bench", "g43");
            Scene->Soldiers.Add(Soldier);
            Scene->TeamSoldiers[1].Add(Soldier);
        }
    }
    ~FHistoryWorld()
    {
        World->EndWorld(EEndPlayReason::Quit);
        AKXGameMode::Inst = nullptr;
    }
    std::unique_ptr<UWorld> World;
    AKXGameMode* Director = nullptr;
    UKXScene* Scene = nullptr;
};

void BM_Trace(benchmark::State& Bench)
{
    FHistoryWorld Setting;
    FPlatformTime::SetManualClock(1000.0);
    for (int32 I = 0; I < 33; ++I) // 0.55 s at 60 a second
    {
        Setting.Director->Remember();
        FPlatformTime::AdvanceManualClock(1.0 / 60.0);
    }
    const double Now = FPlatformTime::Seconds();
    TArray<double> Times;
    int32 Hits = 0;
    int32 Shot = 0;
    for (auto _ : Bench)
    {
        const double Angle = 0.37 * Shot++;
        const FVector Dir(std::sin(Angle), -0.02, -std::cos(Angle));
        AKXGameMode::FStruck Out;
        const auto Begin = std::chrono::steady_clock::now();
        Setting.Director->Trace(nullptr, 0, FVector(0.0, 1.5, 0.0), Dir.GetSafeNormal(), 200.0, Now - 0.1,
                                Out);
        const double Took = Seconds(Begin);
        Bench.SetIterationTime(Took);
        Times.Add(Took);
        Hits += Out.bBody ? 1 : 0;
        benchmark::DoNotOptimize(Out);
    }
    std::sort(Times.begin(), Times.end());
    Bench.counters["MedianUs"] = Times.IsEmpty() ? 0.0 : Times[Times.Num() / 2] * 1e6;
    Bench.counters["BodyHitShare"] = double(Hits) / std::max(1, Shot);
    FPlatformTime::ClearManualClock();
}
BENCHMARK(BM_Trace)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_Remember(benchmark::State& Bench)
{
    FHistoryWorld Setting;
    FPlatformTime::SetManualClock(1000.0);
    TArray<double> Times;
    for (auto _ : Bench)
    {
        const auto Begin = std::chrono::steady_clock::now();
        Setting.Director->Remember();
        const double Took = Seconds(Begin);
        Bench.SetIterationTime(Took);
        Times.Add(Took);
        FPlatformTime::AdvanceManualClock(1.0 / 60.0);
    }
    std::sort(Times.begin(), Times.end());
    Bench.counters["MedianUs"] = Times.IsEmpty() ? 0.0 : Times[Times.Num() / 2] * 1e6;
    Bench.counters["Records"] =
        Setting.Director->History.IsEmpty() ? 0 : Setting.Director->History.begin()->Value.Num();
    FPlatformTime::ClearManualClock();
}
BENCHMARK(BM_Remember)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
} // namespace
