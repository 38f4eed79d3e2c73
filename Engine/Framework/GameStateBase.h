#pragma once
// AGameStateBase: the state of a world's game that every machine sees. The
// game mode spawns it on the server or in a standalone game; a client gets
// it replicated. Ticks in the game-state slot of the frame.

#include "World/Actor.h"

UCLASS()
class AGameStateBase : public AActor
{
    GENERATED_BODY()

public:
    AGameStateBase();
};
