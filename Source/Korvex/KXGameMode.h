#pragma once
// AKXGameMode: the battle director, one per world on the server or in a
// single-player game (a client has none). It names the game's HUD,
// controller and game state, has no default pawn (every body is spawned by
// the game) and ticks also while the engine is paused.

#include "Framework/GameModeBase.h"

UCLASS()
class AKXGameMode : public AGameModeBase
{
    GENERATED_BODY()

public:
    AKXGameMode();

    // The engine does nothing for a new player: the game gives bodies itself.
    void HandleStartingNewPlayer_Implementation(APlayerController* NewPlayer) override;
};
