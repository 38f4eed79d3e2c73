#pragma once
// What the game's drawing tests share: the shipped content folder (the base
// materials) and one offscreen window per picture size, kept for the whole
// test program and closed after every world drawn through it.
// - OffscreenWindow is null where no GL context can be made; such tests skip.
// - CaptureFrame ticks the world once and hands back the frame's pixels,
//   with the HUD's canvas drawn over the scene when bWithHud is set;
//   WritePicture writes them as a PNG and reports the file's path.

#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/String.h"
#include "Platform/PlatformWindow.h"

#include <filesystem>

class UWorld;
struct FRenderView;

namespace KXTest
{
// The repository's Content folder, with a trailing separator.
FString SourceContentDir();

// A window of that size with a GL context, or null; tried once per size.
FPlatformWindow* OffscreenWindow(int32 Width, int32 Height);

// The local controller's camera, as the game draws it: a renderer's view source.
bool ControllerView(UWorld& World, FRenderView& Out);

// One frame of World drawn and read back; false when nothing was captured.
bool CaptureFrame(UWorld* World, TArray<FColor>& OutPixels, int32& OutWidth, int32& OutHeight,
                  bool bWithHud = false);

// The pixels as a PNG file at Path; false when it could not be made.
bool WritePicture(const std::filesystem::path& Path, int32 Width, int32 Height, const TArray<FColor>& Pixels);
// The picture as Name in ScratchDir and, when KX_PICTURE_DIR names a folder, there too.
bool KeepPicture(const std::filesystem::path& ScratchDir, const char* Name, int32 Width, int32 Height,
                 const TArray<FColor>& Pixels);
} // namespace KXTest
