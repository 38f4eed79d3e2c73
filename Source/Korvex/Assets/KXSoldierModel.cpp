#include "Assets/KXSoldierModel.h"

#include "Assets/KXBasis.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double FLINCH_RATE = 3.5;   // flinch units per second back to 0
constexpr double THROW_RATE = 2.0;    // throw units per second back to 0
constexpr double WOUNDED_SWAY = 0.16; // rad, the wounded figure's resting roll
constexpr double WALK_SPEED = 4.5;    // m/s at walk factor 1
constexpr double MAX_WALK = 1.7;      // cap of the walk factor
// m/s above which the figure walks: a walk factor above 0.15. Tested on the
// speed itself, since 0.675 / 4.5 rounds to just above 0.15.
constexpr double WALK_MIN_SPEED = 0.675;
constexpr double CYCLE_RATE = 10.0;     // phase radians per second at walk factor 1
constexpr double WALK_LEAN = -0.08;     // rad, forward lean while walking
constexpr double SWAY_WOUNDED = 0.24;   // rad, sway amplitude of a wounded gait
constexpr double SWAY_NORMAL = 0.13;    // rad, sway amplitude
constexpr double BOB_HEIGHT = 0.09;     // m, peak of the walk bob
constexpr double SETTLE_RATE = 12.0;    // per second, easing back to the standing pose
constexpr double FLINCH_PITCH = 0.38;   // rad, body thrown back by a full flinch
constexpr double THROW_PITCH = 0.42;    // rad, swing of a throw
constexpr double FLASH_RADIUS_M = 0.11; // muzzle-flash sphere
constexpr int32 FLASH_SEGMENTS = 12;
constexpr int32 FLASH_RINGS = 6;

// Roll about the forward axis, then pitch about the side axis, then yaw about
// the vertical: the engine rotator applies them in that order. The engine's
// yaw is the negated game yaw and its positive roll lowers the right side.
FRotator ToEngineRotator(double PitchRad, double YawRad, double RollRad)
{
    return FRotator(FMath::RadiansToDegrees(PitchRad), FMath::RadiansToDegrees(-YawRad),
                    FMath::RadiansToDegrees(-RollRad));
}

// Value moved toward 0 by Step; exactly 0 once it is within the step.
double TowardZero(double Value, double Step)
{
    if (std::abs(Value) <= Step)
        return 0.0;
    return Value > 0.0 ? Value - Step : Value + Step;
}

USceneComponent* MakeFrame(AActor* Owner, USceneComponent* Parent, const FVector& OffsetM)
{
    USceneComponent* Frame = NewObject<USceneComponent>(Owner);
    Frame->SetMobility(EComponentMobility::Movable);
    if (Parent)
        Frame->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
    Frame->SetRelativeTransform(FTransform(FQuat::Identity, KX::UEPoint(OffsetM), FVector::OneVector));
    Frame->RegisterComponent();
    return Frame;
}

UStaticMesh* ReadyMeshOf(const FString& Figure)
{
    return KX::ModelMesh(Figure + "_ready");
}

UStaticMesh* PoseMeshOf(const FString& Figure, const FString& Pose)
{
    return KX::ModelMesh(Figure + "_" + Pose);
}
} // namespace

void FKXSoldierModel::Build(AActor* Owner, USceneComponent* Parent, const FVector& InOffset,
                            UMaterialInterface* BodyMaterial, UMaterialInterface* FlashMaterial,
                            const FString& InFigure, const FString& InPose, bool bInFiring)
{
    Figure = InFigure;
    Pose = InPose;
    Offset = InOffset;
    if (Owner)
    {
        Root = MakeFrame(Owner, Parent ? Parent : Owner->GetRootComponent(), Offset);
        Body = MakeFrame(Owner, Root, FVector::ZeroVector);
        ReadyMesh = KX::AddMesh(Owner, Body, ReadyMeshOf(Figure), BodyMaterial, FTransform::Identity, true);
        PoseMesh =
            KX::AddMesh(Owner, Body, PoseMeshOf(Figure, Pose), BodyMaterial, FTransform::Identity, true);
        Flash = KX::AddMesh(Owner, Body, KX::SphereMesh(FLASH_RADIUS_M, FLASH_SEGMENTS, FLASH_RINGS),
                            FlashMaterial, FTransform::Identity, false);
        Flash->SetVisibility(false, true);
    }
    // NOTE: the requested state is the parameter; the field is flipped away
    // from it first so that SetFiring always acts.
    bFiring = !bInFiring;
    SetFiring(bInFiring);
    Apply(0.0);
}

void FKXSoldierModel::SetFigure(const FString& InFigure, const FString& InPose)
{
    if (Figure.Equals(InFigure, ESearchCase::IgnoreCase) && Pose.Equals(InPose, ESearchCase::IgnoreCase))
        return;
    Figure = InFigure;
    Pose = InPose;
    if (ReadyMesh)
        ReadyMesh->SetStaticMesh(ReadyMeshOf(Figure));
    if (PoseMesh)
        PoseMesh->SetStaticMesh(PoseMeshOf(Figure, Pose));
    const bool bWas = bFiring;
    bFiring = !bWas;
    SetFiring(bWas);
}

void FKXSoldierModel::SetFiring(bool bInFiring)
{
    if (bFiring == bInFiring)
        return;
    bFiring = bInFiring;
    if (ReadyMesh)
        ReadyMesh->SetVisibility(!bFiring, true);
    if (PoseMesh)
        PoseMesh->SetVisibility(bFiring, true);
    Muzzle = KX::ModelInfo(Figure + "_" + (bFiring ? Pose : FString("ready"))).Muzzle;
    Kneel = bFiring && Pose.Equals("kneel", ESearchCase::IgnoreCase) ? 1.0 : 0.0;
    if (Flash)
    {
        // The 0.11 m sphere becomes an ellipsoid stretched along the figure's forward axis.
        KX::FBasis Stretch;
        Stretch.X = FVector(0.8, 0.0, 0.0);
        Stretch.Y = FVector(0.0, 0.8, 0.0);
        Stretch.Z = FVector(0.0, 0.0, 2.0);
        Flash->SetRelativeTransform(Stretch.ToUE(Muzzle));
    }
}

void FKXSoldierModel::Animate(double Dt, double Speed, bool bHoldFrame)
{
    if (FlashTime > 0.0)
    {
        FlashTime -= Dt;
        if (FlashTime <= 0.0)
        {
            if (Flash)
                Flash->SetVisibility(false, true);
            FlashTime = 0.0;
        }
    }
    Flinch = TowardZero(Flinch, FLINCH_RATE * Dt);
    Throw = TowardZero(Throw, THROW_RATE * Dt);

    const double BaseSway = bWounded ? WOUNDED_SWAY : 0.0;
    if (Speed > WALK_MIN_SPEED) // NaN stands
    {
        const double Walk = std::min(Speed / WALK_SPEED, MAX_WALK);
        SetFiring(bHoldPose);
        const double OldPhase = Phase;
        Phase += CYCLE_RATE * Dt * Walk;
        bStepped = std::sin(OldPhase) < 0.0 && std::sin(Phase) >= 0.0;
        Lean = WALK_LEAN;
        Sway = BaseSway + std::sin(Phase) * (bWounded ? SWAY_WOUNDED : SWAY_NORMAL);
        Bob = std::abs(std::sin(Phase)) * BOB_HEIGHT;
    }
    else
    {
        bStepped = false;
        SetFiring(bHoldFrame || bHoldPose);
        const double K = std::min(SETTLE_RATE * Dt, 1.0);
        Lean += K * (0.0 - Lean);
        Sway += K * (BaseSway - Sway);
        Bob += K * (0.0 - Bob);
    }
    Apply(FLINCH_PITCH * Flinch + THROW_PITCH * std::sin(-2.0 * FMath::PI * Throw));
}

void FKXSoldierModel::Apply(double ExtraPitch)
{
    if (Root)
        Root->SetRelativeLocationAndRotation(KX::UEPoint(FVector(Offset.X, Offset.Y + Lift, Offset.Z)),
                                             ToEngineRotator(Pitch + ExtraPitch, Yaw, Roll));
    if (Body)
        Body->SetRelativeLocationAndRotation(KX::UEPoint(FVector(0.0, Bob, 0.0)),
                                             ToEngineRotator(Lean, Twist, Sway));
}

FVector FKXSoldierModel::MuzzleG() const
{
    if (!Body)
        return FVector::ZeroVector;
    return KX::GamePoint(Body->GetComponentTransform().TransformPosition(KX::UEPoint(Muzzle)));
}
