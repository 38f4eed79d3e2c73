// The window and its context: headless when asked or when there is no
// display, a real context through the offscreen driver.

#include "RenderTestSupport.h"

TEST(PlatformWindow, AHeadlessWindowHasNoViewportAndDoesNothing)
{
    FPlatformWindowSettings Settings;
    Settings.Mode = EWindowMode::Headless;
    FPlatformWindow Headless(Settings);
    EXPECT_TRUE(Headless.IsHeadless());
    EXPECT_FALSE(Headless.GetViewportSize().has_value());
    // Requests on a headless window answer false instead of failing hard, and Swap can be called
    // with no context, so a frame loop needs no special case for it.
    EXPECT_FALSE(Headless.ToggleFullscreen());
    EXPECT_FALSE(Headless.MakeCurrent());
    Headless.Swap();
}

TEST(PlatformWindow, ADesktopWindowWithNoDisplayRunsHeadless)
{
    // SDL takes its driver from the first variable and finds X11 and Wayland displays through the
    // other two. These guards are declared before the window, so they are destroyed after it.
    const KXTest::FScopedEnv NoDriver("SDL_VIDEODRIVER", nullptr);
    const KXTest::FScopedEnv NoX("DISPLAY", nullptr);
    const KXTest::FScopedEnv NoWayland("WAYLAND_DISPLAY", nullptr);
    // Listens before the window is built, since the fallback is noted during construction.
    KXRenderTest::FNoteCapture Notes;
    FPlatformWindow Desktop(FPlatformWindowSettings{});
    EXPECT_TRUE(Desktop.IsHeadless());
    EXPECT_FALSE(Desktop.GetViewportSize().has_value());
    EXPECT_FALSE(Notes.Notes.empty());
}

TEST(PlatformWindow, TheOffscreenDriverGivesAContextOfTheAskedSizeAndNoFullscreen)
{
    // The window is shared by the whole test program, so this test must leave it usable.
    FPlatformWindow* Window = KXRenderTest::Window();
    if (!Window)
        GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
    const std::optional<FViewportSize> Size = Window->GetViewportSize();
    ASSERT_TRUE(Size.has_value());
    EXPECT_EQ(Size->Width, KXRenderTest::ViewWidth);
    EXPECT_EQ(Size->Height, KXRenderTest::ViewHeight);
    EXPECT_TRUE(Window->MakeCurrent());
    // Offscreen there is no screen to fill.
    EXPECT_FALSE(Window->ToggleFullscreen());
    EXPECT_FALSE(Window->IsFullscreen());
}
