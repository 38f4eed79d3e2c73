#pragma once
// AKXPlayerController: a person's controller, on the server for every player
// and on each player's own machine, where it drives the local frame.

#include "Framework/Controller.h"

UCLASS()
class AKXPlayerController : public APlayerController
{
    GENERATED_BODY()
};
