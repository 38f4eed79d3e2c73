#pragma once
// Sending remote calls. A remote call's sender is defined next to its
// registration:
//     void AKXPlayerController::ServerOrder(int32 Order) { KX_SEND_REMOTE(ServerOrder, Order); }
//     IMPLEMENT_REMOTE_CALL(AKXPlayerController, ServerOrder, Server, true)
// - Where the target is local (a standalone game, a server call made on the
//   server) the implementation runs at once.
// - Otherwise the parameters are written and handed to the world's network
//   layer: a server call from a client, a client call from the server.
// - A call with nowhere to go (no network layer, no connection, a client
//   call made on a client) is dropped, never run where it stands.

#include "Core/Object.h"
#include "World/World.h"

#include <type_traits>

namespace KXRemote
{
enum class ERoute : uint8
{
    RunHere,
    Send,
    Drop,
};

ERoute RouteFor(const UObject* Target, const FRemoteFunction& Function);

template <typename ClassT, typename... ParamsT, typename... ArgsT>
void Send(ClassT* Target, const FName& Name, void (ClassT::*Implementation)(ParamsT...), ArgsT&&... Args)
{
    const FRemoteFunction* Function = Target ? Target->GetClass()->FindRemoteFunction(Name) : nullptr;
    check(Function); // every sender has its IMPLEMENT_REMOTE_CALL
    if (!Function)
        return;
    switch (RouteFor(Target, *Function))
    {
    case ERoute::RunHere:
        (Target->*Implementation)(std::forward<ArgsT>(Args)...);
        break;
    case ERoute::Send:
    {
        FRemoteCallSink* Sink = Target->GetWorld()->GetRemoteCallSink();
        FWireWriter Writer(Sink->GetObjectMap());
        KXReflection::WriteParams<KXReflection::TParam<ParamsT>...>(Writer, Args...);
        Sink->SendRemoteCall(Target, *Function, Writer.GetBuffer());
        break;
    }
    case ERoute::Drop:
        break;
    }
}
} // namespace KXRemote

#define KX_SEND_REMOTE(Function, ...)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        static const FName KXRemoteName(#Function);                                                          \
        KXRemote::Send(this, KXRemoteName,                                                                   \
                       &std::remove_pointer_t<decltype(this)>::Function##_Implementation __VA_OPT__(, )      \
                           __VA_ARGS__);                                                                     \
    } while (false)
