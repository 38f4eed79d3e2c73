/*
 * Drives a multicast delegate with one int32 parameter through adding, removing, clearing and
 * broadcasting, and checks which callbacks ran and in what order. The recording callbacks append a
 * "label:damage" string to the fixture's Heard, so one vector comparison covers both the set of
 * calls and their order. Listeners are created inside the fixture's Outer, so a test can mark one
 * as garbage or free it while the delegate still holds its binding. Heard accumulates across
 * broadcasts and has to be cleared before a later round is compared.
 */
#include "Core/Delegate.h"

#include "Core/Object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A game object that listens to a delegate through a member function.
class UDelegateTestListener : public UObject
{
    GENERATED_BODY()

public:
    void OnShot(int32 Damage) { Heard->push_back(GetName().Std() + ":" + std::to_string(Damage)); }
    void OnShotAgain(int32 Damage) { Heard->push_back(GetName().Std() + " again:" + std::to_string(Damage)); }
    // Borrowed from the fixture and set by MakeListener; both callbacks dereference it, so it must
    // be set before a broadcast reaches the listener.
    std::vector<std::string>* Heard = nullptr;
};

// An outer whose inners a test can free.
class UDelegateTestOuter : public UObject
{
    GENERATED_BODY()

public:
    // Inner dangles after this call, so a test reads what it still needs, such as the object slot,
    // beforehand.
    void Free(UObject* Inner) { DestroyInner(Inner); }
};

// A listener that is not an engine object.
struct FDelegateTestPlain
{
    void OnShot(int32 Damage) { Heard->push_back("plain:" + std::to_string(Damage)); }
    std::vector<std::string>* Heard = nullptr;
};

using FOnShot = TMulticastDelegate<void(int32)>;

class DelegateTest : public ::testing::Test
{
protected:
    UDelegateTestListener* MakeListener(const char* Name)
    {
        UDelegateTestListener* Made = NewObject<UDelegateTestListener>(Outer.get(), nullptr, FName(Name));
        Made->Heard = &Heard;
        return Made;
    }
    FDelegateHandle AddNamed(const char* Name)
    {
        // The name is copied into the lambda, so the caller's pointer need not stay valid. The
        // lambda also captures this and may run only while the fixture lives.
        return OnShot.AddLambda([this, Label = std::string(Name)](int32 Damage)
                                { Heard.push_back(Label + ":" + std::to_string(Damage)); });
    }

    // Members are destroyed in reverse order, so OnShot and its bindings go before Heard and
    // Outer, which the callbacks refer to.
    std::unique_ptr<UDelegateTestOuter> Outer{new UDelegateTestOuter()};
    std::vector<std::string> Heard;
    FOnShot OnShot;
};
} // namespace

IMPLEMENT_CLASS(UDelegateTestListener, UObject)
IMPLEMENT_CLASS(UDelegateTestOuter, UObject)

TEST_F(DelegateTest, BroadcastsInTheOrderCallbacksWereAdded)
{
    EXPECT_FALSE(OnShot.IsBound());
    OnShot.Broadcast(1); // nothing bound: nothing happens
    UDelegateTestListener* Medic = MakeListener("Medic");
    FDelegateTestPlain Plain{&Heard};
    AddNamed("first");
    OnShot.AddUObject(Medic, &UDelegateTestListener::OnShot);
    OnShot.AddUObject(&Plain, &FDelegateTestPlain::OnShot);
    AddNamed("last");
    EXPECT_TRUE(OnShot.IsBound());
    EXPECT_EQ(OnShot.Num(), 4);

    OnShot.Broadcast(25);
    EXPECT_EQ(Heard, (std::vector<std::string>{"first:25", "Medic:25", "plain:25", "last:25"}));
}

TEST_F(DelegateTest, RemovesByHandleAndAllOfAnObjectsCallbacks)
{
    UDelegateTestListener* Medic = MakeListener("Medic");
    UDelegateTestListener* Sniper = MakeListener("Sniper");
    const FDelegateHandle First = AddNamed("first");
    const FDelegateHandle MedicHandle = OnShot.AddUObject(Medic, &UDelegateTestListener::OnShot);
    OnShot.AddUObject(Sniper, &UDelegateTestListener::OnShot);
    OnShot.AddUObject(Medic, &UDelegateTestListener::OnShotAgain);
    const FDelegateHandle Last = AddNamed("last");
    EXPECT_TRUE(First.IsValid());
    EXPECT_FALSE(First == Last);
    EXPECT_FALSE(First == MedicHandle);

    EXPECT_TRUE(OnShot.Remove(First));
    EXPECT_FALSE(OnShot.Remove(First));
    EXPECT_FALSE(OnShot.Remove(FDelegateHandle{}));
    // The result is the number of bindings dropped: Medic has OnShot and OnShotAgain, hence 2, and
    // the repeated call finds 0.
    EXPECT_EQ(OnShot.RemoveAll(Medic), 2);
    EXPECT_EQ(OnShot.RemoveAll(Medic), 0);
    // Null is no object: the lambdas bound to none stay.
    EXPECT_EQ(OnShot.RemoveAll(nullptr), 0);
    EXPECT_FALSE(OnShot.Remove(MedicHandle));

    OnShot.Broadcast(3);
    EXPECT_EQ(Heard, (std::vector<std::string>{"Sniper:3", "last:3"}));

    OnShot.Clear();
    EXPECT_FALSE(OnShot.IsBound());
    Heard.clear();
    OnShot.Broadcast(4);
    EXPECT_TRUE(Heard.empty());
}

TEST_F(DelegateTest, SkipsACallbackWhoseObjectIsDestroyedOrFreed)
{
    UDelegateTestListener* Medic = MakeListener("Medic");
    UDelegateTestListener* Sniper = MakeListener("Sniper");
    OnShot.AddUObject(Medic, &UDelegateTestListener::OnShot);
    OnShot.AddUObject(Sniper, &UDelegateTestListener::OnShot);
    AddNamed("lambda");

    // Medic is only marked here and its memory still exists; the mark alone must make Broadcast
    // skip it.
    Medic->MarkAsGarbage();
    OnShot.Broadcast(7);
    EXPECT_EQ(Heard, (std::vector<std::string>{"Sniper:7", "lambda:7"}));

    // Freed, and its slot taken by a new object: still skipped, never called
    // on freed memory (the address sanitizer would tell).
    Heard.clear();
    const int32 SniperSlot = Sniper->GetObjectSlot();
    Outer->Free(Sniper);
    UDelegateTestListener* Newcomer = MakeListener("Newcomer");
    // Slot reuse is what gives this step its force: a delegate that knew its listener by slot
    // alone would now call Newcomer, which was not bound.
    EXPECT_EQ(Newcomer->GetObjectSlot(), SniperSlot);
    OnShot.Broadcast(8);
    EXPECT_EQ(Heard, (std::vector<std::string>{"lambda:8"}));
}

TEST_F(DelegateTest, RemovingOrAddingDuringABroadcastIsSafe)
{
    FDelegateHandle Second;
    FDelegateHandle Self;
    bool bAdded = false;
    AddNamed("first");
    // Self and Second are captured by reference because they get their values only after the
    // lambda exists: Self when AddLambda returns, Second further down. Both are set before
    // Broadcast runs the body.
    Self = OnShot.AddLambda(
        [this, &Self, &Second, &bAdded](int32 Damage)
        {
            Heard.push_back("remover:" + std::to_string(Damage));
            EXPECT_TRUE(OnShot.Remove(Self));
            EXPECT_TRUE(OnShot.Remove(Second));
            if (!bAdded)
            {
                bAdded = true;
                AddNamed("added");
            }
        });
    Second = AddNamed("second");
    AddNamed("third");

    // The removed entries are skipped at once; the added one waits for the next broadcast.
    OnShot.Broadcast(1);
    EXPECT_EQ(Heard, (std::vector<std::string>{"first:1", "remover:1", "third:1"}));
    Heard.clear();
    OnShot.Broadcast(2);
    EXPECT_EQ(Heard, (std::vector<std::string>{"first:2", "third:2", "added:2"}));

    // A callback that clears the whole list ends the broadcast there.
    Heard.clear();
    OnShot.Clear();
    AddNamed("before");
    OnShot.AddLambda([this](int32) { OnShot.Clear(); });
    AddNamed("after");
    OnShot.Broadcast(3);
    EXPECT_EQ(Heard, (std::vector<std::string>{"before:3"}));
    EXPECT_FALSE(OnShot.IsBound());
}

TEST_F(DelegateTest, DestroyingAListenerDuringABroadcastSkipsItsLaterCallbacks)
{
    UDelegateTestListener* Medic = MakeListener("Medic");
    // Medic is marked while the broadcast is under way, so liveness has to be checked right before
    // each call; a single check at the start would still record "Medic:9".
    OnShot.AddLambda([Medic](int32) { Medic->MarkAsGarbage(); });
    OnShot.AddUObject(Medic, &UDelegateTestListener::OnShot);
    AddNamed("lambda");
    OnShot.Broadcast(9);
    EXPECT_EQ(Heard, (std::vector<std::string>{"lambda:9"}));
}
