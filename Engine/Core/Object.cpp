/*
 * Keeps two process-wide tables, the registered classes and the live objects, and makes, owns and
 * frees objects through them. KXCreateObject leaves the outer and name in a thread-local, the
 * UObject constructor picks them up while claiming a slot, and the finished object is then handed
 * to its outer's list of inners. Destruction runs down that list, then bumps the slot's serial and
 * recycles the slot. Weak handles store slot and serial, so they stop resolving once the object is
 * marked as garbage or its slot is released.
 */
#include "Core/Object.h"

#include <vector>

namespace
{
struct FObjectSlot
{
    UObject* Object = nullptr;
    uint32 Serial = 1;
};

// The process-wide object table behind weak handles.
struct FObjectTable
{
    std::vector<FObjectSlot> Slots;
    std::vector<int32> Free;
    uint32 NextUniqueID = 1;
};

FObjectTable& Table()
{
    static FObjectTable* Instance = new FObjectTable(); // lives until exit, after every object
    return *Instance;
}

// What the object being made takes from its maker: outer and name.
struct FConstructing
{
    UObject* Outer = nullptr;
    FName Name;
    // Cleared by the first UObject constructor that runs, so one request names exactly one object.
    bool bActive = false;
};
thread_local FConstructing Constructing;

TArray<UClass*>& Registry()
{
    // A function-local static is built on first call, so classes can register during static
    // initialisation whatever order the source files start in.
    static TArray<UClass*>* Classes = new TArray<UClass*>();
    return *Classes;
}

FString StripTypePrefix(const char* NativeName)
{
    const FString Native(NativeName);
    // AActor -> Actor, UKXScene -> KXScene, FThing stays unprefixed only when lower-case follows.
    if (Native.Len() > 1 && (Native[0] == 'A' || Native[0] == 'U') && Native[1] >= 'A' && Native[1] <= 'Z')
        return Native.Mid(1);
    return Native;
}
} // namespace

UClass::UClass(const char* NativeName, const char* InPackage, UClass* InSuper, FFactory InFactory)
    : Name(StripTypePrefix(NativeName)), Package(InPackage), Super(InSuper), Factory(InFactory)
{
    Registry().Add(this);
}

bool UClass::IsChildOf(const UClass* Other) const
{
    // A class counts as its own child; a null Other gives false.
    for (const UClass* Each = this; Each; Each = Each->Super)
        if (Each == Other)
            return true;
    return false;
}

const TArray<FLifetimeProperty>& UClass::GetReplicatedProperties(const UObject* Instance) const
{
    // The class's own GetLifetimeReplicatedProps lists bases first; the
    // first instance asked answers it for the whole class.
    if (!bRepPropertiesBuilt && Instance && Instance->GetClass() == this)
    {
        // The call is virtual, so a subclass instance would list extra properties. Asked with one,
        // or with null, before the list is built, this returns an empty list and leaves it to be
        // built later.
        Instance->GetLifetimeReplicatedProps(RepProperties);
        bRepPropertiesBuilt = true;
    }
    return RepProperties;
}

const FRemoteFunction* UClass::FindRemoteFunction(FName Function) const
{
    // The nearest class is searched first, so a function declared in a subclass hides a base's of
    // the same name.
    for (const UClass* Each = this; Each; Each = Each->Super)
        for (const FRemoteFunction& Remote : Each->RemoteFunctions)
            if (Remote.Name == Function)
                return &Remote;
    return nullptr;
}

void UClass::AddRemoteFunction(const FRemoteFunction& Function)
{
    RemoteFunctions.Add(Function);
}

const TArray<UClass*>& UClass::GetAllClasses()
{
    return Registry();
}

UClass* FindClass(const FString& InName)
{
    FString Package;
    FString Name = InName;
    FString Left, Right;
    if (InName.Split(".", &Left, &Right))
    {
        // "Korvex.KXGameMode" becomes package "/Script/Korvex" and name "KXGameMode". Without a
        // dot Package stays empty and matches every package, so the first class registered under
        // the name wins.
        Package = Left.StartsWith("/Script/") ? Left : FString("/Script/") + Left;
        Name = Right;
    }
    // The name as given wins over its native spelling: "AIController" is the
    // class AAIController, even if a UIController was registered first.
    const FString Unprefixed = StripTypePrefix(*Name);
    const FString* const Spellings[] = {&Name, &Unprefixed};
    for (const FString* Wanted : Spellings)
        for (UClass* Each : Registry())
        {
            if (!Package.IsEmpty() && !Each->GetPackage().Equals(Package, ESearchCase::IgnoreCase))
                continue;
            if (Each->GetName().Equals(*Wanted, ESearchCase::IgnoreCase))
                return Each;
        }
    return nullptr;
}

UClass::FFactory KXDetail::FactoryOrNull(UClass::FFactory Factory, bool bCanMake)
{
    return bCanMake ? Factory : nullptr;
}

void KXMakeWeakHandle(const UObject* Object, int32& OutSlot, uint32& OutSerial)
{
    OutSlot = Object ? Object->GetObjectSlot() : INDEX_NONE;
    OutSerial = Object ? Object->GetObjectSerial() : 0;
}

bool KXIsWeakHandleAlive(int32 Slot, uint32 Serial)
{
    FObjectTable& Objects = Table();
    if (Slot < 0 || Slot >= static_cast<int32>(Objects.Slots.size()))
        return false;
    const FObjectSlot& Entry = Objects.Slots[static_cast<size_t>(Slot)];
    // The serial tells a reused slot from the old one: a handle (5, 1) fails once slot 5 has been
    // freed and its serial is 2, even with a new object there.
    return Entry.Object && Entry.Serial == Serial && !Entry.Object->IsGarbage();
}

UObject::UObject()
{
    FObjectTable& Objects = Table();
    ObjectUniqueID = Objects.NextUniqueID++;
    if (!Objects.Free.empty())
    {
        ObjectSlot = Objects.Free.back();
        Objects.Free.pop_back();
    }
    else
    {
        ObjectSlot = static_cast<int32>(Objects.Slots.size());
        Objects.Slots.emplace_back();
    }
    Objects.Slots[static_cast<size_t>(ObjectSlot)].Object = this;
    // This runs before any derived constructor body, so those can already use GetOuter and
    // GetFName. An object made outside KXCreateObject finds no request and keeps a null outer and
    // the name None.
    if (Constructing.bActive)
    {
        ObjectOuter = Constructing.Outer;
        ObjectName = Constructing.Name;
        Constructing.bActive = false;
    }
}

UObject::~UObject()
{
    // Classes whose inners look at their outer as they go free them in their
    // own destructor (DestroyInners); what is left goes here.
    while (!ObjectInners.IsEmpty())
        ObjectInners.Pop().reset();
    // The slot is released only after the inners are gone; until then their destructors can still
    // resolve a weak handle to this object unless it is garbage.
    FObjectTable& Objects = Table();
    FObjectSlot& Entry = Objects.Slots[static_cast<size_t>(ObjectSlot)];
    Entry.Object = nullptr;
    ++Entry.Serial;
    Objects.Free.push_back(ObjectSlot);
}

UClass* UObject::StaticClass()
{
    static UClass Info("UObject", "/Script/CoreUObject", nullptr, nullptr);
    return &Info;
}

UWorld* UObject::GetWorld() const
{
    return ObjectOuter ? ObjectOuter->GetWorld() : nullptr;
}

bool UObject::IsA(const UClass* Class) const
{
    return GetClass()->IsChildOf(Class);
}

void UObject::MarkAsGarbage()
{
    if (IsGarbage())
        return;
    // The flag is set before the hook runs, so a hook that marks the object again returns at once.
    ObjectFlags |= uint32(EObjectFlags::Garbage);
    OnMarkedAsGarbage();
}

void UObject::GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const
{
    (void)OutLifetimeProps;
}

uint32 UObject::GetObjectSerial() const
{
    return Table().Slots[static_cast<size_t>(ObjectSlot)].Serial;
}

void UObject::DestroyInners()
{
    // Pop takes the inner out of the list before reset destroys it, so its destructor never finds
    // itself among the inners.
    while (!ObjectInners.IsEmpty())
        ObjectInners.Pop().reset();
}

void UObject::DestroyInner(UObject* Inner)
{
    const int32 Index = ObjectInners.IndexOfByPredicate([Inner](const std::unique_ptr<UObject>& Each)
                                                        { return Each.get() == Inner; });
    if (Index != INDEX_NONE)
        ObjectInners.RemoveAt(Index);
}

void UObject::AdoptInner(std::unique_ptr<UObject> Inner)
{
    ObjectInners.Add(std::move(Inner));
}

IMPLEMENT_CLASS(UPackage, UObject)

UPackage* GetTransientPackage()
{
    // Lives until exit; objects in it are freed only with the process.
    static UPackage* Transient = []
    {
        FConstructing Saved = Constructing;
        Constructing = FConstructing{nullptr, FName("/Engine/Transient"), true};
        // Made directly, because KXCreateObject with a null outer would call back into this
        // static's own initialiser.
        UPackage* Made = new UPackage();
        Constructing = Saved;
        Made->AddToRoot();
        return Made;
    }();
    return Transient;
}

UObject* KXCreateObject(UClass* Class, UObject* Outer, FName Name)
{
    if (!Class || !Class->Factory)
        return nullptr;
    UObject* Owner = Outer ? Outer : GetTransientPackage();
    static uint32 NameCounter = 0;
    // The counter is shared by all classes: an unnamed KXGameMode followed by an unnamed KXScene
    // gives "KXGameMode_0" and "KXScene_1". A given name is not checked for duplicates.
    const FName Given = Name.IsNone() ? FName(Class->GetFName(), NameCounter++) : Name;

    const FConstructing Saved = Constructing;
    Constructing = FConstructing{Owner, Given, true};
    UObject* Made = Class->Factory();
    // Constructors may create sub-objects and re-enter this function, so each call puts back what
    // it found. This also drops a request that no constructor took.
    Constructing = Saved;
    if (!Made)
        return nullptr;
    // Owner holds the object only from here on, after its constructor has finished.
    Owner->AdoptInner(std::unique_ptr<UObject>(Made));
    return Made;
}

FWeakObjectPtr::FWeakObjectPtr(const UObject* Object)
{
    if (Object)
        KXMakeWeakHandle(Object, Slot, Serial);
}

UObject* FWeakObjectPtr::Get() const
{
    if (!KXIsWeakHandleAlive(Slot, Serial))
        return nullptr;
    // The check above also proves Slot is in range, so it must come before this indexing.
    return Table().Slots[static_cast<size_t>(Slot)].Object;
}

KXReflection::FRemoteRegistrar::FRemoteRegistrar(UClass* Class, const FRemoteFunction& Function)
{
    Class->AddRemoteFunction(Function);
}
