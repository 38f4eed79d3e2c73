/*
 * Gives a world its default rules: which classes to spawn, how a player gets a controller, and
 * when the game may pause. InitGameState spawns the game state and registers it with the world.
 * Login spawns a controller and lets InitNewPlayer accept or refuse it; PostLogin is a separate
 * call that the caller makes once Login has succeeded. Pausing is a flag on the world, which these
 * methods set and clear.
 */
#include "Framework/GameModeBase.h"
#include "Framework/Controller.h"
#include "Framework/GameStateBase.h"
#include "Framework/HUD.h"
#include "World/World.h"

IMPLEMENT_CLASS(AGameModeBase, AActor)
IMPLEMENT_CLASS(AGameStateBase, AActor)

AGameModeBase::AGameModeBase()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.Phase = EWorldPhase::GameMode;
    GameStateClass = AGameStateBase::StaticClass();
    PlayerControllerClass = APlayerController::StaticClass();
    HUDClass = AHUD::StaticClass();
}

void AGameModeBase::InitGameState()
{
    UWorld* World = GetWorld();
    // A second call keeps the game state already spawned, so the world's pointer to it stays the
    // same.
    if (!World || GameState)
        return;
    FActorSpawnParameters Params;
    Params.Owner = this;
    // A cleared GameStateClass falls back to the base class, so the world still gets a game state.
    UClass* Class = GameStateClass ? GameStateClass.Get() : AGameStateBase::StaticClass();
    GameState = World->SpawnActor<AGameStateBase>(Class, FTransform::Identity, Params);
    World->SetGameState(GameState);
}

void AGameModeBase::PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                             FString& ErrorMessage)
{
    (void)Options;
    (void)Address;
    (void)UniqueId;
    (void)ErrorMessage;
}

APlayerController* AGameModeBase::Login(const FString& Options, const FUniqueNetIdRepl& UniqueId,
                                        FString& ErrorMessage)
{
    UWorld* World = GetWorld();
    if (!World)
    {
        ErrorMessage = "No world to join.";
        return nullptr;
    }
    UClass* Class = PlayerControllerClass ? PlayerControllerClass.Get() : APlayerController::StaticClass();
    APlayerController* Controller = World->SpawnActor<APlayerController>(Class, FTransform::Identity);
    if (!Controller)
    {
        ErrorMessage = "Could not make a player controller.";
        return nullptr;
    }
    // This overwrites whatever text the caller passed in, so after a success ErrorMessage is
    // empty.
    ErrorMessage = InitNewPlayer(Controller, UniqueId, Options);
    if (!ErrorMessage.IsEmpty())
    {
        // The controller is already in the world by now, so a refusal has to destroy it or it
        // would stay there without a player.
        Controller->Destroy();
        return nullptr;
    }
    return Controller;
}

FString AGameModeBase::InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                                     const FString& Options, const FString& Portal)
{
    (void)NewPlayerController;
    (void)UniqueId;
    (void)Options;
    (void)Portal;
    return FString();
}

void AGameModeBase::PostLogin(APlayerController* NewPlayer)
{
    if (!NewPlayer)
        return;
    // Only a local controller gets its HUD here; for a remote one FNetGame::GetHUDClassPath gives
    // the class as a path.
    if (NewPlayer->IsLocalController())
        NewPlayer->ClientSetHUD(HUDClass);
    HandleStartingNewPlayer(NewPlayer);
}

void AGameModeBase::Logout(AController* Exiting)
{
    (void)Exiting;
}

bool AGameModeBase::AllowPausing() const
{
    return GetNetMode() == NM_Standalone;
}

bool AGameModeBase::SetPause(APlayerController* PC)
{
    (void)PC;
    UWorld* World = GetWorld();
    if (!World || !AllowPausing())
        return false;
    World->SetPaused(true);
    return true;
}

// Unlike SetPause this does not ask AllowPausing, so a paused world can be resumed in any net
// mode.
bool AGameModeBase::ClearPause()
{
    UWorld* World = GetWorld();
    if (!World)
        return false;
    World->SetPaused(false);
    return true;
}

AGameStateBase::AGameStateBase()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.Phase = EWorldPhase::GameState;
    bReplicates = true;
    bAlwaysRelevant = true;
}
