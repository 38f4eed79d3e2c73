#pragma once
// FFileHelper: whole-file loads and saves for the game and the server.
// - Loads fail (false, Out emptied) on an empty name, a missing or
//   unreadable file, anything that is not a regular file (a folder, a FIFO,
//   a device: opened without blocking and never read), or a file larger than
//   MaxBytes (1 GiB unless the caller bounds it lower). Paths below the
//   content folder are looked up ignoring case (FPaths::FindCaseInsensitive).
// - TryLoadFileToString tells a missing file (nothing at the path) from one
//   that is there and cannot be read, for callers that must not write over
//   what they could not read.
// - LoadFileToString strips a leading UTF-8 byte-order mark.
// - Saves create no folders; they write "<Path>.tmp" in the same folder and
//   rename it over Path, so a reader sees the old file or the new one, never
//   half of one. On failure the old file is left as it was.
#include "Core/Array.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

enum class EFileRead : uint8
{
    Read,       // the whole file is in Out
    Missing,    // nothing at the path
    Unreadable, // something is there that could not be read (Out empty)
};

class FFileHelper
{
public:
    static constexpr int64 MaxLoadBytes = int64(1) << 30;

    static bool LoadFileToArray(TArray<uint8>& Out, const FString& Path, int64 MaxBytes = MaxLoadBytes);
    static bool LoadFileToString(FString& Out, const FString& Path);
    static EFileRead TryLoadFileToString(FString& Out, const FString& Path);
    static bool SaveArrayToFile(const TArray<uint8>& Data, const FString& Path);
    static bool SaveStringToFile(const FString& Text, const FString& Path);

    // Tests: reading the file at Path fails after it is opened, as a disk's
    // I/O error would (an empty Path turns it off).
    static void SetFailingReadPath(const FString& Path);
};
