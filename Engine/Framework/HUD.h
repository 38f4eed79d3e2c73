#pragma once
// AHUD: the drawing on top of a local player's view. One per local player
// controller, spawned for it; DrawHUD runs in the frame's HUD slot, also
// while paused. Client side.
// - Canvas is live only while DrawHUD runs; outside it, and throughout when
//   nothing can be drawn (a headless run, no game viewport), it is null.

#include "World/Actor.h"

class APlayerController;
class UCanvas;
class UWorld;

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

namespace KXEngine
{
// The HUD slot: every local controller's HUD draws (DrawHUD) onto the
// world's canvas, which builds the frame's draw list for the renderer
// (FCanvasFrame); without a viewport the HUDs still run, with no canvas.
void DrawHUDs(UWorld& World);
} // namespace KXEngine
