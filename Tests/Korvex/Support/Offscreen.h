#pragma once
// What the game's drawing tests share: the shipped content folder (the base
// materials) and one offscreen window per picture size, kept for the whole
// test program and closed after every world drawn through it.
// - OffscreenWindow is null where no GL context can be made; such tests skip.

#include "Core/String.h"
#include "Platform/PlatformWindow.h"

namespace KXTest
{
// The repository's Content folder, with a trailing separator.
FString SourceContentDir();

// A window of that size with a GL context, or null; tried once per size.
FPlatformWindow* OffscreenWindow(int32 Width, int32 Height);
} // namespace KXTest
