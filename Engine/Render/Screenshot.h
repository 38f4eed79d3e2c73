#pragma once
// Screenshots: the game asks for one, the renderer captures the next frame it
// draws and broadcasts the pixels; the game's handler writes the file (the
// engine writes nothing itself). Process-wide, game thread only.
// - Without the HUD the frame is taken before the canvas pass, with it after.
// - The pending request's file name stays readable while the captured event
//   is broadcast; the request is forgotten right after.
// - Pixels are opaque FColor (bytes B, G, R, A with A = 255), top row first,
//   Width * Height of them.
// - Nothing is captured while no renderer is ready (headless runs): the
//   request stays pending.

#include "Core/Color.h"
#include "Core/Delegate.h"
#include "Core/String.h"

using FOnScreenshotCaptured =
    TMulticastDelegate<void(int32 Width, int32 Height, const TArray<FColor>& Pixels)>;

class FScreenshotRequest
{
public:
    // A new request replaces a pending one. With bAddFilenameSuffix a number
    // counting this process's suffixed requests goes before the extension
    // ("shot.png" becomes "shot_00001.png").
    static void RequestScreenshot(const FString& Filename, bool bShowUI, bool bAddFilenameSuffix);
    static bool IsScreenshotRequested();
    // The pending request's file name; empty when none is pending.
    static const FString& GetFilename();
    static bool ShouldShowUI();
    static void Reset();

    static FOnScreenshotCaptured& OnScreenshotCaptured();
};
