// The test autopilot and the scripted screenshots: keys pressed on the
// battle clock, aiming and firing at the nearest enemy in sight, hunting,
// the walk through the start menu, the options shots, a death on the clock,
// and the battle screenshots with their PNG writer. Every switch is read
// once per process; counters and schedules live as long as the process.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/Image.h"
#include "Core/Paths.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Framework/CameraComponent.h"
#include "Render/Screenshot.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace
{
constexpr double DEG = 0.017453292;
constexpr double PRESS_WINDOW = 0.05; // seconds of clock a scripted press lasts
// Seconds without a clear line to an enemy before BotKey starts walking and BotAim starts steering
// toward the nearest one.
constexpr double HUNT_AFTER = 2.0;
constexpr double SIGHT_RANGE = 60.0;
constexpr uint32 SIGHT_MASK = 17;
constexpr double AIM_HEIGHT = 1.1;
// With BURST_PERIOD this makes a rhythm on the battle clock: trigger down from 0 to 0.3 s, from
// 2.4 to 2.7 s and so on, as long as a target is in sight.
constexpr double BURST = 0.3;
constexpr double BURST_PERIOD = 2.4;
constexpr double DIE_DAMAGE = 999.0;
// DevMenu counts from 0, so counter 239 is its 240th call. It is also the first value from here on
// for which (C + 1) is a multiple of WALK_STEP.
constexpr int32 WALK_START = 239; // the menu walk's first frame counter
constexpr int32 WALK_STEP = 60;
// Choices for PickMenu, indexed by A / 120 in DevMenu: one for each of the walk's first four
// picks.
constexpr int32 MENU_PICKS[4] = {1, 0, 1, 2};
constexpr int32 NOTICE_FRAMES = 90;

// Switches, schedules and counters shared by the key, aim and screenshot steps. They sit outside
// the controller, so they outlive any single one.
struct FAutopilot
{
    bool bRead = false;
    bool bWalk = false;
    bool bLoot = false;
    double NadePeriod = 0.0; // 0: no grenades
    bool bBot = false;
    bool bHunt = false;
    bool bDie = false;
    double DieAt = 0.0;
    // DevShots.
    bool bShotsRead = false;
    FString ShotDir;
    TArray<double> ShotTimes{8.0, 25.0};
    // Shots requested so far, which is also the index of the next time in ShotTimes. File names
    // use the value after the increment, so they start at shot1.png.
    int32 NextShot = 0;
    int32 Order = 4;
    // DevMenu and the options shots.
    bool bMenuRead = false;
    FString MenuDir;
    int32 MenuCalls = 0;
    int32 OptionFrames = 0;
    int32 NoticeFrames = 0;
    FString OptionsDir;
    bool bHandlerBound = false;
};

void WriteScreenshot(int32 Width, int32 Height, const TArray<FColor>& Pixels);

FAutopilot& Autopilot()
{
    static FAutopilot Pilot;
    if (!Pilot.bRead)
    {
        Pilot.bRead = true;
        const char* Cmd = FCommandLine::Get();
        Pilot.bWalk = FParse::Param(Cmd, "kxwalk");
        Pilot.bLoot = FParse::Param(Cmd, "kxloot");
        Pilot.bBot = FParse::Param(Cmd, "kxbot");
        Pilot.bHunt = FParse::Param(Cmd, "kxhunt");
        double Value = 0.0;
        // A zero or negative period leaves 0, which BotKey takes as no grenades and so never
        // passes to fmod as a divisor.
        if (FParse::Value(Cmd, "kxnade=", Value) && Value > 0.0)
            Pilot.NadePeriod = Value;
        Pilot.bDie = FParse::Value(Cmd, "kxdie=", Pilot.DieAt);
        FParse::Value(Cmd, "kxoptions=", Pilot.OptionsDir);
        int32 Order = 4;
        if (FParse::Value(Cmd, "kxorder=", Order))
            Pilot.Order = Order;
    }
    // Bound on the first call of any frame step, so the menu walk's and the
    // options' shots are written though no battle frame has run yet.
    if (!Pilot.bHandlerBound)
    {
        Pilot.bHandlerBound = true;
        FScreenshotRequest::OnScreenshotCaptured().AddLambda(&WriteScreenshot);
    }
    return Pilot;
}

FString InFolder(const FString& Dir, const FString& File)
{
    // Callers check for an empty folder first, because an empty Dir would give a path at the root:
    // "" and "menu.png" make "/menu.png".
    return Dir.EndsWith("/") ? Dir + File : Dir + "/" + File;
}

// The captured frame goes to the pending request's file; nothing without one.
void WriteScreenshot(int32 Width, int32 Height, const TArray<FColor>& Pixels)
{
    const FString& Name = FScreenshotRequest::GetFilename();
    if (Name.IsEmpty())
        return;
    TArray<uint8> Png;
    if (!FImageUtils::PNGCompressImageArray(Width, Height, Pixels, Png))
        return;
    std::ofstream Out(Name.Std(), std::ios::binary);
    if (Out)
        Out.write(reinterpret_cast<const char*>(Png.GetData()), Png.Num());
}

double Heading(const FVector& From, const FVector& To)
{
    // Yaw 0 looks along -Z and grows toward -X: a target straight along -X gives atan2(1, 0), a
    // quarter turn. DrawGunMarker in the HUD uses the same convention for the barrel.
    return std::atan2(-(To.X - From.X), -(To.Z - From.Z));
}
} // namespace

void KXTest::ResetAutopilot()
{
    const bool bBound = Autopilot().bHandlerBound;
    Autopilot() = FAutopilot();
    Autopilot().bHandlerBound = bBound;
}

// Answers whether the script holds a key down right now. The tests run in order of rank: grenades,
// looting, hunting, then the walk, and a key that an earlier test settles does not reach the later
// ones.
bool AKXPlayerController::BotKey(const FKey& Key) const
{
    const AKXGameState* State = KX::GS(this);
    if (!State || !State->bActive)
        return false;
    const FAutopilot& Pilot = Autopilot();
    const double T = State->Clock;
    // With a period of 5, G is down for clock 0 to 0.05, 5 to 5.05 and so on, the first press
    // coming right at the start of the battle.
    if (Key == EKeys::G && Pilot.NadePeriod > 0.0)
        return std::fmod(T, Pilot.NadePeriod) < PRESS_WINDOW;
    if (Key == EKeys::E && Pilot.bLoot)
        return true;
    // BotAim raises HuntTime and clears it on sight of an enemy. While it is over the limit, W is
    // held and Space tapped every 1.5 s; other keys still follow the walk script if that is on.
    if (HuntTime > HUNT_AFTER)
    {
        if (Key == EKeys::W)
            return true;
        if (Key == EKeys::SpaceBar)
            return std::fmod(T, 1.5) < PRESS_WINDOW;
    }
    if (!Pilot.bWalk)
        return false;
    // One 12 s round: forward, right from 3 to 5, back from 5 to 7, crouched from 7 to 10, aiming
    // from 10.5 to the end. Sprint and a jump fall in its first two seconds.
    const double U = std::fmod(T, 12.0);
    // The two ranges join across the end of the round, so W stays down for six seconds in a row,
    // from 9 through 12 to 3.
    if (Key == EKeys::W)
        return U > 9.0 || U < 3.0;
    if (Key == EKeys::D)
        return U > 3.0 && U < 5.0;
    if (Key == EKeys::S)
        return U > 5.0 && U < 7.0;
    if (Key == EKeys::LeftShift)
        return U < 2.0;
    if (Key == EKeys::LeftControl)
        return U > 7.0 && U < 10.0;
    if (Key == EKeys::SpaceBar)
        return U > 1.0 && U < 1.1;
    if (Key == EKeys::RightMouseButton)
        return U > 10.5;
    return false;
}

// Turns the body toward an enemy and decides on firing, while BotKey supplies the movement. A dead
// body just looks around; a living one first steers the hunt, then lets a visible target override
// that heading.
void AKXPlayerController::BotAim()
{
    AKXPlayer* Body = GetPawn<AKXPlayer>();
    const FAutopilot& Pilot = Autopilot();
    if (!Pilot.bBot || !Body)
        return;
    if (!Body->bAlive)
    {
        // A fixed step per call, so the turn is faster at higher frame rates.
        Body->DeadYaw += 0.01;
        Body->Pitch = std::clamp(Body->Pitch, Body->bFloating ? -1.5 : -1.2, 1.45);
        if (Body->bFloating)
            Body->bFloatLook = true;
        return;
    }
    const AKXGameState* State = KX::GS(this);
    const UKXScene* Scene = KX::Sc(this);
    if (!State || !Scene || !State->bActive || State->bOver)
        return;
    TArray<const AActor*> Targets;
    for (const AKXSoldier* Soldier : Scene->TeamSoldiers[Body->Team == 1 ? 0 : 1])
        if (IsValid(Soldier) && Soldier->bAlive)
            Targets.Add(Soldier);
    // Persons inside a tank are left out, so the bot does not aim at a driver.
    for (const AKXPlayer* Other : Scene->Players)
        if (IsValid(Other) && Other != Body && Other->Team != Body->Team && Other->bAlive && !Other->Tank)
            Targets.Add(Other);
    // The eye is converted to game coordinates because Heading and the pitch below work with Y up
    // and yaw in the X-Z plane, the same space as KX::PosOf.
    const FVector Eye =
        KX::GamePoint(Body->Cam ? Body->Cam->GetComponentLocation() : Body->GetActorLocation());
    const double T = State->Clock;

    if (Pilot.bHunt)
    {
        HuntTime += GetWorld()->GetDeltaSeconds();
        const AActor* Nearest = nullptr;
        double NearestD = 0.0;
        for (const AActor* Target : Targets)
        {
            // Nearest by plain distance, with no limit and no sight test, since hunting is meant
            // for enemies the body cannot see yet.
            const double D = (KX::PosOf(Target) - Eye).Size();
            if (!Nearest || D < NearestD)
            {
                Nearest = Target;
                NearestD = D;
            }
        }
        if (Nearest && HuntTime > HUNT_AFTER)
        {
            // The heading swings up to 1.3 rad, about 74 degrees, to either side of the target
            // over some 14 s, so the path weaves instead of pressing straight into whatever stands
            // between.
            Body->SetYaw(Heading(Eye, KX::PosOf(Nearest)) + 1.3 * std::sin(0.45 * T));
            Body->Pitch = 0.0;
        }
    }

    // Best shrinks to each visible target's distance, so later candidates must be nearer to
    // replace the aim, and the nearest visible one wins whatever the order of the list. The
    // distance test comes first and saves the ray for those that cannot win.
    double Best = SIGHT_RANGE;
    for (const AActor* Target : Targets)
    {
        const FVector Aim = KX::PosOf(Target) + FVector(0.0, AIM_HEIGHT, 0.0);
        const double D = (Aim - Eye).Size();
        if (D >= Best || KX::Ray(GetWorld(), Eye, Aim, SIGHT_MASK, Body, Target).bHit)
            continue;
        // Clearing the timer ends the hunt at once: BotKey lets go of W and Space, and two more
        // seconds without sight must pass before it resumes.
        HuntTime = 0.0;
        Body->SetYaw(Heading(Eye, Aim) + 0.03 * std::sin(2.3 * T));
        // The height difference over the distance is the sine of the pitch: 3 up at distance 6
        // gives 30 degrees. The clamp keeps rounding just past 1 from turning the angle into NaN.
        Body->Pitch = std::asin(std::clamp((Aim.Y - Eye.Y) / D, -1.0, 1.0));
        bBotFire = std::fmod(T, BURST_PERIOD) < BURST;
        Best = D;
    }
}

void AKXPlayerController::DevShots(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FAutopilot& Pilot = Autopilot();
    AKXPlayer* Body = GetPawn<AKXPlayer>();
    if (!Pilot.bShotsRead)
    {
        Pilot.bShotsRead = true;
        const char* Cmd = FCommandLine::Get();
        FParse::Value(Cmd, "kxshot=", Pilot.ShotDir);
        FString At;
        if (FParse::Value(Cmd, "kxshotat=", At))
        {
            TArray<FString> Parts;
            At.ParseIntoArray(Parts, ",", true);
            // Giving the switch replaces both default times, even if its list yields none.
            Pilot.ShotTimes.Reset();
            for (const FString& Part : Parts)
            {
                const double Time = Part.TryToDouble().value_or(0.0);
                // Unreadable or non-finite entries become 0 and keep their place. An infinite time
                // would never come due and would hold back those after it, because the schedule is
                // worked off strictly in list order.
                Pilot.ShotTimes.Add(std::isfinite(Time) ? Time : 0.0);
            }
        }
        double Degrees = 0.0;
        if (Body && FParse::Value(Cmd, "kxyaw=", Degrees))
            Body->SetYaw(Degrees * DEG);
        if (Body && FParse::Value(Cmd, "kxpitch=", Degrees))
            Body->Pitch = Degrees * DEG;
    }
    const AKXGameState* State = KX::GS(this);
    if (Pilot.ShotDir.IsEmpty() || !State || Pilot.NextShot >= Pilot.ShotTimes.Num() ||
        State->Clock <= Pilot.ShotTimes[Pilot.NextShot])
        return;
    ++Pilot.NextShot;
    FScreenshotRequest::RequestScreenshot(
        InFolder(Pilot.ShotDir, FString::Printf("shot%d.png", Pilot.NextShot)), false, false);
    if (Pilot.NextShot == 1 && !State->bCleared)
    {
        // The switch counts orders from 1 as the keys do, GiveOrder from 0: 2 becomes 1 and 4
        // becomes 3. Values above 4 count as 4, those below 2 as the first order.
        const int32 O = std::min(Pilot.Order, 4);
        GiveOrder(O < 2 ? 0 : O - 1);
    }
}

void AKXPlayerController::DevMenu()
{
    FAutopilot& Pilot = Autopilot();
    // Counts each call, in the menu or not, so the walk's steps are tied to frames since the start
    // and not to when the menu opened.
    const int32 C = Pilot.MenuCalls++;
    if (!Pilot.bMenuRead)
    {
        Pilot.bMenuRead = true;
        FParse::Value(FCommandLine::Get(), "kxmenu=", Pilot.MenuDir);
    }
    if (Pilot.MenuDir.IsEmpty() || !bInMenu || C < WALK_START || (C + 1) % WALK_STEP != 0)
        return;
    const int32 A = C - WALK_START;
    // Steps of 60 frames alternate between a shot and an action. A = 0 shoots menu0.png, 60 picks
    // entry 0, 120 shoots menu1.png, up to 420 with entry 3; after menu4.png at 480, step 540
    // joins. Testing A > 479 before the pick keeps the index inside the four entries.
    if ((A / WALK_STEP) % 2 == 0)
        FScreenshotRequest::RequestScreenshot(InFolder(Pilot.MenuDir, FString::Printf("menu%d.png", A / 120)),
                                              true, false);
    else if (A > 479)
        Join();
    else
        PickMenu(MENU_PICKS[A / 120]);
}

void AKXPlayerController::DevOptions(const UKXGameInstance* Instance)
{
    FAutopilot& Pilot = Autopilot();
    if (Pilot.OptionsDir.IsEmpty())
        return;
    const int32 Frame = ++Pilot.OptionFrames;
    // Exact frame numbers make each step happen once; the 120 frames between opening the options
    // and their shot give the panel time to be drawn.
    if (Frame == 240)
        FScreenshotRequest::RequestScreenshot(InFolder(Pilot.OptionsDir, "menu.png"), true, false);
    else if (Frame == 300)
        OpenOptions(true);
    else if (Frame == 420)
        FScreenshotRequest::RequestScreenshot(InFolder(Pilot.OptionsDir, "options.png"), true, false);
    // The counter stands last in the condition, so it advances just on menu frames that show a
    // failure text, and equality lets the shot be taken once, on the ninetieth such frame.
    if (bInMenu && Instance && !Instance->FailText.IsEmpty() && ++Pilot.NoticeFrames == NOTICE_FRAMES)
        FScreenshotRequest::RequestScreenshot(InFolder(Pilot.OptionsDir, "notice.png"), true, false);
}

void AKXPlayerController::DevDie(const AKXGameState* State, AKXPlayer* Body)
{
    const FAutopilot& Pilot = Autopilot();
    // State and Body must not be null once the switch is given. A body that is alive again with
    // the clock still past DieAt is hurt again.
    if (Pilot.bDie && Body->bAlive && State->bActive && State->Clock > Pilot.DieAt)
        Body->Hurt(DIE_DAMAGE, KX::PosOf(Body), nullptr);
}
