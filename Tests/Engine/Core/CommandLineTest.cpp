/*
 * Drives the FParse lookups from a table and checks how FCommandLine builds the string they read.
 * Each table row goes through RunQuery, which picks the FParse call by query kind and turns the
 * result into a found flag plus text, so one loop can judge every kind. FCommandLine holds one
 * process-wide string; its test replaces that string several times and leaves it empty at the end.
 */
#include "Core/CommandLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
enum class EQuery
{
    Text,     // FParse::Value into an FString
    Int,      // FParse::Value into an int32
    Double,   // FParse::Value into a double
    Param,    // FParse::Param
    Contains, // FParse::Contains
};

// One row of the table. Stream and Match may be null, which must read as not found. For Param and
// Contains, Expected stays empty because those queries yield no text.
struct FParseCase
{
    const char* Stream;
    EQuery Query;
    const char* Match;
    bool bFound;
    const char* Expected; // the value as text (Text/Int/Double), when found
};

// Runs one query; answers whether it found something and the value read.
bool RunQuery(const FParseCase& Case, FString& OutText)
{
    // Starting values that no row expects to read. If a failed lookup writes to its output, the
    // value no longer equals the sentinel and the row fails.
    constexpr int32 IntSentinel = -12345;
    constexpr double DoubleSentinel = -0.125;
    switch (Case.Query)
    {
    case EQuery::Text:
    {
        FString Value = "untouched";
        const bool bFound = FParse::Value(Case.Stream, Case.Match, Value);
        // A failed lookup has to leave the caller's variable alone. An untouched value becomes
        // empty text, which matches the row's Expected; a changed one becomes CLOBBERED, which
        // matches no row.
        OutText = bFound ? Value : (Value == "untouched" ? FString() : FString("CLOBBERED"));
        return bFound;
    }
    case EQuery::Int:
    {
        int32 Value = IntSentinel;
        const bool bFound = FParse::Value(Case.Stream, Case.Match, Value);
        OutText =
            bFound ? FString::FromInt(Value) : (Value == IntSentinel ? FString() : FString("CLOBBERED"));
        return bFound;
    }
    case EQuery::Double:
    {
        double Value = DoubleSentinel;
        const bool bFound = FParse::Value(Case.Stream, Case.Match, Value);
        // The number is compared as text, so -1e3 has to come out as -1000 and 2.5 as 2.5.
        OutText = bFound ? FString::SanitizeFloat(Value)
                         : (Value == DoubleSentinel ? FString() : FString("CLOBBERED"));
        return bFound;
    }
    case EQuery::Param:
        return FParse::Param(Case.Stream, Case.Match);
    case EQuery::Contains:
        return FParse::Contains(Case.Stream, Case.Match);
    }
    return false;
}

// Rows are grouped by query kind. Among the Int rows, 99999999999 is above the int32 maximum of
// 2147483647 and must count as absent, not wrap or clamp; 77x and 3.5 fail because text is left
// over after the integer. A bare "level=" is found with an empty value as Text, yet "port=" with
// nothing after it is absent as Int.
const FParseCase ParseCases[] = {
    // Values: anywhere, case-insensitive, up to the next space.
    {"-level=3 -nowait", EQuery::Text, "level=", true, "3"},
    {"-LEVEL=Forest -x", EQuery::Text, "level=", true, "Forest"},
    {"-level=1 -level=2", EQuery::Text, "level=", true, "1"},
    {"-kxat=3,4 -z", EQuery::Text, "kxat=", true, "3,4"},
    {"-name=\"Tin Soldier\" -x", EQuery::Text, "name=", true, "Tin Soldier"},
    {"-name=\"unterminated quote", EQuery::Text, "name=", true, "unterminated quote"},
    {"-level= -nowait", EQuery::Text, "level=", true, ""},
    {"-level=", EQuery::Text, "level=", true, ""},
    {"-level=a\tb", EQuery::Text, "level=", true, "a"},
    {"-nowait", EQuery::Text, "level=", false, ""},
    {"", EQuery::Text, "level=", false, ""},
    {nullptr, EQuery::Text, "level=", false, ""},
    {"-level=3", EQuery::Text, nullptr, false, ""},
    // Typed values: the whole value must parse, else absent and untouched.
    {"-port=7777", EQuery::Int, "port=", true, "7777"},
    {"-port=-5", EQuery::Int, "port=", true, "-5"},
    {"-port=77x", EQuery::Int, "port=", false, ""},
    {"-port=99999999999", EQuery::Int, "port=", false, ""},
    {"-port=", EQuery::Int, "port=", false, ""},
    {"-port=3.5", EQuery::Int, "port=", false, ""},
    {"-scale=2.5", EQuery::Double, "scale=", true, "2.5"},
    {"-scale=-1e3", EQuery::Double, "scale=", true, "-1000"},
    {"-scale=nan", EQuery::Double, "scale=", false, ""},
    {"-scale=inf", EQuery::Double, "scale=", false, ""},
    {"-scale=1e999", EQuery::Double, "scale=", false, ""},
    {"-scale=2.5.1", EQuery::Double, "scale=", false, ""},
    // Switches: a whole word "-" + name.
    {"-nowait", EQuery::Param, "nowait", true, ""},
    {"Korvex -NoWait -level=1", EQuery::Param, "nowait", true, ""},
    {"-level=1\t-nowait", EQuery::Param, "nowait", true, ""},
    {"-nowaitx", EQuery::Param, "nowait", false, ""},
    {"nowait", EQuery::Param, "nowait", false, ""},
    {"-nowait=3", EQuery::Param, "nowait", false, ""},
    {"--nowait", EQuery::Param, "nowait", false, ""},
    {"-x-nowait", EQuery::Param, "nowait", false, ""},
    {"-nowait", EQuery::Param, "", false, ""},
    {"-", EQuery::Param, "", false, ""},
    {nullptr, EQuery::Param, "nowait", false, ""},
    // Raw containment.
    {"-kxwin=1 -x", EQuery::Contains, "-KXWIN=", true, ""},
    {"-kxwin 1", EQuery::Contains, "-kxwin=", false, ""},
    {"abc", EQuery::Contains, "", false, ""},
    {nullptr, EQuery::Contains, "a", false, ""},
};
} // namespace

TEST(CommandLineTest, ParseTableOfCases)
{
    for (const FParseCase& Case : ParseCases)
    {
        // All rows share the same two assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(testing::Message() << "stream \"" << (Case.Stream ? Case.Stream : "(null)")
                                        << "\" query " << static_cast<int>(Case.Query) << " \""
                                        << (Case.Match ? Case.Match : "(null)") << "\"");
        // Fresh for each row: RunQuery does not touch it for Param and Contains, and it must then
        // still be empty to match Expected.
        FString Value;
        EXPECT_EQ(RunQuery(Case, Value), Case.bFound);
        EXPECT_EQ(Value.Std(), Case.Expected);
    }
}

TEST(CommandLineTest, SetFromArgsJoinsArgumentsAfterTheProgramName)
{
    char Program[] = "Korvex";
    char First[] = "-level=2";
    char Second[] = "-name=Tin Soldier";
    // The null entry in the middle must be skipped without leaving a second space, and the
    // argument holding a space is joined as it is, with no quotes added.
    char* Args[] = {Program, First, nullptr, Second};
    FCommandLine::SetFromArgs(4, Args);
    EXPECT_STREQ(FCommandLine::Get(), "-level=2 -name=Tin Soldier");

    // With the program name alone the result is an empty string, never a null pointer, so it can
    // go straight to the FParse calls.
    FCommandLine::SetFromArgs(1, Args);
    ASSERT_NE(FCommandLine::Get(), nullptr);
    EXPECT_STREQ(FCommandLine::Get(), "");

    // A null array must be tolerated even though the count claims three entries.
    FCommandLine::SetFromArgs(3, nullptr);
    EXPECT_STREQ(FCommandLine::Get(), "");

    // Set replaces the whole string, and the lookups then work on what Get returns.
    FCommandLine::Set("-nowait -port=7000");
    int32 Port = 0;
    EXPECT_TRUE(FParse::Value(FCommandLine::Get(), "port=", Port));
    EXPECT_EQ(Port, 7000);
    EXPECT_TRUE(FParse::Param(FCommandLine::Get(), "nowait"));
    // The string outlives this test, so it is emptied to keep these switches from reaching tests
    // that run later in the same process.
    FCommandLine::Set("");
}
