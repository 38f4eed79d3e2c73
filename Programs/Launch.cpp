/*
 * Brings the process up, runs the engine loop and takes everything down again, for the game and
 * the dedicated server alike, with one flag choosing between them. Services are made first, then
 * hooks that fit out each world are added to the loop, and then the loop is initialised and
 * ticked. The hooks hold references to the window and the audio device, so those are declared
 * outside the loop's block and die after it. The loop ends on an engine exit request, a stop
 * signal or a failed listen, and each of these is only noticed between ticks.
 */
#include "Launch.h"

#include <cstdio>

#include "Audio/AudioDevice.h"
#include "Audio/AudioScene.h"
#include "Canvas/CanvasFrame.h"
#include "Canvas/GameViewport.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/EngineLoop.h"
#include "Framework/NetGame.h"
#include "Input/InputState.h"
#include "Input/SdlInput.h"
#include "Net/NetURL.h"
#include "Physics/PhysicsScene.h"
#include "Platform/PlatformWindow.h"
#include "Render/Renderer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

namespace
{
// Atomic because a signal can arrive at any moment of a tick. With a plain bool the loop would
// have no guarantee of seeing the change.
std::atomic<bool> StopAsked{false};

void OnStopSignal(int)
{
    // Very little is allowed inside a signal handler, so it only raises the flag. The tick in
    // progress finishes and the normal shutdown path runs.
    StopAsked = true;
}

// The local player controller of a world, or null (a dedicated server has none).
APlayerController* LocalController(UWorld& World)
{
    // The first match wins. IsValid is tested before the call, so a dead entry in the list is
    // skipped.
    for (APlayerController* Each : World.GetPlayerControllers())
        if (IsValid(Each) && Each->IsLocalController())
            return Each;
    return nullptr;
}

// The local player's camera, where the sound is heard.
bool FindListener(UWorld& World, FAudioListener& Out)
{
    const APlayerController* Controller = LocalController(World);
    // Out is left untouched when there is no local player, so the caller must look at the result
    // before using it.
    if (!Controller)
        return false;
    Out.Location = Controller->GetCameraView().Location;
    Out.Rotation = Controller->GetCameraView().Rotation;
    return true;
}

// The local player's view, what the window shows.
bool FindView(UWorld& World, FRenderView& Out)
{
    APlayerController* Controller = LocalController(World);
    if (!Controller)
        return false;
    const FMinimalViewInfo& View = Controller->GetCameraView();
    Out.Location = View.Location;
    Out.Rotation = View.Rotation;
    Out.FOV = View.FOV;
    Out.ViewActor = Controller->GetViewTarget();
    return true;
}

// The HUD and the mouse see the window's size.
class FWindowViewport : public FViewportSizeProvider
{
public:
    // Keeps a reference, not a copy, so the window must outlive this object. KorvexLaunch declares
    // it right after the window for that reason.
    explicit FWindowViewport(const FPlatformWindow& InWindow) : Window(InWindow) {}
    bool GetViewportSize(int32& OutWidth, int32& OutHeight) const override
    {
        const std::optional<FViewportSize> Size = Window.GetViewportSize();
        // Without a size both outputs keep their old values and the answer is false.
        if (!Size)
            return false;
        OutWidth = Size->Width;
        OutHeight = Size->Height;
        return true;
    }

private:
    const FPlatformWindow& Window;
};
} // namespace

int KorvexLaunch(int argc, char** argv, bool bDedicatedServer)
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // Writing to a closed pipe or socket would otherwise end the process. With the signal ignored,
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    FCommandLine::SetFromArgs(argc, argv);
    FConfigCache::InitUserSettings();

    // Process-wide services outlive every world: the window (none on the
    // dedicated server, headless when no display opens) and the sound device.
    FPlatformWindowSettings WindowSettings;
    WindowSettings.Mode = bDedicatedServer ? EWindowMode::Headless : EWindowMode::Desktop;
    FPlatformWindow Window(WindowSettings);
    FWindowViewport Viewport(Window);
    if (!Window.IsHeadless())
        KXViewport::SetSizeProvider(&Viewport);
    FSdlInputSource Events(
        [](const SDL_Event& Event)
        {
            // A quit event becomes a request to the engine, so the loop still shuts down in order.
            // GEngine is tested because no engine exists until the loop has made one.
            if (KXInput::IsQuitEvent(Event) && GEngine)
                GEngine->RequestExit();
        });
    if (!Window.IsHeadless())
        FInputState::Get().SetEventSource(&Events);

    FAudioDeviceSettings AudioSettings;
    AudioSettings.bNullDevice = bDedicatedServer;
    std::unique_ptr<FAudioDevice> Audio = FAudioDevice::Open(AudioSettings);

    // Lives outside the block because it is read again after the loop is gone, to choose the exit
    // code.
    bool bCannotListen = false;
    {
        FNetGame NetGame; // outlives the loop's worlds
        FEngineLoop Loop;
        Loop.AddWorldHook([](UWorld& World) { KXPhysics::Install(World); });
        Loop.AddWorldHook([&Audio](UWorld& World)
                          { KXAudio::InstallWorldAudio(World, *Audio, &FindListener); });
        if (!bDedicatedServer)
            Loop.AddWorldHook(
                [&Window](UWorld& World)
                {
                    FWorldRenderer* Renderer = KXRender::Install(World, &Window, &FindView);
                    // Install can answer null, and then there is no renderer to give the world's
                    // canvas to.
                    if (Renderer)
                        Renderer->SetCanvasDrawList(&FCanvasFrame::FindOrAdd(World).GetDrawList());
                });

        // The dedicated server listens on the game's port; the game joins servers.
        if (bDedicatedServer)
            NetGame.InstallServer(Loop, FURL::DefaultPort,
                                  [&bCannotListen]
                                  {
                                      // The loop tests this flag itself, so it stops even if there
                                      // is no engine to take the exit request.
                                      bCannotListen = true;
                                      if (GEngine)
                                          GEngine->RequestExit();
                                  });
        else
            NetGame.InstallInto(Loop);

        FEngineLoopInit Settings;
        Settings.bDedicatedServer = bDedicatedServer;
        if (Loop.Init(Settings))
        {
            if (GEngine)
                GEngine->RegisterConsoleCommand("ToggleFullscreen",
                                                [&Window](const FString&) { Window.ToggleFullscreen(); });
            while (!Loop.IsExitRequested() && !StopAsked && !bCannotListen)
                Loop.Tick();
        }
        // Runs whether or not Init succeeded. A failed Init only skips the ticking.
        Loop.Exit();
    }
    // Both setters were given addresses of locals of this function, so they are cleared before
    // those locals die. Headless runs pass here too, with nothing registered.
    FInputState::Get().SetEventSource(nullptr);
    KXViewport::SetSizeProvider(nullptr);
    if (bCannotListen)
    {
        std::fprintf(stderr, "KorvexServer: cannot listen on UDP port %u: another server holds it.\n",
                     unsigned(FURL::DefaultPort));
        return 1;
    }
    return 0;
}
