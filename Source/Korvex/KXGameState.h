#pragma once
// AKXGameState: the replicated state of a battle, seen by every machine.
// Spawned by the director on the server or in a single-player game.

#include "Framework/GameStateBase.h"

UCLASS()
class AKXGameState : public AGameStateBase
{
    GENERATED_BODY()
};
