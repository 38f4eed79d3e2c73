// A built scene drawn offscreen: the fixture level with fog and a named sky
// (which falls back to white when no panorama ships), seen from near the
// American start toward the posts, written as a PNG to the test's scratch
// folder and, when KX_PICTURE_DIR names a folder, there too. Skipped where
// no GL context can be made.

#include "../../Engine/TestSupport.h"
#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Core/Image.h"
#include "Core/Paths.h"
#include "KXScene.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Levels/KXLevelBuilder.h"
#include "Platform/PlatformWindow.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
constexpr int32 ShotWidth = 640;
constexpr int32 ShotHeight = 360;
const FVector CameraG(-7.0, 2.4, 46.0); // near the start, a little to the west
const FVector LookAtG(0.0, 0.8, 18.0);  // the middle post

std::unique_ptr<FPlatformWindow>& HeldWindow()
{
    static std::unique_ptr<FPlatformWindow> Held;
    return Held;
}

class FPictureWindowEnvironment : public testing::Environment
{
public:
    void TearDown() override { HeldWindow().reset(); }
};

[[maybe_unused]] testing::Environment* const Registered =
    testing::AddGlobalTestEnvironment(new FPictureWindowEnvironment);

FPlatformWindow* PictureWindow()
{
    static bool bTried = false;
    if (!bTried)
    {
        bTried = true;
        FPlatformWindowSettings Settings;
        Settings.Mode = EWindowMode::Offscreen;
        Settings.Width = ShotWidth;
        Settings.Height = ShotHeight;
        HeldWindow() = std::make_unique<FPlatformWindow>(Settings);
        if (!HeldWindow()->HasContext())
            HeldWindow().reset();
    }
    return HeldWindow().get();
}

FString SourceContentDir()
{
    const std::filesystem::path Here(__FILE__);
    return FString((Here.parent_path() / "../../../Content/").lexically_normal().string());
}

// The fixture level under fog, with a sky panorama named.
void FoggyFixture(FKXLevelBuilder& B)
{
    KXTest::BuildFixtureLevel(B);
    B.Def.bFog = true;
    B.Def.FogDensity = 0.011;
    B.Def.Sky = "sky_park.jpg";
}

FColor At(const TArray<FColor>& Pixels, int32 X, int32 Y)
{
    return Pixels[std::clamp(Y, 0, ShotHeight - 1) * ShotWidth + std::clamp(X, 0, ShotWidth - 1)];
}

void WritePng(const std::filesystem::path& Path, const TArray<uint8>& Png)
{
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Png.GetData()), Png.Num());
    std::printf("scene picture: %s\n", Path.string().c_str());
}

class ScenePictureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Window = PictureWindow();
        if (!Window)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
        FPaths::SetProjectContentDir(SourceContentDir());
        KX::Detail::SetMaterialLoader(nullptr);
        FKXLevelBuilder::LevelOverride = &FoggyFixture; // put back by Seam
    }
    void TearDown() override
    {
        FScreenshotRequest::Reset();
        KX::Detail::SetMaterialLoader(nullptr);
        FPaths::SetProjectContentDir(FString());
    }

    KXTest::FScopedFixtureLevel Seam;
    FPlatformWindow* Window = nullptr;
};

TEST_F(ScenePictureTest, DrawsTheFixtureWithSkySunShadowsAndFog)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    FWorldRenderer* Renderer = KXRender::Install(*World, Window);
    ASSERT_TRUE(Renderer && Renderer->IsReady());
    UKXScene* Scene = World->GetSubsystem<UKXScene>();
    Scene->Build(0);
    ASSERT_TRUE(Scene->Def.bFog);

    FRenderView View;
    View.Location = KX::UEPoint(CameraG);
    View.Rotation = KX::UEDir(LookAtG - CameraG).Rotation();
    View.FOV = 75.0f;
    Renderer->SetView(View);

    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
    const FDelegateHandle Handle = FScreenshotRequest::OnScreenshotCaptured().AddLambda(
        [&](int32 InWidth, int32 InHeight, const TArray<FColor>& InPixels)
        {
            Width = InWidth;
            Height = InHeight;
            Pixels = InPixels;
        });
    FScreenshotRequest::RequestScreenshot("scene.png", false, false);
    World->Tick(1.0f / 60.0f);
    FScreenshotRequest::OnScreenshotCaptured().Remove(Handle);
    ASSERT_EQ(Width, ShotWidth);
    ASSERT_EQ(Height, ShotHeight);

    TArray<uint8> Png;
    ASSERT_TRUE(FImageUtils::PNGCompressImageArray(Width, Height, Pixels, Png));
    WritePng(KXTest::MakeScratchDir() / "scene_fixture.png", Png);
    if (const char* Dir = std::getenv("KX_PICTURE_DIR"); Dir && *Dir)
    {
        std::filesystem::create_directories(Dir);
        WritePng(std::filesystem::path(Dir) / "scene_fixture.png", Png);
    }

    // The sky above is bright, the ground below is lit and greener than it is blue.
    const FColor Sky = At(Pixels, ShotWidth / 2, 4);
    EXPECT_GT(int32(Sky.R) + Sky.G + Sky.B, 300);
    const FColor Ground = At(Pixels, ShotWidth / 2, ShotHeight - 4);
    EXPECT_GT(int32(Ground.G), int32(Ground.B));
    EXPECT_GT(int32(Ground.R) + Ground.G + Ground.B, 60);
}
} // namespace
