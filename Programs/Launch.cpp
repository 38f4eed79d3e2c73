#include "Launch.h"

#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Framework/EngineLoop.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> StopAsked{false};

void OnStopSignal(int)
{
    StopAsked = true;
}
} // namespace

int KorvexLaunch(int argc, char** argv, bool bDedicatedServer)
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);

    FCommandLine::SetFromArgs(argc, argv);
    FConfigCache::InitUserSettings();

    FEngineLoop Loop;
    FEngineLoopInit Settings;
    Settings.bDedicatedServer = bDedicatedServer;
    if (!Loop.Init(Settings))
        return 1;
    while (!Loop.IsExitRequested() && !StopAsked)
        Loop.Tick();
    Loop.Exit();
    return 0;
}
