#pragma once
// The world the character-movement tests walk in: a headless world with the
// Bullet physics scene, a floor whose top is at Z = 0, blocks placed by the
// test, and characters tuned as the game's AI soldiers and persons are.
// Frames are stepped by hand at 1/60 s; centimetres throughout.

#include "../WorldFixture.h"

#include "Framework/Controller.h"
#include "Framework/Pawn.h"
#include "Movement/CharacterMovementComponent.h"
#include "Physics/PhysicsScene.h"
#include "World/CollisionQueryParams.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

// A static (or test-moved) box.
UCLASS()
class AMoveTestBlock : public AActor
{
    GENERATED_BODY()

public:
    AMoveTestBlock()
    {
        Box = CreateDefaultSubobject<UBoxComponent>("Box");
        SetRootComponent(Box);
    }
    UBoxComponent* Box = nullptr;
};

// A character that counts what its movement tells it, and may refuse bases.
UCLASS()
class AMoveTestWalker : public ACharacter
{
    GENERATED_BODY()

public:
    AMoveTestWalker() = default;

    void OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) override
    {
        ACharacter::OnStartCrouch(HalfHeightAdjust, ScaledHalfHeightAdjust);
        ++CrouchStarts;
        StartAdjust = HalfHeightAdjust;
        StartScaledAdjust = ScaledHalfHeightAdjust;
    }
    void OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) override
    {
        ACharacter::OnEndCrouch(HalfHeightAdjust, ScaledHalfHeightAdjust);
        ++CrouchEnds;
        EndAdjust = HalfHeightAdjust;
        EndScaledAdjust = ScaledHalfHeightAdjust;
    }
    void Landed(const FHitResult& Hit) override
    {
        ACharacter::Landed(Hit);
        ++Landings;
    }
    // As the game's bodies do in a networked game: no base at all.
    void SetBase(UPrimitiveComponent* NewBase, FName BoneName = NAME_None, bool bNotifyActor = true) override
    {
        ACharacter::SetBase(bRefuseBases ? nullptr : NewBase, BoneName, bNotifyActor);
    }

    bool bRefuseBases = false;
    int32 CrouchStarts = 0;
    int32 CrouchEnds = 0;
    int32 Landings = 0;
    float StartAdjust = 0.0f;
    float StartScaledAdjust = 0.0f;
    float EndAdjust = 0.0f;
    float EndScaledAdjust = 0.0f;

protected:
    explicit AMoveTestWalker(UClass* MovementClass) : ACharacter(MovementClass) {}
};

namespace KXTest
{
// How the game builds its two kinds of body.
struct FBodyTuning
{
    const char* Name;
    double Radius;     // cm
    double HalfHeight; // cm
    ECollisionChannel ObjectType;
    float MaxStepHeight;       // cm
    float WalkableFloorAngle;  // degrees
    float MaxWalkSpeed;        // cm/s
    float MaxAcceleration;     // cm/s²
    float BrakingDeceleration; // cm/s²
    float GravityScale;
    float JumpZVelocity; // cm/s
    float AirControl;
    bool bCanCrouch;
};
inline constexpr FBodyTuning Soldier{
    "soldier", 36.0,  90.0, ECC_GameTraceChannel1, 30.0f, 44.765f, 460.0f, 9000.0f, 6000.0f, 2.2448978f,
    420.0f,    0.05f, false};
inline constexpr FBodyTuning Person{
    "person", 38.0,  90.0, ECC_GameTraceChannel4, 35.0f, 52.0f, 600.0f, 7000.0f, 5000.0f, 2.2449f,
    820.0f,   0.35f, true};

inline void ApplyTuning(ACharacter& Body, const FBodyTuning& Tuning)
{
    UCapsuleComponent* Capsule = Body.GetCapsuleComponent();
    Capsule->SetCapsuleSize(Tuning.Radius, Tuning.HalfHeight);
    Capsule->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Capsule->SetCollisionObjectType(Tuning.ObjectType);
    Capsule->SetCollisionResponseToAllChannels(ECR_Ignore);
    Capsule->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
    Capsule->SetCollisionResponseToChannel(ECC_GameTraceChannel3, ECR_Block);
    UCharacterMovementComponent* Move = Body.GetCharacterMovement();
    Move->MaxStepHeight = Tuning.MaxStepHeight;
    Move->SetWalkableFloorAngle(Tuning.WalkableFloorAngle);
    Move->MaxWalkSpeed = Tuning.MaxWalkSpeed;
    Move->MaxAcceleration = Tuning.MaxAcceleration;
    Move->BrakingDecelerationWalking = Tuning.BrakingDeceleration;
    Move->GroundFriction = 8.0f;
    Move->GravityScale = Tuning.GravityScale;
    Move->JumpZVelocity = Tuning.JumpZVelocity;
    Move->AirControl = Tuning.AirControl;
    Move->NavAgentProps.bCanCrouch = Tuning.bCanCrouch;
    Move->CrouchedHalfHeight = 52.0f;
    Move->bRunPhysicsWithNoController = true;
}

class FMovementFixture : public FWorldFixture
{
protected:
    void SetUp() override
    {
        FWorldFixture::SetUp();
        Scene = KXPhysics::Install(*World);
        World->BeginPlay();
        Floor = AddBlock(FVector(0.0, 0.0, -50.0), FVector(20000.0, 20000.0, 50.0));
    }

    AMoveTestBlock* AddBlock(const FVector& Centre, const FVector& HalfExtent,
                             const FRotator& Rotation = FRotator::ZeroRotator,
                             ECollisionChannel ObjectType = ECC_WorldStatic)
    {
        AMoveTestBlock* Block = World->SpawnActor<AMoveTestBlock>(FTransform(Rotation, Centre));
        Block->Box->SetBoxExtent(HalfExtent);
        Block->Box->SetCollisionObjectType(ObjectType);
        return Block;
    }

    // A body of the given kind standing with its feet at Feet, as the game
    // spawns them: the capsule centre its half height above the feet.
    template <typename T = AMoveTestWalker> T* AddBody(const FBodyTuning& Tuning, const FVector& Feet)
    {
        T* Body = World->SpawnActor<T>(FTransform(Feet + FVector(0.0, 0.0, Tuning.HalfHeight)));
        ApplyTuning(*Body, Tuning);
        return Body;
    }

    static FVector FeetOf(const ACharacter* Body)
    {
        const UCapsuleComponent* Capsule = Body->GetCapsuleComponent();
        return Capsule->GetComponentLocation() - FVector(0.0, 0.0, Capsule->GetScaledCapsuleHalfHeight());
    }

    // Frames with the same input each frame.
    void Walk(ACharacter* Body, const FVector& Direction, int32 Frames)
    {
        for (int32 I = 0; I < Frames; ++I)
        {
            Body->AddMovementInput(Direction, 1.0f, false);
            Step();
        }
    }

    // Something blocking overlaps the body's capsule where it stands.
    bool IsOverlapped(const ACharacter* Body) const
    {
        const UCapsuleComponent* Capsule = Body->GetCapsuleComponent();
        FCollisionQueryParams Params(FName("MovementTest"), false, Body);
        FCollisionResponseParams Responses;
        Responses.CollisionResponse = Capsule->GetCollisionResponseToChannels();
        return World->OverlapBlockingTestByChannel(
            Capsule->GetComponentLocation(), FQuat::Identity, Capsule->GetCollisionObjectType(),
            FCollisionShape::MakeCapsule(Capsule->GetScaledCapsuleRadius(),
                                         Capsule->GetScaledCapsuleHalfHeight()),
            Params, Responses);
    }

    FPhysicsScene* Scene = nullptr;
    AMoveTestBlock* Floor = nullptr;
};
} // namespace KXTest
