/*
 * Pins down the behaviour of TArray, TMap and TSet that callers may lean on: element order after
 * removal, returned indices and counts, kept capacity, and what an absent key yields. Contents are
 * copied into standard vectors so that a single comparison covers both values and order. Maps and
 * sets are expected to iterate in insertion order, and one test checks this against a plain list
 * over two thousand changes.
 */
#include "Core/Array.h"
#include "Core/Map.h"
#include "Core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Returns a copy, so the result stays as it was even if the array changes afterwards.
template <typename T> std::vector<T> AsVector(const TArray<T>& Array)
{
    return Array.Std();
}

// Collects the pairs in iteration order, so comparing the result tests order as well as content.
template <typename MapT> std::vector<std::pair<int32, int32>> EntriesOf(const MapT& Map)
{
    std::vector<std::pair<int32, int32>> Out;
    for (const auto& [Key, Value] : Map)
        Out.emplace_back(Key, Value);
    return Out;
}
} // namespace

// Shows an FString as its text in failure messages.
inline void PrintTo(const FString& Text, std::ostream* Out)
{
    *Out << '"' << Text.Std() << '"';
}

TEST(Array, RemoveAtSwapMovesTheLastElementIntoTheHole)
{
    TArray<int32> Fuses{0, 1, 2, 3, 4};
    Fuses.RemoveAtSwap(1);
    EXPECT_EQ(AsVector(Fuses), (std::vector<int32>{0, 4, 2, 3}));
    // Index 3 is now the last element: there is nothing to move into the hole and the array just
    // shrinks.
    Fuses.RemoveAtSwap(3);
    EXPECT_EQ(AsVector(Fuses), (std::vector<int32>{0, 4, 2}));
    Fuses.RemoveAtSwap(0);
    EXPECT_EQ(AsVector(Fuses), (std::vector<int32>{2, 4}));

    // Visiting last to first, swap-removal never skips an element.
    TArray<int32> Flying{5, 1, 5, 5, 2, 5};
    TArray<int32> Visited;
    for (int32 I = Flying.Num() - 1; I >= 0; --I)
    {
        Visited.Add(Flying[I]);
        if (Flying[I] == 5)
            Flying.RemoveAtSwap(I);
    }
    EXPECT_EQ(Visited.Num(), 6);
    EXPECT_EQ(AsVector(Flying), (std::vector<int32>{2, 1}));
}

TEST(Array, RemoveKeepsOrderAndTakesEveryEqualElement)
{
    TArray<int32> Players{1, 2, 1, 3, 1};
    EXPECT_EQ(Players.Remove(1), 3);
    EXPECT_EQ(AsVector(Players), (std::vector<int32>{2, 3}));
    EXPECT_EQ(Players.Remove(9), 0);

    // The element to remove may be one of the array's own.
    TArray<int32> Lanes{7, 2, 7, 3};
    // The argument is a reference into the array itself. Once elements shift, that slot holds 2
    // instead of 7, so the removal must not go on comparing against it.
    EXPECT_EQ(Lanes.Remove(Lanes[0]), 2);
    EXPECT_EQ(AsVector(Lanes), (std::vector<int32>{2, 3}));

    TArray<int32> Alternates{4, 5, 4, 6};
    EXPECT_EQ(Alternates.RemoveSingle(4), 1);
    EXPECT_EQ(AsVector(Alternates), (std::vector<int32>{5, 4, 6}));
    // From {5, 4, 6} the predicate takes 5 and 6; the return value is the number removed.
    EXPECT_EQ(Alternates.RemoveAll([](int32 Each) { return Each > 4; }), 2);
    EXPECT_EQ(AsVector(Alternates), (std::vector<int32>{4}));
    Alternates.Add(8);
    Alternates.RemoveAt(0);
    EXPECT_EQ(AsVector(Alternates), (std::vector<int32>{8}));
}

TEST(Array, EmptyAndResetKeepTheStorage)
{
    TArray<int32> Scratch;
    Scratch.Reserve(64);
    for (int32 I = 0; I < 10; ++I)
        Scratch.Add(I);
    // Both Empty and Reset drop the elements but not the allocation, so refilling up to this
    // capacity needs no new memory.
    const int32 Capacity = Scratch.Max();
    ASSERT_GE(Capacity, 64);
    Scratch.Empty();
    EXPECT_EQ(Scratch.Num(), 0);
    EXPECT_EQ(Scratch.Max(), Capacity);
    Scratch.Add(1);
    Scratch.Reset();
    EXPECT_TRUE(Scratch.IsEmpty());
    EXPECT_EQ(Scratch.Max(), Capacity);
}

TEST(Array, FindAnswersIndexNoneWhenAbsent)
{
    const TArray<FString> Guns{"m1", "kar98", "mp40"};
    // Find compares FStrings with case, while StartsWith ignores it, which is why "K" matches
    // kar98 below.
    EXPECT_EQ(Guns.Find("kar98"), 1);
    EXPECT_EQ(Guns.Find("KAR98"), INDEX_NONE);
    EXPECT_EQ(Guns.IndexOfByKey(FString("mp40")), 2);
    EXPECT_EQ(Guns.IndexOfByPredicate([](const FString& Gun) { return Gun.StartsWith("K"); }), 1);
    // The variant that returns a pointer reports absence with null, the ones that return an index
    // with INDEX_NONE.
    EXPECT_EQ(Guns.FindByPredicate([](const FString& Gun) { return Gun.IsEmpty(); }), nullptr);
    EXPECT_TRUE(Guns.Contains("m1"));
    EXPECT_FALSE(Guns.ContainsByPredicate([](const FString& Gun) { return Gun.Len() > 5; }));
    EXPECT_EQ(TArray<int32>().Find(0), INDEX_NONE);
}

TEST(Array, IteratesInReverse)
{
    TArray<int32> Order{1, 2, 3};
    std::vector<int32> Backwards(Order.rbegin(), Order.rend());
    EXPECT_EQ(Backwards, (std::vector<int32>{3, 2, 1}));

    // On a mutable array the elements come as writable references, so the change reaches the array
    // itself; the constant reference below goes through the read-only form.
    for (int32& Each : ReverseIterate(Order))
        Each *= 10;
    std::vector<int32> Seen;
    const TArray<int32>& Constant = Order;
    for (const int32 Each : ReverseIterate(Constant))
        Seen.push_back(Each);
    EXPECT_EQ(Seen, (std::vector<int32>{30, 20, 10}));
}

TEST(Array, SortsWithAPredicate)
{
    TArray<double> Samples{0.3, 0.1, 0.5, 0.2, 0.4};
    Samples.Sort();
    EXPECT_EQ(Samples[Samples.Num() / 2], 0.3);
    Samples.Sort([](double A, double B) { return A > B; });
    EXPECT_EQ(AsVector(Samples), (std::vector<double>{0.5, 0.4, 0.3, 0.2, 0.1}));

    // Pairs with equal first members must keep their original order: b before d, and a before c.
    TArray<std::pair<int32, char>> Ties{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
    Ties.StableSort([](const auto& A, const auto& B) { return A.first < B.first; });
    EXPECT_EQ(AsVector(Ties), (std::vector<std::pair<int32, char>>{{1, 'b'}, {1, 'd'}, {2, 'a'}, {2, 'c'}}));
}

TEST(Array, GrowsShrinksAndAppends)
{
    TArray<int32> Items{1, 2};
    // AddUnique returns the index of the equal element already there, or of the new one if it had
    // to be added.
    EXPECT_EQ(Items.AddUnique(2), 1);
    EXPECT_EQ(Items.AddUnique(3), 2);
    Items.Insert(0, 0);
    EXPECT_EQ(AsVector(Items), (std::vector<int32>{0, 1, 2, 3}));
    EXPECT_EQ(Items.Last(), 3);
    EXPECT_EQ(Items.Last(1), 2);
    EXPECT_EQ(Items.Pop(), 3);

    // Source and destination are the same array, which may reallocate as it grows. The three
    // original elements must be copied once, without reading freed storage or the newly added
    // copies.
    Items.Append(Items);
    EXPECT_EQ(AsVector(Items), (std::vector<int32>{0, 1, 2, 0, 1, 2}));

    // Growing fills the new slots with zero rather than leaving them uninitialised.
    Items.SetNum(8);
    EXPECT_EQ(Items.Num(), 8);
    EXPECT_EQ(Items[7], 0);
    Items.SetNum(2);
    EXPECT_EQ(AsVector(Items), (std::vector<int32>{0, 1}));
    // The result is the index of the first new element, 2, not the new size.
    EXPECT_EQ(Items.AddDefaulted(2), 2);
    EXPECT_EQ(Items.Num(), 4);
    Items.Init(7, 3);
    EXPECT_EQ(AsVector(Items), (std::vector<int32>{7, 7, 7}));
    // A negative size is treated as zero.
    Items.SetNum(-1);
    EXPECT_TRUE(Items.IsEmpty());
}

TEST(Array, MovingOutLeavesTheSourceEmpty)
{
    // unique_ptr cannot be copied, so this compiles only if the array moves its elements on
    // insertion and when it is itself moved.
    TArray<std::unique_ptr<int32>> Queue;
    Queue.Add(std::make_unique<int32>(4));
    Queue.Emplace(std::make_unique<int32>(5));
    TArray<std::unique_ptr<int32>> Taken = std::move(Queue);
    // Reading the source after the move is intended: it must be empty and usable, not merely in
    // some valid state.
    EXPECT_TRUE(Queue.IsEmpty());
    ASSERT_EQ(Taken.Num(), 2);
    EXPECT_EQ(*Taken[1], 5);

    TArray<int32> Source{1, 2, 3};
    TArray<int32> Target{9};
    Target = std::move(Source);
    EXPECT_TRUE(Source.IsEmpty());
    EXPECT_EQ(Target.Num(), 3);
}

TEST(Map, IteratesInInsertionOrderThroughRemovals)
{
    TMap<int32, int32> Map;
    Map.Add(30, 0);
    Map.Add(10, 1);
    Map.Add(20, 2);
    EXPECT_EQ(EntriesOf(Map), (std::vector<std::pair<int32, int32>>{{30, 0}, {10, 1}, {20, 2}}));

    // Overwriting keeps the key's position, whereas removing a key and adding it again puts it
    // last.
    Map.Add(10, 5); // replaced in place
    EXPECT_EQ(Map.Remove(30), 1);
    EXPECT_EQ(Map.Remove(30), 0);
    Map.Add(30, 6); // back at the end
    EXPECT_EQ(EntriesOf(Map), (std::vector<std::pair<int32, int32>>{{10, 5}, {20, 2}, {30, 6}}));
    EXPECT_EQ(Map.FindRef(20), 2);
    EXPECT_EQ(AsVector(Map.GetKeys()), (std::vector<int32>{10, 20, 30}));
}

TEST(Map, LookupsAgreeWithAnOrderedListThroughManyChanges)
{
    TMap<int32, int32> Map;
    std::vector<std::pair<int32, int32>> Model;
    // A fixed seed makes every run take the same steps, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    uint32 State = 12345u;
    for (int32 Step = 0; Step < 2000; ++Step)
    {
        State = State * 1664525u + 1013904223u;
        // Only 40 keys over 2000 steps, so each one is likely to be added, overwritten and removed
        // many times, which strains the lookup after removals.
        const int32 Key = static_cast<int32>((State >> 8) % 40u);
        auto It =
            std::find_if(Model.begin(), Model.end(), [Key](const auto& Each) { return Each.first == Key; });
        if ((State >> 20) % 3u == 0u)
        {
            // The expected count is taken from the list before the entry is erased from it.
            EXPECT_EQ(Map.Remove(Key), It == Model.end() ? 0 : 1);
            if (It != Model.end())
                Model.erase(It);
        }
        else
        {
            Map.Add(Key, Step);
            if (It != Model.end())
                It->second = Step;
            else
                Model.emplace_back(Key, Step);
        }
        // Stops at the first step where the sizes part, since later differences would only follow
        // from that one.
        ASSERT_EQ(Map.Num(), static_cast<int32>(Model.size())) << "step " << Step;
    }
    EXPECT_EQ(EntriesOf(Map), Model);
    for (const auto& [Key, Value] : Model)
    {
        const int32* Found = Map.Find(Key);
        ASSERT_NE(Found, nullptr);
        EXPECT_EQ(*Found, Value);
    }
}

TEST(Map, NoCaseKeysFindEverySpellingAndKeepTheFirst)
{
    // The third template argument decides which keys count as equal. Adding another spelling
    // replaces the value but keeps the stored key.
    TMap<FString, int32, FStringNoCaseKey> Weapons;
    Weapons.Add("G43", 1);
    ASSERT_NE(Weapons.Find("g43"), nullptr);
    EXPECT_EQ(*Weapons.Find("g43"), 1);
    Weapons.Add("g43", 2);
    EXPECT_EQ(Weapons.Num(), 1);
    EXPECT_EQ(Weapons.begin()->Key, "G43");
    EXPECT_EQ(Weapons["G43"], 2);
    EXPECT_EQ(Weapons.Remove("G43"), 1);
    EXPECT_TRUE(Weapons.IsEmpty());

    TMap<FString, int32> Exact;
    Exact.Add("G43", 1);
    Exact.Add("g43", 2);
    EXPECT_EQ(Exact.Num(), 2);
    EXPECT_FALSE(Exact.Contains("G43 "));
}

TEST(Map, FindOrAddAddsADefaultOnce)
{
    TMap<FString, TArray<int32>> History;
    // FindOrAdd returns a reference to the stored array, so the second call adds to the same one
    // instead of starting anew.
    History.FindOrAdd("us").Add(1);
    History.FindOrAdd("us").Add(2);
    EXPECT_EQ(History.Num(), 1);
    EXPECT_EQ(AsVector(History.FindRef("us")), (std::vector<int32>{1, 2}));
    // An absent key gives a default value, here an empty array.
    EXPECT_TRUE(History.FindRef("de").IsEmpty());
    History.Empty();
    EXPECT_EQ(History.Find("us"), nullptr);
}

TEST(Map, PointerKeysKeepInsertionOrder)
{
    int32 Materials[4] = {};
    TMap<const int32*, FString> Batches;
    // The insertion order 3, 0, 2 differs from the order of the addresses, so a map sorted by
    // pointer would fail.
    Batches.Add(&Materials[3], "third");
    Batches.Add(&Materials[0], "zeroth");
    Batches.Add(&Materials[2], "second");
    std::vector<std::string> Order;
    for (const auto& [Key, Value] : Batches)
        Order.push_back(Value.Std());
    EXPECT_EQ(Order, (std::vector<std::string>{"third", "zeroth", "second"}));
    EXPECT_EQ(Batches.Find(&Materials[1]), nullptr);
    EXPECT_EQ(Batches.FindRef(&Materials[0]), "zeroth");
}

TEST(Set, AddsContainsAndRemoves)
{
    int32 Materials[3] = {};
    TSet<const int32*> Logged;
    // Add answers whether the element was new, which lets a caller test and mark in one step.
    EXPECT_TRUE(Logged.Add(&Materials[1]));
    EXPECT_FALSE(Logged.Add(&Materials[1]));
    EXPECT_TRUE(Logged.Add(&Materials[0]));
    EXPECT_TRUE(Logged.Add(&Materials[2]));
    EXPECT_TRUE(Logged.Contains(&Materials[0]));
    EXPECT_EQ(Logged.Remove(&Materials[1]), 1);
    EXPECT_EQ(Logged.Remove(&Materials[1]), 0);
    EXPECT_FALSE(Logged.Contains(&Materials[1]));
    EXPECT_EQ(AsVector(Logged.Array()), (std::vector<const int32*>{&Materials[0], &Materials[2]}));
    // Find returns a pointer to the stored element; as the elements are pointers themselves, it
    // takes one dereference to get the key.
    ASSERT_NE(Logged.Find(&Materials[2]), nullptr);
    EXPECT_EQ(*Logged.Find(&Materials[2]), &Materials[2]);

    TSet<FString, FStringNoCaseKey> Keys;
    EXPECT_TRUE(Keys.Add("Grass"));
    EXPECT_FALSE(Keys.Add("GRASS"));
    // The rejected second spelling does not replace the first.
    EXPECT_EQ(*Keys.Find("grass"), "Grass");
    Keys.Empty();
    EXPECT_EQ(Keys.Num(), 0);
}
