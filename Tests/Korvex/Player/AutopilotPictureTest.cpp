// The game photographing itself, drawn offscreen at a small size on the
// fixture level: the battle's timed screenshots and the walk through the
// start menu write their files, and each decodes as a PNG of the window's
// size. The scene is drawn only in a frame a screenshot is pending for (the
// software renderer of a sanitized build is slow). Skipped where no GL
// context can be made.

#include "Assets/KXMaterials.h"
#include "Canvas/CanvasFrame.h"
#include "Core/Image.h"
#include "Korvex/Player/PersonWorld.h"
#include "Korvex/Support/Offscreen.h"
#include "KXHUD.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace
{
constexpr int32 ShotWidth = 320;
constexpr int32 ShotHeight = 180;

class AutopilotPictureTest : public KXTest::FPersonWorld
{
protected:
    void SetUp() override
    {
        Window = KXTest::OffscreenWindow(ShotWidth, ShotHeight);
        if (!Window)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
        FPersonWorld::SetUp();
        FPaths::SetProjectContentDir(KXTest::SourceContentDir()); // the shipped base materials
        KX::Detail::SetMaterialLoader(nullptr);
        KXViewport::SetSizeProvider(&Viewport);
        KXTest::ResetAutopilot();
        FScreenshotRequest::Reset();
    }
    void TearDown() override
    {
        if (!Window)
            return;
        FPersonWorld::TearDown();
        KXTest::ResetAutopilot();
        FScreenshotRequest::Reset();
        KX::Detail::SetMaterialLoader(nullptr);
    }
    const char* CommandLine() const override { return Switches.c_str(); }
    void OnWorldMade() override
    {
        FWorldRenderer* Renderer = KXRender::Install(*World, Window, &ViewWhenShooting);
        ASSERT_TRUE(Renderer && Renderer->IsReady());
        Renderer->SetCanvasDrawList(&FCanvasFrame::FindOrAdd(*World).GetDrawList());
    }
    static bool ViewWhenShooting(UWorld& InWorld, FRenderView& Out)
    {
        return FScreenshotRequest::IsScreenshotRequested() && KXTest::ControllerView(InWorld, Out);
    }
    // World frames until every one of Names is in the scratch folder (or Limit frames).
    void FramesUntil(std::initializer_list<const char*> Names, int32 Limit)
    {
        const auto AllThere = [&]
        {
            for (const char* Name : Names)
                if (!fs::exists(Dir / Name))
                    return false;
            return true;
        };
        for (int32 Frame = 0; Frame < Limit && !AllThere(); ++Frame)
            World->Tick(Dt);
    }
    void ExpectPicture(const char* Name)
    {
        SCOPED_TRACE(Name);
        std::ifstream In(Dir / Name, std::ios::binary);
        ASSERT_TRUE(In) << "not written";
        const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        IImageWrapperModule& Images = IImageWrapperModule::Get();
        ASSERT_EQ(Images.DetectImageFormat(Bytes.data(), int64(Bytes.size())), EImageFormat::PNG);
        const auto Png = Images.CreateImageWrapper(EImageFormat::PNG);
        ASSERT_TRUE(Png && Png->SetCompressed(Bytes.data(), int64(Bytes.size())));
        TArray<uint8> Raw;
        ASSERT_TRUE(Png->GetRaw(ERGBFormat::RGBA, 8, Raw));
        EXPECT_EQ(Png->GetWidth(), ShotWidth);
        EXPECT_EQ(Png->GetHeight(), ShotHeight);
        EXPECT_EQ(Raw.Num(), ShotWidth * ShotHeight * 4);
        if (const char* PictureDir = std::getenv("KX_PICTURE_DIR"); PictureDir && *PictureDir)
        {
            fs::create_directories(PictureDir);
            fs::copy_file(Dir / Name, fs::path(PictureDir) / (std::string("autopilot_") + Name),
                          fs::copy_options::overwrite_existing);
        }
    }

    std::string Switches;
    FPlatformWindow* Window = nullptr;
    FFixedViewportSize Viewport{ShotWidth, ShotHeight};
};

TEST_F(AutopilotPictureTest, BattleShotsAreWrittenOnTheirSchedule)
{
    Switches = "-nomenu -kxshot=" + Dir.string() + " -kxshotat=0.5,1.5";
    FCommandLine::Set(CommandLine());
    StartBattle();
    ASSERT_TRUE(Controller);
    Controller->ClientSetHUD(AKXHUD::StaticClass());
    FramesUntil({"shot1.png", "shot2.png"}, 80);
    ExpectPicture("shot1.png");
    ExpectPicture("shot2.png");
    EXPECT_FALSE(fs::exists(Dir / "shot3.png"));
}

TEST_F(AutopilotPictureTest, MenuWalkShootsEveryPage)
{
    Switches = "-kxmenu=" + Dir.string();
    FCommandLine::Set(CommandLine());
    Gi->Server = "127.0.0.1:9"; // a closed local port
    StartBattle(false);
    ASSERT_TRUE(Controller && Controller->bInMenu);
    Controller->ClientSetHUD(AKXHUD::StaticClass()); // the menu pages are drawn by the HUD
    FramesUntil({"menu0.png", "menu1.png", "menu2.png", "menu3.png", "menu4.png"}, 800);
    for (const char* Name : {"menu0.png", "menu1.png", "menu2.png", "menu3.png", "menu4.png"})
        ExpectPicture(Name);
}
} // namespace
