#pragma once
// UCharacterMovementComponent: moves a character's capsule (walking,
// falling, crouching, riding a base). Ticks in the movement slot of the
// frame, whether or not its character ticks; a character's subclass may put
// a subclass of it in place. Units: centimetres and seconds.

#include "World/ActorComponent.h"
#include "World/SceneComponent.h"

class ACharacter;

UCLASS()
class UCharacterMovementComponent : public UActorComponent
{
    GENERATED_BODY()

public:
    UCharacterMovementComponent();

    // The component this one moves (the character's capsule).
    void SetUpdatedComponent(USceneComponent* Component) { UpdatedComponent = Component; }
    USceneComponent* GetUpdatedComponent() const { return UpdatedComponent; }

    FVector Velocity = FVector::ZeroVector;

private:
    USceneComponent* UpdatedComponent = nullptr;
};
