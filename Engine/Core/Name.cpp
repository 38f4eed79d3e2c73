#include "Core/Name.h"

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
constexpr uint32 MaxNumber = 0xFFFFFFFEu; // the largest number a name carries ("_4294967293")

// The process-wide name table: index -> first spelling, folded text -> index.
// Index 0 is None, which the empty text and any spelling of "None" name.
struct FNameTable
{
    std::mutex Lock;
    std::vector<std::string> Spellings{"None"};
    std::unordered_map<std::string, uint32> Indices{{"none", 0u}};
};

FNameTable& GetTable()
{
    // NOTE: never destroyed, so names made or read while statics are being
    // torn down (or from a thread still running then) stay valid.
    static FNameTable* const Table = new FNameTable();
    return *Table;
}

// A text split into its base and its number (plus one; 0 when it has none).
struct FSplitName
{
    std::string_view Base;
    uint32 Number = 0;
};

FSplitName Split(std::string_view Text)
{
    const size_t Underscore = Text.rfind('_');
    if (Underscore == std::string_view::npos || Underscore == 0 || Underscore + 1 == Text.size())
        return {Text, 0};
    const std::string_view Digits = Text.substr(Underscore + 1);
    if (Digits.size() > 10 || (Digits.size() > 1 && Digits[0] == '0'))
        return {Text, 0};
    uint64 Value = 0;
    for (const char C : Digits)
    {
        if (C < '0' || C > '9')
            return {Text, 0};
        Value = Value * 10 + uint64(C - '0');
    }
    if (Value >= MaxNumber)
        return {Text, 0};
    return {Text.substr(0, Underscore), static_cast<uint32>(Value + 1)};
}

std::string Fold(std::string_view Text)
{
    std::string Folded(Text);
    for (char& C : Folded)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Folded;
}

// The index of Text, added when bAdd; -1 when it is not there and not added.
int64 Lookup(std::string_view Text, bool bAdd)
{
    if (Text.empty())
        return 0;
    std::string Folded = Fold(Text);
    FNameTable& Table = GetTable();
    std::lock_guard Guard(Table.Lock);
    if (!bAdd)
    {
        const auto Found = Table.Indices.find(Folded);
        return Found == Table.Indices.end() ? -1 : int64(Found->second);
    }
    const auto [It, bAdded] =
        Table.Indices.try_emplace(std::move(Folded), static_cast<uint32>(Table.Spellings.size()));
    if (bAdded)
        Table.Spellings.emplace_back(Text);
    return It->second;
}
} // namespace

FName::FName(const char* Text) : FName(FString(Text ? Text : "")) {}

FName::FName(const FString& Text)
{
    const FSplitName Parts = Split(Text.Std());
    Index = static_cast<uint32>(Lookup(Parts.Base, true));
    Number = Parts.Number;
}

FName::FName(FName Base, uint32 InNumber) : Index(Base.Index), Number(InNumber < MaxNumber ? InNumber + 1 : 0)
{
}

FName FName::Find(const FString& Text)
{
    const FSplitName Parts = Split(Text.Std());
    const int64 Found = Lookup(Parts.Base, false);
    FName Name;
    if (Found >= 0)
    {
        Name.Index = static_cast<uint32>(Found);
        Name.Number = Parts.Number;
    }
    return Name;
}

int32 FName::GetNumTableEntries()
{
    FNameTable& Table = GetTable();
    std::lock_guard Guard(Table.Lock);
    return static_cast<int32>(Table.Spellings.size());
}

FString FName::ToString() const
{
    FNameTable& Table = GetTable();
    std::lock_guard Guard(Table.Lock);
    if (Number == 0)
        return FString(Table.Spellings[Index]);
    return FString(Table.Spellings[Index] + "_" + std::to_string(Number - 1));
}
