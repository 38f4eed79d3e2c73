#include "KXGameInstance.h"

IMPLEMENT_CLASS(UKXGameInstance, UGameInstance)

void UKXGameInstance::Init()
{
    UGameInstance::Init();
    if (GEngine)
    {
        NetworkFailureHandle =
            GEngine->OnNetworkFailure().AddUObject(this, &UKXGameInstance::OnNetworkFailure);
        TravelFailureHandle = GEngine->OnTravelFailure().AddUObject(this, &UKXGameInstance::OnTravelFailure);
    }
}

void UKXGameInstance::Shutdown()
{
    if (GEngine)
    {
        if (NetworkFailureHandle.IsValid())
            GEngine->OnNetworkFailure().Remove(NetworkFailureHandle);
        if (TravelFailureHandle.IsValid())
            GEngine->OnTravelFailure().Remove(TravelFailureHandle);
    }
    NetworkFailureHandle.Reset();
    TravelFailureHandle.Reset();
    UGameInstance::Shutdown();
}

void UKXGameInstance::OnNetworkFailure(UWorld* World, UNetDriver* NetDriver,
                                       ENetworkFailure::Type FailureType, const FString& ErrorText)
{
    (void)World;
    (void)NetDriver;
    (void)FailureType;
    (void)ErrorText;
}

void UKXGameInstance::OnTravelFailure(UWorld* World, ETravelFailure::Type FailureType,
                                      const FString& ErrorText)
{
    (void)World;
    (void)FailureType;
    (void)ErrorText;
}
