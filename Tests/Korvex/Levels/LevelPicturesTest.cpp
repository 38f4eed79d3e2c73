// The levels, each built as a battle builds it (the scene's build: the
// level, its sky, sun, sky light, fog, snow and post-processing) and seen
// from the American start at a standing man's eye height, looking along -z
// toward the Germans; and the farm's first two cows lying where they fell.
// Written as PNGs to the test's scratch folder and, when KX_PICTURE_DIR
// names a folder, there too. Skipped where no GL context can be made.

#include "Assets/KXBasis.h"
#include "Engine/TestSupport.h"
#include "KXAnimal.h"
#include "KXScene.h"
#include "Korvex/Support/LevelDump.h"
#include "Korvex/Support/Offscreen.h"
#include "Physics/PhysicsScene.h"
#include "Render/Renderer.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
constexpr int32 ShotWidth = 1024;
constexpr int32 ShotHeight = 768;
constexpr double EyeHeight = 1.62; // metres above the feet
constexpr float CameraFov = 90.0f;

struct FShot
{
    int32 Level;
    const char* File;
};

class LevelPicturesTest : public testing::TestWithParam<FShot>
{
};

TEST_P(LevelPicturesTest, ShowsTheFieldFromTheStart)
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
    Scene->Build(GetParam().Level);

    FRenderView View;
    View.Location = KX::UEPoint(Scene->Def.Start + FVector(0.0, EyeHeight, 0.0));
    View.Rotation = KX::UEDir(FVector(0.0, 0.0, -1.0)).Rotation();
    View.FOV = CameraFov;
    Renderer->SetView(View);

    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
    ASSERT_TRUE(KXTest::CaptureFrame(World.get(), Pixels, Width, Height));
    ASSERT_EQ(Width, ShotWidth);
    ASSERT_EQ(Height, ShotHeight);
    ASSERT_TRUE(KXTest::KeepPicture(Dir, GetParam().File, Width, Height, Pixels));

    // Something is drawn: the picture is not one flat colour, and the level
    // draws its batches, instances and figures.
    int32 Distinct = 0;
    for (int32 I = 1; I < Pixels.Num(); I += 997)
        Distinct += Pixels[I] != Pixels[0];
    EXPECT_GT(Distinct, 100);
    EXPECT_GT(Renderer->GetStats().SceneDraws, 20);

    World->EndWorld(EEndPlayReason::Quit);
    World.reset();
    KXTest::RemoveScratchDir(Dir);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelPicturesTest,
    testing::Values(FShot{1, "town_start.png"}, FShot{2, "beach_start.png"}, FShot{3, "forest_start.png"},
                    FShot{4, "farm_start.png"}, FShot{5, "garage_start.png"}, FShot{6, "cabins_start.png"},
                    FShot{7, "picnic_start.png"}, FShot{8, "kitchen_start.png"}, FShot{9, "patio_start.png"}),
    [](const testing::TestParamInfo<FShot>& Info) { return "Level" + std::to_string(Info.param.Level); });

// The farm's animals 0 and 1 (the cows a test kill takes first), toppled to
// either side and stepped through their fall, seen from the pasture.
TEST(FarmAnimalsPictureTest, TwoToppledCowsLieInThePasture)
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
    Scene->Build(4);
    ASSERT_GE(Scene->Animals.Num(), 2);
    Scene->Animals[0]->Topple(1.0);
    Scene->Animals[1]->Topple(-1.0);
    for (int32 Frame = 0; Frame < 40; ++Frame)
        for (AKXAnimal* Animal : Scene->Animals)
            Animal->Step(1.0 / 60.0);

    const FVector Eye(-12.0, 3.0, 40.0);
    const FVector Target(-21.5, 0.4, 48.0);
    FRenderView View;
    View.Location = KX::UEPoint(Eye);
    View.Rotation = KX::UEDir(Target - Eye).Rotation();
    View.FOV = 60.0f;
    Renderer->SetView(View);

    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
    ASSERT_TRUE(KXTest::CaptureFrame(World.get(), Pixels, Width, Height));
    ASSERT_TRUE(KXTest::KeepPicture(Dir, "farm_cows_down.png", Width, Height, Pixels));
    EXPECT_FALSE(Scene->Animals[0]->bAlive);
    EXPECT_FALSE(Scene->Animals[1]->bAlive);

    World->EndWorld(EEndPlayReason::Quit);
    World.reset();
    KXTest::RemoveScratchDir(Dir);
}
} // namespace
