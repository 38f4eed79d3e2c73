#pragma once
// The program entry shared by the game and the dedicated server: sets the
// command line, runs the engine loop until quitting is asked (or the process
// is told to stop by SIGINT or SIGTERM), then shuts down cleanly.

int KorvexLaunch(int argc, char** argv, bool bDedicatedServer);
