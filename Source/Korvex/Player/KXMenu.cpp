// The controller's menu layer: the start menu's pages and picks, the pause
// menu, the level flow into a battle, and the options page's input. The HUD
// draws the pages and writes their click rectangles; the keys and clicks are
// read here, a frame later, against those rectangles.

#include "Battle/KXHelpers.h"
#include "Framework/GameplayStatics.h"
#include "Input/InputModes.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "Levels/KXLevelBuilder.h"
#include "World/World.h"

#include <algorithm>

namespace
{
const FLinearColor PC_BANNER_GREEN(0.8f, 0.95f, 0.5f, 1.0f);
const FLinearColor WHITE(1.0f, 1.0f, 1.0f, 1.0f);
constexpr double INTRO_SECONDS = 4.5;
constexpr double MASTER_VOLUME = 0.45; // the scene's master volume at the Volume option's top

// Start menu pages.
constexpr int32 PAGE_GAME = 0;
// The values matter: PickMenu steps from the gun page to the level page by adding one, and Asks is
// indexed by page number.
constexpr int32 PAGE_SIDE = 1;
constexpr int32 PAGE_GUN = 2;
constexpr int32 PAGE_LEVEL = 3;
constexpr int32 PAGE_WHO = 4;
constexpr int32 PAGE_JOIN = 5;
constexpr int32 NUM_LEVELS = 10;
constexpr int32 SINGLE_ROWS = UKXGameInstance::NUM_OPTIONS;
// RowOption clamps to this before indexing MULTI_OPTIONS, so that table needs at least this many
// entries.
constexpr int32 MULTI_ROWS = 6;

// The headings of pages 0..4 (the level page has none of its own).
constexpr const char* Asks[5] = {"Choose your game", "Choose your side", "Choose your weapon", "",
                                 "Who with?"};

// The number keys One..Nine, Zero: the choices or levels 0..9.
const FKey* const NUMBER_KEYS[10] = {&EKeys::One, &EKeys::Two,   &EKeys::Three, &EKeys::Four, &EKeys::Five,
                                     &EKeys::Six, &EKeys::Seven, &EKeys::Eight, &EKeys::Nine, &EKeys::Zero};

UKXGameInstance* InstanceOf(const AKXPlayerController& Controller)
{
    return Cast<UKXGameInstance>(UGameplayStatics::GetGameInstance(&Controller));
}

// Without a game state this answers 0, so the first level counts as the one standing behind the
// menu.
int32 LevelBehind(const AKXPlayerController& Controller)
{
    const AKXGameState* State = KX::GS(&Controller);
    return State ? State->LevelIndex : 0;
}
} // namespace

// Tells whether a level may be picked directly. MenuInput reads level keys and level clicks only
// when this holds, and MenuBanner offers them on the same condition. A multiplayer game never
// allows it.
bool AKXPlayerController::CanJump() const
{
    const UKXGameInstance* Instance = InstanceOf(*this);
    return !Instance || (Instance->LevelSelect && !Instance->bMultiplayer);
}

// Empty Labels with Selected at -1 means there is no list of choices here. MenuInput relies on
// that to tell the level page and the pause menu from the pages with picks.
void AKXPlayerController::MenuChoices(TArray<FString>& Labels, int32& Selected) const
{
    Labels.Reset();
    Selected = -1;
    const UKXGameInstance* Instance = InstanceOf(*this);
    if (!Instance || !bInMenu)
        return;
    switch (Instance->MenuPage)
    {
    case PAGE_GAME:
        Labels = {"1   Single player", "2   Multiplayer"};
        Selected = Instance->bMultiplayer ? 1 : 0;
        break;
    case PAGE_WHO:
        Labels = {"1   Join a server", "2   Against the bots, on this computer"};
        Selected = Instance->bOnlineChoice ? 0 : 1;
        break;
    case PAGE_SIDE:
        Labels = {"1   Americans", "2   Germans"};
        Selected = Instance->Side;
        break;
    case PAGE_GUN:
        // The names depend on the side picked on the page before, so the same Gun index can show a
        // different weapon for each side.
        for (int32 I = 0; I < 4; ++I)
            Labels.Add(
                FString::Printf("%d   %s", I + 1, *KX::PlayerWeapon(KX::SideGun(Instance->Side, I)).Display));
        Selected = Instance->Gun;
        break;
    default:
        break;
    }
}

void AKXPlayerController::PickMenu(int32 Choice)
{
    UKXGameInstance* Instance = InstanceOf(*this);
    if (!Instance)
        return;
    switch (Instance->MenuPage)
    {
    case PAGE_GAME:
        Instance->bMultiplayer = Choice == 1;
        // bOnlineChoice remembers the last answer to "Who with?", while bOnline is what applies
        // now. Picking single player turns bOnline off but keeps the answer, so that page can
        // highlight it again later.
        Instance->bOnline = Instance->bMultiplayer && Instance->bOnlineChoice;
        Instance->FailText.Empty();
        Instance->MenuPage = Instance->bMultiplayer ? PAGE_WHO : PAGE_SIDE;
        break;
    case PAGE_WHO:
        Instance->bOnlineChoice = Instance->bOnline = Choice == 0;
        Instance->MenuPage = PAGE_SIDE;
        break;
    case PAGE_SIDE:
        // Gun is an index into the side's own list, so changing sides starts it at 0. Picking the
        // same side again keeps it: gun 2 stays 2.
        if (Choice != Instance->Side)
            Instance->Gun = 0;
        Instance->Side = Choice;
        Instance->MenuPage = PAGE_GUN;
        break;
    default:
        // Three ways on from the gun: online goes to the join page with the name box active,
        // multiplayer against bots starts a random level at once, and single player moves on to
        // the level page.
        Instance->Gun = Choice;
        if (Instance->bOnline)
        {
            Instance->MenuPage = PAGE_JOIN;
            JoinField = 0;
        }
        else if (Instance->bMultiplayer)
        {
            // Returns before MenuBanner, which would otherwise replace the intro banner GotoLevel
            // may just have put up.
            GotoLevel(Instance->RandomLevel(NUM_LEVELS));
            return;
        }
        else
            ++Instance->MenuPage;
        break;
    }
    MenuBanner();
}

// Retraces PickMenu's path, so the side page goes back to "Who with?" only in multiplayer. On the
// first page it does nothing, and picks already made are kept.
void AKXPlayerController::MenuBack()
{
    UKXGameInstance* Instance = InstanceOf(*this);
    if (!Instance || Instance->MenuPage <= PAGE_GAME)
        return;
    Instance->FailText.Empty();
    switch (Instance->MenuPage)
    {
    case PAGE_SIDE:
        Instance->MenuPage = Instance->bMultiplayer ? PAGE_WHO : PAGE_GAME;
        break;
    case PAGE_GUN:
        Instance->MenuPage = PAGE_SIDE;
        break;
    case PAGE_LEVEL:
    case PAGE_JOIN:
        Instance->MenuPage = PAGE_GUN;
        break;
    default:
        Instance->MenuPage = PAGE_GAME;
        break;
    }
    MenuBanner();
}

void AKXPlayerController::MenuBanner()
{
    const UKXGameInstance* Instance = InstanceOf(*this);
    const bool bJump = CanJump();
    const int32 Page = Instance ? Instance->MenuPage : PAGE_LEVEL;
    if (bInMenu && Instance && Page == PAGE_JOIN)
    {
        Banner("JOIN A SERVER",
               "Type your name and the server's address   \xC2\xB7   Tab \xE2\x80\x94 the other box\n"
               "Enter \xE2\x80\x94 join   \xC2\xB7   Esc \xE2\x80\x94 back",
               PC_BANNER_GREEN);
        return;
    }
    // Lets through pages 0, 1, 2 and 4, which keeps the index into Asks in range and leaves the
    // level page to the banner below.
    if (bInMenu && Instance && Page >= PAGE_GAME && Page <= PAGE_WHO && Page != PAGE_LEVEL)
    {
        Banner("KORVEX",
               FString::Printf("%s\nClick, or press its number   \xC2\xB7   %s", Asks[Page],
                               Page == PAGE_GAME ? "O \xE2\x80\x94 options   \xC2\xB7   Q \xE2\x80\x94 quit"
                                                 : "Esc \xE2\x80\x94 back"),
               PC_BANNER_GREEN);
        return;
    }
    if (bInMenu)
    {
        Banner("KORVEX",
               FString::Printf(
                   "%sEnter \xE2\x80\x94 start in %s   \xC2\xB7   O \xE2\x80\x94 options   \xC2\xB7   "
                   "Esc \xE2\x80\x94 back",
                   bJump ? "Click a level, or press its number\n" : "",
                   *FKXLevelBuilder::LevelName(std::clamp(LevelBehind(*this), 0, NUM_LEVELS - 1))),
               PC_BANNER_GREEN);
        return;
    }
    const bool bNetworked = GetNetMode() != NM_Standalone;
    Banner(bNetworked ? "MENU" : "PAUSED",
           FString::Printf(
               "Esc \xE2\x80\x94 resume   \xC2\xB7   O \xE2\x80\x94 options   \xC2\xB7   M \xE2\x80\x94 "
               "%s   \xC2\xB7   Q \xE2\x80\x94 quit%s",
               bNetworked ? "leave the battle" : "main menu",
               bJump ? "\nClick a level, or press its number" : ""),
           WHITE);
}

// Compares the player's body and the running battle with the menu's picks, so GotoLevel knows
// whether the world behind the menu can be used as it stands. With no body or no instance there is
// nothing to compare, and it answers true.
bool AKXPlayerController::BuiltAsPicked() const
{
    const AKXPlayer* Body = GetPawn<AKXPlayer>();
    const UKXGameInstance* Instance = InstanceOf(*this);
    if (!Body || !Instance)
        return true;
    const AKXGameState* State = KX::GS(this);
    // Single player on side 1 is a team battle too; only single player on side 0 is not.
    const bool bTeamBattle = Instance->bMultiplayer || Instance->Side == 1;
    return Body->Team == Instance->Side &&
           Body->Weapon.Equals(KX::SideGun(Instance->Side, std::clamp(Instance->Gun, 0, 3)),
                               ESearchCase::IgnoreCase) &&
           State && State->bTeamBattle == bTeamBattle;
}

// If the wanted level already stands behind the menu and matches the picks, it is simply unpaused
// and the mouse captured. Otherwise the level number is left on the game instance and the world
// restarts.
void AKXPlayerController::GotoLevel(int32 Level)
{
    if (bInMenu && Level == LevelBehind(*this) && BuiltAsPicked())
    {
        bInMenu = false;
        UGameplayStatics::SetGamePaused(this, false);
        CaptureMouse(true);
        Banner("KORVEX", IntroText(), PC_BANNER_GREEN);
        BannerTime = INTRO_SECONDS;
        return;
    }
    if (UKXGameInstance* Instance = InstanceOf(*this))
        Instance->Level = Level;
    Restart();
}

// Handles at most one action per call and returns after it, because a pick can change the page or
// restart the world. The order of the tests decides which key wins when several are pressed.
void AKXPlayerController::MenuInput()
{
    UKXGameInstance* Instance = InstanceOf(*this);
    const int32 Page = Instance ? Instance->MenuPage : PAGE_GAME;
    // The join page takes every key: its boxes are typed into.
    if (bInMenu && Instance && Page == PAGE_JOIN)
    {
        if (KeyPressed(EKeys::Escape))
            MenuBack();
        else
            StepJoinPage();
        return;
    }
    if (KeyPressed(EKeys::O))
    {
        OpenOptions(true);
        return;
    }
    // Works from the pause menu only. The flag and the first page are set on the instance before
    // Restart, so they are in place when the world starts again.
    if (!bInMenu && Instance && KeyPressed(EKeys::M))
    {
        Instance->bShowMenu = true;
        Instance->MenuPage = PAGE_GAME;
        Restart();
        return;
    }
    if (bInMenu && (KeyPressed(EKeys::Escape) || KeyPressed(EKeys::BackSpace)))
    {
        MenuBack();
        return;
    }

    float MouseX = -1.0f;
    float MouseY = -1.0f;
    // The position is read only on a press, and if it cannot be read the click is dropped.
    const bool bClick = KeyPressed(EKeys::LeftMouseButton) && GetMousePosition(MouseX, MouseY);
    const FVector2D Mouse(MouseX, MouseY);
    TArray<FString> Labels;
    int32 Selected = -1;
    MenuChoices(Labels, Selected);
    if (Labels.IsEmpty())
    {
        const bool bJump = CanJump();
        if (bJump)
            for (int32 I = 0; I < NUM_LEVELS; ++I)
                if (KeyPressed(*NUMBER_KEYS[I]))
                {
                    GotoLevel(I);
                    return;
                }
        // Enter or Space starts the level already behind the menu. In the pause menu these keys do
        // nothing here.
        if (bInMenu && (KeyPressed(EKeys::Enter) || KeyPressed(EKeys::SpaceBar)))
        {
            GotoLevel(LevelBehind(*this));
            return;
        }
        if (bClick && OptionsButton.IsInside(Mouse))
        {
            OpenOptions(true);
            return;
        }
        if (bClick && bJump)
            for (int32 I = 0; I < MenuRects.Num(); ++I)
                if (MenuRects[I].IsInside(Mouse))
                {
                    GotoLevel(I);
                    return;
                }
        if (KeyPressed(EKeys::Q))
            UKismetSystemLibrary::QuitGame(this, this);
        return;
    }

    // Enter or Space takes the highlighted choice, but a number key or click in the same frame
    // overrides it: Enter together with Two picks choice 1.
    int32 Pick = KeyPressed(EKeys::Enter) || KeyPressed(EKeys::SpaceBar) ? Selected : -1;
    // Just after a page change the rectangles may still be the last page's, such as two sides
    // against four guns. Clicks are ignored while the counts differ; number keys still work.
    const bool bRectsMatch = MenuRects.Num() == Labels.Num();
    for (int32 I = 0; I < Labels.Num() && I < NUM_LEVELS; ++I)
        if (KeyPressed(*NUMBER_KEYS[I]) || (bClick && bRectsMatch && MenuRects[I].IsInside(Mouse)))
            Pick = I;
    if (Pick >= 0)
        PickMenu(Pick);
    else if (bClick && OptionsButton.IsInside(Mouse))
        OpenOptions(true);
    else if (KeyPressed(EKeys::Q))
        UKismetSystemLibrary::QuitGame(this, this);
}

// Turns a row on the page into an option number. In single player they are the same; multiplayer
// shows a shorter list, so its rows go through a table.
int32 AKXPlayerController::RowOption(const UKXGameInstance& Instance, int32 Row) const
{
    if (Instance.bMultiplayer)
        return MULTI_OPTIONS[std::clamp(Row, 0, MULTI_ROWS - 1)];
    return std::clamp(Row, 0, SINGLE_ROWS - 1);
}

void AKXPlayerController::OpenOptions(bool bOpen)
{
    bOptions = bOpen;
    UKXGameInstance* Instance = InstanceOf(*this);
    if (bOpen)
    {
        // The row is remembered between openings, so one from the longer list is pulled back: in
        // multiplayer 5 is the last.
        OptionRow =
            Instance ? std::min(OptionRow, (Instance->bMultiplayer ? MULTI_ROWS : SINGLE_ROWS) - 1) : 0;
        return;
    }
    UKXScene* Scene = KX::Sc(this);
    // Volume runs in tenths of the master level, so 5 gives 0.45 * 5 / 10 = 0.225. Without an
    // instance the full 0.45 is used.
    if (Scene)
        Scene->Audio.Volume = Instance ? MASTER_VOLUME * Instance->Volume / 10.0 : MASTER_VOLUME;
    // Tanks and squad size are fixed when the level is built, so a change made from the start menu
    // needs a rebuild. bShowMenu brings the menu back afterwards. From the pause menu nothing
    // restarts.
    const AKXGameState* State = KX::GS(this);
    if (Instance && bInMenu && State && !State->bTeamBattle &&
        (Instance->Tanks != State->bBuiltTanks || Instance->SquadSize != State->BuiltSquad))
    {
        Instance->bShowMenu = true;
        Restart();
        return;
    }
    MenuBanner();
}

void AKXPlayerController::StepOptions()
{
    UKXGameInstance* Instance = InstanceOf(*this);
    if (!Instance)
    {
        // The page cannot stay open: closing sets the master volume too.
        OpenOptions(false);
        return;
    }
    if (KeyPressed(EKeys::Escape) || KeyPressed(EKeys::O) || KeyPressed(EKeys::BackSpace))
    {
        OpenOptions(false);
        return;
    }
    // Adding Rows before the remainder keeps it from going negative: with 6 rows, Up from row 0
    // gives (0 - 1 + 6) % 6 = 5.
    const int32 Rows = Instance->bMultiplayer ? MULTI_ROWS : SINGLE_ROWS;
    if (KeyPressed(EKeys::Up) || KeyPressed(EKeys::W))
        OptionRow = (OptionRow - 1 + Rows) % Rows;
    if (KeyPressed(EKeys::Down) || KeyPressed(EKeys::S))
        OptionRow = (OptionRow + 1) % Rows;
    if (KeyPressed(EKeys::Left) || KeyPressed(EKeys::A))
        Instance->ChangeOption(RowOption(*Instance, OptionRow), -1);
    if (KeyPressed(EKeys::Right) || KeyPressed(EKeys::D) || KeyPressed(EKeys::Enter) ||
        KeyPressed(EKeys::SpaceBar))
        Instance->ChangeOption(RowOption(*Instance, OptionRow), +1);

    const bool bLeft = KeyPressed(EKeys::LeftMouseButton);
    const bool bRight = KeyPressed(EKeys::RightMouseButton);
    float MouseX = -1.0f;
    float MouseY = -1.0f;
    if ((bLeft || bRight) && GetMousePosition(MouseX, MouseY))
    {
        const FVector2D Mouse(MouseX, MouseY);
        if (BackButton.IsInside(Mouse))
        {
            OpenOptions(false);
            return;
        }
        // A click also moves the highlight to its row; the left button steps the option up and the
        // right one down.
        for (int32 I = 0; I < OptionRects.Num(); ++I)
            if (OptionRects[I].IsInside(Mouse))
            {
                OptionRow = I;
                Instance->ChangeOption(RowOption(*Instance, I), bLeft ? +1 : -1);
            }
    }
    // Set on each pass, so a new volume is heard while the page is still open.
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.Volume = Instance->Volume * MASTER_VOLUME / 10.0;
}
