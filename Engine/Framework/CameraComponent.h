#pragma once
// UCameraComponent: a point of view, looking along its X axis, with a
// horizontal field of view in degrees. ACameraActor: an actor that is a
// camera. The view of a local player comes from the camera of its view
// target, computed in the camera slot of the frame.

#include "World/Actor.h"
#include "World/SceneComponent.h"

struct FMinimalViewInfo
{
    FVector Location = FVector::ZeroVector;
    FRotator Rotation = FRotator::ZeroRotator;
    float FOV = 90.0f; // horizontal, degrees
};

UCLASS()
class UCameraComponent : public USceneComponent
{
    GENERATED_BODY()

public:
    void SetFieldOfView(float InFieldOfView) { FieldOfView = InFieldOfView; }
    virtual void GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView) const;

    float FieldOfView = 90.0f;
    // Kept as data: the game sets the camera's rotation itself.
    bool bUsePawnControlRotation = false;
};

UCLASS()
class ACameraActor : public AActor
{
    GENERATED_BODY()

public:
    ACameraActor();
    UCameraComponent* GetCameraComponent() const { return CameraComponent; }

private:
    UCameraComponent* CameraComponent = nullptr;
};
