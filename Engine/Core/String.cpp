/*
 * Implements FString over a byte string, in four groups: printf-style formatting, number text and
 * parsing, searching and cutting, and case folding. Printf hands over to PrintfV, which copies
 * literal runs and passes each '%' directive to AppendDirective; that parses an FSpec, pulls
 * arguments through FArgs and calls the Append helper for the conversion, and nearly all of them
 * end in AppendPadded. Searches go through FindIn, except for the separator scan in
 * ParseIntoArray. Case rules are ASCII only, so lengths and positions are byte counts and folding
 * never changes them.
 */
#include "Core/String.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <type_traits>

namespace
{
// The one whitespace set shared by the trim methods and the number parsers, so both agree on what
// may surround a number.
constexpr std::string_view AsciiWhitespace = " \t\n\v\f\r";
constexpr int32 DefaultFloatPrecision = 6;

// Touches only 'A' to 'Z', whatever the locale. Bytes of multi-byte UTF-8 characters lie outside
// that range and pass through unchanged.
char FoldAscii(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

char UpperAscii(char C)
{
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

// Takes a plain char of any sign, whereas std::isdigit needs a value in unsigned char range.
bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

bool SameChar(char A, char B, ESearchCase::Type Case)
{
    return Case == ESearchCase::IgnoreCase ? FoldAscii(A) == FoldAscii(B) : A == B;
}

// Position of Needle in Hay at or after From, or npos; an empty Needle matches at From.
size_t FindIn(std::string_view Hay, std::string_view Needle, size_t From, ESearchCase::Type Case)
{
    // The order of the two tests matters: From is checked first, so Hay.size() - From cannot wrap.
    // From equal to the size is still allowed, which lets an empty Needle match at the very end.
    if (From > Hay.size() || Needle.size() > Hay.size() - From)
        return std::string_view::npos;
    if (Case == ESearchCase::CaseSensitive)
        return Hay.find(Needle, From);
    // Cannot wrap, because the test above proved that Needle fits. With "abcd" and "CD" the last
    // start is 2, so Hay[At + Matched] stays inside the text.
    const size_t LastStart = Hay.size() - Needle.size();
    for (size_t At = From; At <= LastStart; ++At)
    {
        size_t Matched = 0;
        while (Matched < Needle.size() && SameChar(Hay[At + Matched], Needle[Matched], Case))
            ++Matched;
        if (Matched == Needle.size())
            return At;
    }
    return std::string_view::npos;
}

// Returns a view into the caller's storage without copying, so the source must outlive it. Text
// made only of whitespace gives an empty view.
std::string_view TrimView(std::string_view Text)
{
    const size_t First = Text.find_first_not_of(AsciiWhitespace);
    if (First == std::string_view::npos)
        return {};
    const size_t Last = Text.find_last_not_of(AsciiWhitespace);
    return Text.substr(First, Last - First + 1);
}

// The whole text (whitespace around allowed) as an optional sign and decimal
// digits that fit IntT.
template <typename IntT> std::optional<IntT> ParseWholeInteger(std::string_view Text)
{
    // Trimming comes before the sign is read, so " -5 " parses, while "- 5" fails the digit test
    // below because of its inner space.
    Text = TrimView(Text);
    bool bNegative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-'))
    {
        bNegative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    // Rejects a lone sign and a second sign, since only digits may remain once the first sign is
    // removed.
    if (Text.empty() || !std::all_of(Text.begin(), Text.end(), IsDigit))
        return std::nullopt;
    uint64 Magnitude = 0;
    const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Magnitude);
    // Digits too large for uint64 make from_chars report an error, so they end here instead of
    // wrapping.
    if (Ec != std::errc{} || Ptr != Text.data() + Text.size())
        return std::nullopt;
    // The negative side reaches one further than the positive: for int32 the limit is 2147483647,
    // or 2147483648 after a '-', which lets the smallest value parse.
    const uint64 Limit = static_cast<uint64>(std::numeric_limits<IntT>::max()) + (bNegative ? 1u : 0u);
    if (Magnitude > Limit)
        return std::nullopt;
    // Negates in unsigned arithmetic, where wrapping is defined; negating the smallest int64 as a
    // signed value would overflow.
    if (bNegative)
        return static_cast<IntT>(static_cast<int64>(0u - Magnitude));
    return static_cast<IntT>(Magnitude);
}

// ---- Printf ---------------------------------------------------------------

enum class ELength
{
    Default,
    Char,      // hh
    Short,     // h
    Long,      // l
    LongLong,  // ll, q
    IntMax,    // j
    Size,      // z
    PtrDiff,   // t
    LongDouble // L
};

// One parsed directive, filled by AppendDirective and only read by the Append helpers. Width 0
// means no minimum, but Precision 0 is a real request and differs from -1: "%.0f" prints no
// fraction while "%f" prints six digits.
struct FSpec
{
    bool bLeft = false;  // '-'
    bool bPlus = false;  // '+'
    bool bSpace = false; // ' '
    bool bZero = false;  // '0'
    bool bAlt = false;   // '#'
    int32 Width = 0;
    int32 Precision = -1; // -1: none given
    ELength Length = ELength::Default;
    char Conversion = 0;
};

// Holds the argument list so the helpers below can read from it.
struct FArgs
{
    // Wrapped in a struct so that it can be passed by reference whatever type va_list is on the
    // platform. Each va_arg in a helper then advances the same list, and the next directive reads
    // the next argument.
    va_list List;
};

// Pads to Width, counted in bytes. Prefix is kept apart from Body so that zeros can go between
// them: "%06d" of -42 has prefix "-", body "42" and three zeros, giving "-00042". Left alignment
// wins over zero padding.
void AppendPadded(std::string& Out, const FSpec& Spec, std::string_view Prefix, std::string_view Body,
                  bool bZeroPad)
{
    const size_t Used = Prefix.size() + Body.size();
    // The comparison comes before the subtraction, which would wrap for text already wider than
    // Width. Such text is never cut.
    const size_t Pad =
        Spec.Width > 0 && static_cast<size_t>(Spec.Width) > Used ? static_cast<size_t>(Spec.Width) - Used : 0;
    if (Spec.bLeft)
    {
        Out += Prefix;
        Out += Body;
        Out.append(Pad, ' ');
    }
    else if (bZeroPad)
    {
        Out += Prefix;
        Out.append(Pad, '0');
        Out += Body;
    }
    else
    {
        Out.append(Pad, ' ');
        Out += Prefix;
        Out += Body;
    }
}

// d i u o x X p: digits, precision as minimum digit count, '#' prefixes, sign.
void AppendInteger(std::string& Out, const FSpec& Spec, unsigned long long Magnitude, bool bNegative)
{
    const char Conv = Spec.Conversion;
    // 'p' counts as signed here, so the '+' and ' ' flags also apply to pointers; for u, o, x and
    // X they have no effect.
    const bool bSigned = Conv == 'd' || Conv == 'i' || Conv == 'p';
    const int Base = Conv == 'o' ? 8 : (Conv == 'x' || Conv == 'X' || Conv == 'p') ? 16 : 10;

    // Ample for a 64-bit value: the longest case, base 8, takes 22 digits. The result of to_chars
    // therefore needs no error check.
    char Digits[72];
    const auto Written = std::to_chars(Digits, Digits + sizeof(Digits), Magnitude, Base);
    std::string Body(Digits, Written.ptr);
    if (Conv == 'X')
        std::transform(Body.begin(), Body.end(), Body.begin(), UpperAscii);
    // Precision 0 with value 0 prints no digits at all; sign and width still apply.
    if (Spec.Precision == 0 && Magnitude == 0)
        Body.clear();
    // Precision is a minimum digit count, so "%.3d" of 5 gives "005". These zeros belong to the
    // body and do not depend on Width.
    if (Spec.Precision > 0 && Body.size() < static_cast<size_t>(Spec.Precision))
        Body.insert(0, static_cast<size_t>(Spec.Precision) - Body.size(), '0');
    // Runs after the precision step, which may already have supplied a leading zero. "%#o" of 8
    // gives "010", and "%#.0o" of 0 turns the empty body back into "0".
    if (Conv == 'o' && Spec.bAlt && (Body.empty() || Body.front() != '0'))
        Body.insert(0, 1, '0');

    std::string Prefix;
    if (bSigned)
    {
        if (bNegative)
            Prefix += '-';
        else if (Spec.bPlus)
            Prefix += '+';
        else if (Spec.bSpace)
            Prefix += ' ';
    }
    // '#' adds no prefix to a zero value, so "%#x" of 0 prints "0"; 'p' gets one regardless of
    // flags.
    if (Conv == 'p' || (Spec.bAlt && Magnitude != 0 && (Conv == 'x' || Conv == 'X')))
        Prefix += Conv == 'X' ? "0X" : "0x";

    // An explicit precision switches off the '0' flag: "%05.3d" of 7 is padded with spaces to "
    // 007".
    AppendPadded(Out, Spec, Prefix, Body, Spec.bZero && !Spec.bLeft && Spec.Precision < 0);
}

// Past these counts the exact decimal text of a T only gains zeros: the
// smallest subnormal has digits - min_exponent fraction digits.
template <typename T>
constexpr int32 MaxFractionDigits = std::numeric_limits<T>::digits - std::numeric_limits<T>::min_exponent;
// For double this is 308 + 2 = 310, one more than the 309 digits of the largest value. FixedText
// uses it to size its buffer.
template <typename T> constexpr int32 MaxIntegerDigits = std::numeric_limits<T>::max_exponent10 + 2;
// For double (53 + 3) / 4 + 1 = 15, which covers the 13 hex fraction digits its mantissa can need.
template <typename T> constexpr int32 MaxHexDigits = (std::numeric_limits<T>::digits + 3) / 4 + 1;

// Room must be large enough for the whole text: when to_chars runs out of space the answer is an
// empty string, not a shortened one.
template <typename T> std::string ToCharsText(T Value, std::chars_format Style, int32 Precision, size_t Room)
{
    std::string Text(Room, '\0');
    const auto Written = std::to_chars(Text.data(), Text.data() + Text.size(), Value, Style, Precision);
    Text.resize(Written.ec == std::errc{} ? static_cast<size_t>(Written.ptr - Text.data()) : 0);
    return Text;
}

// Inserts Count zeros before the exponent letter (or at the end when none).
void PadDigits(std::string& Text, size_t Count, char ExponentLetter)
{
    if (Count == 0)
        return;
    const size_t At = ExponentLetter ? Text.find(ExponentLetter) : std::string::npos;
    Text.insert(At == std::string::npos ? Text.size() : At, Count, '0');
}

// Digits beyond Exact are known to be zero, so they are added as plain text. "%.1100f" of a double
// converts 1074 digits and appends 26 zeros. Capping first also keeps the int32 size sum from
// overflowing when the precision is huge.
template <typename T> std::string FixedText(T Magnitude, int32 Precision)
{
    const int32 Exact = std::min(Precision, MaxFractionDigits<T>);
    std::string Text = ToCharsText(Magnitude, std::chars_format::fixed, Exact,
                                   static_cast<size_t>(MaxIntegerDigits<T> + Exact + 8));
    PadDigits(Text, static_cast<size_t>(Precision - Exact), 0);
    return Text;
}

// The cap adds the integer digits as well, because every significant digit after the first lands
// in the fraction here. Extra zeros go before the 'e', not at the end.
template <typename T> std::string ScientificText(T Magnitude, int32 Precision)
{
    const int32 Exact = std::min(Precision, MaxFractionDigits<T> + MaxIntegerDigits<T>);
    std::string Text =
        ToCharsText(Magnitude, std::chars_format::scientific, Exact, static_cast<size_t>(Exact + 16));
    PadDigits(Text, static_cast<size_t>(Precision - Exact), 'e');
    return Text;
}

// Magnitude must be non-negative and finite; AppendFloat sees to both. The text carries no "0x",
// which the caller adds to its prefix.
template <typename T> std::string HexText(T Magnitude, int32 Precision)
{
    // With no precision given, 'a' does not fall back to six digits: this to_chars overload writes
    // the shortest hex text that is exact.
    if (Precision < 0)
    {
        std::string Text(static_cast<size_t>(MaxHexDigits<T> + 16), '\0');
        const auto Written =
            std::to_chars(Text.data(), Text.data() + Text.size(), Magnitude, std::chars_format::hex);
        Text.resize(Written.ec == std::errc{} ? static_cast<size_t>(Written.ptr - Text.data()) : 0);
        return Text;
    }
    const int32 Exact = std::min(Precision, MaxHexDigits<T>);
    std::string Text = ToCharsText(Magnitude, std::chars_format::hex, Exact, static_cast<size_t>(Exact + 16));
    PadDigits(Text, static_cast<size_t>(Precision - Exact), 'p');
    return Text;
}

// Exponent of a scientific text ("1.5e+07" -> 7).
int32 ExponentOf(const std::string& Scientific)
{
    const size_t At = Scientific.find('e');
    if (At == std::string::npos || At + 2 > Scientific.size())
        return 0;
    int32 Exponent = 0;
    // Starts past both the 'e' and the sign, because from_chars does not accept a '+'. The sign is
    // looked at separately below.
    std::from_chars(Scientific.data() + At + 2, Scientific.data() + Scientific.size(), Exponent);
    return Scientific[At + 1] == '-' ? -Exponent : Exponent;
}

// Drops trailing fraction zeros (and a bare point) before the exponent or end.
void StripTrailingZeros(std::string& Text)
{
    const size_t Point = Text.find('.');
    // Without a point the zeros are integer digits and must stay: "100" is left alone.
    if (Point == std::string::npos)
        return;
    size_t End = Text.find('e');
    if (End == std::string::npos)
        End = Text.size();
    size_t Keep = End;
    // Stops at the point at the latest. "1.500e+07" becomes "1.5e+07", and "2.000" runs down to
    // the point, which is then dropped too, leaving "2".
    while (Keep > Point + 1 && Text[Keep - 1] == '0')
        --Keep;
    if (Keep == Point + 1)
        Keep = Point;
    Text.erase(Keep, End - Keep);
}

// '#' with no fraction digits keeps the point: "3." and "3.e+00".
void EnsurePoint(std::string& Text, char ExponentLetter)
{
    // When ExponentLetter is 0, as for fixed text, the find below meets no such character and the
    // point goes at the end.
    if (Text.find('.') != std::string::npos)
        return;
    const size_t At = Text.find(ExponentLetter);
    Text.insert(At == std::string::npos ? Text.size() : At, 1, '.');
}

// Formats the magnitude alone and keeps the sign in Prefix, so zero padding falls between them. T
// is double or long double, as chosen in AppendDirective.
template <typename T> void AppendFloat(std::string& Out, const FSpec& Spec, T Value)
{
    const char Conv = Spec.Conversion;
    const char Lower = FoldAscii(Conv);
    const bool bUpper = Conv != Lower;
    // signbit rather than Value < 0, so that negative zero keeps its sign and prints "-0.000000"
    // with "%f".
    const bool bNegative = std::signbit(Value);

    std::string Prefix;
    if (bNegative)
        Prefix += '-';
    else if (Spec.bPlus)
        Prefix += '+';
    else if (Spec.bSpace)
        Prefix += ' ';

    std::string Body;
    if (!std::isfinite(Value))
    {
        Body = std::isnan(Value) ? "nan" : "inf";
        if (bUpper)
            std::transform(Body.begin(), Body.end(), Body.begin(), UpperAscii);
        // Infinity and NaN are padded with spaces even when '0' is set, since zeros in front of
        // "inf" would make no sense.
        AppendPadded(Out, Spec, Prefix, Body, false);
        return;
    }

    const T Magnitude = bNegative ? -Value : Value;
    const int32 Precision = Spec.Precision < 0 ? DefaultFloatPrecision : Spec.Precision;
    if (Lower == 'f')
    {
        Body = FixedText(Magnitude, Precision);
        if (Spec.bAlt)
            EnsurePoint(Body, 0);
    }
    else if (Lower == 'e')
    {
        Body = ScientificText(Magnitude, Precision);
        if (Spec.bAlt)
            EnsurePoint(Body, 'e');
    }
    else if (Lower == 'g')
    {
        // C's rule: the exponent X of the %e form with P significant digits
        // picks %f when P > X >= -4, else %e; then trailing zeros go unless '#'.
        const int32 Significant = Precision == 0 ? 1 : Precision;
        Body = ScientificText(Magnitude, Significant - 1);
        // Read from the already rounded text, not from the value. 999999.7 at six digits becomes
        // "1.00000e+06", so the exponent is 6 and the result "1e+06".
        const int32 Exponent = ExponentOf(Body);
        // The fixed form is made afresh from Magnitude, avoiding a second rounding. For 1234.5
        // with P = 6 the exponent is 3, so two fraction digits give "1234.50", stripped to
        // "1234.5". The test also keeps the precision passed on from going below zero.
        if (Significant > Exponent && Exponent >= -4)
            Body = FixedText(Magnitude, Significant - 1 - Exponent);
        if (Spec.bAlt)
            EnsurePoint(Body, 'e');
        else
            StripTrailingZeros(Body);
    }
    else // 'a'
    {
        // Passes the raw Spec.Precision, not the defaulted one, because HexText treats -1 as a
        // case of its own.
        Body = HexText(Magnitude, Spec.Precision);
        if (Spec.bAlt)
            EnsurePoint(Body, 'p');
        Prefix += "0x";
    }
    if (bUpper)
    {
        // Must come last: the helpers above search for lower-case 'e' and 'p'. Prefix is raised as
        // well, turning "0x" into "0X" for 'A'.
        std::transform(Body.begin(), Body.end(), Body.begin(), UpperAscii);
        std::transform(Prefix.begin(), Prefix.end(), Prefix.begin(), UpperAscii);
    }
    AppendPadded(Out, Spec, Prefix, Body, Spec.bZero && !Spec.bLeft);
}

// Encodes one code point as one to four bytes, six bits in each byte after the first. U+20AC takes
// the three-byte branch and yields E2 82 AC.
void AppendUtf8(std::string& Out, uint32 CodePoint)
{
    // Surrogates and values past the Unicode range have no valid UTF-8 form, so they become
    // U+FFFD, the replacement character.
    if (CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        CodePoint = 0xFFFD;
    if (CodePoint < 0x80)
    {
        Out += static_cast<char>(CodePoint);
    }
    else if (CodePoint < 0x800)
    {
        Out += static_cast<char>(0xC0 | (CodePoint >> 6));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
    else if (CodePoint < 0x10000)
    {
        Out += static_cast<char>(0xE0 | (CodePoint >> 12));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
    else
    {
        Out += static_cast<char>(0xF0 | (CodePoint >> 18));
        Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
}

// %s and %ls: a null text prints "(null)" unless the precision is below its length.
void AppendText(std::string& Out, const FSpec& Spec, FArgs& Args)
{
    std::string Body;
    if (Spec.Length == ELength::Long)
    {
        const wchar_t* Wide = va_arg(Args.List, const wchar_t*);
        if (!Wide)
        {
            Body = Spec.Precision < 0 || Spec.Precision >= 6 ? "(null)" : "";
        }
        else
        {
            // The precision counts bytes and never cuts a character in two.
            for (; *Wide; ++Wide)
            {
                std::string One;
                AppendUtf8(One, static_cast<uint32>(*Wide));
                // Tests the size before appending, so with "%.4ls" two three-byte characters yield
                // only the first.
                if (Spec.Precision >= 0 && Body.size() + One.size() > static_cast<size_t>(Spec.Precision))
                    break;
                Body += One;
            }
        }
    }
    else
    {
        const char* Narrow = va_arg(Args.List, const char*);
        if (!Narrow)
        {
            Body = Spec.Precision < 0 || Spec.Precision >= 6 ? "(null)" : "";
        }
        else if (Spec.Precision >= 0)
        {
            // Looks at no more than Precision bytes, so "%.*s" can print a buffer that has no
            // terminator as long as it holds that many.
            const void* End = std::memchr(Narrow, 0, static_cast<size_t>(Spec.Precision));
            Body.assign(Narrow, End ? static_cast<const char*>(End) : Narrow + Spec.Precision);
        }
        else
        {
            Body = Narrow;
        }
    }
    // Text ignores the '0' flag and is padded with spaces.
    AppendPadded(Out, Spec, {}, Body, false);
}

// A zero character is appended as a real byte, so the result can hold an embedded NUL. Precision
// is ignored.
void AppendCharacter(std::string& Out, const FSpec& Spec, FArgs& Args)
{
    std::string Body;
    if (Spec.Length == ELength::Long)
        AppendUtf8(Body, static_cast<uint32>(va_arg(Args.List, wint_t)));
    else
        Body += static_cast<char>(static_cast<unsigned char>(va_arg(Args.List, int)));
    AppendPadded(Out, Spec, {}, Body, false);
}

// The type named in each va_arg must match what the caller passed, or this and later arguments are
// misread. 'L' is taken as long long for integers.
void AppendSigned(std::string& Out, const FSpec& Spec, FArgs& Args)
{
    long long Value = 0;
    switch (Spec.Length)
    {
    case ELength::Char:
        // char and short arrive promoted to int, so they are read as int and then narrowed: "%hhd"
        // of 300 prints 44.
        Value = static_cast<signed char>(va_arg(Args.List, int));
        break;
    case ELength::Short:
        Value = static_cast<short>(va_arg(Args.List, int));
        break;
    case ELength::Long:
        Value = va_arg(Args.List, long);
        break;
    case ELength::LongLong:
    case ELength::LongDouble:
        Value = va_arg(Args.List, long long);
        break;
    case ELength::IntMax:
        Value = static_cast<long long>(va_arg(Args.List, std::intmax_t));
        break;
    case ELength::Size:
        Value = va_arg(Args.List, std::make_signed_t<size_t>);
        break;
    case ELength::PtrDiff:
        Value = va_arg(Args.List, std::ptrdiff_t);
        break;
    case ELength::Default:
        Value = va_arg(Args.List, int);
        break;
    }
    // Subtracting from zero in unsigned arithmetic gives the right magnitude even for the smallest
    // long long, whose negation does not fit the signed type.
    const unsigned long long Magnitude =
        Value < 0 ? 0ull - static_cast<unsigned long long>(Value) : static_cast<unsigned long long>(Value);
    AppendInteger(Out, Spec, Magnitude, Value < 0);
}

// Mirrors AppendSigned with unsigned types. The value is never negative, so AppendInteger gets no
// sign to print.
void AppendUnsigned(std::string& Out, const FSpec& Spec, FArgs& Args)
{
    unsigned long long Value = 0;
    switch (Spec.Length)
    {
    case ELength::Char:
        Value = static_cast<unsigned char>(va_arg(Args.List, unsigned int));
        break;
    case ELength::Short:
        Value = static_cast<unsigned short>(va_arg(Args.List, unsigned int));
        break;
    case ELength::Long:
        Value = va_arg(Args.List, unsigned long);
        break;
    case ELength::LongLong:
    case ELength::LongDouble:
        Value = va_arg(Args.List, unsigned long long);
        break;
    case ELength::IntMax:
        Value = static_cast<unsigned long long>(va_arg(Args.List, std::uintmax_t));
        break;
    case ELength::Size:
        Value = va_arg(Args.List, size_t);
        break;
    case ELength::PtrDiff:
        Value = static_cast<unsigned long long>(va_arg(Args.List, std::make_unsigned_t<std::ptrdiff_t>));
        break;
    case ELength::Default:
        Value = va_arg(Args.List, unsigned int);
        break;
    }
    AppendInteger(Out, Spec, Value, false);
}

void AppendPointer(std::string& Out, const FSpec& Spec, FArgs& Args)
{
    const void* Pointer = va_arg(Args.List, const void*);
    if (!Pointer)
    {
        // A null pointer prints as text and is padded with spaces, whatever the '0' flag says.
        AppendPadded(Out, Spec, {}, "(nil)", false);
        return;
    }
    AppendInteger(Out, Spec, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(Pointer)),
                  false);
}

// Reads a decimal count, saturating rather than overflowing.
int32 ReadCount(const char*& At)
{
    // With no digits at all the count is 0 and At does not move; "%.f" therefore means precision
    // 0.
    int32 Count = 0;
    // Saturates as soon as Count passes 214748363, the largest value for which Count * 10 + 9
    // surely fits int32. Once at the maximum it stays there while the remaining digits are
    // consumed.
    for (; IsDigit(*At); ++At)
        Count = Count > (std::numeric_limits<int32>::max() - 9) / 10 ? std::numeric_limits<int32>::max()
                                                                     : Count * 10 + (*At - '0');
    return Count;
}

// Moves At past the modifier, or leaves it in place when there is none, so the caller finds the
// conversion letter at At.
ELength ReadLength(const char*& At)
{
    switch (*At)
    {
    case 'h':
        ++At;
        if (*At == 'h')
        {
            ++At;
            return ELength::Char;
        }
        return ELength::Short;
    case 'l':
        ++At;
        if (*At == 'l')
        {
            ++At;
            return ELength::LongLong;
        }
        return ELength::Long;
    case 'q':
        ++At;
        return ELength::LongLong;
    case 'j':
        ++At;
        return ELength::IntMax;
    case 'z':
        ++At;
        return ELength::Size;
    case 't':
        ++At;
        return ELength::PtrDiff;
    case 'L':
        ++At;
        return ELength::LongDouble;
    default:
        return ELength::Default;
    }
}

// Parses the directive after '%' and appends its text. Answers false (and
// leaves At on the bad byte) when the conversion is unknown.
bool AppendDirective(std::string& Out, const char*& At, FArgs& Args)
{
    // Arguments are taken in the order the C library uses: '*' width, then '*' precision, then the
    // value. Nothing is appended to Out until the conversion is known, so a false return leaves it
    // unchanged.
    FSpec Spec;
    // Flags may come in any order and may repeat. A leading '0' is used up here, so the width that
    // follows starts at its first nonzero digit.
    for (;; ++At)
    {
        if (*At == '-')
            Spec.bLeft = true;
        else if (*At == '+')
            Spec.bPlus = true;
        else if (*At == ' ')
            Spec.bSpace = true;
        else if (*At == '0')
            Spec.bZero = true;
        else if (*At == '#')
            Spec.bAlt = true;
        else if (*At != '\'') // digit grouping: the engine never groups
            break;
    }
    if (*At == '*')
    {
        ++At;
        const int Width = va_arg(Args.List, int);
        if (Width < 0)
        {
            // A negative '*' width means left alignment with the absolute value. The smallest int
            // cannot be negated, so it is replaced by the int32 maximum.
            Spec.bLeft = true;
            Spec.Width =
                Width == std::numeric_limits<int>::min() ? std::numeric_limits<int32>::max() : -Width;
        }
        else
        {
            Spec.Width = Width;
        }
    }
    else
    {
        Spec.Width = ReadCount(At);
    }
    if (*At == '.')
    {
        ++At;
        if (*At == '*')
        {
            ++At;
            const int Precision = va_arg(Args.List, int);
            // Any negative '*' precision counts as none given, which is what -1 stands for in
            // FSpec.
            Spec.Precision = Precision < 0 ? -1 : Precision;
        }
        else
        {
            Spec.Precision = ReadCount(At);
        }
    }
    Spec.Length = ReadLength(At);
    Spec.Conversion = *At;

    switch (Spec.Conversion)
    {
    case 'd':
    case 'i':
        AppendSigned(Out, Spec, Args);
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        AppendUnsigned(Out, Spec, Args);
        break;
    case 'c':
        AppendCharacter(Out, Spec, Args);
        break;
    case 's':
        AppendText(Out, Spec, Args);
        break;
    case 'p':
        AppendPointer(Out, Spec, Args);
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // float arguments arrive promoted to double, so "%f" and "%lf" read the same type. Both
        // 'L' and 'll' select long double.
        if (Spec.Length == ELength::LongDouble || Spec.Length == ELength::LongLong)
            AppendFloat(Out, Spec, va_arg(Args.List, long double));
        else
            AppendFloat(Out, Spec, va_arg(Args.List, double));
        break;
    case '%':
        Out += '%';
        break;
    // The pointer is still taken from the list, so that the directives after it read their own
    // arguments.
    case 'n': // the count is never written back
        (void)va_arg(Args.List, void*);
        break;
    default:
        // Also reached when the format ends inside a directive. At then rests on the terminator
        // and must not be moved past it.
        return false;
    }
    ++At;
    return true;
}
} // namespace

// The va_end is needed here even though PrintfV ends a list too, because PrintfV ends only its own
// copy.
FString FString::Printf(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FString Out = PrintfV(Format, Args);
    va_end(Args);
    return Out;
}

FString FString::PrintfV(const char* Format, va_list Args)
{
    std::string Out;
    // A null format gives an empty string; the argument list is not touched.
    if (!Format)
        return FString(std::move(Out));
    FArgs Reader;
    // Reads from a copy, so the caller's list is not advanced and remains the caller's to end.
    va_copy(Reader.List, Args);
    for (const char* At = Format; *At;)
    {
        if (*At != '%')
        {
            // Copies the whole run up to the next '%' in one append; without another '%' the run
            // extends to the terminator.
            const char* Next = std::strchr(At, '%');
            const char* End = Next ? Next : At + std::strlen(At);
            Out.append(At, End);
            At = End;
            continue;
        }
        // Start stays on the '%' so that a rejected directive can be copied out whole, flags and
        // width included: "%5y" prints as "%5y". A lone '%' at the end prints as itself.
        const char* Start = At++;
        if (!AppendDirective(Out, At, Reader))
        {
            // An unknown directive prints as it stands, like the C library.
            if (*At)
                ++At;
            Out.append(Start, At);
        }
    }
    va_end(Reader.List);
    return FString(std::move(Out));
}

FString FString::FromInt(int64 Value)
{
    // Enough for any int64: the longest, the smallest value, has 19 digits and a sign.
    char Digits[24];
    const auto Written = std::to_chars(Digits, Digits + sizeof(Digits), Value);
    return FString(std::string(Digits, Written.ptr));
}

// Gives the shortest text that reads back as the same double, independent of locale: 0.5 gives
// "0.5", 1000000 gives "1000000" and 1e16 gives "1e+16". NaN loses its sign.
FString FString::SanitizeFloat(double Value)
{
    if (std::isnan(Value))
        return FString("nan");
    if (std::isinf(Value))
        return FString(Value < 0 ? "-inf" : "inf");
    char Text[64];
    // Whole numbers up to 1e15 read better as digits than as "1e+06".
    const bool bWhole = std::fabs(Value) <= 1e15 && std::trunc(Value) == Value;
    // The buffer suffices for both forms: a whole number within the limit needs at most 17
    // characters, and the other form picks the shorter of fixed and scientific.
    const auto Written = bWhole ? std::to_chars(Text, Text + sizeof(Text), Value, std::chars_format::fixed)
                                : std::to_chars(Text, Text + sizeof(Text), Value);
    return FString(std::string(Text, Written.ptr));
}

FString FString::Join(const TArray<FString>& Parts, const char* Separator)
{
    std::string Out;
    for (int32 I = 0; I < Parts.Num(); ++I)
    {
        // Puts the separator between parts only, empty parts included, so "a", "" and "b" with ","
        // give "a,,b". A null Separator joins them directly.
        if (I > 0 && Separator)
            Out += Separator;
        Out += Parts[I].Data;
    }
    return FString(std::move(Out));
}

// Orders by the first differing byte; when one string is the start of the other, the shorter comes
// first. IgnoreCase compares lower-case forms, so '_' sorts before every letter.
int32 FString::Compare(const FString& Other, ESearchCase::Type Case) const
{
    const size_t Common = std::min(Data.size(), Other.Data.size());
    for (size_t I = 0; I < Common; ++I)
    {
        char A = Data[I];
        char B = Other.Data[I];
        if (Case == ESearchCase::IgnoreCase)
        {
            A = FoldAscii(A);
            B = FoldAscii(B);
        }
        // Compared as unsigned char, so bytes from 0x80 up sort after ASCII even where plain char
        // is signed.
        if (A != B)
            return static_cast<unsigned char>(A) < static_cast<unsigned char>(B) ? -1 : 1;
    }
    if (Data.size() == Other.Data.size())
        return 0;
    return Data.size() < Other.Data.size() ? -1 : 1;
}

bool FString::Equals(const FString& Other, ESearchCase::Type Case) const
{
    // Strings of different length cannot be equal under either case rule, so the size test saves
    // the scan.
    return Data.size() == Other.Data.size() && Compare(Other, Case) == 0;
}

FString FString::Left(int32 Count) const
{
    // Mid handles the edges: a Count of zero or less gives an empty string, one past the end gives
    // the whole string.
    return Mid(0, Count);
}

FString FString::Right(int32 Count) const
{
    const int32 Kept = std::clamp(Count, 0, Len());
    // When Kept is 0 the start equals the length, which substr accepts and answers with an empty
    // string.
    return FString(Data.substr(static_cast<size_t>(Len() - Kept)));
}

FString FString::Mid(int32 Start, int32 Count) const
{
    if (Count <= 0)
        return FString();
    // The end is Start + Count, so bytes asked for before the string count too.
    const int64 First = std::clamp<int64>(Start, 0, Len());
    // Adds in int64, since Start + Count may not fit int32. Mid(-2, 4) of "hello" has First 0 and
    // End 2, giving "he". First as the lower bound keeps the length from going negative, even if
    // Start lies past the end.
    const int64 End = std::clamp<int64>(static_cast<int64>(Start) + Count, First, Len());
    return FString(Data.substr(static_cast<size_t>(First), static_cast<size_t>(End - First)));
}

FString FString::LeftChop(int32 Count) const
{
    // A negative Count removes nothing, and one above the length removes everything. RightChop
    // clamps in the same way.
    return Left(Len() - std::clamp(Count, 0, Len()));
}

FString FString::RightChop(int32 Count) const
{
    return Mid(std::clamp(Count, 0, Len()));
}

int32 FString::Find(const FString& Sub, ESearchCase::Type Case, int32 StartAt) const
{
    // A negative StartAt searches from the beginning; one past the end finds nothing. The returned
    // index counts from the start of the string, not from StartAt.
    const size_t At = FindIn(Data, Sub.Data, static_cast<size_t>(std::max(0, StartAt)), Case);
    return At == std::string_view::npos ? INDEX_NONE : static_cast<int32>(At);
}

bool FString::Contains(const FString& Sub, ESearchCase::Type Case) const
{
    return Find(Sub, Case) != INDEX_NONE;
}

bool FString::StartsWith(const FString& Prefix, ESearchCase::Type Case) const
{
    // Cuts the text to the prefix's length first, so FindIn has a single position to test instead
    // of scanning the whole string. An empty prefix matches.
    return Prefix.Data.size() <= Data.size() &&
           FindIn(std::string_view(Data).substr(0, Prefix.Data.size()), Prefix.Data, 0, Case) == 0;
}

bool FString::EndsWith(const FString& Suffix, ESearchCase::Type Case) const
{
    // The size test must come first, because the subtraction would wrap for a suffix longer than
    // the string.
    return Suffix.Data.size() <= Data.size() &&
           FindIn(std::string_view(Data).substr(Data.size() - Suffix.Data.size()), Suffix.Data, 0, Case) == 0;
}

// Cuts at the first match: "a=b=c" with "=" gives "a" and "b=c". Either output may be null, and
// when the answer is false neither is written.
bool FString::Split(const FString& Separator, FString* LeftOut, FString* RightOut,
                    ESearchCase::Type Case) const
{
    if (Separator.IsEmpty())
        return false;
    const size_t At = FindIn(Data, Separator.Data, 0, Case);
    if (At == std::string_view::npos)
        return false;
    // Both parts are cut before either output is written: an output may be this string.
    FString LeftPart(Data.substr(0, At));
    // At plus the separator's length is at most the size, so a separator at the very end gives an
    // empty right part.
    FString RightPart(Data.substr(At + Separator.Data.size()));
    if (LeftOut)
        *LeftOut = std::move(LeftPart);
    if (RightOut)
        *RightOut = std::move(RightPart);
    return true;
}

// Replaces the contents of Out and returns the number of pieces; matching is case-sensitive.
// "a,,b" gives three pieces, or two when bCullEmpty is set.
int32 FString::ParseIntoArray(TArray<FString>& Out, const char* Separator, bool bCullEmpty) const
{
    const std::string Text = Data; // this string may be one of Out's elements
    const std::string_view Sep = Separator ? Separator : "";
    Out.Empty();
    // An empty separator would match at every position without advancing, so the whole text
    // becomes the single piece.
    if (Sep.empty())
    {
        if (!Text.empty() || !bCullEmpty)
            Out.Add(FString(Text));
        return Out.Num();
    }
    size_t Start = 0;
    for (;;)
    {
        const size_t At = Text.find(Sep, Start);
        const size_t End = At == std::string::npos ? Text.size() : At;
        if (End > Start || !bCullEmpty)
            Out.Add(FString(Text.substr(Start, End - Start)));
        if (At == std::string::npos)
            break;
        // May equal the text's size after a trailing separator. The next find then fails and the
        // last piece is empty, so "a," gives "a" and "" unless empties are culled.
        Start = At + Sep.size();
    }
    return Out.Num();
}

FString FString::ToUpper() const
{
    std::string Out = Data;
    std::transform(Out.begin(), Out.end(), Out.begin(), UpperAscii);
    return FString(std::move(Out));
}

FString FString::ToLower() const
{
    std::string Out = Data;
    std::transform(Out.begin(), Out.end(), Out.begin(), FoldAscii);
    return FString(std::move(Out));
}

FString FString::TrimStart() const
{
    const size_t First = Data.find_first_not_of(AsciiWhitespace);
    // A string made only of whitespace has no First and comes back empty; TrimEnd treats it the
    // same way.
    return First == std::string::npos ? FString() : FString(Data.substr(First));
}

FString FString::TrimEnd() const
{
    const size_t Last = Data.find_last_not_of(AsciiWhitespace);
    return Last == std::string::npos ? FString() : FString(Data.substr(0, Last + 1));
}

FString FString::TrimStartAndEnd() const
{
    return FString(TrimView(Data));
}

// Replaces every match from left to right without overlap: "aaa" with "aa" to "b" gives "ba".
// IgnoreCase affects only the matching; To is inserted as written.
FString FString::Replace(const FString& From, const FString& To, ESearchCase::Type Case) const
{
    // Needed for the loop to end: an empty From would match at Start each time and never move it.
    if (From.IsEmpty())
        return *this;
    std::string Out;
    size_t Start = 0;
    for (size_t At = FindIn(Data, From.Data, 0, Case); At != std::string_view::npos;
         At = FindIn(Data, From.Data, Start, Case))
    {
        Out.append(Data, Start, At - Start);
        Out += To.Data;
        // Continues after the match in the source text, so inserted text is never searched and
        // replacing "a" with "aa" terminates.
        Start = At + From.Data.size();
    }
    Out.append(Data, Start, std::string::npos);
    return FString(std::move(Out));
}

// Stricter in form than TryToDouble: no surrounding whitespace and no exponent, so " 5" and "1e5"
// are refused. "5." and ".5" pass.
bool FString::IsNumeric() const
{
    size_t At = 0;
    if (At < Data.size() && (Data[At] == '+' || Data[At] == '-'))
        ++At;
    bool bDigit = false;
    bool bPoint = false;
    for (; At < Data.size(); ++At)
    {
        if (IsDigit(Data[At]))
            bDigit = true;
        else if (Data[At] == '.' && !bPoint)
            bPoint = true;
        else
            return false;
    }
    // At least one digit is required, which turns away "", "+" and ".".
    return bDigit;
}

// Empty optional unless the whole text is an integer in range: " +42 " gives 42, while "42.0" and
// "2147483648" give nothing.
std::optional<int32> FString::TryToInt() const
{
    return ParseWholeInteger<int32>(Data);
}

std::optional<int64> FString::TryToInt64() const
{
    return ParseWholeInteger<int64>(Data);
}

std::optional<double> FString::TryToDouble() const
{
    std::string_view Text = TrimView(Data);
    // from_chars reads a leading '-' but not a '+'.
    if (!Text.empty() && Text.front() == '+')
    {
        Text.remove_prefix(1);
        // With the '+' gone, from_chars would accept a following '-', and "+-5" would read as -5.
        if (!Text.empty() && (Text.front() == '+' || Text.front() == '-'))
            return std::nullopt;
    }
    if (Text.empty())
        return std::nullopt;
    double Value = 0.0;
    const auto [Ptr, Ec] =
        std::from_chars(Text.data(), Text.data() + Text.size(), Value, std::chars_format::general);
    // All the text must be consumed, so "1.5x" fails. The isfinite test is needed because
    // from_chars also accepts "inf" and "nan".
    if (Ec != std::errc{} || Ptr != Text.data() + Text.size() || !std::isfinite(Value))
        return std::nullopt;
    return Value;
}

// Folds with the same FoldAscii as Compare, so strings equal under IgnoreCase hash alike, as a
// hashed container requires. Any change to the folding must reach both.
size_t FStringNoCaseKey::Hash(const FString& Key)
{
    std::string Folded = Key.Std();
    std::transform(Folded.begin(), Folded.end(), Folded.begin(), FoldAscii);
    return std::hash<std::string>{}(Folded);
}
