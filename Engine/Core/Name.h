#pragma once
// FName: an interned, case-insensitive name (class names, remote-call names,
// sub-object names). Comparing two names compares two indices; the text kept
// is the first spelling the process saw. The name table lives for the process
// and is safe to use from any thread.

#include "Core/String.h"

class FName
{
public:
    FName() = default;
    FName(const char* Text);
    FName(const FString& Text);

    bool IsNone() const { return Index == 0; }
    FString ToString() const;
    uint32 GetIndex() const { return Index; }

    friend bool operator==(FName A, FName B) { return A.Index == B.Index; }
    friend bool operator<(FName A, FName B) { return A.Index < B.Index; }

private:
    uint32 Index = 0; // 0 is "None"
};

inline const FName NAME_None;

template <> struct std::hash<FName>
{
    size_t operator()(FName Key) const { return std::hash<uint32>{}(Key.GetIndex()); }
};
