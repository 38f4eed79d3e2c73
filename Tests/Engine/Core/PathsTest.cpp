/*
 * Exercises path text handling, content-folder lookup and whole-file load and save against real
 * files in a scratch folder. The text tests need no disk setup, while the fixture tests each build
 * their own tree and point the process-wide content folder at it. That shared setting, the
 * environment variable that outranks it and the injected read failure must all be put back, or
 * later tests would see them. Loads and saves are checked for their result and for what they leave
 * in the output and on disk.
 */
#include "Core/FileHelper.h"
#include "Core/Paths.h"

#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
using namespace KXTest;

// A scratch folder whose "Content/" is the project's content folder.
class PathsTest : public testing::Test
{
protected:
    // The folder is created before it is registered. KX_CONTENT_DIR is already neutralised by
    // then, because the member below is constructed with the fixture, before SetUp runs.
    void SetUp() override
    {
        Dir = MakeScratchDir();
        Content = Dir / "Content";
        fs::create_directories(Content);
        FPaths::SetProjectContentDir(FString(Content.string()));
    }
    // The override outlives the fixture object, so it is cleared here. Otherwise the next test
    // would resolve content paths against a folder that has been deleted.
    void TearDown() override
    {
        FPaths::SetProjectContentDir("");
        RemoveScratchDir(Dir);
    }

    // Builds the path text only. Nothing has to exist there, so tests can also use it for missing
    // or wrongly spelled names.
    FString InContent(const char* Relative) const { return FString((Content / Relative).string()); }
    FString InDir(const char* Relative) const { return FString((Dir / Relative).string()); }

    // The environment outranks SetProjectContentDir, so a value set on the developer's machine
    // would otherwise redirect these tests.
    FScopedEnv NoEnvContentDir{"KX_CONTENT_DIR", nullptr};
    fs::path Dir;
    fs::path Content;
};
} // namespace

// Slashes are collapsed only where two parts meet, so a leading or trailing slash of the whole
// survives: "/a/" and "b/" give "/a/b/". An empty part adds neither text nor a separator.
TEST(PathsTextTest, CombineJoinsWithExactlyOneSeparator)
{
    EXPECT_EQ(FPaths::Combine("a", "b"), "a/b");
    EXPECT_EQ(FPaths::Combine("a/", "/b"), "a/b");
    EXPECT_EQ(FPaths::Combine("a//", "//b//", "c"), "a/b/c");
    EXPECT_EQ(FPaths::Combine("/root/", "", "file.ini"), "/root/file.ini");
    EXPECT_EQ(FPaths::Combine("", "a", ""), "a");
    EXPECT_EQ(FPaths::Combine("/", "usr"), "/usr");
    EXPECT_EQ(FPaths::Combine("/a/", "b/"), "/a/b/");
    EXPECT_EQ(FPaths::Combine(FString("Content"), std::string("Maps"), "Forest.json"),
              "Content/Maps/Forest.json");
    EXPECT_EQ(FPaths::Combine("", ""), "");
}

TEST(PathsTextTest, SplitsAPathIntoItsParts)
{
    struct FCase
    {
        const char* Path;
        const char* Clean;
        const char* Base;
        const char* Extension;
        const char* Folder;
    };
    // The extension starts at the last dot of the last component, so "archive.tar.gz" splits into
    // "archive.tar" and "gz", and the dot in "dir.v2/name" does not count. A leading dot belongs
    // to the name, as ".hidden" shows. A file directly under the root keeps "/" as its folder
    // instead of an empty string.
    const FCase Cases[] = {
        {"Content/Sounds/g43.wav", "g43.wav", "g43", "wav", "Content/Sounds"},
        {"/abs/archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", "/abs"},
        {"name", "name", "name", "", ""},
        {"dir.v2/name", "name", "name", "", "dir.v2"},
        {"dir/.hidden", ".hidden", ".hidden", "", "dir"},
        {"dir/trailing.", "trailing.", "trailing", "", "dir"},
        {"/rootfile.txt", "rootfile.txt", "rootfile", "txt", "/"},
        {"folder/", "", "", "", "folder"},
        {"", "", "", "", ""},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Path);
        EXPECT_EQ(FPaths::GetCleanFilename(Case.Path), Case.Clean);
        EXPECT_EQ(FPaths::GetBaseFilename(Case.Path), Case.Base);
        EXPECT_EQ(FPaths::GetExtension(Case.Path), Case.Extension);
        EXPECT_EQ(FPaths::GetPath(Case.Path), Case.Folder);
    }
}

TEST(PathsTextTest, FullPathsAreAbsoluteAndNormalised)
{
    const std::string Here = fs::current_path().string();
    // "." drops out and "b/.." cancels, which leaves a/c below the current folder. None of these
    // folders exist, so the result has to come from the text alone.
    EXPECT_EQ(FPaths::ConvertRelativePathToFull("a/./b/../c"), FString(Here + "/a/c"));
    EXPECT_EQ(FPaths::ConvertRelativePathToFull("/x/../y//z"), "/y/z");
    // Going up from the root stays at the root.
    EXPECT_EQ(FPaths::ConvertRelativePathToFull("/../.."), "/");
    EXPECT_EQ(FPaths::ConvertRelativePathToFull(""),
              FString(fs::path(Here + "/").lexically_normal().string()));
}

TEST_F(PathsTest, ContentDirComesFromEnvironmentThenOverrideThenExecutable)
{
    EXPECT_EQ(FPaths::ProjectContentDir(), FString(Content.string() + "/"));
    {
        // Declared in its own block so that the value ends with the block and does not reach the
        // next lookup.
        FScopedEnv Env("KX_CONTENT_DIR", "/opt/korvex/Content");
        EXPECT_EQ(FPaths::ProjectContentDir(), "/opt/korvex/Content/");
    }
    {
        // An empty variable counts as unset, so the override applies again.
        FScopedEnv Env("KX_CONTENT_DIR", "");
        EXPECT_EQ(FPaths::ProjectContentDir(), FString(Content.string() + "/"));
    }
    // An empty override means none. With the variable cleared by the fixture too, the executable's
    // folder is the last source left.
    FPaths::SetProjectContentDir("");
    const FString ExeDir = FPaths::ExecutableDir();
    EXPECT_TRUE(ExeDir.EndsWith("/"));
    EXPECT_TRUE(FPaths::DirectoryExists(ExeDir));
    EXPECT_EQ(FPaths::ProjectContentDir(), ExeDir + "Content/");
}

TEST_F(PathsTest, ExistenceChecksAndMakeDirectory)
{
    WriteBytes(Dir / "file.txt", "x");
    EXPECT_TRUE(FPaths::FileExists(InDir("file.txt")));
    EXPECT_FALSE(FPaths::DirectoryExists(InDir("file.txt")));
    EXPECT_TRUE(FPaths::DirectoryExists(InDir("Content")));
    EXPECT_FALSE(FPaths::FileExists(InDir("Content")));
    EXPECT_FALSE(FPaths::FileExists(InDir("missing")));
    EXPECT_FALSE(FPaths::FileExists(""));
    EXPECT_FALSE(FPaths::DirectoryExists(""));

    // These three calls depend on their order: the first needs "a" to be absent, the second
    // creates the chain, and the third finds it and still reports success.
    EXPECT_FALSE(FPaths::MakeDirectory(InDir("a/b/c"), false)); // parents missing
    EXPECT_TRUE(FPaths::MakeDirectory(InDir("a/b/c"), true));
    EXPECT_TRUE(FPaths::MakeDirectory(InDir("a/b/c"), false)); // already there
    // A regular file stands where a parent folder would be needed, so creating the tree cannot
    // succeed.
    EXPECT_FALSE(FPaths::MakeDirectory(InDir("file.txt/sub"), true));
    EXPECT_FALSE(FPaths::MakeDirectory("", true));
}

TEST_F(PathsTest, FindCaseInsensitiveResolvesOnlyBelowTheContentFolder)
{
    WriteBytes(Content / "sounds/g43.wav", "wave");
    WriteBytes(Content / "Maps/Forest.json", "{}");
    // Differs from the line above only in case, so this needs a file system that keeps both
    // spellings apart.
    WriteBytes(Content / "maps/forest.json", "{}");
    // This file really exists, so the unchanged results for "OUTSIDE" below come from the
    // content-folder limit and not from a missing file.
    WriteBytes(Dir / "Outside/file.txt", "x");

    EXPECT_EQ(FPaths::FindCaseInsensitive(InContent("sounds/g43.wav")), InContent("sounds/g43.wav"));
    EXPECT_EQ(FPaths::FindCaseInsensitive(InContent("SOUNDS/G43.wav")), InContent("sounds/g43.wav"));
    // The dots are resolved before matching: "sounds/./.." cancels, leaving "Sounds/G43.WAV",
    // which then matches sounds/g43.wav.
    EXPECT_EQ(FPaths::FindCaseInsensitive(InContent("sounds/./../Sounds/G43.WAV")),
              InContent("sounds/g43.wav"));
    // Two spellings of one folder: the first in sorted order ("Maps" < "maps").
    EXPECT_EQ(FPaths::FindCaseInsensitive(InContent("MAPS/FOREST.JSON")), InContent("Maps/Forest.json"));
    // Missing pieces, paths outside or escaping the content folder: unchanged.
    EXPECT_EQ(FPaths::FindCaseInsensitive(InContent("sounds/mp40.wav")), InContent("sounds/mp40.wav"));
    EXPECT_EQ(FPaths::FindCaseInsensitive(InContent("nowhere/g43.wav")), InContent("nowhere/g43.wav"));
    EXPECT_EQ(FPaths::FindCaseInsensitive(InDir("OUTSIDE/FILE.TXT")), InDir("OUTSIDE/FILE.TXT"));
    EXPECT_EQ(FPaths::FindCaseInsensitive(InContent("../OUTSIDE/FILE.TXT")),
              InContent("../OUTSIDE/FILE.TXT"));
    // Only the part below the content folder is matched loosely. The folder's own prefix must be
    // spelled exactly.
    EXPECT_EQ(FPaths::FindCaseInsensitive(InDir("CONTENT/sounds/g43.wav")), InDir("CONTENT/sounds/g43.wav"));
    EXPECT_EQ(FPaths::FindCaseInsensitive(""), "");

    // Loads below the content folder go through it.
    FString Text;
    EXPECT_TRUE(FFileHelper::LoadFileToString(Text, InContent("sounds/G43.wav")));
    EXPECT_EQ(Text, "wave");
}

TEST_F(PathsTest, FilesRoundTripAndSavesReplaceWhole)
{
    const FString File = InDir("data.bin");
    // Zero bytes, 0xff and both line-end characters would expose C-string handling or text-mode
    // translation.
    const TArray<uint8> Bytes = {0, 1, 2, 0xff, 0, 10, 13};
    ASSERT_TRUE(FFileHelper::SaveArrayToFile(Bytes, File));
    TArray<uint8> Loaded;
    ASSERT_TRUE(FFileHelper::LoadFileToArray(Loaded, File));
    EXPECT_EQ(Loaded, Bytes);

    // Saving keeps the mark byte for byte, and only the string load strips it.
    ASSERT_TRUE(FFileHelper::SaveStringToFile("\xEF\xBB\xBFshort", File));
    EXPECT_FALSE(fs::exists(File.Std() + ".tmp"));
    EXPECT_EQ(ReadBytes(File.Std()), "\xEF\xBB\xBFshort");
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, File));
    EXPECT_EQ(Text, "short"); // the byte-order mark goes

    ASSERT_TRUE(FFileHelper::SaveStringToFile("", File));
    // Loaded still holds the seven bytes from above, so an empty result proves that a successful
    // load replaces the old contents.
    ASSERT_TRUE(FFileHelper::LoadFileToArray(Loaded, File));
    EXPECT_TRUE(Loaded.IsEmpty());
}

TEST_F(PathsTest, FileFailuresEmptyTheOutputAndKeepOldFiles)
{
    WriteBytes(Dir / "old.txt", "old contents");
    fs::create_directory(Dir / "old.txt.tmp"); // blocks the temp file
    fs::create_directory(Dir / "folder");
    {
        // Larger than 1 GiB (sparse: no real disk use).
        std::ofstream(Dir / "huge.bin").close();
        // One byte over the limit, 1073741825 in all. resize_file needs an existing file, hence
        // the stream opened and closed first.
        fs::resize_file(Dir / "huge.bin", (std::uintmax_t(1) << 30) + 1);
    }

    // Both outputs start non-empty in each round, so a load that fails without clearing them is
    // caught.
    for (const FString& Path : {FString(""), InDir("folder"), InDir("missing.txt"), InDir("huge.bin")})
    {
        SCOPED_TRACE(*Path);
        TArray<uint8> Bytes = {1, 2, 3};
        EXPECT_FALSE(FFileHelper::LoadFileToArray(Bytes, Path));
        EXPECT_TRUE(Bytes.IsEmpty());
        FString Text = "stale";
        EXPECT_FALSE(FFileHelper::LoadFileToString(Text, Path));
        EXPECT_TRUE(Text.IsEmpty());
    }

    // The save has to fail at its temp file, before it touches the target, for the old contents to
    // survive.
    EXPECT_FALSE(FFileHelper::SaveStringToFile("new", InDir("old.txt")));
    EXPECT_EQ(ReadBytes(Dir / "old.txt"), "old contents");
    EXPECT_FALSE(FFileHelper::SaveStringToFile("x", InDir("no/such/folder/file.txt"))); // no folders made
    EXPECT_FALSE(fs::exists(Dir / "no"));
    // A folder cannot be replaced by a file, and the failed save must also remove the temp file it
    // may have written.
    EXPECT_FALSE(FFileHelper::SaveStringToFile("x", InDir("folder")));
    EXPECT_TRUE(fs::is_directory(Dir / "folder"));
    EXPECT_FALSE(fs::exists(Dir / "folder.tmp"));
    EXPECT_FALSE(FFileHelper::SaveArrayToFile({1}, ""));
}

TEST_F(PathsTest, OnlyRegularFilesAreReadAndAFifoNeverMakesALoadWait)
{
    const FString Fifo = InDir("fifo");
    ASSERT_EQ(::mkfifo(*Fifo, 0644), 0);
    WriteBytes(Dir / "regular.txt", "text");
    WriteBytes(Dir / "failing.txt", "text");
    fs::create_directory(Dir / "folder");
    // Makes an ordinary file report a read error. The setting is static and outlives this test, so
    // it is reset at the end.
    FFileHelper::SetFailingReadPath(InDir("failing.txt"));

    struct FCase
    {
        FString Path;
        EFileRead Expected;
    };
    // A path that runs through a regular file counts as Missing, like an absent one. Things that
    // exist but are not regular files are Unreadable, even /dev/null, which could be opened and
    // read.
    const FCase Cases[] = {
        {InDir("regular.txt"), EFileRead::Read},
        {InDir("missing.txt"), EFileRead::Missing},
        {InDir("regular.txt/below"), EFileRead::Missing},
        {InDir("folder"), EFileRead::Unreadable},
        {InDir("failing.txt"), EFileRead::Unreadable},
        {"/dev/null", EFileRead::Unreadable},
        {Fifo, EFileRead::Unreadable},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(*Case.Path);
        // A load that blocks is released by a writer after a while, so a
        // broken reader fails here instead of hanging the test program.
        auto Load = std::async(std::launch::async,
                               [&Case]
                               {
                                   // Both loads run on the worker thread and fold into one bool:
                                   // the two results must agree, and a failure must have emptied
                                   // the stale values.
                                   FString Text = "stale";
                                   const EFileRead Result = FFileHelper::TryLoadFileToString(Text, Case.Path);
                                   TArray<uint8> Bytes = {1};
                                   const bool bArray = FFileHelper::LoadFileToArray(Bytes, Case.Path);
                                   return Result == Case.Expected && bArray == (Result == EFileRead::Read) &&
                                          (Result == EFileRead::Read || (Text.IsEmpty() && Bytes.IsEmpty()));
                               });
        bool bWaited = false;
        while (Load.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        {
            bWaited = true;
            // Opening the write end wakes a reader stuck in open. O_NONBLOCK keeps this thread
            // from blocking when no reader is there, and without O_CREAT a missing path stays
            // missing. The loop repeats because each of the two loads could block.
            const int Writer = ::open(*Case.Path, O_WRONLY | O_NONBLOCK);
            if (Writer >= 0)
                ::close(Writer);
        }
        EXPECT_FALSE(bWaited);
        EXPECT_TRUE(Load.get());
    }
    FFileHelper::SetFailingReadPath(FString());
}
