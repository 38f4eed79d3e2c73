/*
 * Gives drawing tests a window to render into, a camera to render from, and a way to get the frame
 * out as a PNG. Windows live in one static map keyed by size, which a gtest environment empties
 * once the tests have run. A captured frame comes from a screenshot request answered during a
 * single world tick, and its pixels and size can then go to KeepPicture, which writes through
 * WritePicture.
 */
#include "Korvex/Support/Offscreen.h"

#include "Core/Image.h"
#include "Framework/Controller.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

namespace
{
using FWindows = std::map<std::pair<int32, int32>, std::unique_ptr<FPlatformWindow>>;

// The map is built on first call, so no static initialisation order matters.
FWindows& HeldWindows()
{
    static FWindows Held;
    return Held;
}

// The windows go before the program ends, after every world drawn through them.
class FOffscreenEnvironment : public testing::Environment
{
public:
    // Pointers handed out by OffscreenWindow dangle from here on.
    void TearDown() override { HeldWindows().clear(); }
};

// The initialiser runs before main, and gtest owns and deletes the environment.
[[maybe_unused]] testing::Environment* const Registered =
    testing::AddGlobalTestEnvironment(new FOffscreenEnvironment);
} // namespace

FString KXTest::SourceContentDir()
{
    return FString(KX_SOURCE_CONTENT_DIR); // absolute, whatever folder the tests run from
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
        // A failed attempt is stored as null, so the next call for that size finds the entry and
        // returns null without another try. 640x480 and 480x640 are separate keys.
        Found = HeldWindows().emplace(Key, std::move(Window)).first;
    }
    return Found->second.get();
}

// Takes the first valid local controller; when there is none, Out is left untouched.
bool KXTest::ControllerView(UWorld& World, FRenderView& Out)
{
    for (APlayerController* Each : World.GetPlayerControllers())
        if (IsValid(Each) && Each->IsLocalController())
        {
            const FMinimalViewInfo& View = Each->GetCameraView();
            Out.Location = View.Location;
            Out.Rotation = View.Rotation;
            Out.FOV = View.FOV;
            Out.ViewActor = Each->GetViewTarget();
            return true;
        }
    return false;
}

bool KXTest::CaptureFrame(UWorld* World, TArray<FColor>& OutPixels, int32& OutWidth, int32& OutHeight,
                          bool bWithHud)
{
    // A zero size marks "nothing captured"; OutPixels is not cleared, so ignore it on false.
    OutWidth = 0;
    OutHeight = 0;
    const FDelegateHandle Handle = FScreenshotRequest::OnScreenshotCaptured().AddLambda(
        [&](int32 InWidth, int32 InHeight, const TArray<FColor>& InPixels)
        {
            OutWidth = InWidth;
            OutHeight = InHeight;
            OutPixels = InPixels;
        });
    FScreenshotRequest::RequestScreenshot("capture.png", bWithHud, false);
    World->Tick(1.0f / 60.0f);
    // The lambda holds references to the caller's variables, so it must be removed before
    // returning.
    FScreenshotRequest::OnScreenshotCaptured().Remove(Handle);
    return OutWidth > 0 && OutHeight > 0;
}

bool KXTest::WritePicture(const std::filesystem::path& Path, int32 Width, int32 Height,
                          const TArray<FColor>& Pixels)
{
    TArray<uint8> Png;
    if (!FImageUtils::PNGCompressImageArray(Width, Height, Pixels, Png))
        return false;
    // The temporary stream closes at the end of this statement, flushing the data before the size
    // is read below.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Png.GetData()), Png.Num());
    std::printf("picture: %s\n", Path.string().c_str());
    return std::filesystem::file_size(Path) > 0;
}

bool KXTest::KeepPicture(const std::filesystem::path& ScratchDir, const char* Name, int32 Width, int32 Height,
                         const TArray<FColor>& Pixels)
{
    bool bWritten = WritePicture(ScratchDir / Name, Width, Height, Pixels);
    // An empty variable counts as unset.
    if (const char* PictureDir = std::getenv("KX_PICTURE_DIR"); PictureDir && *PictureDir)
    {
        std::filesystem::create_directories(PictureDir);
        // WritePicture stands left of && so the second copy is attempted even if the first failed;
        // the result needs both.
        bWritten = WritePicture(std::filesystem::path(PictureDir) / Name, Width, Height, Pixels) && bWritten;
    }
    return bWritten;
}
