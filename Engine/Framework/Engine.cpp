#include "Framework/Engine.h"

IMPLEMENT_CLASS(UEngine, UObject)

UEngine* GEngine = nullptr;

void UEngine::BroadcastNetworkFailure(UWorld* World, UNetDriver* NetDriver, ENetworkFailure::Type Type,
                                      const FString& Text)
{
    NetworkFailureEvent.Broadcast(World, NetDriver, Type, Text);
}

void UEngine::BroadcastTravelFailure(UWorld* World, ETravelFailure::Type Type, const FString& Text)
{
    TravelFailureEvent.Broadcast(World, Type, Text);
}
