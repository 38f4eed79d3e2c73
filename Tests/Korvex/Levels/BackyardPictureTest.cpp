// The backyard built as a battle builds it (the scene's build: the level and
// its sky, sun, sky light and post-processing) and seen from the American
// start at a standing man's eye height, looking north toward the brick.
// Written as a PNG to the test's scratch folder and, when KX_PICTURE_DIR
// names a folder, there too. Skipped where no GL context can be made.

#include "Assets/KXBasis.h"
#include "Engine/TestSupport.h"
#include "KXScene.h"
#include "Korvex/Support/LevelDump.h"
#include "Korvex/Support/Offscreen.h"
#include "Physics/PhysicsScene.h"
#include "Render/Renderer.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
constexpr int32 ShotWidth = 1024;
constexpr int32 ShotHeight = 768;
constexpr double EyeHeight = 1.62; // metres above the feet
constexpr float CameraFov = 90.0f;

int32 Brightness(const FColor& C)
{
    return int32(C.R) + C.G + C.B;
}

TEST(BackyardPictureTest, ShowsTheFieldFromTheStartLookingNorth)
{
    FPlatformWindow* Window = KXTest::OffscreenWindow(ShotWidth, ShotHeight);
    if (!Window)
        GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
    KXTest::FScopedShippedMaterials Shipped;
    const KXTest::fs::path Dir = KXTest::MakeScratchDir();

    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    KXPhysics::Install(*World);
    FWorldRenderer* Renderer = KXRender::Install(*World, Window);
    ASSERT_TRUE(Renderer && Renderer->IsReady());
    World->BeginPlay();
    UKXScene* Scene = KX::Sc(World.get());
    ASSERT_NE(Scene, nullptr);
    Scene->Build(0);

    const FVector Eye = Scene->Def.Start + FVector(0.0, EyeHeight, 0.0);
    FRenderView View;
    View.Location = KX::UEPoint(Eye);
    View.Rotation = KX::UEDir(FVector(0.0, 0.0, -1.0)).Rotation();
    View.FOV = CameraFov;
    Renderer->SetView(View);

    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
    ASSERT_TRUE(KXTest::CaptureFrame(World.get(), Pixels, Width, Height));
    ASSERT_EQ(Width, ShotWidth);
    ASSERT_EQ(Height, ShotHeight);
    ASSERT_TRUE(KXTest::KeepPicture(Dir, "backyard_start.png", Width, Height, Pixels));

    // The dirt just ahead of the feet is lit, the sky (white without its
    // panorama) is bright, and the hedge of grass along the horizon is green.
    const FColor Ground = Pixels[(ShotHeight - 4) * ShotWidth + ShotWidth / 2];
    const FColor Sky = Pixels[4 * ShotWidth + ShotWidth / 2];
    EXPECT_GT(Brightness(Ground), 60);
    EXPECT_GT(Brightness(Sky), 300);
    int32 Green = 0;
    for (int32 Y = ShotHeight / 3; Y < ShotHeight / 2; ++Y)
        for (int32 X = 0; X < ShotWidth; ++X)
        {
            const FColor C = Pixels[Y * ShotWidth + X];
            Green += int32(C.G) > int32(C.R) + 10 && int32(C.G) > int32(C.B) + 30;
        }
    EXPECT_GT(Green, ShotWidth * 10);
    const FRenderStats& Stats = Renderer->GetStats();
    EXPECT_GT(Stats.SceneDraws, 20);

    World->EndWorld(EEndPlayReason::Quit);
    World.reset();
    KXTest::RemoveScratchDir(Dir);
}
} // namespace
