#include "Movement/CharacterMovementComponent.h"

IMPLEMENT_CLASS(UCharacterMovementComponent, UActorComponent)

UCharacterMovementComponent::UCharacterMovementComponent()
{
    PrimaryComponentTick.bCanEverTick = true;
    PrimaryComponentTick.Phase = EWorldPhase::Movement;
}
