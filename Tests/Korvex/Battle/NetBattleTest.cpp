// A team battle over real ENet on 127.0.0.1 in one process: a dedicated
// server with the game's director on the fixture level and two clients, each
// with its own game instance and world. Joins take over soldiers, shots are
// judged on the server and shown on the other client, and a leaver is
// handed back. The server listens on a port it picks, so the test runs
// beside others.

#include "Assets/KXBasis.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Engine/TestSupport.h"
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

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct FClient
{
    explicit FClient(const UNetDriver::FSettings& Settings) : Game(Settings) {}
    FNetGame Game;
    UKXGameInstance* Gi = nullptr;
    std::unique_ptr<UWorld> World;
    AKXPlayerController* Controller() const
    {
        return World ? Cast<AKXPlayerController>(World->GetFirstPlayerController()) : nullptr;
    }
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

class NetBattleTest : public testing::Test
{
protected:
    static constexpr float Frame = 1.0f / 60.0f;

    void SetUp() override
    {
        Dir = KXTest::MakeScratchDir();
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        FConfigCache::SetUserSettingsPath(FString((Dir / "GameUserSettings.ini").string()));
        FCommandLine::Set("-team=0 -side=3 -players=2 -nomenu kxfixed");
        KXTest::ResetDirectorSwitches();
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
        ASSERT_NE(Director, nullptr);
        ServerGame = std::make_unique<FNetGame>();
        Server = ServerGame->StartServer(*ServerWorld, 0);
        ASSERT_NE(Server, nullptr);
        Port = Server->GetLocalPort();
    }
    void TearDown() override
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
        ServerGi->Shutdown();
        GEngine = nullptr;
        AKXGameMode::Inst = nullptr;
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        KXTest::ResetDirectorSwitches();
        KXTest::RemoveScratchDir(Dir);
    }

    void StepAll()
    {
        if (ServerWorld)
            ServerWorld->Tick(Frame);
        for (auto& Each : Clients)
        {
            if (Each->World)
                Each->World->Tick(Frame);
            else
                Each->Game.Pump();
        }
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

    // Joins with the connect options a player's join page would send; opens
    // the client's own world (with its own game instance) once accepted.
    FClient* Join(const char* Nick, int32 Side, const char* Gun)
    {
        Clients.push_back(std::make_unique<FClient>(UNetDriver::FSettings{}));
        FClient* Client = Clients.back().get();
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
    AKXPlayer* ServerBodyOf(const char* Nick) const
    {
        if (const UKXScene* Sc = KX::Sc(ServerWorld.get()))
            for (AKXPlayer* Person : Sc->Players)
                if (IsValid(Person) && Person->Nick == Nick)
                    return Person;
        return nullptr;
    }
    static AKXPlayer* OwnBody(const FClient& Client)
    {
        return Client.Controller() ? Client.Controller()->GetPawn<AKXPlayer>() : nullptr;
    }

    KXTest::FScopedFixtureLevel Seam;
    KXTest::fs::path Dir;
    FString OldSettings;
    FString OldCommandLine;
    UEngine* Engine = nullptr;
    UKXGameInstance* ServerGi = nullptr;
    std::unique_ptr<UWorld> ServerWorld;
    AKXGameMode* Director = nullptr;
    std::unique_ptr<FNetGame> ServerGame;
    UNetDriver* Server = nullptr;
    uint16 Port = 0;
    std::vector<std::unique_ptr<FClient>> Clients;
};

TEST_F(NetBattleTest, TwoPlayersTakeOverSoldiersShootAndOneLeavesForTheAi)
{
    FClient* Able = Join("Able", 0, "thompson");
    FClient* Hans = Join("Hans", 1, "mp40");
    ASSERT_NE(Able->Controller(), nullptr);
    ASSERT_NE(Hans->Controller(), nullptr);

    // Both report ready once built; the battle goes live and each takes over a soldier.
    ASSERT_TRUE(StepUntil([&] { return ServerBodyOf("Able") && ServerBodyOf("Hans"); }));
    EXPECT_EQ(Director->PlayersReady, 2);
    UKXScene* ServerScene = KX::Sc(ServerWorld.get());
    EXPECT_EQ(ServerScene->TeamSoldiers[0].Num(), 2); // three a side, one of each taken over
    EXPECT_EQ(ServerScene->TeamSoldiers[1].Num(), 2);
    ASSERT_TRUE(StepUntil(
        [&]
        { return OwnBody(*Able) && OwnBody(*Able)->bSetUp && OwnBody(*Hans) && OwnBody(*Hans)->bSetUp; }));
    EXPECT_EQ(Able->Controller()->NoteText, "Able has joined you");
    EXPECT_TRUE(Able->Scene()->bBuilt && Hans->Scene()->bBuilt);
    EXPECT_FALSE(Able->Gi->bJoining);
    // The owner has the server's ammunition count and the seed both ends draw from.
    ASSERT_TRUE(StepUntil([&] { return OwnBody(*Able)->Ammo.Shot >= 0; }));
    EXPECT_EQ(OwnBody(*Able)->Ammo.Seed, ServerBodyOf("Able")->Ammo.Seed);

    // Able fires at a German soldier standing still; the server judges the
    // shot against where he stood and marks the hit on Able's machine.
    AKXPlayer* AbleOnServer = ServerBodyOf("Able");
    AKXSoldier* Target = nullptr;
    for (AKXSoldier* Soldier : ServerScene->TeamSoldiers[1])
        if (IsValid(Soldier) && Soldier->bAlive)
            Target = Soldier;
    ASSERT_NE(Target, nullptr);
    const double TargetHp = Target->Hp;
    const int32 HansTracers = Hans->Tracers();
    AKXPlayer* AbleBody = OwnBody(*Able);
    // Wait for a clock sample so the claimed time is the server's.
    ASSERT_TRUE(StepUntil([&] { return Able->Controller()->SeenTime() < 1e11; }));
    // The spread both ends draw may pass a round beside him: a few aimed rounds.
    int32 Sent = 0;
    const bool bHit = StepUntil(
        [&]
        {
            if (Able->Controller()->HitTime > 0.0 || Sent >= 20)
                return Able->Controller()->HitTime > 0.0;
            if (AbleOnServer->ShotsSent == Sent)
            {
                const FVector Eye = AbleOnServer->ServerEye();
                AbleBody->SendShot(Eye, (Target->Feet() + FVector(0.0, 1.0, 0.0) - Eye).GetSafeNormal(), 0.0);
                ++Sent;
            }
            return false;
        },
        1200);
    ASSERT_TRUE(bHit) << Sent << " rounds, " << AbleOnServer->ShotsFired << " fired";
    EXPECT_LT(Target->Hp, TargetHp);
    EXPECT_GE(AbleOnServer->Hits, 1);
    EXPECT_EQ(AbleOnServer->ShotsSent, Sent);
    // Hans sees and hears the shot as a shown event.
    EXPECT_TRUE(StepUntil([&] { return Hans->Tracers() > HansTracers; }, 600));

    // Every byte the server sent each client, per connection.
    for (const UNetConnection* Connection : Server->GetConnections())
        EXPECT_GT(Connection->GetBytesSent(), 0u);

    // Hans leaves: an AI soldier takes his place with his squad name.
    const FString HansSoldier = ServerBodyOf("Hans")->SoldierName;
    Hans->World->EndWorld(EEndPlayReason::Quit);
    Hans->World.reset();
    ASSERT_TRUE(StepUntil([&] { return ServerBodyOf("Hans") == nullptr; }, 3000));
    EXPECT_EQ(ServerScene->TeamSoldiers[1].Num(), 3);
    bool bCarriesOn = false;
    for (const AKXSoldier* Soldier : ServerScene->TeamSoldiers[1])
        bCarriesOn = bCarriesOn || (IsValid(Soldier) && Soldier->SoldierName == HansSoldier);
    EXPECT_TRUE(bCarriesOn);
}
} // namespace
