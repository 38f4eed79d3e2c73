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
} // namespace
