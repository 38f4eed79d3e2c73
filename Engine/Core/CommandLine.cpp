/*
 * Keeps one process-wide text and searches command-line style text for values and switches.
 * Arguments are joined into that text, and the parsing functions work on whatever stream the
 * caller passes, usually the pointer from Get, without touching the stored text themselves. The
 * numeric lookups first run the string lookup and then convert its result, so quoting and
 * end-of-value rules live in one place.
 */
#include "Core/CommandLine.h"

#include <cmath>
#include <string_view>

namespace
{
FString GCommandLineText;

bool IsSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f' || C == '\v';
}

// Folds A-Z only and ignores the locale; bytes of multi-byte characters pass unchanged and must
// match exactly.
char FoldAscii(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

bool EqualsNoCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (FoldAscii(A[I]) != FoldAscii(B[I]))
            return false;
    return true;
}

// Position of the first case-insensitive occurrence of Needle, or npos.
size_t FindNoCase(std::string_view Haystack, std::string_view Needle)
{
    // An empty Needle counts as not found, so an empty Match in Value yields false rather than the
    // start of the text.
    if (Needle.empty() || Needle.size() > Haystack.size())
        return std::string_view::npos;
    for (size_t At = 0; At + Needle.size() <= Haystack.size(); ++At)
        if (EqualsNoCase(Haystack.substr(At, Needle.size()), Needle))
            return At;
    return std::string_view::npos;
}
} // namespace

void FCommandLine::Set(const FString& Text)
{
    GCommandLineText = Text;
}

void FCommandLine::SetFromArgs(int argc, char** argv)
{
    FString Joined;
    // Starts at 1 to leave out the program name; a null argv ends the loop at once and stores an
    // empty text.
    for (int I = 1; argv && I < argc; ++I)
    {
        if (!argv[I])
            continue;
        if (!Joined.IsEmpty())
            Joined += ' ';
        Joined += argv[I];
    }
    GCommandLineText = Joined;
}

const char* FCommandLine::Get()
{
    return *GCommandLineText;
}

bool FParse::Value(const char* Stream, const char* Match, FString& Out)
{
    if (!Stream || !Match)
        return false;
    const std::string_view Text(Stream);
    const std::string_view Key(Match);
    const size_t Found = FindNoCase(Text, Key);
    if (Found == std::string_view::npos)
        return false;

    // For -name="Al Bo" and Match name= the match is at 1, so Start is 6, on the quote. It moves
    // to 7, the closing quote is found at 12, and the 5 characters between are the value.
    size_t Start = Found + Key.size();
    size_t End = Start;
    if (Start < Text.size() && Text[Start] == '"')
    {
        ++Start;
        End = Text.find('"', Start);
        if (End == std::string_view::npos)
            End = Text.size();
    }
    else
    {
        while (End < Text.size() && !IsSpace(Text[End]))
            ++End;
    }
    Out = FString(Text.substr(Start, End - Start));
    return true;
}

bool FParse::Value(const char* Stream, const char* Match, int32& Out)
{
    FString Text;
    if (!Value(Stream, Match, Text))
        return false;
    // Parsed apart from Out, so a failed conversion leaves the caller's default in place.
    const std::optional<int32> Parsed = Text.TryToInt();
    if (!Parsed)
        return false;
    Out = *Parsed;
    return true;
}

bool FParse::Value(const char* Stream, const char* Match, double& Out)
{
    FString Text;
    if (!Value(Stream, Match, Text))
        return false;
    const std::optional<double> Parsed = Text.TryToDouble();
    if (!Parsed || !std::isfinite(*Parsed))
        return false;
    Out = *Parsed;
    return true;
}

bool FParse::Param(const char* Stream, const char* Param)
{
    if (!Stream || !Param || !*Param)
        return false;
    const std::string_view Text(Stream);
    const std::string_view Name(Param);
    size_t At = 0;
    while (At < Text.size())
    {
        while (At < Text.size() && IsSpace(Text[At]))
            ++At;
        size_t End = At;
        while (End < Text.size() && !IsSpace(Text[End]))
            ++End;
        const std::string_view Word = Text.substr(At, End - At);
        // The length is compared first, so Word[0] is not read for the empty word that trailing
        // whitespace produces.
        if (Word.size() == Name.size() + 1 && Word[0] == '-' && EqualsNoCase(Word.substr(1), Name))
            return true;
        At = End;
    }
    return false;
}

bool FParse::Contains(const char* Stream, const char* Text)
{
    if (!Stream || !Text || !*Text)
        return false;
    return FindNoCase(Stream, Text) != std::string_view::npos;
}
