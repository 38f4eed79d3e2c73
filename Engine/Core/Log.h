#pragma once
// The engine's one diagnostic sink. The game logs nothing and the engine's
// notes are silent by default: a test (or a debug switch) installs a capture
// to read them. Safe to call from any thread; the capture is per process.

#include "Core/String.h"

#include <functional>

namespace KXLog
{
using FCapture = std::function<void(const FString& Category, const FString& Text)>;

// Installs (or, with an empty function, removes) the capture.
void SetCapture(FCapture Capture);
void Note(const char* Category, const FString& Text);
} // namespace KXLog
