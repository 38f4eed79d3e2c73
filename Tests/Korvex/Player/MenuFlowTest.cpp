// The front end played through with keys, battle after battle on the
// fixture level with one game instance, as the program runs it: a map opened
// by the menus ends the world and a fresh one is set up for the same
// instance. The first battle opens under the start menu; the picks lead to a
// battle; the options page changes every row both ways from the pause menu;
// the main menu's Tanks rebuilds the battle; and a fresh instance reads back
// every change from the settings file.

#include "Korvex/Player/PersonWorld.h"

namespace
{
constexpr const char* ENTRY = "/Engine/Maps/Entry";

class MenuFlowTest : public KXTest::FPersonWorld
{
protected:
    const char* CommandLine() const override { return ""; }

    // One key pressed for a frame and let go the next.
    void Key(const FKey& Pressed)
    {
        Press(Pressed);
        Frames(1);
        Release(Pressed);
        Frames(1);
    }
    // The map the menus opened, as the engine loop opens it: the old world
    // ends before a fresh one is set up for the same game instance.
    void FollowTravel()
    {
        ASSERT_TRUE(World->HasPendingTravel());
        ASSERT_EQ(World->GetPendingTravelURL(), FString(ENTRY));
        World->EndWorld(EEndPlayReason::LevelTransition);
        World.reset();
        AKXGameMode::Inst = nullptr;
        StartBattle(false);
        ASSERT_TRUE(Controller);
    }
    FString Values(const UKXGameInstance& Instance) const
    {
        FString Out;
        for (int32 I = 0; I < UKXGameInstance::NUM_OPTIONS; ++I)
            Out += Instance.OptionValue(I) + "|";
        return Out;
    }
};

TEST_F(MenuFlowTest, PicksOptionsAndTanksCarryAcrossBattlesAndIntoTheSettings)
{
    StartBattle(false);
    ASSERT_TRUE(Controller);
    EXPECT_TRUE(Controller->bInMenu);
    EXPECT_TRUE(World->IsPaused());
    EXPECT_EQ(Gi->MenuPage, 0);

    // Single player, the Americans (a campaign battle), their second gun,
    // then Enter on the level page.
    Key(EKeys::One);
    EXPECT_EQ(Gi->MenuPage, 1);
    Key(EKeys::One);
    EXPECT_EQ(Gi->MenuPage, 2);
    EXPECT_EQ(Gi->Side, 0);
    Key(EKeys::Two);
    EXPECT_EQ(Gi->MenuPage, 3);
    EXPECT_EQ(Gi->Gun, 1);
    Key(EKeys::Enter);
    FollowTravel(); // another gun than the battle behind's: rebuilt
    EXPECT_FALSE(Controller->bInMenu);
    EXPECT_FALSE(World->IsPaused());
    EXPECT_EQ(State->bBuiltTanks, false);
    EXPECT_FALSE(Gi->bMultiplayer);
    EXPECT_FALSE(State->bTeamBattle);
    EXPECT_EQ(Gi->Side, 0);
    EXPECT_EQ(Gi->Gun, 1);

    // Esc pauses; O opens the options; every row steps down, up and down
    // again (Tanks up and back down), each step changing its value.
    Key(EKeys::Escape);
    EXPECT_TRUE(Controller->bPaused);
    EXPECT_TRUE(World->IsPaused());
    Key(EKeys::O);
    ASSERT_TRUE(Controller->bOptions);
    EXPECT_EQ(Controller->OptionRow, 0);
    const FString Before = Values(*Gi);
    for (int32 Row = 0; Row < UKXGameInstance::NUM_OPTIONS; ++Row)
    {
        SCOPED_TRACE(*UKXGameInstance::OptionName(Row));
        EXPECT_EQ(Controller->OptionRow, Row);
        const bool bTanks = Row == 1;
        const FKey Steps[3] = {bTanks ? EKeys::Right : EKeys::Left, bTanks ? EKeys::Left : EKeys::Right,
                               bTanks ? EKeys::Right : EKeys::Left};
        for (int32 Step = 0; Step < (bTanks ? 2 : 3); ++Step)
        {
            const FString Old = Gi->OptionValue(Row);
            Key(Steps[Step]);
            EXPECT_NE(Gi->OptionValue(Row), Old) << "step " << Step;
        }
        Key(EKeys::Down);
    }
    EXPECT_EQ(Controller->OptionRow, 0);
    Key(EKeys::Escape);
    EXPECT_FALSE(Controller->bOptions);
    EXPECT_TRUE(Controller->bPaused);
    EXPECT_FALSE(World->HasPendingTravel()); // the pause menu rebuilds nothing
    const FString Changed = Values(*Gi);
    EXPECT_EQ(Gi->OptionValue(1), FString("Off"));
    for (int32 Row = 0; Row < UKXGameInstance::NUM_OPTIONS; ++Row)
    {
        SCOPED_TRACE(*UKXGameInstance::OptionName(Row));
        EXPECT_EQ(Gi->OptionValue(Row) == UKXGameInstance().OptionValue(Row), Row == 1);
    }

    // M: the start menu over a fresh battle; there Tanks on rebuilds it with
    // tanks and the menu comes back on the same page.
    Key(EKeys::M);
    FollowTravel();
    EXPECT_TRUE(Controller->bInMenu);
    EXPECT_EQ(Gi->MenuPage, 0);
    EXPECT_FALSE(State->bBuiltTanks);
    Key(EKeys::O);
    ASSERT_TRUE(Controller->bOptions);
    Key(EKeys::Down);
    ASSERT_EQ(Controller->OptionRow, 1);
    Key(EKeys::Right);
    EXPECT_TRUE(Gi->Tanks);
    Key(EKeys::Escape);
    FollowTravel();
    EXPECT_TRUE(State->bBuiltTanks);
    EXPECT_TRUE(Controller->bInMenu);
    EXPECT_TRUE(World->IsPaused());
    EXPECT_EQ(Gi->MenuPage, 0);
    EXPECT_NE(Changed, Before);

    // A fresh instance reads every change back.
    UKXGameInstance* Fresh = NewObject<UKXGameInstance>();
    Fresh->Init();
    EXPECT_EQ(Values(*Fresh), Values(*Gi));
    EXPECT_EQ(Fresh->OptionValue(1), FString("On"));
    Fresh->Shutdown();
}
} // namespace
