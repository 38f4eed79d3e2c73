/*
 * Turns calls made with any world object into calls on that object's world, game mode or engine.
 * WorldOf does the first step for the world calls, and a null result ends them early with null,
 * false or no action. Travel and quitting are only requested here and carried out later by the
 * engine. The option calls need no world: they parse the text through FURL.
 */
#include "Framework/GameplayStatics.h"
#include "Framework/Controller.h"
#include "Framework/Engine.h"
#include "Framework/GameModeBase.h"
#include "Net/NetURL.h"
#include "World/World.h"

namespace
{
UWorld* WorldOf(const UObject* Object)
{
    return Object ? Object->GetWorld() : nullptr;
}
} // namespace

void UGameplayStatics::OpenLevel(const UObject* WorldContextObject, FName LevelName, bool bAbsolute,
                                 const FString& Options)
{
    UWorld* World = WorldOf(WorldContextObject);
    if (!World)
        return;
    FString URL = LevelName.ToString();
    // Adds the separator only when it is missing: "/Engine/Maps/Entry" with "Side=1" or with
    // "?Side=1" both give "/Engine/Maps/Entry?Side=1".
    if (!Options.IsEmpty())
        URL += Options.StartsWith("?") ? Options : FString("?") + Options;
    World->SetPendingTravel(URL, bAbsolute);
}

UGameInstance* UGameplayStatics::GetGameInstance(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? World->GetGameInstance() : nullptr;
}

AGameModeBase* UGameplayStatics::GetGameMode(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? World->GetAuthGameMode() : nullptr;
}

AGameStateBase* UGameplayStatics::GetGameState(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World ? World->GetGameState() : nullptr;
}

APlayerController* UGameplayStatics::GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex)
{
    UWorld* World = WorldOf(WorldContextObject);
    // IsValidIndex turns away a negative index as well as one past the end, so a caller may count
    // up until it gets null.
    if (!World || !World->GetPlayerControllers().IsValidIndex(PlayerIndex))
        return nullptr;
    return World->GetPlayerControllers()[PlayerIndex];
}

bool UGameplayStatics::SetGamePaused(const UObject* WorldContextObject, bool bPaused)
{
    UWorld* World = WorldOf(WorldContextObject);
    AGameModeBase* Mode = World ? World->GetAuthGameMode() : nullptr;
    // Without a game mode, as on a client, the pause state cannot be changed from here and the
    // answer is false.
    if (!Mode)
        return false;
    // No controller is named as the one pausing, so an override of SetPause must accept null.
    return bPaused ? Mode->SetPause(nullptr) : Mode->ClearPause();
}

bool UGameplayStatics::IsGamePaused(const UObject* WorldContextObject)
{
    UWorld* World = WorldOf(WorldContextObject);
    return World && World->IsPaused();
}

void UKismetSystemLibrary::QuitGame(const UObject* WorldContextObject, APlayerController* SpecificPlayer)
{
    (void)WorldContextObject;
    (void)SpecificPlayer;
    if (GEngine)
        GEngine->RequestExit();
}

FString UGameplayStatics::ParseOption(const FString& Options, const FString& Key)
{
    // The whole text is parsed again on each call; code that reads many options can keep one FURL
    // instead.
    return FURL::FromOptions(Options).GetOption(Key);
}

bool UGameplayStatics::HasOption(const FString& Options, const FString& Key)
{
    return FURL::FromOptions(Options).HasOption(Key);
}

int32 UGameplayStatics::GetIntOption(const FString& Options, const FString& Key, int32 DefaultValue)
{
    return FURL::FromOptions(Options).GetIntOption(Key, DefaultValue);
}
