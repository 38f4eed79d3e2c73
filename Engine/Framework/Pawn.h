#pragma once
// APawn: an actor a controller can possess. ACharacter: a pawn that walks,
// with a capsule as its root, a mesh anchor below it and a character
// movement component, whose class a subclass may replace by handing its own
// to ACharacter's constructor.
// - AddMovementInput sums world directions (times their scale) until the
//   movement takes them at its next step; non-finite input is dropped. It
//   works with no controller at all.
// - Crouch, UnCrouch, Jump and StopJumping set wishes that the movement
//   carries out at its next step; OnStartCrouch and OnEndCrouch follow the
//   capsule's change (the mesh anchor stays where it was in the world).
// - SetBase keeps the component the character stands on, or refuses it; a
//   character never stands on its own components.
// - Networking: a character replicates its movement (when it replicates at
//   all) and its crouch state, which reaches other machines' copies only
//   and runs their crouch callbacks there. Possessed on a server by a remote
//   player's controller, it waits for that player's moves (ServerMove,
//   ServerMoveDual, unreliable) and answers them (ClientAckGoodMove,
//   ClientAdjustPosition, unreliable); the control rotation of each move is
//   handed to the controller. A pawn let go has no owner any more, so its
//   former player's connection can no longer call its server calls.

#include "Movement/CharacterMovementComponent.h"
#include "World/Actor.h"

class AController;
class UCapsuleComponent;
class UPrimitiveComponent;
class USceneComponent;
class UClass;

UCLASS()
class APawn : public AActor
{
    GENERATED_BODY()

public:
    APawn();

    AController* GetController() const;
    template <typename T> T* GetController() const { return Cast<T>(GetController()); }
    bool IsLocallyControlled() const;
    FRotator GetControlRotation() const;
    virtual void PossessedBy(AController* NewController);
    virtual void UnPossessed();

    // Movement input, in world space; ScaleValue 1 is full input.
    void AddMovementInput(FVector WorldDirection, float ScaleValue = 1.0f, bool bForce = false);
    FVector GetPendingMovementInputVector() const { return ControlInputVector; }
    FVector GetLastMovementInputVector() const { return LastControlInputVector; }
    // The input summed since the last call, which clears it.
    FVector ConsumeMovementInputVector();
    // No controller of this engine ignores move input; kept for subclasses.
    virtual bool IsMoveInputIgnored() const { return false; }

    // Kept as data: this engine never possesses a pawn by itself.
    enum class EAutoPossessAI : uint8
    {
        Disabled,
        PlacedInWorld,
        Spawned,
        PlacedInWorldOrSpawned,
    };
    EAutoPossessAI AutoPossessAI = EAutoPossessAI::Disabled;
    bool bUseControllerRotationPitch = false;
    bool bUseControllerRotationYaw = false;
    bool bUseControllerRotationRoll = false;

protected:
    void EndPlay(EEndPlayReason::Type Reason) override;

private:
    friend class AController;
    TWeakObjectPtr<AController> Controller;
    FVector ControlInputVector = FVector::ZeroVector;
    FVector LastControlInputVector = FVector::ZeroVector;
};

UCLASS()
class ACharacter : public APawn, public ICharacterMovementOwner
{
    GENERATED_BODY()

public:
    ACharacter();

    UCapsuleComponent* GetCapsuleComponent() const { return CapsuleComponent; }
    USceneComponent* GetMesh() const { return Mesh; }
    UCharacterMovementComponent* GetCharacterMovement() const { return CharacterMovement; }
    FVector GetVelocity() const override;

    // Crouching: a wish the movement carries out (CanCrouch says whether it may).
    virtual void Crouch(bool bClientSimulation = false);
    virtual void UnCrouch(bool bClientSimulation = false);
    virtual bool CanCrouch() const;
    void OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) override;
    void OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) override;

    // Jumping: Jump asks for a jump at the next step, which takes the wish.
    virtual void Jump();
    virtual void StopJumping();
    // On walkable ground, not crouched, with a jump speed.
    bool CanJump() const override;
    // The movement has just landed the character on walkable ground.
    void Landed(const FHitResult& Hit) override;

    // The component the character stands on and rides.
    void SetBase(UPrimitiveComponent* NewBase, FName BoneName = NAME_None, bool bNotifyActor = true) override;
    UPrimitiveComponent* GetMovementBase() const override { return MovementBase.Get(); }
    FName GetBasedBoneName() const { return BasedBoneName; }

    // Networking.
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override;
    void PossessedBy(AController* NewController) override;
    void UnPossessed() override;
    // Client: the replicated crouch state changed.
    void OnRep_IsCrouched();
    // Client: the replicated movement of this character arrived.
    void OnReplicatedMovement(const FVector& Location, const FRotator& Rotation, const FVector& Velocity);
    void ServerMove(const FCharacterNetMove& Move);
    void ServerMove_Implementation(const FCharacterNetMove& Move);
    void ServerMoveDual(const FCharacterNetMove& OldMove, const FCharacterNetMove& NewMove);
    void ServerMoveDual_Implementation(const FCharacterNetMove& OldMove, const FCharacterNetMove& NewMove);
    void ClientAckGoodMove(double TimeStamp);
    void ClientAckGoodMove_Implementation(double TimeStamp);
    void ClientAdjustPosition(const FCharacterMoveCorrection& Correction);
    void ClientAdjustPosition_Implementation(const FCharacterMoveCorrection& Correction);

    bool bIsCrouched = false;
    bool bPressedJump = false;

protected:
    // For subclasses with a movement component of their own class.
    explicit ACharacter(UClass* MovementClass);

private:
    void MakeComponents(UClass* MovementClass);

    // What the movement asks of its character.
    bool HasMovementController() const override { return GetController() != nullptr; }
    FVector TakeMovementInput() override { return ConsumeMovementInputVector(); }
    bool IsJumpPressed() const override { return bPressedJump; }
    void SetJumpPressed(bool bPressed) override { bPressedJump = bPressed; }
    bool IsCrouchedState() const override { return bIsCrouched; }
    void SetCrouchedState(bool bCrouched) override { bIsCrouched = bCrouched; }
    ACharacter* GetCharacter() override { return this; }
    void SendMoveToServer(const FCharacterNetMove* OldMove, const FCharacterNetMove& NewMove) override;
    void SendMoveAck(double TimeStamp) override { ClientAckGoodMove(TimeStamp); }
    void SendMoveCorrection(const FCharacterMoveCorrection& Correction) override
    {
        ClientAdjustPosition(Correction);
    }
    FRotator GetMoveControlRotation() const override { return GetControlRotation(); }
    void SetMoveControlRotation(const FRotator& Rotation) override;

    UCapsuleComponent* CapsuleComponent = nullptr;
    USceneComponent* Mesh = nullptr;
    UCharacterMovementComponent* CharacterMovement = nullptr;
    TWeakObjectPtr<UPrimitiveComponent> MovementBase;
    FName BasedBoneName;
};
