// The menu pages as the canvas's item record shows them: the options page in
// both modes with its note for the next battle, the level picker, the join
// page, the question line and the failure text that replaces it, the row of
// choices shrunk to the screen, hovering, and the rectangles each drawing
// leaves for the next frame's clicks. Headless (estimated text widths)
// unless a case needs the pointer.

#include "Canvas/Canvas.h"
#include "Canvas/CanvasItem.h"
#include "Canvas/GameViewport.h"
#include "Korvex/Player/PersonWorld.h"
#include "KXHUD.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// These are compared for equality with the recorded tile colours, so they must match the HUD's own
// values exactly.
const FLinearColor TITLE_GREEN(0.8f, 0.95f, 0.5f, 1.0f);
const FLinearColor STRIP(0.4f, 0.45f, 0.4f, 1.0f);
const FLinearColor BUTTON(0.1f, 0.12f, 0.1f, 0.85f);
const FLinearColor BUTTON_HOVER(0.32f, 0.4f, 0.2f, 0.95f);
constexpr const char* FAIL = "No answer from a server at 127.0.0.1:9.";

// A test sets the state of the controller, instance and battle, calls Draw, then reads two
// results: the items recorded for that frame and the rectangles the HUD left on the controller.
class MenuPagesTest : public KXTest::FPersonWorld
{
protected:
    void SetUp() override
    {
        FPersonWorld::SetUp();
        MakeWorld(NM_Standalone);
        Hud = World->SpawnActor<AKXHUD>();
        // The HUD is spawned by hand, so its owner is wired by hand too; the menu state it reads
        // and the rectangles it leaves are on this controller.
        Hud->PlayerOwner = Controller;
        Canvas = NewObject<UCanvas>();
    }
    void TearDown() override
    {
        // The provider is a plain pointer to the Viewport member, so it is withdrawn before the
        // fixture and that member are destroyed.
        KXViewport::SetSizeProvider(nullptr);
        FPersonWorld::TearDown();
    }
    // Menu and Pause each set both flags, so a test can switch between them without leftovers.
    // Neither touches bOptions, which a test sets itself.
    void Menu(int32 Page)
    {
        Controller->bInMenu = true;
        Controller->bPaused = false;
        Gi->MenuPage = Page;
    }
    void Pause()
    {
        Controller->bInMenu = false;
        Controller->bPaused = true;
    }
    // Draws one frame and returns the record of it. The next call refills the same array, so
    // pointers from FindText, TileOver and StripOf hold only until then. With bGiveCanvas false
    // the HUD runs without a canvas.
    const TArray<FCanvasItemRecord>& Draw(int32 W = 1600, int32 H = 900, bool bGiveCanvas = true)
    {
        // Both lists are emptied first, so a text found afterwards was drawn in this frame and not
        // in an earlier one.
        Items.Reset();
        List.Reset();
        Canvas->ItemRecord = &Items;
        Canvas->BeginDrawing(W, H, List);
        Hud->Canvas = bGiveCanvas ? Canvas : nullptr;
        Hud->DrawHUD();
        // The HUD has the canvas only for the length of DrawHUD.
        Hud->Canvas = nullptr;
        Canvas->EndDrawing();
        return Items;
    }
    // Gives the first match in drawing order, or null. Only the start of the text is compared,
    // with case, so a longer text also matches.
    const FCanvasItemRecord* FindText(const FString& Prefix) const
    {
        for (const FCanvasItemRecord& Each : Items)
            if (Each.Kind == ECanvasItemKind::Text &&
                Each.Text.StartsWith(Prefix, ESearchCase::CaseSensitive))
                return &Each;
        return nullptr;
    }
    // Collects every match with its whole text, for tests that must know how often a line was
    // drawn or how it ends.
    std::vector<FString> TextsStartingWith(const FString& Prefix) const
    {
        std::vector<FString> Out;
        for (const FCanvasItemRecord& Each : Items)
            if (Each.Kind == ECanvasItemKind::Text &&
                Each.Text.StartsWith(Prefix, ESearchCase::CaseSensitive))
                Out.push_back(Each.Text);
        return Out;
    }
    // The tile drawn exactly over a rectangle.
    const FCanvasItemRecord* TileOver(const FBox2D& Rect) const
    {
        // Position and size must both agree within 1e-4, which leaves room for rounding. If
        // several tiles cover the same rectangle, the one drawn first is returned.
        for (const FCanvasItemRecord& Each : Items)
            if (Each.Kind == ECanvasItemKind::Tile && std::abs(Each.Position.X - Rect.Min.X) < 1e-4 &&
                std::abs(Each.Position.Y - Rect.Min.Y) < 1e-4 &&
                std::abs(Each.Extent.X - (Rect.Max.X - Rect.Min.X)) < 1e-4 &&
                std::abs(Each.Extent.Y - (Rect.Max.Y - Rect.Min.Y)) < 1e-4)
                return &Each;
        return nullptr;
    }
    // The strip along a button's bottom edge.
    const FCanvasItemRecord* StripOf(const FBox2D& Rect) const
    {
        // The strip is 3 high even on a shrunk button: for a button from 444 to 496 it runs from
        // 493 to 496.
        return TileOver(FBox2D(FVector2D(Rect.Min.X, Rect.Max.Y - 3.0), Rect.Max));
    }

    AKXHUD* Hud = nullptr;
    UCanvas* Canvas = nullptr;
    FCanvasDrawList List;
    TArray<FCanvasItemRecord> Items;
    std::unique_ptr<FFixedViewportSize> Viewport;
};

TEST_F(MenuPagesTest, OptionsPageHasItsRowsInBothModes)
{
    // The height is 260 plus 46 for each row: 11 rows give 766 and 6 rows give 536. Adding or
    // removing an option changes Rows and Height together.
    const struct
    {
        bool bMultiplayer;
        const char* Title;
        int32 Rows;
        double Height;
        const char* Third;
    } Cases[] = {
        {false, "OPTIONS", 11, 766.0, "Jump to any level"},
        {true, "MULTIPLAYER OPTIONS", 6, 536.0, "Invert mouse up / down"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Title);
        Menu(0);
        Gi->bMultiplayer = Case.bMultiplayer;
        Controller->bOptions = true;
        // A banner is put up on purpose, so that not finding its text below shows the page hides
        // it.
        Controller->Banner("KORVEX", "Choose your game", TITLE_GREEN);
        Draw();
        // The panel is 860 wide and centred on (800, 450): 766 high it runs from 67 to 833, and
        // 536 high from 182 to 718.
        EXPECT_NE(TileOver(FBox2D(FVector2D(370.0, 450.0 - Case.Height / 2.0),
                                  FVector2D(1230.0, 450.0 + Case.Height / 2.0))),
                  nullptr);
        ASSERT_NE(FindText(Case.Title), nullptr);
        ASSERT_EQ(Controller->OptionRects.Num(), Case.Rows);
        const FBox2D& Third = Controller->OptionRects[2];
        // Rows start 132 below the panel's top and follow every 46, so the third lies 92 further
        // down: 67 + 132 + 92 = 291 in single player. Each is 40 high, leaving a gap of 6.
        EXPECT_EQ(Third.Min, FVector2D(400.0, 450.0 - Case.Height / 2.0 + 132.0 + 92.0));
        EXPECT_EQ(Third.Max, Third.Min + FVector2D(800.0, 40.0));
        EXPECT_NE(FindText(Case.Third), nullptr);
        EXPECT_NE(FindText("\xE2\x80\xB9  Regular  (normal)  \xE2\x80\xBA"), nullptr);
        EXPECT_TRUE(Controller->BackButton.bIsValid);
        EXPECT_NE(FindText("Esc   Back"), nullptr);
        // The button sits 22 below the space of the last row: 67 + 132 + 506 + 22 = 727 with 11
        // rows, 182 + 132 + 276 + 22 = 612 with 6.
        EXPECT_EQ(Controller->BackButton.Min.Y, 450.0 - Case.Height / 2.0 + 132.0 + 46.0 * Case.Rows + 22.0);
        // Nothing but the page: no banner, no options button, no choices.
        EXPECT_EQ(FindText("KORVEX"), nullptr);
        EXPECT_FALSE(Controller->OptionsButton.bIsValid);
        EXPECT_TRUE(Controller->MenuRects.IsEmpty());
    }
}

TEST_F(MenuPagesTest, SquadSizeChangedInThePauseMenuCountsFromTheNextBattle)
{
    // The squad differs from the built one in every row, yet the note is expected only in the
    // pause menu of a battle that is not a team battle.
    const struct
    {
        const char* Name;
        bool bInMenu;
        bool bTeamBattle;
        const char* Value;
    } Cases[] = {
        {"pause menu", false, false, "\xE2\x80\xB9  6 men   (from the next battle)  \xE2\x80\xBA"},
        {"start menu", true, false, "\xE2\x80\xB9  6 men  \xE2\x80\xBA"},
        {"team battle", false, true, "\xE2\x80\xB9  6 men  \xE2\x80\xBA"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Controller->bInMenu = Case.bInMenu;
        Controller->bPaused = !Case.bInMenu;
        Controller->bOptions = true;
        State->bTeamBattle = Case.bTeamBattle;
        // The battle was built with 5 men and 6 are now chosen; this difference is what calls for
        // the note.
        State->BuiltSquad = 5;
        // Tanks match the battle as built, so their row must stay without a note.
        State->bBuiltTanks = Gi->Tanks;
        Gi->SquadSize = 6;
        Draw();
        // Comparing the whole list checks two things at once: the value is drawn exactly once, and
        // it ends with or without the note as expected.
        EXPECT_EQ(TextsStartingWith("\xE2\x80\xB9  6 men"), std::vector<FString>{Case.Value});
        EXPECT_EQ(TextsStartingWith("\xE2\x80\xB9  Off   (from").size(), 0u); // tanks as built
    }
}

TEST_F(MenuPagesTest, LevelPickerRunsFromTheBackyardToThePatio)
{
    Pause();
    Gi->LevelSelect = true;
    // Indices count from 0, so level 2 is the button labelled 3, and its strip is the green one
    // below.
    State->LevelIndex = 2;
    Draw();
    // The keys run from 1 to 9 and then 0, so the tenth button is labelled 0.
    ASSERT_EQ(Controller->MenuRects.Num(), 10);
    EXPECT_NE(FindText("1   Backyard"), nullptr);
    EXPECT_NE(FindText("3   Beach"), nullptr);
    EXPECT_NE(FindText("0   Patio"), nullptr);
    EXPECT_NE(FindText("O   Options"), nullptr);
    EXPECT_TRUE(Controller->OptionsButton.bIsValid);
    // Ten buttons are wider than the screen: shrunk by one factor for height and gaps alike.
    const double Factor = Controller->MenuRects[0].GetSize().Y / 52.0;
    EXPECT_LT(Factor, 1.0);
    for (int32 I = 0; I < 10; ++I)
    {
        SCOPED_TRACE(I);
        const FBox2D& Rect = Controller->MenuRects[I];
        // Shrinking keeps the top edge at 444 and moves only the bottom one up.
        EXPECT_EQ(Rect.Min.Y, 444.0);
        EXPECT_NEAR(Rect.Max.Y, 444.0 + 52.0 * Factor, 1e-9);
        if (I > 0)
        {
            // The full gap is 14 and shrinks by the same factor as the height.
            EXPECT_NEAR(Rect.Min.X - Controller->MenuRects[I - 1].Max.X, 14.0 * Factor, 1e-9);
        }
        const FCanvasItemRecord* Strip = StripOf(Rect);
        ASSERT_NE(Strip, nullptr);
        EXPECT_EQ(Strip->Color, I == 2 ? TITLE_GREEN : STRIP);
    }
    // Centred on the screen.
    EXPECT_NEAR(Controller->MenuRects[0].Min.X + Controller->MenuRects[9].Max.X, 1600.0, 1e-9);

    // No level picker without "Jump to any level", nor in multiplayer.
    for (const bool bMultiplayer : {false, true})
    {
        // Each pass takes away one condition only: first the option is off in single player, then
        // it is on but the mode is multiplayer.
        Gi->LevelSelect = bMultiplayer;
        Gi->bMultiplayer = bMultiplayer;
        Draw();
        EXPECT_TRUE(Controller->MenuRects.IsEmpty());
        EXPECT_EQ(FindText("1   Backyard"), nullptr);
    }
}

TEST_F(MenuPagesTest, RowOfChoicesShrinksOnceToTheScreen)
{
    Pause();
    Gi->LevelSelect = true;
    // Ten level buttons do not fit 800 wide at full size: the row becomes 96 % of the width.
    Draw(800, 450);
    ASSERT_EQ(Controller->MenuRects.Num(), 10);
    // From the first button's left edge to the last one's right edge, gaps included: 0.96 * 800 =
    // 768.
    const double Span = Controller->MenuRects[9].Max.X - Controller->MenuRects[0].Min.X;
    EXPECT_NEAR(Span, 0.96 * 800.0, 1e-6);
    // A screen 450 high halves all sizes, so a full button is 26 high. Dividing by that leaves the
    // row's own shrinking, apart from the screen's scale.
    const double Factor = Controller->MenuRects[0].GetSize().Y / (52.0 * 0.5);
    EXPECT_LT(Factor, 1.0);
    // The label shrinks with its button, from 0.75 * 26 * 0.5 = 9.75, is rounded to the nearest
    // whole size and never goes below 6. A factor of 0.5 would give 4.875, rounded to 5, so 6
    // would be used.
    EXPECT_EQ(FindText("1   Backyard")->FontSize,
              std::max(6, int32(std::floor(0.75 * 26.0 * 0.5 * Factor + 0.5))));

    // Two choices fit: full size.
    Menu(0);
    Draw(800, 450);
    ASSERT_EQ(Controller->MenuRects.Num(), 2);
    // 52 * 0.5 = 26: only the screen's scale applies, and a row that fits is not stretched either.
    EXPECT_DOUBLE_EQ(Controller->MenuRects[0].GetSize().Y, 26.0);
}

TEST_F(MenuPagesTest, JoinPageHasTwoBoxesAndTheJoinButton)
{
    Menu(5);
    Gi->Nick = "Ann";
    Gi->Server = "127.0.0.1:9";
    // The address box has the focus, which decides where the caret goes and which box gets another
    // colour.
    Controller->JoinField = 1;
    Draw();
    // The boxes and the button share one array, in this order: name, address, Join.
    ASSERT_EQ(Controller->MenuRects.Num(), 3);
    // Two boxes of 400 with 40 between them span 380 to 1220, centred on 800.
    EXPECT_EQ(Controller->MenuRects[0].Min, FVector2D(380.0, 446.0));
    EXPECT_EQ(Controller->MenuRects[0].Max, FVector2D(780.0, 494.0));
    EXPECT_EQ(Controller->MenuRects[1].Min, FVector2D(820.0, 446.0));
    EXPECT_EQ(Controller->MenuRects[1].Max, FVector2D(1220.0, 494.0));
    // The button starts 32 below the boxes, which end at 494.
    EXPECT_EQ(Controller->MenuRects[2].Min.Y, 526.0);
    EXPECT_FALSE(Controller->OptionsButton.bIsValid);
    EXPECT_EQ(FindText("O   Options"), nullptr);
    EXPECT_NE(FindText("Your name"), nullptr);
    EXPECT_NE(FindText("Server address"), nullptr);
    EXPECT_EQ(TextsStartingWith("Ann"), std::vector<FString>{"Ann"}); // the caret is in the other box
    // Only the start is compared, because the box with the focus may show a caret after the
    // address.
    EXPECT_EQ(TextsStartingWith("127.0.0.1:9").size(), 1u);
    EXPECT_NE(FindText("Enter   Join"), nullptr);
    EXPECT_EQ(TileOver(Controller->MenuRects[0])->Color, BUTTON);
    EXPECT_NE(TileOver(Controller->MenuRects[1])->Color, BUTTON);

    // While a join is under way the same page shows its progress in place of the button's label.
    Gi->bJoining = true;
    Draw();
    EXPECT_NE(FindText("Joining\xE2\x80\xA6"), nullptr);
    EXPECT_EQ(FindText("Enter   Join"), nullptr);
}

TEST_F(MenuPagesTest, QuestionLineOrTheFailureTextOnEveryPage)
{
    // The question depends on the page and the mode: page 1 asks only in single player, page 2
    // only in multiplayer that is not online.
    const struct
    {
        int32 Page;
        bool bMultiplayer;
        bool bOnline;
        const char* Question; // "" for none
    } Cases[] = {
        {0, false, false, "Multiplayer is eight a side, with the AI in every place no person has taken."},
        {1, false, false,
         "Americans: lead your squad through the levels.   Germans: hold the line, eight a side."},
        {1, true, false, ""},
        {2, true, false, "Next stop, the battle: multiplayer picks the level, a different one each time."},
        {2, true, true, ""},
        {2, false, false, ""},
        {3, false, false, "Single player   \xC2\xB7   Germans   \xC2\xB7   GEWEHR 43"},
        {4, true, false, "A server has other people on it: play.korvex.net, or any other by its address."},
        {5, true, true, ""},
    };
    // Only the height is used: the question and the failure text are both drawn at 594 on a screen
    // 900 high.
    const FVector2D Centre(800.0, 594.0);
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Page);
        Menu(Case.Page);
        Gi->bMultiplayer = Case.bMultiplayer;
        Gi->bOnline = Case.bOnline;
        // Page 3 spells out the picks, so side 1 and gun 1 must give "Germans" and "GEWEHR 43"
        // there.
        Gi->Side = 1;
        Gi->Gun = 1;
        Gi->FailText.Empty();
        Draw();
        // The line is looked for by its height and not by its text, so a row with no question
        // fails on anything drawn at that place.
        const FCanvasItemRecord* Line = nullptr;
        for (const FCanvasItemRecord& Each : Items)
            if (Each.Kind == ECanvasItemKind::Text && std::abs(Each.Position.Y - Centre.Y) < 1e-6)
                Line = &Each;
        if (*Case.Question)
        {
            ASSERT_NE(Line, nullptr);
            EXPECT_EQ(Line->Text, FString(Case.Question));
        }
        else
        {
            EXPECT_EQ(Line, nullptr);
        }

        // The failure text must appear on pages that have no question as well, at the same height.
        Gi->FailText = FAIL;
        Draw();
        const FCanvasItemRecord* Failure = FindText(FAIL);
        ASSERT_NE(Failure, nullptr);
        EXPECT_EQ(Failure->Position.Y, Centre.Y);
        if (*Case.Question)
        {
            EXPECT_EQ(FindText(Case.Question), nullptr);
        }
    }
    // The pause menu asks nothing.
    Pause();
    // FailText is still set from the last row, so its absence here is down to the pause menu.
    Draw();
    EXPECT_EQ(FindText(FAIL), nullptr);
}

TEST_F(MenuPagesTest, RectanglesLiveUntilTheNextDrawingAndHoverIsStrict)
{
    // Page 1 offers two choices, which gives two rectangles to follow through the frames below.
    Menu(1);
    Draw();
    ASSERT_EQ(Controller->MenuRects.Num(), 2);
    // A frame without a canvas keeps them; a frame without a menu empties them.
    Draw(1600, 900, false);
    ASSERT_EQ(Controller->MenuRects.Num(), 2);
    // Menu had already cleared bPaused, so now neither menu is open and the drawing must empty the
    // rectangles.
    Controller->bInMenu = false;
    Draw();
    EXPECT_TRUE(Controller->MenuRects.IsEmpty());
    EXPECT_FALSE(Controller->OptionsButton.bIsValid);

    // Hovered strictly inside, not on the edge (with a pointer over a viewport).
    Menu(1);
    Viewport = std::make_unique<FFixedViewportSize>(1600, 900);
    // Set before drawing, since the pointer only counts over a viewport of known size.
    KXViewport::SetSizeProvider(Viewport.get());
    Draw();
    // A copy, because each Draw fills MenuRects anew and the pointer positions below are worked
    // out from this rectangle.
    const FBox2D Rect = Controller->MenuRects[1];
    const struct
    {
        FVector2D At;
        bool bHovered;
    } Cases[] = {{Rect.GetCenter(), true}, {FVector2D(Rect.Min.X, Rect.GetCenter().Y), false}};
    // The second position is halfway down the button but exactly on its left edge, so only the
    // horizontal comparison decides it.
    for (const auto& Case : Cases)
    {
        FInputState::Get().BeginFrame();
        FInputState::Get().ApplyEvent(
            FInputEvent::MouseMotion(0.0f, 0.0f, float(Case.At.X), float(Case.At.Y)));
        Draw();
        EXPECT_EQ(TileOver(Controller->MenuRects[1])->Color, Case.bHovered ? BUTTON_HOVER : BUTTON);
        // The pointer is never over the first button, so its colour shows that the highlight stays
        // with one button.
        EXPECT_EQ(TileOver(Controller->MenuRects[0])->Color, BUTTON);
    }
}
} // namespace
