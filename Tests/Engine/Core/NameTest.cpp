/*
 * Checks how FName turns text into a table index plus an optional number: texts that differ only
 * in ASCII case share an index, a plain trailing number is kept outside the table, and empty or
 * null text gives the none name. The tests build names, compare them and their indices, and turn
 * them back into text to see which spelling was kept. Tests that compare entry counts make their
 * base name before the first count, so that its own entry does not disturb the result.
 */
#include "Core/Name.h"

#include "Core/Map.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// The name table is shared by the whole process, so every test here uses
// texts no other test makes.

TEST(Name, InternsIgnoringCaseAndKeepsTheFirstSpelling)
{
    // This name has to be made first: the table keeps the spelling that created the entry, and the
    // ToString check below depends on it.
    const FName First("KXRayNameTest");
    const FName Second("kxraynametest");
    const FName Third(FString("KXRAYNAMETEST"));
    EXPECT_EQ(First, Second);
    EXPECT_EQ(First, Third);
    EXPECT_EQ(First.GetIndex(), Third.GetIndex());
    EXPECT_EQ(Third.ToString(), "KXRayNameTest");
    EXPECT_FALSE(First.IsNone());
}

TEST(Name, TellsDifferentTextsApart)
{
    const FName Root("RootNameTest");
    const FName Cam("CamNameTest");
    EXPECT_FALSE(Root == Cam);
    EXPECT_NE(Root.GetIndex(), Cam.GetIndex());
    // Names have a strict order, but nothing here says it is alphabetical, so either direction
    // passes.
    EXPECT_TRUE(Root < Cam || Cam < Root);
    // Only ASCII letters fold: these are two names.
    EXPECT_FALSE(FName("\u00c9NameTest") == FName("\u00e9NameTest"));
    EXPECT_EQ(FName("\u00e9NameTest").ToString(), "\u00e9NameTest");
}

TEST(Name, EmptyTextAndNoneAreTheNoneName)
{
    const char* Missing = nullptr;
    for (const FName Name :
         {FName(), FName(""), FName(Missing), FName(FString()), FName("None"), FName("NONE"), NAME_None})
    {
        EXPECT_TRUE(Name.IsNone());
        EXPECT_EQ(Name.GetIndex(), 0u);
        EXPECT_EQ(Name, NAME_None);
        EXPECT_EQ(Name.ToString(), "None");
    }
}

TEST(Name, ServesAsAHashKey)
{
    TMap<FName, int32> Slots;
    Slots.Add(FName("SlotNameTestA"), 1);
    Slots.Add(FName("SlotNameTestB"), 2);
    // Same key as the first entry apart from case, so its value goes from 1 to 3 and the count
    // stays at 2.
    Slots.Add(FName("SLOTNAMETESTA"), 3);
    EXPECT_EQ(Slots.Num(), 2);
    EXPECT_EQ(Slots.FindRef(FName("slotnametesta")), 3);
}

TEST(Name, ThreadsMakingTheSameNamesAgreeOnTheirIndices)
{
    constexpr int32 ThreadCount = 8;
    constexpr int32 NameCount = 200;
    // Sized before the threads start, so each thread appends to its own inner vector and no lock
    // is needed.
    std::vector<std::vector<uint32>> Seen(ThreadCount);
    std::vector<std::thread> Threads;
    for (int32 T = 0; T < ThreadCount; ++T)
        Threads.emplace_back(
            [T, &Seen]
            {
                for (int32 I = 0; I < NameCount; ++I)
                {
                    // Each thread spells the names its own way.
                    std::string Text = "ThreadNameTest" + std::to_string(I);
                    // Odd threads use capitals: for I = 7, thread 0 makes "ThreadNameTest7" and
                    // thread 1 "THREADNAMETEST7".
                    if (T % 2 == 1)
                        for (char& C : Text)
                            C = static_cast<char>(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C);
                    Seen[static_cast<size_t>(T)].push_back(FName(Text.c_str()).GetIndex());
                    (void)FName(Text.c_str()).ToString();
                }
            });
    for (std::thread& Thread : Threads)
        Thread.join();

    // The 8 x 200 recorded indices must collapse to 200. The digits follow no underscore, so they
    // stay part of each text and give it its own entry.
    TSet<uint32> Distinct;
    for (int32 T = 0; T < ThreadCount; ++T)
    {
        EXPECT_EQ(Seen[static_cast<size_t>(T)], Seen[0]) << "thread " << T;
        for (uint32 Index : Seen[static_cast<size_t>(T)])
            Distinct.Add(Index);
    }
    EXPECT_EQ(Distinct.Num(), NameCount);
    // Whichever thread came first fixed the spelling, so both are accepted; the lower-case lookup
    // comes too late to count.
    const FString Spelling = FName("threadnametest7").ToString();
    EXPECT_TRUE(Spelling == "ThreadNameTest7" || Spelling == "THREADNAMETEST7") << Spelling.Std();
}

TEST(Name, NumberedTextsShareTheirBaseAndKeepTheirNumber)
{
    const FName Base("NumberedNameTest");
    const int32 Entries = FName::GetNumTableEntries();
    const FName Twelve("NumberedNameTest_12");
    EXPECT_EQ(Twelve, FName(Base, 12));
    EXPECT_EQ(FName("numberednametest_12"), Twelve);
    EXPECT_EQ(Twelve.GetIndex(), Base.GetIndex());
    EXPECT_FALSE(Twelve == Base);
    EXPECT_FALSE(Twelve == FName(Base, 13));
    EXPECT_EQ(Twelve.ToString(), "NumberedNameTest_12");
    // Number 0 is a real number, not the same as having none, and is printed.
    EXPECT_EQ(FName(Base, 0).ToString(), "NumberedNameTest_0");
    EXPECT_EQ(FName::GetNumTableEntries(), Entries);

    // Texts that end in no plain number are names of their own.
    for (const char* Whole : {"NumberedNameTest_", "NumberedNameTest_07", "NumberedNameTest_1x",
                              "NumberedNameTest_99999999999", "NumberedNameTest_4294967294", "_5"})
    {
        SCOPED_TRACE(Whole);
        const FName Name(Whole);
        // Reading "_07" as 7 would print back "_7", so a leading zero keeps the whole text as the
        // name. "_5" has no base before its underscore, and 99999999999 does not fit in 32 bits.
        EXPECT_NE(Name.GetIndex(), Base.GetIndex());
        EXPECT_EQ(Name.ToString(), Whole);
    }
}

TEST(Name, FindNeverAddsToTheTable)
{
    const FName Known("FindNameTestKnown");
    const int32 Entries = FName::GetNumTableEntries();
    EXPECT_EQ(FName::Find("FINDNAMETESTKNOWN"), Known);
    // Only the base has to be in the table: "_3" was never made as text, yet the name is found
    // with its number.
    EXPECT_EQ(FName::Find("FindNameTestKnown_3"), FName(Known, 3));
    EXPECT_TRUE(FName::Find("FindNameTestNeverMade").IsNone());
    EXPECT_TRUE(FName::Find("FindNameTestNeverMade_3").IsNone());
    EXPECT_TRUE(FName::Find("").IsNone());
    EXPECT_EQ(FName::GetNumTableEntries(), Entries);
}
