// The battle HUD as the canvas's item record shows it: the layout unit at
// three screen sizes, the text helpers (font sizes, line spacing, alignment,
// the measuring estimate over multi-byte characters), what a frame shows
// before the battle and without a canvas, health and the damage veil, the
// squad order, the roster with its marks, the enemies left, names over
// heads, the tank state and gun marker, the prompts and the banner's count.
// Headless unless a case needs projection (a fixed viewport stand-in, which
// also brings real text measuring).

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Canvas/Canvas.h"
#include "Canvas/CanvasItem.h"
#include "Canvas/GameViewport.h"
#include "Combatants/KXAiWeapons.h"
#include "Engine/WorldFixture.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXHUD.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Each case sets fields on the world's objects, draws one frame through Draw or Capture, then
// checks the canvas item record that the frame left in Items. The HUD itself takes no input beyond
// those fields, so a case is a table of states and the texts, tiles or lines expected from them.
// MakeWorld rebuilds the world and must come before any change to State, Body or Controller. Every
// capture clears Items, so record pointers from the finders hold only until the next draw.
constexpr const char* Dot = "\xC2\xB7";
// Three bytes of UTF-8 each for this one, the dash and the ellipsis, two for the dot. They are
// joined to other texts with + because a hex escape in a literal swallows any hex digit that
// follows: a "c" straight after \x94 would become part of the escape.
constexpr const char* Dagger = "\xE2\x80\xA0";
constexpr const char* Dash = "\xE2\x80\x94";
constexpr const char* Ellipsis = "\xE2\x80\xA6";

using EAlign = AKXHUD::EAlign;

// Checks each axis with a non-fatal expectation, so a wrong X doesn't hide a wrong Y. A failure is
// reported at the lines in here, which is why the table loops put the case's name in a
// SCOPED_TRACE.
void ExpectNear(const FVector2D& Actual, const FVector2D& Expected, double Tolerance = 1e-4)
{
    EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
    EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
}

void ExpectColor(const FLinearColor& Actual, const FLinearColor& Expected)
{
    EXPECT_FLOAT_EQ(Actual.R, Expected.R);
    EXPECT_FLOAT_EQ(Actual.G, Expected.G);
    EXPECT_FLOAT_EQ(Actual.B, Expected.B);
    EXPECT_FLOAT_EQ(Actual.A, Expected.A);
}

// A standalone battle world with the game state set up, one local
// controller, its body (an American with a Thompson at the origin, facing
// -z) and its HUD; frames drawn onto a canvas of the test's own.
class HudTest : public testing::Test
{
protected:
    // The controller gets no viewport here, so a case that needs projection calls UseViewport
    // itself.
    void SetUp() override { MakeWorld(NM_Standalone); }
    void TearDown() override
    {
        KXViewport::SetSizeProvider(nullptr);
        EndWorld();
    }
    void EndWorld()
    {
        // World is null on the first MakeWorld and after an earlier EndWorld, so this may be
        // called any number of times.
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        World.reset();
    }
    // Replaces the current world with a fresh one that has a game state but no game mode. All the
    // object pointers of the fixture are set again here, so a case that calls this must redo any
    // setup it made earlier, the viewport's camera update included.
    void MakeWorld(ENetMode Mode, UKXGameInstance* Instance = nullptr)
    {
        EndWorld();
        FWorldInit Init;
        Init.NetMode = Mode;
        Init.GameInstance = Instance;
        World = UWorld::CreateWorld(Init);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        World->BeginPlay();
        // Nothing in this world starts a battle, so the flag is set by hand; without it a
        // standalone HUD draws nothing at all.
        State->bStarted = true;
        Scene = KX::Sc(World.get());
        Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        Body = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FVector(0.0, 0.9, 0.0))));
        Body->Setup(0, "thompson");
        // Spawning and possessing are done by hand, and so is listing the body among the scene's
        // persons. The roster still leaves this body out, because it belongs to the one who is
        // looking.
        Scene->Players.Add(Body);
        Controller->Possess(Body);
        Hud = World->SpawnActor<AKXHUD>();
        // The HUD is spawned directly instead of through the controller, so its owner has to be
        // linked here. With a null owner a frame stays empty.
        Hud->PlayerOwner = Controller;
        Canvas = NewObject<UCanvas>();
    }

    // Runs Drawing inside a canvas pass of W × H and answers what it drew.
    const TArray<FCanvasItemRecord>& Capture(int32 W, int32 H, const std::function<void()>& Drawing,
                                             bool bGiveCanvas = true)
    {
        // Both outputs are emptied first: the item record that the finders read, and the draw list
        // whose batches show the actual vertices. The reference returned is to Items itself, so
        // the next capture changes what an earlier caller holds.
        Items.Reset();
        List.Reset();
        Canvas->ItemRecord = &Items;
        Canvas->BeginDrawing(W, H, List);
        // The HUD has its canvas only while Drawing runs, as within a real frame. Passing false
        // leaves it null while the pass still opens and closes, which is how the case without a
        // canvas is made.
        Hud->Canvas = bGiveCanvas ? Canvas : nullptr;
        Drawing();
        Hud->Canvas = nullptr;
        Canvas->EndDrawing();
        return Items;
    }
    const TArray<FCanvasItemRecord>& Draw(int32 W = 1600, int32 H = 900)
    {
        return Capture(W, H, [this] { Hud->DrawHUD(); });
    }
    // Projection and real text measuring over a W × H viewport stand-in.
    void UseViewport(int32 W, int32 H)
    {
        Viewport = std::make_unique<FFixedViewportSize>(W, H);
        KXViewport::SetSizeProvider(Viewport.get());
        Controller->UpdateCameraView(0.0f);
    }

    // Keeps drawing order, which the cases rely on to tell what lies under what. The pointers lead
    // into Items and are not copies.
    std::vector<const FCanvasItemRecord*> Of(ECanvasItemKind Kind) const
    {
        std::vector<const FCanvasItemRecord*> Out;
        for (const FCanvasItemRecord& Each : Items)
            if (Each.Kind == Kind)
                Out.push_back(&Each);
        return Out;
    }
    // Returns every match, so comparing the result with a list of one also proves that the text
    // was drawn just once.
    std::vector<FString> TextsStartingWith(const FString& Prefix) const
    {
        std::vector<FString> Out;
        for (const FCanvasItemRecord* Each : Of(ECanvasItemKind::Text))
            if (Each->Text.StartsWith(Prefix, ESearchCase::CaseSensitive))
                Out.push_back(Each->Text);
        return Out;
    }
    // Answers the first match in drawing order, or null. As it compares only the start, a short
    // prefix can hit an earlier text, and a case that cares about the ending must compare the
    // whole text as well.
    const FCanvasItemRecord* FindText(const FString& Prefix) const
    {
        for (const FCanvasItemRecord* Each : Of(ECanvasItemKind::Text))
            if (Each->Text.StartsWith(Prefix, ESearchCase::CaseSensitive))
                return Each;
        return nullptr;
    }
    // Finds a tile by its top left corner alone, whatever its size or colour. The slack of 1e-4
    // pixels takes up rounding from the layout unit.
    const FCanvasItemRecord* FindTileAt(const FVector2D& Position) const
    {
        for (const FCanvasItemRecord* Each : Of(ECanvasItemKind::Tile))
            if (std::abs(Each->Position.X - Position.X) < 1e-4 &&
                std::abs(Each->Position.Y - Position.Y) < 1e-4)
                return Each;
        return nullptr;
    }

    // Feet is the point on the ground and the actor's centre goes 0.9 m above it. The default lies
    // 30 m behind the person, who faces -z, so such a soldier gets no name tag in the way of other
    // checks.
    AKXSoldier* AddSoldier(int32 Team, const FString& Name, const FVector& Feet = FVector(0.0, 0.0, 30.0))
    {
        AKXSoldier* Soldier =
            World->SpawnActor<AKXSoldier>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))));
        Soldier->Team = Team;
        Soldier->SoldierName = Name;
        Soldier->WeaponRow = KX::AiWeapon("garand");
        Scene->Soldiers.Add(Soldier);
        // A soldier goes into both lists, the common one and that of his side; Team is used as an
        // index here, so it must be 0 or 1.
        Scene->TeamSoldiers[Team].Add(Soldier);
        return Soldier;
    }
    AKXTank* AddTank(int32 Team, const FString& Name, const FString& Label)
    {
        AKXTank* Tank = World->SpawnActor<AKXTank>();
        Tank->Team = Team;
        Tank->TankName = Name;
        Tank->TankLabel = Label;
        Scene->Tanks.Add(Tank);
        return Tank;
    }

    std::unique_ptr<UWorld> World;
    // This pointer and the ones below it refer to the world last made by MakeWorld. After EndWorld
    // they are stale until MakeWorld has run again.
    AKXGameState* State = nullptr;
    UKXScene* Scene = nullptr;
    AKXPlayerController* Controller = nullptr;
    AKXPlayer* Body = nullptr;
    AKXHUD* Hud = nullptr;
    UCanvas* Canvas = nullptr;
    FCanvasDrawList List;
    TArray<FCanvasItemRecord> Items;
    std::unique_ptr<FFixedViewportSize> Viewport;
};

TEST_F(HudTest, LaysOutFor1600By900AndScalesByTheSmallerRatio)
{
    // The layout unit is the smaller of W / 1600 and H / 900. At 3200 × 900 the ratios are 2 and
    // 1, so the scale stays 1 and the extra width only moves what hangs on the centre or the right
    // edge.
    const struct
    {
        int32 W;
        int32 H;
        float Scale;
        int32 HealthFont; // 16 layout units
    } Cases[] = {{1600, 900, 1.0f, 12}, {3200, 900, 1.0f, 12}, {1280, 720, 0.8f, 10}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.W);
        Draw(Case.W, Case.H);
        // Widened from the float 0.8f, which is not exactly 0.8, so positions are compared with a
        // tolerance and not for equality.
        const double S = Case.Scale;
        const double W = Case.W;
        const double H = Case.H;
        EXPECT_FLOAT_EQ(Hud->Scale, Case.Scale);
        EXPECT_EQ(Hud->ScreenW, W);
        EXPECT_EQ(Hud->ScreenH, H);

        // The crosshair's left arm first: nothing else comes before it at full health.
        const std::vector<const FCanvasItemRecord*> Tiles = Of(ECanvasItemKind::Tile);
        // Stops the case here if arms are missing, because Tiles[3] is read further down.
        ASSERT_GE(Tiles.size(), 4u);
        // The arm runs from 13 to 5 units left of the centre, which leaves a gap of 5, and is 2
        // units thick with the centre line through its middle. At 1600 × 900 it starts at (787,
        // 449).
        ExpectNear(Tiles[0]->Position, FVector2D(W / 2 - 13 * S, H / 2 - 1 * S));
        ExpectNear(Tiles[0]->Extent, FVector2D(8 * S, 2 * S));
        ExpectColor(Tiles[0]->Color, FLinearColor(1.0f, 1.0f, 1.0f, 0.85f));
        EXPECT_EQ(Tiles[0]->BlendMode, SE_BLEND_Translucent);
        ExpectNear(Tiles[3]->Position, FVector2D(W / 2 - 1 * S, H / 2 + 5 * S));

        const FCanvasItemRecord* Health = FindText("HEALTH");
        ASSERT_NE(Health, nullptr);
        ExpectNear(Health->Position, FVector2D(30 * S, H - 88 * S));
        // Font sizes are three quarters of the pixel height, rounded: 16 units give 12 at scale 1,
        // and at 0.8 they give 12.8 pixels, so 9.6, so 10.
        EXPECT_EQ(Health->FontSize, Case.HealthFont);
        const FCanvasItemRecord* Order = FindText("SQUAD ORDER:  FOLLOW ME");
        ASSERT_NE(Order, nullptr);
        ExpectNear(Order->Position, FVector2D(30 * S, 24 * S));

        // Without text measuring the estimate places the texts: centred ones stay at W/2.
        const FCanvasItemRecord* Enemies = FindText("GERMAN SOLDIERS REMAINING:  0");
        ASSERT_NE(Enemies, nullptr);
        // The text has 29 characters at 22 units, each taken as 0.55 of the height wide. At 1600 ×
        // 900 that makes 350.9 pixels, so it starts at 800 - 175.45 = 624.55.
        ExpectNear(Enemies->Position, FVector2D(W / 2 - 29 * 22 * S * 0.55 / 2, 24 * S));
        // Right-aligned at W - 30; "·" is one character of two bytes.
        const FCanvasItemRecord* Rounds = FindText("30 / 180");
        ASSERT_NE(Rounds, nullptr);
        ExpectNear(Rounds->Position, FVector2D(W - 30 * S - 8 * 46 * S * 0.55, H - 104 * S));
        const FCanvasItemRecord* Gun = FindText(FString("THOMPSON   ") + Dot + "   GRENADES  3");
        ASSERT_NE(Gun, nullptr);
        // 26 characters at 20 units are 286 pixels wide at scale 1, so the text starts at 1284.
        // Counting the dot's two bytes would put it 11 pixels further left.
        ExpectNear(Gun->Position, FVector2D(W - 30 * S - 26 * 20 * S * 0.55, H - 46 * S));
        ExpectColor(Gun->Color, FLinearColor(0.85f, 1.0f, 0.85f, 1.0f));

        // The key hints: no game instance counts as hints on.
        const FCanvasItemRecord* Hints = FindText("Mouse aim");
        ASSERT_NE(Hints, nullptr);
        EXPECT_NEAR(Hints->Position.Y, H - 28 * S, 1e-4);
    }
}

// Calls the text helpers directly inside a capture. Without a viewport the widths come from the
// estimate, so the positions can be worked out by hand.
TEST_F(HudTest, TextHelpersSizeSpaceAndAlignLines)
{
    // The estimate counts characters, not bytes.
    ExpectNear(Hud->Measure("ABCD", 20.0), FVector2D(44.0, 24.0));
    // Four characters in eleven bytes give 4 × 20 × 0.55 = 44, the same as "ABCD"; a byte count
    // would give 121.
    ExpectNear(Hud->Measure(FString(Dagger) + Dot + Dash + Ellipsis, 20.0), FVector2D(44.0, 24.0));

    // Needed before the capture below: DrawHUD sets the screen size and scale, and the helpers
    // called on their own use what the last frame left. Here that is 3200 × 900 at scale 1.
    Draw(3200, 900);
    Capture(3200, 900,
            [this]
            {
                for (const double Size : {5.0, 8.0, 10.0})
                    Hud->TextAt("size", FVector2D(10.0, 10.0), Size, FLinearColor::White, EAlign::Left);
                // The empty line draws no item but still moves the pen, so these three lines leave
                // two records.
                Hud->TextAt("A\n\nC", FVector2D(100.0, 50.0), 20.0, FLinearColor::White, EAlign::Left);
                Hud->TextAt("ABCD", FVector2D(400.0, 10.0), 20.0, FLinearColor::White, EAlign::Centre);
                Hud->TextAt("ABCD", FVector2D(400.0, 10.0), 20.0, FLinearColor::White, EAlign::Right);
                Hud->TextAt("", FVector2D(400.0, 10.0), 20.0, FLinearColor::White, EAlign::Right);
                // The box is given by an anchor as a fraction of the screen and an offset in
                // layout units. Its left edge is 3200 - 524 = 2676 and its right edge 3176; the 44
                // pixel text aligned right starts at 3132.
                Hud->Label("ABCD", 1.0f, 0.0f, -524.0f, 44.0f, 500.0f, 7.0f, 20, FLinearColor::White,
                           EAlign::Right);
                Hud->Label("ABCD", 0.5f, 0.5f, -400.0f, 70.0f, 800.0f, 7.0f, 20, FLinearColor::White,
                           EAlign::Centre);
            });
    // Three sizes, two of the three lines, the centred and the right-aligned text, and two labels
    // make nine. The empty string adds none.
    ASSERT_EQ(Items.Num(), 9);
    // Size 5 would come to 3.75 and is raised to the least font size, 6. Size 8 lands on 6 by
    // itself, and size 10 gives 7.5, rounded to 8.
    EXPECT_EQ(Items[0].FontSize, 6);
    EXPECT_EQ(Items[1].FontSize, 6);
    EXPECT_EQ(Items[2].FontSize, 8);
    // The empty middle line takes its height: the third line is 2 × 1.3 × 20 lower.
    EXPECT_EQ(Items[3].Text, FString("A"));
    ExpectNear(Items[3].Position, FVector2D(100.0, 50.0));
    EXPECT_EQ(Items[4].Text, FString("C"));
    ExpectNear(Items[4].Position, FVector2D(100.0, 102.0));
    ExpectNear(Items[5].Position, FVector2D(378.0, 10.0));
    ExpectNear(Items[6].Position, FVector2D(356.0, 10.0));
    ExpectNear(Items[7].Position, FVector2D(3200.0 - 24.0 - 44.0, 44.0));
    ExpectNear(Items[8].Position, FVector2D(1600.0 - 22.0, 450.0 + 70.0));
    EXPECT_EQ(Items[8].BlendMode, SE_BLEND_Translucent);

    // The text style: a shadow 1.5 px off at 0.6 of the alpha, then the
    // outline at 0.85 of it, then the text, in the engine's bold font.
    Capture(1600, 900,
            [this]
            { Hud->TextAt("H", FVector2D(100.0, 50.0), 20.0, FLinearColor(1, 1, 1, 0.5f), EAlign::Left); });
    ASSERT_EQ(List.Batches.Num(), 1);
    const TArray<FCanvasVertex>& Quads = List.Batches[0].Vertices;
    // One letter makes three quads of four vertices, so indexes 0, 4 and 8 are the first corners
    // of shadow, outline and text. With the text's alpha at 0.5 the shadow gets 0.5 × 0.6 = 0.3
    // and the outline 0.5 × 0.85 = 0.425.
    ASSERT_EQ(Quads.Num(), 12);
    EXPECT_FLOAT_EQ(Quads[0].A, 0.3f);
    EXPECT_FLOAT_EQ(Quads[0].R, 0.0f);
    EXPECT_FLOAT_EQ(Quads[4].A, 0.425f);
    EXPECT_FLOAT_EQ(Quads[4].R, 0.0f);
    EXPECT_FLOAT_EQ(Quads[8].A, 0.5f);
    EXPECT_FLOAT_EQ(Quads[8].R, 1.0f);
    EXPECT_NEAR(Quads[0].X - Quads[8].X, 1.5, 0.51); // whole-pixel pens: within half a pixel
    EXPECT_NEAR(Quads[0].Y - Quads[8].Y, 1.5, 0.51);
}

// A client whose body is missing or not yet set up is told that it is joining. The other cases
// that cannot show a battle stay blank, even a client with a ready body whose battle hasn't
// started.
TEST_F(HudTest, BeforeTheBattleOnlyAJoiningClientSeesText)
{
    const FString Joining = FString("Joining the battle") + Ellipsis;
    enum class EBody
    {
        SetUp,
        NotSetUp,
        None,
    };
    const struct
    {
        const char* Name;
        ENetMode Mode;
        bool bStarted;
        EBody BodyState;
        bool bController;
        int32 Texts;
    } Cases[] = {
        {"no controller", NM_Standalone, true, EBody::SetUp, false, 0},
        {"not started", NM_Standalone, false, EBody::SetUp, true, 0},
        {"no body", NM_Standalone, true, EBody::None, true, 0},
        {"client, body not set up", NM_Client, true, EBody::NotSetUp, true, 1},
        {"client, no body", NM_Client, false, EBody::None, true, 1},
        {"client, not started", NM_Client, false, EBody::SetUp, true, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A fresh world for each case, since some of them unpossess the body or cut the HUD's
        // owner, which would carry over into the next.
        MakeWorld(Case.Mode);
        State->bStarted = Case.bStarted;
        Body->bSetUp = Case.BodyState == EBody::SetUp;
        if (Case.BodyState == EBody::None)
            Controller->UnPossess();
        if (!Case.bController)
            Hud->PlayerOwner = nullptr;
        Draw();
        // Counts items of every kind, so a stray tile fails the case as well as a stray text.
        ASSERT_EQ(Items.Num(), Case.Texts);
        if (Case.Texts)
        {
            EXPECT_EQ(Items[0].Text, Joining);
            ExpectNear(Items[0].Position, FVector2D(800.0 - 19 * 40 * 0.55 / 2, 410.0));
            ExpectColor(Items[0].Color, FLinearColor(0.8f, 0.95f, 0.5f, 1.0f));
        }
    }

    // No canvas: nothing drawn, and the last frame's size stays.
    MakeWorld(NM_Standalone);
    Draw(1280, 720);
    Capture(
        1600, 900, [this] { Hud->DrawHUD(); }, false);
    EXPECT_TRUE(Items.IsEmpty());
    EXPECT_EQ(Hud->ScreenW, 1280.0);
    EXPECT_FLOAT_EQ(Hud->Scale, 0.8f);
}

// The bar turns red at 35 and below. For the living the veil is the larger of the flash and a
// steady 0.18 at low health, not their sum; for the dead it starts at 0.45 and fades.
TEST_F(HudTest, HealthBarAndDamageVeil)
{
    const FLinearColor Green(0.3f, 0.85f, 0.35f, 1.0f);
    const FLinearColor Red(0.9f, 0.25f, 0.2f, 1.0f);
    const struct
    {
        const char* Name;
        double Hp;
        bool bAlive;
        double RedFlash;
        double DeadTime;
        bool bTeamBattle;
        FLinearColor Fill;
        double Veil; // 0: none
    } Cases[] = {
        {"35", 35.0, true, 0.0, 0.0, false, Red, 0.18},
        {"36", 36.0, true, 0.0, 0.0, false, Green, 0.0},
        {"36 flashing", 36.0, true, 0.5, 0.0, false, Green, 0.5},
        {"35 faint flash", 35.0, true, 0.1, 0.0, false, Red, 0.18},
        {"just dead", 0.0, false, 0.0, 0.5, false, Red, 0.45},
        {"dead in the campaign", 0.0, false, 0.0, 2.5, false, Red, 0.08},
        {"dead in a team battle", 0.0, false, 0.0, 2.5, true, Red, 0.0},
        {"halfway faded", 0.0, false, 0.0, 1.65, true, Red, 0.225},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Each field in the table is written every time, so no case depends on the one before it.
        Body->Hp = Case.Hp;
        Body->bAlive = Case.bAlive;
        Body->DeadTime = Case.DeadTime;
        Controller->RedFlash = Case.RedFlash;
        State->bTeamBattle = Case.bTeamBattle;
        Draw();
        const FCanvasItemRecord* Veil = FindTileAt(FVector2D(0.0, 0.0));
        if (Case.Veil > 0.0)
        {
            ASSERT_NE(Veil, nullptr);
            EXPECT_EQ(&Items[0], Veil); // under everything else
            ExpectNear(Veil->Extent, FVector2D(1600.0, 900.0));
            // With 35 health and a flash of 0.1 this is 0.18, not 0.28. Dead at 0 health the 0.18
            // no longer applies: after 2.5 s the campaign keeps 0.08 and a team battle shows no
            // veil at all.
            EXPECT_NEAR(Veil->Color.A, Case.Veil, 1e-6);
            EXPECT_FLOAT_EQ(Veil->Color.R, 0.75f);
        }
        else
            EXPECT_EQ(Veil, nullptr);
        ASSERT_NE(FindTileAt(FVector2D(30.0, 838.0)), nullptr); // the shade
        const FCanvasItemRecord* Fill = FindTileAt(FVector2D(32.0, 840.0));
        // The fill is recorded even at 0 health, with no width. It sits 2 units inside the shade
        // and is 260 wide when full, so 35 health gives 91.
        ASSERT_NE(Fill, nullptr);
        ExpectNear(Fill->Extent, FVector2D(260.0 * Case.Hp / 100.0, 22.0));
        ExpectColor(Fill->Color, Case.Fill);
        EXPECT_EQ(FindTileAt(FVector2D(800.0 - 13.0, 449.0)) != nullptr, Case.bAlive); // the crosshair
    }
}

// Order 1 has its own wording for the Germans. Numbers outside 0 to 3 are drawn in to the nearest
// end: 7 reads as 3, ATTACK!, and -2 as 0, FOLLOW ME.
TEST_F(HudTest, SquadOrderNames)
{
    const struct
    {
        int32 Side;
        int32 Order;
        const char* Name;
    } Cases[] = {
        {1, 1, "HOLD THE LINE"},  {0, 1, "HOLD POSITION"}, {0, 0, "FOLLOW ME"}, {1, 0, "FOLLOW ME"},
        {1, 2, "MOVE TO MARKER"}, {0, 3, "ATTACK!"},       {0, 7, "ATTACK!"},   {0, -2, "FOLLOW ME"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Body->Team = Case.Side;
        State->Order[Case.Side] = Case.Order;
        // The other side gets order 1, so a HUD that read the wrong side's slot would show a hold
        // text in the cases that expect something else.
        State->Order[1 - Case.Side] = 1;
        Draw();
        EXPECT_EQ(TextsStartingWith("SQUAD ORDER:"),
                  std::vector<FString>{FString("SQUAD ORDER:  ") + Case.Name});
    }
}

// Rows come in the order persons, soldiers, tanks, whatever the order of spawning: the Sherman is
// added before any soldier and still ends up last. The looking person has no row.
TEST_F(HudTest, RosterListsPersonsSoldiersThenTanksWithTheirMarks)
{
    AKXPlayer* Ann = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FVector(3.0, 0.9, 0.0))));
    Ann->Setup(0, "garand");
    Ann->Nick = "Ann";
    Ann->Hp = 50.0;
    Scene->Players.Add(Ann);
    AKXPlayer* Fritz = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FVector(6.0, 0.9, 0.0))));
    Fritz->Setup(1, "mp40");
    Fritz->Nick = "Fritz";
    Scene->Players.Add(Fritz);

    AddTank(0, "Sherman", "M4 75 mm")->bHit = true;
    AKXSoldier* Baker = AddSoldier(0, "Baker");
    AKXSoldier* Cole = AddSoldier(0, "Cole");
    Cole->bWounded = true;
    // 21 gives a bar of 0.3, as a soldier's full health is 70, while a person's is 100 and a
    // tank's 400.
    Cole->Hp = 21.0;
    AKXSoldier* Dale = AddSoldier(0, "Dale");
    // The dead keep their row, greyed and marked, with an empty bar and the weapon's name.
    Dale->bAlive = false;
    Dale->Hp = 0.0;
    // A soldier without a weapon row must still be listed, only without the second text.
    AddSoldier(0, "Eddy")->WeaponRow = nullptr;
    AddSoldier(1, "Hans");
    AddSoldier(1, "Otto")->bAlive = false;
    AKXTank* Panzer = AddTank(1, "Panzer IV", "Pz IV");
    (void)Baker;

    Panzer->Hp = 202.0; // 50.5 % rounds up
    Draw();
    const struct
    {
        FString Name;
        FLinearColor NameColor;
        FString Second;
        double Fraction;
        bool bOrangeBar;
    } Rows[] = {
        {"Ann", FLinearColor::White, "M1 GARAND", 0.5, false},
        {"Baker", FLinearColor::White, KX::AiWeapon("garand")->DisplayName, 1.0, false},
        {"Cole (hit)", FLinearColor::White, KX::AiWeapon("garand")->DisplayName, 0.3, true},
        {FString("Dale ") + Dagger, FLinearColor(0.6f, 0.6f, 0.6f, 1.0f), KX::AiWeapon("garand")->DisplayName,
         0.0, false},
        {"Eddy", FLinearColor::White, "", 1.0, false},
        {"Sherman (hit)", FLinearColor::White, "M4 75 mm", 1.0, true},
    };
    // Lightened 45 % toward white from the American colour.
    const FLinearColor OwnBar(0.3f + 0.7f * 0.45f, 0.36f + 0.64f * 0.45f, 0.15f + 0.85f * 0.45f, 1.0f);
    // The first row's height; each row below is 26 units lower. The exact comparisons on positions
    // in this loop work because the scale is 1 and all these numbers are whole.
    double Y = 58.0;
    for (const auto& Row : Rows)
    {
        SCOPED_TRACE(Row.Name.Std());
        const FCanvasItemRecord* Name = nullptr;
        for (const FCanvasItemRecord* Each : Of(ECanvasItemKind::Text))
            if (Each->Position.X == 30.0 && Each->Position.Y == Y)
                Name = Each;
        ASSERT_NE(Name, nullptr);
        EXPECT_EQ(Name->Text, Row.Name);
        ExpectColor(Name->Color, Row.NameColor);
        ASSERT_NE(FindTileAt(FVector2D(158.0, Y + 6.0)), nullptr);
        const FCanvasItemRecord* Bar = FindTileAt(FVector2D(160.0, Y + 8.0));
        ASSERT_NE(Bar, nullptr);
        ExpectNear(Bar->Extent, FVector2D(120.0 * Row.Fraction, 10.0));
        ExpectColor(Bar->Color, Row.bOrangeBar ? FLinearColor(1.0f, 0.6f, 0.2f, 1.0f) : OwnBar);
        const FCanvasItemRecord* Second = nullptr;
        for (const FCanvasItemRecord* Each : Of(ECanvasItemKind::Text))
            if (Each->Position.X == 292.0 && Each->Position.Y == Y + 3.0)
                Second = Each;
        if (Row.Second.IsEmpty())
            EXPECT_EQ(Second, nullptr);
        else
        {
            ASSERT_NE(Second, nullptr);
            EXPECT_EQ(Second->Text, Row.Second);
        }
        Y += 26.0;
    }
    // After six rows Y is 58 + 6 × 26 = 214, so a seventh bar would start at 222.
    EXPECT_EQ(FindTileAt(FVector2D(160.0, Y + 8.0)), nullptr); // nobody of the other side

    // The live Germans, and the first live German tank.
    EXPECT_EQ(TextsStartingWith("GERMAN SOLDIERS"),
              std::vector<FString>{FString("GERMAN SOLDIERS REMAINING:  1   ") + Dot + "   PANZER IV  51%"});
    Panzer->bAlive = false;
    // 201 of 400 is 50.25 %, which rounds down, where the first tank's 202 rounded up to 51. The
    // dead tank stays in the list and has to be passed over.
    AddTank(1, "Panzer IV", "Pz IV")->Hp = 201.0;
    Draw();
    EXPECT_EQ(TextsStartingWith("GERMAN SOLDIERS"),
              std::vector<FString>{FString("GERMAN SOLDIERS REMAINING:  1   ") + Dot + "   PANZER IV  50%"});
}

// On foot only living men of the own side are named; while floating, the living of both sides are.
// The option turns all tags off, floating or not.
TEST_F(HudTest, NameTagsForTheLivingOfTheSideOrEveryoneWhileFloating)
{
    UKXGameInstance* Instance = NewObject<UKXGameInstance>();
    MakeWorld(NM_Standalone, Instance);
    // Must follow MakeWorld, which made a new controller whose camera has not been updated yet.
    UseViewport(1600, 900);
    AddSoldier(0, "Near", FVector(0.0, 0.0, -1.0));  // 1.2 m off: the biggest size
    AddSoldier(0, "Far", FVector(0.0, 0.0, -200.0)); // the smallest
    AddSoldier(0, "Gone", FVector(2.0, 0.0, -10.0))->bAlive = false;
    AddSoldier(1, "Hans", FVector(-2.0, 0.0, -200.0));
    AddSoldier(0, "Behind", FVector(0.0, 0.0, 10.0)); // does not project
    AKXPlayer* Ann = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FVector(1.0, 0.9, -4.0))));
    Ann->Setup(0, "garand");
    Ann->Nick = "Ann";
    Scene->Players.Add(Ann);

    const struct
    {
        const char* Name;
        bool bFloating;
        bool bTags;
        std::vector<FString> Tags; // in drawing order
        int32 FarFont;
    } Cases[] = {
        {"on foot", false, true, {"Near", "Far", "Ann"}, 7},
        {"floating", true, true, {"Near", "Far", "Hans", "Ann"}, 11},
        {"tags off", false, false, {}, 0},
        {"tags off while floating", true, false, {}, 0},
    };
    const std::vector<FString> Names = {"Near", "Far", "Gone", "Hans", "Behind", "Ann"};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Body->bFloating = Case.bFloating;
        Instance->NameTags = Case.bTags;
        Draw();
        std::vector<FString> Tags;
        // The roster writes the same names in its column at x = 30, so those are left out and only
        // the tags over heads are gathered.
        for (const FCanvasItemRecord* Each : Of(ECanvasItemKind::Text))
            for (const FString& Name : Names)
                if (Each->Text == Name && Each->Position.X != 30.0) // not the roster's column
                    Tags.push_back(Each->Text);
        EXPECT_EQ(Tags, Case.Tags);
        if (Case.Tags.empty())
            continue;
        // Works as a way to the tag only because tags are drawn ahead of the roster; in the other
        // order this would answer the roster's row, with another font size.
        const FCanvasItemRecord* Near = FindText("Near");
        const FCanvasItemRecord* Far = FindText("Far");
        const FCanvasItemRecord* Person = FindText("Ann");
        EXPECT_EQ(Near->FontSize, 26); // 34 px
        EXPECT_EQ(Far->FontSize, Case.FarFont);
        ExpectColor(Near->Color, FLinearColor(0.85f, 1.0f, 0.6f, 1.0f));
        ExpectColor(Person->Color, FLinearColor(0.45f, 0.9f, 1.0f, 1.0f));
        // Centred on the head point's column, 2.2 m above the feet.
        FVector2D Head;
        ASSERT_TRUE(Controller->ProjectWorldLocationToScreen(KX::UEPoint(FVector(0.0, 2.2, -200.0)), Head));
        // The viewport brings real measuring, so the width is taken from the record and not from
        // the 0.55 estimate. Half of it added to the left edge must hit the projected head.
        EXPECT_NEAR(Far->Position.X + Far->Extent.X / 2.0, Head.X, 1e-3);
        if (Case.bFloating)
            ExpectColor(FindText("Hans")->Color, FLinearColor(1.0f, 0.42f, 0.32f, 1.0f));
    }
}

// Inside a tank the loading state and armour take the place of rounds and weapon, and brackets
// show where the barrel points, which may be away from where the person aims.
TEST_F(HudTest, TankStateAndGunMarkerInPlaceOfTheWeapon)
{
    UseViewport(1600, 900);
    AKXTank* Tank = AddTank(0, "Sherman", "M4");
    Tank->Pos = FVector(0.0, 0.0, -20.0);
    Tank->Yaw = 1.5707963267948966; // facing -x
    // Given in the tank's own axes. Facing -x turns the 0.5 forward of it into -0.5 along x, so in
    // the world the pivot is at (-0.5, 2, -20).
    Tank->Pivot = FVector(0.0, 2.0, -0.5);
    Tank->TurretYaw = 0.0;
    Tank->Reload = 2.34;
    Tank->Hp = 302.0; // 75.5 %: 76
    Body->Tank = Tank;
    // Off the barrel line, 10 m from the pivot (-0.5, 2, -20) across the ground.
    Body->AimPoint = FVector(-0.5 - 6.0, 1.0, -20.0 - 8.0);
    Draw();

    EXPECT_EQ(FindText("30 / "), nullptr);
    EXPECT_EQ(FindText("THOMPSON"), nullptr);
    const FCanvasItemRecord* Loading = FindText("LOADING  2.3");
    ASSERT_NE(Loading, nullptr);
    ExpectColor(Loading->Color, FLinearColor(1.0f, 0.7f, 0.3f, 1.0f));
    EXPECT_NE(FindText(FString("SHERMAN   ") + Dot + "   ARMOUR  76%"), nullptr);
    EXPECT_NE(FindText(FString("W S drive ") + Dot + " A D turn"), nullptr);

    // Eight bracket arms around the barrel point at the aim's distance and height.
    FVector2D Marked;
    // The aim lies 6 and 8 m off the pivot on the ground, a distance of 10. Laid along the
    // barrel's -x that gives x = -10.5, while the height of 1 m is the aim point's own.
    ASSERT_TRUE(Controller->ProjectWorldLocationToScreen(KX::UEPoint(FVector(-10.5, 1.0, -20.0)), Marked));
    const std::vector<const FCanvasItemRecord*> Lines = Of(ECanvasItemKind::Line);
    ASSERT_EQ(Lines.size(), 8u);
    FVector2D Sum(0.0, 0.0);
    for (const FCanvasItemRecord* Arm : Lines)
    {
        Sum += Arm->Position;
        // Each of the four corners has two arms, 8 pixels long, that start 16 pixels from the
        // marked point on both axes.
        EXPECT_NEAR((Arm->Extent - Arm->Position).Size(), 8.0, 1e-6);
        EXPECT_NEAR(std::abs(Arm->Position.X - Marked.X), 16.0, 1e-3);
        EXPECT_NEAR(std::abs(Arm->Position.Y - Marked.Y), 16.0, 1e-3);
        // Pointing inward.
        EXPECT_LT((Arm->Extent - Marked).Size(), (Arm->Position - Marked).Size());
        EXPECT_FLOAT_EQ(Arm->Thickness, 2.5f);
        ExpectColor(Arm->Color, FLinearColor(1.0f, 0.85f, 0.3f, 0.95f));
    }
    // The corners lie evenly around the point, so the mean of the arms' starts is the point
    // itself.
    ExpectNear(Sum / 8.0, Marked, 1e-3);

    // A reload time below zero counts as loaded.
    Tank->Reload = -1.0;
    Body->AimPoint = FVector(-0.5, 1.0, -21.0); // 1 m off the pivot: marked at 6 m
    Draw();
    const FCanvasItemRecord* Ready = FindText("GUN READY");
    ASSERT_NE(Ready, nullptr);
    ExpectColor(Ready->Color, FLinearColor::White);
    ASSERT_TRUE(Controller->ProjectWorldLocationToScreen(KX::UEPoint(FVector(-6.5, 1.0, -20.0)), Marked));
    FVector2D Corners(0.0, 0.0);
    for (const FCanvasItemRecord* Arm : Of(ECanvasItemKind::Line))
        Corners += Arm->Position;
    ExpectNear(Corners / 8.0, Marked, 1e-3);

    // A tank that is gone counts as none: the weapon state is back.
    Tank->Destroy();
    Draw();
    EXPECT_NE(FindText("30 / 180"), nullptr);
    EXPECT_TRUE(Of(ECanvasItemKind::Line).empty());
}

// One prompt at most is shown. The truck goes before a tank, and a body to loot goes before a tank
// too; a person who is dead, already riding or past the battle's end gets none.
TEST_F(HudTest, PromptsForTheTruckTheTankAndASwap)
{
    AKXTank* Tank = AddTank(0, "Sherman", "M4");
    AKXTruck* Truck = World->SpawnActor<AKXTruck>();
    AKXSoldier* Dead = AddSoldier(1, "Hans");
    Dead->bAlive = false;
    Dead->Drop.bValid = true;
    Dead->Drop.Weapon = "mp40";
    // Otto has no valid drop. As the loot target he offers no swap, yet he still keeps the prompt
    // for the tank from showing.
    AKXSoldier* Stripped = AddSoldier(1, "Otto");
    Stripped->bAlive = false;

    const FString Aboard = FString("E ") + Dash + " climb aboard the truck";
    const FString Into = FString("E ") + Dash + " climb into the Sherman";
    const FString Swap = FString("E ") + Dash + " swap your THOMPSON for the MP40";
    const struct
    {
        const char* Name;
        bool bNearTruck;
        AKXTruck* Riding;
        AKXTank* Reach;
        AKXSoldier* Loot;
        bool bAlive;
        bool bOver;
        std::vector<FString> Prompts;
    } Cases[] = {
        {"near the truck", true, nullptr, nullptr, nullptr, true, false, {Aboard}},
        {"riding it", true, Truck, nullptr, nullptr, true, false, {}},
        {"a tank in reach", false, nullptr, Tank, nullptr, true, false, {Into}},
        {"a tank and the truck", true, nullptr, Tank, nullptr, true, false, {Aboard}},
        {"a tank and loot", false, nullptr, Tank, Dead, true, false, {Swap}},
        {"loot without a weapon", false, nullptr, Tank, Stripped, true, false, {}},
        {"dead", true, nullptr, Tank, Dead, false, false, {}},
        {"battle over", true, nullptr, Tank, Dead, true, true, {}},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // All the fields are written for every case, so a target set earlier, such as the tank,
        // can't leak into a later one.
        Body->bNearTruck = Case.bNearTruck;
        Body->Truck = Case.Riding;
        Body->TankInReach = Case.Reach;
        Body->LootTarget = Case.Loot;
        Body->bAlive = Case.bAlive;
        State->bOver = Case.bOver;
        Draw();
        const std::vector<FString> Prompts = TextsStartingWith(FString("E ") + Dash);
        EXPECT_EQ(Prompts, Case.Prompts);
        if (!Prompts.empty())
        {
            EXPECT_NEAR(FindText(FString("E ") + Dash)->Position.Y, 520.0, 1e-4);
        }
    }

    // Plain pointers to actors that are gone count as none.
    Body->bAlive = true;
    State->bOver = false;
    Body->bNearTruck = false;
    Body->Truck = nullptr;
    Body->LootTarget = nullptr;
    Body->TankInReach = Tank;
    Tank->Destroy();
    Draw();
    EXPECT_TRUE(TextsStartingWith(FString("E ") + Dash).empty());
}

// Two frames hide the objective and the hints in different ways, after one frame that shows both.
TEST_F(HudTest, ObjectiveNoteAndHintsFollowTheBattleAndTheOptions)
{
    UKXGameInstance* Instance = NewObject<UKXGameInstance>();
    MakeWorld(NM_Standalone, Instance);
    State->Objective[0] = "Take the tower";
    State->Objective[1] = "Hold the tower";
    Controller->NoteText = "Contact!";
    Controller->NoteColor = FLinearColor(1.0f, 0.5f, 0.5f, 1.0f);
    Draw(1280, 720);
    const FCanvasItemRecord* Title = FindText("OBJECTIVE");
    const FCanvasItemRecord* Objective = FindText("Take the tower");
    ASSERT_NE(Title, nullptr);
    ASSERT_NE(Objective, nullptr);
    // Right-aligned at W - 24 layout units.
    EXPECT_NEAR(Title->Position.X + 9 * 14 * 0.8 * 0.55, 1280.0 - 24.0 * 0.8, 1e-3);
    EXPECT_NEAR(Objective->Position.Y, 44.0 * 0.8, 1e-4);
    ExpectColor(Title->Color, FLinearColor(1.0f, 0.88f, 0.65f, 0.9f));
    const FCanvasItemRecord* Note = FindText("Contact!");
    ASSERT_NE(Note, nullptr);
    ExpectColor(Note->Color, Controller->NoteColor);
    EXPECT_NE(FindText("Mouse aim"), nullptr);

    // The menu hides the objective and the switched-off option hides the hints.
    Controller->bInMenu = true;
    Instance->Hints = false;
    Draw();
    EXPECT_EQ(FindText("OBJECTIVE"), nullptr);
    EXPECT_EQ(FindText("Mouse aim"), nullptr);
    Controller->bInMenu = false;
    Instance->Hints = true;
    // The menu is closed and the hints are on again, so it is the multiplayer flag or the end of
    // the battle that hides both texts now. They are set together, so this doesn't tell which one
    // does it.
    Instance->bMultiplayer = true;
    State->bOver = true;
    Draw();
    EXPECT_EQ(FindText("OBJECTIVE"), nullptr);
    EXPECT_EQ(FindText("Mouse aim"), nullptr);
}

// Once the battle is over, the phrase about a few seconds is replaced by the time left out of 5
// seconds, rounded up: at 1.2 s there are 3.8 left, shown as 4. From 5 s on, a waiting text takes
// its place.
TEST_F(HudTest, BannerCountsDownToTheNextBattle)
{
    const struct
    {
        bool bOver;
        double OverTime;
        const char* Sub;
        const char* Shown;
    } Cases[] = {
        {false, 0.0, "The next battle starts in a few seconds", "The next battle starts in a few seconds"},
        {true, 0.0, "Well done.\nThe next battle starts in a few seconds",
         "Well done.\nThe next battle starts in 5"},
        {true, 1.2, "The next battle starts in a few seconds", "The next battle starts in 4"},
        {true, 4.0, "THE NEXT BATTLE STARTS IN A FEW SECONDS.", "The next battle starts in 1."},
        {true, 4.5, "The next battle starts in a few seconds", "The next battle starts in 1"},
        {true, 5.0, "The next battle starts in a few seconds", "Getting the next battle ready..."},
        {true, 9.0, "Press Enter", "Press Enter"},
    };
    Controller->BannerTitle = "VICTORY";
    Controller->BannerColor = FLinearColor(1.0f, 0.9f, 0.4f, 1.0f);
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Shown);
        State->bOver = Case.bOver;
        State->OverTime = Case.OverTime;
        // The phrase is found whatever its case, and the text around it stays: the line before it,
        // or a full stop after it. A sub-title without the phrase is shown as it is, even at 9 s.
        Controller->BannerSub = Case.Sub;
        Draw();
        const FCanvasItemRecord* Title = FindText("VICTORY");
        ASSERT_NE(Title, nullptr);
        // Seven letters at 68 units are 261.8 wide by the estimate, so the title starts at 669.1,
        // 190 units above the middle.
        ExpectNear(Title->Position, FVector2D(800.0 - 7 * 68 * 0.55 / 2, 450.0 - 190.0));
        ExpectColor(Title->Color, Controller->BannerColor);
        // The sub-title's lines, each centred on its own, 1.3 × 24 apart.
        TArray<FString> Lines;
        FString(Case.Shown).ParseIntoArray(Lines, "\n");
        for (int32 I = 0; I < Lines.Num(); ++I)
        {
            const FCanvasItemRecord* Line = FindText(Lines[I]);
            ASSERT_NE(Line, nullptr);
            // FindText compares only the start, so "starts in 1" would also accept "starts in 1."
            // without this check of the whole line.
            EXPECT_EQ(Line->Text, Lines[I]);
            EXPECT_NEAR(Line->Position.Y, 450.0 - 96.0 + I * 1.3 * 24.0, 1e-4);
        }
    }
}
} // namespace
