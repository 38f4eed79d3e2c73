#include "Framework/HUD.h"
#include "Framework/CameraComponent.h"
#include "Framework/Commandlet.h"

IMPLEMENT_CLASS(AHUD, AActor)
IMPLEMENT_CLASS(UCommandlet, UObject)
IMPLEMENT_CLASS(UCameraComponent, USceneComponent)
IMPLEMENT_CLASS(ACameraActor, AActor)

AHUD::AHUD()
{
    PrimaryActorTick.bCanEverTick = true;
    PrimaryActorTick.bTickEvenWhenPaused = true;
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
