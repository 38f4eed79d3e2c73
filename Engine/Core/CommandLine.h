#pragma once
// FCommandLine holds the process's command-line text (set once by main, or
// injected by a test); FParse reads switches and "Key=Value" pairs out of any
// such text. Both sides (game and dedicated server) use them at start-up.
// The command line is outside input: a value that does not parse is absent.

#include "Core/CoreTypes.h"
#include "Core/String.h"

class FCommandLine
{
public:
    // - Set replaces the text wholesale (tests inject their own).
    // - SetFromArgs joins argv[1..argc-1] with single spaces, as they stand
    //   (no quoting added); null entries are skipped.
    // - Get never answers null; it is "" before anything is set. The pointer
    //   stays valid until the next Set.
    static void Set(const FString& Text);
    static void SetFromArgs(int argc, char** argv);
    static const char* Get();
};

class FParse
{
public:
    // - Match includes the "=", e.g. "level=". Its first occurrence anywhere
    //   in Stream (ASCII case ignored) gives the value: from after Match to
    //   the next whitespace or the end; commas belong to the value.
    // - A value opening with '"' runs to the closing '"' (or the end) and may
    //   hold spaces; the quotes are stripped.
    // - Absent (or a null argument): false and Out untouched. "level=" with
    //   nothing after it answers true with "".
    static bool Value(const char* Stream, const char* Match, FString& Out);
    // The value must wholly be an int32 (spaces around allowed), else false
    // and Out untouched.
    static bool Value(const char* Stream, const char* Match, int32& Out);
    // The value must wholly be a finite decimal, else false and Out untouched.
    static bool Value(const char* Stream, const char* Match, double& Out);

    // A plain switch: true when a whitespace-separated word of Stream equals
    // "-" + Param, ASCII case ignored ("-nowait", but not "-nowaitx",
    // "nowait" or "-nowait=3"). A null or empty Param is never there.
    static bool Param(const char* Stream, const char* Param);

    // Raw containment, ASCII case ignored. A null or empty Text is never there.
    static bool Contains(const char* Stream, const char* Text);
};
