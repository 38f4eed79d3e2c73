#pragma once
// Reflection: the markup the game's headers keep (UCLASS, UPROPERTY, …) and
// the registration that stands for the engine's generated code.
// - The markup macros are markers: they expand to nothing, except
//   GENERATED_BODY, which declares the class's run-time class.
// - Replicated properties are listed by each class's
//   GetLifetimeReplicatedProps with DOREPLIFETIME and its variants: name,
//   condition, optional change handler, and how the value crosses the wire.
// - Remote calls are registered with IMPLEMENT_REMOTE_CALL next to their
//   sender; a received call runs the `_Implementation` with its parameters
//   in declaration order; a null target or malformed parameters run nothing.

#include "Core/Array.h"
#include "Core/Name.h"
#include "Core/Wire.h"

#include <tuple>
#include <type_traits>
#include <utility>

class UObject;
class UClass;

#ifndef KX_PACKAGE_NAME
#define KX_PACKAGE_NAME "/Script/Engine"
#endif

#define UCLASS(...)
#define USTRUCT(...)
#define UENUM(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define UMETA(...)
#define GENERATED_USTRUCT_BODY()
#define GENERATED_BODY()                                                                                     \
public:                                                                                                      \
    static UClass* StaticClass();                                                                            \
    UClass* GetClass() const override                                                                        \
    {                                                                                                        \
        return StaticClass();                                                                                \
    }                                                                                                        \
                                                                                                             \
private:

// Names cross the wire as their text; a text whose base this process has
// never named reads as None, so a peer cannot grow the name table.
template <> struct TWire<FName>
{
    static void Write(FWireWriter& Writer, const FName& Value) { Writer.WriteString(Value.ToString()); }
    static void Read(FWireReader& Reader, FName& Value) { Value = FName::Find(Reader.ReadString()); }
    static constexpr size_t MinBytes = 4;
};

// Who receives a replicated property.
enum ELifetimeCondition : uint8
{
    COND_None,      // every connection
    COND_OwnerOnly, // only the connection that owns the actor
    COND_SkipOwner, // every connection but the owner's
    COND_InitialOnly,
};

// How the network layer handles one replicated property without knowing its type.
struct FPropertyOps
{
    void (*Write)(FWireWriter& Writer, const void* Value) = nullptr;
    void (*Read)(FWireReader& Reader, void* Value) = nullptr;
    bool (*Identical)(const void* A, const void* B) = nullptr;
    void (*Copy)(void* To, const void* From) = nullptr;
    void* (*NewValue)() = nullptr; // a default-made copy, for the last-sent shadow
    void (*DeleteValue)(void* Value) = nullptr;
};

struct FLifetimeProperty
{
    FName Name;
    ELifetimeCondition Condition = COND_None;
    void* (*Address)(UObject* Object) = nullptr;
    // The change handler, or null; OldValue is the value the new one replaced.
    void (*Notify)(UObject* Object, const void* OldValue) = nullptr;
    const FPropertyOps* Ops = nullptr;
};

namespace KXReflection
{
template <typename T> bool AreIdentical(const T& A, const T& B)
{
    if constexpr (std::is_array_v<T>)
    {
        for (size_t I = 0; I < std::extent_v<T>; ++I)
            if (!AreIdentical(A[I], B[I]))
                return false;
        return true;
    }
    else
        return A == B;
}
template <typename T> void CopyValue(T& To, const T& From)
{
    if constexpr (std::is_array_v<T>)
    {
        for (size_t I = 0; I < std::extent_v<T>; ++I)
            CopyValue(To[I], From[I]);
    }
    else
        To = From;
}

template <typename T> const FPropertyOps* OpsFor()
{
    static const FPropertyOps Ops{
        [](FWireWriter& Writer, const void* Value)
        { TWire<T>::Write(Writer, *static_cast<const T*>(Value)); },
        [](FWireReader& Reader, void* Value) { TWire<T>::Read(Reader, *static_cast<T*>(Value)); },
        [](const void* A, const void* B)
        { return AreIdentical(*static_cast<const T*>(A), *static_cast<const T*>(B)); },
        [](void* To, const void* From) { CopyValue(*static_cast<T*>(To), *static_cast<const T*>(From)); },
        []() -> void* { return new T{}; },
        [](void* Value)
        {
            // NOTE: `new T{}` of an array type is an array new: it must be freed as one.
            if constexpr (std::is_array_v<T>)
                delete[] static_cast<std::remove_extent_t<T>*>(Value);
            else
                delete static_cast<T*>(Value);
        },
    };
    return &Ops;
}

template <typename MemberT> struct TMemberTraits;
template <typename ClassT, typename ValueT> struct TMemberTraits<ValueT ClassT::*>
{
    using Class = ClassT;
    using Value = ValueT;
};

template <auto Member>
FLifetimeProperty MakeProperty(const char* Name, ELifetimeCondition Condition,
                               void (*Notify)(UObject*, const void*))
{
    using Traits = TMemberTraits<decltype(Member)>;
    FLifetimeProperty Out;
    Out.Name = FName(Name);
    Out.Condition = Condition;
    Out.Address = [](UObject* Object) -> void*
    { return &(static_cast<typename Traits::Class*>(Object)->*Member); };
    Out.Notify = Notify;
    Out.Ops = OpsFor<typename Traits::Value>();
    return Out;
}
} // namespace KXReflection

namespace KXReflection
{
// Runs a change handler with the old value when it takes one, else without.
template <typename ValueT, typename ClassT, typename WithOldT, typename WithoutT>
void CallNotify(ClassT* Owner, const void* OldValue, WithOldT WithOld, WithoutT Without)
{
    if constexpr (std::is_invocable_v<WithOldT, ClassT*, const ValueT&>)
        WithOld(Owner, *static_cast<const ValueT*>(OldValue));
    else
        Without(Owner);
}
} // namespace KXReflection

#define DOREPLIFETIME(Class, Property)                                                                       \
    OutLifetimeProps.Add(KXReflection::MakeProperty<&Class::Property>(#Property, COND_None, nullptr))
#define DOREPLIFETIME_CONDITION(Class, Property, Condition)                                                  \
    OutLifetimeProps.Add(KXReflection::MakeProperty<&Class::Property>(#Property, Condition, nullptr))
// The handler is a member function of Class, run on the receiving side
// after a new value has landed; it takes no parameter, or the old value
// (const T&). The thunk's own names are prefixed so that they never shadow
// a member of the class that registers the property.
#define KX_REP_NOTIFY_THUNK(Class, Property, Handler)                                                        \
    [](UObject* KxRepObject, const void* KxRepOldValue)                                                      \
    {                                                                                                        \
        KXReflection::CallNotify<decltype(Class::Property)>(                                                 \
            static_cast<Class*>(KxRepObject), KxRepOldValue,                                                 \
            [](auto* KxRepTarget, const auto& KxRepOld) -> decltype(KxRepTarget->Handler(KxRepOld))          \
            { return KxRepTarget->Handler(KxRepOld); },                                                      \
            [](auto* KxRepTarget) { KxRepTarget->Handler(); });                                              \
    }
#define DOREPLIFETIME_WITH_NOTIFY(Class, Property, Handler)                                                  \
    OutLifetimeProps.Add(KXReflection::MakeProperty<&Class::Property>(                                       \
        #Property, COND_None, KX_REP_NOTIFY_THUNK(Class, Property, Handler)))
#define DOREPLIFETIME_CONDITION_NOTIFY(Class, Property, Condition, Handler)                                  \
    OutLifetimeProps.Add(KXReflection::MakeProperty<&Class::Property>(                                       \
        #Property, Condition, KX_REP_NOTIFY_THUNK(Class, Property, Handler)))

// Which way a remote call travels.
enum class ERemoteDirection : uint8
{
    Server, // from the owning client to the server
    Client, // from the server to the owning client
};

struct FRemoteFunction
{
    FName Name;
    ERemoteDirection Direction = ERemoteDirection::Server;
    bool bReliable = true;
    // Reads the parameters and runs the implementation; false (nothing run)
    // when the parameters are malformed.
    bool (*Invoke)(UObject* Object, FWireReader& Reader) = nullptr;
};

namespace KXReflection
{
template <typename T> using TParam = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename ClassT, typename... ParamsT>
bool InvokeWith(void (ClassT::*Method)(ParamsT...), UObject* Object, FWireReader& Reader)
{
    if (!Object) // the network layer found no target for the call
        return false;
    std::tuple<TParam<ParamsT>...> Values;
    std::apply([&Reader](auto&... Each)
               { (TWire<std::remove_reference_t<decltype(Each)>>::Read(Reader, Each), ...); },
               Values);
    if (Reader.IsBad() || !Reader.AtEnd())
        return false;
    std::apply([&](auto&... Each) { (static_cast<ClassT*>(Object)->*Method)(Each...); }, Values);
    return true;
}

template <typename... ParamsT> void WriteParams(FWireWriter& Writer, const ParamsT&... Params)
{
    (TWire<TParam<ParamsT>>::Write(Writer, Params), ...);
}

template <auto Implementation> bool Invoke(UObject* Object, FWireReader& Reader)
{
    return InvokeWith(Implementation, Object, Reader);
}

struct FRemoteRegistrar
{
    FRemoteRegistrar(UClass* Class, const FRemoteFunction& Function);
};
} // namespace KXReflection

// Registers Class::Function as a remote call: Direction Server or Client,
// Reliability true or false. The sender Class::Function itself is defined
// with KX_SEND_REMOTE (see World/RemoteCall.h).
#define IMPLEMENT_REMOTE_CALL(Class, Function, Direction, bReliable)                                         \
    namespace                                                                                                \
    {                                                                                                        \
    const KXReflection::FRemoteRegistrar KXRemote_##Class##_##Function(                                      \
        Class::StaticClass(), FRemoteFunction{FName(#Function), ERemoteDirection::Direction, bReliable,      \
                                              &KXReflection::Invoke<&Class::Function##_Implementation>});    \
    }
