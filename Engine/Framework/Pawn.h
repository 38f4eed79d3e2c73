#pragma once
// APawn: an actor a controller can possess. ACharacter: a pawn that walks,
// with a capsule as its root, a mesh anchor below it and a character
// movement component, whose class a subclass may replace by handing its own
// to ACharacter's constructor.

#include "World/Actor.h"

class AController;
class UCapsuleComponent;
class UCharacterMovementComponent;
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
};

UCLASS()
class ACharacter : public APawn
{
    GENERATED_BODY()

public:
    ACharacter();

    UCapsuleComponent* GetCapsuleComponent() const { return CapsuleComponent; }
    USceneComponent* GetMesh() const { return Mesh; }
    UCharacterMovementComponent* GetCharacterMovement() const { return CharacterMovement; }

    bool bIsCrouched = false;

protected:
    // For subclasses with a movement component of their own class.
    explicit ACharacter(UClass* MovementClass);

private:
    void MakeComponents(UClass* MovementClass);

    UCapsuleComponent* CapsuleComponent = nullptr;
    USceneComponent* Mesh = nullptr;
    UCharacterMovementComponent* CharacterMovement = nullptr;
};
