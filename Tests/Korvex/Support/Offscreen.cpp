#include "Korvex/Support/Offscreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

namespace
{
using FWindows = std::map<std::pair<int32, int32>, std::unique_ptr<FPlatformWindow>>;

FWindows& HeldWindows()
{
    static FWindows Held;
    return Held;
}

// The windows go before the program ends, after every world drawn through them.
class FOffscreenEnvironment : public testing::Environment
{
public:
    void TearDown() override { HeldWindows().clear(); }
};

[[maybe_unused]] testing::Environment* const Registered =
    testing::AddGlobalTestEnvironment(new FOffscreenEnvironment);
} // namespace

FString KXTest::SourceContentDir()
{
    const std::filesystem::path Here(__FILE__);
    return FString((Here.parent_path() / "../../../Content/").lexically_normal().string());
}

FPlatformWindow* KXTest::OffscreenWindow(int32 Width, int32 Height)
{
    const auto Key = std::make_pair(Width, Height);
    auto Found = HeldWindows().find(Key);
    if (Found == HeldWindows().end())
    {
        FPlatformWindowSettings Settings;
        Settings.Mode = EWindowMode::Offscreen;
        Settings.Width = Width;
        Settings.Height = Height;
        auto Window = std::make_unique<FPlatformWindow>(Settings);
        if (!Window->HasContext())
            Window.reset();
        Found = HeldWindows().emplace(Key, std::move(Window)).first;
    }
    return Found->second.get();
}
