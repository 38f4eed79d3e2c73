/*
 * Tests the ini layer on real files: FConfigFile parses, edits and saves one file, and
 * FConfigCache keeps such files by path and loads them on first use. Values are set in memory,
 * which marks the file dirty, then saved or flushed through a ".tmp" neighbour, and read back
 * either as raw bytes or through a fresh object. Much of the weight lies on failure: a save that
 * fails must keep both the old file and the pending change, and a file that exists but cannot be
 * read must not be overwritten. The last test works on the globals GConfig and
 * GGameUserSettingsIni and puts the path back when done.
 */
#include "Core/ConfigCache.h"

#include "Core/FileHelper.h"

#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
using namespace KXTest;

// Gives each test a scratch folder of its own, made before the body and removed after it, so files
// left by one test cannot affect another.
class ConfigTest : public testing::Test
{
protected:
    void SetUp() override { Dir = MakeScratchDir(); }
    void TearDown() override { RemoveScratchDir(Dir); }
    FString PathOf(const char* Name) const { return FString((Dir / Name).string()); }

    fs::path Dir;
};
} // namespace

TEST_F(ConfigTest, EveryTypeRoundTripsThroughFlushAndAFreshLoad)
{
    const FString File = PathOf("Nested/Folder/GameUserSettings.ini"); // the folder is created
    {
        // The writing cache lives only in this block. Everything checked afterwards therefore
        // comes from the file, not from values still held in memory.
        FConfigCache Cache;
        // The value holds '=', ';' and '#' on purpose: a line is split at its first '=' only, and
        // comment marks count at the start of a line, not inside a value.
        Cache.SetString("Player", "Nick", "Tin=Soldier ; #1", File);
        Cache.SetInt("Video", "ResX", -1920, File);
        Cache.SetDouble("Audio", "Volume", 0.1, File);
        // 5e-324 is the smallest positive double and 1.7976931348623157e308 the largest finite
        // one. Both are later compared exactly, so the text written must carry enough digits to
        // restore the same bits.
        Cache.SetDouble("Audio", "Tiny", 5e-324, File);
        Cache.SetDouble("Audio", "Huge", -1.7976931348623157e308, File);
        Cache.SetBool("Video", "bFullscreen", true, File);
        Cache.SetBool("Video", "bVSync", false, File);
        Cache.SetString("video", "RESX", "1280", File); // same key, first spelling kept
        ASSERT_TRUE(Cache.Find(File)->IsDirty());
        EXPECT_TRUE(Cache.Flush(true, File));
    }
    EXPECT_FALSE(fs::exists(File.Std() + ".tmp"));

    FConfigCache Fresh;
    FString Nick;
    // The outputs start at values other than the expected ones, so a getter that reports success
    // without writing is caught.
    int32 ResX = 0;
    double Volume = 0.0, Tiny = 0.0, Huge = 0.0;
    bool bFullscreen = false, bVSync = true;
    EXPECT_TRUE(Fresh.GetString("PLAYER", "nick", Nick, File));
    EXPECT_TRUE(Fresh.GetInt("Video", "ResX", ResX, File));
    EXPECT_TRUE(Fresh.GetDouble("Audio", "Volume", Volume, File));
    EXPECT_TRUE(Fresh.GetDouble("Audio", "Tiny", Tiny, File));
    EXPECT_TRUE(Fresh.GetDouble("Audio", "Huge", Huge, File));
    EXPECT_TRUE(Fresh.GetBool("Video", "bFullscreen", bFullscreen, File));
    EXPECT_TRUE(Fresh.GetBool("Video", "bVSync", bVSync, File));
    EXPECT_EQ(Nick, "Tin=Soldier ; #1");
    EXPECT_EQ(ResX, 1280);
    EXPECT_EQ(Volume, 0.1);
    EXPECT_EQ(Tiny, 5e-324);
    EXPECT_EQ(Huge, -1.7976931348623157e308);
    EXPECT_TRUE(bFullscreen);
    EXPECT_FALSE(bVSync);
    // Loading fills the file through the parser but is not an edit, so nothing needs to be saved.
    EXPECT_FALSE(Fresh.Find(File)->IsDirty());

    // Sections and keys stay in the order they were added, first spellings kept.
    EXPECT_EQ(ReadBytes(File.Std())
                  .rfind("[Player]\nNick=Tin=Soldier ; #1\n"
                         "\n[Video]\nResX=1280\nbFullscreen=True\nbVSync=False\n"
                         "\n[Audio]\nVolume=0.1\nTiny=",
                         0),
              0u);
}

TEST_F(ConfigTest, SaveReplacesTheOldFileWholeAndLeavesNoTempFile)
{
    const FString File = PathOf("Settings.ini");
    // The old content is 4105 bytes and the new one 14. Had the save written over the start of the
    // old file without cutting it, the tail of x characters would still be there.
    WriteBytes(File.Std(), "[Old]\n" + std::string(4096, 'x') + "=1\n");

    FConfigFile Config;
    Config.SetInt("New", "Value", 7);
    ASSERT_TRUE(Config.Save(File));
    // A successful save clears the dirty flag; the failing saves in the next test must leave it
    // set.
    EXPECT_FALSE(Config.IsDirty());
    EXPECT_EQ(ReadBytes(File.Std()), "[New]\nValue=7\n");
    EXPECT_FALSE(fs::exists(File.Std() + ".tmp"));
}

TEST_F(ConfigTest, FailedSaveLeavesTheOldFileAsItWas)
{
    const FString File = PathOf("Settings.ini");
    const std::string Old = "[Player]\nNick=Keep me\n";
    WriteBytes(File.Std(), Old);
    // A folder already sitting at the temp path makes the save fail before the real file is
    // touched.
    fs::create_directory(File.Std() + ".tmp"); // the temp file cannot be written

    FConfigCache Cache;
    Cache.SetString("Player", "Nick", "Lost", File);
    EXPECT_FALSE(Cache.Flush(true, File));
    EXPECT_EQ(ReadBytes(File.Std()), Old);
    ASSERT_NE(Cache.Find(File), nullptr);
    EXPECT_TRUE(Cache.Find(File)->IsDirty()); // the change stays for a later try

    // A folder in place of the file, and a file in place of the folder.
    fs::create_directory(Dir / "AFolder");
    // AFile is a regular file, so the folder that "AFile/Settings.ini" needs can be neither found
    // nor created.
    WriteBytes(Dir / "AFile", "x");
    FConfigFile Config;
    Config.SetInt("A", "B", 1);
    EXPECT_FALSE(Config.Save(PathOf("AFolder")));
    EXPECT_FALSE(Config.Save(PathOf("AFile/Settings.ini")));
    EXPECT_FALSE(Config.Save(""));
    EXPECT_TRUE(fs::is_directory(Dir / "AFolder"));
    // A save that cannot take its target's place must not leave its temp file behind either.
    EXPECT_FALSE(fs::exists(Dir / "AFolder.tmp"));
    EXPECT_TRUE(Config.IsDirty());
}

TEST_F(ConfigTest, AFileThatIsThereButCannotBeReadIsNeverWrittenOver)
{
    // What the player's file held, behind a read that fails: an I/O error
    // (injected, as permissions do not stop root), no read permission (for
    // anyone but root), a folder and a FIFO at the settings path.
    const std::string Held = "[Korvex]\nUnlocked=7\nNick=Ada\n";
    WriteBytes(Dir / "Failing.ini", Held);
    WriteBytes(Dir / "Locked.ini", Held);
    fs::permissions(Dir / "Locked.ini", fs::perms::none);
    fs::create_directory(Dir / "Folder.ini");
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a load that
    // simply opened the path would hang the test instead of failing.
    ASSERT_EQ(::mkfifo((Dir / "Fifo.ini").c_str(), 0644), 0);
    // This setting is static and outlasts the caches made in the loop, so it is cleared below
    // before the file is read again.
    FFileHelper::SetFailingReadPath(PathOf("Failing.ini"));

    std::vector<const char*> Names = {"Failing.ini", "Folder.ini", "Fifo.ini"};
    // For root the locked file stays out of the loop, because its load would succeed and the
    // expected failures would not occur. Its content is still checked at the end.
    if (::geteuid() != 0)
        Names.push_back("Locked.ini");
    for (const char* Name : Names)
    {
        SCOPED_TRACE(Name);
        const FString File = PathOf(Name);
        // Replacing the path by a rename would turn the folder or FIFO into a regular file.
        // Comparing the type before and after shows that without reading from it.
        const fs::file_type TypeBefore = fs::status(File.Std()).type();
        FConfigCache Cache;
        FString Nick = "Default";
        // This first lookup triggers the load. The cache has to remember that the load failed, as
        // opposed to finding no file: a missing file may be created by a flush, as the first test
        // does, but this one may not.
        EXPECT_FALSE(Cache.GetString("Korvex", "Nick", Nick, File)); // the game runs on its defaults
        EXPECT_EQ(Nick, "Default");
        Cache.SetString("Korvex", "Nick", "Bob", File);
        // The new value exists in memory only. Writing it out would drop Unlocked=7, which the
        // cache never got to see.
        EXPECT_FALSE(Cache.Flush(false, File));
        EXPECT_EQ(fs::status(File.Std()).type(), TypeBefore);
        EXPECT_FALSE(fs::exists(File.Std() + ".tmp"));
    }
    FFileHelper::SetFailingReadPath(FString());
    // The owner's rights must return before the comparison, since ReadBytes needs to open the file
    // too.
    fs::permissions(Dir / "Locked.ini", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadBytes(Dir / "Failing.ini"), Held);
    EXPECT_EQ(ReadBytes(Dir / "Locked.ini"), Held);

    // Once the file reads again, saving goes on.
    FConfigFile Config;
    ASSERT_TRUE(Config.Load(PathOf("Failing.ini")));
    // Only Nick is changed; Unlocked=7 was loaded and has to survive the save in its old place.
    Config.SetString("Korvex", "Nick", "Bob");
    EXPECT_TRUE(Config.Save(PathOf("Failing.ini")));
    EXPECT_EQ(ReadBytes(Dir / "Failing.ini"), "[Korvex]\nUnlocked=7\nNick=Bob\n");
}

TEST_F(ConfigTest, UnparsableValuesReadAsAbsent)
{
    const FString File = PathOf("Values.ini");
    // Big is 2 to the power 32, one step past what 32 bits can hold, and would become 0 if cut
    // down to an int32. Over is beyond the range of a double and must not be read as infinity.
    WriteBytes(File.Std(), "[S]\nInt=abc\nBig=4294967296\nNan=nan\nInf=inf\nNegInf=-inf\nOver=1e999\n"
                           "Maybe=maybe\nEmpty=\nYes=YES\nOff=oFF\nOne=1\nZero=0\nPi=3.25\n");
    FConfigFile Config;
    ASSERT_TRUE(Config.Load(File));

    int32 Int = 42;
    // All six failing reads share one variable, so the single check after them catches a write by
    // any of them. Pi fails because 3.25 is not wholly an integer.
    EXPECT_FALSE(Config.GetInt("S", "Int", Int));
    EXPECT_FALSE(Config.GetInt("S", "Big", Int));
    EXPECT_FALSE(Config.GetInt("S", "Empty", Int));
    EXPECT_FALSE(Config.GetInt("S", "Pi", Int));
    EXPECT_FALSE(Config.GetInt("S", "Missing", Int));
    EXPECT_FALSE(Config.GetInt("Missing", "Int", Int));
    EXPECT_EQ(Int, 42);

    double Double = 4.5;
    for (const char* Key : {"Nan", "Inf", "NegInf", "Over", "Int", "Empty"})
        EXPECT_FALSE(Config.GetDouble("S", Key, Double)) << Key;
    EXPECT_EQ(Double, 4.5);
    EXPECT_TRUE(Config.GetDouble("S", "Pi", Double));
    EXPECT_EQ(Double, 3.25);

    bool bValue = true;
    // Only recognised words and the digits 1 and 0 count as booleans, in any letter case. The
    // successful reads below alternate between false and true, so each has to change the variable
    // to pass.
    EXPECT_FALSE(Config.GetBool("S", "Maybe", bValue));
    EXPECT_FALSE(Config.GetBool("S", "Empty", bValue));
    EXPECT_FALSE(Config.GetBool("S", "Pi", bValue));
    EXPECT_TRUE(bValue);
    EXPECT_TRUE(Config.GetBool("S", "Off", bValue));
    EXPECT_FALSE(bValue);
    EXPECT_TRUE(Config.GetBool("S", "Yes", bValue));
    EXPECT_TRUE(bValue);
    EXPECT_TRUE(Config.GetBool("S", "Zero", bValue));
    EXPECT_FALSE(bValue);
    EXPECT_TRUE(Config.GetBool("S", "One", bValue));
    EXPECT_TRUE(bValue);

    FString Text = "untouched";
    // Empty text is a real value for a string, unlike for the numeric and boolean getters, so it
    // is found and overwrites the output.
    EXPECT_TRUE(Config.GetString("S", "Empty", Text));
    EXPECT_EQ(Text, "");
}

TEST_F(ConfigTest, MalformedFileLoadsWhatItCan)
{
    const FString File = PathOf("Broken.ini");
    std::string Bytes = "Orphan=1\n"            // a key before any section
                        "\xff\xfe\x01garbage\n" // no '='
                        "[Good]\r\n"
                        "  Spaced  =  padded value  \r\n"
                        "; Comment=1\n"
                        "# Comment=2\n"
                        "=no key\n"
                        "JustText\n"
                        "Nul=a";
    // The NUL is appended as a single character because appending a C string stops at the first
    // NUL and would lose the rest of the line.
    Bytes += '\0';
    Bytes += "b\n"
             "Dup=first\n"
             "[Broken\n"
             "Lost=1\n"
             "[]\n"
             "AlsoLost=1\n"
             "[Good]\n"
             "Dup=last\n"
             "\xc3\xa9t\xc3\xa9=\xe2\x98\x83\n"
             "Last=no newline at end";
    WriteBytes(File.Std(), Bytes);

    FConfigFile Config;
    // Bad lines are skipped one by one and do not make the load fail.
    ASSERT_TRUE(Config.Load(File));
    FString Value;
    EXPECT_FALSE(Config.GetString("Good", "Orphan", Value));
    // The line with the embedded NUL is dropped whole; it is not kept with a shortened value.
    EXPECT_FALSE(Config.GetString("Good", "Nul", Value));
    // A broken or empty header ends the section before it. Lost and AlsoLost therefore belong
    // nowhere, rather than falling into Good, until the next valid header.
    EXPECT_FALSE(Config.GetString("Good", "Lost", Value));
    EXPECT_FALSE(Config.GetString("Good", "AlsoLost", Value));
    EXPECT_FALSE(Config.GetString("Good", "; Comment", Value));
    EXPECT_TRUE(Config.GetString("Good", "Spaced", Value));
    EXPECT_EQ(Value, "padded value");
    // The second [Good] header continues the first section: Spaced from the first part is still
    // there, and the later Dup wins.
    EXPECT_TRUE(Config.GetString("Good", "Dup", Value));
    EXPECT_EQ(Value, "last");
    EXPECT_TRUE(Config.GetString("Good", "\xc3\xa9t\xc3\xa9", Value));
    EXPECT_EQ(Value, "\xe2\x98\x83");
    EXPECT_TRUE(Config.GetString("Good", "Last", Value));
    EXPECT_EQ(Value, "no newline at end");
    // Skipped lines do not count as a change, so loading alone gives no cause to rewrite the file.
    EXPECT_FALSE(Config.IsDirty());

    // A missing file is an empty one.
    FConfigFile Missing;
    EXPECT_FALSE(Missing.Load(PathOf("Nope.ini")));
    EXPECT_FALSE(Missing.GetString("Good", "Spaced", Value));
    // Config was full before this call. A failed load must also drop the old content, or values of
    // one file would show up under another.
    EXPECT_FALSE(Config.Load(PathOf("Nope.ini")));
    EXPECT_FALSE(Config.GetString("Good", "Spaced", Value));
}

TEST_F(ConfigTest, ValuesCannotInjectLinesAndUnstorableNamesAreRefused)
{
    const FString File = PathOf("Inject.ini");
    FConfigFile Config;
    // Each line break character becomes one space, so "\r\n" leaves two. The text after it stays
    // part of the value and cannot open a section or add a key when the file is loaded.
    Config.SetString("Player", "Nick", "Tin\nSoldier\r\n[Evil]\nKey=1");
    // A value can be altered to fit on its line, but a changed name would no longer be found under
    // the name the caller used. Names that the format cannot hold are therefore refused.
    Config.SetString("Player", "Bad=Key", "1");
    Config.SetString("Player", "[Bad", "1");
    Config.SetString("Player", "Line\nBreak", "1");
    Config.SetString("Player", "", "1");
    Config.SetString("Bad]Section", "Key", "1");
    Config.SetString(" Padded", "Key", "1");
    // Infinity is read back as absent, so it is not stored in the first place.
    Config.SetDouble("Player", "NotFinite", std::numeric_limits<double>::infinity());
    ASSERT_TRUE(Config.Save(File));
    // The refused calls leave no trace, not even an empty section header.
    EXPECT_EQ(ReadBytes(File.Std()), "[Player]\nNick=Tin Soldier  [Evil] Key=1\n");

    FConfigFile Reloaded;
    ASSERT_TRUE(Reloaded.Load(File));
    FString Nick;
    EXPECT_TRUE(Reloaded.GetString("Player", "Nick", Nick));
    EXPECT_EQ(Nick, "Tin Soldier  [Evil] Key=1");
    EXPECT_FALSE(Reloaded.GetString("Evil", "Key", Nick));

    // Setting what is already there is no change.
    Reloaded.SetString("player", "NICK", "Tin Soldier  [Evil] Key=1");
    EXPECT_FALSE(Reloaded.IsDirty());
    Reloaded.SetBool("Player", "bReady", true);
    EXPECT_TRUE(Reloaded.IsDirty());
}

TEST_F(ConfigTest, UserSettingsPathFollowsTheEnvironment)
{
    // The path is a global used outside this test too, so it is kept here and restored on the last
    // line.
    const FString Before = GGameUserSettingsIni;
    {
        // KX_SETTINGS_FILE names the file itself and wins over XDG_CONFIG_HOME, which names only a
        // base folder.
        FScopedEnv Settings("KX_SETTINGS_FILE", "/srv/korvex/Settings.ini");
        FScopedEnv Xdg("XDG_CONFIG_HOME", "/xdg");
        FConfigCache::InitUserSettings();
        EXPECT_EQ(GGameUserSettingsIni, "/srv/korvex/Settings.ini");
        EXPECT_EQ(GConfig, &FConfigCache::Get());
    }
    {
        FScopedEnv Settings("KX_SETTINGS_FILE", nullptr);
        FScopedEnv Xdg("XDG_CONFIG_HOME", "/xdg");
        FConfigCache::InitUserSettings();
        EXPECT_EQ(GGameUserSettingsIni, "/xdg/Korvex/GameUserSettings.ini");
    }
    {
        // An empty variable counts as unset, and a relative XDG_CONFIG_HOME is passed over, so the
        // path falls back to .config under HOME.
        FScopedEnv Settings("KX_SETTINGS_FILE", "");
        FScopedEnv Xdg("XDG_CONFIG_HOME", "relative/is/ignored");
        FScopedEnv Home("HOME", "/home/tin");
        FConfigCache::InitUserSettings();
        EXPECT_EQ(GGameUserSettingsIni, "/home/tin/.config/Korvex/GameUserSettings.ini");
    }

    const FString File = PathOf("User.ini");
    // An explicit path replaces the one derived from the environment, and edits made through
    // GConfig then end up in that file.
    FConfigCache::SetUserSettingsPath(File);
    EXPECT_EQ(GGameUserSettingsIni, File);
    ASSERT_NE(GConfig, nullptr);
    GConfig->SetInt("Video", "ResY", 720, GGameUserSettingsIni);
    EXPECT_TRUE(GConfig->Flush(true, GGameUserSettingsIni));
    EXPECT_EQ(ReadBytes(File.Std()), "[Video]\nResY=720\n");
    GGameUserSettingsIni = Before;
}
