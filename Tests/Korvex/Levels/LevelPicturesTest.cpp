// The town, the beach and the forest, each built as a battle builds it (the
// scene's build: the level, its sky, sun, sky light, fog, snow and
// post-processing) and seen from the American start at a standing man's eye
// height, looking along -z toward the Germans. Written as PNGs to the
// test's scratch folder and, when KX_PICTURE_DIR names a folder, there too.
// Skipped where no GL context can be made.

#include "Assets/KXBasis.h"
#include "Engine/TestSupport.h"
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

INSTANTIATE_TEST_SUITE_P(Levels, LevelPicturesTest,
                         testing::Values(FShot{1, "town_start.png"}, FShot{2, "beach_start.png"},
                                         FShot{3, "forest_start.png"}),
                         [](const testing::TestParamInfo<FShot>& Info)
                         { return "Level" + std::to_string(Info.param.Level); });
} // namespace
