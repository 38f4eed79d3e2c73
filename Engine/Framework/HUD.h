#pragma once
// AHUD: the drawing on top of a local player's view. One per local player
// controller, spawned for it; DrawHUD runs in the frame's HUD slot, also
// while paused. Canvas is null when nothing can be drawn (a headless run).

#include "World/Actor.h"

class APlayerController;
class UCanvas;

UCLASS()
class AHUD : public AActor
{
    GENERATED_BODY()

public:
    AHUD();

    virtual void DrawHUD() {}
    APlayerController* GetOwningPlayerController() const { return PlayerOwner; }

    APlayerController* PlayerOwner = nullptr;
    UCanvas* Canvas = nullptr;
};
