#pragma once
// FString: a UTF-8 string over std::string with the engine's names.
// - `==` and `<` compare bytes exactly; `Equals(…, IgnoreCase)` and
//   `Compare(…, IgnoreCase)` fold ASCII letters only.
// - `Printf` is printf-style and independent of the C locale (a decimal point
//   is always "."); it supports the flags, widths and precisions of
//   %d %i %u %o %x %X %c %s %p %f %e %g %a %% with the usual length
//   modifiers, prints a null %s as "(null)" and an unknown directive as it
//   stands.
// - Parsing never throws: `TryToInt` is absent when the whole text (spaces
//   around it allowed) is not an integer in range; `ToDouble` reads 0 when the
//   text is not wholly a finite decimal.
// - Positions and counts are in bytes and clamped into the string.

#include "Core/Array.h"
#include "Core/CoreTypes.h"

#include <cstdarg>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class FString
{
public:
    FString() = default;
    FString(const char* Text) : Data(Text ? Text : "") {}
    FString(std::string Text) : Data(std::move(Text)) {}
    FString(std::string_view Text) : Data(Text) {}
    // At most Count bytes of Text: it stops at Text's end.
    FString(int32 Count, const char* Text)
        : Data(Text ? std::string(Text, strnlen(Text, static_cast<size_t>(std::max(0, Count)))) : "")
    {
    }

    static FString Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
    static FString PrintfV(const char* Format, va_list Args);
    static FString FromInt(int64 Value);
    // The shortest text that reads back as the same double ("0.5", "3", "1e+30").
    static FString SanitizeFloat(double Value);
    static FString Join(const TArray<FString>& Parts, const char* Separator);

    const char* operator*() const { return Data.c_str(); }
    const std::string& Std() const { return Data; }
    std::string& Std() { return Data; }

    int32 Len() const { return static_cast<int32>(Data.size()); }
    bool IsEmpty() const { return Data.empty(); }
    void Empty() { Data.clear(); }
    void Reset() { Data.clear(); }
    char operator[](int32 Index) const { return Data[static_cast<size_t>(Index)]; }
    char& operator[](int32 Index) { return Data[static_cast<size_t>(Index)]; }

    FString& operator+=(const FString& Other)
    {
        Data += Other.Data;
        return *this;
    }
    FString& operator+=(const char* Other)
    {
        Data += Other ? Other : "";
        return *this;
    }
    FString& operator+=(char Other)
    {
        Data += Other;
        return *this;
    }
    FString& AppendChar(char C)
    {
        Data += C;
        return *this;
    }
    friend FString operator+(const FString& A, const FString& B) { return FString(A.Data + B.Data); }
    friend FString operator+(const FString& A, const char* B) { return A + FString(B); }
    friend FString operator+(const char* A, const FString& B) { return FString(A) + B; }

    friend bool operator==(const FString& A, const FString& B) { return A.Data == B.Data; }
    friend bool operator==(const FString& A, const char* B) { return A.Data == (B ? B : ""); }
    friend bool operator<(const FString& A, const FString& B) { return A.Data < B.Data; }

    // Negative, zero or positive, like strcmp.
    int32 Compare(const FString& Other, ESearchCase::Type Case = ESearchCase::CaseSensitive) const;
    bool Equals(const FString& Other, ESearchCase::Type Case = ESearchCase::CaseSensitive) const;

    FString Left(int32 Count) const;
    FString Right(int32 Count) const;
    // Bytes [Start, Start + Count) that lie in the string: a negative Start
    // counts the bytes before the string against Count.
    FString Mid(int32 Start, int32 Count = 0x7fffffff) const;
    FString LeftChop(int32 Count) const;
    FString RightChop(int32 Count) const;

    // Byte position of the first match at or after StartAt, or INDEX_NONE.
    int32 Find(const FString& Sub, ESearchCase::Type Case = ESearchCase::IgnoreCase, int32 StartAt = 0) const;
    bool Contains(const FString& Sub, ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    bool StartsWith(const FString& Prefix, ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    bool EndsWith(const FString& Suffix, ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    // Splits at the first Separator; false (outputs untouched) when absent or
    // empty. Either output may be this string.
    bool Split(const FString& Separator, FString* LeftOut, FString* RightOut,
               ESearchCase::Type Case = ESearchCase::IgnoreCase) const;

    // Splits on every Separator (matched exactly) into Out (emptied first);
    // with bCullEmpty the empty parts are dropped. An empty Separator gives
    // the whole string as one part. Answers the number of parts.
    int32 ParseIntoArray(TArray<FString>& Out, const char* Separator, bool bCullEmpty = true) const;

    FString ToUpper() const;
    FString ToLower() const;
    FString TrimStart() const;
    FString TrimEnd() const;
    FString TrimStartAndEnd() const;
    FString Replace(const FString& From, const FString& To,
                    ESearchCase::Type Case = ESearchCase::IgnoreCase) const;

    bool IsNumeric() const;
    std::optional<int32> TryToInt() const;
    std::optional<int64> TryToInt64() const;
    std::optional<double> TryToDouble() const;
    double ToDouble() const { return TryToDouble().value_or(0.0); }
    // Atoi-style: the integer, or 0 when absent.
    int32 ToInt() const { return TryToInt().value_or(0); }

private:
    std::string Data;
};

// Hash and equality for FString keys: exact, or folding ASCII case.
struct FStringExactKey
{
    static size_t Hash(const FString& Key) { return std::hash<std::string>{}(Key.Std()); }
    static bool Equals(const FString& A, const FString& B) { return A == B; }
};
struct FStringNoCaseKey
{
    static size_t Hash(const FString& Key);
    static bool Equals(const FString& A, const FString& B) { return A.Equals(B, ESearchCase::IgnoreCase); }
};

template <> struct std::hash<FString>
{
    size_t operator()(const FString& Key) const { return std::hash<std::string>{}(Key.Std()); }
};
