#pragma once
// FPaths: path text helpers and the project's folders (executable, content).
// Paths are UTF-8 FStrings with '/' separators (Linux). Used by both the game
// and the dedicated server; nothing here throws, a failed file-system query
// answers false or the path unchanged.

#include "Core/CoreTypes.h"
#include "Core/String.h"

#include <initializer_list>

class FPaths
{
public:
    // The content folder, always ending in '/': $KX_CONTENT_DIR when set and
    // non-empty, else the folder given to SetProjectContentDir, else
    // "<ExecutableDir>Content/".
    static FString ProjectContentDir();
    // An empty Path clears the override.
    static void SetProjectContentDir(const FString& Path);
    // The folder of the running executable (from /proc/self/exe), ending in
    // '/'; the current folder when that link cannot be read.
    static FString ExecutableDir();

    // Joins the parts with exactly one '/' between them, whatever separators
    // they carry there; empty parts are skipped. The first part's leading and
    // the last part's trailing separators are kept ("/a/", "b/" → "/a/b/").
    template <typename... PartsT> static FString Combine(const PartsT&... Parts)
    {
        return CombineList({FString(Parts)...});
    }
    static FString CombineList(std::initializer_list<FString> Parts);

    // Absolute (relative to the current folder) and lexically normalised:
    // "a/./b/../c" → "<cwd>/a/c". An empty Path gives the current folder.
    static FString ConvertRelativePathToFull(const FString& Path);

    static bool FileExists(const FString& Path);      // a regular file (links followed)
    static bool DirectoryExists(const FString& Path); // a folder (links followed)

    // "a/b/name.ext": clean "name.ext", base "name", extension "ext" (no dot),
    // path "a/b" (no trailing '/'; "" when there is no folder part, "/" for a
    // file in the root). A leading dot does not start an extension (".hidden"
    // has none).
    static FString GetCleanFilename(const FString& Path);
    static FString GetBaseFilename(const FString& Path);
    static FString GetExtension(const FString& Path);
    static FString GetPath(const FString& Path);

    // Creates the folder (with bTree, every missing parent too); true when it
    // exists afterwards.
    static bool MakeDirectory(const FString& Path, bool bTree = false);

    // - The path unchanged when it exists exactly.
    // - Else, when it lies below ProjectContentDir, each component under the
    //   content folder is matched ignoring ASCII case (several matches: the
    //   first in sorted order). The resolved path when every component is
    //   found, else Path unchanged.
    // - Outside the content folder: Path unchanged.
    static FString FindCaseInsensitive(const FString& Path);
};
