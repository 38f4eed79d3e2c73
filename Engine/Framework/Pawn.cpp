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

void APawn::AddMovementInput(FVector WorldDirection, float ScaleValue, bool bForce)
{
    if (!bForce && IsMoveInputIgnored())
        return;
    const FVector Input = WorldDirection * double(ScaleValue);
    if (Input.IsFinite())
        ControlInputVector += Input;
}

FVector APawn::ConsumeMovementInputVector()
{
    LastControlInputVector = ControlInputVector;
    ControlInputVector = FVector::ZeroVector;
    return LastControlInputVector;
}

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
    {
        CharacterMovement->SetUpdatedComponent(CapsuleComponent);
        CharacterMovement->SetCharacterOwner(this);
    }
}

FVector ACharacter::GetVelocity() const
{
    return CharacterMovement ? CharacterMovement->Velocity : FVector::ZeroVector;
}

void ACharacter::Crouch(bool bClientSimulation)
{
    (void)bClientSimulation;
    if (CharacterMovement && CanCrouch())
        CharacterMovement->bWantsToCrouch = true;
}

void ACharacter::UnCrouch(bool bClientSimulation)
{
    (void)bClientSimulation;
    if (CharacterMovement)
        CharacterMovement->bWantsToCrouch = false;
}

bool ACharacter::CanCrouch() const
{
    return !bIsCrouched && CharacterMovement && CharacterMovement->CanEverCrouch() && CapsuleComponent;
}

void ACharacter::OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust)
{
    (void)ScaledHalfHeightAdjust;
    // The capsule's centre dropped: the mesh anchor rises in it to stay put.
    if (Mesh)
        Mesh->SetRelativeLocation(Mesh->GetRelativeLocation() + FVector(0.0, 0.0, HalfHeightAdjust));
}

void ACharacter::OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust)
{
    (void)ScaledHalfHeightAdjust;
    if (Mesh)
        Mesh->SetRelativeLocation(Mesh->GetRelativeLocation() - FVector(0.0, 0.0, HalfHeightAdjust));
}

void ACharacter::Jump()
{
    bPressedJump = true;
}

void ACharacter::StopJumping()
{
    bPressedJump = false;
}

bool ACharacter::CanJump() const
{
    return !bIsCrouched && CharacterMovement && CharacterMovement->JumpZVelocity > 0.0f &&
           CharacterMovement->IsMovingOnGround() && CharacterMovement->CanAttemptJump();
}

void ACharacter::Landed(const FHitResult& Hit)
{
    (void)Hit;
}

void ACharacter::SetBase(UPrimitiveComponent* NewBase, FName BoneName, bool bNotifyActor)
{
    (void)bNotifyActor;
    if (!IsValid(NewBase) || NewBase->GetOwner() == this)
        NewBase = nullptr;
    if (MovementBase.Get() == NewBase)
        return;
    MovementBase = NewBase;
    BasedBoneName = NewBase ? BoneName : NAME_None;
    if (CharacterMovement)
        CharacterMovement->SaveBaseLocation();
}
