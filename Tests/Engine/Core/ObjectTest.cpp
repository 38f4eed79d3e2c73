/*
 * Exercises the object system: finding classes by name, creating and casting objects, ownership
 * through outers, ids and slots, weak pointers and flags. The small classes at the top are
 * registered with their parents and then made through NewObject, which answers null when the class
 * cannot be created or does not fit the requested type. Tests that need to free objects hold a
 * UObjectTestHolder in a unique_ptr and make inners under it, so that Free or the holder's own end
 * releases them. Objects made without an outer go to the transient package instead, and the tests
 * do not free them. Raw pointers to freed inners dangle, so slots and ids are read before the
 * free.
 */
#include "Core/Object.h"

#include "Core/Map.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The class registry and the object table are shared by the whole process:
// every class here has a name no other test program registers.

namespace
{
// A plain object that tells when its memory goes.
class UObjectTestThing : public UObject
{
    GENERATED_BODY()

public:
    ~UObjectTestThing() override
    {
        if (OnFreed)
            OnFreed();
    }
    // Called from the destructor when set. Whatever it captures must still be alive then, or the
    // callback has to be cleared first.
    std::function<void()> OnFreed;
    // Counts calls of the garbage hook, which shows whether a second MarkAsGarbage runs it again.
    int32 TimesMarked = 0;

protected:
    void OnMarkedAsGarbage() override { ++TimesMarked; }
};

// Adds no members, so only the registered class tells it from its parent in casts and IsA checks.
class UObjectTestDerived : public UObjectTestThing
{
    GENERATED_BODY()
};

// An outer that owns a default sub-object and can free its inners.
class UObjectTestHolder : public UObject
{
    GENERATED_BODY()

public:
    // The part gets this holder as its outer while the holder is still being constructed. This
    // works both under NewObject and with a plain new, as the tests use both.
    UObjectTestHolder() { Part = CreateDefaultSubobject<UObjectTestThing>(FName("Part")); }
    // Opens DestroyInner to the tests. Null, or an object whose outer is not this holder, is left
    // alone.
    void Free(UObject* Inner) { DestroyInner(Inner); }
    // Does not own the part; the outer relation frees it together with the holder.
    UObjectTestThing* Part = nullptr;
};

// The pure virtual method means no instance can be made from this class itself, only from a child
// that implements it.
class UObjectTestAbstract : public UObject
{
    GENERATED_BODY()

public:
    virtual int32 GetKind() const = 0;
};

class UObjectTestConcrete : public UObjectTestAbstract
{
    GENERATED_BODY()

public:
    int32 GetKind() const override { return 7; }
};

// Has no default constructor, so it cannot be built from its class alone, although it is not
// abstract.
class UObjectTestNeedsArgument : public UObject
{
    GENERATED_BODY()

public:
    explicit UObjectTestNeedsArgument(int32 InValue) : Value(InValue) {}
    int32 Value = 0;
};

// Registered before AAIObjectTestPanel: a lookup of the exact name
// "AIObjectTestPanel" must not take this one for its prefix-stripped form.
class UIObjectTestPanel : public UObject
{
    GENERATED_BODY()
};

class AAIObjectTestPanel : public UObject
{
    GENERATED_BODY()
};
} // namespace

// The second argument names the direct parent, the class GetSuperClass later reports.
IMPLEMENT_CLASS(UObjectTestThing, UObject)
IMPLEMENT_CLASS(UObjectTestDerived, UObjectTestThing)
IMPLEMENT_CLASS(UObjectTestHolder, UObject)
IMPLEMENT_CLASS(UObjectTestAbstract, UObject)
IMPLEMENT_CLASS(UObjectTestConcrete, UObjectTestAbstract)
IMPLEMENT_CLASS(UObjectTestNeedsArgument, UObject)
IMPLEMENT_CLASS(UIObjectTestPanel, UObject)
IMPLEMENT_CLASS(AAIObjectTestPanel, UObject)

inline void PrintTo(const FString& Text, std::ostream* Out)
{
    *Out << '"' << Text.Std() << '"';
}

TEST(ObjectClass, FindsARegisteredClassByAnySpellingOfItsName)
{
    struct FCase
    {
        const char* Name;
        UClass* Expected;
    };
    // Registered names lack the first letter of the C++ name, so AAIObjectTestPanel is
    // "AIObjectTestPanel" and UIObjectTestPanel is "IObjectTestPanel". Dropping the A from
    // "AIObjectTestPanel" would also give "IObjectTestPanel", so the exact match must win whatever
    // the registration order. A package part, if given, has to match as well: "Engine" and
    // "/Script/Engine" do, "Script/Engine" does not.
    const FCase Cases[] = {
        {"/Script/Engine.ObjectTestThing", UObjectTestThing::StaticClass()},
        {"Engine.ObjectTestThing", UObjectTestThing::StaticClass()},
        {"ObjectTestThing", UObjectTestThing::StaticClass()},
        {"UObjectTestThing", UObjectTestThing::StaticClass()},
        {"/script/engine.objecttestthing", UObjectTestThing::StaticClass()},
        {"OBJECTTESTDERIVED", UObjectTestDerived::StaticClass()},
        {"UOBJECTTESTDERIVED", UObjectTestDerived::StaticClass()},
        {"/Script/CoreUObject.Object", UObject::StaticClass()},
        {"Package", UPackage::StaticClass()},
        // The exact name wins over another class's prefix-stripped one.
        {"AIObjectTestPanel", AAIObjectTestPanel::StaticClass()},
        {"AAIObjectTestPanel", AAIObjectTestPanel::StaticClass()},
        {"IObjectTestPanel", UIObjectTestPanel::StaticClass()},
        {"UIObjectTestPanel", UIObjectTestPanel::StaticClass()},
        // Unknown names and garbage.
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"/Script/", nullptr},
        {"/Script/Engine.", nullptr},
        {".ObjectTestThing", nullptr},
        {"x.y.z", nullptr},
        {"Engine.ObjectTestThing.Extra", nullptr},
        {"/Script/Korvex.ObjectTestThing", nullptr},
        {"ObjectTestThingX", nullptr},
        {"ObjectTest", nullptr},
        {"Script/Engine.ObjectTestThing", nullptr},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(FindClass(Case.Name), Case.Expected);
    }
}

TEST(ObjectClass, KnowsItsNamePathAndLineage)
{
    UClass* Derived = UObjectTestDerived::StaticClass();
    EXPECT_EQ(Derived->GetName(), "ObjectTestDerived");
    EXPECT_EQ(Derived->GetPackage(), "/Script/Engine");
    EXPECT_EQ(Derived->GetPathName(), "/Script/Engine.ObjectTestDerived");
    EXPECT_EQ(UObject::StaticClass()->GetPathName(), "/Script/CoreUObject.Object");
    EXPECT_EQ(Derived->GetSuperClass(), UObjectTestThing::StaticClass());
    // A class counts as a child of itself, so IsChildOf is not a test for a strict descendant.
    EXPECT_TRUE(Derived->IsChildOf(Derived));
    EXPECT_TRUE(Derived->IsChildOf(UObject::StaticClass()));
    EXPECT_FALSE(UObjectTestThing::StaticClass()->IsChildOf(Derived));
    EXPECT_FALSE(Derived->IsChildOf(nullptr));
    EXPECT_TRUE(UClass::GetAllClasses().Contains(Derived));
    // Find gives the position in the list, so this requires a parent to stand before its child.
    EXPECT_LT(UClass::GetAllClasses().Find(UObjectTestThing::StaticClass()),
              UClass::GetAllClasses().Find(Derived));
}

TEST(ObjectClass, OnlyAClassMadeByClassAloneCanBeCreated)
{
    EXPECT_TRUE(UObjectTestThing::StaticClass()->CanCreate());
    EXPECT_TRUE(UObjectTestConcrete::StaticClass()->CanCreate());
    EXPECT_FALSE(UObjectTestAbstract::StaticClass()->CanCreate());
    EXPECT_FALSE(UObjectTestNeedsArgument::StaticClass()->CanCreate());
    EXPECT_FALSE(UObject::StaticClass()->CanCreate());

    // Both calls compile although the types cannot be built from their class; the refusal comes at
    // run time as null, so callers have to check the result.
    EXPECT_EQ(NewObject<UObjectTestAbstract>(), nullptr);
    EXPECT_EQ(NewObject<UObjectTestNeedsArgument>(), nullptr);
    // The template argument only bounds and types the result. The class passed in decides what is
    // built, so an abstract type is fine here.
    UObjectTestAbstract* Made = NewObject<UObjectTestAbstract>(nullptr, UObjectTestConcrete::StaticClass());
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->GetKind(), 7);
}

TEST(ObjectCast, AnswersNullOnAMismatchAndOnNull)
{
    UObjectTestThing* Thing = NewObject<UObjectTestThing>();
    UObjectTestDerived* Derived = NewObject<UObjectTestDerived>();
    // Held as a plain UObject pointer, so the casts below must go by the object's real class and
    // not by the pointer's type.
    UObject* AsObject = Derived;
    const UObject* AsConst = Thing;

    EXPECT_TRUE(Derived->IsA<UObjectTestThing>());
    EXPECT_TRUE(Derived->IsA(UObject::StaticClass()));
    EXPECT_FALSE(Thing->IsA<UObjectTestDerived>());
    EXPECT_FALSE(Thing->IsA(UObjectTestHolder::StaticClass()));
    EXPECT_FALSE(Thing->IsA(nullptr));

    EXPECT_EQ(Cast<UObjectTestThing>(AsObject), Derived);
    EXPECT_EQ(Cast<UObjectTestDerived>(AsObject), Derived);
    EXPECT_EQ(Cast<UObjectTestDerived>(static_cast<UObject*>(Thing)), nullptr);
    EXPECT_EQ(Cast<UObjectTestHolder>(AsObject), nullptr);
    EXPECT_EQ(Cast<UObjectTestThing>(AsConst), Thing);
    EXPECT_EQ(Cast<UObjectTestDerived>(AsConst), nullptr);
    EXPECT_EQ(Cast<UObjectTestThing>(static_cast<UObject*>(nullptr)), nullptr);
    EXPECT_EQ(Cast<UObjectTestThing>(static_cast<const UObject*>(nullptr)), nullptr);
}

TEST(ObjectCast, NewObjectRefusesAClassThatIsNotAT)
{
    // A parent class does not satisfy a request for its child; the second call tries an unrelated
    // class.
    EXPECT_EQ(NewObject<UObjectTestDerived>(nullptr, UObjectTestThing::StaticClass()), nullptr);
    EXPECT_EQ(NewObject<UObjectTestThing>(nullptr, UObjectTestHolder::StaticClass()), nullptr);
    EXPECT_EQ(KXCreateObject(nullptr, nullptr, NAME_None), nullptr);

    UObjectTestThing* Made =
        NewObject<UObjectTestThing>(nullptr, UObjectTestDerived::StaticClass(), FName("Scout"));
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->GetClass(), UObjectTestDerived::StaticClass());
    EXPECT_EQ(Made->GetFName(), FName("Scout"));
    // A null outer stands for the transient package, and an object there belongs to no world.
    EXPECT_EQ(Made->GetOuter(), GetTransientPackage());
    EXPECT_EQ(Made->GetWorld(), nullptr);
}

TEST(ObjectIdentity, UniqueIdsIncreaseInCreationOrderAndAreNeverReused)
{
    // The holder's constructor also makes its part, which is an object too. The checks therefore
    // compare ids by order and do not expect consecutive numbers.
    std::unique_ptr<UObjectTestHolder> Outer(new UObjectTestHolder());
    UObjectTestThing* First = NewObject<UObjectTestThing>(Outer.get());
    UObjectTestThing* Second = NewObject<UObjectTestThing>(Outer.get());
    UObjectTestThing* Third = NewObject<UObjectTestThing>(Outer.get());
    EXPECT_LT(Outer->GetUniqueID(), First->GetUniqueID());
    EXPECT_LT(First->GetUniqueID(), Second->GetUniqueID());
    EXPECT_LT(Second->GetUniqueID(), Third->GetUniqueID());

    // A freed object's slot is taken by the next object; its id is not.
    const int32 FreedSlot = Second->GetObjectSlot();
    // Slot and id are copied now because Second dangles after the free.
    const uint32 FreedId = Second->GetUniqueID();
    Outer->Free(Second);
    // Nothing else may be created between the free and this line, or that object could take the
    // freed slot.
    UObjectTestThing* Fourth = NewObject<UObjectTestThing>(Outer.get());
    EXPECT_EQ(Fourth->GetObjectSlot(), FreedSlot);
    EXPECT_NE(Fourth->GetUniqueID(), FreedId);
    EXPECT_GT(Fourth->GetUniqueID(), Third->GetUniqueID());
}

TEST(ObjectOwnership, InnersAreFreedWithTheirOuterAfterItAndNewestFirst)
{
    // Declared before Root so that it is destroyed after it: callbacks that run while Root goes
    // away still have a vector to write to.
    std::vector<std::string> Freed;
    std::unique_ptr<UObjectTestHolder> Root(new UObjectTestHolder());
    UObjectTestHolder* Squad = NewObject<UObjectTestHolder>(Root.get(), nullptr, FName("Squad"));
    ASSERT_NE(Squad, nullptr);
    EXPECT_EQ(Squad->GetOuter(), Root.get());
    // The search starts at the outer, not at the object: Squad is a holder itself, yet the answer
    // is Root.
    EXPECT_EQ(Squad->GetTypedOuter<UObjectTestHolder>(), Root.get());

    // The holder's constructor made its part as a default sub-object.
    ASSERT_NE(Squad->Part, nullptr);
    EXPECT_EQ(Squad->Part->GetOuter(), Squad);
    EXPECT_EQ(Squad->Part->GetFName(), FName("Part"));
    EXPECT_TRUE(Squad->Part->IsDefaultSubobject());
    EXPECT_FALSE(Squad->IsDefaultSubobject());
    Squad->Part->OnFreed = [&Freed] { Freed.push_back("Part"); };

    UObjectTestThing* Rifle = NewObject<UObjectTestThing>(Squad, nullptr, FName("Rifle"));
    // Scope hangs under Rifle and not under Squad, which makes the tree two levels deep below
    // Squad.
    UObjectTestThing* Scope = NewObject<UObjectTestThing>(Rifle, nullptr, FName("Scope"));
    UObjectTestThing* Radio = NewObject<UObjectTestThing>(Squad, nullptr, FName("Radio"));
    Rifle->OnFreed = [&Freed] { Freed.push_back("Rifle"); };
    Scope->OnFreed = [&Freed] { Freed.push_back("Scope"); };
    Radio->OnFreed = [&Freed] { Freed.push_back("Radio"); };
    // Rifle is passed over because it is not a holder, and the walk stops at Squad, the nearest
    // match, before reaching Root.
    EXPECT_EQ(Scope->GetTypedOuter<UObjectTestHolder>(), Squad);

    const TWeakObjectPtr<UObjectTestThing> WeakScope(Scope);
    // An outer's own destructor runs before its inners go, newest first.
    Root->Free(Squad);
    // Squad's inners were made in the order Part, Rifle, Radio, so they go in reverse. Scope
    // follows Rifle at once, since Rifle's own inners are freed before the next one of Squad's,
    // and Part, made in the constructor, comes last.
    EXPECT_EQ(Freed, (std::vector<std::string>{"Radio", "Rifle", "Scope", "Part"}));
    EXPECT_FALSE(WeakScope.IsValid());

    // Freeing something that is not an inner does nothing.
    UObjectTestThing* Stranger = NewObject<UObjectTestThing>();
    bool bStrangerFreed = false;
    Stranger->OnFreed = [&bStrangerFreed] { bStrangerFreed = true; };
    Root->Free(Stranger);
    Root->Free(nullptr);
    EXPECT_FALSE(bStrangerFreed);
    // The callback refers to a local of this test, and Stranger may live longer than that, so it
    // is cleared before the test ends.
    Stranger->OnFreed = nullptr;

    UObjectTestThing* Last = NewObject<UObjectTestThing>(Root.get());
    bool bLastFreed = false;
    Last->OnFreed = [&bLastFreed] { bLastFreed = true; };
    // Deletes the holder directly and not through DestroyInner; its inners must be freed on this
    // path too.
    Root.reset();
    EXPECT_TRUE(bLastFreed);
}

TEST(ObjectWeakPointer, GoesNullWhenMarkedAsGarbageAndStaysNullAfterTheSlotIsReused)
{
    std::unique_ptr<UObjectTestHolder> Outer(new UObjectTestHolder());
    UObjectTestThing* Sentry = NewObject<UObjectTestThing>(Outer.get());
    const TWeakObjectPtr<UObjectTestThing> Weak(Sentry);
    const FWeakObjectPtr Untyped(Sentry);
    EXPECT_EQ(Weak.Get(), Sentry);
    EXPECT_EQ(Untyped.Get(), Sentry);
    EXPECT_TRUE(static_cast<bool>(Weak));
    EXPECT_FALSE(Weak.IsStale());

    // Marking does not free: the object can still be read afterwards, while every weak pointer to
    // it already answers null.
    Sentry->MarkAsGarbage();
    EXPECT_TRUE(Sentry->IsGarbage());
    EXPECT_FALSE(IsValid(Sentry));
    EXPECT_EQ(Weak.Get(), nullptr);
    EXPECT_EQ(Untyped.Get(), nullptr);
    EXPECT_TRUE(Weak.IsStale());
    // A new handle to a dead object is null too.
    EXPECT_EQ(TWeakObjectPtr<UObjectTestThing>(Sentry).Get(), nullptr);

    const int32 Slot = Sentry->GetObjectSlot();
    Outer->Free(Sentry);
    EXPECT_EQ(Weak.Get(), nullptr);
    UObjectTestThing* Newcomer = NewObject<UObjectTestThing>(Outer.get());
    // Stops the test if the slot was not reused, because the checks after it would then prove
    // nothing about reuse.
    ASSERT_EQ(Newcomer->GetObjectSlot(), Slot);
    EXPECT_EQ(Weak.Get(), nullptr);
    EXPECT_EQ(Untyped.Get(), nullptr);
    EXPECT_TRUE(Weak.IsStale());
    const TWeakObjectPtr<UObjectTestThing> WeakNewcomer(Newcomer);
    EXPECT_EQ(WeakNewcomer.Get(), Newcomer);
    // Both handles name the same slot, so only the serial tells the dead Sentry from Newcomer.
    EXPECT_FALSE(Weak == WeakNewcomer);

    // Freed without being marked first: null at once.
    UObjectTestThing* Brief = NewObject<UObjectTestThing>(Outer.get());
    const TWeakObjectPtr<UObjectTestThing> WeakBrief(Brief);
    Outer->Free(Brief);
    EXPECT_EQ(WeakBrief.Get(), nullptr);
}

TEST(ObjectWeakPointer, ComparesBySlotAndSerialAndKeysAMap)
{
    std::unique_ptr<UObjectTestHolder> Outer(new UObjectTestHolder());
    UObjectTestDerived* Alpha = NewObject<UObjectTestDerived>(Outer.get());
    UObjectTestThing* Bravo = NewObject<UObjectTestThing>(Outer.get());

    const TWeakObjectPtr<UObjectTestDerived> AlphaWeak(Alpha);
    // Converting to a handle of the base type keeps slot and serial, so it equals one made
    // directly from Alpha.
    const TWeakObjectPtr<UObjectTestThing> AlphaAsBase(AlphaWeak);
    EXPECT_TRUE(AlphaAsBase == TWeakObjectPtr<UObjectTestThing>(Alpha));
    EXPECT_EQ(AlphaAsBase.Get(), Alpha);
    EXPECT_FALSE(AlphaAsBase == TWeakObjectPtr<UObjectTestThing>(Bravo));
    EXPECT_TRUE(TWeakObjectPtr<UObjectTestThing>() == TWeakObjectPtr<UObjectTestThing>(nullptr));
    EXPECT_FALSE(TWeakObjectPtr<UObjectTestThing>() == AlphaAsBase);
    // Stale means that the handle once named an object that is now gone. A handle that was never
    // set is null but not stale.
    EXPECT_FALSE(TWeakObjectPtr<UObjectTestThing>().IsStale());

    TMap<TWeakObjectPtr<UObjectTestThing>, int32> Kills;
    Kills.Add(AlphaAsBase, 3);
    Kills.Add(TWeakObjectPtr<UObjectTestThing>(Bravo), 5);
    // Finds Alpha's existing entry through a fresh handle and raises it from 3 to 4, so the map
    // still has two entries.
    Kills.FindOrAdd(TWeakObjectPtr<UObjectTestThing>(Alpha)) += 1;
    EXPECT_EQ(Kills.Num(), 2);
    EXPECT_EQ(Kills.FindRef(TWeakObjectPtr<UObjectTestThing>(Alpha)), 4);
    EXPECT_EQ(Kills.FindRef(TWeakObjectPtr<UObjectTestThing>(Bravo)), 5);

    // A dead key still finds its entry; a new object in its slot does not.
    Outer->Free(Bravo);
    UObjectTestThing* Charlie = NewObject<UObjectTestThing>(Outer.get());
    // An empty handle does not match the dead Bravo key, though both answer null; FindRef gives 0
    // for a missing key.
    EXPECT_EQ(Kills.FindRef(TWeakObjectPtr<UObjectTestThing>()), 0);
    EXPECT_EQ(Kills.Find(TWeakObjectPtr<UObjectTestThing>(Charlie)), nullptr);
    // The map does not drop entries when their object dies. Bravo's entry is the one stale key and
    // still holds 5, so code that keeps such maps has to remove dead keys itself.
    int32 DeadKeys = 0;
    for (const auto& [Key, Count] : Kills)
        if (Key.IsStale())
        {
            ++DeadKeys;
            EXPECT_EQ(Count, 5);
        }
    EXPECT_EQ(DeadKeys, 1);
}

TEST(ObjectPointer, AnObjectPtrComparesWithRawPointersEitherWay)
{
    UObjectTestDerived* Derived = NewObject<UObjectTestDerived>();
    UObjectTestThing* Other = NewObject<UObjectTestThing>();
    const UObjectTestThing* ConstOther = Other;
    // Holds a derived object through a base pointer, so the comparisons below also cover raw
    // pointers of a different but related type.
    const TObjectPtr<UObjectTestThing> Ptr(Derived);
    EXPECT_TRUE(Ptr == Derived);
    EXPECT_TRUE(Derived == Ptr);
    EXPECT_TRUE(Ptr != Other);
    EXPECT_TRUE(Ptr != ConstOther);
    // Goes through a pointer of the derived type, which must convert to the base type and still
    // compare equal.
    EXPECT_TRUE(Ptr == TObjectPtr<UObjectTestThing>(TObjectPtr<UObjectTestDerived>(Derived)));
    EXPECT_TRUE(Ptr != nullptr);
    EXPECT_TRUE(TObjectPtr<UObjectTestThing>() == nullptr);
    EXPECT_FALSE(TObjectPtr<UObjectTestThing>());
    EXPECT_EQ(Ptr, Derived);
    EXPECT_EQ(Ptr->GetClass(), UObjectTestDerived::StaticClass());
}

TEST(ObjectFlags, RootingAndGarbageAreIndependentAndGarbageIsMarkedOnce)
{
    UObjectTestThing* Cache = NewObject<UObjectTestThing>();
    EXPECT_TRUE(GetTransientPackage()->IsRooted());
    EXPECT_FALSE(Cache->IsRooted());
    Cache->AddToRoot();
    EXPECT_TRUE(Cache->IsRooted());
    Cache->MarkAsGarbage();
    Cache->MarkAsGarbage();
    EXPECT_TRUE(Cache->IsGarbage());
    // The second MarkAsGarbage found the flag already set and did not call the hook again.
    EXPECT_EQ(Cache->TimesMarked, 1);
    // A rooted object can be garbage: marking it leaves the root flag alone, and unrooting it
    // below does not bring it back to life.
    EXPECT_TRUE(Cache->IsRooted());
    Cache->RemoveFromRoot();
    EXPECT_FALSE(Cache->IsRooted());
    EXPECT_TRUE(Cache->IsGarbage());
    EXPECT_FALSE(IsValid(nullptr));
}
