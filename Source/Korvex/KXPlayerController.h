#pragma once
// AKXPlayerController: a person's controller. On the server it carries the
// player's login choices and his ready flag; on the player's own machine it
// holds what the HUD draws for him (banner, note, hit marker, red flash,
// menu state) and drives the local frame. The battle core shows a player
// banners and notes through it without caring where he sits: a local
// controller takes them into its fields, a remote one gets a client call.
// - Colours go to the HUD as they stand; times are seconds.
// - GiveOrder on a networked client sends ServerOrder and clicks at the
//   body's feet; elsewhere it hands the order to the director at once.
// - BattleReady captures the mouse unless the command line holds "kxshot"
//   (a word) or "-kxshot="; with the menu it pauses the game.

#include "Core/Array.h"
#include "Core/Box2D.h"
#include "Core/Color.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"
#include "Framework/Controller.h"
#include "KXNet.h"

class AKXGameState;
class AKXPlayer;
class UKXGameInstance;

UCLASS()
class AKXPlayerController : public APlayerController
{
    GENERATED_BODY()

public:
    AKXPlayerController();

    void TickActor(float DeltaTime, ELevelTick TickType, FActorTickFunction& ThisTickFunction) override;
    // The controller leaves with a body: the director gives it back to the AI first.
    void PawnLeavingGame() override;

    // One local frame (menus, keys, the body's step).
    void Frame(float DeltaSeconds);
    // Keys by engine key name; false while bMuteInput is set.
    bool KeyDown(const FKey& Key) const;
    bool KeyPressed(const FKey& Key) const;
    // True: game-only input, cursor hidden, keys flushed; false: game and interface, cursor shown.
    void CaptureMouse(bool bCapture);
    // Pauses or resumes (the engine only in a standalone game).
    void SetPaused(bool bPause);

    // A battle has been set up for this player: title banner, mouse capture,
    // and with bMenu the start menu over a paused game.
    void BattleReady(bool bMenu);
    // A banner on this player's screen (local fields or ClientBanner).
    void Banner(const FString& Title, const FString& Sub, const FLinearColor& Color);
    // The text under the title banner: the level's intro.
    FString IntroText() const;
    // The banner of the menus as they stand: the start menu's page, its
    // level start, or the pause menu.
    void MenuBanner();
    // The labels of the start menu's page and the selected one (-1); none
    // outside the start menu, without a game instance, and on pages 3 and 5.
    void MenuChoices(TArray<FString>& Labels, int32& Selected) const;
    // A pick on the start menu's page, then its banner (unless a level started).
    void PickMenu(int32 Choice);
    // One page back (nothing on the first), then the banner.
    void MenuBack();
    // Closes the menu over the battle behind it when that is the one picked, else rebuilds for Level.
    void GotoLevel(int32 Level);
    // The battle behind the menu has the picked side, gun and kind of battle.
    bool BuiltAsPicked() const;
    // Any level may be picked: no game instance, or "Jump to any level" outside multiplayer.
    bool CanJump() const;
    // Opens or closes the options page; closing in the start menu rebuilds a
    // campaign battle whose tanks or squad size no longer match.
    void OpenOptions(bool bOpen);
    // A squad order from this player (0 follow, 1 hold, 2 move to the marker, 3 attack).
    void GiveOrder(int32 O);
    // The join page's frame: focus, clicks, typing into the name or address
    // box, Enter. Nothing while a join is under way.
    void StepJoinPage();
    // Travels to the server with "%s?Nick=%s?Side=%d?Gun=%s" after saving the
    // settings; ignored while a join is under way.
    void Join();
    // The estimate of the server's platform clock now; 1e12 before any sample.
    double SeenTime() const;
    // Unpauses and opens the entry map, whose director starts the next battle.
    void Restart();
    // The options page's frame.
    void StepOptions();
    // The test autopilot: the menu walk, the aim, the screenshots.
    void DevMenu();
    void BotAim();
    void DevShots(float DeltaSeconds);
    // Whether the autopilot holds Key now ("kxwalk", "kxloot", "kxnade=", "kxhunt").
    bool BotKey(const FKey& Key) const;

    // Remote calls: to the server, reliable.
    void ServerOrder(int32 O);
    void ServerReady();
    // To the owning client: reliable.
    void ClientBanner(const FString& Title, const FString& Sub, const FLinearColor& Color);
    void ClientNote(const FString& Text, float Secs, const FLinearColor& Color);
    void ClientRefused(const FString& Why);
    void ClientHit(bool bKill);
    void ClientShowSure(const TArray<FKXShown>& What);
    // To the owning client: unreliable.
    void ClientClock(double Now);
    void ClientShow(const TArray<FKXShown>& What);

    void ClientRefused_Implementation(const FString& Why);
    void ClientHit_Implementation(bool bKill);
    void ClientClock_Implementation(double Now);
    void ClientShowSure_Implementation(const TArray<FKXShown>& What);
    void ClientShow_Implementation(const TArray<FKXShown>& What);
    void ClientBanner_Implementation(const FString& Title, const FString& Sub, const FLinearColor& Color);
    void ClientNote_Implementation(const FString& Text, float Secs, const FLinearColor& Color);
    void ServerOrder_Implementation(int32 O);
    // Server: gives the last order received this frame, when its body may
    // still give one; called by the director once per frame.
    void ApplyPendingOrder();
    void ServerReady_Implementation();

    int32 Side = 0;          // side asked for at login (option Side), server
    FString Gun;             // weapon key asked for at login (option Gun), server
    FString Nick;            // cleaned, de-duplicated nick from login (option Nick), server
    bool bReady = false;     // the client has reported ready
    int32 PendingOrder = -1; // server: the last order received this frame, -1 none
    bool bInMenu = false;    // the start menu or the join page is up
    bool bPaused = false;    // the pause page is up
    bool bNoCapture = false; // the mouse is never captured (test screenshots)
    FString BannerTitle;     // empty: no banner
    FString BannerSub;
    FLinearColor BannerColor = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f);
    FString NoteText; // empty: no note
    FLinearColor NoteColor = FLinearColor(1.0f, 1.0f, 0.8f, 1.0f);
    double NoteTime = 0.0;
    double HitTime = 0.0;
    bool bHitKill = false;
    double RedFlash = 0.0; // 0..1
    TArray<FBox2D> MenuRects;
    bool bOptions = false;
    int32 OptionRow = 0;
    TArray<FBox2D> OptionRects;
    FBox2D OptionsButton;
    FBox2D BackButton;
    bool bMuteInput = false;
    int32 JoinField = 0;
    TArray<double> ClockSamples; // server clock minus local clock, the last 20
    double BannerTime = 0.0;     // 0: the banner stays until replaced
    bool bBotFire = false;
    double HuntTime = 0.0;

private:
    // The frame's phases: the bracket keys, the pages' input, the keys after a battle.
    void StepSensitivity(UKXGameInstance* Instance);
    // The keys and clicks of the start menu, the pause menu and the join page.
    void MenuInput();
    // The option shown on a row of the options page in the current mode.
    int32 RowOption(const UKXGameInstance& Instance, int32 Row) const;
    // The options shots of "kxoptions=" and the death of "kxdie=".
    void DevOptions(const UKXGameInstance* Instance);
    void DevDie(const AKXGameState* State, AKXPlayer* Body);
    // True when the frame ends here (quitting, or the next battle asked for).
    bool StepOver(UKXGameInstance* Instance, const AKXPlayer* Body, const AKXGameState* State);
};

namespace KXTest
{
// Forgets the autopilot's once-per-process switches, schedules and counters
// so that a test can read them again. The game never calls it.
void ResetAutopilot();
} // namespace KXTest
