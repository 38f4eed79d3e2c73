// The vehicles drawn offscreen on the fixture level under fog: the American
// tank just after a shot beside a smoking German wreck with its turret
// thrown askew, and the truck with the squad on its bench. Written as PNGs to
// the test's scratch folder and, when KX_PICTURE_DIR names a folder, there
// too. The tank models are not shipped: they show as the model reader's
// fallback boxes. Skipped where no GL context can be made.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/Paths.h"
#include "Engine/TestSupport.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Korvex/Support/BattlePicture.h"
#include "Korvex/Support/Offscreen.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Physics/PhysicsScene.h"
#include "Platform/PlatformWindow.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
namespace Fixture = KXTest::Fixture;

constexpr float CameraFov = 60.0f;

class VehiclesPictureTest : public KXTest::FBattlePicture
{
protected:
    // The battle set up on the fixture level, the camera at CameraG looking at LookAtG.
    void StartLooking(const FVector& CameraG, const FVector& LookAtG)
    {
        FWorldRenderer* Renderer = MakeBattleWorld();
        ASSERT_TRUE(Renderer && Renderer->IsReady());
        FRenderView View;
        View.Location = KX::UEPoint(CameraG);
        View.Rotation = KX::UEDir(LookAtG - CameraG).Rotation();
        View.FOV = CameraFov;
        Renderer->SetView(View);
        for (int32 Frame = 0; Frame < 10 && !State->bStarted; ++Frame)
            World->Tick(1.0f / 60.0f);
        ASSERT_TRUE(State->bStarted);
        Scene = KX::Sc(World.get());
    }
    void Capture(const char* Name)
    {
        TArray<FColor> Pixels;
        int32 Width = 0;
        int32 Height = 0;
        ASSERT_TRUE(KXTest::CaptureFrame(World.get(), Pixels, Width, Height));
        ASSERT_TRUE(KXTest::KeepPicture(Dir, Name, Width, Height, Pixels));
    }

    UKXScene* Scene = nullptr;
};

} // namespace

TEST_F(VehiclesPictureTest, TheAmericanTankJustAfterAShotBesideASmokingWreck)
{
    // Both tanks side by side on open ground in front of the camera.
    const FVector Here(0.0, 0.0, 20.0);
    StartLooking(Here + FVector(-3.0, 2.5, 6.0), Here + FVector(4.0, 0.6, -1.0));
    ASSERT_EQ(Scene->Tanks.Num(), 2);
    AKXTank* Us = Scene->Tanks[0]->Team == 0 ? Scene->Tanks[0] : Scene->Tanks[1];
    AKXTank* De = Us == Scene->Tanks[0] ? Scene->Tanks[1] : Scene->Tanks[0];
    Us->Pos = Here;
    Us->Yaw = 0.9;
    Us->Drive(0.0);
    De->Pos = Here + FVector(8.0, 0.0, -2.0);
    De->Yaw = -0.4;
    De->Drive(0.0);
    De->TakeHit(500.0, De->PivotPoint(), Us);
    ASSERT_FALSE(De->bAlive);
    for (int32 Frame = 0; Frame < 40; ++Frame)
    {
        De->Step(1.0 / 60.0);
        Scene->Fx.Step(1.0 / 60.0, FQuat::Identity, KX::UEPoint(Here + FVector(-3.0, 2.5, 6.0)));
    }
    Us->ShootMain(Us->MainMuzzle() + FVector(-30.0 * std::sin(Us->Yaw), 0.0, -30.0 * std::cos(Us->Yaw)));
    Us->ApplyTurret();
    EXPECT_DOUBLE_EQ(Us->Recoil, 1.0);
    EXPECT_NEAR(De->TurretLift, 0.12, 1e-6);
    Capture("tank_shot_beside_wreck.png");
}

TEST_F(VehiclesPictureTest, TheTruckWithTheSquadOnItsBench)
{
    const FVector Stop(0.0, 0.0, 22.0);
    StartLooking(Stop + FVector(-3.5, 5.5, 5.0), Stop + FVector(0.0, 1.2, 1.4));
    AKXTruck* Truck = World->SpawnActor<AKXTruck>();
    Truck->Setup({Stop + FVector(0.0, 0.0, 1.0), Stop}, {});
    int32 Seat = 0;
    for (AKXSoldier* S : Scene->TeamSoldiers[0])
        if (Seat < 8)
            S->Board(Truck, Seat++);
    EXPECT_GT(Seat, 0);
    Truck->Step(1.0 / 60.0);
    Capture("truck_with_squad.png");
}
