/*
 * Wraps one std::vector so that the rest of the engine works with int32 indices, checked access
 * and INDEX_NONE instead of size_t and iterators. The searches share two linear scans, by equality
 * and by predicate, and the pointer, Contains and remove-one forms are built on their result.
 * Removal by value goes through a single compacting pass. As storage is the vector's, growth may
 * move the elements, so references, pointers and iterators taken earlier must not be kept across
 * an add.
 */
#pragma once
// TArray: a growable array over std::vector with the engine's names.
// - Indices are int32; out-of-range access is a bug (`check`), never input.
// - RemoveAtSwap fills the freed place with the last element (order not kept);
//   Remove/RemoveAll keep the order of what stays.
// - Empty and Reset keep the storage for reuse (scratch arrays each frame).
// - Find/IndexOfByKey answer INDEX_NONE when absent.

#include "Core/CoreTypes.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T> class TArray
{
public:
    using ElementType = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    TArray() = default;
    TArray(std::initializer_list<T> Init) : Items(Init) {}
    // Takes the vector by value and moves it in, so a caller that passes an rvalue hands over its
    // storage without copying elements. Explicit, so a vector never turns into a TArray unasked.
    explicit TArray(std::vector<T> From) : Items(std::move(From)) {}

    // The size is narrowed from size_t, so an array must stay within the int32 range for indices
    // to hold.
    int32 Num() const { return static_cast<int32>(Items.size()); }
    bool IsEmpty() const { return Items.empty(); }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }
    int32 Max() const { return static_cast<int32>(Items.capacity()); }

    T& operator[](int32 Index)
    {
        check(IsValidIndex(Index));
        return Items[static_cast<size_t>(Index)];
    }
    const T& operator[](int32 Index) const
    {
        check(IsValidIndex(Index));
        return Items[static_cast<size_t>(Index)];
    }
    // Counts back from the end: with 5 elements Last(1) reads index 3. On an empty array Last()
    // asks for index -1, which the check in operator[] catches.
    T& Last(int32 FromEnd = 0) { return (*this)[Num() - 1 - FromEnd]; }
    const T& Last(int32 FromEnd = 0) const { return (*this)[Num() - 1 - FromEnd]; }
    T& Top() { return Last(); }
    T* GetData() { return Items.data(); }
    const T* GetData() const { return Items.data(); }

    int32 Add(const T& Item)
    {
        Items.push_back(Item);
        return Num() - 1;
    }
    int32 Add(T&& Item)
    {
        Items.push_back(std::move(Item));
        return Num() - 1;
    }
    template <typename... ArgsT> int32 Emplace(ArgsT&&... Args)
    {
        Items.emplace_back(std::forward<ArgsT>(Args)...);
        return Num() - 1;
    }
    // Unlike Emplace, answers the element itself, which saves a second lookup; the reference holds
    // until the array next reallocates or the element is removed or shifted.
    template <typename... ArgsT> T& Emplace_GetRef(ArgsT&&... Args)
    {
        return Items.emplace_back(std::forward<ArgsT>(Args)...);
    }
    // Scans the whole array before adding, so the cost grows with its size. The index may be that
    // of an older, equal element.
    int32 AddUnique(const T& Item)
    {
        const int32 Found = Find(Item);
        return Found != INDEX_NONE ? Found : Add(Item);
    }
    int32 AddDefaulted(int32 Count = 1)
    {
        // Taken before the resize, so it is the index of the first new element: adding 3 to an
        // array of 4 answers 4 and leaves 7. With a zero or negative Count nothing is added and
        // the answer is not a valid index.
        const int32 First = Num();
        Items.resize(Items.size() + static_cast<size_t>(std::max(0, Count)));
        return First;
    }
    // resize value-initialises new elements, so numbers come out 0 and pointers null without a
    // separate clearing step. A type with its own default constructor or member initialisers gets
    // those values, not zero bytes.
    int32 AddZeroed(int32 Count = 1) { return AddDefaulted(Count); }
    void Append(const TArray& Other)
    {
        if (&Other == this) // a vector may not insert a range of itself
        {
            const TArray Copy = Other;
            Items.insert(Items.end(), Copy.Items.begin(), Copy.Items.end());
            return;
        }
        Items.insert(Items.end(), Other.Items.begin(), Other.Items.end());
    }
    void Insert(const T& Item, int32 Index)
    {
        // Index may equal Num(), which appends; this is why IsValidIndex is not used here.
        check(Index >= 0 && Index <= Num());
        Items.insert(Items.begin() + Index, Item);
    }
    // Replaces the whole contents rather than adding to them. Value must not refer to an element
    // of this array, since std::vector::assign forbids that.
    void Init(const T& Value, int32 Count) { Items.assign(static_cast<size_t>(std::max(0, Count)), Value); }
    // Shrinking drops elements from the end; growing appends value-initialised ones, which is also
    // what SetNumZeroed relies on.
    void SetNum(int32 Count) { Items.resize(static_cast<size_t>(std::max(0, Count))); }
    void SetNumZeroed(int32 Count) { SetNum(Count); }
    // Only makes room: Num() stays as it is, and a Count below the present capacity changes
    // nothing.
    void Reserve(int32 Count) { Items.reserve(static_cast<size_t>(std::max(0, Count))); }

    T Pop()
    {
        check(!Items.empty());
        // The value is moved out before pop_back destroys its place.
        T Out = std::move(Items.back());
        Items.pop_back();
        return Out;
    }
    void RemoveAt(int32 Index, int32 Count = 1)
    {
        // A Count of 0 is allowed, even at Index == Num(), and removes nothing. Elements behind
        // the gap shift down, so their indices drop by Count.
        check(Index >= 0 && Count >= 0 && Index + Count <= Num());
        Items.erase(Items.begin() + Index, Items.begin() + Index + Count);
    }
    // The last element moves into the freed place.
    void RemoveAtSwap(int32 Index)
    {
        check(IsValidIndex(Index));
        // When the last element is the one to go, the move is skipped, as it would move an element
        // onto itself. Otherwise {a, b, c, d} without index 1 becomes {a, d, c}; a loop that
        // removes while walking forward must look at the same index again.
        if (Index != Num() - 1)
            Items[static_cast<size_t>(Index)] = std::move(Items.back());
        Items.pop_back();
    }
    // Removes every element equal to Item, keeping order; answers how many went.
    int32 Remove(const T& Item)
    {
        // NOTE: Item may be an element of this array, which the removal moves
        // other elements over: compare against a copy.
        if constexpr (std::is_copy_constructible_v<T>)
        {
            const T Value = Item;
            return RemoveAll([&Value](const T& Each) { return Each == Value; });
        }
        else
        {
            return RemoveAll([&Item](const T& Each) { return Each == Item; });
        }
    }
    // Takes out the first match only. Item may be an element of this array, because it is not read
    // again once Find has answered.
    int32 RemoveSingle(const T& Item)
    {
        const int32 Found = Find(Item);
        if (Found == INDEX_NONE)
            return 0;
        RemoveAt(Found);
        return 1;
    }
    template <typename PredT> int32 RemoveAll(PredT Pred)
    {
        const size_t Before = Items.size();
        // remove_if moves the kept elements forward in order and erase cuts off the leftover tail,
        // so the pass is linear however many go. With a predicate matching 2, {1, 2, 3, 2} becomes
        // {1, 3} and the answer is 4 - 2 = 2.
        Items.erase(std::remove_if(Items.begin(), Items.end(), Pred), Items.end());
        return static_cast<int32>(Before - Items.size());
    }
    // Both keep the storage for reuse.
    void Empty() { Items.clear(); }
    void Reset() { Items.clear(); }

    int32 Find(const T& Item) const
    {
        for (int32 I = 0; I < Num(); ++I)
            if (Items[static_cast<size_t>(I)] == Item)
                return I;
        return INDEX_NONE;
    }
    // Key need not be a T: any type that an element can be compared to with == will do, so no
    // temporary element has to be built for a search.
    template <typename KeyT> int32 IndexOfByKey(const KeyT& Key) const
    {
        for (int32 I = 0; I < Num(); ++I)
            if (Items[static_cast<size_t>(I)] == Key)
                return I;
        return INDEX_NONE;
    }
    template <typename PredT> int32 IndexOfByPredicate(PredT Pred) const
    {
        for (int32 I = 0; I < Num(); ++I)
            if (Pred(Items[static_cast<size_t>(I)]))
                return I;
        return INDEX_NONE;
    }
    // The pointer leads into the array's own storage, so an add, removal or sort may leave it
    // dangling or on another element.
    template <typename PredT> T* FindByPredicate(PredT Pred)
    {
        const int32 I = IndexOfByPredicate(Pred);
        return I == INDEX_NONE ? nullptr : &Items[static_cast<size_t>(I)];
    }
    template <typename PredT> const T* FindByPredicate(PredT Pred) const
    {
        const int32 I = IndexOfByPredicate(Pred);
        return I == INDEX_NONE ? nullptr : &Items[static_cast<size_t>(I)];
    }
    bool Contains(const T& Item) const { return Find(Item) != INDEX_NONE; }
    template <typename PredT> bool ContainsByPredicate(PredT Pred) const
    {
        return IndexOfByPredicate(Pred) != INDEX_NONE;
    }
    template <typename PredT> TArray FilterByPredicate(PredT Pred) const
    {
        TArray Out;
        for (const T& Each : Items)
            if (Pred(Each))
                Out.Add(Each);
        return Out;
    }

    // Sort is not stable; StableSort keeps the order of equal elements.
    void Sort() { std::sort(Items.begin(), Items.end()); }
    // Pred must be a strict ordering that answers false for equal elements; one like <= breaks
    // std::sort's precondition.
    template <typename PredT> void Sort(PredT Pred) { std::sort(Items.begin(), Items.end(), Pred); }
    template <typename PredT> void StableSort(PredT Pred)
    {
        std::stable_sort(Items.begin(), Items.end(), Pred);
    }
    void Swap(int32 A, int32 B)
    {
        check(IsValidIndex(A) && IsValidIndex(B));
        std::swap(Items[static_cast<size_t>(A)], Items[static_cast<size_t>(B)]);
    }

    // Equal means the same length and equal elements in the same order; capacity plays no part.
    bool operator==(const TArray& Other) const = default;

    iterator begin() { return Items.begin(); }
    iterator end() { return Items.end(); }
    const_iterator begin() const { return Items.begin(); }
    const_iterator end() const { return Items.end(); }
    reverse_iterator rbegin() { return Items.rbegin(); }
    reverse_iterator rend() { return Items.rend(); }
    const_reverse_iterator rbegin() const { return Items.rbegin(); }
    const_reverse_iterator rend() const { return Items.rend(); }

    // Gives direct access to the storage for code that needs a std::vector; changes made through
    // it are changes to this array and skip the index checks.
    std::vector<T>& Std() { return Items; }
    const std::vector<T>& Std() const { return Items; }

private:
    std::vector<T> Items;
};

// Reverse iteration: for (T& X : ReverseIterate(Array)).
template <typename ArrayT> struct TReverseRange
{
    // Held by reference, so the array must outlive the range and must not grow or shrink during
    // the loop.
    ArrayT& Array;
    auto begin() const { return Array.rbegin(); }
    auto end() const { return Array.rend(); }
};
template <typename T> TReverseRange<TArray<T>> ReverseIterate(TArray<T>& Array)
{
    return {Array};
}
// The const overload makes ArrayT const, so begin and end pick the const reverse iterators and
// elements cannot be changed.
template <typename T> TReverseRange<const TArray<T>> ReverseIterate(const TArray<T>& Array)
{
    return {Array};
}
