/*
 * Passes notes to one shared capture, called with the lock held, so a capture must not call Note
 * or SetCapture itself.
 */
#include "Core/Log.h"

#include <mutex>

namespace
{
std::mutex CaptureLock;
KXLog::FCapture Capture;
} // namespace

void KXLog::SetCapture(FCapture NewCapture)
{
    std::lock_guard Guard(CaptureLock);
    Capture = std::move(NewCapture);
}

void KXLog::Note(const char* Category, const FString& Text)
{
    std::lock_guard Guard(CaptureLock);
    if (Capture)
        Capture(Category ? Category : "", Text);
}
