/*
 * Keeps one process-wide record of the pending screenshot, which a request fills, the queries read
 * and Reset clears. That record and the captured event are function-local statics, built at first
 * use.
 */
#include "Render/Screenshot.h"

#include "Core/Paths.h"

namespace
{
struct FPending
{
    FString Filename;
    bool bRequested = false;
    bool bShowUI = false;
    int32 SuffixCount = 0;
};

FPending& Pending()
{
    static FPending State;
    return State;
}
} // namespace

void FScreenshotRequest::RequestScreenshot(const FString& Filename, bool bShowUI, bool bAddFilenameSuffix)
{
    FPending& State = Pending();
    State.Filename = Filename;
    if (bAddFilenameSuffix)
    {
        const FString Extension = FPaths::GetExtension(Filename);
        // The extra one takes the dot too: "shot.png" loses four characters and leaves "shot".
        const FString Stem = Extension.IsEmpty() ? Filename : Filename.LeftChop(Extension.Len() + 1);
        State.Filename = Stem + FString::Printf("_%05d", ++State.SuffixCount) +
                         (Extension.IsEmpty() ? FString() : "." + Extension);
    }
    State.bShowUI = bShowUI;
    State.bRequested = true;
}

bool FScreenshotRequest::IsScreenshotRequested()
{
    return Pending().bRequested;
}

const FString& FScreenshotRequest::GetFilename()
{
    return Pending().Filename;
}

bool FScreenshotRequest::ShouldShowUI()
{
    return Pending().bShowUI;
}

void FScreenshotRequest::Reset()
{
    FPending& State = Pending();
    // SuffixCount is left alone, so numbering goes on across requests: after _00001 comes _00002,
    // even with a Reset between.
    State.Filename.Empty();
    State.bRequested = false;
    State.bShowUI = false;
}

FOnScreenshotCaptured& FScreenshotRequest::OnScreenshotCaptured()
{
    static FOnScreenshotCaptured Event;
    return Event;
}
