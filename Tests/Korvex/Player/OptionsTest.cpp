// The options page's input: rows that wrap in both modes, the keys and
// clicks that step a value or close the page, the values they give at their
// ends, the rebuild a closing start menu asks for when the battle behind no
// longer matches, the row kept across modes, and the master volume.

#include "Canvas/GameViewport.h"
#include "Korvex/Player/PersonWorld.h"

#include <memory>

namespace
{
// Each test opens the page on a chosen row, feeds it one frame of keys or clicks at a time, and
// reads the options back from the game instance (Gi). Open sets the row before opening, and Keys
// applies the presses and runs the controller's Frame, which moves the row, steps the option or
// closes the page. Row numbers are positions on the page, and in multiplayer they differ from the
// option numbers that OptionValue takes. The last test builds its world by hand and calls
// StepOptions itself.
constexpr const char* ENTRY = "/Engine/Maps/Entry";

class OptionsTest : public KXTest::FPersonWorld
{
protected:
    void SetUp() override
    {
        FPersonWorld::SetUp();
        MakeWorld(NM_Standalone);
    }
    void Open(int32 Row)
    {
        // Set before opening, because OpenOptions holds the row to those the current mode has.
        Controller->OptionRow = Row;
        Controller->OpenOptions(true);
    }
    // This frame's keys (or buttons, with the pointer at X, Y over a viewport).
    void Keys(std::initializer_list<FKey> Pressed, float X = -1.0f, float Y = -1.0f)
    {
        FInputState::Get().BeginFrame();
        // Left at -1, the position is not touched: the viewport and pointer of an earlier call
        // stay in place.
        if (X >= 0.0f)
        {
            Viewport = std::make_unique<FFixedViewportSize>(1600, 900);
            KXViewport::SetSizeProvider(Viewport.get());
            FInputState::Get().ApplyEvent(FInputEvent::MouseMotion(0.0f, 0.0f, X, Y));
        }
        for (const FKey& Key : Pressed)
        {
            // Keys are not released after the frame, so repeated calls with one key need this
            // release for each press to count as new.
            FInputState::Get().ApplyEvent(FInputEvent::KeyUp(Key));
            FInputState::Get().ApplyEvent(FInputEvent::KeyDown(Key));
        }
        Controller->Frame(Dt);
    }
    bool Restarted() const { return World->HasPendingTravel() && World->GetPendingTravelURL() == ENTRY; }

    std::unique_ptr<FFixedViewportSize> Viewport;
};

TEST_F(OptionsTest, KeysMoveTheRowAndStepItsOption)
{
    const struct
    {
        const char* Name;
        bool bMultiplayer;
        // The campaign page has 11 rows (0 to 10) and the multiplayer page 6 (0 to 5), so moving
        // up from row 0 lands on 10 or on 5.
        int32 Row;
        FKey Key;
        int32 NextRow;
        // The option's own number, not the row's: row 2 in multiplayer shows option 5, the
        // inverted mouse.
        int32 Option; // -1: none to read
        const char* Value;
    } Cases[] = {
        {"up wraps", false, 0, EKeys::Up, 10, -1, ""},
        {"down wraps", false, 10, EKeys::S, 0, -1, ""},
        {"up wraps, multiplayer", true, 0, EKeys::W, 5, -1, ""},
        {"down wraps, multiplayer", true, 5, EKeys::Down, 0, -1, ""},
        {"difficulty wraps down", false, 0, EKeys::Left, 0, 0, "Hero  (very hard)"},
        {"squad size wraps up", false, 3, EKeys::Right, 3, 3, "1 man"},
        {"tanks toggle with A", false, 1, EKeys::A, 1, 1, "On"},
        {"key hints toggle with Enter", false, 10, EKeys::Enter, 10, 10, "Off"},
        {"volume up with Space is held", false, 6, EKeys::SpaceBar, 6, 6, "100%"},
        {"volume down with A", false, 6, EKeys::A, 6, 6, "90%"},
        {"third row in multiplayer", true, 2, EKeys::D, 2, 5, "On"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Gi->bMultiplayer = Case.bMultiplayer;
        // The values start at their ends to show what happens there: difficulty 0 wraps to the
        // hardest and squad size 8 wraps to 1, but volume 10 stays at 100%.
        Gi->Difficulty = 0;
        Gi->SquadSize = 8;
        Gi->Tanks = false;
        Gi->Hints = true;
        Gi->Volume = 10;
        Gi->InvertY = false;
        Open(Case.Row);
        Keys({Case.Key});
        EXPECT_TRUE(Controller->bOptions);
        EXPECT_EQ(Controller->OptionRow, Case.NextRow);
        if (Case.Option >= 0)
        {
            EXPECT_EQ(Gi->OptionValue(Case.Option), FString(Case.Value));
        }
    }

    // In multiplayer row 0 steps only the multiplayer difficulty.
    Gi->bMultiplayer = true;
    // Both start equal, so the checks show which of the two the key moved.
    Gi->Difficulty = Gi->MultiDifficulty = 1;
    Open(0);
    Keys({EKeys::Right});
    EXPECT_EQ(Gi->MultiDifficulty, 2);
    EXPECT_EQ(Gi->Difficulty, 1);
}

TEST_F(OptionsTest, SensitivityStepsByAQuarterWithinItsLimits)
{
    // This value reads as 100%. A step up multiplies by 1.25, giving 125% and then 156.25%, shown
    // as 156%.
    Gi->Sensitivity = 0.0005;
    Open(4);
    Keys({EKeys::Right});
    EXPECT_EQ(Gi->OptionValue(4), FString("125%"));
    Keys({EKeys::Right});
    EXPECT_EQ(Gi->OptionValue(4), FString("156%"));
    // Twenty more steps would go far past 600% if nothing held the value, so this reaches the
    // upper limit; the forty steps down do the same for the lower one.
    for (int32 I = 0; I < 20; ++I)
        Keys({EKeys::Right});
    EXPECT_EQ(Gi->OptionValue(4), FString("600%"));
    for (int32 I = 0; I < 40; ++I)
        Keys({EKeys::Left});
    EXPECT_EQ(Gi->OptionValue(4), FString("6%"));
}

TEST_F(OptionsTest, ClicksPickARowAndTheBackButtonCloses)
{
    // Rows are 40 high with a gap of 6. Row 1 spans 146 to 186, so a click at 160 hits the tanks;
    // row 6 spans 376 to 416, so 390 hits the volume. 140 is the lower edge of row 0, and 143 lies
    // in the gap below it.
    for (int32 I = 0; I < 11; ++I)
        Controller->OptionRects.Add(FBox2D(FVector2D(400, 100 + 46 * I), FVector2D(1200, 140 + 46 * I)));
    Controller->BackButton = FBox2D(FVector2D(700, 700), FVector2D(900, 740));
    const struct
    {
        const char* Name;
        // The left button steps up and the right one down, so volume 5 becomes 6 or 4. A switch
        // such as the tanks flips with either, and either closes the page on the back button.
        FKey Button;
        float X, Y;
        bool bTanks;
        int32 Volume;
        int32 Row;
        bool bOpen;
    } Cases[] = {
        {"left on tanks", EKeys::LeftMouseButton, 800, 160, true, 5, 1, true},
        {"right on tanks", EKeys::RightMouseButton, 800, 160, true, 5, 1, true},
        {"right on the volume", EKeys::RightMouseButton, 800, 390, false, 4, 6, true},
        {"left on the volume", EKeys::LeftMouseButton, 800, 390, false, 6, 6, true},
        {"on a row's edge", EKeys::LeftMouseButton, 800, 140, false, 5, 8, true},
        {"between rows", EKeys::LeftMouseButton, 800, 143, false, 5, 8, true},
        {"back button", EKeys::LeftMouseButton, 800, 720, false, 5, 8, false},
        {"back button, right", EKeys::RightMouseButton, 800, 720, false, 5, 8, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Gi->Tanks = false;
        Gi->Volume = 5;
        // Row 8 is clicked in no case, so a row still at 8 means the click hit no row.
        Open(8);
        Keys({Case.Button}, Case.X, Case.Y);
        EXPECT_EQ(Gi->Tanks, Case.bTanks);
        EXPECT_EQ(Gi->Volume, Case.Volume);
        EXPECT_EQ(Controller->OptionRow, Case.Row);
        EXPECT_EQ(Controller->bOptions, Case.bOpen);
    }

    // Without a viewport clicks are ignored and the keys still work.
    KXViewport::SetSizeProvider(nullptr);
    Open(1);
    // The click would have flipped the tanks on row 1, while the key moves on to row 2 in the same
    // frame.
    Keys({EKeys::LeftMouseButton, EKeys::Down});
    EXPECT_FALSE(Gi->Tanks);
    EXPECT_EQ(Controller->OptionRow, 2);
}

TEST_F(OptionsTest, ClosingKeysAndTheVolumeOfTheScene)
{
    for (const FKey& Key : {EKeys::Escape, EKeys::O, EKeys::BackSpace})
    {
        SCOPED_TRACE(*Key.ToString());
        Gi->Volume = 4;
        Open(0);
        Keys({Key, EKeys::Right}); // closing takes the whole frame
        EXPECT_FALSE(Controller->bOptions);
        // Had the Right key in the same frame been read as well, the difficulty of row 0 would be
        // 2.
        EXPECT_EQ(Gi->Difficulty, 1);
        // The master volume is 0.45 at full and scales with the option's ten steps: step 4 gives
        // 0.18.
        EXPECT_DOUBLE_EQ(Scene->Audio.Volume, 0.45 * 4 / 10);
    }
    // While open the master volume follows the option every frame.
    Open(6);
    // Changed after opening, so the scene can learn the new value only from the frames that
    // follow.
    Gi->Volume = 1;
    Keys({EKeys::Left});
    EXPECT_EQ(Gi->Volume, 0);
    EXPECT_EQ(Scene->Audio.Volume, 0.0);
    Keys({EKeys::Left});
    EXPECT_EQ(Gi->Volume, 0);
}

TEST_F(OptionsTest, ClosingTheStartMenuRebuildsOnlyAChangedCampaignBattle)
{
    const struct
    {
        const char* Name;
        bool bInMenu;
        bool bTeamBattle;
        // The comparison is made when the page closes, against what the battle was built with, so
        // switching the tanks on and off again rebuilds nothing.
        std::initializer_list<FKey> Steps; // on row 1 (tanks), or row 3 (squad size) with Up first
        bool bRebuilt;
    } Cases[] = {
        {"tanks on", true, false, {EKeys::Right}, true},
        {"tanks on and off", true, false, {EKeys::Right, EKeys::Left}, false},
        {"squad size", true, false, {EKeys::Down, EKeys::Down, EKeys::Right}, true},
        {"pause menu", false, false, {EKeys::Right}, false},
        {"team battle", true, true, {EKeys::Right}, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        World->ClearPendingTravel();
        Controller->bInMenu = Case.bInMenu;
        // Without the start menu the page is opened from the pause menu, where a changed option
        // does not rebuild the running battle.
        Controller->bPaused = !Case.bInMenu;
        Gi->MenuPage = 3;
        Gi->bShowMenu = false;
        Gi->Tanks = false;
        Gi->SquadSize = 5;
        State->bTeamBattle = Case.bTeamBattle;
        // These two fields record what the battle was built with and match the options set above,
        // so each case starts without a difference.
        State->bBuiltTanks = false;
        State->BuiltSquad = 5;
        Open(1);
        for (const FKey& Key : Case.Steps)
            Keys({Key});
        // Emptied so that the title found below must have been written by closing the page.
        Controller->BannerTitle.Empty();
        Keys({EKeys::Escape});
        EXPECT_FALSE(Controller->bOptions);
        EXPECT_EQ(Restarted(), Case.bRebuilt);
        EXPECT_EQ(Gi->bShowMenu, Case.bRebuilt);
        EXPECT_EQ(Gi->MenuPage, 3); // the menu comes back on the same page
        if (!Case.bRebuilt)
        {
            EXPECT_EQ(Controller->BannerTitle, FString(Case.bInMenu ? "KORVEX" : "PAUSED"));
        }
    }
}

TEST_F(OptionsTest, RowIsKeptAndHeldToTheRowsOfTheMode)
{
    Open(9);
    Controller->OpenOptions(false);
    Gi->bMultiplayer = true;
    Controller->OpenOptions(true);
    // Row 9 does not exist in multiplayer and is cut to the last row, 5. The cut value replaces
    // the 9, so going back to the campaign page stays on 5.
    EXPECT_EQ(Controller->OptionRow, 5);
    Controller->OpenOptions(false);
    Gi->bMultiplayer = false;
    Controller->OpenOptions(true);
    EXPECT_EQ(Controller->OptionRow, 5);
}

TEST(OptionsWithoutInstance, ThePageClosesAtOnce)
{
    FWorldInit Init;
    Init.NetMode = NM_Standalone;
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
    World->BeginPlay();
    UKXScene* Scene = KX::Sc(World.get());
    AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
    World->AddController(Controller);
    // Differs from the 0.45 expected below, so the check shows that the volume was really set.
    Scene->Audio.Volume = 0.1;
    Controller->OptionRow = 7;
    Controller->OpenOptions(true);
    // Without a game instance there are no rows to hold the 7 to, so the row falls to 0.
    EXPECT_EQ(Controller->OptionRow, 0);
    Controller->StepOptions();
    EXPECT_FALSE(Controller->bOptions);
    // With no volume option to read, the scene gets the full master volume.
    EXPECT_DOUBLE_EQ(Scene->Audio.Volume, 0.45);
    World->EndWorld(EEndPlayReason::Quit);
}
} // namespace
