/*
 * Checks the string class: printf-style formatting, number conversion, comparison, cutting,
 * searching and editing. Formatting is tested against literal outputs and against the C library,
 * by running each format over each value through both and comparing the text. The other tests are
 * mostly tables of input and wanted result walked by a loop. The locale is the one piece of
 * process-wide state changed here, and the test that switches it must restore it on each way out.
 * Many rows pin edge behaviour that callers can rely on: clamped counts, ASCII-only case folding,
 * and outputs left alone on failure.
 */
#include "Core/String.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Both are quiet constants, so the tables can hold them without raising floating-point errors.
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Both run any format without the compiler's format check, so the tables
// below can hold flag mixes that the check would flag as odd.
FString Ours(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FString Out = FString::PrintfV(Format, Args);
    va_end(Args);
    return Out;
}

std::string CLibrary(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    // The sizing call below consumes Args, and a va_list may not be walked twice, so the copy is
    // taken before either pass.
    va_list Again;
    va_copy(Again, Args);
    // With no buffer, vsnprintf only returns the length without the terminator. A negative return
    // means an error and becomes an empty string here.
    const int Size = std::vsnprintf(nullptr, 0, Format, Args);
    // One extra byte makes room for the terminator, and the resize drops it again: "%5d" with 42
    // gives Size 5, a buffer of 6 and a final length of 5.
    std::string Out(static_cast<size_t>(std::max(Size, 0)) + 1, '\0');
    std::vsnprintf(Out.data(), Out.size(), Format, Again);
    Out.resize(static_cast<size_t>(std::max(Size, 0)));
    va_end(Again);
    va_end(Args);
    return Out;
}

// T has to be the type that the formats read from the argument list, since nothing checks it: a
// "%lld" row needs long long values. That is why callers name T explicitly.
template <typename T>
void ExpectSameAsCLibrary(const std::vector<const char*>& Formats, const std::vector<T>& Values)
{
    for (const char* Format : Formats)
        for (const T& Value : Values)
        {
            const std::string Want = CLibrary(Format, Value);
            EXPECT_EQ(Ours(Format, Value).Std(), Want) << "format \"" << Format << "\"";
        }
}

// Got is formatted when the table is built, not when it is compared. The locale test depends on
// this.
struct FLiteralCase
{
    FString Got;
    const char* Want;
};
} // namespace

// Shows an FString as its text in failure messages.
inline void PrintTo(const FString& Text, std::ostream* Out)
{
    *Out << '"' << Text.Std() << '"';
}

TEST(StringPrintf, MatchesKnownOutputs)
{
    // A null string prints as "(null)" only if the precision leaves room for all six characters.
    // "%.3s" therefore gives nothing, while "%7s" pads the marker to seven.
    const char* Missing = nullptr;
    // Zero with precision 0 has no digits, so "%5.0d" leaves five blanks. A negative star width
    // means left-aligned, so -4 with 7 gives "7   ", and a negative star precision counts as none
    // given, so 0.5 prints six decimals. For "%#g", 999999.5 rounds to seven digits before the
    // point, more than the six significant ones allowed, which moves it to the e form.
    const FLiteralCase Cases[] = {
        {FString::Printf("%02d:%02d", 3, 7), "03:07"},
        {FString::Printf("%5d|%-5d|", 42, 42), "   42|42   |"},
        {FString::Printf("%-6s|", "ab"), "ab    |"},
        {FString::Printf("%d%%", 50), "50%"},
        {Ours("%s|%.3s|%7s", Missing, Missing, Missing), "(null)|| (null)"},
        {FString::Printf("%s?Nick=%s?Side=%d?Gun=%s", "127.0.0.1", "Sarge", 1, "m1"),
         "127.0.0.1?Nick=Sarge?Side=1?Gun=m1"},
        {FString::Printf("%s:  \u201c%s\u201d", "Sarge", "Go \u2014 now"),
         "Sarge:  \u201cGo \u2014 now\u201d"},
        {FString::Printf("%.1f", 2.25), "2.2"},   // exact binary value: ties go to even
        {FString::Printf("%.1f", 0.05), "0.1"},   // 0.05 is a little above its text
        {FString::Printf("%.2f", 1.005), "1.00"}, // 1.005 is a little below its text
        {FString::Printf("%.2f", -0.005), "-0.01"},
        {FString::Printf("%.1f", -0.04), "-0.0"},
        {FString::Printf("%.0f|%.0f|%.0f", 0.5, 2.5, 3.5), "0|2|4"},
        {FString::Printf("%.3f", 1e9), "1000000000.000"},
        {FString::Printf("%.3f", 1e-300), "0.000"},
        {FString::Printf("%f", 3.14159265), "3.141593"},
        {FString::Printf("%08.3f|%+.2f|% .1f", -3.14159, 1.5, 2.0), "-003.142|+1.50| 2.0"},
        {FString::Printf("%e|%.0e|%E", 12345.678, 5e10, 1e-7), "1.234568e+04|5e+10|1.000000E-07"},
        {FString::Printf("%g|%g|%g|%g", 0.0001, 1e-5, 100000.0, 1e6), "0.0001|1e-05|100000|1e+06"},
        {FString::Printf("%g|%g|%G|%#g", 123456789.0, 0.5, 1e-10, 3.0), "1.23457e+08|0.5|1E-10|3.00000"},
        // NOTE: glibc 2.36 drops these zeros ("1.e+06") when rounding moves %#g to the e form; C keeps them.
        {FString::Printf("%#g|%#.3g", 999999.5, 9.9996), "1.00000e+06|10.0"},
        {FString::Printf("%f|%f|%5.1f|%F|%+f", Inf, -Inf, NaN, Inf, Inf), "inf|-inf|  nan|INF|+inf"},
        {FString::Printf("%x|%X|%#x|%o|%#o", 255u, 0xBEEFu, 255u, 8u, 8u), "ff|BEEF|0xff|10|010"},
        {FString::Printf("%u|%d", 4294967295u, INT_MIN), "4294967295|-2147483648"},
        {FString::Printf("%lld|%llu", LLONG_MIN, ULLONG_MAX), "-9223372036854775808|18446744073709551615"},
        {FString::Printf("%zu|%hhd|%hu|%ld", size_t{123}, static_cast<signed char>(44),
                         static_cast<unsigned short>(4464), -5L),
         "123|44|4464|-5"},
        {FString::Printf("%+d|% d|%05d|%.3d|%5.0d|", 5, 5, -42, 7, 0), "+5| 5|-0042|007|     |"},
        {FString::Printf("%c|%3c|%.3s|%5.1s|", 'A', 'x', "abcdef", "yz"), "A|  x|abc|    y|"},
        {FString::Printf("%*d|%-*d|%.*f", 5, 42, 4, 7, 2, 3.14159), "   42|7   |3.14"},
        {FString::Printf("%*d|%.*f", -4, 7, -1, 0.5), "7   |0.500000"},
        {FString::Printf("%p|%p", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234)),
         "(nil)|0x1234"},
        {FString::Printf("%lc|%ls|%.3ls", static_cast<wint_t>(0xE9), L"Gr\u00fc\u00dfe", L"\u00fc\u00fc"),
         "\u00e9|Gr\u00fc\u00dfe|\u00fc"},
        {FString::Printf("%Lf|%.3Le", 1.1L, 1e300L), "1.100000|1.000e+300"},
    };
    for (const FLiteralCase& Case : Cases)
        EXPECT_EQ(Case.Got.Std(), Case.Want);
}

TEST(StringPrintf, PrintsUnknownDirectivesAsTheyStand)
{
    // The whole directive is copied through, including its width, and not just the unknown letter.
    EXPECT_EQ(Ours("[%y][%5y]").Std(), "[%y][%5y]");
    EXPECT_EQ(Ours("50%").Std(), "50%");
    EXPECT_EQ(Ours("%d and %", 3).Std(), "3 and %");
    // A null format is accepted and yields an empty string.
    EXPECT_EQ(Ours(nullptr).Std(), "");
}

TEST(StringPrintf, MatchesTheCLibraryInTheCLocale)
{
    // The comparison holds only while the C library also writes a point. A locale left behind by
    // another test would show up here rather than as many odd mismatches.
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    // The values aim at rounding ties (0.5, 2.5), carries into a new digit (9.5, 999999.5), the
    // smallest subnormal (5e-324) and the largest double. "%.60f" and "%.40e" ask for far more
    // digits than a double needs to round-trip, so the exact binary value has to be expanded.
    ExpectSameAsCLibrary<double>(
        {"%f",       "%.0f",    "%.1f",      "%.2f",  "%.3f",  "%#.0f", "%10.3f", "%-10.2f|", "%+f",
         "% f",      "%010.2f", "%-010.1f|", "%.60f", "%e",    "%.0e",  "%#.0e",  "%E",       "%.10e",
         "%+012.4e", "%.40e",   "%g",        "%.0g",  "%.1g",  "%#.2g", "%.10g",  "%.17g",    "%G",
         "%-12g|",   "%012g",   "%a",        "%.3a",  "%#.0a", "%A",    "%020a"},
        {0.0,   -0.0,  0.5,       1.5,     2.5,        -2.5,    9.5,        0.05,     0.1,       1.0 / 3.0,
         2.675, 1e-5,  9.9999e-5, 0.0001,  0.00012345, 100.0,   123456.789, 999999.5, 1234567.0, 1e15,
         1e21,  1e300, -1e-300,   DBL_MIN, 5e-324,     DBL_MAX, Inf,        -Inf,     NaN,       -NaN});
    // The short forms must cut the argument down first: 70000 under "%hd" becomes 70000 - 65536 =
    // 4464, and 255 under "%hhd" becomes -1.
    ExpectSameAsCLibrary<int>({"%d",  "%i",    "%5d",   "%-5d|", "%05d",  "%-05d|", "%+d",
                               "% d", "%+ d",  "%.3d",  "%.0d",  "%8.3d", "%08.3d", "%u",
                               "%x",  "%#x",   "%#08x", "%#.0x", "%X",    "%#X",    "%o",
                               "%#o", "%#.0o", "%#5o",  "%hhd",  "%hhu",  "%hd",    "%hx"},
                              {0, 1, -1, 7, 42, -42, 255, 65535, 70000, INT_MAX, INT_MIN});
    ExpectSameAsCLibrary<long long>({"%lld", "%llx", "%llu", "%20lld", "%-+20lld|", "%#llo"},
                                    {0LL, -1LL, LLONG_MIN, LLONG_MAX, 1234567890123LL});
    // Precision counts bytes, not characters. The accented word takes seven bytes, so "%.5s" cuts
    // its second two-byte letter in half. For the null pointer, 5 is just too short for the marker
    // and 6 just fits.
    ExpectSameAsCLibrary<const char*>(
        {"%s", "%10s", "%-10s|", "%.2s", "%10.3s", "%.0s", "%05s", "%.5s", "%.6s"},
        {"", "abc", "Gr\u00fc\u00dfe", nullptr});
    ExpectSameAsCLibrary<void*>(
        {"%p", "%20p", "%-20p|", "%020p", "%+p", "% p", "%.8p"},
        {nullptr, reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0xdeadbeefcafeULL)});
    // The values are int because a char is promoted to int when passed through "...".
    ExpectSameAsCLibrary<int>({"%c", "%4c", "%-4c|"}, {65, 0x7E});
    // 1e4000L lies beyond the range of double, so a formatter that narrowed its argument would
    // print infinity. This needs a long double wider than double.
    ExpectSameAsCLibrary<long double>({"%Lf", "%.3Le", "%Lg", "%.20Lg", "%+.1Lf"},
                                      {1.1L, -0.0L, 1e4000L, 3.0L});
}

TEST(StringPrintf, KeepsThePointUnderACommaLocale)
{
    // Passing null only queries the locale. The name is copied because a later setlocale call may
    // overwrite the returned text.
    const std::string Before = std::setlocale(LC_ALL, nullptr);
    const char* Commas[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
    bool bFound = false;
    // setlocale returns null and changes nothing for a locale that is not installed. One that
    // loads but has no decimal comma stays active until the next success or the restore below.
    for (const char* Name : Commas)
        if (std::setlocale(LC_ALL, Name) && std::localeconv()->decimal_point[0] == ',')
        {
            bFound = true;
            break;
        }
    if (!bFound)
    {
        // Restored first because GTEST_SKIP returns from the test.
        std::setlocale(LC_ALL, Before.c_str());
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }

    // These strings are formatted here, while the comma locale is active. Only the comparison
    // waits until later.
    const FLiteralCase Cases[] = {
        {FString::Printf("%.1f|%.2f|%f", 2.5, -0.125, 1.0), "2.5|-0.12|1.000000"},
        {FString::Printf("%e|%g|%g", 1.5, 0.25, 1e-7), "1.500000e+00|0.25|1e-07"},
        {FString::Printf("%Lf|%.2Lf", 0.5L, 2.25L), "0.500000|2.25"},
        {FString::Printf("%d", 1234567), "1234567"},
        {FString::SanitizeFloat(0.5), "0.5"},
    };
    // Parsing has to ignore the locale as well: the point is accepted and the comma refused, even
    // where the comma is the local decimal sign.
    const std::optional<double> Parsed = FString("1.5").TryToDouble();
    const std::optional<double> Comma = FString("1,5").TryToDouble();
    // Put back before the checks, so they and any failure text run under the original locale.
    std::setlocale(LC_ALL, Before.c_str());

    for (const FLiteralCase& Case : Cases)
        EXPECT_EQ(Case.Got.Std(), Case.Want);
    EXPECT_EQ(Parsed, 1.5);
    EXPECT_EQ(Comma, std::nullopt);
}

TEST(StringNumbers, SanitizeFloatIsShortestAndWholeNumbersStayDigits)
{
    // Whole numbers stay plain digits up to 1e15 and switch to an exponent at 1e16. Negative zero
    // keeps its sign, and fractions use the fewest digits that still identify the value.
    const struct
    {
        double Value;
        const char* Want;
    } Cases[] = {
        {0.5, "0.5"},
        {3.0, "3"},
        {-0.0, "-0"},
        {100.0, "100"},
        {1e6, "1000000"},
        {-2.5, "-2.5"},
        {1e15, "1000000000000000"},
        {1e16, "1e+16"},
        {1e30, "1e+30"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e-7, "1e-07"},
        {123.456, "123.456"},
        {NaN, "nan"},
        {Inf, "inf"},
        {-Inf, "-inf"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FString::SanitizeFloat(Case.Value).Std(), Case.Want) << Case.Want;

    // The text must read back to the identical double. 0.1 + 0.2 is not the double nearest 0.3 and
    // needs 17 digits, and 1e15 + 0.5 has a fraction that the whole-number form must not swallow.
    for (double Value : {0.1 + 0.2, 5e-324, DBL_MAX, -1234.5678e-90, 1e15 + 0.5})
    {
        const std::string Text = FString::SanitizeFloat(Value).Std();
        // from_chars leaves Back untouched on failure, and none of the values is zero, so a failed
        // parse cannot pass as a match.
        double Back = 0.0;
        std::from_chars(Text.data(), Text.data() + Text.size(), Back);
        EXPECT_EQ(Back, Value) << Text;
    }
}

TEST(StringNumbers, FromIntCoversTheWholeRange)
{
    EXPECT_EQ(FString::FromInt(0).Std(), "0");
    EXPECT_EQ(FString::FromInt(-42).Std(), "-42");
    // The minimum has no positive counterpart in int64, so negating it before printing would
    // overflow.
    EXPECT_EQ(FString::FromInt(std::numeric_limits<int64>::min()).Std(), "-9223372036854775808");
}

// Stricter than TryToDouble, which accepts exponents and surrounding blanks: "1e5" and " 1" are
// refused here. At least one digit is required, on either side of the point.
TEST(StringNumbers, IsNumericWantsDigitsAndAtMostOnePoint)
{
    for (const char* Yes : {"12", "-12", "+1.5", ".5", "5.", "007"})
        EXPECT_TRUE(FString(Yes).IsNumeric()) << Yes;
    for (const char* No : {"", ".", "-", "+.", "1.2.3", "1e5", " 1", "1 ", "0x10", "--1", "1-"})
        EXPECT_FALSE(FString(No).IsNumeric()) << No;
}

TEST(StringNumbers, TryToIntReadsOnlyWholeIntegersInRange)
{
    // Blanks around the number are skipped, but not between sign and digits. "99999999999" fits in
    // 64 bits yet not in 32, while the 23-digit row overflows both, so each way of leaving the
    // range is covered.
    const struct
    {
        const char* Text;
        std::optional<int32> Want;
    } Cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"\t12\n", 12},
        {"+3", 3},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"3.5", std::nullopt},
        {"- 5", std::nullopt},
        {"+-5", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(FString(Case.Text).TryToInt(), Case.Want) << '"' << Case.Text << '"';
        // ToInt turns each failure into 0, so callers that must tell "0" from bad input need
        // TryToInt.
        EXPECT_EQ(FString(Case.Text).ToInt(), Case.Want.value_or(0)) << '"' << Case.Text << '"';
    }
}

TEST(StringNumbers, TryToInt64ReachesTheEdgesOfItsRange)
{
    // Both limits are paired with the value one step past them. 18446744073709551616 is 2 to the
    // 64th, which would wrap to 0 in an unchecked 64-bit sum.
    const struct
    {
        const char* Text;
        std::optional<int64> Want;
    } Cases[] = {
        {"99999999999", 99999999999LL},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FString(Case.Text).TryToInt64(), Case.Want) << Case.Text;
}

TEST(StringNumbers, TryToDoubleReadsOnlyWholeFiniteDecimals)
{
    // Infinity and NaN are refused by name, and "1e999" is refused because it overflows. The whole
    // text must be used, so "1e" and "1.5x" fail instead of yielding the number in front. "+-1"
    // checks that accepting a plus does not let a second sign in.
    const struct
    {
        const char* Text;
        std::optional<double> Want;
    } Cases[] = {
        {"1.5", 1.5},
        {" -2.25 ", -2.25},
        {"+0.5", 0.5},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"42", 42.0},
        {"0.1", 0.1},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"infinity", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1e999", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {".", std::nullopt},
        {"abc", std::nullopt},
        {"1.5x", std::nullopt},
        {"1e", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(FString(Case.Text).TryToDouble(), Case.Want) << '"' << Case.Text << '"';
        EXPECT_EQ(FString(Case.Text).ToDouble(), Case.Want.value_or(0.0)) << '"' << Case.Text << '"';
    }
}

TEST(StringCompare, FoldsAsciiLettersOnly)
{
    // "_" is 95, "A" is 65 and "a" is 97, so "_" sorts after "A" by bytes but before it once
    // letters are folded to lower case. The accented pair shares its first byte and differs in the
    // second, 0xA9 against 0x89, so it stays unequal even when case is ignored.
    const struct
    {
        const char* A;
        const char* B;
        ESearchCase::Type Case;
        int32 Sign;
    } Cases[] = {
        {"abc", "abc", ESearchCase::CaseSensitive, 0},
        {"abc", "ABC", ESearchCase::IgnoreCase, 0},
        {"abc", "ABC", ESearchCase::CaseSensitive, 1},
        {"a", "b", ESearchCase::CaseSensitive, -1},
        {"B", "a", ESearchCase::IgnoreCase, 1},
        {"ab", "abc", ESearchCase::IgnoreCase, -1},
        {"", "", ESearchCase::IgnoreCase, 0},
        {"_", "A", ESearchCase::CaseSensitive, 1},
        {"_", "A", ESearchCase::IgnoreCase, -1}, // letters fold down to lower case
        {"\u00e9", "\u00c9", ESearchCase::IgnoreCase, 1},
        {"\u00e9", "z", ESearchCase::CaseSensitive, 1}, // bytes above 0x7f compare unsigned
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.A) + " vs " + Case.B);
        const int32 Got = FString(Case.A).Compare(FString(Case.B), Case.Case);
        // Reduces the result to -1, 0 or 1, since only the sign of Compare is relied on and not
        // its size.
        EXPECT_EQ((Got > 0) - (Got < 0), Case.Sign);
        EXPECT_EQ(FString(Case.A).Equals(FString(Case.B), Case.Case), Case.Sign == 0);
    }
}

// A hash table finds a key only if keys that compare equal also hash equal, so both functions must
// fold the same letters.
TEST(StringCompare, NoCaseKeyHashAgreesWithEquals)
{
    EXPECT_EQ(FStringNoCaseKey::Hash("G43"), FStringNoCaseKey::Hash("g43"));
    EXPECT_TRUE(FStringNoCaseKey::Equals("G43", "g43"));
    EXPECT_FALSE(FStringNoCaseKey::Equals("\u00c9", "\u00e9"));
    EXPECT_FALSE(FStringExactKey::Equals("G43", "g43"));
}

TEST(StringCut, ClampsCountsAndStartsIntoTheString)
{
    const FString Text("Korvex");
    // Mid clips the range, not just the start: Mid(-2, 4) covers -2 to 2 and keeps "Ko", while
    // Mid(-9, 4) ends before the string begins. Mid(3, INT32_MAX) would overflow if start and
    // count were added in 32 bits. The counted constructor stops at the end of a shorter text, so
    // 10 with "ab" gives "ab".
    const struct
    {
        FString Got;
        const char* Want;
    } Cases[] = {
        {Text.Left(3), "Kor"},
        {Text.Left(0), ""},
        {Text.Left(-1), ""},
        {Text.Left(99), "Korvex"},
        {Text.Right(2), "ex"},
        {Text.Right(-5), ""},
        {Text.Right(99), "Korvex"},
        {Text.Mid(2, 2), "rv"},
        {Text.Mid(2), "rvex"},
        {Text.Mid(6), ""},
        {Text.Mid(10, 2), ""},
        {Text.Mid(2, -1), ""},
        {Text.Mid(-2, 4), "Ko"},
        {Text.Mid(-9, 4), ""},
        {Text.Mid(3, INT32_MAX), "vex"},
        {Text.LeftChop(1), "Korve"},
        {Text.LeftChop(99), ""},
        {Text.LeftChop(-1), "Korvex"},
        {Text.RightChop(3), "vex"},
        {Text.RightChop(99), ""},
        {Text.RightChop(-1), "Korvex"},
        {FString(3, "Korvex"), "Kor"},
        {FString(10, "ab"), "ab"},
        {FString(-1, "ab"), ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Case.Got.Std(), Case.Want);
}

TEST(StringSearch, FindsIgnoringCaseByDefault)
{
    const FString Material("Mat_GRASS_01");
    EXPECT_EQ(Material.Find("Grass"), 4);
    EXPECT_EQ(Material.Find("Grass", ESearchCase::CaseSensitive), INDEX_NONE);
    // The search starts at 4, past the first underscore at 3, and the result still counts from the
    // start of the string.
    EXPECT_EQ(Material.Find("_", ESearchCase::IgnoreCase, 4), 9);
    // A negative start is treated as 0, whereas a start past the end finds nothing.
    EXPECT_EQ(Material.Find("mat", ESearchCase::IgnoreCase, -5), 0);
    EXPECT_EQ(Material.Find("01", ESearchCase::IgnoreCase, 99), INDEX_NONE);
    // An empty needle matches right at the start position.
    EXPECT_EQ(Material.Find("", ESearchCase::IgnoreCase, 3), 3);
    EXPECT_EQ(Material.Find("Mat_GRASS_01_x"), INDEX_NONE);

    const FString CommandLine("Korvex -KXTHIRD=FRONT level=3");
    EXPECT_TRUE(CommandLine.Contains("-kxthird"));
    EXPECT_FALSE(CommandLine.Contains("-kxthird", ESearchCase::CaseSensitive));
    EXPECT_TRUE(FString("*The Germans have").StartsWith("*"));
    EXPECT_TRUE(FString("voice/de2_go_far").EndsWith("_FAR"));
    EXPECT_FALSE(FString("voice/de2_go_far").EndsWith("_FAR", ESearchCase::CaseSensitive));
    EXPECT_FALSE(FString("ab").StartsWith("abc"));
    // The suffix is longer than the text, so the lengths must be compared before an offset is
    // worked out.
    EXPECT_FALSE(FString("ab").EndsWith("xab"));
    EXPECT_TRUE(FString("ab").EndsWith(""));
}

TEST(StringSearch, SplitsAtTheFirstSeparator)
{
    FString Left("untouched");
    FString Right("untouched");
    EXPECT_TRUE(FString("127.0.0.1:7777:x").Split(":", &Left, &Right));
    EXPECT_EQ(Left, "127.0.0.1");
    EXPECT_EQ(Right, "7777:x");
    // Either output may be null when the caller does not want that half. The default search
    // ignores case, so "x" splits at "X".
    EXPECT_TRUE(FString("aXb").Split("x", &Left, nullptr));
    EXPECT_EQ(Left, "a");

    Left = "untouched";
    // Without a match, or with an empty separator, Split returns false and writes to neither
    // output.
    EXPECT_FALSE(FString("aXb").Split("x", &Left, &Right, ESearchCase::CaseSensitive));
    EXPECT_FALSE(FString("ab").Split("", &Left, &Right));
    EXPECT_EQ(Left, "untouched");

    FString Option("Nick=Sarge");
    // The output is also the source. Both halves must be taken before either is stored, or Right
    // would be cut from the already shortened "Nick".
    EXPECT_TRUE(Option.Split("=", &Option, &Right));
    EXPECT_EQ(Option, "Nick");
    EXPECT_EQ(Right, "Sarge");
}

TEST(StringSearch, ParseIntoArrayKeepsOrCullsEmptyParts)
{
    // Matches do not overlap and are taken from the left, so "a---b" on "--" gives "a" and "-b".
    // An empty or null separator never splits: the whole text is one part, which culling drops
    // only if it is empty.
    const struct
    {
        const char* Text;
        const char* Separator;
        bool bCull;
        std::vector<std::string> Want;
    } Cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,,b", ",", true, {"a", "b"}},
        {",a", ",", false, {"", "a"}},
        {"a,", ",", false, {"a", ""}},
        {",", ",", true, {}},
        {"", ",", false, {""}},
        {"", ",", true, {}},
        {"first\n\nthird", "\n", false, {"first", "", "third"}},
        {"1.5,x,,2", ",", true, {"1.5", "x", "2"}},
        {"a--b----c", "--", true, {"a", "b", "c"}},
        {"a---b", "--", false, {"a", "-b"}},
        {"aXbxc", "x", true, {"aXb", "c"}},
        {"abc", "", true, {"abc"}},
        {"abc", nullptr, true, {"abc"}},
        {"", "", true, {}},
        {"", "", false, {""}},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(std::string("\"") + Case.Text + "\" on \"" +
                     (Case.Separator ? Case.Separator : "(null)") + "\"");
        // Starts with an old entry to show that the array is replaced and not appended to.
        TArray<FString> Parts{"stale"};
        const int32 Count = FString(Case.Text).ParseIntoArray(Parts, Case.Separator, Case.bCull);
        std::vector<std::string> Got;
        for (const FString& Part : Parts)
            Got.push_back(Part.Std());
        EXPECT_EQ(Got, Case.Want);
        EXPECT_EQ(Count, Parts.Num());
    }

    // The text being split lives inside the output array, so emptying the array before reading it
    // would destroy the source.
    TArray<FString> Lines{"x,y"};
    Lines[0].ParseIntoArray(Lines, ",");
    ASSERT_EQ(Lines.Num(), 2);
    EXPECT_EQ(Lines[1], "y");
}

TEST(StringEdit, ReplacesEveryOccurrenceLeftToRight)
{
    // The search resumes after each match: "aaa" uses its first two letters for "b" and leaves one
    // "a". Inserted text is not searched again, or replacing "ab" with "abab" would never end. An
    // empty search text changes nothing.
    const struct
    {
        const char* Text;
        const char* From;
        const char* To;
        ESearchCase::Type Case;
        const char* Want;
    } Cases[] = {
        {"The next battle starts in a few seconds.", "THE NEXT BATTLE STARTS IN A FEW SECONDS", "Go",
         ESearchCase::IgnoreCase, "Go."},
        {"aaa", "aa", "b", ESearchCase::IgnoreCase, "ba"},
        {"abab", "ab", "abab", ESearchCase::IgnoreCase, "abababab"},
        {"abAB", "ab", "x", ESearchCase::CaseSensitive, "xAB"},
        {"a.b.c", ".", "", ESearchCase::IgnoreCase, "abc"},
        {"abc", "", "x", ESearchCase::IgnoreCase, "abc"},
        {"", "a", "x", ESearchCase::IgnoreCase, ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FString(Case.Text).Replace(Case.From, Case.To, Case.Case).Std(), Case.Want) << Case.Text;
}

TEST(StringEdit, ChangesCaseAndTrimsAsciiOnly)
{
    // Bytes outside ASCII pass through as they are, so a UTF-8 letter keeps its case and is not
    // damaged.
    EXPECT_EQ(FString("Panzer iv \u00fc").ToUpper(), "PANZER IV \u00fc");
    EXPECT_EQ(FString("GRENADES \u00dc").ToLower(), "grenades \u00dc");

    const FString Padded(" \t x y \r\n");
    EXPECT_EQ(Padded.TrimStart(), "x y \r\n");
    EXPECT_EQ(Padded.TrimEnd(), " \t x y");
    EXPECT_EQ(Padded.TrimStartAndEnd(), "x y");
    // A string of nothing but blanks has no character to stop at, so each trim must halt at the
    // end of the text. Vertical tab and form feed count as blanks too.
    EXPECT_EQ(FString(" \v\f ").TrimStartAndEnd(), "");
    EXPECT_EQ(FString(" \v\f ").TrimStart(), "");
    EXPECT_EQ(FString(" \v\f ").TrimEnd(), "");
}

TEST(StringEdit, JoinsWithTheSeparatorBetweenParts)
{
    EXPECT_EQ(FString::Join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(FString::Join({"x"}, ", "), "x");
    // With no parts, no separator is written either.
    EXPECT_EQ(FString::Join({}, ", "), "");
    // A null separator acts as an empty one.
    EXPECT_EQ(FString::Join({"a", "", "c"}, nullptr), "ac");
}

TEST(StringEdit, MovingOutLeavesTheSourceEmpty)
{
    // The text is long enough to need heap storage, so the move can hand over a buffer instead of
    // copying characters.
    FString Source("a text longer than the small-string buffer");
    const FString Moved = std::move(Source);
    EXPECT_EQ(Moved, "a text longer than the small-string buffer");
    // The standard leaves a moved-from std::string valid but unspecified. This class promises
    // more: the source is empty afterwards.
    EXPECT_TRUE(Source.IsEmpty());
}
