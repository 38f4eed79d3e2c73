// The network layer's costs over real ENet on 127.0.0.1: a loopback join
// (connect, handshake, login) and a dedicated server's replication frame
// with 8 clients and 40 replicated actors, 16 of them moving characters
// (replicated movement with velocity, 60 updates a second).
#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"
#include "Framework/NetGame.h"
#include "Framework/Pawn.h"
#include "World/SceneComponent.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// Runs a dedicated server and its clients in one process, both sides advanced by hand in fixed
// frames of 1/60 s. FBench owns both ends: its constructor starts the server's world and driver,
// Join connects one client and gives it a world of its own, and StepClients ticks the clients that
// got in. One benchmark times Join against a fresh server; the other joins its clients first,
// spawns the replicated actors, lets them settle, then times server frames and counts the bytes
// sent.
class ANetBenchActor : public AActor
{
    GENERATED_BODY()

public:
    ANetBenchActor()
    {
        bReplicates = true;
        SetRootComponent(CreateDefaultSubobject<USceneComponent>("Root"));
    }
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override
    {
        AActor::GetLifetimeReplicatedProps(OutLifetimeProps);
        DOREPLIFETIME(ANetBenchActor, Health);
        DOREPLIFETIME(ANetBenchActor, Ammo);
        DOREPLIFETIME(ANetBenchActor, Name);
    }
    int32 Health = 100;
    int32 Ammo = 30;
    FString Name = "soldier";
};
IMPLEMENT_CLASS(ANetBenchActor, AActor)

// A soldier's body as the server moves it: the same properties, and movement.
class ANetBenchCharacter : public ACharacter
{
    GENERATED_BODY()

public:
    ANetBenchCharacter() { bReplicates = true; }
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override
    {
        ACharacter::GetLifetimeReplicatedProps(OutLifetimeProps);
        DOREPLIFETIME(ANetBenchCharacter, Health);
        DOREPLIFETIME(ANetBenchCharacter, Ammo);
        DOREPLIFETIME(ANetBenchCharacter, Name);
    }
    // Nothing in the benchmark writes these three after the spawn, so a mover's steady traffic
    // comes from its movement.
    int32 Health = 100;
    int32 Ammo = 30;
    FString Name = "soldier";
};
IMPLEMENT_CLASS(ANetBenchCharacter, ACharacter)

namespace
{
constexpr float Frame = 1.0f / 60.0f;

struct FBench
{
    // Members are destroyed in reverse order: the client worlds go before the FNetGame objects
    // that adopted them, and the server's world before ServerGame. Keep each game above its
    // worlds.
    FNetGame ServerGame;
    std::unique_ptr<UWorld> ServerWorld;
    UNetDriver* Server = nullptr;
    std::vector<std::unique_ptr<FNetGame>> Games;
    std::vector<std::unique_ptr<UWorld>> Clients;

    FBench()
    {
        FWorldInit Init;
        Init.MapName = "/Game/Maps/Bench";
        Init.NetMode = NM_DedicatedServer;
        ServerWorld = UWorld::CreateWorld(Init);
        KXEngine::StartPlay(*ServerWorld, AGameModeBase::StaticClass());
        // Port 0 lets the system pick a free port; Join reads the real one back from the driver.
        Server = ServerGame.StartServer(*ServerWorld, 0);
    }

    // Joins one client, stepping without pauses; false when it did not get in.
    bool Join()
    {
        Games.push_back(std::make_unique<FNetGame>());
        FNetGame& Game = *Games.back();
        if (!Game.TryJoin(FString::Printf("127.0.0.1:%u", unsigned(Server->GetLocalPort())), nullptr))
            return false;
        // Neither side advances by itself, so each step ticks the server and pumps the client. The
        // limit counts steps, not time, and turns a stuck handshake into a failed join.
        for (int32 I = 0; I < 200000 && !Game.IsAccepted(); ++I)
        {
            ServerWorld->Tick(Frame);
            Game.Pump();
        }
        if (!Game.IsAccepted())
            return false;
        // The client's world has to wait for acceptance, because its map name comes from the
        // server's answer.
        FWorldInit Init;
        Init.MapName = Game.GetAcceptedMap();
        Init.NetMode = NM_Client;
        Clients.push_back(UWorld::CreateWorld(Init));
        KXEngine::StartPlay(*Clients.back(), nullptr);
        Game.AdoptWorld(*Clients.back());
        return true;
    }

    // After AdoptWorld the clients are driven by their world's tick alone; Pump is not called
    // again.
    void StepClients()
    {
        for (auto& Each : Clients)
            Each->Tick(Frame);
    }
};

void BM_LoopbackJoin(benchmark::State& State)
{
    UEngine* Engine = NewObject<UEngine>();
    GEngine = Engine;
    for (auto _ : State)
    {
        State.PauseTiming();
        auto Bench = std::make_unique<FBench>();
        State.ResumeTiming();
        // The timed part includes creating the client's world and starting play in it, as Join
        // does both.
        if (!Bench->Join())
            State.SkipWithError("join failed");
        State.PauseTiming();
        Bench.reset();
        State.ResumeTiming();
    }
    GEngine = nullptr;
}
BENCHMARK(BM_LoopbackJoin)->Unit(benchmark::kMillisecond)->Iterations(20);

// Arg 0: the moving characters walk straight on; 1: they walk circles.
void BM_ServerReplicationFrame(benchmark::State& State)
{
    const bool bTurning = State.range(0) != 0;
    UEngine* Engine = NewObject<UEngine>();
    GEngine = Engine;
    FBench Bench;
    for (int32 I = 0; I < 8; ++I)
        if (!Bench.Join())
            State.SkipWithError("join failed");
    std::vector<ANetBenchCharacter*> Movers;
    std::vector<ANetBenchActor*> Actors;
    const float Rates[] = {20.0f, 30.0f, 60.0f};
    for (int32 I = 0; I < 16; ++I)
    {
        ANetBenchCharacter* Mover =
            Bench.ServerWorld->SpawnActor<ANetBenchCharacter>(FVector(I * 100.0, 0, 0), FRotator());
        Mover->SetNetUpdateFrequency(60.0f);
        Mover->GetCharacterMovement()->Velocity = FVector(1.5, 0.5, 0) * 60.0; // what the steps below make
        Movers.push_back(Mover);
    }
    for (int32 I = 16; I < 40; ++I)
    {
        ANetBenchActor* Actor =
            Bench.ServerWorld->SpawnActor<ANetBenchActor>(FVector(I * 100.0, 0, 0), FRotator());
        Actor->SetNetUpdateFrequency(Rates[I % 3]);
        Actors.push_back(Actor);
    }
    // One simulated second keeps the first burst of traffic for the new actors out of the timings
    // and the byte count.
    for (int32 I = 0; I < 60; ++I)
    {
        Bench.ServerWorld->Tick(Frame);
        Bench.StepClients();
    }
    const uint64 SentBefore = Bench.Server->GetBytesSent();
    int64 Frames = 0;
    for (auto _ : State)
    {
        for (ANetBenchCharacter* Mover : Movers)
        {
            UCharacterMovementComponent* Movement = Mover->GetCharacterMovement();
            if (bTurning) // walking a circle: heading and velocity change every frame
            {
                // Two degrees a frame closes a circle in 180 frames, or three seconds.
                const FRotator Heading = Mover->GetActorRotation() + FRotator(0.0, 2.0, 0.0);
                Mover->SetActorRotation(Heading);
                Movement->Velocity = Heading.Vector() * 95.0; // cm/s, as fast as the straight walk
            }
            Mover->SetActorLocation(Mover->GetActorLocation() + Movement->Velocity / 60.0);
        }
        // Every tenth frame one actor loses health, in turn: frame 0 changes actor 0, frame 230
        // actor 23, frame 240 actor 0 again.
        if (Frames % 10 == 0)
            Actors[size_t(Frames / 10) % 24]->Health -= 1;
        Bench.ServerWorld->Tick(Frame);
        State.PauseTiming();
        // The clients must keep receiving, but their work is not the server's cost, so it runs
        // with the clock stopped.
        Bench.StepClients();
        ++Frames;
        State.ResumeTiming();
    }
    // Simulated time, not measured time: 600 frames make 10 seconds, so 819,200 bytes sent to 8
    // clients come out as 10 KB per second each.
    const double Seconds = double(Frames) * Frame;
    State.counters["KBPerSecondPerClient"] =
        Seconds > 0 ? double(Bench.Server->GetBytesSent() - SentBefore) / 1024.0 / Seconds / 8.0 : 0.0;
    GEngine = nullptr;
}
BENCHMARK(BM_ServerReplicationFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(600);
} // namespace

BENCHMARK_MAIN();
