#include "KXGameMode.h"

#include "KXGameState.h"
#include "KXHUD.h"
#include "KXPlayerController.h"

IMPLEMENT_CLASS(AKXGameMode, AGameModeBase)

AKXGameMode::AKXGameMode()
{
    HUDClass = AKXHUD::StaticClass();
    PlayerControllerClass = AKXPlayerController::StaticClass();
    GameStateClass = AKXGameState::StaticClass();
    DefaultPawnClass = nullptr;
    bUseSeamlessTravel = false;
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.bTickEvenWhenPaused = true;
}

void AKXGameMode::HandleStartingNewPlayer_Implementation(APlayerController* NewPlayer)
{
    (void)NewPlayer;
}
