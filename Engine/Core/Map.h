#pragma once
// TMap and TSet: hash containers that iterate in insertion order, so that
// every machine walks them the same way (pointer keys aside, whose hashes
// never decide an order).
// - KeyTraits supplies Hash and Equals; `TMap<FString, V, FStringNoCaseKey>`
//   makes string keys case-insensitive (the first spelling added is kept).
// - Find answers a pointer into the map or null; pointers stay valid until
//   the next Add or Remove.
// - Remove keeps the order of the other entries.

#include "Core/Array.h"
#include "Core/CoreTypes.h"

#include <functional>
#include <unordered_map>
#include <utility>

template <typename K> struct TDefaultKeyTraits
{
    static size_t Hash(const K& Key) { return std::hash<K>{}(Key); }
    static bool Equals(const K& A, const K& B) { return A == B; }
};

template <typename KeyT, typename ValueT> struct TPair
{
    KeyT Key;
    ValueT Value;
};

namespace KXDetail
{
template <typename K, typename Traits> struct THashAdapter
{
    size_t operator()(const K& Key) const { return Traits::Hash(Key); }
};
template <typename K, typename Traits> struct TEqualAdapter
{
    bool operator()(const K& A, const K& B) const { return Traits::Equals(A, B); }
};
// Removes Key's entry from an insertion-ordered store and its index, keeping
// the order of the rest; answers how many entries went (0 or 1).
template <typename IndexT, typename ItemsT, typename K>
int32 RemoveOrdered(IndexT& Index, ItemsT& Items, const K& Key)
{
    auto It = Index.find(Key);
    if (It == Index.end())
        return 0;
    const int32 At = It->second;
    Index.erase(It);
    Items.RemoveAt(At);
    for (auto& Each : Index)
        if (Each.second > At)
            --Each.second;
    return 1;
}
} // namespace KXDetail

template <typename K, typename V, typename KeyTraits = TDefaultKeyTraits<K>> class TMap
{
public:
    using ElementType = TPair<K, V>;

    int32 Num() const { return Entries.Num(); }
    bool IsEmpty() const { return Entries.IsEmpty(); }

    // Adds or replaces; answers the stored value.
    V& Add(const K& Key, V Value)
    {
        if (V* Found = Find(Key))
        {
            *Found = std::move(Value);
            return *Found;
        }
        Index.emplace(Key, Entries.Num());
        return Entries.Emplace_GetRef(ElementType{Key, std::move(Value)}).Value;
    }
    V& FindOrAdd(const K& Key)
    {
        if (V* Found = Find(Key))
            return *Found;
        return Add(Key, V{});
    }
    V* Find(const K& Key)
    {
        auto It = Index.find(Key);
        return It == Index.end() ? nullptr : &Entries[It->second].Value;
    }
    const V* Find(const K& Key) const
    {
        auto It = Index.find(Key);
        return It == Index.end() ? nullptr : &Entries[It->second].Value;
    }
    V FindRef(const K& Key) const
    {
        const V* Found = Find(Key);
        return Found ? *Found : V{};
    }
    bool Contains(const K& Key) const { return Index.find(Key) != Index.end(); }
    V& operator[](const K& Key)
    {
        V* Found = Find(Key);
        check(Found);
        return *Found;
    }
    // Answers how many entries went (0 or 1).
    int32 Remove(const K& Key) { return KXDetail::RemoveOrdered(Index, Entries, Key); }
    void Empty()
    {
        Entries.Empty();
        Index.clear();
    }
    void Reset() { Empty(); }
    TArray<K> GetKeys() const
    {
        TArray<K> Out;
        for (const ElementType& Each : Entries)
            Out.Add(Each.Key);
        return Out;
    }

    auto begin() { return Entries.begin(); }
    auto end() { return Entries.end(); }
    auto begin() const { return Entries.begin(); }
    auto end() const { return Entries.end(); }

private:
    TArray<ElementType> Entries;
    std::unordered_map<K, int32, KXDetail::THashAdapter<K, KeyTraits>, KXDetail::TEqualAdapter<K, KeyTraits>>
        Index;
};

template <typename K, typename KeyTraits = TDefaultKeyTraits<K>> class TSet
{
public:
    int32 Num() const { return Items.Num(); }
    bool IsEmpty() const { return Items.IsEmpty(); }
    // Answers true when Key was not there before.
    bool Add(const K& Key)
    {
        if (Contains(Key))
            return false;
        Index.emplace(Key, Items.Num());
        Items.Add(Key);
        return true;
    }
    bool Contains(const K& Key) const { return Index.find(Key) != Index.end(); }
    const K* Find(const K& Key) const
    {
        auto It = Index.find(Key);
        return It == Index.end() ? nullptr : &Items[It->second];
    }
    int32 Remove(const K& Key) { return KXDetail::RemoveOrdered(Index, Items, Key); }
    void Empty()
    {
        Items.Empty();
        Index.clear();
    }
    TArray<K> Array() const { return Items; }

    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

private:
    TArray<K> Items;
    std::unordered_map<K, int32, KXDetail::THashAdapter<K, KeyTraits>, KXDetail::TEqualAdapter<K, KeyTraits>>
        Index;
};
