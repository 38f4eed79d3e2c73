/*
 * Picks the route of a remote call from the net mode of the target's world, the call's direction
 * and whether that world has a sink to send through; KXRemote::Send acts on the answer.
 */
#include "World/RemoteCall.h"

KXRemote::ERoute KXRemote::RouteFor(const UObject* Target, const FRemoteFunction& Function)
{
    const UWorld* World = Target ? Target->GetWorld() : nullptr;
    if (!World || !IsValid(Target))
        return ERoute::Drop;
    const ENetMode Mode = World->GetNetMode();
    const bool bCanSend = World->GetRemoteCallSink() != nullptr;
    if (Function.Direction == ERemoteDirection::Server)
    {
        if (Mode != NM_Client)
            return ERoute::RunHere;
        return bCanSend ? ERoute::Send : ERoute::Drop;
    }
    // Calls of any direction but Server get this far.
    if (Mode == NM_Standalone)
        return ERoute::RunHere;
    if (Mode == NM_DedicatedServer || Mode == NM_ListenServer)
        return bCanSend ? ERoute::Send : ERoute::Drop;
    return ERoute::Drop;
}
