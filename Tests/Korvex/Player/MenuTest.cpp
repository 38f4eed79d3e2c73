// The start menu and the level flow: the pages and their picks as a table,
// going back, the banner of every state, whether the battle behind the menu
// is the one picked, and the keys and clicks while paused (read against the
// rectangles of the last drawing), through to the next battle after one ends.

#include "Canvas/GameViewport.h"
#include "Framework/GameplayStatics.h"
#include "Korvex/Player/PersonWorld.h"
#include "KXTruck.h"

#include <memory>

namespace
{
// Each test puts the controller and the game instance (Gi) into a chosen menu state, acts on it,
// and reads the result from Gi, the banner and the world's pending travel. Some tests call
// PickMenu, MenuBack, MenuChoices, MenuBanner or BuiltAsPicked directly; the others queue keys or
// clicks and let one controller Frame consume them. A new battle shows up as a travel request to
// this map plus a level number in Gi. The request stays pending until Settle clears it or the
// world is dropped, so a test that checks twice in one world must clear it in between.
constexpr const char* ENTRY = "/Engine/Maps/Entry";

class MenuTest : public KXTest::FPersonWorld
{
protected:
    // Jumps to a page without the picks that lead there, so bMultiplayer, bOnline, Side and Gun
    // keep whatever was set before. A test that depends on them has to set them itself.
    void Menu(int32 Page)
    {
        Controller->bInMenu = true;
        Gi->MenuPage = Page;
    }
    // The address is compared too, so a travel to another map does not count as a new battle. It
    // carries no level number, which is why tests check Gi->Level separately.
    bool Restarted() const { return World->HasPendingTravel() && World->GetPendingTravelURL() == ENTRY; }
    void Settle()
    {
        // A request left over from an earlier step would make the next Restarted or
        // HasPendingTravel check pass or fail for the wrong reason.
        World->ClearPendingTravel();
        World->SetPaused(false);
    }
    // A viewport (so the mouse has a position) with the pointer at X, Y.
    void PointAt(float X, float Y)
    {
        // The provider is registered by raw pointer, so the member has to keep the size object
        // alive after this helper returns. A second call replaces the object and registers the new
        // one at once.
        Viewport = std::make_unique<FFixedViewportSize>(1600, 900);
        KXViewport::SetSizeProvider(Viewport.get());
        // The new input frame begins here, so Click has to follow PointAt; a press applied earlier
        // would belong to the frame before.
        FInputState::Get().BeginFrame();
        FInputState::Get().ApplyEvent(FInputEvent::MouseMotion(0.0f, 0.0f, X, Y));
    }
    void Click(std::initializer_list<FKey> Keys = {EKeys::LeftMouseButton})
    {
        for (const FKey& Key : Keys)
        {
            // Nothing here releases the key afterwards, so it may still be down from the previous
            // table row. The release first makes the following KeyDown a fresh press.
            FInputState::Get().ApplyEvent(FInputEvent::KeyUp(Key));
            FInputState::Get().ApplyEvent(FInputEvent::KeyDown(Key));
        }
    }
    // Packs the labels and the selected index into one string, so a single comparison checks both.
    // Two choices with the first selected read "a|b @0"; without choices the list is empty and the
    // result is " @-1".
    FString Labels() const
    {
        TArray<FString> Out;
        int32 Selected = -1;
        Controller->MenuChoices(Out, Selected);
        return FString::Join(Out, "|") + FString::Printf(" @%d", Selected);
    }

    std::unique_ptr<FFixedViewportSize> Viewport;
};

TEST_F(MenuTest, PagesLeadFromPickToPick)
{
    MakeWorld(NM_Standalone);
    const struct
    {
        const char* Name;
        int32 Page;
        bool bMultiplayer;
        // The remembered answer of page 4. Picking multiplayer on page 0 carries it into bOnline:
        // the second row expects true, the third false, though both make the same pick.
        bool bOnlineChoice;
        int32 Side;
        int32 Gun;
        // Counts from 0, while the labels on screen count from 1: pick 1 on page 0 is "2
        // Multiplayer".
        int32 Pick;
        int32 NextPage;
        bool bOnline;
        int32 NextSide;
        // The gun number is an index into the chosen side's own weapons. From side 1 with gun 2,
        // picking side 1 again keeps 2, while picking side 0 goes back to gun 0.
        int32 NextGun;
    } Cases[] = {
        {"single player", 0, false, true, 0, 0, 0, 1, false, 0, 0},
        {"multiplayer, last joined", 0, false, true, 0, 0, 1, 4, true, 0, 0},
        {"multiplayer, last with bots", 0, false, false, 0, 0, 1, 4, false, 0, 0},
        {"join a server", 4, true, false, 0, 0, 0, 1, true, 0, 0},
        {"against the bots", 4, true, true, 0, 0, 1, 1, false, 0, 0},
        {"same side keeps the gun", 1, false, false, 1, 2, 1, 2, false, 1, 2},
        {"other side resets the gun", 1, false, false, 1, 2, 0, 2, false, 0, 0},
        {"gun, single player", 2, false, false, 0, 0, 3, 3, false, 0, 3},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Menu(Case.Page);
        Gi->bMultiplayer = Case.bMultiplayer;
        Gi->bOnlineChoice = Case.bOnlineChoice;
        // Starts false, so a true after the pick can only have come from the pick.
        Gi->bOnline = false;
        Gi->Side = Case.Side;
        Gi->Gun = Case.Gun;
        Gi->FailText = "*refused";
        Controller->PickMenu(Case.Pick);
        EXPECT_EQ(Gi->MenuPage, Case.NextPage);
        EXPECT_EQ(Gi->bOnline, Case.bOnline);
        EXPECT_EQ(Gi->Side, Case.NextSide);
        EXPECT_EQ(Gi->Gun, Case.NextGun);
        // A pick on the first page clears an old failure text; on the later pages the text
        // outlives the pick.
        EXPECT_EQ(Gi->FailText.IsEmpty(), Case.Page == 0);
        // All rows of the table only change pages; the pick that starts a battle directly is tried
        // at the end of this test.
        EXPECT_FALSE(World->HasPendingTravel());
    }

    // The weapon of a server join leads to the join page with the name box focused.
    Menu(2);
    Gi->bMultiplayer = Gi->bOnline = true;
    // Starts on the other box, so the 0 expected below shows that the pick moved the focus.
    Controller->JoinField = 1;
    Controller->PickMenu(1);
    EXPECT_EQ(Gi->MenuPage, 5);
    EXPECT_EQ(Controller->JoinField, 0);
    EXPECT_EQ(Controller->BannerTitle, FString("JOIN A SERVER"));

    // Multiplayer against the bots: no level page, a level other than the last, at once.
    Menu(2);
    Gi->bOnline = false;
    // The level is drawn at random, so the checks below give a range instead of a number: with the
    // last level at 0, the draw must land in 1 to 9.
    Gi->LastLevel = 0;
    Controller->PickMenu(0);
    EXPECT_EQ(Gi->MenuPage, 2);
    EXPECT_TRUE(Restarted());
    EXPECT_NE(Gi->Level, 0);
    EXPECT_GE(Gi->Level, 0);
    EXPECT_LT(Gi->Level, 10);
}

TEST_F(MenuTest, BackGoesOnePageUpAndClearsTheFailure)
{
    MakeWorld(NM_Standalone);
    const struct
    {
        int32 Page;
        bool bMultiplayer;
        // The parent page depends on the mode. Page 1 returns to page 4 in multiplayer, where that
        // page came before it, and to page 0 otherwise. Page 7 is used by no other test here and
        // falls back to page 0.
        int32 Back;
    } Cases[] = {
        {1, true, 4}, {1, false, 0}, {2, true, 1}, {3, false, 2}, {5, true, 2}, {4, true, 0}, {7, false, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Page);
        Menu(Case.Page);
        Gi->bMultiplayer = Case.bMultiplayer;
        Gi->FailText = "No answer";
        Controller->MenuBack();
        EXPECT_EQ(Gi->MenuPage, Case.Back);
        EXPECT_TRUE(Gi->FailText.IsEmpty());
    }
    // The first page has no page above it, so going back changes nothing there and the failure
    // text stays readable.
    Menu(0);
    Gi->FailText = "No answer";
    Controller->MenuBack();
    EXPECT_EQ(Gi->MenuPage, 0);
    EXPECT_EQ(Gi->FailText, FString("No answer"));
}

TEST_F(MenuTest, ChoicesFollowThePageAndThePicks)
{
    MakeWorld(NM_Standalone);
    EXPECT_EQ(Labels(), FString(" @-1")); // not in the start menu
    const struct
    {
        int32 Page;
        int32 Side;
        bool bOnlineChoice;
        // The number after @ comes from a different field on each page: bOnlineChoice on page 4
        // (true gives 0, false gives 1), Side on page 1 and Gun on page 2. Pages 3 and 5 offer no
        // choices through MenuChoices, although the menu is open.
        const char* Labels;
    } Cases[] = {
        {0, 0, true, "1   Single player|2   Multiplayer @0"},
        {4, 0, true, "1   Join a server|2   Against the bots, on this computer @0"},
        {4, 0, false, "1   Join a server|2   Against the bots, on this computer @1"},
        {1, 1, true, "1   Americans|2   Germans @1"},
        {2, 0, true, "1   THOMPSON|2   M1 GARAND|3   BAR|4   BAZOOKA @2"},
        {2, 1, true, "1   MP40|2   GEWEHR 43|3   STG 44|4   PANZERSCHRECK @2"},
        {3, 0, true, " @-1"},
        {5, 0, true, " @-1"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Labels);
        Menu(Case.Page);
        Gi->Side = Case.Side;
        Gi->Gun = 2;
        Gi->bOnlineChoice = Case.bOnlineChoice;
        EXPECT_EQ(Labels(), FString(Case.Labels));
    }
}

TEST_F(MenuTest, BannerFollowsTheStateOfTheMenus)
{
    // Written as bytes, so the expected text does not depend on the encoding the source is read
    // in. They go in through %s because a hex escape takes in every hex digit after it: a
    // following "E" of "Esc" would become part of the escape.
    const char* Dot = "\xC2\xB7";
    const char* Dash = "\xE2\x80\x94";
    const struct
    {
        const char* Name;
        ENetMode Mode;
        bool bInMenu;
        int32 Page;
        // Allowing any level adds a line about clicking or pressing a number. It stands first on
        // the level page but last in the pause menu.
        bool bLevelSelect;
        const char* Title;
        FString Sub;
    } Cases[] = {
        {"first page", NM_Standalone, true, 0, false, "KORVEX",
         FString::Printf("Choose your game\nClick, or press its number   %s   O %s options   %s   Q %s quit",
                         Dot, Dash, Dot, Dash)},
        {"side page", NM_Standalone, true, 1, false, "KORVEX",
         FString::Printf("Choose your side\nClick, or press its number   %s   Esc %s back", Dot, Dash)},
        {"level page", NM_Standalone, true, 3, false, "KORVEX",
         FString::Printf("Enter %s start in the backyard   %s   O %s options   %s   Esc %s back", Dash, Dot,
                         Dash, Dot, Dash)},
        {"level page, any level", NM_Standalone, true, 3, true, "KORVEX",
         FString::Printf(
             "Click a level, or press its number\nEnter %s start in the backyard   %s   O %s options   "
             "%s   Esc %s back",
             Dash, Dot, Dash, Dot, Dash)},
        {"join page", NM_Standalone, true, 5, false, "JOIN A SERVER",
         FString::Printf(
             "Type your name and the server's address   %s   Tab %s the other box\nEnter %s join   %s   "
             "Esc %s back",
             Dot, Dash, Dash, Dot, Dash)},
        {"paused", NM_Standalone, false, 0, false, "PAUSED",
         FString::Printf("Esc %s resume   %s   O %s options   %s   M %s main menu   %s   Q %s quit", Dash,
                         Dot, Dash, Dot, Dash, Dot, Dash)},
        {"paused, any level", NM_Standalone, false, 0, true, "PAUSED",
         FString::Printf(
             "Esc %s resume   %s   O %s options   %s   M %s main menu   %s   Q %s quit\nClick a level, or "
             "press its number",
             Dash, Dot, Dash, Dot, Dash, Dot, Dash)},
        {"networked", NM_Client, false, 0, false, "MENU",
         FString::Printf("Esc %s resume   %s   O %s options   %s   M %s leave the battle   %s   Q %s quit",
                         Dash, Dot, Dash, Dot, Dash, Dot, Dash)},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The net mode is given when the world is made, so each row needs a world of its own,
        // ended and dropped before the next one is made.
        MakeWorld(Case.Mode);
        Controller->bInMenu = Case.bInMenu;
        Gi->MenuPage = Case.Page;
        Gi->LevelSelect = Case.bLevelSelect;
        Controller->MenuBanner();
        EXPECT_EQ(Controller->BannerTitle, FString(Case.Title));
        EXPECT_EQ(Controller->BannerSub, Case.Sub);
        World->EndWorld(EEndPlayReason::Quit);
        World.reset();
    }
}

TEST_F(MenuTest, BuiltAsPickedComparesSideGunAndKindOfBattle)
{
    MakeWorld(NM_Standalone); // an American with a Thompson in a campaign battle
    const struct
    {
        const char* Name;
        int32 Side;
        // Gun 7 lies beyond the four weapons of a side and is taken as the last of them, so it
        // does not match the Thompson that was built.
        int32 Gun;
        bool bMultiplayer;
        // The kind of battle has to agree with the pick: the same multiplayer pick fails against a
        // campaign battle and matches once bTeamBattle is set.
        bool bTeamBattle;
        bool bBuilt;
    } Cases[] = {
        {"as built", 0, 0, false, false, true},    {"wild gun is the last", 0, 7, false, false, false},
        {"other gun", 0, 1, false, false, false},  {"other side", 1, 0, false, false, false},
        {"multiplayer", 0, 0, true, false, false}, {"multiplayer team battle", 0, 0, true, true, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Gi->Side = Case.Side;
        Gi->Gun = Case.Gun;
        Gi->bMultiplayer = Case.bMultiplayer;
        State->bTeamBattle = Case.bTeamBattle;
        EXPECT_EQ(Controller->BuiltAsPicked(), Case.bBuilt);
    }
    Body->Weapon = "THOMPSON"; // compared without regard to case
    Gi->Side = Gi->Gun = 0;
    // The last row left both flags set; they are cleared so that the spelling of the weapon is the
    // only difference left.
    Gi->bMultiplayer = State->bTeamBattle = false;
    EXPECT_TRUE(Controller->BuiltAsPicked());
}

TEST_F(MenuTest, EnterOnTheLevelPageStartsOrRebuilds)
{
    StartBattle(); // a director to pause the game
    Menu(3);
    UGameplayStatics::SetGamePaused(Controller, true);
    ASSERT_TRUE(World->IsPaused());
    Tap({EKeys::Enter});
    Controller->Frame(Dt);
    EXPECT_FALSE(Controller->bInMenu);
    EXPECT_FALSE(World->IsPaused());
    // The battle behind the menu already matches the picks, so it is resumed instead of being
    // loaded again.
    EXPECT_FALSE(World->HasPendingTravel());
    EXPECT_EQ(Controller->BannerTitle, FString("KORVEX"));
    EXPECT_EQ(Controller->BannerSub, Controller->IntroText());
    // The exact value shows that none of this frame's Dt has been taken off the banner's time yet.
    EXPECT_EQ(Controller->BannerTime, 4.5);

    // After a change of side the battle is built again, and starts without the menu.
    Menu(3);
    UGameplayStatics::SetGamePaused(Controller, true);
    // The soldier in the world is still an American, so BuiltAsPicked is now false and the same
    // start has to go through a travel.
    Gi->Side = 1;
    Tap({EKeys::SpaceBar});
    Controller->Frame(Dt);
    EXPECT_TRUE(Restarted());
    EXPECT_EQ(Gi->Level, 0);
    // The rebuilt world would otherwise open on the start menu again, right after the player asked
    // to start.
    EXPECT_FALSE(Gi->bShowMenu);
    EXPECT_FALSE(World->IsPaused());
}

TEST_F(MenuTest, KeysWhilePausedTakeTheFirstRuleThatApplies)
{
    MakeWorld(NM_Standalone);
    // The join page types every key: only Esc counts.
    Menu(5);
    Tap({EKeys::O, EKeys::M, EKeys::Q, EKeys::One});
    Controller->Frame(Dt);
    EXPECT_FALSE(Controller->bOptions);
    EXPECT_EQ(Gi->MenuPage, 5);
    EXPECT_FALSE(World->HasPendingTravel());
    Tap({EKeys::Escape});
    Controller->Frame(Dt);
    EXPECT_EQ(Gi->MenuPage, 2);

    // O beats a number; Backspace goes back; the last number pressed is the pick.
    Menu(1);
    Tap({EKeys::O, EKeys::Two});
    Controller->Frame(Dt);
    EXPECT_TRUE(Controller->bOptions);
    EXPECT_EQ(Gi->MenuPage, 1);
    // Closed by hand, because an open options page would take the Backspace below as its own
    // closing key.
    Controller->bOptions = false;
    Tap({EKeys::BackSpace});
    Controller->Frame(Dt);
    EXPECT_EQ(Gi->MenuPage, 0);
    Tap({EKeys::One, EKeys::Two});
    Controller->Frame(Dt);
    EXPECT_TRUE(Gi->bMultiplayer);
    EXPECT_EQ(Gi->MenuPage, 4);
    // Enter picks the selected choice ("Join a server" was last).
    Tap({EKeys::Enter});
    Controller->Frame(Dt);
    EXPECT_TRUE(Gi->bOnline);
    EXPECT_EQ(Gi->MenuPage, 1);

    // The pause menu: M leaves for the main menu; with any level allowed the first number wins.
    Controller->bInMenu = false;
    Controller->bPaused = true;
    Gi->bMultiplayer = false;
    // Any page but 0 will do here: it lets the check after M show that the main menu starts from
    // its first page.
    Gi->MenuPage = 2;
    Tap({EKeys::M});
    Controller->Frame(Dt);
    EXPECT_TRUE(Restarted());
    EXPECT_TRUE(Gi->bShowMenu);
    EXPECT_EQ(Gi->MenuPage, 0);
    // Without this the Restarted check after the number keys would still see the request made by
    // M.
    Settle();
    Gi->LevelSelect = true;
    Tap({EKeys::Three, EKeys::Zero});
    Controller->Frame(Dt);
    EXPECT_TRUE(Restarted());
    // A number key stands for the level one below it, so Three gives 2. Zero, pressed in the same
    // frame, stands for level 9 and loses to the earlier key.
    EXPECT_EQ(Gi->Level, 2);
    Settle();
    Tap({EKeys::Zero});
    Controller->Frame(Dt);
    EXPECT_EQ(Gi->Level, 9); // the patio
    Settle();
    // Without "Jump to any level" (or in multiplayer) the numbers do nothing in the pause menu.
    Gi->LevelSelect = false;
    // Two would pick level 1, so an unchanged 4 shows that the key was ignored.
    Gi->Level = 4;
    Tap({EKeys::Two, EKeys::Enter});
    Controller->Frame(Dt);
    EXPECT_FALSE(World->HasPendingTravel());
    EXPECT_EQ(Gi->Level, 4);
}

TEST_F(MenuTest, ClicksCountStrictlyInsideTheLastDrawnRectangles)
{
    MakeWorld(NM_Standalone);
    const FBox2D First(FVector2D(100, 100), FVector2D(200, 150));
    const FBox2D Second(FVector2D(300, 100), FVector2D(400, 150));
    const struct
    {
        const char* Name;
        int32 Page;
        bool bLevelSelect;
        int32 Rects; // how many of the two rectangles are there
        bool bViewport;
        float X, Y;
        int32 MenuPage; // after the click
        // The index of the clicked rectangle is the level: the second rectangle starts level 1.
        int32 Level;    // -1: no new battle
        bool bOptions;
    } Cases[] = {
        {"second choice", 0, false, 2, true, 350, 120, 4, -1, false},
        {"first choice", 0, false, 2, true, 150, 120, 1, -1, false},
        {"on the edge", 0, false, 2, true, 200, 120, 0, -1, false},
        {"fewer rectangles than choices", 0, false, 1, true, 150, 120, 0, -1, false},
        {"no viewport", 0, false, 2, false, 150, 120, 0, -1, false},
        {"options button", 0, false, 2, true, 800, 500, 0, -1, true},
        {"a level", 3, true, 2, true, 350, 120, 3, 1, false},
        {"a level, none allowed", 3, false, 2, true, 350, 120, 3, -1, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Settle();
        Menu(Case.Page);
        Gi->bMultiplayer = false;
        Gi->LevelSelect = Case.bLevelSelect;
        // No real level has this number, so a level set by the click cannot be mistaken for an old
        // one.
        Gi->Level = -1;
        Controller->bOptions = false;
        Controller->MenuRects.Reset();
        // With one rectangle for the two choices of page 0, the list does not fit the page and
        // even a click inside that rectangle is ignored. This guards against rectangles drawn for
        // another page.
        Controller->MenuRects.Add(First);
        if (Case.Rects > 1)
            Controller->MenuRects.Add(Second);
        // Lies apart from both choice rectangles, so a click at 800, 500 can hit nothing else.
        Controller->OptionsButton = FBox2D(FVector2D(700, 480), FVector2D(900, 530));
        if (Case.bViewport)
            PointAt(Case.X, Case.Y);
        else
        {
            // Without a size provider the mouse has no position, so the click lands nowhere, even
            // though an earlier row had moved the pointer.
            KXViewport::SetSizeProvider(nullptr);
            FInputState::Get().BeginFrame();
        }
        Click();
        Controller->Frame(Dt);
        EXPECT_EQ(Gi->MenuPage, Case.MenuPage);
        EXPECT_EQ(Controller->bOptions, Case.bOptions);
        EXPECT_EQ(World->HasPendingTravel(), Case.Level >= 0);
        if (Case.Level >= 0)
        {
            EXPECT_EQ(Gi->Level, Case.Level);
        }
    }
}

TEST_F(MenuTest, EnterAfterABattleGoesOnOrTriesAgain)
{
    const struct
    {
        const char* Name;
        ENetMode Mode;
        bool bMultiplayer;
        int32 LevelIndex;
        int32 Winner;
        bool bRiding;
        // A win goes on from the battle's own index: 4 gives 5, and the last level, 9, wraps to 0.
        // After a loss Gi->Level is left as it was.
        int32 Level; // -1: a random level other than the battle's
        bool bRideIn;
        bool bRestart;
    } Cases[] = {
        {"won", NM_Standalone, false, 4, 0, false, 5, false, true},
        {"won the patio, by truck", NM_Standalone, false, 9, 0, true, 0, true, true},
        {"lost", NM_Standalone, false, 4, 1, false, 7, false, true},
        {"multiplayer", NM_Standalone, true, 4, 0, false, -1, false, true},
        {"networked", NM_Client, false, 4, 0, false, 7, false, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        MakeWorld(Case.Mode);
        State->bOver = true;
        State->LevelIndex = Case.LevelIndex;
        State->Winner = Case.Winner;
        Gi->bMultiplayer = Case.bMultiplayer;
        // Differs from every LevelIndex in the table, so the result tells whether the next level
        // was worked out from the battle (5) or kept from Gi (7).
        Gi->Level = 7;
        Gi->bRideInNext = false;
        // Winning while in a truck sets bRideInNext, which carries the ride over to the next
        // battle.
        if (Case.bRiding)
            Body->Truck = World->SpawnActor<AKXTruck>();
        Tap({EKeys::Enter});
        Controller->Frame(Dt);
        // A client cannot restart the battle by itself: in the networked row Enter requests no
        // travel and leaves the level alone.
        EXPECT_EQ(Restarted(), Case.bRestart);
        EXPECT_EQ(Gi->bRideInNext, Case.bRideIn);
        if (Case.Level >= 0)
        {
            EXPECT_EQ(Gi->Level, Case.Level);
        }
        else
        {
            EXPECT_NE(Gi->Level, Case.LevelIndex);
        }
        Body->Truck = nullptr;
        World->EndWorld(EEndPlayReason::Quit);
        World.reset();
    }
}
} // namespace
