#pragma once
// A team battle over real ENet on 127.0.0.1 in one process: a dedicated
// server world with the game's director on the fixture level and any number
// of client worlds, each with its own game instance, joined with the connect
// options a join page sends. Frames are stepped by hand with a 1 ms pause
// for the loopback. The server listens on a port it picks, so runs of it
// may stand beside each other. Settings go to a scratch folder; the command
// line, the director's switches and the engine are put back afterwards.

#include "Assets/KXBasis.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/PlatformTime.h"
#include "Framework/CameraComponent.h"
#include "Framework/Engine.h"
#include "Framework/EngineLoop.h"
#include "Framework/NetGame.h"
#include "Korvex/Support/FixtureLevel.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Net/NetDriver.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace KXTest
{
struct FNetClient
{
    explicit FNetClient(const UNetDriver::FSettings& Settings) : Game(Settings) {}
    FNetGame Game;
    UKXGameInstance* Gi = nullptr;
    std::unique_ptr<UWorld> World;
    AKXPlayerController* Controller() const
    {
        return World ? Cast<AKXPlayerController>(World->GetFirstPlayerController()) : nullptr;
    }
    AKXPlayer* Body() const { return Controller() ? Controller()->GetPawn<AKXPlayer>() : nullptr; }
    UKXScene* Scene() const { return World ? KX::Sc(World.get()) : nullptr; }
    int32 Tracers() const
    {
        int32 N = 0;
        if (const UKXScene* Sc = Scene())
            for (const FKXFx::FTrace& T : Sc->Fx.Traces)
                N += T.Life > 0.0 ? 1 : 0;
        return N;
    }
};

class FNetBattle
{
public:
    static constexpr float Frame = 1.0f / 60.0f;

    // Starts the server with the command line given (its switches are read
    // when the battle is set up).
    bool Start(const char* CommandLine, const std::filesystem::path& SettingsDir)
    {
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        FConfigCache::SetUserSettingsPath(FString((SettingsDir / "GameUserSettings.ini").string()));
        FCommandLine::Set(CommandLine);
        ResetDirectorSwitches();
        if (bManualClock)
            FPlatformTime::SetManualClock(1000.0);
        KX::Rng() = KX::FRng(1944);
        Engine = NewObject<UEngine>();
        GEngine = Engine;
        ServerGi = NewObject<UKXGameInstance>();
        ServerGi->Init();
        FWorldInit Init;
        Init.MapName = "/Game/Maps/Battle";
        Init.NetMode = NM_DedicatedServer;
        Init.GameInstance = ServerGi;
        ServerWorld = UWorld::CreateWorld(Init);
        ServerGi->SetWorld(ServerWorld.get());
        KXPhysics::Install(*ServerWorld);
        Director = Cast<AKXGameMode>(KXEngine::StartPlay(*ServerWorld, AKXGameMode::StaticClass()));
        ServerGame = std::make_unique<FNetGame>(ServerSettings);
        Server = ServerGame->StartServer(*ServerWorld, ListenPort);
        Port = Server ? Server->GetLocalPort() : 0;
        return Director && Server;
    }
    ~FNetBattle()
    {
        for (auto& Each : Clients)
        {
            if (Each->World)
                Each->World->EndWorld(EEndPlayReason::Quit);
            Each->World.reset();
            if (Each->Gi)
                Each->Gi->Shutdown();
        }
        Clients.clear();
        if (ServerWorld)
            ServerWorld->EndWorld(EEndPlayReason::Quit);
        ServerWorld.reset();
        ServerGame.reset();
        if (ServerGi)
            ServerGi->Shutdown();
        GEngine = nullptr;
        AKXGameMode::Inst = nullptr;
        if (!OldSettings.IsEmpty())
            FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        ResetDirectorSwitches();
        if (bManualClock)
            FPlatformTime::ClearManualClock();
    }

    void StepClients()
    {
        for (auto& Each : Clients)
        {
            if (Each->World)
                Each->World->Tick(Frame);
            else
                Each->Game.Pump();
        }
    }
    void StepAll()
    {
        if (bManualClock)
            FPlatformTime::AdvanceManualClock(Frame);
        if (ServerWorld)
            ServerWorld->Tick(Frame);
        StepClients();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool StepUntil(const std::function<bool()>& Done, int32 Steps = 3000)
    {
        for (int32 I = 0; I < Steps; ++I)
        {
            if (Done())
                return true;
            StepAll();
        }
        return Done();
    }

    // Joins with a join page's connect options; opens the client's own world
    // (with its own game instance) once accepted.
    FNetClient* Join(const char* Nick, int32 Side, const char* Gun)
    {
        Clients.push_back(std::make_unique<FNetClient>(ClientSettings));
        FNetClient* Client = Clients.back().get();
        Client->Gi = NewObject<UKXGameInstance>();
        Client->Gi->Init();
        const FString Url =
            FString::Printf("127.0.0.1:%u?Nick=%s?Side=%d?Gun=%s", unsigned(Port), Nick, Side, Gun);
        if (!Client->Game.TryJoin(Url, nullptr) || !StepUntil([&] { return Client->Game.IsAccepted(); }))
            return Client;
        FWorldInit Init;
        Init.MapName = Client->Game.GetAcceptedMap();
        Init.NetMode = NM_Client;
        Init.GameInstance = Client->Gi;
        Client->World = UWorld::CreateWorld(Init);
        Client->Gi->SetWorld(Client->World.get());
        KXPhysics::Install(*Client->World);
        KXEngine::StartPlay(*Client->World, nullptr);
        Client->Game.AdoptWorld(*Client->World);
        StepUntil([&] { return Client->Controller() != nullptr; });
        return Client;
    }
    // A machine that starts a join from its own standalone world (as the
    // join page does) with the connect options after Address; the join's
    // failures name that world. Steps everything until the join is accepted
    // or has failed (bJoining set as Join sets it).
    FNetClient* TryJoinFrom(const FString& Address, const char* Options, int32 Steps = 600)
    {
        Clients.push_back(std::make_unique<FNetClient>(ClientSettings));
        FNetClient* Client = Clients.back().get();
        Client->Gi = NewObject<UKXGameInstance>();
        Client->Gi->Init();
        Client->Gi->Server = Address;
        Client->Gi->bJoining = true;
        FWorldInit Init;
        Init.GameInstance = Client->Gi;
        Client->World = UWorld::CreateWorld(Init);
        Client->Gi->SetWorld(Client->World.get());
        Client->World->BeginPlay();
        if (!Client->Game.TryJoin(Address + Options, Client->World.get()))
            return Client;
        StepUntil([&] { return Client->Game.IsAccepted() || !Client->Gi->FailText.IsEmpty(); }, Steps);
        return Client;
    }
    // The server's body of the person with that nick, or null.
    AKXPlayer* ServerBodyOf(const FString& Nick) const
    {
        if (const UKXScene* Sc = ServerScene())
            for (AKXPlayer* Person : Sc->Players)
                if (IsValid(Person) && Person->Nick == Nick)
                    return Person;
        return nullptr;
    }
    UKXScene* ServerScene() const { return ServerWorld ? KX::Sc(ServerWorld.get()) : nullptr; }

    // Set before Start (and Join): the drivers' settings (simulated loss and
    // latency), and whether every frame moves the manual clock by Frame.
    UNetDriver::FSettings ServerSettings;
    UNetDriver::FSettings ClientSettings;
    bool bManualClock = false;
    uint16 ListenPort = 0; // 0: a free port the server picks

    // Only the joining side: settings, the engine and its failure events,
    // for clients of a server in another process listening on InPort.
    void StartClientsOnly(const std::filesystem::path& SettingsDir, uint16 InPort)
    {
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        FConfigCache::SetUserSettingsPath(FString((SettingsDir / "GameUserSettings.ini").string()));
        FCommandLine::Set("-nomenu");
        Engine = NewObject<UEngine>();
        GEngine = Engine;
        Port = InPort;
    }

    FScopedFixtureLevel Seam;
    FString OldSettings;
    FString OldCommandLine;
    UEngine* Engine = nullptr;
    UKXGameInstance* ServerGi = nullptr;
    std::unique_ptr<UWorld> ServerWorld;
    AKXGameMode* Director = nullptr;
    std::unique_ptr<FNetGame> ServerGame;
    UNetDriver* Server = nullptr;
    uint16 Port = 0;
    std::vector<std::unique_ptr<FNetClient>> Clients;
};
} // namespace KXTest
