/*
 * Opens an SDL window with an OpenGL 3.3 core context and owns both, together with the GPU
 * resources that live in that context. The constructor tries Open, and if any step fails, Close
 * takes down what was already made, leaving a headless object instead of an error. Context marks
 * the difference: while it is null, size queries return nothing, switches return false and Swap
 * does nothing. Resources have to go while their context is current, so teardown runs from
 * resources to context, window and SDL's video system.
 */
#include "Platform/PlatformWindow.h"

#include "Core/Log.h"

#include <algorithm>
#include <cstdlib>

#include <SDL.h>

// AddressSanitizer as g++ and clang each announce it.
#if defined(__SANITIZE_ADDRESS__)
#define KX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ASAN 1
#endif
#endif

#if defined(KX_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
constexpr int32 MaxWindowSize = 16384;

bool IsDisplaylessDriver(const char* Driver)
{
    // A missing driver name counts as having no display.
    const FString Name(Driver ? Driver : "dummy");
    return Name.Equals("offscreen", ESearchCase::IgnoreCase) || Name.Equals("dummy", ESearchCase::IgnoreCase);
}

// A driver with no display that SDL picked by itself, not one that
// SDL_VIDEODRIVER asked for.
bool IsFallbackDriver(const char* Driver)
{
    // With SDL_VIDEODRIVER=dummy, the dummy driver is a choice and a desktop window opens on it.
    // With the variable unset, the same driver means that SDL found no display.
    const char* Asked = std::getenv("SDL_VIDEODRIVER");
    return IsDisplaylessDriver(Driver) &&
           !(Asked && Driver && FString(Driver).Equals(Asked, ESearchCase::IgnoreCase));
}
} // namespace

FScopedDriverAllocations::FScopedDriverAllocations()
{
#if defined(KX_ASAN)
    // The leak checker ignores what this thread allocates until the matching enable. The calls
    // nest, so each object must end on the thread that made it. Builds without the sanitizer do
    // nothing here.
    __lsan_disable();
#endif
}

FScopedDriverAllocations::~FScopedDriverAllocations()
{
#if defined(KX_ASAN)
    __lsan_enable();
#endif
}

FPlatformWindow::FPlatformWindow(const FPlatformWindowSettings& Settings)
{
    if (Settings.Mode == EWindowMode::Headless)
        return;
    // Covers Open and the Close after a failure, so that memory SDL and the graphics driver keep
    // for themselves is not reported as leaked.
    FScopedDriverAllocations Quiet;
    if (!Open(Settings))
        Close();
}

FPlatformWindow::~FPlatformWindow()
{
    Close();
}

std::optional<FViewportSize> FPlatformWindow::GetViewportSize() const
{
    if (!Context)
        return std::nullopt;
    int W = 0, H = 0;
    // The size is in pixels, which on a high-DPI display can exceed the window's own: 800 by 600
    // at double scale is 1600 by 1200. An empty surface counts as no viewport.
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(Window), &W, &H);
    if (W <= 0 || H <= 0)
        return std::nullopt;
    return FViewportSize{W, H};
}

bool FPlatformWindow::ToggleFullscreen()
{
    if (!Context || !bOnDisplay)
        return false;
    const Uint32 Flags = bFullscreen ? 0u : Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (SDL_SetWindowFullscreen(static_cast<SDL_Window*>(Window), Flags) != 0)
    {
        KXLog::Note("Platform", FString::Printf("fullscreen switch refused: %s", SDL_GetError()));
        return false;
    }
    // The flag changes after SDL has accepted the switch, so a refusal leaves it matching the
    // window and the next call tries the same switch again.
    bFullscreen = !bFullscreen;
    return true;
}

bool FPlatformWindow::MakeCurrent()
{
    if (!Context)
        return false;
    if (SDL_GL_GetCurrentContext() == Context)
        return true;
    return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(Window), static_cast<SDL_GLContext>(Context)) == 0;
}

void FPlatformWindow::Swap()
{
    if (Context)
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(Window));
}

void FPlatformWindow::SetGpuResources(std::unique_ptr<FGpuResources> Resources)
{
    // The assignment destroys the previous resources, and OpenGL deletes objects in whichever
    // context is current, so this one has to be current first.
    if (Context)
        MakeCurrent();
    GpuResources = std::move(Resources);
}

bool FPlatformWindow::Open(const FPlatformWindowSettings& Settings)
{
    // With no display named at all, probing SDL's desktop drivers only makes
    // their libraries complain on stderr: a desktop window goes headless now.
    if (Settings.Mode == EWindowMode::Desktop && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("SDL_VIDEODRIVER"))
    {
        KXLog::Note("Platform", "no display: running headless");
        return false;
    }
    // Override priority makes the hint win over SDL_VIDEODRIVER in the environment.
    if (Settings.Mode == EWindowMode::Offscreen)
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
#if defined(KX_ASAN)
    // NOTE: Mesa's llvmpipe compiles shaders with LLVM, and the dynamic
    // thread-local storage of libLLVM that this leaves on the main thread is
    // now and then read as garbage by the leak checker's tracer at exit,
    // which crashes it and loses the leak report. Sanitized runs draw with
    // softpipe, which compiles nothing, unless GALLIUM_DRIVER names another.
    ::setenv("GALLIUM_DRIVER", "softpipe", 0);
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        KXLog::Note("Platform", FString::Printf("no video: %s", SDL_GetError()));
        return false;
    }
    if (Settings.Mode == EWindowMode::Offscreen)
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    // Set as soon as SDL's video has started, so that after any later failure Close quits it
    // exactly once.
    bVideoStarted = true;
    if (Settings.Mode == EWindowMode::Desktop && IsFallbackDriver(SDL_GetCurrentVideoDriver()))
    {
        KXLog::Note("Platform", "no display: running headless");
        return false;
    }

    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

    // Sizes out of range are clamped, not refused: 0 becomes 1 and 20000 becomes 16384.
    const int W = std::clamp(Settings.Width, 1, MaxWindowSize);
    const int H = std::clamp(Settings.Height, 1, MaxWindowSize);
    Uint32 Flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (Settings.bFullscreen && !IsDisplaylessDriver(SDL_GetCurrentVideoDriver()))
        Flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* Made =
        SDL_CreateWindow(*Settings.Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W, H, Flags);
    if (!Made)
    {
        KXLog::Note("Platform", FString::Printf("no window: %s", SDL_GetError()));
        return false;
    }
    // Stored before the context is tried, so that Close can destroy the window if that fails.
    Window = Made;
    SDL_GLContext Gl = SDL_GL_CreateContext(Made);
    if (!Gl)
    {
        KXLog::Note("Platform", FString::Printf("no OpenGL 3.3 core context: %s", SDL_GetError()));
        return false;
    }
    Context = Gl;
    bOnDisplay = !IsDisplaylessDriver(SDL_GetCurrentVideoDriver());
    bFullscreen = Settings.bFullscreen && bOnDisplay;
    // The engine loop paces the frames itself.
    SDL_GL_SetSwapInterval(0);
    return true;
}

void FPlatformWindow::Close()
{
    // Works on a partly opened window and can run twice, because each handle is cleared once
    // released. The context is made current before the resources go, as their OpenGL objects can
    // no longer be deleted after it.
    if (Context)
    {
        MakeCurrent();
        GpuResources.reset();
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(Context));
        Context = nullptr;
    }
    // Releases resources that were handed over while there was no context; after the block above
    // it has nothing left to do.
    GpuResources.reset();
    if (Window)
    {
        SDL_DestroyWindow(static_cast<SDL_Window*>(Window));
        Window = nullptr;
    }
    if (bVideoStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        bVideoStarted = false;
    }
}
