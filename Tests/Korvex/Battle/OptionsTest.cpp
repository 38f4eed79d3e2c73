// The game instance's options and progress: loading section "Korvex" of the
// settings file with its clamps and fallbacks (older files included), the
// options page's names, values and changes, saving and reloading from disk,
// nick cleaning, the level rotation's draw and the difficulty tables.

#include "KXGameInstance.h"

#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Gives each test a scratch folder, a settings file of its own and an empty command line, so
// neither the settings in use nor the switches given to the test run can change a result. The
// settings path and the command line are global to the process, which is why SetUp keeps the old
// values and TearDown puts them back.
class KXOptionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Dir = KXTest::MakeScratchDir();
        File = FString((Dir / "GameUserSettings.ini").string());
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        FCommandLine::Set("");
        // From here on, loads and saves go to the scratch file, so this must come before the first
        // Start.
        FConfigCache::SetUserSettingsPath(File);
    }
    void TearDown() override
    {
        // The order matters: the instances shut down and the cache lets the file go while the path
        // still points at the scratch file. Only then does the old path return and the folder
        // disappear.
        for (UKXGameInstance* Each : Made)
            Each->Shutdown();
        GConfig->Flush(true, File);
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        KXTest::RemoveScratchDir(Dir);
    }

    // Puts Text on disk as the settings file and drops any cached copy.
    void WriteSettings(const std::string& Text)
    {
        // Flushed before the write as well as after it: changes still held for this file would
        // otherwise be able to land on top of Text.
        GConfig->Flush(true, File);
        KXTest::WriteBytes(Dir / "GameUserSettings.ini", Text);
        GConfig->Flush(true, File);
    }
    // The settings file as it stands on disk after the cache lets it go.
    std::string ReadSettingsFromDisk()
    {
        GConfig->Flush(true, File);
        return KXTest::ReadBytes(Dir / "GameUserSettings.ini");
    }
    // Acts as a fresh launch of the game: Init loads what the settings file holds at that moment.
    // A test must therefore write the file and set the command line before calling this. Several
    // instances may exist side by side, and each keeps the values it loaded.
    UKXGameInstance* Start()
    {
        UKXGameInstance* Instance = NewObject<UKXGameInstance>();
        Instance->Init();
        Made.Add(Instance);
        return Instance;
    }

    KXTest::fs::path Dir;
    FString File;
    FString OldSettings;
    FString OldCommandLine;
    // The instances that Start has initialised, kept so that TearDown can shut them down.
    TArray<UKXGameInstance*> Made;
};

// Matches a whole line, so "Level=6" is not found in "Level=60" or "LastLevel=6". The newline put
// in front of Text lets its first line match too; the last line counts only if it ends in a
// newline.
bool HasLine(const std::string& Text, const std::string& Line)
{
    return ("\n" + Text).find("\n" + Line + "\n") != std::string::npos;
}
} // namespace

TEST_F(KXOptionsTest, WithoutASettingsFileEveryFieldKeepsItsDefault)
{
    const UKXGameInstance* GI = Start();
    EXPECT_EQ(GI->Level, 0);
    EXPECT_EQ(GI->Unlocked, 1);
    EXPECT_FALSE(GI->bStarted);
    EXPECT_FALSE(GI->bMultiplayer);
    // -1 is no level's index, so no level counts as the last one played.
    EXPECT_EQ(GI->LastLevel, -1);
    EXPECT_TRUE(GI->bOnlineChoice);
    EXPECT_EQ(GI->Nick, FString("Soldier"));
    EXPECT_EQ(GI->Server, FString(UKXGameInstance::DEFAULT_SERVER));
    EXPECT_FALSE(GI->Server.IsEmpty());
    EXPECT_EQ(GI->Sensitivity, 0.0005);
    EXPECT_EQ(GI->Difficulty, 1);
    EXPECT_EQ(GI->MultiDifficulty, 1);
    EXPECT_FALSE(GI->Tanks);
    EXPECT_EQ(GI->SquadSize, 5);
    EXPECT_EQ(GI->Volume, 10);
    EXPECT_TRUE(GI->Voices);
    EXPECT_FALSE(GI->Subtitles);
    EXPECT_TRUE(GI->NameTags);
    EXPECT_TRUE(GI->Hints);
    ASSERT_EQ(GI->Best.Num(), 16);
    for (int32 Rating : GI->Best)
        EXPECT_EQ(Rating, 0);
}

TEST_F(KXOptionsTest, LoadClampsValuesButTakesUnlockedAsItStandsAndNeverReadsLevel)
{
    // Numbers out of range are expected to move to the nearest limit, not back to their defaults:
    // Difficulty 9 becomes 3, where the default would be 1, and SquadSize 0 becomes 1, where it
    // would be 5.
    WriteSettings("[Korvex]\n"
                  "Sensitivity=0.01\nUnlocked=42\nLevel=7\nDifficulty=9\nMultiDifficulty=-3\n"
                  "Tanks=True\nLevelSelect=True\nSquadSize=0\nInvertY=True\nVolume=11\n"
                  "Voices=False\nSubtitles=True\nNameTags=False\nHints=False\n"
                  "Nick=Gefreiter Müller!\nServer=10.1.2.3:7777\n"
                  "Best1=2\nBest5=7\nBest16=1\nBest17=3\n");
    const UKXGameInstance* GI = Start();
    EXPECT_EQ(GI->Sensitivity, 0.003);
    EXPECT_EQ(GI->Unlocked, 42);
    // The file says 7, yet the level stays at its default: Level is written on saving but not
    // taken back on loading.
    EXPECT_EQ(GI->Level, 0);
    EXPECT_EQ(GI->Difficulty, 3);
    EXPECT_EQ(GI->MultiDifficulty, 0);
    EXPECT_TRUE(GI->Tanks);
    EXPECT_TRUE(GI->LevelSelect);
    EXPECT_EQ(GI->SquadSize, 1);
    EXPECT_TRUE(GI->InvertY);
    EXPECT_EQ(GI->Volume, 10);
    EXPECT_FALSE(GI->Voices);
    EXPECT_TRUE(GI->Subtitles);
    EXPECT_FALSE(GI->NameTags);
    EXPECT_FALSE(GI->Hints);
    // The space, the exclamation mark and the umlaut are dropped. The 14 characters left are
    // within the limit of 16, so nothing is cut off.
    EXPECT_EQ(GI->Nick, FString("GefreiterMller"));
    EXPECT_EQ(GI->Server, FString("10.1.2.3:7777"));
    ASSERT_EQ(GI->Best.Num(), 16);
    // The keys count from 1 and the array from 0: Best1 fills Best[0] and Best16 fills Best[15].
    // Best5=7 is held to the top rating of 3, and Best17 has no slot to go to.
    EXPECT_EQ(GI->Best[0], 2);
    EXPECT_EQ(GI->Best[4], 3);
    EXPECT_EQ(GI->Best[15], 1);

    // The same limits from the other side. The file is replaced as a whole, and a new instance is
    // needed to load it.
    WriteSettings("[Korvex]\nSensitivity=0.00001\nSquadSize=12\nVolume=-4\nBest2=-1\n");
    const UKXGameInstance* Low = Start();
    EXPECT_EQ(Low->Sensitivity, 0.00003);
    EXPECT_EQ(Low->SquadSize, 8);
    EXPECT_EQ(Low->Volume, 0);
    EXPECT_EQ(Low->Best[1], 0);
}

TEST_F(KXOptionsTest, ValuesThatDoNotParseOrAreNotFiniteCountAsMissing)
{
    // "0.001x" shows that a number followed by other text is refused entirely, not read up to the
    // x. "1e999" is too large for a double.
    for (const char* Bad : {"nan", "NaN", "inf", "-inf", "1e999", "abc", "", "0.001x"})
    {
        SCOPED_TRACE(Bad);
        // The same text goes to a double, to integers and to a switch, so the parsing of each kind
        // is covered.
        WriteSettings(std::string("[Korvex]\nSensitivity=") + Bad + "\nVolume=" + Bad + "\nSquadSize=" + Bad +
                      "\nTanks=" + Bad + "\nBest3=" + Bad + "\n");
        const UKXGameInstance* GI = Start();
        // Infinity clamped like a number would give 0.003, so the default here proves that it was
        // thrown out before the clamp.
        EXPECT_EQ(GI->Sensitivity, 0.0005);
        EXPECT_EQ(GI->Volume, 10);
        EXPECT_EQ(GI->SquadSize, 5);
        EXPECT_FALSE(GI->Tanks);
        EXPECT_EQ(GI->Best[2], 0);
    }
    // Integers beyond int32 are refused rather than wrapped.
    WriteSettings("[Korvex]\nUnlocked=99999999999\nDifficulty=4294967298\nBest1=-9223372036854775809\n");
    const UKXGameInstance* GI = Start();
    EXPECT_EQ(GI->Unlocked, 1);
    // 4294967298 is 2^32 + 2. Cut to 32 bits it would be 2, a valid difficulty, so only the
    // default of 1 shows that it was refused.
    EXPECT_EQ(GI->Difficulty, 1);
    EXPECT_EQ(GI->Best[0], 0);
}

TEST_F(KXOptionsTest, AnOlderFileWithAddressInPlaceOfServer)
{
    // Address counts only when there is no Server key at all: an empty Server still wins and leads
    // to the default. The loopback address in Address is treated as if none had been set.
    const struct
    {
        const char* Lines;
        const char* Expected; // null: the default server
    } Cases[] = {
        {"Address=127.0.0.1\n", nullptr},
        {"Address=192.168.0.9\n", "192.168.0.9"},
        {"Server=game.example.org\nAddress=192.168.0.9\n", "game.example.org"},
        {"Server=\nAddress=192.168.0.9\n", nullptr},
        {"Address=\n", nullptr},
        {"", nullptr},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Lines);
        WriteSettings(std::string("[Korvex]\n") + Case.Lines);
        const UKXGameInstance* GI = Start();
        EXPECT_EQ(GI->Server, FString(Case.Expected ? Case.Expected : UKXGameInstance::DEFAULT_SERVER));
    }
}

TEST_F(KXOptionsTest, OptionNamesAndValueTexts)
{
    const char* const Names[] = {"Difficulty",        "Tanks",
                                 "Jump to any level", "Squad size",
                                 "Mouse sensitivity", "Invert mouse up / down",
                                 "Sound volume",      "Soldiers' voices",
                                 "Subtitles",         "Names over your men",
                                 "Key hints"};
    for (int32 I = 0; I < 11; ++I)
        EXPECT_EQ(UKXGameInstance::OptionName(I), FString(Names[I]));
    // Names clamp an index out of range to the first or last option, while OptionValue answers
    // such an index with an empty text, as checked further down.
    EXPECT_EQ(UKXGameInstance::OptionName(-5), FString("Difficulty"));
    EXPECT_EQ(UKXGameInstance::OptionName(11), FString("Key hints"));

    UKXGameInstance* GI = Start();
    const char* const Difficulties[] = {"Recruit  (easy)", "Regular  (normal)", "Veteran  (hard)",
                                        "Hero  (very hard)"};
    for (int32 D = 0; D < 4; ++D)
    {
        GI->Difficulty = D;
        EXPECT_EQ(GI->OptionValue(0), FString(Difficulties[D]));
    }
    // The loop left Difficulty at 3, so "Recruit" can only come from MultiDifficulty.
    GI->bMultiplayer = true;
    GI->MultiDifficulty = 0;
    EXPECT_EQ(GI->OptionValue(0), FString("Recruit  (easy)"));

    // The text is the sensitivity relative to the default of 0.0005, in whole percent: 0.00003 /
    // 0.0005 gives 6%, and 0.00078125 / 0.0005 = 1.5625 shows as 156%.
    const struct
    {
        double Sensitivity;
        const char* Text;
    } Percents[] = {
        {0.0005, "100%"}, {0.003, "600%"}, {0.00003, "6%"}, {0.00025, "50%"}, {0.00078125, "156%"}};
    for (const auto& Case : Percents)
    {
        GI->Sensitivity = Case.Sensitivity;
        EXPECT_EQ(GI->OptionValue(4), FString(Case.Text));
    }
    GI->SquadSize = 1;
    EXPECT_EQ(GI->OptionValue(3), FString("1 man"));
    GI->SquadSize = 6;
    EXPECT_EQ(GI->OptionValue(3), FString("6 men"));
    GI->Volume = 7;
    EXPECT_EQ(GI->OptionValue(6), FString("70%"));
    GI->Tanks = true;
    GI->Hints = false;
    EXPECT_EQ(GI->OptionValue(1), FString("On"));
    EXPECT_EQ(GI->OptionValue(10), FString("Off"));
    EXPECT_EQ(GI->OptionValue(11), FString());
    EXPECT_EQ(GI->OptionValue(-1), FString());
    // The multiplayer page's rows, in order.
    const int32 Multi[] = {0, 4, 5, 6, 7, 9};
    // The entries are option indices as used by OptionName: difficulty, sensitivity, inverted
    // mouse, volume, voices and names.
    for (int32 I = 0; I < 6; ++I)
        EXPECT_EQ(MULTI_OPTIONS[I], Multi[I]);
}

TEST_F(KXOptionsTest, ChangeOptionCyclesClampsAndToggles)
{
    UKXGameInstance* GI = Start();

    // Ten increases from the default sensitivity stop at the top.
    for (int32 I = 0; I < 10; ++I)
        GI->ChangeOption(4, +1);
    // One step up multiplies by 1.25. Eight steps reach about 0.00298, the ninth would pass 0.003
    // and is held there, and the tenth changes nothing.
    EXPECT_EQ(GI->Sensitivity, 0.003);
    EXPECT_EQ(GI->OptionValue(4), FString("600%"));
    for (int32 I = 0; I < 40; ++I)
        GI->ChangeOption(4, -1);
    EXPECT_EQ(GI->Sensitivity, 0.00003);

    // Only the sign of Dir counts: squad size 4 changed by -7 goes one step down to 3. Squad size
    // and difficulty wrap around at their ends, while volume stops.
    const struct
    {
        int32 Index;
        int32 Before;
        int32 Dir;
        int32 After;
    } Cycles[] = {
        {3, 8, +1, 1},   {3, 1, -1, 8}, {3, 5, +1, 6}, {3, 4, -7, 3}, // squad size 1..8
        {6, 10, +1, 10}, {6, 0, -1, 0}, {6, 4, +1, 5},                // volume clamped
        {0, 3, +1, 0},   {0, 0, -1, 3}, {0, 1, +1, 2},                // difficulty cycles
    };
    for (const auto& Case : Cycles)
    {
        SCOPED_TRACE(testing::Message() << Case.Index << ": " << Case.Before << " by " << Case.Dir);
        // A reference into the instance, so the same field can be set before the change and read
        // after it. Option 0 means Difficulty here because bMultiplayer is still false.
        int32& Field = Case.Index == 3 ? GI->SquadSize : (Case.Index == 6 ? GI->Volume : GI->Difficulty);
        Field = Case.Before;
        GI->ChangeOption(Case.Index, Case.Dir);
        EXPECT_EQ(Field, Case.After);
    }

    // In multiplayer the difficulty option changes MultiDifficulty only.
    GI->bMultiplayer = true;
    GI->Difficulty = 2;
    GI->MultiDifficulty = 3;
    GI->ChangeOption(0, +1);
    // 3 wraps round to 0, just as the single-player difficulty does.
    EXPECT_EQ(GI->MultiDifficulty, 0);
    EXPECT_EQ(GI->Difficulty, 2);

    // Toggles ignore the direction.
    bool* const Toggles[] = {&GI->Tanks,  &GI->LevelSelect, &GI->InvertY,  nullptr,   nullptr,
                             &GI->Voices, &GI->Subtitles,   &GI->NameTags, &GI->Hints};
    // Paired slot by slot with Toggles. The two slots without a field hold -1 here and are
    // skipped.
    const int32 ToggleIndex[] = {1, 2, 5, -1, -1, 7, 8, 9, 10};
    for (int32 I = 0; I < 9; ++I)
    {
        if (!Toggles[I])
            continue;
        SCOPED_TRACE(ToggleIndex[I]);
        const bool Before = *Toggles[I];
        // Tanks starts off, so a step of -1 has to switch it on; code that took the sign as on or
        // off would fail here.
        GI->ChangeOption(ToggleIndex[I], -1);
        EXPECT_NE(*Toggles[I], Before);
        GI->ChangeOption(ToggleIndex[I], +1);
        EXPECT_EQ(*Toggles[I], Before);
    }
}

TEST_F(KXOptionsTest, EveryChangeSavesAndTheFileReloads)
{
    UKXGameInstance* GI = Start();
    GI->Level = 6;
    GI->Unlocked = 4;
    GI->Best[2] = 3;
    GI->Nick = "Sarge";
    GI->Server = "10.0.0.2";
    // An index beyond the options changes nothing but still saves.
    GI->ChangeOption(99, +1);
    std::string Text = ReadSettingsFromDisk();
    EXPECT_TRUE(HasLine(Text, "[Korvex]")) << Text;
    EXPECT_TRUE(HasLine(Text, "Level=6")) << Text;
    EXPECT_TRUE(HasLine(Text, "Unlocked=4")) << Text;
    EXPECT_TRUE(HasLine(Text, "Best3=3")) << Text;
    EXPECT_TRUE(HasLine(Text, "Nick=Sarge")) << Text;
    EXPECT_TRUE(HasLine(Text, "Server=10.0.0.2")) << Text;
    // Best[0] was left at 0, so its key must be missing from the file.
    EXPECT_EQ(Text.find("Best1="), std::string::npos) << "a rating of 0 is never written";

    // From the defaults these steps turn Tanks on, take the squad from 5 to 4, multiply the
    // sensitivity by 1.25, lower the volume from 10 to 9 and raise the difficulty from 1 to 2. The
    // reloaded instance is checked for each of them.
    GI->ChangeOption(1, +1);
    GI->ChangeOption(3, -1);
    GI->ChangeOption(4, +1);
    GI->ChangeOption(6, -1);
    GI->ChangeOption(0, +1);
    (void)ReadSettingsFromDisk();

    const UKXGameInstance* Again = Start();
    // Level=6 was in the file, but a new instance starts at 0 again.
    EXPECT_EQ(Again->Level, 0);
    EXPECT_EQ(Again->Unlocked, 4);
    EXPECT_EQ(Again->Best[2], 3);
    EXPECT_TRUE(Again->Tanks);
    EXPECT_EQ(Again->SquadSize, 4);
    EXPECT_EQ(Again->Sensitivity, 0.0005 * 1.25);
    EXPECT_EQ(Again->Volume, 9);
    EXPECT_EQ(Again->Difficulty, 2);
    EXPECT_EQ(Again->Nick, FString("Sarge"));
    EXPECT_EQ(Again->Server, FString("10.0.0.2"));
}

TEST_F(KXOptionsTest, ARatingOfZeroLeavesAnOldBestAlone)
{
    WriteSettings("[Korvex]\nBest4=2\n");
    UKXGameInstance* GI = Start();
    // Start loaded the 2, which is now overwritten in memory. Saving skips a zero rating and does
    // not remove its key, so the 2 on disk survives.
    GI->Best[3] = 0;
    GI->Save();
    EXPECT_TRUE(HasLine(ReadSettingsFromDisk(), "Best4=2"));
}

TEST_F(KXOptionsTest, AJoinOrMenuWalkFromTheCommandLineKeepsTheSavedNickAndAddress)
{
    // The switch works in upper or lower case, and kxmenu with or without a dash, but it needs a
    // value: "-join=", "kxmenu=" and a bare "-join" leave the nick and address to be saved as
    // usual.
    const struct
    {
        const char* CommandLine;
        bool bWritten;
    } Cases[] = {
        {"-join=10.9.9.9", false},
        {"-name=Ace -JOIN=host:7777", false},
        {"kxmenu=/tmp/shots", false},
        {"-kxmenu=/tmp/shots", false},
        {"-join=", true},
        {"kxmenu= -join", true},
        {"nomenu level=3", true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.CommandLine);
        WriteSettings("[Korvex]\nNick=Mine\nServer=my.server\n");
        // Set before Start, so the switches are in force for both the loading and the saving.
        FCommandLine::Set(Case.CommandLine);
        UKXGameInstance* GI = Start();
        GI->Nick = "Other";
        GI->Server = "other.server";
        // Volume is changed along with the others to show that the save does happen and that only
        // the nick and address are held back.
        GI->Volume = 3;
        GI->Save();
        const std::string Text = ReadSettingsFromDisk();
        EXPECT_TRUE(HasLine(Text, "Volume=3")) << Text;
        EXPECT_EQ(HasLine(Text, "Nick=Other"), Case.bWritten) << Text;
        EXPECT_EQ(HasLine(Text, "Server=other.server"), Case.bWritten) << Text;
        EXPECT_EQ(HasLine(Text, "Nick=Mine"), !Case.bWritten) << Text;
    }
}

TEST(KXGameInstanceTest, CleanNickKeepsAsciiLettersDigitsUnderscoreAndDashUpTo16)
{
    // The limit of 16 counts the characters kept, not those read: twenty exclamation marks in
    // front of "abc" use up none of it. Letters outside ASCII vanish, as do bytes that are not
    // valid UTF-8, so the result can be empty.
    const struct
    {
        const char* In;
        const char* Out;
    } Cases[] = {
        {"Soldier", "Soldier"},
        {"Jörg Grüß_1-a", "JrgGr_1-a"},
        {"a b.c,d!e?f", "abcdef"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"!!!!!!!!!!!!!!!!!!!!abc", "abc"},
        {"\xff\xfe\x80", ""},
        {"", ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(UKXGameInstance::CleanNick(Case.In), FString(Case.Out)) << Case.In;
}

TEST(KXGameInstanceTest, RandomLevelNeverRepeatsTheLastAndReachesEveryOther)
{
    UKXGameInstance* GI = NewObject<UKXGameInstance>();
    // The generator is shared, so its state is copied here and put back at the end. The fixed seed
    // makes every run draw the same levels.
    const KX::FRng Saved = KX::Rng();
    KX::Rng() = KX::FRng(1944);
    int32 Seen[10] = {};
    for (int32 I = 0; I < 2000; ++I)
    {
        // Each level takes its turn as the last one, 200 times in all, and can be drawn in the
        // other 1800 rounds. An even draw among nine levels gives each about 200 hits, so the
        // bound of 100 below leaves ample room.
        const int32 Last = I % 10;
        GI->LastLevel = Last;
        const int32 Level = GI->RandomLevel(10);
        ASSERT_NE(Level, Last);
        ASSERT_GE(Level, 0);
        ASSERT_LT(Level, 10);
        // The draw stores its own result as the last level. The alternation below relies on this:
        // starting from 1, two levels give 0 and then 1 without LastLevel being set in between.
        EXPECT_EQ(GI->LastLevel, Level);
        ++Seen[Level];
    }
    for (int32 Count : Seen)
        EXPECT_GT(Count, 100);
    // Two levels alternate; fewer than two give the only one there is.
    GI->LastLevel = 1;
    EXPECT_EQ(GI->RandomLevel(2), 0);
    EXPECT_EQ(GI->RandomLevel(2), 1);
    EXPECT_EQ(GI->RandomLevel(1), 0);
    EXPECT_EQ(GI->RandomLevel(0), 0);
    EXPECT_EQ(GI->RandomLevel(-3), 0);
    KX::Rng() = Saved;
}

TEST(KXGameInstanceTest, DifficultyTablesFollowTheDifficultyInForce)
{
    // One row for each difficulty from 0 to 3.
    const struct
    {
        double Dmg, Hold, Spread, EnemySpread;
    } Rows[] = {{0.55, 0.8, 5, 1.45}, {1, 0.65, 4.2, 1}, {1.45, 0.45, 3, 0.8}, {2, 0.25, 2, 0.62}};
    UKXGameInstance* GI = NewObject<UKXGameInstance>();
    for (int32 D = 0; D < 4; ++D)
    {
        SCOPED_TRACE(D);
        GI->bMultiplayer = false;
        GI->Difficulty = D;
        // 3 - D never equals D for a whole number, so a table read with the wrong one of the two
        // fields is noticed. With D = 0, EnemyDmg is 0.55 in single player and 2 in multiplayer.
        GI->MultiDifficulty = 3 - D;
        EXPECT_EQ(GI->EnemyDmg(), Rows[D].Dmg);
        EXPECT_EQ(GI->PinHold(), Rows[D].Hold);
        EXPECT_EQ(GI->PinSpread(), Rows[D].Spread);
        EXPECT_EQ(GI->EnemySpread(), Rows[D].EnemySpread);
        GI->bMultiplayer = true;
        EXPECT_EQ(GI->EnemyDmg(), Rows[3 - D].Dmg);
        EXPECT_EQ(GI->EnemySpread(), Rows[3 - D].EnemySpread);
    }
}
