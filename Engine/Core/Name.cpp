#include "Core/Name.h"

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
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

uint32 Intern(std::string_view Text)
{
    if (Text.empty())
        return 0;
    std::string Folded(Text);
    for (char& C : Folded)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');

    FNameTable& Table = GetTable();
    std::lock_guard Guard(Table.Lock);
    const auto [It, bAdded] =
        Table.Indices.try_emplace(std::move(Folded), static_cast<uint32>(Table.Spellings.size()));
    if (bAdded)
        Table.Spellings.emplace_back(Text);
    return It->second;
}
} // namespace

FName::FName(const char* Text) : Index(Intern(Text ? std::string_view(Text) : std::string_view())) {}

FName::FName(const FString& Text) : Index(Intern(Text.Std())) {}

FString FName::ToString() const
{
    FNameTable& Table = GetTable();
    std::lock_guard Guard(Table.Lock);
    return FString(Table.Spellings[Index]);
}
