// The offscreen window the rendering tests draw through: one per test
// program, destroyed (GPU objects first) before the program ends.

#include "RenderTestSupport.h"

namespace
{
std::unique_ptr<FPlatformWindow>& HeldWindow()
{
    static std::unique_ptr<FPlatformWindow> Held;
    return Held;
}

class FWindowEnvironment : public testing::Environment
{
public:
    void TearDown() override { HeldWindow().reset(); }
};

[[maybe_unused]] testing::Environment* const Registered =
    testing::AddGlobalTestEnvironment(new FWindowEnvironment);
} // namespace

FPlatformWindow* KXRenderTest::Window()
{
    static bool bTried = false;
    if (!bTried)
    {
        bTried = true;
        FPlatformWindowSettings Settings;
        Settings.Mode = EWindowMode::Offscreen;
        Settings.Width = ViewWidth;
        Settings.Height = ViewHeight;
        HeldWindow() = std::make_unique<FPlatformWindow>(Settings);
        if (!HeldWindow()->HasContext())
            HeldWindow().reset();
    }
    return HeldWindow().get();
}
