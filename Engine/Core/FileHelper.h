#pragma once
// FFileHelper: whole-file loads and saves for the game and the server.
// - Loads fail (false, Out emptied) on an empty name, a folder, a missing or
//   unreadable file, or one larger than 1 GiB. Paths below the content
//   folder are looked up ignoring case (FPaths::FindCaseInsensitive).
// - LoadFileToString strips a leading UTF-8 byte-order mark.
// - Saves create no folders; they write "<Path>.tmp" in the same folder and
//   rename it over Path, so a reader sees the old file or the new one, never
//   half of one. On failure the old file is left as it was.

#include "Core/Array.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

class FFileHelper
{
public:
    static bool LoadFileToArray(TArray<uint8>& Out, const FString& Path);
    static bool LoadFileToString(FString& Out, const FString& Path);
    static bool SaveArrayToFile(const TArray<uint8>& Data, const FString& Path);
    static bool SaveStringToFile(const FString& Text, const FString& Path);
};
