#pragma once
// The object model: UObject, its run-time class (UClass), ownership by outer,
// weak handles and casts. Everything game-side that the engine creates by
// class, replicates or calls remotely derives from UObject.
// - Every object is owned by its outer and freed with it; an object made
//   with no outer lives in the transient package for the whole process.
// - GetUniqueID is distinct for every object ever made, in creation order.
// - MarkAsGarbage (an actor's Destroy, a component's DestroyComponent) makes
//   IsValid false and every weak pointer to the object null at once; the
//   memory stays until the outer goes, so a stale raw pointer reads a dead
//   object, never freed memory.
// - Classes register by name in a package ("/Script/Engine",
//   "/Script/Korvex") when the program loads; FindClass answers null for an
//   unknown name.
// - Game thread only.

#include "Core/Array.h"
#include "Core/Map.h"
#include "Core/Name.h"
#include "Core/Reflection.h"
#include "Core/String.h"

#include <memory>
#include <type_traits>

class UClass;
class UObject;
class UWorld;
class UPackage;

// Run-time class information. One per class, made on first use and kept for
// the process.
class UClass
{
public:
    using FFactory = UObject* (*)();

    UClass(const char* NativeName, const char* Package, UClass* Super, FFactory Factory);

    // "KXGameMode" for AKXGameMode: the native name without its type prefix.
    FName GetFName() const { return Name; }
    FString GetName() const { return Name.ToString(); }
    const FString& GetPackage() const { return Package; }
    // "/Script/Korvex.KXGameMode".
    FString GetPathName() const { return Package + "." + Name.ToString(); }
    UClass* GetSuperClass() const { return Super; }
    bool IsChildOf(const UClass* Other) const;
    // Null for a class that cannot be made by class alone.
    bool CanCreate() const { return Factory != nullptr; }

    // Replicated properties of this class and its bases, bases first, as an
    // instance of exactly this class lists them (the first one asked answers).
    const TArray<FLifetimeProperty>& GetReplicatedProperties(const UObject* Instance) const;
    // Remote calls declared by this class or a base; null when none is named so.
    const FRemoteFunction* FindRemoteFunction(FName Function) const;
    const TArray<FRemoteFunction>& GetOwnRemoteFunctions() const { return RemoteFunctions; }
    void AddRemoteFunction(const FRemoteFunction& Function);

    // Every registered class, in registration order.
    static const TArray<UClass*>& GetAllClasses();

private:
    friend class UObject;
    friend UObject* KXCreateObject(UClass*, UObject*, FName);

    FName Name;
    FString Package;
    UClass* Super = nullptr;
    FFactory Factory = nullptr;
    TArray<FRemoteFunction> RemoteFunctions;
    mutable bool bRepPropertiesBuilt = false;
    mutable TArray<FLifetimeProperty> RepProperties;
};

// Finds a class by "/Script/Package.Name", by "Package.Name" or by its bare
// name ("KXGameMode", or the native "AKXGameMode"); case-insensitive.
UClass* FindClass(const FString& Name);

enum class EObjectFlags : uint32
{
    None = 0,
    Garbage = 1u << 0,
    Rooted = 1u << 1,
    DefaultSubobject = 1u << 2,
};

class UObject
{
public:
    UObject();
    virtual ~UObject();
    UObject(const UObject&) = delete;
    UObject& operator=(const UObject&) = delete;

    static UClass* StaticClass();
    virtual UClass* GetClass() const { return StaticClass(); }

    uint32 GetUniqueID() const { return ObjectUniqueID; }
    UObject* GetOuter() const { return ObjectOuter; }
    FName GetFName() const { return ObjectName; }
    FString GetName() const { return ObjectName.ToString(); }
    // The first outer (or this object) that is a world; null outside worlds.
    virtual UWorld* GetWorld() const;
    template <typename T> T* GetTypedOuter() const
    {
        for (UObject* Each = ObjectOuter; Each; Each = Each->ObjectOuter)
            if (Each->IsA(T::StaticClass()))
                return static_cast<T*>(Each);
        return nullptr;
    }

    bool IsA(const UClass* Class) const;
    template <typename T> bool IsA() const { return IsA(T::StaticClass()); }

    // Kept for the whole process (caches). Objects of the transient package
    // are never freed before exit anyway; rooting records the intent.
    void AddToRoot() { ObjectFlags |= uint32(EObjectFlags::Rooted); }
    void RemoveFromRoot() { ObjectFlags &= ~uint32(EObjectFlags::Rooted); }
    bool IsRooted() const { return ObjectFlags & uint32(EObjectFlags::Rooted); }
    bool IsGarbage() const { return ObjectFlags & uint32(EObjectFlags::Garbage); }
    bool IsDefaultSubobject() const { return ObjectFlags & uint32(EObjectFlags::DefaultSubobject); }
    // Ends the object's life for everyone: IsValid false, weak pointers null.
    void MarkAsGarbage();

    // The replicated properties of this object; an override calls its base first.
    virtual void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const;

    // Weak-handle slot of this object (index into the object table).
    int32 GetObjectSlot() const { return ObjectSlot; }
    uint32 GetObjectSerial() const;

protected:
    // A sub-object owned by this object, made in its constructor.
    template <typename T> T* CreateDefaultSubobject(FName SubobjectName);
    // Frees an inner object now (it must not be referenced any more).
    void DestroyInner(UObject* Inner);
    // Frees every inner object now, newest first.
    void DestroyInners();
    // Called once when the object is marked as garbage.
    virtual void OnMarkedAsGarbage() {}

private:
    friend UObject* KXCreateObject(UClass*, UObject*, FName);
    friend class UPackage;

    void AdoptInner(std::unique_ptr<UObject> Inner);

    uint32 ObjectUniqueID = 0;
    int32 ObjectSlot = INDEX_NONE;
    uint32 ObjectFlags = 0;
    UObject* ObjectOuter = nullptr;
    FName ObjectName;
    TArray<std::unique_ptr<UObject>> ObjectInners;
};

// Holds objects made with no outer. One transient package per process.
class UPackage : public UObject
{
    GENERATED_BODY()
};
UPackage* GetTransientPackage();

// Makes an object of Class (a subclass of T) owned by Outer (the transient
// package when null). Null when Class cannot be made or is not a T.
UObject* KXCreateObject(UClass* Class, UObject* Outer, FName Name);

template <typename T> T* NewObject(UObject* Outer = nullptr, UClass* Class = nullptr, FName Name = NAME_None)
{
    UClass* Make = Class ? Class : T::StaticClass();
    if (!Make->IsChildOf(T::StaticClass()))
        return nullptr;
    return static_cast<T*>(KXCreateObject(Make, Outer, Name));
}

template <typename T> T* UObject::CreateDefaultSubobject(FName SubobjectName)
{
    T* Made = NewObject<T>(this, T::StaticClass(), SubobjectName);
    if (Made)
        Made->ObjectFlags |= uint32(EObjectFlags::DefaultSubobject);
    return Made;
}

// Non-null and not destroyed.
inline bool IsValid(const UObject* Object)
{
    return Object && !Object->IsGarbage();
}

template <typename T> T* Cast(UObject* Object)
{
    return Object && Object->IsA(T::StaticClass()) ? static_cast<T*>(Object) : nullptr;
}
template <typename T> const T* Cast(const UObject* Object)
{
    return Object && Object->IsA(T::StaticClass()) ? static_cast<const T*>(Object) : nullptr;
}
template <typename T> T* CastChecked(UObject* Object)
{
    T* Out = Cast<T>(Object);
    check(Out);
    return Out;
}

// An engine object pointer: a plain pointer that reflected members hold.
template <typename T> class TObjectPtr
{
public:
    TObjectPtr() = default;
    TObjectPtr(T* In) : Ptr(In) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    TObjectPtr(const TObjectPtr<U>& In) : Ptr(In.Get())
    {
    }
    T* Get() const { return Ptr; }
    operator T*() const { return Ptr; }
    T* operator->() const { return Ptr; }
    T& operator*() const { return *Ptr; }
    explicit operator bool() const { return Ptr != nullptr; }
    friend bool operator==(const TObjectPtr& A, const TObjectPtr& B) { return A.Ptr == B.Ptr; }
    // Takes T* (a const T* compares through the raw pointer): with const T*
    // here, comparing with a T* would be ambiguous with the built-in ==.
    friend bool operator==(const TObjectPtr& A, T* B) { return A.Ptr == B; }

private:
    T* Ptr = nullptr;
};

// A class reference limited to T and its subclasses.
template <typename T> class TSubclassOf
{
public:
    TSubclassOf() = default;
    TSubclassOf(UClass* In) : Class(In && In->IsChildOf(T::StaticClass()) ? In : nullptr) {}
    UClass* Get() const { return Class; }
    operator UClass*() const { return Class; }
    UClass* operator->() const { return Class; }
    explicit operator bool() const { return Class != nullptr; }

private:
    UClass* Class = nullptr;
};

// A weak reference: slot index plus serial, null once the object is
// destroyed. Usable as a map key; equal handles name the same object.
class FWeakObjectPtr
{
public:
    FWeakObjectPtr() = default;
    FWeakObjectPtr(const UObject* Object);
    UObject* Get() const;
    bool IsValid() const { return Get() != nullptr; }
    bool IsStale() const { return Slot != INDEX_NONE && !Get(); }
    void Reset()
    {
        Slot = INDEX_NONE;
        Serial = 0;
    }
    friend bool operator==(const FWeakObjectPtr& A, const FWeakObjectPtr& B)
    {
        return A.Slot == B.Slot && A.Serial == B.Serial;
    }
    size_t Hash() const { return std::hash<uint64>{}((uint64(uint32(Slot)) << 32) | Serial); }

private:
    int32 Slot = INDEX_NONE;
    uint32 Serial = 0;
};

template <typename T> class TWeakObjectPtr
{
public:
    TWeakObjectPtr() = default;
    TWeakObjectPtr(const T* Object) : Weak(Object) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    TWeakObjectPtr(const TWeakObjectPtr<U>& Other) : Weak(Other.GetWeak())
    {
    }
    T* Get() const { return static_cast<T*>(Weak.Get()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsValid() const { return Get() != nullptr; }
    bool IsStale() const { return Weak.IsStale(); }
    void Reset() { Weak.Reset(); }
    const FWeakObjectPtr& GetWeak() const { return Weak; }
    friend bool operator==(const TWeakObjectPtr& A, const TWeakObjectPtr& B) { return A.Weak == B.Weak; }

private:
    FWeakObjectPtr Weak;
};

template <typename T> struct std::hash<TWeakObjectPtr<T>>
{
    size_t operator()(const TWeakObjectPtr<T>& Key) const { return Key.GetWeak().Hash(); }
};
template <> struct std::hash<FWeakObjectPtr>
{
    size_t operator()(const FWeakObjectPtr& Key) const { return Key.Hash(); }
};

namespace KXDetail
{
// An abstract class, or one with no public default constructor, cannot be
// made by class alone: its UClass has no factory and CanCreate says so.
template <typename T>
inline constexpr bool bCanMakeNative = !std::is_abstract_v<T> && std::is_default_constructible_v<T>;
template <typename T> UObject* MakeNative()
{
    if constexpr (!bCanMakeNative<T>)
        return nullptr;
    else
        return new T();
}
UClass::FFactory FactoryOrNull(UClass::FFactory Factory, bool bCanMake);
} // namespace KXDetail

// Defines StaticClass for a class declared with GENERATED_BODY and registers
// it by name in this module's package when the program loads.
#define IMPLEMENT_CLASS(Class, SuperClass)                                                                   \
    UClass* Class::StaticClass()                                                                             \
    {                                                                                                        \
        static UClass Info(                                                                                  \
            #Class, KX_PACKAGE_NAME, SuperClass::StaticClass(),                                              \
            KXDetail::FactoryOrNull(&KXDetail::MakeNative<Class>, KXDetail::bCanMakeNative<Class>));         \
        return &Info;                                                                                        \
    }                                                                                                        \
    namespace                                                                                                \
    {                                                                                                        \
    [[maybe_unused]] const UClass* const KXRegistered_##Class = Class::StaticClass();                        \
    }

template <typename T>
void TWire<T*, std::enable_if_t<std::is_base_of_v<UObject, T>>>::Read(FWireReader& Reader, T*& Value)
{
    Value = Cast<T>(Reader.ReadObject());
}

// Reflected object members cross the wire as the objects they point at.
template <typename T> struct TWire<TObjectPtr<T>>
{
    static void Write(FWireWriter& Writer, const TObjectPtr<T>& Value) { Writer.WriteObject(Value.Get()); }
    static void Read(FWireReader& Reader, TObjectPtr<T>& Value)
    {
        T* Object = nullptr;
        TWire<T*>::Read(Reader, Object);
        Value = Object;
    }
    static constexpr size_t MinBytes = 4;
};
