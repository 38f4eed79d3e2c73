/*
 * Carries possession, input and network traffic between a controller and the movement component
 * that actually moves the character. Input, jump and crouch calls only store wishes here, and the
 * movement component fetches or clears them through the ICharacterMovementOwner overrides when it
 * steps. A client's moves leave through SendMoveToServer and arrive in the ServerMove
 * implementations; acknowledgements and corrections come back the same way through the Client
 * calls. Gaining or losing a controller resets the prediction data, so both ends start afresh.
 * CharacterMovement is checked for null before each use, which leaves a character without one
 * inert.
 */
#include "Framework/Pawn.h"
#include "Framework/Controller.h"
#include "Movement/CharacterMovementComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/RemoteCall.h"

IMPLEMENT_CLASS(APawn, AActor)
IMPLEMENT_CLASS(ACharacter, APawn)
IMPLEMENT_REMOTE_CALL(ACharacter, ServerMove, Server, false)
IMPLEMENT_REMOTE_CALL(ACharacter, ServerMoveDual, Server, false)
IMPLEMENT_REMOTE_CALL(ACharacter, ClientAckGoodMove, Client, false)
IMPLEMENT_REMOTE_CALL(ACharacter, ClientAdjustPosition, Client, false)

namespace
{
// A remote player's controller on a server: its pawn moves by that player's moves.
bool IsRemotePlayer(const AController* Controller)
{
    // No controller counts as standalone, so the result is false. On a listen server the host's
    // own controller is local and also gives false; a controller that is not an APlayerController
    // does too.
    const ENetMode Mode = Controller ? Controller->GetNetMode() : NM_Standalone;
    return (Mode == NM_DedicatedServer || Mode == NM_ListenServer) && Cast<APlayerController>(Controller) &&
           !Controller->IsLocalController();
}
} // namespace

APawn::APawn() {}

// The pointer is weak, so a controller that no longer exists reads as null here and callers need
// only the null check.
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

void APawn::UnPossessed()
{
    // The controller's connection owned the pawn through it: it calls the pawn's server calls no more.
    SetOwner(nullptr);
}

void APawn::AddMovementInput(FVector WorldDirection, float ScaleValue, bool bForce)
{
    if (!bForce && IsMoveInputIgnored())
        return;
    // Calls add up without a clamp: two calls along (1,0,0) at scale 1 leave (2,0,0) pending. The
    // finite check guards the sum, since one NaN added to it would stay until the next consume.
    const FVector Input = WorldDirection * double(ScaleValue);
    if (Input.IsFinite())
        ControlInputVector += Input;
}

FVector APawn::ConsumeMovementInputVector()
{
    // Saved before the clear, so GetLastMovementInputVector still reports what this step took. A
    // second call with no input in between returns zero and overwrites that record with zero.
    LastControlInputVector = ControlInputVector;
    ControlInputVector = FVector::ZeroVector;
    return LastControlInputVector;
}

void APawn::EndPlay(EEndPlayReason::Type Reason)
{
    // Only a destroyed pawn releases its controller; other end reasons leave the possession as it
    // is. It runs before the base EndPlay, while the pawn is still intact for the UnPossess
    // callbacks.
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
    SetReplicateMovement(true);
    // The capsule comes first because the mesh attaches to it and the movement component is told
    // to move it.
    CapsuleComponent = CreateDefaultSubobject<UCapsuleComponent>("CollisionCylinder");
    CapsuleComponent->InitCapsuleSize(34.0, 88.0);
    CapsuleComponent->SetCollisionObjectType(ECC_Pawn);
    SetRootComponent(CapsuleComponent);
    Mesh = CreateDefaultSubobject<USceneComponent>("CharacterMesh0");
    Mesh->SetupAttachment(CapsuleComponent);
    // A null class, or one not derived from UCharacterMovementComponent, falls back to the
    // standard component instead of failing.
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
    // Not gated by CanCrouch, which is false while crouched and would block standing up.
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
    // Exact reverse of OnStartCrouch: a rise of 40 is taken off again, so both must receive the
    // same adjustment or the mesh drifts.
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
    // An invalid component or one of the character's own turns into no base, so the old base is
    // dropped too, not kept.
    if (!IsValid(NewBase) || NewBase->GetOwner() == this)
        NewBase = nullptr;
    if (MovementBase.Get() == NewBase)
        return;
    MovementBase = NewBase;
    BasedBoneName = NewBase ? BoneName : NAME_None;
    // Runs after MovementBase is set, so GetMovementBase already gives the new base when its
    // location is saved.
    if (CharacterMovement)
        CharacterMovement->SaveBaseLocation();
}

void ACharacter::GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const
{
    APawn::GetLifetimeReplicatedProps(OutLifetimeProps);
    DOREPLIFETIME_CONDITION_NOTIFY(ACharacter, bIsCrouched, COND_SkipOwner, OnRep_IsCrouched);
}

void ACharacter::PossessedBy(AController* NewController)
{
    APawn::PossessedBy(NewController);
    if (!CharacterMovement)
        return;
    // Prediction data gathered under an earlier controller must not be carried into the new
    // possession.
    CharacterMovement->ResetPredictionData();
    if (IsRemotePlayer(NewController))
        CharacterMovement->bWaitForMoves = true;
}

void ACharacter::UnPossessed()
{
    APawn::UnPossessed();
    if (!CharacterMovement)
        return;
    CharacterMovement->ResetPredictionData();
    // The controller is not passed in, so the net mode alone decides. A server's pawn stops
    // waiting for moves that will no longer come; a client's flag is left alone.
    const ENetMode Mode = GetNetMode();
    if (Mode == NM_DedicatedServer || Mode == NM_ListenServer)
        CharacterMovement->bWaitForMoves = false;
}

void ACharacter::OnRep_IsCrouched()
{
    if (!CharacterMovement)
        return;
    // The movement makes the change itself, with the capsule and the callbacks.
    const bool bNowCrouched = bIsCrouched;
    // The new value is already in place, and CanCrouch refuses while bIsCrouched is true. For an
    // arriving true, the flag goes back to false, Crouch(true) runs as a real change, and the flag
    // ends true.
    bIsCrouched = !bNowCrouched;
    if (bNowCrouched)
        CharacterMovement->Crouch(true);
    else
        CharacterMovement->UnCrouch(true);
    // Set again whatever the movement did, so the replicated state has the last word.
    bIsCrouched = bNowCrouched;
}

void ACharacter::OnReplicatedMovement(const FVector& Location, const FRotator& Rotation,
                                      const FVector& Velocity)
{
    // Without a movement component there is nothing to smooth with: the actor jumps straight to
    // the new place and the velocity is dropped.
    if (CharacterMovement)
        CharacterMovement->ApplyReplicatedMovement(Location, Rotation, Velocity);
    else
        SetActorLocationAndRotation(Location, Rotation, false, nullptr, ETeleportType::TeleportPhysics);
}

void ACharacter::ServerMove(const FCharacterNetMove& Move)
{
    KX_SEND_REMOTE(ServerMove, Move);
}

void ACharacter::ServerMove_Implementation(const FCharacterNetMove& Move)
{
    if (CharacterMovement)
        CharacterMovement->ServerMove_Implementation(Move);
}

void ACharacter::ServerMoveDual(const FCharacterNetMove& OldMove, const FCharacterNetMove& NewMove)
{
    KX_SEND_REMOTE(ServerMoveDual, OldMove, NewMove);
}

void ACharacter::ServerMoveDual_Implementation(const FCharacterNetMove& OldMove,
                                               const FCharacterNetMove& NewMove)
{
    if (!CharacterMovement)
        return;
    // Older move first, so the moves are handed over in the order they were made.
    CharacterMovement->ServerMove_Implementation(OldMove); // already performed unless its packet was lost
    CharacterMovement->ServerMove_Implementation(NewMove);
}

void ACharacter::ClientAckGoodMove(double TimeStamp)
{
    KX_SEND_REMOTE(ClientAckGoodMove, TimeStamp);
}

void ACharacter::ClientAckGoodMove_Implementation(double TimeStamp)
{
    if (CharacterMovement)
        CharacterMovement->ClientAckGoodMove_Implementation(TimeStamp);
}

void ACharacter::ClientAdjustPosition(const FCharacterMoveCorrection& Correction)
{
    KX_SEND_REMOTE(ClientAdjustPosition, Correction);
}

void ACharacter::ClientAdjustPosition_Implementation(const FCharacterMoveCorrection& Correction)
{
    if (CharacterMovement)
        CharacterMovement->ClientAdjustPosition_Implementation(Correction);
}

void ACharacter::SendMoveToServer(const FCharacterNetMove* OldMove, const FCharacterNetMove& NewMove)
{
    // The older move is optional; when present it travels along with the new one, giving it a
    // second chance to arrive over an unreliable call.
    if (OldMove)
        ServerMoveDual(*OldMove, NewMove);
    else
        ServerMove(NewMove);
}

void ACharacter::SetMoveControlRotation(const FRotator& Rotation)
{
    // With no controller the rotation is dropped, as the pawn keeps none of its own.
    if (AController* Current = GetController())
        Current->SetControlRotation(Rotation);
}
