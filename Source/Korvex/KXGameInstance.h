#pragma once
// UKXGameInstance: the game's object for the whole run: options, progress,
// the nick and server address, the menu and join state and the failure text.
// Made by the engine at start-up, on every machine, and kept across worlds.
// It follows the engine's network and travel failures from Init to Shutdown.

#include "Framework/Engine.h"
#include "Framework/GameInstance.h"

UCLASS()
class UKXGameInstance : public UGameInstance
{
    GENERATED_BODY()

public:
    void Init() override;
    void Shutdown() override;

private:
    void OnNetworkFailure(UWorld* World, UNetDriver* NetDriver, ENetworkFailure::Type FailureType,
                          const FString& ErrorText);
    void OnTravelFailure(UWorld* World, ETravelFailure::Type FailureType, const FString& ErrorText);

    FDelegateHandle NetworkFailureHandle;
    FDelegateHandle TravelFailureHandle;
};
