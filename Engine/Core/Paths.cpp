/*
 * Finds the project's folders, edits path text and answers simple file-system questions. The
 * content folder is worked out anew on each request from the environment, the stored override or
 * the executable's folder, while the executable's folder is found once and kept. The text helpers
 * never touch the disk; the queries use the error-code forms of the file-system calls.
 * FindCaseInsensitive ties these together: it makes both the content folder and the request
 * absolute, takes the part below the folder, then walks it one component at a time.
 */
#include "Core/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
FString GContentDirOverride;

// An empty Path would become "/", the root folder, so ProjectContentDir rules out empty text
// before calling.
FString WithTrailingSlash(FString Path)
{
    if (Path.IsEmpty() || Path[Path.Len() - 1] != '/')
        Path += '/';
    return Path;
}

FString WithoutTrailingSlashes(const FString& Path)
{
    std::string Text = Path.Std();
    // Stopping at one character keeps "/" as the root; "/data//" becomes "/data".
    while (Text.size() > 1 && Text.back() == '/')
        Text.pop_back();
    return FString(std::move(Text));
}

bool EqualsNoCase(const std::string& A, const std::string& B)
{
    return FString(A).Equals(FString(B), ESearchCase::IgnoreCase);
}

// The sorted-first entry of Folder whose name equals Name ignoring ASCII case,
// or an empty path.
fs::path FindEntryNoCase(const fs::path& Folder, const std::string& Name)
{
    std::error_code Ec;
    fs::directory_iterator It(Folder, Ec);
    std::string Best;
    // Folder order is unspecified, so the whole folder is read and the smallest name kept: of
    // "Map.txt" and "map.txt", "Map.txt" wins because capitals sort first. A failed open or step
    // ends the loop with whatever was found so far.
    for (; !Ec && It != fs::directory_iterator(); It.increment(Ec))
    {
        const std::string Each = It->path().filename().string();
        if (EqualsNoCase(Each, Name) && (Best.empty() || Each < Best))
            Best = Each;
    }
    return Best.empty() ? fs::path() : Folder / Best;
}

// The part of a full, normalised Path below Root, or empty when Path is not
// strictly below it.
fs::path PathBelow(const fs::path& Path, const fs::path& Root)
{
    // The comparison goes by whole components and by text alone. With Root "/g/Content",
    // "/g/Content/Maps/a" gives "Maps/a", "/g/ContentOld" gives "../ContentOld" and is refused,
    // and Root itself gives ".". The empty test must come first, since *Rel.begin() needs a
    // component to read.
    const fs::path Rel = Path.lexically_relative(Root);
    if (Rel.empty() || Rel == "." || *Rel.begin() == "..")
        return fs::path();
    return Rel;
}
} // namespace

FString FPaths::ProjectContentDir()
{
    const char* FromEnv = std::getenv("KX_CONTENT_DIR");
    if (FromEnv && *FromEnv)
        return WithTrailingSlash(FromEnv);
    if (!GContentDirOverride.IsEmpty())
        return WithTrailingSlash(GContentDirOverride);
    return ExecutableDir() + "Content/";
}

void FPaths::SetProjectContentDir(const FString& Path)
{
    GContentDirOverride = Path;
}

FString FPaths::ExecutableDir()
{
    // Later calls keep the first answer, even if the process changes its current folder after the
    // fallback was used.
    static const FString Cached = []
    {
        std::error_code Ec;
        fs::path Exe = fs::read_symlink("/proc/self/exe", Ec);
        if (Ec || Exe.empty())
        {
            Ec.clear();
            const fs::path Here = fs::current_path(Ec);
            return Ec ? FString("./") : WithTrailingSlash(Here.string());
        }
        return WithTrailingSlash(Exe.parent_path().string());
    }();
    return Cached;
}

FString FPaths::CombineList(std::initializer_list<FString> Parts)
{
    std::string Out;
    for (const FString& Part : Parts)
    {
        if (Part.IsEmpty())
            continue;
        if (Out.empty())
        {
            Out = Part.Std();
            continue;
        }
        // Stripping here and skipping the next part's leading separators leaves just the one '/'
        // added below. A first part of "/" is stripped to nothing and then restored, so "/" and
        // "a" give "/a".
        while (!Out.empty() && Out.back() == '/')
            Out.pop_back();
        // A part made only of separators has no other character, and npos as a start would make
        // append throw; min turns it into an empty append, so "a" and "//" give "a/".
        const size_t Start = std::min(Part.Std().find_first_not_of('/'), Part.Std().size());
        Out += '/';
        Out.append(Part.Std(), Start, std::string::npos);
    }
    return FString(std::move(Out));
}

FString FPaths::ConvertRelativePathToFull(const FString& Path)
{
    fs::path Full(Path.Std());
    if (Full.is_relative())
    {
        std::error_code Ec;
        const fs::path Here = fs::current_path(Ec);
        if (!Ec)
            Full = Here / Full;
    }
    // This works on text only: the path need not exist, links are not followed and a trailing '/'
    // stays. If the current folder could not be read, the result is still relative.
    return FString(Full.lexically_normal().string());
}

bool FPaths::FileExists(const FString& Path)
{
    std::error_code Ec;
    return !Path.IsEmpty() && fs::is_regular_file(fs::path(Path.Std()), Ec);
}

bool FPaths::DirectoryExists(const FString& Path)
{
    std::error_code Ec;
    return !Path.IsEmpty() && fs::is_directory(fs::path(Path.Std()), Ec);
}

FString FPaths::GetCleanFilename(const FString& Path)
{
    const size_t Slash = Path.Std().rfind('/');
    // A path ending in '/' has an empty clean name, so "a/b/" gives "".
    return Slash == std::string::npos ? Path : FString(Path.Std().substr(Slash + 1));
}

FString FPaths::GetBaseFilename(const FString& Path)
{
    const FString Clean = GetCleanFilename(Path);
    // Searching the clean name keeps a dot in a folder name out of it. Only the last dot counts:
    // "a.tar.gz" has base "a.tar" and extension "gz".
    const size_t Dot = Clean.Std().rfind('.');
    return (Dot == std::string::npos || Dot == 0) ? Clean : FString(Clean.Std().substr(0, Dot));
}

FString FPaths::GetExtension(const FString& Path)
{
    const FString Clean = GetCleanFilename(Path);
    const size_t Dot = Clean.Std().rfind('.');
    return (Dot == std::string::npos || Dot == 0) ? FString() : FString(Clean.Std().substr(Dot + 1));
}

FString FPaths::GetPath(const FString& Path)
{
    const size_t Slash = Path.Std().rfind('/');
    if (Slash == std::string::npos)
        return FString();
    return Slash == 0 ? FString("/") : FString(Path.Std().substr(0, Slash));
}

bool FPaths::MakeDirectory(const FString& Path, bool bTree)
{
    if (Path.IsEmpty())
        return false;
    std::error_code Ec;
    const fs::path Folder(Path.Std());
    if (bTree)
        fs::create_directories(Folder, Ec);
    else
        fs::create_directory(Folder, Ec);
    // Asking the disk instead of Ec makes a folder that was already there count as success, while
    // a regular file under that name gives false.
    return DirectoryExists(Path);
}

FString FPaths::FindCaseInsensitive(const FString& Path)
{
    std::error_code Ec;
    if (Path.IsEmpty() || fs::exists(fs::path(Path.Std()), Ec))
        return Path;

    // The slash is removed because a path ending in '/' has an empty last component, which would
    // take part in the comparison in PathBelow. The root's own spelling must match exactly; only
    // what lies below it is matched loosely.
    const fs::path Root(WithoutTrailingSlashes(ConvertRelativePathToFull(ProjectContentDir())).Std());
    const fs::path Below = PathBelow(fs::path(ConvertRelativePathToFull(Path).Std()), Root);
    if (Below.empty())
        return Path;

    fs::path Resolved = Root;
    for (const fs::path& Part : Below)
    {
        if (Part.empty())
            continue; // the trailing separator of a folder path
        const fs::path Exact = Resolved / Part;
        // An exact name wins over other spellings and saves reading the folder. With
        // "Maps/Arena.umap" on disk, "maps/ARENA.umap" resolves to "Maps" and then "Arena.umap". A
        // chosen folder is not revisited if a later component is missing from it.
        if (fs::exists(Exact, Ec))
        {
            Resolved = Exact;
            continue;
        }
        const fs::path Match = FindEntryNoCase(Resolved, Part.string());
        if (Match.empty())
            return Path;
        Resolved = Match;
    }
    // A resolved path is built from the absolute root, so a relative request comes back absolute
    // when its case had to be corrected.
    return FString(Resolved.string());
}
