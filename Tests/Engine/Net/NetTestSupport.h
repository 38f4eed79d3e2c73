/*
 * Builds a listening server and joins clients to it inside one thread, so a test controls when
 * each side runs. SetUp opens the server world and its port, Join takes a client through the
 * handshake into a world of its own, and StepAll moves both sides on by one frame. The test
 * actors, controller and game mode add little behaviour: they record arguments, counts and values
 * at the moment a callback runs, and a test compares those records after stepping. CopyOf links
 * the two sides by finding a client's counterpart of a server actor.
 */
#pragma once
// A server world and client worlds over real ENet on 127.0.0.1 in one test
// process, with the actors, controller, pawn and game mode the network tests
// replicate. Frames are stepped by hand; waits for packets poll with a
// 1 ms pause and an overall bound.

#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"
#include "Framework/HUD.h"
#include "Framework/NetGame.h"
#include "Framework/Pawn.h"
#include "Net/NetDriver.h"
#include "Net/NetSerialization.h"
#include "World/RemoteCall.h"
#include "World/SceneComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A replicated actor with properties of several kinds.
class ANetTestActor : public AActor
{
    GENERATED_BODY()

public:
    ANetTestActor()
    {
        bReplicates = true;
        // 100 updates a second is more than the 60 frames the fixture steps, so the update rate
        // does not hold a change back for several frames.
        NetUpdateFrequency = 100.0f;
        SetRootComponent(CreateDefaultSubobject<USceneComponent>("Root"));
    }
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override
    {
        // The base list comes first; without this call the properties AActor registers would be
        // missing.
        AActor::GetLifetimeReplicatedProps(OutLifetimeProps);
        DOREPLIFETIME_WITH_NOTIFY(ANetTestActor, Health, OnRep_Health);
        DOREPLIFETIME(ANetTestActor, Label);
        DOREPLIFETIME(ANetTestActor, Spot);
        DOREPLIFETIME(ANetTestActor, Friend);
        DOREPLIFETIME(ANetTestActor, Tint);
        // Goes to the owning connection alone, so a test has to set the actor's owner before it
        // can expect this value on a client.
        DOREPLIFETIME_CONDITION(ANetTestActor, Secret, COND_OwnerOnly);
    }
    void BeginPlay() override
    {
        // Copied before the base call, so the records show which values had already arrived when
        // play began. A late update would leave the default 100 here.
        HealthAtBeginPlay = Health;
        LabelAtBeginPlay = Label;
        AActor::BeginPlay();
    }
    void EndPlay(EEndPlayReason::Type Reason) override
    {
        ++EndPlays;
        AActor::EndPlay(Reason);
    }
    void OnRep_Health(const int32& OldHealth)
    {
        ++HealthNotifies;
        HealthBefore = OldHealth;
        // Shows whether Label from the same update was already in place when the notify for Health
        // ran.
        LabelAtNotify = Label;
    }
    void ServerPoke(int32 N);
    // Keeps each argument in order of arrival, so lost, repeated or reordered calls show up in the
    // list.
    void ServerPoke_Implementation(int32 N) { Pokes.push_back(N); }

    int32 Health = 100;
    int32 HealthBefore = -1; // the value the last update replaced
    FString Label;
    // Rounded to tenths on the wire: compare a client's copy of 1.26 with 1.3.
    FVector_NetQuantize10 Spot;
    AActor* Friend = nullptr;
    FLinearColor Tint;
    int32 Secret = 0;

    int32 HealthAtBeginPlay = -1;
    FString LabelAtBeginPlay;
    FString LabelAtNotify;
    int32 HealthNotifies = 0;
    int32 EndPlays = 0;
    std::vector<int32> Pokes;
};

// A body with the kind of state only its owner sees (ammunition) beside state everyone sees.
class ANetTestPawn : public APawn
{
    GENERATED_BODY()

public:
    ANetTestPawn()
    {
        bReplicates = true;
        NetUpdateFrequency = 100.0f;
    }
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override
    {
        APawn::GetLifetimeReplicatedProps(OutLifetimeProps);
        DOREPLIFETIME(ANetTestPawn, Armour);
        // A client that does not own the pawn keeps the default 0, so give the server a non-zero
        // value to see the difference.
        DOREPLIFETIME_CONDITION(ANetTestPawn, Ammo, COND_OwnerOnly);
        DOREPLIFETIME(ANetTestPawn, Held);
    }

    int32 Armour = 0;
    int32 Ammo = 0;
    AActor* Held = nullptr;
};

class ANetTestHUD : public AHUD
{
    GENERATED_BODY()
};

class ANetTestController : public APlayerController
{
    GENERATED_BODY()

public:
    void PawnLeavingGame() override
    {
        // Read before the base call, which may take the pawn away.
        bHadPawnWhenLeaving = GetPawn() != nullptr;
        ++LeavingCalls;
        APlayerController::PawnLeavingGame();
    }
    void ClientSay(int32 N);
    void ClientSay_Implementation(int32 N) { Said.push_back(N); }
    void ClientBlip(int32 N);
    void ClientBlip_Implementation(int32 N) { Blips.push_back(N); }
    void ServerReady();
    void ServerReady_Implementation() { ++ReadyCalls; }
    void ClientWake();
    void ClientWake_Implementation() { ++WakeCalls; }
    void ServerOrder(int32 N, const FVector_NetQuantize100& Where);
    void ServerOrder_Implementation(int32 N, const FVector_NetQuantize100& Where)
    {
        Orders.push_back(N);
        // Where has been rounded to hundredths if it crossed the network, so 1.234 is recorded as
        // 1.23.
        LastWhere = Where;
    }

    int32 ReadyCalls = 0;
    int32 WakeCalls = 0;
    bool bHadPawnWhenLeaving = false;
    int32 LeavingCalls = 0;
    std::vector<int32> Said;
    std::vector<int32> Blips;
    std::vector<int32> Orders;
    FVector LastWhere;
};

// Refuses a joiner whose options hold Refuse=1; reads Side and Nick.
class ANetTestGameMode : public AGameModeBase
{
    GENERATED_BODY()

public:
    ANetTestGameMode()
    {
        // The fixture casts controllers to ANetTestController on both sides; with another class
        // here those casts would give null.
        PlayerControllerClass = ANetTestController::StaticClass();
        HUDClass = ANetTestHUD::StaticClass();
    }
    void PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                  FString& ErrorMessage) override
    {
        // The base check runs first, so a refusal below replaces any message it left. Option keys
        // ignore case, and a missing option reads as 0, which lets the joiner in.
        AGameModeBase::PreLogin(Options, Address, UniqueId, ErrorMessage);
        if (FURL::FromOptions(Options).GetIntOption("refuse") == 1)
            ErrorMessage = "*That battle has just ended. Try again.";
    }
    FString InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                          const FString& Options, const FString& Portal) override
    {
        const FURL Url = FURL::FromOptions(Options);
        // A joiner without Side gives 0, while -1 means that nobody has got this far.
        LastSide = Url.GetIntOption("Side");
        LastNick = Url.GetOption("Nick");
        return AGameModeBase::InitNewPlayer(NewPlayerController, UniqueId, Options, Portal);
    }
    void Logout(AController* Exiting) override
    {
        ++Logouts;
        AGameModeBase::Logout(Exiting);
    }

    int32 LastSide = -1;
    FString LastNick;
    int32 Logouts = 0;
};

namespace KXNetTest
{
struct FFailure
{
    ENetworkFailure::Type Type;
    std::string Text;
};

// One joining player. World stays null until the server accepts, so Driver, Controller and CopyOf
// return null before that. World is declared after Game and is therefore destroyed first.
struct FClient
{
    explicit FClient(const UNetDriver::FSettings& Settings) : Game(Settings) {}
    FNetGame Game;
    std::unique_ptr<UWorld> World;
    UNetDriver* Driver() const { return World ? World->FindService<UNetDriver>() : nullptr; }
    ANetTestController* Controller() const
    {
        return World ? Cast<ANetTestController>(World->GetFirstPlayerController()) : nullptr;
    }
    // The client's copy of a server actor, by its net id on the server.
    template <typename T> T* CopyOf(UNetDriver& Server, AActor* Original) const
    {
        // Pointers differ between the worlds, so the server's net id for the actor is looked up in
        // the client's own driver.
        UNetDriver* Own = Driver();
        return Own ? Cast<T>(Own->FindByNetId(Server.GetNetId(Original))) : nullptr;
    }
};

class FNetFixture : public testing::Test
{
protected:
    static constexpr float Frame = 1.0f / 60.0f;
    // At 1 ms or more per step this is at least three seconds of real time, and 50 seconds of game
    // time.
    static constexpr int32 MaxSteps = 3000;

    void SetUp() override
    {
        // The failure handler is bound before the server starts, so failures raised during the
        // start are recorded too.
        Engine = NewObject<UEngine>();
        GEngine = Engine;
        Engine->OnNetworkFailure().AddLambda(
            [this](UWorld*, UNetDriver*, ENetworkFailure::Type Type, const FString& Text) {
                Failures.push_back({Type, Text.Std()});
            });
        FWorldInit Init;
        Init.MapName = "/Game/Maps/NetTest";
        Init.NetMode = NM_DedicatedServer;
        ServerWorld = UWorld::CreateWorld(Init);
        Mode = Cast<ANetTestGameMode>(KXEngine::StartPlay(*ServerWorld, ANetTestGameMode::StaticClass()));
        ServerGame = std::make_unique<FNetGame>(ServerSettings);
        Server = ServerGame->StartServer(*ServerWorld, 0); // any free port: test programs run side by side
        // A fatal failure here skips the test body but still runs TearDown, which is why TearDown
        // checks ServerWorld for null.
        ASSERT_NE(Server, nullptr);
        // Port 0 was asked for, so the port actually bound has to be read back before clients can
        // join.
        Port = Server->GetLocalPort();
        ASSERT_NE(Port, 0);
    }

    void TearDown() override
    {
        // Clients go first, while the server they are connected to still exists. The server world
        // is ended before it is destroyed.
        Clients.clear();
        if (ServerWorld)
            ServerWorld->EndWorld(EEndPlayReason::Quit);
        ServerWorld.reset();
        GEngine = nullptr;
    }

    FString Address(const char* Options = "") const
    {
        // Options are appended as they stand, so they must bring their own question mark, as in
        // "?Nick=Bob".
        return FString::Printf("127.0.0.1:%u%s", unsigned(Port), Options);
    }

    // One frame everywhere, then a short pause for the loopback.
    void StepAll()
    {
        if (ServerWorld)
            ServerWorld->Tick(Frame);
        for (auto& Each : Clients)
        {
            // A client with a world is driven by that world's tick. One that is still joining has
            // none, and Pump moves its handshake on.
            if (Each->World)
                Each->World->Tick(Frame);
            else
                Each->Game.Pump();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool StepUntil(const std::function<bool()>& Done, int32 Steps = MaxSteps)
    {
        // Done is tested before each step, so a condition that already holds costs no frame, and
        // once more after the last. False means the time ran out.
        for (int32 I = 0; I < Steps; ++I)
        {
            if (Done())
                return true;
            StepAll();
        }
        return Done();
    }

    // A few frames for whatever is in flight to land.
    void Settle(int32 Frames = 30)
    {
        // Useful for showing that something does not arrive, where StepUntil would have no
        // condition to wait for.
        for (int32 I = 0; I < Frames; ++I)
            StepAll();
    }

    // Starts a join; once accepted, opens the client world and waits for its controller.
    FClient* Join(const char* Options = "", const UNetDriver::FSettings& Settings = {})
    {
        // Held by pointer, so the FClient returned here stays put when later joins make the vector
        // grow.
        Clients.push_back(std::make_unique<FClient>(Settings));
        FClient* Client = Clients.back().get();
        if (!Client->Game.TryJoin(Address(Options), nullptr))
            return Client;
        // Failures from earlier joins must not end this wait, so only the growth of the list
        // counts. A refused or timed-out client is still returned, with a null World.
        const size_t FailuresBefore = Failures.size();
        if (!StepUntil([&] { return Client->Game.IsAccepted() || Failures.size() > FailuresBefore; }))
            return Client;
        if (!Client->Game.IsAccepted())
            return Client;
        FWorldInit Init;
        Init.MapName = Client->Game.GetAcceptedMap();
        Init.NetMode = NM_Client;
        Client->World = UWorld::CreateWorld(Init);
        // The client world gets no game mode; that exists on the server alone.
        KXEngine::StartPlay(*Client->World, nullptr);
        // From here on StepAll ticks the world instead of pumping the handshake. The wait below
        // can time out, so a caller that needs the controller should check it.
        Client->Game.AdoptWorld(*Client->World);
        StepUntil([&] { return Client->Controller() != nullptr; });
        return Client;
    }

    ANetTestController* ServerControllerOf(int32 Index) const
    {
        // Index counts the server's connections and need not match the place in Clients, where
        // refused joiners stay too. It must name an existing connection.
        return Cast<ANetTestController>(Server->GetConnections()[Index]->GetController());
    }

    template <typename T>
    T* SpawnOnServer(const FVector& Location = FVector::ZeroVector, AActor* Owner = nullptr)
    {
        FActorSpawnParameters Params;
        // The owner decides which client receives the COND_OwnerOnly properties.
        Params.Owner = Owner;
        return ServerWorld->SpawnActor<T>(Location, FRotator::ZeroRotator, Params);
    }

    UEngine* Engine = nullptr;
    std::vector<FFailure> Failures;
    uint16 Port = 0;
    UNetDriver::FSettings ServerSettings; // a fixture may change it before SetUp runs
    // TearDown does not reset this, so it outlives the server world.
    std::unique_ptr<FNetGame> ServerGame;
    std::unique_ptr<UWorld> ServerWorld;
    ANetTestGameMode* Mode = nullptr;
    UNetDriver* Server = nullptr;
    std::vector<std::unique_ptr<FClient>> Clients;
};
} // namespace KXNetTest
