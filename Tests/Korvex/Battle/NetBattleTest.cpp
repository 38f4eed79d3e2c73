// A team battle over real ENet on 127.0.0.1 in one process: joins take
// over soldiers, shots are judged on the server and shown on the other
// client, and a leaver is handed back.

#include "Korvex/Support/NetBattle.h"
#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class NetBattleTest : public testing::Test, public KXTest::FNetBattle
{
protected:
    void SetUp() override
    {
        Dir = KXTest::MakeScratchDir();
        ASSERT_TRUE(Start("-team=0 -side=3 -players=2 -nomenu kxfixed", Dir));
    }
    void TearDown() override { KXTest::RemoveScratchDir(Dir); }
    KXTest::fs::path Dir;
};

TEST_F(NetBattleTest, TwoPlayersTakeOverSoldiersShootAndOneLeavesForTheAi)
{
    KXTest::FNetClient* Able = Join("Able", 0, "thompson");
    KXTest::FNetClient* Hans = Join("Hans", 1, "mp40");
    ASSERT_NE(Able->Controller(), nullptr);
    ASSERT_NE(Hans->Controller(), nullptr);

    // Both report ready once built; the battle goes live and each takes over a soldier.
    ASSERT_TRUE(StepUntil([&] { return ServerBodyOf("Able") && ServerBodyOf("Hans"); }));
    EXPECT_EQ(Director->PlayersReady, 2);
    UKXScene* OnServer = ServerScene();
    EXPECT_EQ(OnServer->TeamSoldiers[0].Num(), 2); // three a side, one of each taken over
    EXPECT_EQ(OnServer->TeamSoldiers[1].Num(), 2);
    ASSERT_TRUE(StepUntil(
        [&] { return Able->Body() && Able->Body()->bSetUp && Hans->Body() && Hans->Body()->bSetUp; }));
    EXPECT_EQ(Able->Controller()->NoteText, "Able has joined you");
    EXPECT_TRUE(Able->Scene()->bBuilt && Hans->Scene()->bBuilt);
    EXPECT_FALSE(Able->Gi->bJoining);
    // The owner has the server's ammunition count and the seed both ends draw from.
    ASSERT_TRUE(StepUntil([&] { return Able->Body()->Ammo.Shot >= 0; }));
    EXPECT_EQ(Able->Body()->Ammo.Seed, ServerBodyOf("Able")->Ammo.Seed);

    // Able fires at a German soldier standing still; the server judges the
    // shot against where he stood and marks the hit on Able's machine.
    AKXPlayer* AbleOnServer = ServerBodyOf("Able");
    AKXSoldier* Target = nullptr;
    for (AKXSoldier* Soldier : OnServer->TeamSoldiers[1])
        if (IsValid(Soldier) && Soldier->bAlive)
            Target = Soldier;
    ASSERT_NE(Target, nullptr);
    const double TargetHp = Target->Hp;
    const int32 HansTracers = Hans->Tracers();
    AKXPlayer* AbleBody = Able->Body();
    // Wait for a clock sample so the claimed time is the server's.
    ASSERT_TRUE(StepUntil([&] { return Able->Controller()->SeenTime() < 1e11; }));
    // The spread both ends draw may pass a round beside him: up to twenty
    // aimed rounds fired. The server refuses a round sent sooner than the
    // gun fires on its clock, so on a fast machine most are sent again.
    int32 Sent = 0;
    const bool bHit = StepUntil(
        [&]
        {
            if (Able->Controller()->HitTime > 0.0 || AbleOnServer->ShotsFired >= 20 || Sent >= 2000)
                return Able->Controller()->HitTime > 0.0;
            if (AbleOnServer->ShotsSent == Sent)
            {
                const FVector Eye = AbleOnServer->ServerEye();
                AbleBody->SendShot(Eye, (Target->Feet() + FVector(0.0, 1.0, 0.0) - Eye).GetSafeNormal(), 0.0);
                ++Sent;
            }
            return false;
        },
        4000);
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
    EXPECT_EQ(OnServer->TeamSoldiers[1].Num(), 3);
    bool bCarriesOn = false;
    for (const AKXSoldier* Soldier : OnServer->TeamSoldiers[1])
        bCarriesOn = bCarriesOn || (IsValid(Soldier) && Soldier->SoldierName == HansSoldier);
    EXPECT_TRUE(bCarriesOn);

    // The server goes away: Able's machine hears of the lost link, and only his.
    Able->Gi->bOnline = true;
    ServerWorld->EndWorld(EEndPlayReason::Quit);
    ServerWorld.reset();
    ServerGame.reset();
    ASSERT_TRUE(StepUntil([&] { return !Able->Gi->FailText.IsEmpty(); }, 3000));
    EXPECT_EQ(Able->Gi->FailText, "The connection to the server was lost.");
    EXPECT_TRUE(Able->Gi->bShowMenu);
    EXPECT_EQ(Able->Gi->MenuPage, 5);
    EXPECT_FALSE(Able->Gi->bToEntry); // not joining: the engine opens the entry world
    EXPECT_TRUE(ServerGi->FailText.IsEmpty());
    EXPECT_TRUE(Hans->Gi->FailText.IsEmpty());
}
TEST_F(NetBattleTest, ARefusalAndASilentServerReachOnlyTheJoinersJoinPage)
{
    KXTest::FNetClient* Able = Join("Able", 0, "thompson");
    KXTest::FNetClient* Hans = Join("Hans", 1, "mp40");
    ASSERT_TRUE(StepUntil([&] { return ServerBodyOf("Able") && ServerBodyOf("Hans"); }));
    KX::GS(Director)->bOver = true;

    const FString Here = FString::Printf("127.0.0.1:%u", unsigned(Port));
    KXTest::FNetClient* Late = TryJoinFrom(Here, "?Nick=Late?Side=0?Gun=thompson");
    EXPECT_EQ(Late->Gi->FailText,
              "That battle has just ended. The next one starts in a few seconds: try again.");
    EXPECT_TRUE(Late->Gi->bToEntry);
    EXPECT_TRUE(Able->Gi->FailText.IsEmpty());
    EXPECT_TRUE(Hans->Gi->FailText.IsEmpty());
    EXPECT_TRUE(ServerGi->FailText.IsEmpty());

    // Nobody listens on the port a closed server held: no answer.
    uint16 Closed = 0;
    {
        FNetGame Probe;
        std::unique_ptr<UWorld> Scratch = UWorld::CreateWorld(FWorldInit{});
        UNetDriver* Driver = Probe.StartServer(*Scratch, 0);
        ASSERT_NE(Driver, nullptr);
        Closed = Driver->GetLocalPort();
        Scratch->EndWorld(EEndPlayReason::Quit);
    }
    const FString Nowhere = FString::Printf("127.0.0.1:%u", unsigned(Closed));
    KXTest::FNetClient* Lost = TryJoinFrom(Nowhere, "?Nick=Lost?Side=0?Gun=thompson", 20000);
    EXPECT_EQ(Lost->Gi->FailText, FString::Printf("No answer from a server at %s.", *Nowhere));
    EXPECT_TRUE(Lost->Gi->bShowMenu);
}

// With 100 ms of latency each way (six frames at 60 a second), a person
// fires at a German walking across his view, aiming where his own machine
// shows him. The server judges the round where the German stood when the
// shot was fired.
class LagBattleTest : public testing::Test, public KXTest::FNetBattle
{
protected:
    void SetUp() override
    {
        Dir = KXTest::MakeScratchDir();
        ServerSettings.IncomingDelayFrames = 6;
        ClientSettings.IncomingDelayFrames = 6;
        bManualClock = true;
        ASSERT_TRUE(Start("-team=0 -side=1 -players=1 -nomenu kxfixed", Dir));
    }
    void TearDown() override { KXTest::RemoveScratchDir(Dir); }
    KXTest::fs::path Dir;
};

TEST_F(LagBattleTest, TheRewoundTraceStrikesTheWalkerWhereTheShooterSawHim)
{
    KXTest::FNetClient* Able = Join("Able", 0, "thompson");
    ASSERT_TRUE(StepUntil([&] { return Able->Body() && Able->Body()->bSetUp && ServerBodyOf("Able"); }));
    ASSERT_TRUE(StepUntil([&] { return Able->Controller()->ClockSamples.Num() >= 2; }));
    AKXPlayer* OnServer = ServerBodyOf("Able");
    AKXSoldier* Walker = nullptr;
    for (AKXSoldier* Soldier : ServerScene()->TeamSoldiers[1])
        if (IsValid(Soldier) && Soldier->bAlive)
            Walker = Soldier;
    ASSERT_NE(Walker, nullptr);
    Walker->Hp = 1000.0; // he walks on after the hit

    // He walks across 8 m in front of Able at 4 m/s, moved by hand on the server.
    const FVector Feet = OnServer->Feet();
    double WalkX = -3.0;
    const auto Walk = [&]
    {
        WalkX += 4.0 * Frame;
        Walker->SetActorLocation(KX::UEPoint(Feet + FVector(WalkX, 0.9, -8.0)), false, nullptr,
                                 ETeleportType::TeleportPhysics);
    };
    AKXSoldier* Seen = nullptr;
    for (int32 I = 0; I < 45; ++I)
    {
        Walk();
        StepAll();
        for (TActorIterator<AKXSoldier> It(Able->World.get()); It; ++It)
            Seen = *It;
    }
    ASSERT_NE(Seen, nullptr);
    // Able aims at the chest of the German his machine shows, a round every
    // 20 frames until one strikes (the spread both ends draw may pass one by).
    const FVector Eye = OnServer->ServerEye();
    TArray<FVector> Aims;
    double SeenX = 0.0;
    double ShotAt = 0.0;
    bool bPresentMissed = false;
    const bool bStruck = StepUntil(
        [&]
        {
            Walk();
            if (OnServer->ShotsSent == Aims.Num() && OnServer->Hits > 0)
            {
                // The round that struck, judged again at the server's present.
                const int32 Shot = OnServer->ShotsSent;
                const FVector D = AKXPlayer::Stray(Aims[Shot - 1], 0.5 * OnServer->ShotSpread(0.0),
                                                   OnServer->Ammo.Seed, Shot);
                AKXGameMode::FStruck Present;
                Director->Trace(OnServer, 0, Eye, D, 200.0, FPlatformTime::Seconds(), Present);
                bPresentMissed = Present.Actor != Walker;
                return true;
            }
            if (OnServer->ShotsSent == Aims.Num() && Aims.Num() < 6 &&
                FPlatformTime::Seconds() - ShotAt > 20.0 * Frame)
            {
                const FVector SeenChest = Seen->Feet() + FVector(0.0, 1.1, 0.0);
                Aims.Add((SeenChest - Eye).GetSafeNormal());
                SeenX = SeenChest.X;
                ShotAt = FPlatformTime::Seconds();
                Able->Body()->SendShot(Eye, Aims.Last(), 0.0f);
            }
            return false;
        },
        600);
    ASSERT_TRUE(bStruck) << Aims.Num() << " rounds";
    // Where the German stands now is well past the line of the shot.
    EXPECT_GT(Walker->Feet().X - SeenX, 0.6);
    EXPECT_LT(Walker->Hp, 1000.0);
    // The same round judged at the server's present misses him.
    EXPECT_TRUE(bPresentMissed);
    EXPECT_GE(FPlatformTime::Seconds() - ShotAt, 0.1); // the round took the uplink's 100 ms
    // The shooter's machine shows the hit marker.
    EXPECT_TRUE(StepUntil([&] { return Able->Controller()->HitTime > 0.0; }, 120));
}
} // namespace
