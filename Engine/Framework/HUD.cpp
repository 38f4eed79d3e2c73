/*
 * Runs the HUD slot of a frame and fills in the small camera classes. DrawHUDs gathers the local
 * HUDs, opens one canvas pass that they all share, lets each draw in controller order, then closes
 * the pass and applies the mouse cursor.
 */
#include "Framework/HUD.h"

#include "Canvas/CanvasFrame.h"
#include "Framework/CameraComponent.h"
#include "Framework/Commandlet.h"
#include "Framework/Controller.h"
#include "World/World.h"

IMPLEMENT_CLASS(AHUD, AActor)
IMPLEMENT_CLASS(UCommandlet, UObject)
IMPLEMENT_CLASS(UCameraComponent, USceneComponent)
IMPLEMENT_CLASS(ACameraActor, AActor)

AHUD::AHUD()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.bTickEvenWhenPaused = true;
}

void KXEngine::DrawHUDs(UWorld& World)
{
    // The HUDs are gathered first, so drawing code that adds or removes controllers does not
    // disturb the loop over them.
    TArray<AHUD*> HUDs;
    for (APlayerController* Each : World.GetPlayerControllers())
        if (IsValid(Each) && Each->IsLocalController() && IsValid(Each->GetHUD()))
            HUDs.Add(Each->GetHUD());
    // A world that already has a canvas frame still gets its pass, even with no HUD left to draw.
    if (HUDs.IsEmpty() && !FCanvasFrame::Find(World))
        return;
    FCanvasFrame& Frame = FCanvasFrame::FindOrAdd(World);
    UCanvas* Canvas = Frame.BeginPass(World);
    for (AHUD* Each : HUDs)
    {
        if (!IsValid(Each))
            continue; // destroyed by an earlier HUD's drawing
        Each->Canvas = Canvas;
        Each->DrawHUD();
        Each->Canvas = nullptr;
    }
    Frame.EndPass();
    ApplyMouseCursor(World);
}

void UCameraComponent::GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView) const
{
    (void)DeltaTime;
    DesiredView.Location = GetComponentLocation();
    DesiredView.Rotation = GetComponentRotation();
    DesiredView.FOV = FieldOfView;
}

ACameraActor::ACameraActor()
{
    CameraComponent = CreateDefaultSubobject<UCameraComponent>("CameraComponent");
    SetRootComponent(CameraComponent);
}
