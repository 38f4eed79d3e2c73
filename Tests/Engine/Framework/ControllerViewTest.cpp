// The local controller's view of the screen: a world point projected to
// viewport pixels through the camera slot's view (horizontal field of view),
// false behind the camera or with no viewport; the viewport's size; and the
// keyboard and mouse read only by the local controller.

#include "Framework/Controller.h"

#include "Canvas/GameViewport.h"
#include "Engine/WorldFixture.h"
#include "Framework/CameraComponent.h"
#include "Input/InputState.h"

using namespace KXTest;

namespace
{
// Gives each test a running world with one controller looking through one camera. The viewport
// size provider and the input state are global, so both are set up here and put back afterwards.
class ControllerViewTest : public FWorldFixture
{
protected:
    void SetUp() override
    {
        // World comes from the base fixture, so this call has to be first.
        FWorldFixture::SetUp();
        World->BeginPlay();
        // The global keeps the address of a member of this fixture, so TearDown must take it away
        // before the fixture is destroyed.
        KXViewport::SetSizeProvider(&Viewport);
        FInputState::Get().Reset();
        Controller = Spawn<APlayerController>("Local");
        // The eye is 100 units up and looks along +X, which is why points straight ahead have a Z
        // of 100.
        Camera = Spawn<ACameraActor>("Camera", FTransform(FRotator::ZeroRotator, FVector(0.0, 0.0, 100.0)));
        Controller->SetViewTarget(Camera);
    }
    void TearDown() override
    {
        KXViewport::SetSizeProvider(nullptr);
        FInputState::Get().Reset();
        FWorldFixture::TearDown();
    }
    // UpdateCameraView comes last because it brings the camera's new rotation and field of view
    // into the controller's view; projecting before it would use the earlier one.
    void Look(const FRotator& Rotation, float Fov)
    {
        Camera->SetActorRotation(Rotation);
        Camera->GetCameraComponent()->SetFieldOfView(Fov);
        Controller->UpdateCameraView(FrameSeconds);
    }

    FFixedViewportSize Viewport{1600, 900};
    APlayerController* Controller = nullptr;
    ACameraActor* Camera = nullptr;
};
} // namespace

TEST_F(ControllerViewTest, ProjectsWorldPointsToViewportPixels)
{
    struct FCase
    {
        const char* Name;
        FRotator Rotation;
        float Fov;
        FVector Point;
        // True also for points outside the screen, as "off the side" shows at X = 3200. It is
        // false when the depth along the view is zero or negative, which covers points beside and
        // at the eye.
        bool bProjects;
        // At 90 degrees X = 800 + 800 * right / ahead and Y = 450 - 800 * up / ahead. For "left,
        // low" that is 800 - 800 * 500 / 2000 = 600 and 450 + 800 * 562.5 / 2000 = 675. At 60
        // degrees the offset is divided by tan 30, so 577.35 at 1000 ahead reaches the right edge.
        FVector2D Screen;
    };
    // A 90 degree view 1600 wide: at 10 m ahead the view is 20 m wide and 11.25 m high.
    const FCase Cases[] = {
        {"ahead", FRotator::ZeroRotator, 90.0f, FVector(1000.0, 0.0, 100.0), true, FVector2D(800.0, 450.0)},
        {"right edge", FRotator::ZeroRotator, 90.0f, FVector(1000.0, 1000.0, 100.0), true,
         FVector2D(1600.0, 450.0)},
        {"top edge", FRotator::ZeroRotator, 90.0f, FVector(1000.0, 0.0, 662.5), true, FVector2D(800.0, 0.0)},
        {"left, low", FRotator::ZeroRotator, 90.0f, FVector(2000.0, -500.0, -462.5), true,
         FVector2D(600.0, 675.0)},
        {"off the side", FRotator::ZeroRotator, 90.0f, FVector(100.0, 300.0, 100.0), true,
         FVector2D(3200.0, 450.0)},
        {"narrow view", FRotator::ZeroRotator, 60.0f, FVector(1000.0, 577.35026918962576, 100.0), true,
         FVector2D(1600.0, 450.0)},
        {"turned right", FRotator(0.0, 90.0, 0.0), 90.0f, FVector(0.0, 1000.0, 100.0), true,
         FVector2D(800.0, 450.0)},
        {"looking down", FRotator(-90.0, 0.0, 0.0), 90.0f, FVector(0.0, 0.0, -900.0), true,
         FVector2D(800.0, 450.0)},
        {"behind", FRotator::ZeroRotator, 90.0f, FVector(-1000.0, 0.0, 100.0), false, FVector2D()},
        {"behind, turned", FRotator(0.0, 90.0, 0.0), 90.0f, FVector(0.0, -50.0, 100.0), false, FVector2D()},
        {"beside the eye", FRotator::ZeroRotator, 90.0f, FVector(0.0, 300.0, 100.0), false, FVector2D()},
        {"at the eye", FRotator::ZeroRotator, 90.0f, FVector(0.0, 0.0, 100.0), false, FVector2D()},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Look(Case.Rotation, Case.Fov);
        // No case expects -7, so an output left unwritten would fail.
        FVector2D Screen(-7.0, -7.0);
        ASSERT_EQ(Controller->ProjectWorldLocationToScreen(Case.Point, Screen), Case.bProjects);
        if (!Case.bProjects)
            continue;
        // The rotations and the tangent bring rounding, hence a tolerance where the other tests
        // compare exactly.
        EXPECT_NEAR(Screen.X, Case.Screen.X, 1e-6);
        EXPECT_NEAR(Screen.Y, Case.Screen.Y, 1e-6);
    }
}

TEST_F(ControllerViewTest, NothingProjectsWithoutAViewport)
{
    Look(FRotator::ZeroRotator, 90.0f);
    int32 Width = 0;
    int32 Height = 0;
    Controller->GetViewportSize(Width, Height);
    EXPECT_EQ(Width, 1600);
    EXPECT_EQ(Height, 900);

    KXViewport::SetSizeProvider(nullptr);
    FVector2D Screen;
    // The same point lands in the middle of the screen in the "ahead" case, so the refusal here is
    // due to the viewport.
    EXPECT_FALSE(Controller->ProjectWorldLocationToScreen(FVector(1000.0, 0.0, 100.0), Screen));
    Controller->GetViewportSize(Width, Height);
    EXPECT_EQ(Width, 0);
    EXPECT_EQ(Height, 0);
    float X = 0.0f;
    float Y = 0.0f;
    EXPECT_FALSE(Controller->GetMousePosition(X, Y));
    // Both started at 0, so the -1 values are written even though the call returns false.
    EXPECT_EQ(X, -1.0f);
    EXPECT_EQ(Y, -1.0f);
}

TEST_F(ControllerViewTest, OnlyTheLocalControllerReadsInput)
{
    FInputState::Get().QueueEvent(FInputEvent::KeyDown(EKeys::P));
    FInputState::Get().QueueEvent(FInputEvent::MouseMotion(4.0f, 3.0f, 200.0f, 100.0f));
    // Queued events count only once the input update has taken them in.
    KXEngine::UpdateInput(*World);
    float Dx = 0.0f;
    float Dy = 0.0f;
    float X = 0.0f;
    float Y = 0.0f;
    EXPECT_TRUE(Controller->HasPlayerInput());
    EXPECT_TRUE(Controller->IsInputKeyDown(EKeys::P));
    EXPECT_TRUE(Controller->WasInputKeyJustPressed(EKeys::P));
    Controller->GetInputMouseDelta(Dx, Dy);
    EXPECT_EQ(Dx, 4.0f);
    EXPECT_EQ(Dy, 3.0f);
    // The mouse axis read as a key gives this update's movement, not the position.
    EXPECT_EQ(Controller->GetInputAnalogKeyState(EKeys::MouseY), 3.0f);
    EXPECT_TRUE(Controller->GetMousePosition(X, Y));
    EXPECT_EQ(X, 200.0f);

    // The engine's mode calls: game only captures the mouse; the interface frees it.
    Controller->bShowMouseCursor = false;
    Controller->SetInputMode(FInputModeGameOnly());
    Controller->FlushPressedKeys();
    EXPECT_TRUE(FInputState::Get().IsMouseCaptured());
    // No key-up event was queued for P; the flush alone releases it.
    EXPECT_FALSE(Controller->IsInputKeyDown(EKeys::P));
    Controller->bShowMouseCursor = true;
    Controller->SetInputMode(FInputModeGameAndUI()
                                 .SetLockMouseToViewportBehavior(EMouseLockMode::DoNotLock)
                                 .SetHideCursorDuringCapture(false));
    EXPECT_FALSE(FInputState::Get().IsMouseCaptured());
    EXPECT_TRUE(FInputState::Get().IsCursorShown());

    // A server's controller for a remote player reads nothing.
    World->SetNetMode(NM_DedicatedServer);
    FInputState::Get().QueueEvent(FInputEvent::KeyDown(EKeys::Q));
    // Updates the input state directly, so Q arrives there and the false answers below come from
    // the controller no longer being local.
    FInputState::Get().Update();
    EXPECT_FALSE(Controller->HasPlayerInput());
    EXPECT_FALSE(Controller->IsInputKeyDown(EKeys::Q));
    EXPECT_FALSE(Controller->WasInputKeyJustPressed(EKeys::Q));
    FVector2D Screen;
    EXPECT_FALSE(Controller->ProjectWorldLocationToScreen(FVector(1000.0, 0.0, 100.0), Screen));
}
