/*
 * Drives one player's frame and carries messages between that player and the server. On the local
 * controller, Frame works through hotkeys, options, pause and menu pages, the end of the battle,
 * banners, mouse look and orders, and steps the body last; an open page ends the frame early.
 * KeyDown and KeyPressed merge real keys with bot keys, and a mute flag silences both. Calls named
 * Client or Server hand their arguments to the other side, where the matching _Implementation does
 * the work. A networked client's order is parked in PendingOrder until ApplyPendingOrder runs it
 * through GiveOrder on the server.
 */
#include "KXPlayerController.h"

#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/PlatformTime.h"
#include "Framework/GameplayStatics.h"
#include "Input/InputModes.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/LightComponent.h"
#include "World/RemoteCall.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
const FLinearColor PC_BANNER_GREEN(0.8f, 0.95f, 0.5f, 1.0f);
const FLinearColor WHITE(1.0f, 1.0f, 1.0f, 1.0f);
constexpr double TITLE_SECONDS = 4.5;
constexpr int32 MAX_CLOCK_SAMPLES = 20;
// Returned by SeenTime before the first clock sample; it lies far beyond any real clock reading.
constexpr double NO_SAMPLE_TIME = 1e12;
constexpr double SEEN_LEAD = 0.03; // seconds taken off the estimate
constexpr double KILL_MARKER = 0.25;
constexpr double HIT_MARKER = 0.1;
constexpr int32 JOIN_PAGE = 5;
constexpr double ORDER_CLICK_DB = 4.0; // a networked client's own order
const char* const ENTRY_MAP = "/Engine/Maps/Entry";
constexpr int32 LAST_RECAPTURE = 5;            // the sky light is retaken while fewer than six were done
constexpr double DEFAULT_SENSITIVITY = 0.0005; // radians per mouse count before the 0.35 scale: 100 %
// Against the default of 0.0005, the limits come to 6 % and 600 %.
constexpr double MIN_SENSITIVITY = 0.00003;
constexpr double MAX_SENSITIVITY = 0.003;
constexpr double MOUSE_SCALE = 0.35;
constexpr double SENSITIVITY_NOTE_SECONDS = 1.5;
const FLinearColor NOTE_COLOR(1.0f, 1.0f, 0.8f, 1.0f);
constexpr double BANNER_AFTER_DEATH = 4.0; // a team battle's "KNOCKED OVER" goes after this
} // namespace

AKXPlayerController::AKXPlayerController()
{
    PrimaryActorTick.bCanEverTick = true;
    // Frame must run during a pause, because it reads the key that ends the pause and drives the
    // menu pages.
    PrimaryActorTick.bTickEvenWhenPaused = true;
}

void AKXPlayerController::TickActor(float DeltaTime, ELevelTick TickType,
                                    FActorTickFunction& ThisTickFunction)
{
    APlayerController::TickActor(DeltaTime, TickType, ThisTickFunction);
    // The server also holds controllers for remote players; those have no keys or screen here, so
    // Frame skips them.
    if (IsLocalController())
        Frame(DeltaTime);
}

void AKXPlayerController::PawnLeavingGame()
{
    // The body goes back to the game mode before the base call, which destroys the pawn.
    if (AKXGameMode::Inst)
        AKXGameMode::Inst->GiveBack(GetPawn<AKXPlayer>());
    APlayerController::PawnLeavingGame();
}

void AKXPlayerController::Frame(float DeltaSeconds)
{
    UWorld* World = GetWorld();
    AKXGameState* State = World ? World->GetGameState<AKXGameState>() : nullptr;
    UKXScene* Scene = KX::Sc(this);
    if (!State || !Scene || !State->bStarted)
        return;
    // Cleared every frame, so a bot's trigger pull never carries over into the next one.
    bBotFire = false;
    // After a long hitch the body, the banner timer and the sky light wait advance by
    // MAX_FRAME_SECONDS at most.
    const double Dt = std::clamp(double(DeltaSeconds), 0.0, KX::MAX_FRAME_SECONDS);

    // The sky light is taken again as the level settles: at 0.5, 1.5, 5.5,
    // 14.5, 30.5 and 55.5 s of started frames, then never again.
    if (Scene->Recaptures <= LAST_RECAPTURE)
    {
        Scene->RecaptureWait -= Dt;
        if (Scene->RecaptureWait <= 0.0)
        {
            ++Scene->Recaptures;
            Scene->RecaptureWait = double(Scene->Recaptures) * double(Scene->Recaptures);
            if (Scene->SkyLight && Scene->SkyLight->GetLightComponent())
                Scene->SkyLight->GetLightComponent()->RecaptureSky();
        }
    }
    UKXGameInstance* Instance = World->GetGameInstance<UKXGameInstance>();
    AKXPlayer* Body = GetPawn<AKXPlayer>();
    StepSensitivity(Instance);
    if (KeyPressed(EKeys::F))
        ConsoleCommand("ToggleFullscreen");
    DevOptions(Instance);
    DevMenu();

    // A networked client's body keeps moving and counting while a page is up, with every key up.
    const bool bEnginePaused = UGameplayStatics::IsGamePaused(this);
    const bool bPage = bOptions || bInMenu || bPaused || bEnginePaused;
    if (GetNetMode() == NM_Client && Body && Body->bSetUp && bPage)
    {
        // The mute makes KeyDown and KeyPressed return false during this step. It must be lifted
        // straight after, or the options and menu code below would see no keys either.
        bMuteInput = true;
        Body->Step(Dt);
        bMuteInput = false;
    }
    if (bOptions)
    {
        StepOptions();
        return;
    }
    // Either kind of pause counts as paused, so the key resumes if bPaused or the engine's own
    // pause is set. The main menu can't be left this way.
    if ((KeyPressed(EKeys::Escape) || KeyPressed(EKeys::P)) && !bInMenu)
        SetPaused(!bPaused && !bEnginePaused);
    // The engine's pause is asked for again instead of using bEnginePaused, since SetPaused may
    // just have changed it.
    if (bInMenu || bPaused || UGameplayStatics::IsGamePaused(this))
    {
        MenuInput();
        return;
    }
    // True means the game is quitting or a new level is being opened, so nothing more is done with
    // this one. Otherwise the frame goes on after the battle's end.
    if (State->bOver && StepOver(Instance, Body, State))
        return;
    if (BannerTime > 0.0)
    {
        BannerTime -= Dt;
        // A banner standing when the battle is over is not wiped by the title's timer.
        if (BannerTime <= 0.0 && !State->bOver)
            Banner("", "", WHITE);
    }
    if (!Body || !Body->bSetUp)
        return;

    if (Instance && HasPlayerInput() && !bNoCapture)
    {
        const double MouseX = GetInputAnalogKeyState(EKeys::MouseX);
        const double MouseY = GetInputAnalogKeyState(EKeys::MouseY);
        if (MouseX != 0.0 || MouseY != 0.0)
        {
            // Mouse counts are already the movement since the last frame, so they are not
            // multiplied by Dt. At the default, 0.0005 * 0.35 gives 0.000175 radians per count,
            // and 1000 counts turn the view by 0.175 radians, about 10 degrees.
            const double Scale = Instance->Sensitivity * MOUSE_SCALE;
            Body->Look(Scale * MouseX, (Instance->InvertY ? -Scale : Scale) * MouseY);
        }
    }
    if (State->bActive && !State->bOver && Body->bAlive)
    {
        const FKey* OrderKeys[] = {&EKeys::One, &EKeys::Two, &EKeys::Three, &EKeys::Four};
        // One order a frame at most: if several keys go down together, the lowest number wins.
        // Keys One to Four give orders 0 to 3.
        for (int32 O = 0; O < 4; ++O)
            if (KeyPressed(*OrderKeys[O]))
            {
                GiveOrder(O);
                break;
            }
    }
    if (State->bTeamBattle && !Body->bAlive && Body->DeadTime > BANNER_AFTER_DEATH && !BannerTitle.IsEmpty())
        Banner("", "", WHITE);
    DevDie(State, Body);
    BotAim();
    Body->Step(Dt);
    DevShots(DeltaSeconds);
}

// The two factors are inverses (0.8 * 1.25 = 1), so one press of each returns to the start unless
// a limit was hit. From the default, the right bracket gives 0.000625, shown as 125 %. The value
// is saved at each press.
void AKXPlayerController::StepSensitivity(UKXGameInstance* Instance)
{
    if (!Instance)
        return;
    double Factor = 0.0;
    if (KeyPressed(EKeys::LeftBracket))
        Factor = 0.8;
    else if (KeyPressed(EKeys::RightBracket))
        Factor = 1.25;
    else
        return;
    Instance->Sensitivity = std::clamp(Instance->Sensitivity * Factor, MIN_SENSITIVITY, MAX_SENSITIVITY);
    Instance->Save();
    NoteText = FString::Printf("Mouse sensitivity %d%%",
                               int32(std::floor(Instance->Sensitivity / DEFAULT_SENSITIVITY * 100.0 + 0.5)));
    NoteTime = SENSITIVITY_NOTE_SECONDS;
    NoteColor = NOTE_COLOR;
}

bool AKXPlayerController::StepOver(UKXGameInstance* Instance, const AKXPlayer* Body,
                                   const AKXGameState* State)
{
    if (KeyPressed(EKeys::Q))
    {
        UKismetSystemLibrary::QuitGame(this, this);
        return true;
    }
    if (!KeyPressed(EKeys::Enter) || GetNetMode() != NM_Standalone)
        return false;
    // A multiplayer setup draws a random level and records the one just played. Otherwise a win
    // moves on by one, with level 9 wrapping to 0, and a loss leaves Level as it was. The choice
    // sits in the game instance because that outlives the level change in Restart.
    if (Instance && Instance->bMultiplayer)
    {
        Instance->LastLevel = State->LevelIndex;
        Instance->Level = Instance->RandomLevel(10);
    }
    else if (Instance && Body && State->Winner == Body->Team)
    {
        Instance->bRideInNext = Body->Truck != nullptr;
        Instance->Level = (State->LevelIndex + 1) % 10;
    }
    Restart();
    return true;
}

void AKXPlayerController::Restart()
{
    UGameplayStatics::SetGamePaused(this, false);
    UGameplayStatics::OpenLevel(this, FName(ENTRY_MAP), true);
}

bool AKXPlayerController::KeyDown(const FKey& Key) const
{
    if (bMuteInput)
        return false;
    return IsInputKeyDown(Key) || BotKey(Key) || (bBotFire && Key == EKeys::LeftMouseButton);
}

bool AKXPlayerController::KeyPressed(const FKey& Key) const
{
    if (bMuteInput)
        return false;
    return WasInputKeyJustPressed(Key) || BotKey(Key) || (bBotFire && Key == EKeys::LeftMouseButton);
}

void AKXPlayerController::CaptureMouse(bool bCapture)
{
    if (bCapture)
    {
        SetInputMode(FInputModeGameOnly());
        bShowMouseCursor = false;
        // Drops keys still held from the menu, so they don't act on the body once play resumes.
        FlushPressedKeys();
        return;
    }
    SetInputMode(FInputModeGameAndUI()
                     .SetLockMouseToViewportBehavior(EMouseLockMode::DoNotLock)
                     .SetHideCursorDuringCapture(false));
    bShowMouseCursor = true;
}

void AKXPlayerController::SetPaused(bool bPause)
{
    // Only a standalone game stops the world. In a networked one bPaused just opens the page for
    // this player while the battle runs on.
    if (GetNetMode() == NM_Standalone)
        UGameplayStatics::SetGamePaused(this, bPause);
    bPaused = bPause;
    CaptureMouse(!bPause);
    if (bPause)
        MenuBanner();
    else if (const AKXGameState* State = KX::GS(this); !State || !State->bOver)
        Banner("", "", WHITE);
}

// Shows the title and sets up the mouse as play begins. With bMenu set, the later steps override
// that: the game is paused in any net mode, the cursor is freed and the menu's banner replaces the
// title.
void AKXPlayerController::BattleReady(bool bMenu)
{
    Banner("KORVEX", IntroText(), PC_BANNER_GREEN);
    BannerTime = TITLE_SECONDS;
    const char* Cmd = FCommandLine::Get();
    // Either form of the switch leaves the mouse free, and Frame then ignores mouse movement too.
    bNoCapture = FParse::Param(Cmd, "kxshot") || FParse::Contains(Cmd, "-kxshot=");
    CaptureMouse(!bNoCapture);
    if (!bMenu)
        return;
    bInMenu = true;
    UGameplayStatics::SetGamePaused(this, true);
    SetInputMode(FInputModeGameAndUI()
                     .SetLockMouseToViewportBehavior(EMouseLockMode::DoNotLock)
                     .SetHideCursorDuringCapture(false));
    bShowMouseCursor = true;
    MenuBanner();
}

void AKXPlayerController::Banner(const FString& Title, const FString& Sub, const FLinearColor& Color)
{
    // On the server's copy of a remote player the text is sent on; ClientBanner_Implementation
    // calls Banner again over there, where the controller is local and the text is stored.
    if (!IsLocalController())
    {
        ClientBanner(Title, Sub, Color);
        return;
    }
    BannerTitle = Title;
    BannerSub = Sub;
    BannerColor = Color;
}

FString AKXPlayerController::IntroText() const
{
    const AKXGameState* State = KX::GS(this);
    const AKXPlayer* Body = GetPawn<AKXPlayer>();
    // Team 0, or a player with no body yet, gets the scene's own intro; any other team gets the
    // defender's text.
    if (Body && Body->Team != 0)
        return FString::Printf(
            "You are with the Germans, holding %s.\nThe Americans are coming: keep them off your line.",
            *FKXLevelBuilder::LevelName(std::clamp(State ? State->LevelIndex : 0, 0, 9)));
    const UKXScene* Scene = KX::Sc(this);
    return Scene ? Scene->Def.Intro : FString();
}

void AKXPlayerController::GiveOrder(int32 O)
{
    if (GetNetMode() == NM_Client)
    {
        // The server's order does the rest; the click is the player's own feedback.
        ServerOrder(O);
        UKXScene* Scene = KX::Sc(this);
        if (const AKXPlayer* Body = GetPawn<AKXPlayer>(); Body && Scene)
            Scene->Audio.PlayAt("click", Body->Feet(), ORDER_CLICK_DB);
        return;
    }
    if (AKXPlayer* Body = GetPawn<AKXPlayer>(); Body && AKXGameMode::Inst)
        AKXGameMode::Inst->SetOrder(Body, O);
}

// Estimates the server's clock as the median offset plus local time, less SEEN_LEAD. The median
// keeps one late packet from shifting the result. Offsets 5.00, 5.02 and 4.70 sort to a middle of
// 5.02; at local time 100 that gives 105.02 - 0.03 = 104.99. With an even count the upper of the
// two middle values is taken.
double AKXPlayerController::SeenTime() const
{
    if (ClockSamples.IsEmpty())
        return NO_SAMPLE_TIME;
    // Sorts a copy, because ClientClock_Implementation relies on arrival order to drop the oldest
    // sample.
    TArray<double> Sorted = ClockSamples;
    std::sort(Sorted.begin(), Sorted.end());
    return Sorted[Sorted.Num() / 2] + FPlatformTime::Seconds() - SEEN_LEAD;
}

void AKXPlayerController::ServerOrder(int32 O)
{
    KX_SEND_REMOTE(ServerOrder, O);
}

void AKXPlayerController::ServerReady()
{
    KX_SEND_REMOTE(ServerReady);
}

void AKXPlayerController::ClientBanner(const FString& Title, const FString& Sub, const FLinearColor& Color)
{
    KX_SEND_REMOTE(ClientBanner, Title, Sub, Color);
}

void AKXPlayerController::ClientNote(const FString& Text, float Secs, const FLinearColor& Color)
{
    KX_SEND_REMOTE(ClientNote, Text, Secs, Color);
}

void AKXPlayerController::ClientRefused(const FString& Why)
{
    KX_SEND_REMOTE(ClientRefused, Why);
}

void AKXPlayerController::ClientHit(bool bKill)
{
    KX_SEND_REMOTE(ClientHit, bKill);
}

void AKXPlayerController::ClientShowSure(const TArray<FKXShown>& What)
{
    KX_SEND_REMOTE(ClientShowSure, What);
}

void AKXPlayerController::ClientClock(double Now)
{
    KX_SEND_REMOTE(ClientClock, Now);
}

void AKXPlayerController::ClientShow(const TArray<FKXShown>& What)
{
    KX_SEND_REMOTE(ClientShow, What);
}

void AKXPlayerController::ClientRefused_Implementation(const FString& Why)
{
    // The reason and the page to open are left in the game instance, since this controller does
    // not survive the Restart below.
    if (UKXGameInstance* Instance = GetWorld() ? GetWorld()->GetGameInstance<UKXGameInstance>() : nullptr)
    {
        Instance->FailText = Why;
        Instance->bShowMenu = true;
        Instance->MenuPage = JOIN_PAGE;
    }
    Restart();
}

void AKXPlayerController::ClientHit_Implementation(bool bKill)
{
    // Lets server code call this directly: a remote player's copy passes the hit on, and the
    // owning client stores it.
    if (!IsLocalController())
    {
        ClientHit(bKill);
        return;
    }
    bHitKill = bKill;
    HitTime = bKill ? KILL_MARKER : HIT_MARKER;
}

void AKXPlayerController::ClientClock_Implementation(double Now)
{
    // Server time minus local time at arrival, so each sample is too low by the message's travel
    // time. Only the latest 20 are kept, which lets the estimate follow a changing connection.
    ClockSamples.Add(Now - FPlatformTime::Seconds());
    if (ClockSamples.Num() > MAX_CLOCK_SAMPLES)
        ClockSamples.RemoveAt(0);
}

// Plays events just as ClientShow does; the two differ only in the last argument of their
// registration below.
void AKXPlayerController::ClientShowSure_Implementation(const TArray<FKXShown>& What)
{
    ClientShow_Implementation(What);
}

void AKXPlayerController::ClientShow_Implementation(const TArray<FKXShown>& What)
{
    if (AKXGameState* State = KX::GS(this))
        for (const FKXShown& Event : What)
            State->Play(Event);
}

void AKXPlayerController::ClientBanner_Implementation(const FString& Title, const FString& Sub,
                                                      const FLinearColor& Color)
{
    Banner(Title, Sub, Color);
}

void AKXPlayerController::ClientNote_Implementation(const FString& Text, float Secs,
                                                    const FLinearColor& Color)
{
    if (!IsLocalController())
    {
        ClientNote(Text, Secs, Color);
        return;
    }
    NoteText = Text;
    NoteColor = Color;
    NoteTime = Secs;
}

void AKXPlayerController::ServerOrder_Implementation(int32 O)
{
    // Each order fans out into reliable notes to the whole side: of the
    // orders one client sends within a server frame only the last counts
    // (the director's frame applies it).
    if (O >= 0 && O <= 3)
        PendingOrder = O;
}

void AKXPlayerController::ApplyPendingOrder()
{
    const int32 O = PendingOrder;
    // Cleared before the checks, so an order that comes while the player is dead or the battle is
    // not active is dropped, not kept for later. -1 stands for no order.
    PendingOrder = -1;
    const AKXPlayer* Body = GetPawn<AKXPlayer>();
    const AKXGameState* State = KX::GS(this);
    // Repeats the client's own conditions against the server's state, which may have changed while
    // the order was on its way. GiveOrder then takes its server branch and reaches the game mode.
    if (O >= 0 && Body && Body->bAlive && State && State->bActive && !State->bOver)
        GiveOrder(O);
}

void AKXPlayerController::ServerReady_Implementation()
{
    if (AKXGameMode::Inst)
        AKXGameMode::Inst->PlayerReady(this);
}

// The third argument names the side that runs the _Implementation. The last is true for calls that
// must arrive, and false for clock samples and plain show events, where a lost one is soon
// followed by others or can be missed.
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ServerOrder, Server, true)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ServerReady, Server, true)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ClientBanner, Client, true)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ClientNote, Client, true)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ClientRefused, Client, true)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ClientHit, Client, true)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ClientShowSure, Client, true)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ClientClock, Client, false)
IMPLEMENT_REMOTE_CALL(AKXPlayerController, ClientShow, Client, false)
