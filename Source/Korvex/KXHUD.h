#pragma once
// AKXHUD: the battle display of a local player, drawn every frame.

#include "Framework/HUD.h"

UCLASS()
class AKXHUD : public AHUD
{
    GENERATED_BODY()
};
