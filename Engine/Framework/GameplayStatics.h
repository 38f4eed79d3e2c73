#pragma once
// UGameplayStatics: the game's ways into the engine from any object of a
// world: its game instance, mode, state and controllers, pause and opening
// a map. Every call accepts a null or world-less object and then does nothing
// (or answers null).

#include "Core/Name.h"
#include "Core/String.h"

class AGameModeBase;
class AGameStateBase;
class APlayerController;
class UGameInstance;
class UObject;

class UGameplayStatics
{
public:
    // Opens a map ("/Engine/Maps/Entry") at the end of the frame, also while paused.
    static void OpenLevel(const UObject* WorldContextObject, FName LevelName, bool bAbsolute = true,
                          const FString& Options = FString());
    static UGameInstance* GetGameInstance(const UObject* WorldContextObject);
    static AGameModeBase* GetGameMode(const UObject* WorldContextObject);
    static AGameStateBase* GetGameState(const UObject* WorldContextObject);
    // The PlayerIndex-th player controller in the order they joined.
    static APlayerController* GetPlayerController(const UObject* WorldContextObject, int32 PlayerIndex);
    static bool SetGamePaused(const UObject* WorldContextObject, bool bPaused);

    // Options of a connection ("?Nick=Ann?Side=1"): keys ignore case, values
    // are capped in length; an integer option that is missing or not a whole
    // number is DefaultValue.
    static FString ParseOption(const FString& Options, const FString& Key);
    static bool HasOption(const FString& Options, const FString& Key);
    static int32 GetIntOption(const FString& Options, const FString& Key, int32 DefaultValue);
    static bool IsGamePaused(const UObject* WorldContextObject);
};

// Quitting, from anywhere: the engine loop ends at the end of the frame.
class UKismetSystemLibrary
{
public:
    static void QuitGame(const UObject* WorldContextObject, APlayerController* SpecificPlayer = nullptr);
};
