#include "Framework/Pawn.h"
#include "Framework/Controller.h"
#include "Movement/CharacterMovementComponent.h"
#include "World/PrimitiveComponent.h"

IMPLEMENT_CLASS(APawn, AActor)
IMPLEMENT_CLASS(ACharacter, APawn)

APawn::APawn() {}

AController* APawn::GetController() const
{
    return Controller.Get();
}

bool APawn::IsLocallyControlled() const
{
    const AController* Current = GetController();
    return Current && Current->IsLocalController();
}

FRotator APawn::GetControlRotation() const
{
    const AController* Current = GetController();
    return Current ? Current->GetControlRotation() : FRotator::ZeroRotator;
}

void APawn::PossessedBy(AController* NewController)
{
    (void)NewController;
}

void APawn::UnPossessed() {}

void APawn::EndPlay(EEndPlayReason::Type Reason)
{
    if (Reason == EEndPlayReason::Destroyed)
        if (AController* Current = GetController())
            Current->UnPossess();
    AActor::EndPlay(Reason);
}

ACharacter::ACharacter()
{
    MakeComponents(UCharacterMovementComponent::StaticClass());
}

ACharacter::ACharacter(UClass* MovementClass)
{
    MakeComponents(MovementClass);
}

void ACharacter::MakeComponents(UClass* MovementClass)
{
    CapsuleComponent = CreateDefaultSubobject<UCapsuleComponent>("CollisionCylinder");
    CapsuleComponent->InitCapsuleSize(34.0, 88.0);
    CapsuleComponent->SetCollisionObjectType(ECC_Pawn);
    SetRootComponent(CapsuleComponent);
    Mesh = CreateDefaultSubobject<USceneComponent>("CharacterMesh0");
    Mesh->SetupAttachment(CapsuleComponent);
    UClass* Movement = MovementClass && MovementClass->IsChildOf(UCharacterMovementComponent::StaticClass())
                           ? MovementClass
                           : UCharacterMovementComponent::StaticClass();
    CharacterMovement = NewObject<UCharacterMovementComponent>(this, Movement, "CharMoveComp");
    if (CharacterMovement)
        CharacterMovement->SetUpdatedComponent(CapsuleComponent);
}
