// The player controller's calls as the battle core uses them: a battle made
// ready for a player (mouse capture unless a screenshot switch says no) and
// a squad order given on a networked client (sent on, with a click at the
// body's feet).

#include "Assets/KXBasis.h"
#include "Audio/AudioComponent.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "Render/LightComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Each test builds its own world through MakeWorld, since the net mode and the command line differ
// from case to case. The fixture saves the process-wide command line and puts it back, so switches
// set here do not leak into other tests.
class ControllerTest : public testing::Test
{
protected:
    void SetUp() override { OldCommandLine = FCommandLine::Get(); }
    void TearDown() override
    {
        // World is null when a test has already ended and reset it, as the screenshot cases do
        // after each pass.
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        FCommandLine::Set(OldCommandLine);
    }
    void MakeWorld(ENetMode Mode)
    {
        FWorldInit Init;
        Init.NetMode = Mode;
        World = UWorld::CreateWorld(Init);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
        Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
    }

    FString OldCommandLine;
    std::unique_ptr<UWorld> World;
    // Scene and Controller are plain pointers into the current world: MakeWorld sets them anew,
    // and they must not be used after World is reset.
    UKXScene* Scene = nullptr;
    AKXPlayerController* Controller = nullptr;
};

TEST_F(ControllerTest, BattleReadyLeavesTheMouseFreeOnlyForScreenshots)
{
    const struct
    {
        const char* CommandLine;
        bool bNoCapture;
    } Cases[] = {
        {"", false}, {"-kxshot", true}, {"-KXSHOT=/tmp/shots", true}, {"-kxshots", false}, {"kxshot", false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.CommandLine);
        // Set before the world is made, so the switches are in place for whatever reads them from
        // then on.
        FCommandLine::Set(Case.CommandLine);
        MakeWorld(NM_Standalone);
        Controller->BattleReady(false);
        EXPECT_EQ(Controller->bNoCapture, Case.bNoCapture);
        EXPECT_EQ(Controller->bShowMouseCursor, Case.bNoCapture);
        EXPECT_FALSE(Controller->bInMenu);
        EXPECT_FALSE(World->IsPaused());
        World->EndWorld(EEndPlayReason::Quit);
        World.reset();
    }
}

TEST_F(ControllerTest, ClientOrderClicksAtTheBodysFeet)
{
    MakeWorld(NM_Client);
    AActor* Host = World->SpawnActor<AActor>();
    Scene->Audio.World = World.get();
    Scene->Audio.Host = Host;

    Controller->GiveOrder(1); // no body: nothing to click at
    EXPECT_TRUE(Scene->Audio.Playing.IsEmpty());

    const FVector Feet(3.0, 0.0, -7.0);
    // The body's origin is 0.9 m above its feet, so it stands at (3, 0.9, -7) while the click is
    // expected at (3, 0, -7).
    AKXPlayer* Person = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))));
    Controller->Possess(Person);
    Controller->GiveOrder(2);
    ASSERT_EQ(Scene->Audio.Playing.Num(), 1);
    const UAudioComponent* Click = Scene->Audio.Playing[0].Component.Get();
    ASSERT_NE(Click, nullptr);
    const FVector At = KX::GamePoint(Click->GetComponentLocation());
    EXPECT_NEAR(At.X, Feet.X, 1e-6);
    EXPECT_NEAR(At.Y, Feet.Y, 1e-6);
    EXPECT_NEAR(At.Z, Feet.Z, 1e-6);
}
} // namespace

TEST_F(ControllerTest, SkyLightIsRetakenSixTimesAsTheLevelSettles)
{
    MakeWorld(NM_Standalone);
    AKXGameState* State = World->SpawnActor<AKXGameState>();
    World->SetGameState(State);
    ASkyLight* Sky = World->SpawnActor<ASkyLight>();
    Scene->SkyLight = Sky;
    // Counted from here, so captures made while the light was spawned do not matter.
    const int32 Before = Sky->GetLightComponent()->GetCaptureCount();

    // Nothing runs before the battle has started.
    Controller->Frame(1.0f);
    EXPECT_EQ(Sky->GetLightComponent()->GetCaptureCount(), Before);

    // Frames of 1/16 s, which add up exactly.
    State->bStarted = true;
    struct
    {
        double Until;
        // Totals since the start, not per mark. The eighth frame reaches 0.5 s and brings the
        // first retake; seven frames, 0.4375 s, bring none. The last mark shows that nothing
        // follows the sixth.
        int32 Retaken;
    } Marks[] = {{0.4375, 0}, {0.5, 1},  {1.25, 1}, {1.5, 2},  {5.5, 3},
                 {14.5, 4},   {30.5, 5}, {55.5, 6}, {200.0, 6}};
    double Time = 0.0;
    for (const auto& Mark : Marks)
    {
        while (Time < Mark.Until - 1e-9)
        {
            Controller->Frame(0.0625f);
            Time += 0.0625;
        }
        SCOPED_TRACE(Mark.Until);
        EXPECT_EQ(Sky->GetLightComponent()->GetCaptureCount() - Before, Mark.Retaken);
        EXPECT_EQ(Scene->Recaptures, Mark.Retaken);
    }
    EXPECT_EQ(Scene->Recaptures, 6);
}

TEST_F(ControllerTest, LongFramesCountAsATenthOfASecondTowardTheSkySchedule)
{
    MakeWorld(NM_Standalone);
    AKXGameState* State = World->SpawnActor<AKXGameState>();
    World->SetGameState(State);
    State->bStarted = true;
    // Four frames count as 0.4 s, short of the first retake at 0.5 s. Uncapped, the first frame
    // alone would reach it.
    for (int32 Frame = 0; Frame < 4; ++Frame)
        Controller->Frame(0.5f);
    EXPECT_EQ(Scene->Recaptures, 0); // 0.4 s counted, no sky light needed
    Controller->Frame(0.5f);
    Controller->Frame(0.5f);
    // Six frames count as 0.6 s, enough for one retake even without a light to capture.
    EXPECT_EQ(Scene->Recaptures, 1);
    EXPECT_DOUBLE_EQ(Scene->RecaptureWait, 1.0);
}
