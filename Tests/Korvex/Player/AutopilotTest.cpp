// The test autopilot and its screenshots, headless: the scripted keys on the
// battle clock, the order given at the first battle screenshot, the
// screenshot times and their requests, the view switches, the menu walk, the
// options shots, the death on the clock and the writer of captured frames.

#include "Assets/KXBasis.h"
#include "Core/Image.h"
#include "Korvex/Player/PersonWorld.h"
#include "KXSoldier.h"
#include "Physics/PhysicsScene.h"
#include "Render/Screenshot.h"
#include "World/PrimitiveComponent.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace
{
class AutopilotTest : public KXTest::FPersonWorld
{
protected:
    void SetUp() override
    {
        FPersonWorld::SetUp();
        KXTest::ResetAutopilot();
        FScreenshotRequest::Reset();
    }
    void TearDown() override
    {
        FPersonWorld::TearDown();
        KXTest::ResetAutopilot();
        FScreenshotRequest::Reset();
    }
    void Switches(const char* CommandLine)
    {
        FCommandLine::Set(CommandLine);
        KXTest::ResetAutopilot();
        FScreenshotRequest::Reset();
    }
};

TEST_F(AutopilotTest, WalkHoldsItsKeysOnTheTwelveSecondCycle)
{
    Switches("-nomenu -kxwalk -kxloot -kxnade=4");
    MakeWorld(NM_Standalone);
    State->bActive = true;
    const struct
    {
        double Clock;
        const char* Held; // the keys held, in the order of Keys below
    } Cases[] = {
        {0.02, "W Shift G E"},
        {1.05, "W Shift Space E"},
        {1.1, "W Shift E"},
        {2.0, "W E"},
        {3.0, "E"},
        {4.0, "D G E"},
        {5.0, "E"},
        {6.0, "S E"},
        {7.0, "E"},
        {8.0, "Control G E"},
        {9.5, "W Control E"},
        {10.0, "W E"},
        {10.5, "W E"},
        {11.0, "W RMB E"},
        {12.02, "W Shift G E"},
    };
    const struct
    {
        FKey Key;
        const char* Name;
    } Keys[] = {{EKeys::W, "W"},
                {EKeys::D, "D"},
                {EKeys::S, "S"},
                {EKeys::LeftShift, "Shift"},
                {EKeys::LeftControl, "Control"},
                {EKeys::SpaceBar, "Space"},
                {EKeys::RightMouseButton, "RMB"},
                {EKeys::G, "G"},
                {EKeys::E, "E"}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Clock);
        State->Clock = Case.Clock;
        TArray<FString> Held;
        for (const auto& Each : Keys)
            if (Controller->BotKey(Each.Key))
            {
                Held.Add(Each.Name);
                EXPECT_TRUE(Controller->KeyPressed(Each.Key)); // a scripted key counts as pressed
            }
        // Sorted as the case lists them.
        FString Expected = Case.Held;
        TArray<FString> Want;
        Expected.ParseIntoArray(Want, " ", true);
        std::sort(Held.begin(), Held.end());
        std::sort(Want.begin(), Want.end());
        EXPECT_EQ(FString::Join(Held, " "), FString::Join(Want, " "));
    }
    // Nothing before the battle is live, and nothing while input is muted.
    State->Clock = 0.02;
    Controller->bMuteInput = true;
    EXPECT_FALSE(Controller->KeyDown(EKeys::W));
    Controller->bMuteInput = false;
    State->bActive = false;
    EXPECT_FALSE(Controller->BotKey(EKeys::W));
}

TEST_F(AutopilotTest, GrenadePeriodOfZeroOrLessPressesNothing)
{
    for (const char* Line : {"-kxnade=0", "-kxnade=-2", "-kxnade=x"})
    {
        SCOPED_TRACE(Line);
        Switches(Line);
        MakeWorld(NM_Standalone);
        State->bActive = true;
        State->Clock = 0.0;
        EXPECT_FALSE(Controller->BotKey(EKeys::G));
        World->EndWorld(EEndPlayReason::Quit);
        World.reset();
    }
}

TEST_F(AutopilotTest, BattleScreenshotsAtTheirTimesWithTheOrderAtTheFirst)
{
    StartBattle();
    const struct
    {
        const char* Line;
        int32 Order; // the Americans' order after the first shot
    } Orders[] = {
        {"-kxshot=/tmp/kx", 3},
        {"-kxshot=/tmp/kx -kxorder=2", 1},
        {"-kxshot=/tmp/kx -kxorder=1", 0},
        {"-kxshot=/tmp/kx -kxorder=0", 0},
        {"-kxshot=/tmp/kx -kxorder=-7", 0},
        {"-kxshot=/tmp/kx -kxorder=9", 3},
        {"-kxshot=/tmp/kx -kxorder=3", 2},
    };
    for (const auto& Case : Orders)
    {
        SCOPED_TRACE(Case.Line);
        Switches(Case.Line);
        State->Order[0] = 1;
        State->Clock = 8.0;
        Controller->DevShots(Dt); // reads the switches; 8 s is not past the first time
        EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
        State->Clock = 8.01;
        Controller->DevShots(Dt);
        EXPECT_EQ(FScreenshotRequest::GetFilename(), FString("/tmp/kx/shot1.png"));
        EXPECT_FALSE(FScreenshotRequest::ShouldShowUI());
        EXPECT_EQ(State->Order[0], Case.Order);
    }

    // The second at 25 s, then no more; no order after the first.
    State->Order[0] = 1;
    State->Clock = 25.5;
    Controller->DevShots(Dt);
    EXPECT_EQ(FScreenshotRequest::GetFilename(), FString("/tmp/kx/shot2.png"));
    EXPECT_EQ(State->Order[0], 1);
    FScreenshotRequest::Reset();
    State->Clock = 90.0;
    Controller->DevShots(Dt);
    EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());

    // A cleared level takes no order.
    Switches("-kxshot=/tmp/kx");
    State->bCleared = true;
    Controller->DevShots(Dt);
    EXPECT_EQ(State->Order[0], 1);
}

TEST_F(AutopilotTest, ShotTimesAndViewSwitchesAreReadOnce)
{
    MakeWorld(NM_Standalone);
    const struct
    {
        const char* Line;
        double Clock;
        bool bShot;
    } Cases[] = {
        {"-kxshot=/tmp/kx -kxshotat=8,25", 8.5, true},
        {"-kxshot=/tmp/kx -kxshotat=,,3", 2.9, false},
        {"-kxshot=/tmp/kx -kxshotat=,,3", 3.1, true},
        {"-kxshot=/tmp/kx -kxshotat=x", 0.01, true}, // not a number: 0
        {"-kxshotat=1", 5.0, false},                 // no folder, no shot
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Line);
        Switches(Case.Line);
        State->Clock = Case.Clock;
        Controller->DevShots(Dt);
        EXPECT_EQ(FScreenshotRequest::IsScreenshotRequested(), Case.bShot);
    }

    const struct
    {
        const char* Line;
        double Yaw;
        double Pitch;
    } Views[] = {
        {"-kxyaw=90 -kxpitch=-10", 90 * 0.017453292, -10 * 0.017453292},
        {"-kxyaw=nan -kxpitch=inf", 0.0, 0.0}, // not finite: ignored
    };
    for (const auto& View : Views)
    {
        SCOPED_TRACE(View.Line);
        Switches(View.Line);
        Body->SetYaw(0.0);
        Body->Pitch = 0.0;
        Controller->DevShots(Dt);
        EXPECT_DOUBLE_EQ(Body->Yaw, View.Yaw);
        EXPECT_DOUBLE_EQ(Body->Pitch, View.Pitch);
        Body->SetYaw(0.5);
        Controller->DevShots(Dt); // read once only
        EXPECT_DOUBLE_EQ(Body->Yaw, 0.5);
    }
}

TEST_F(AutopilotTest, MenuWalkShootsAndPicksEverySixtyFrames)
{
    Switches("-kxmenu=/tmp/walk");
    MakeWorld(NM_Standalone);
    Controller->bInMenu = true;
    Gi->MenuPage = 0;
    Gi->bOnlineChoice = true;
    Gi->Server = "127.0.0.1:9"; // a closed local port
    TArray<FString> Seen;
    for (int32 Frame = 1; Frame <= 900; ++Frame)
    {
        FScreenshotRequest::Reset();
        const int32 Page = Gi->MenuPage;
        Controller->DevMenu();
        if (FScreenshotRequest::IsScreenshotRequested())
        {
            EXPECT_TRUE(FScreenshotRequest::ShouldShowUI());
            Seen.Add(FString::Printf("%d shot %s", Frame, *FScreenshotRequest::GetFilename()));
        }
        if (Gi->MenuPage != Page)
            Seen.Add(FString::Printf("%d page %d", Frame, Gi->MenuPage));
    }
    EXPECT_EQ(FString::Join(Seen, "; "),
              FString("240 shot /tmp/walk/menu0.png; 300 page 4; 360 shot /tmp/walk/menu1.png; 420 page 1; "
                      "480 shot /tmp/walk/menu2.png; 540 page 2; 600 shot /tmp/walk/menu3.png; 660 page 5; "
                      "720 shot /tmp/walk/menu4.png; 840 shot /tmp/walk/menu5.png"));
    EXPECT_TRUE(Gi->bOnline);
    EXPECT_EQ(Gi->Side, 1);
    EXPECT_EQ(Gi->Gun, 2);
    EXPECT_TRUE(Gi->bJoining); // the walk ends in a join attempt
}

TEST_F(AutopilotTest, OptionsShotsAndTheNotice)
{
    Switches("-kxoptions=/tmp/opts");
    MakeWorld(NM_Standalone);
    Controller->bInMenu = true;
    Gi->FailText = "No answer from a server at 127.0.0.1:9.";
    TArray<FString> Seen;
    for (int32 Frame = 1; Frame <= 430; ++Frame)
    {
        FScreenshotRequest::Reset();
        const bool bOptions = Controller->bOptions;
        NextFrame();
        Controller->Frame(Dt);
        if (FScreenshotRequest::IsScreenshotRequested())
            Seen.Add(FString::Printf("%d %s", Frame, *FScreenshotRequest::GetFilename()));
        if (Controller->bOptions != bOptions)
            Seen.Add(FString::Printf("%d options", Frame));
    }
    EXPECT_EQ(
        FString::Join(Seen, "; "),
        FString("90 /tmp/opts/notice.png; 240 /tmp/opts/menu.png; 300 options; 420 /tmp/opts/options.png"));
}

TEST_F(AutopilotTest, DieSwitchKillsOnceOnTheClock)
{
    Switches("-nomenu -kxdie=3");
    StartBattle();
    State->Clock = 2.9;
    Controller->Frame(Dt);
    EXPECT_TRUE(Body->bAlive);
    State->Clock = 3.1;
    Controller->Frame(Dt);
    EXPECT_FALSE(Body->bAlive);
}

TEST_F(AutopilotTest, CapturedFrameGoesToThePendingFileAsPng)
{
    MakeWorld(NM_Standalone);
    Controller->DevShots(Dt); // binds the writer
    TArray<FColor> Pixels;
    for (int32 I = 0; I < 6; ++I)
        Pixels.Add(FColor(uint8(40 * I), 10, 200, 255));
    // No pending request: nothing is written.
    const auto Files = [this]
    { return std::distance(fs::directory_iterator(Dir), fs::directory_iterator()); };
    const auto Before = Files();
    FScreenshotRequest::OnScreenshotCaptured().Broadcast(3, 2, Pixels);
    EXPECT_EQ(Files(), Before);

    const FString File((Dir / "frame.png").string());
    FScreenshotRequest::RequestScreenshot(File, false, false);
    FScreenshotRequest::OnScreenshotCaptured().Broadcast(3, 2, Pixels);
    std::ifstream In(File.Std(), std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    TArray<uint8> Expected;
    ASSERT_TRUE(FImageUtils::PNGCompressImageArray(3, 2, Pixels, Expected));
    ASSERT_EQ(int32(Bytes.size()), Expected.Num());
    EXPECT_EQ(0, std::memcmp(Bytes.data(), Expected.GetData(), Bytes.size()));

    // A folder that does not exist: the write fails cleanly.
    FScreenshotRequest::RequestScreenshot(FString((Dir / "missing" / "x.png").string()), false, false);
    FScreenshotRequest::OnScreenshotCaptured().Broadcast(3, 2, Pixels);
    EXPECT_FALSE(fs::exists(Dir / "missing"));
}
} // namespace

namespace
{
TEST_F(AutopilotTest, BotFiresBurstsAtTheNearestEnemyInReach)
{
    Switches("-kxbot");
    MakeWorld(NM_Standalone);
    State->bActive = true;
    const auto Enemy = [this](const FVector& Feet)
    {
        AKXSoldier* Soldier =
            World->SpawnActor<AKXSoldier>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))));
        Soldier->Team = 1;
        Scene->Soldiers.Add(Soldier);
        Scene->TeamSoldiers[1].Add(Soldier);
        return Soldier;
    };
    Enemy(FVector(0.0, 0.0, -70.0)); // beyond 60 m
    State->Clock = 0.1;
    Controller->BotAim();
    EXPECT_FALSE(Controller->bBotFire);

    Enemy(FVector(20.0, 0.0, 0.0)); // due east, within reach
    const struct
    {
        double Clock;
        bool bFire;
    } Cases[] = {{0.1, true}, {0.29, true}, {0.31, false}, {2.3, false}, {2.5, true}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Clock);
        State->Clock = Case.Clock;
        Controller->bBotFire = false;
        Controller->BotAim();
        EXPECT_EQ(Controller->bBotFire, Case.bFire);
        EXPECT_TRUE(Controller->KeyDown(EKeys::LeftMouseButton) == Case.bFire);
        // East is a heading of -pi/2 (north, -z, is 0), give or take the sway.
        EXPECT_NEAR(Body->Yaw, -M_PI / 2.0, 0.031);
    }
    // No firing once the battle is over.
    State->bOver = true;
    Controller->bBotFire = false;
    State->Clock = 0.1;
    Controller->BotAim();
    EXPECT_FALSE(Controller->bBotFire);
}

TEST_F(AutopilotTest, BotNeverAimsThroughAWallAndHuntingTurnsToTheNearestAfterTwoSeconds)
{
    Switches("-kxbot -kxhunt");
    MakeWorld(NM_Standalone, true);
    State->bActive = true;
    // A German 20 m due east, behind a wall 10 m out.
    AKXSoldier* German = World->SpawnActor<AKXSoldier>(FTransform(KX::UEPoint(FVector(20.0, 0.9, 0.0))));
    German->Team = 1;
    Scene->Soldiers.Add(German);
    Scene->TeamSoldiers[1].Add(German);
    // Level collision: centre and half sizes in game metres (x east, y up, z south).
    const auto AddBox = [this](const FVector& CentreM, const FVector& HalfM)
    {
        AActor* Host = World->SpawnActor<AActor>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, FName("Box"));
        Host->SetRootComponent(Box);
        Box->SetWorldTransform(FTransform(KX::UEPoint(CentreM)));
        Box->SetCollisionObjectType(ECC_WorldStatic);
        Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Box->SetBoxExtent(FVector(HalfM.Z, HalfM.X, HalfM.Y) * 100.0);
        Box->RegisterComponent();
        return Box;
    };
    AddBox(FVector(0.0, -0.5, 0.0), FVector(50.0, 0.5, 50.0)); // the ground
    UBoxComponent* Wall = AddBox(FVector(10.0, 1.5, 0.0), FVector(0.2, 1.5, 3.0));

    // Facing north. Hidden, he is neither aimed at nor fired on, and the
    // hunt waits its two seconds before it turns.
    Body->SetYaw(0.0);
    Body->Pitch = 0.3;
    for (int32 Frame = 0; Frame < 15; ++Frame) // 0.75 s: each frame's tick aims too
    {
        State->Clock = 0.1; // inside a burst, were he in sight
        Controller->bBotFire = false;
        Controller->BotAim();
        ASSERT_FALSE(Controller->bBotFire) << Frame;
        World->Tick(Dt);
        ASSERT_FALSE(Controller->bBotFire) << Frame;
    }
    EXPECT_LT(Controller->HuntTime, 2.0);
    EXPECT_DOUBLE_EQ(Body->Yaw, 0.0);
    EXPECT_DOUBLE_EQ(Body->Pitch, 0.3);
    // Past two seconds it turns toward him (east, -pi/2, give or take its
    // 1.3 rad sweep) and looks level, still without firing.
    Controller->HuntTime = 2.0;
    State->Clock = 0.1;
    Controller->BotAim();
    EXPECT_FALSE(Controller->bBotFire);
    EXPECT_NEAR(Body->Yaw, -M_PI / 2.0 + 1.3 * std::sin(0.45 * 0.1), 0.01);
    EXPECT_DOUBLE_EQ(Body->Pitch, 0.0);

    // The wall taken away: he is in sight, aimed at and fired on, and the hunt starts over.
    Wall->DestroyComponent();
    State->Clock = 0.1;
    Controller->BotAim();
    EXPECT_TRUE(Controller->bBotFire);
    EXPECT_NEAR(Body->Yaw, -M_PI / 2.0, 0.031);
    EXPECT_EQ(Controller->HuntTime, 0.0);
}
} // namespace
