// The farm over real ENet on 127.0.0.1: the test kill "kxcow=" topples the
// first two animals on the server, every client replays the same falls from
// the game state's bits, and a client that joins afterwards shows them down
// within its first frames.

#include "Engine/TestSupport.h"
#include "KXAnimal.h"
#include "Korvex/Support/NetBattle.h"

#include <gtest/gtest.h>

namespace
{
class NetAnimalsTest : public testing::Test, public KXTest::FNetBattle
{
protected:
    void SetUp() override
    {
        FKXLevelBuilder::LevelOverride = nullptr; // the farm itself, not the fixture
        Dir = KXTest::MakeScratchDir();
        ASSERT_TRUE(Start("-team=0 -side=3 -players=1 -nomenu level=5 kxcow=1", Dir));
    }
    void TearDown() override { KXTest::RemoveScratchDir(Dir); }

    static bool BothDown(const UKXScene* Scene)
    {
        return Scene && Scene->Animals.Num() >= 2 && !Scene->Animals[0]->bAlive && !Scene->Animals[1]->bAlive;
    }
    // The two fallen animals match the server's: down, to the same sides.
    void ExpectSameFalls(const UKXScene* Client)
    {
        const UKXScene* OnServer = ServerScene();
        ASSERT_EQ(Client->Animals.Num(), OnServer->Animals.Num());
        for (int32 I = 0; I < Client->Animals.Num(); ++I)
        {
            SCOPED_TRACE(I);
            EXPECT_EQ(Client->Animals[I]->bAlive, OnServer->Animals[I]->bAlive);
            if (I < 2)
            {
                EXPECT_EQ(Client->Animals[I]->ToppleSide, OnServer->Animals[I]->ToppleSide);
            }
        }
    }
    KXTest::fs::path Dir;
};

TEST_F(NetAnimalsTest, TheTestKillTopplesTheFirstTwoAnimalsOnEveryMachine)
{
    KXTest::FNetClient* Able = Join("Able", 0, "thompson");
    ASSERT_NE(Able->Controller(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return BothDown(ServerScene()); }));
    EXPECT_EQ(ServerScene()->Animals.Num(), 11);
    ASSERT_TRUE(StepUntil([&] { return BothDown(Able->Scene()); }, 600));
    ExpectSameFalls(Able->Scene());
    // The falls play out to their resting pose on the client too.
    ASSERT_TRUE(StepUntil([&] { return Able->Scene()->Animals[1]->ToppleTime >= 0.5; }, 120));

    KXTest::FNetClient* Late = Join("Baker", 0, "garand");
    ASSERT_NE(Late->Controller(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return Late->Scene() && Late->Scene()->bBuilt; }, 600));
    int32 Frames = 0;
    while (!BothDown(Late->Scene()) && Frames < 10)
    {
        StepAll();
        ++Frames;
    }
    EXPECT_TRUE(BothDown(Late->Scene())) << Frames << " frames after its level was built";
    ExpectSameFalls(Late->Scene());
}
} // namespace
