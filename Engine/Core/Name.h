#pragma once
// FName: an interned, case-insensitive name (class names, remote-call names,
// sub-object names). Comparing two names compares two numbers; the text kept
// is the first spelling the process saw. The name table lives for the process
// and is safe to use from any thread.
// - A text ending in '_' and a number without leading zeros ("Actor_12")
//   keeps only its base in the table and carries the number beside it, so
//   numbered names (every object made without a name gets one) never grow
//   the table: "Actor_12" and FName("Actor", 12) are one name.
// - Find looks a text up without adding it (for text from outside).

#include "Core/String.h"

class FName
{
public:
    FName() = default;
    FName(const char* Text);
    FName(const FString& Text);
    // Base followed by "_<Number>" (a Number above 4294967293: the base alone).
    FName(FName Base, uint32 Number);

    // The name Text spells when the table already holds its base, else None.
    static FName Find(const FString& Text);
    // How many texts the table holds (None included).
    static int32 GetNumTableEntries();

    bool IsNone() const { return Index == 0 && Number == 0; }
    FString ToString() const;
    // The base's place in the table; equal for names that differ only in their number.
    uint32 GetIndex() const { return Index; }
    // The number after the base plus one, 0 for a name without one.
    uint32 GetNumber() const { return Number; }

    friend bool operator==(FName A, FName B) { return A.Index == B.Index && A.Number == B.Number; }
    friend bool operator<(FName A, FName B)
    {
        return A.Index != B.Index ? A.Index < B.Index : A.Number < B.Number;
    }

private:
    uint32 Index = 0;  // 0 is "None"
    uint32 Number = 0; // 0: no number; N: "_<N - 1>"
};

inline const FName NAME_None;

template <> struct std::hash<FName>
{
    size_t operator()(FName Key) const
    {
        return std::hash<uint64>{}((uint64(Key.GetIndex()) << 32) | Key.GetNumber());
    }
};
