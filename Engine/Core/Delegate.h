#pragma once
// Multicast delegates: lists of callbacks broadcast in the order they were
// added. Engine events (network and travel failures) use them, and game
// objects bind member functions.
// - A callback bound to an object with AddUObject is skipped once that object
//   is destroyed, and RemoveAll(Object) unbinds all of its callbacks.
// - Adding or removing during a broadcast is safe: the broadcast walks the
//   list as it stood when it began, skipping entries removed meanwhile.

#include "Core/Array.h"
#include "Core/CoreTypes.h"

#include <functional>
#include <memory>
#include <type_traits>

class UObject;
void KXMakeWeakHandle(const UObject* Object, int32& OutSlot, uint32& OutSerial);
bool KXIsWeakHandleAlive(int32 Slot, uint32 Serial);

struct FDelegateHandle
{
    uint64 Id = 0;
    bool IsValid() const { return Id != 0; }
    void Reset() { Id = 0; }
    friend bool operator==(FDelegateHandle A, FDelegateHandle B) { return A.Id == B.Id; }
};

template <typename Signature> class TMulticastDelegate;

template <typename... ArgsT> class TMulticastDelegate<void(ArgsT...)>
{
public:
    template <typename FunctorT> FDelegateHandle AddLambda(FunctorT Functor)
    {
        return AddEntry(nullptr, std::function<void(ArgsT...)>(std::move(Functor)));
    }
    template <typename UserT, typename MethodT> FDelegateHandle AddUObject(UserT* Object, MethodT Method)
    {
        return AddEntry(Object, [Object, Method](ArgsT... Args) { (Object->*Method)(Args...); });
    }
    bool Remove(FDelegateHandle Handle)
    {
        for (int32 I = 0; I < Entries->Num(); ++I)
            if ((*Entries)[I].Id == Handle.Id)
            {
                Entries->RemoveAt(I);
                return true;
            }
        return false;
    }
    // Unbinds every callback bound to Object; answers how many went. Null is
    // no object: lambdas, bound to none, stay.
    int32 RemoveAll(const void* Object)
    {
        int32 Count = 0;
        if (!Object)
            return Count;
        for (int32 I = Entries->Num() - 1; I >= 0; --I)
            if ((*Entries)[I].Object == Object)
            {
                Entries->RemoveAt(I);
                ++Count;
            }
        return Count;
    }
    void Clear() { Entries->Empty(); }
    bool IsBound() const { return !Entries->IsEmpty(); }
    int32 Num() const { return Entries->Num(); }

    void Broadcast(ArgsT... Args) const
    {
        const TArray<FEntry> Snapshot = *Entries;
        for (const FEntry& Each : Snapshot)
        {
            if (!IsStillBound(Each.Id))
                continue;
            if (Each.Slot != INDEX_NONE && !KXIsWeakHandleAlive(Each.Slot, Each.Serial))
                continue;
            Each.Callback(Args...);
        }
    }

private:
    struct FEntry
    {
        uint64 Id = 0;
        const void* Object = nullptr;
        int32 Slot = INDEX_NONE; // weak handle of a bound engine object
        uint32 Serial = 0;
        std::function<void(ArgsT...)> Callback;
    };

    template <typename UserT>
    FDelegateHandle AddEntry(const UserT* Object, std::function<void(ArgsT...)> Callback)
    {
        FEntry Entry;
        Entry.Id = ++NextId;
        Entry.Object = Object;
        if constexpr (std::is_base_of_v<UObject, UserT>)
            if (Object)
                KXMakeWeakHandle(Object, Entry.Slot, Entry.Serial);
        Entry.Callback = std::move(Callback);
        const uint64 Id = Entry.Id;
        Entries->Add(std::move(Entry));
        return FDelegateHandle{Id};
    }
    FDelegateHandle AddEntry(std::nullptr_t, std::function<void(ArgsT...)> Callback)
    {
        FEntry Entry;
        Entry.Id = ++NextId;
        Entry.Callback = std::move(Callback);
        Entries->Add(std::move(Entry));
        return FDelegateHandle{NextId};
    }
    bool IsStillBound(uint64 Id) const
    {
        return Entries->ContainsByPredicate([Id](const FEntry& Each) { return Each.Id == Id; });
    }

    std::unique_ptr<TArray<FEntry>> Entries = std::make_unique<TArray<FEntry>>();
    uint64 NextId = 0;
};

#define DECLARE_MULTICAST_DELEGATE(Name) using Name = TMulticastDelegate<void()>
#define DECLARE_MULTICAST_DELEGATE_OneParam(Name, T1, P1) using Name = TMulticastDelegate<void(T1)>
#define DECLARE_MULTICAST_DELEGATE_ThreeParams(Name, T1, P1, T2, P2, T3, P3)                                 \
    using Name = TMulticastDelegate<void(T1, T2, T3)>
#define DECLARE_MULTICAST_DELEGATE_FourParams(Name, T1, P1, T2, P2, T3, P3, T4, P4)                          \
    using Name = TMulticastDelegate<void(T1, T2, T3, T4)>
