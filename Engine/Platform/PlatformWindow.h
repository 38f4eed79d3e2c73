#pragma once
// FPlatformWindow: the program's one window and its OpenGL 3.3 core context
// (SDL2 + libepoxy), or nothing at all when the run is headless. Made by the
// program (not a static), before the engine loop, and destroyed after it;
// client side only (the dedicated server makes a headless one).
// - Headless when asked, and when no display opens: a desktop window whose
//   video driver turns out to be SDL's offscreen or dummy driver without
//   SDL_VIDEODRIVER naming it is treated as "no display".
// - Offscreen mode asks SDL's offscreen driver for a real GL context with no
//   display (rendering tests, screenshots in CI).
// - Every GPU object lives in the attached GPU resources, which are destroyed
//   with the context current, before the context itself goes.
// - Viewport sizes are drawable pixels; there is none when headless.

#include "Core/CoreTypes.h"
#include "Core/String.h"

#include <memory>
#include <optional>

enum class EWindowMode : uint8
{
    Headless,  // no window, no context
    Desktop,   // a resizable window on the display; headless when there is none
    Offscreen, // SDL's offscreen driver: a context with no display
};

struct FPlatformWindowSettings
{
    EWindowMode Mode = EWindowMode::Desktop;
    FString Title = "Korvex";
    int32 Width = 1280; // pixels; clamped to 1..16384
    int32 Height = 720;
    bool bFullscreen = false; // desktop-sized borderless fullscreen
};

struct FViewportSize
{
    int32 Width = 0;
    int32 Height = 0;
};

// A scope in which the GL driver makes the allocations it keeps for the life
// of the process (its start-up, its first shader build): the leak checker of
// sanitised builds leaves them alone. Does nothing in other builds.
class FScopedDriverAllocations
{
public:
    FScopedDriverAllocations();
    ~FScopedDriverAllocations();
    FScopedDriverAllocations(const FScopedDriverAllocations&) = delete;
    FScopedDriverAllocations& operator=(const FScopedDriverAllocations&) = delete;
};

// What a drawing layer keeps on the GPU; owned by the window so that it goes
// before the context.
class FGpuResources
{
public:
    virtual ~FGpuResources() = default;
};

class FPlatformWindow
{
public:
    explicit FPlatformWindow(const FPlatformWindowSettings& Settings);
    ~FPlatformWindow();
    FPlatformWindow(const FPlatformWindow&) = delete;
    FPlatformWindow& operator=(const FPlatformWindow&) = delete;

    // No context: nothing is drawn, nothing is presented.
    bool IsHeadless() const { return Context == nullptr; }
    bool HasContext() const { return Context != nullptr; }
    // The drawable size in pixels; none when headless.
    std::optional<FViewportSize> GetViewportSize() const;

    // Switches between a window and desktop-sized fullscreen (the console
    // command "ToggleFullscreen"). False when headless, offscreen (there is
    // no screen to fill) or refused.
    bool ToggleFullscreen();
    bool IsFullscreen() const { return bFullscreen; }

    // Makes the context current on this thread; false when headless.
    bool MakeCurrent();
    // Presents the back buffer; nothing when headless.
    void Swap();

    // The SDL_Window, for the layers that speak SDL themselves (mouse
    // capture); null when headless.
    void* GetNativeWindow() const { return Context ? Window : nullptr; }

    // The drawing layer's GPU objects (at most one owner: the renderer).
    FGpuResources* GetGpuResources() const { return GpuResources.get(); }
    void SetGpuResources(std::unique_ptr<FGpuResources> Resources);

private:
    bool Open(const FPlatformWindowSettings& Settings);
    void Close();

    void* Window = nullptr;  // SDL_Window
    void* Context = nullptr; // SDL_GLContext
    bool bVideoStarted = false;
    bool bOnDisplay = false;
    bool bFullscreen = false;
    std::unique_ptr<FGpuResources> GpuResources;
};
