/*
 * Moves a character's capsule: input becomes acceleration, then velocity, then collision sweeps,
 * with separate routines for walking, falling, free movement and custom modes. TickComponent's
 * local path and MoveAutonomous both lead to PerformMovement, which rides the base, crouches,
 * jumps, runs the mode's physics and turns the body. Between BeginStep and EndStep the position
 * lives in StepLocation, so calls out to the owner are wrapped in FlushLocation and
 * SyncStepLocation. PrepareQueries must run before a step's first sweep. Walking also carries
 * CurrentFloor and LastSupportZ from one step to the next.
 */
#include "Movement/CharacterMovementComponent.h"

#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UCharacterMovementComponent, UActorComponent)

namespace
{
constexpr double WorldGravityZ = -980.0; // cm/s², before GravityScale
constexpr double MinFloorDist = 1.9;     // cm: a walking capsule floats this far above its floor...
constexpr double MaxFloorDist = 2.4;     // ...and at most this far
// (1.9 + 2.4) / 2 = 2.15 cm, the gap AdjustFloorHeight aims for. Aiming at the middle leaves a
// margin on both sides, so tiny errors do not call for another correction every step.
constexpr double AvgFloorDist = 0.5 * (MinFloorDist + MaxFloorDist);
constexpr double SweepEdgeRejectDistance = 0.15;  // cm: floor contacts this close to the rim are edges
constexpr double FloorShrinkFraction = 0.1;       // of the straight part that a thin floor sweep keeps
constexpr double BrakeToStopVelocity = 10.0;      // cm/s: braking below this stops dead
constexpr double BrakingSubStepTime = 1.0 / 33.0; // s: braking is integrated in steps this long
constexpr double MinTickTime = 1e-6;              // s: shorter steps do nothing
constexpr double PullBackDistance = 0.1;          // cm: a blocked move stops this short of the contact
constexpr double PenetrationPullBack = 0.125;     // cm: pushed this much beyond a penetration
constexpr double OverVelocityPercent = 1.01;      // speeds this far above the limit are over it
constexpr double StandUpShrink = 0.1;             // cm of room a stand-up test forgives
constexpr double FlyingFriction = 0.15;           // the fluid friction of free moves
constexpr double KindaSmall = 1e-4;
// Each distance doubles the one before, so few tests cover a long way and SearchFreeSpot is left
// with a bracket it can halve.
constexpr double SearchDistances[] = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0}; // cm
constexpr int32 SearchRefinements = 6; // halvings of a free distance found by the search

// Shortens V to MaxSize and keeps its direction: (3, 4, 0) has length 5, so a limit of 2.5 gives
// (1.5, 2, 0). A limit near zero, or a negative one, gives the zero vector.
FVector ClampedToMaxSize(const FVector& V, double MaxSize)
{
    if (MaxSize < KindaSmall)
        return FVector::ZeroVector;
    // NOTE: a vector at the limit to within rounding is left alone, so that a
    // replayed acceleration is the one that was recorded, bit for bit.
    const double SizeSquared = V.SizeSquared();
    if (SizeSquared > MaxSize * MaxSize * (1.0 + 1e-12))
        return V * (MaxSize / std::sqrt(SizeSquared));
    return V;
}

// Removes the part of V along Normal, which must have unit length. With Normal straight up, (10,
// 0, -5) becomes (10, 0, 0).
FVector PlaneProject(const FVector& V, const FVector& Normal)
{
    return V - Normal * (V | Normal);
}

// Compares horizontal distance only. For a radius of 34 a contact counts as under the capsule when
// it is less than 33.85 cm from the axis; the max keeps the limit positive for very thin capsules.
bool IsWithinEdgeTolerance(const FVector& CapsuleLocation, const FVector& ImpactPoint, double Radius)
{
    const double DistFromCenterSq = (ImpactPoint - CapsuleLocation).SizeSquared2D();
    const double ReducedRadius =
        std::max(SweepEdgeRejectDistance + KindaSmall, Radius - SweepEdgeRejectDistance);
    return DistFromCenterSq < ReducedRadius * ReducedRadius;
}

// The eight directions of the compass and up, in the order a search tries them.
const FVector SearchDirections[] = {
    FVector(0.0, 0.0, 1.0),
    FVector(1.0, 0.0, 0.0),
    FVector(-1.0, 0.0, 0.0),
    FVector(0.0, 1.0, 0.0),
    FVector(0.0, -1.0, 0.0),
    FVector(0.70710678, 0.70710678, 0.0),
    FVector(-0.70710678, 0.70710678, 0.0),
    FVector(0.70710678, -0.70710678, 0.0),
    FVector(-0.70710678, -0.70710678, 0.0),
};
} // namespace

UCharacterMovementComponent::UCharacterMovementComponent()
{
    PrimaryComponentTick.bCanEverTick = true;
    PrimaryComponentTick.Phase = EWorldPhase::Movement;
    // Derives WalkableFloorZ from the angle, so that the two agree before the first floor test.
    SetWalkableFloorAngle(WalkableFloorAngle);
}

void UCharacterMovementComponent::SetUpdatedComponent(USceneComponent* Component)
{
    UpdatedComponent = Component;
    // A component that is not a capsule leaves this null. HasValidData then fails and no movement
    // runs.
    UpdatedCapsule = Cast<UCapsuleComponent>(Component);
}

void UCharacterMovementComponent::TickComponent(float DeltaTime, ELevelTick TickType,
                                                FActorComponentTickFunction* ThisTickFunction)
{
    UActorComponent::TickComponent(DeltaTime, TickType, ThisTickFunction);
    if (!CharacterOwner)
        return;
    // Input is taken every frame, so that a frame without movement drops it.
    const FVector Input = CharacterOwner->TakeMovementInput();
    if (IsSimulatedProxy())
    {
        SmoothClientPosition(DeltaTime); // the network layer places copies of others' characters
        return;
    }
    if (bWaitForMoves)
    {
        SendClientAdjustment(); // moved by the owning client's moves, answered once a frame
        return;
    }
    if (!ShouldRunMovement(DeltaTime))
        return;
    const AActor* Owner = GetOwner();
    if (Owner && Owner->GetLocalRole() == ROLE_AutonomousProxy)
    {
        // Predicted only once this machine's controller has it: the move clock starts there.
        if (CharacterOwner->HasMovementController())
            ReplicateMoveToServer(DeltaTime, Input);
        return;
    }
    if (!CharacterOwner->HasMovementController() && !bRunPhysicsWithNoController)
        return;
    SetAccelerationFromInput(Input, false);
    PerformMovement(DeltaTime);
}

// Modes ---------------------------------------------------------------------

void UCharacterMovementComponent::SetMovementMode(EMovementMode NewMode, uint8 NewCustomMode)
{
    if (NewMode >= MOVE_MAX)
        return;
    // The custom number has a meaning only in MOVE_Custom; zeroing it keeps a stray value from
    // being stored with another mode.
    if (NewMode != MOVE_Custom)
        NewCustomMode = 0;
    // Setting the current mode again does nothing, so DoJump in mid-air does not add the base's
    // velocity a second time.
    if (MovementMode == NewMode && (NewMode != MOVE_Custom || CustomMovementMode == NewCustomMode))
        return;
    const EMovementMode PreviousMode = MovementMode;
    const uint8 PreviousCustomMode = CustomMovementMode;
    // Both fields are stored before the call below, because OnMovementModeChanged reads the new
    // mode through IsMovingOnGround.
    MovementMode = NewMode;
    CustomMovementMode = NewCustomMode;
    OnMovementModeChanged(PreviousMode, PreviousCustomMode);
}

void UCharacterMovementComponent::OnMovementModeChanged(EMovementMode PreviousMovementMode,
                                                        uint8 PreviousCustomMode)
{
    (void)PreviousMovementMode;
    (void)PreviousCustomMode;
    // Entering a ground mode finds the floor at once, settles the capsule at its walking height
    // and takes the floor as base. Without valid data just the vertical speed is cleared, and
    // PhysWalking looks for the floor later.
    if (IsMovingOnGround())
    {
        Velocity.Z = 0.0;
        if (HasValidData())
        {
            PrepareQueries();
            // Support from before the fall no longer counts, so UpdateSupport may take even an
            // edge as the first height to measure steps from.
            bHasSupport = false;
            FindFloor(GetLocation(), CurrentFloor);
            AdjustFloorHeight();
            UpdateSupport();
            SetBaseFromFloor(CurrentFloor);
        }
        return;
    }
    CurrentFloor.Clear();
    bHasSupport = false;
    // This must come before SetBase below, which clears the base being tested. A character leaving
    // a platform that moves at 300 cm/s keeps those 300 on top of its own speed.
    if (MovementMode == MOVE_Falling && bImpartBaseVelocity && CharacterOwner &&
        IsValid(CharacterOwner->GetMovementBase()))
        Velocity += BaseVelocity;
    BaseVelocity = FVector::ZeroVector;
    if (CharacterOwner && CharacterOwner->GetMovementBase())
    {
        // The owner's call may read or change the component's place, so the step's position is
        // written out first and read back after.
        FlushLocation();
        CharacterOwner->SetBase(nullptr, NAME_None, true);
        SyncStepLocation();
    }
    if (MovementMode == MOVE_None)
    {
        Velocity = FVector::ZeroVector;
        Acceleration = FVector::ZeroVector;
        if (CharacterOwner)
            CharacterOwner->SetJumpPressed(false);
    }
}

void UCharacterMovementComponent::StopMovementImmediately()
{
    Velocity = FVector::ZeroVector;
}

bool UCharacterMovementComponent::IsMovingOnGround() const
{
    // Also false without an updated component, so a true result lets callers go on to use it.
    return (MovementMode == MOVE_Walking || MovementMode == MOVE_NavWalking) && UpdatedComponent;
}

bool UCharacterMovementComponent::IsCrouching() const
{
    return CharacterOwner && CharacterOwner->IsCrouchedState();
}

// Limits --------------------------------------------------------------------

float UCharacterMovementComponent::GetMaxSpeed() const
{
    // A falling character keeps the standing walk limit even while crouched. MOVE_None ends in the
    // default and gives 0.
    switch (MovementMode)
    {
    case MOVE_Walking:
    case MOVE_NavWalking:
        return IsCrouching() ? MaxWalkSpeedCrouched : MaxWalkSpeed;
    case MOVE_Falling:
        return MaxWalkSpeed;
    case MOVE_Swimming:
        return MaxSwimSpeed;
    case MOVE_Flying:
        return MaxFlySpeed;
    case MOVE_Custom:
        return MaxCustomMovementSpeed;
    default:
        return 0.0f;
    }
}

float UCharacterMovementComponent::GetMaxBrakingDeceleration() const
{
    switch (MovementMode)
    {
    case MOVE_Walking:
    case MOVE_NavWalking:
        return BrakingDecelerationWalking;
    case MOVE_Falling:
        return BrakingDecelerationFalling;
    case MOVE_Swimming:
        return BrakingDecelerationSwimming;
    case MOVE_Flying:
        return BrakingDecelerationFlying;
    // Custom modes land here as well: they get no braking deceleration from this function and
    // would slow down only by friction.
    default:
        return 0.0f;
    }
}

float UCharacterMovementComponent::GetGravityZ() const
{
    return float(WorldGravityZ * double(GravityScale));
}

void UCharacterMovementComponent::SetWalkableFloorAngle(float InWalkableFloorAngle)
{
    if (!std::isfinite(InWalkableFloorAngle))
        return;
    WalkableFloorAngle = std::clamp(InWalkableFloorAngle, 0.0f, 90.0f);
    // The limit is kept as the height of a unit normal, so that IsWalkable needs one comparison.
    // An angle of 60° gives cos 60° = 0.5; a smaller angle gives a larger value and a stricter
    // test.
    WalkableFloorZ = float(std::cos(FMath::DegreesToRadians(double(WalkableFloorAngle))));
}

void UCharacterMovementComponent::SetWalkableFloorZ(float InWalkableFloorZ)
{
    if (!std::isfinite(InWalkableFloorZ))
        return;
    WalkableFloorZ = std::clamp(InWalkableFloorZ, 0.0f, 1.0f);
    // The inverse of SetWalkableFloorAngle, keeping both fields in step: 0.5 gives 60°. The clamp
    // above also keeps acos within its domain.
    WalkableFloorAngle = float(FMath::RadiansToDegrees(std::acos(double(WalkableFloorZ))));
}

bool UCharacterMovementComponent::IsWalkable(const FHitResult& Hit) const
{
    // This test stands apart from the limit because WalkableFloorZ may be 0 (an angle of 90°),
    // which a vertical wall would otherwise pass.
    if (!Hit.bBlockingHit || Hit.ImpactNormal.Z < KindaSmall)
        return false; // walls, ceilings and nothing at all
    return Hit.ImpactNormal.Z >= double(WalkableFloorZ);
}

// Crouching -----------------------------------------------------------------

bool UCharacterMovementComponent::CanCrouchInCurrentState() const
{
    return CanEverCrouch() && UpdatedCapsule && (IsFalling() || IsMovingOnGround());
}

// Shrinks the capsule and lowers its centre so the feet stay put. From a half height of 88 to 44
// at scale 1 the centre drops 44 cm. With bClientSimulation the state is being copied, so the
// local permission test is skipped.
void UCharacterMovementComponent::Crouch(bool bClientSimulation)
{
    if (!HasValidData() || IsCrouching())
        return;
    if (!bClientSimulation && !CanCrouchInCurrentState())
        return;
    const double Radius = UpdatedCapsule->GetUnscaledCapsuleRadius();
    const double OldHalfHeight = UpdatedCapsule->GetUnscaledCapsuleHalfHeight();
    const double OldScaledHalfHeight = UpdatedCapsule->GetScaledCapsuleHalfHeight();
    // UnCrouch restores this height, so it has to be saved before the capsule shrinks.
    StandingHalfHeight = OldHalfHeight;
    double HalfHeightAdjust = 0.0;
    double ScaledHalfHeightAdjust = 0.0;
    if (double(CrouchedHalfHeight) < OldHalfHeight)
    {
        UpdatedCapsule->SetCapsuleSize(Radius, double(CrouchedHalfHeight));
        // Measured from what the capsule reports after the change, not from the size asked for, so
        // the drop matches the real size.
        HalfHeightAdjust = OldHalfHeight - UpdatedCapsule->GetUnscaledCapsuleHalfHeight();
        ScaledHalfHeightAdjust = OldScaledHalfHeight - UpdatedCapsule->GetScaledCapsuleHalfHeight();
        // The feet stay where they are: the centre drops by what the capsule
        // lost. NOTE: a copy of another machine's character that has not
        // just been moved stands where the server's crouched capsule stood.
        if (!bClientSimulation || !IsSimulatedProxy() || bFreshNetPose)
            SetLocation(GetLocation() - FVector(0.0, 0.0, ScaledHalfHeightAdjust));
    }
    // The owner hears of the crouch only after the smaller capsule's place has been written to the
    // component.
    FlushLocation();
    CharacterOwner->SetCrouchedState(true);
    CharacterOwner->OnStartCrouch(float(HalfHeightAdjust), float(ScaledHalfHeightAdjust));
    SyncStepLocation();
    if (bClientSimulation && IsSimulatedProxy() && bHasNetPose)
        SmoothLocationOffset = UpdatedComponent->GetComponentLocation() - GetSmoothingTarget();
}

void UCharacterMovementComponent::UnCrouch(bool bClientSimulation)
{
    if (!HasValidData() || !IsCrouching())
        return;
    const double Radius = UpdatedCapsule->GetUnscaledCapsuleRadius();
    const double CrouchedUnscaled = UpdatedCapsule->GetUnscaledCapsuleHalfHeight();
    // A saved height no larger than the present one, such as one that was not set, cannot shrink
    // the capsule: it then keeps its size and just the state changes.
    const double Standing = StandingHalfHeight > CrouchedUnscaled ? StandingHalfHeight : CrouchedUnscaled;
    const double OldScaled = UpdatedCapsule->GetScaledCapsuleHalfHeight();
    const double ScaledRadius = UpdatedCapsule->GetScaledCapsuleRadius();
    // The standing size is worked out ahead of the resize, because the room for it has to be
    // tested while the capsule is still small. A capsule's half height cannot be less than its
    // radius, hence the max.
    const double NewScaled =
        std::max(ScaledRadius, Standing * std::abs(UpdatedCapsule->GetComponentScale().Z));
    const double ScaledHalfHeightAdjust = NewScaled - OldScaled;
    const FVector StandingCentre = GetLocation() + FVector(0.0, 0.0, ScaledHalfHeightAdjust);
    if (!bClientSimulation && ScaledHalfHeightAdjust > 0.0)
    {
        PrepareQueries();
        // The test shape is 0.1 cm smaller all round, so merely touching a wall or ceiling does
        // not keep the character crouched.
        const FCollisionShape StandingShape = FCollisionShape::MakeCapsule(
            std::max(0.0, ScaledRadius - StandUpShrink), std::max(0.0, NewScaled - StandUpShrink));
        if (Overlaps(StandingCentre, StandingShape))
            return; // no room to stand: stay crouched and try again next step
    }
    UpdatedCapsule->SetCapsuleSize(Radius, Standing);
    if (!bClientSimulation || !IsSimulatedProxy() || bFreshNetPose)
        SetLocation(StandingCentre);
    FlushLocation();
    CharacterOwner->SetCrouchedState(false);
    CharacterOwner->OnEndCrouch(float(Standing - CrouchedUnscaled), float(ScaledHalfHeightAdjust));
    SyncStepLocation();
    if (bClientSimulation && IsSimulatedProxy() && bHasNetPose)
        SmoothLocationOffset = UpdatedComponent->GetComponentLocation() - GetSmoothingTarget();
}

// Jumping -------------------------------------------------------------------

bool UCharacterMovementComponent::CanAttemptJump() const
{
    // Falling passes, so this function sets no limit on jumps in the air; PerformMovement asks the
    // owner's CanJump as well before it calls DoJump.
    return IsJumpAllowed() && !bWantsToCrouch && (IsMovingOnGround() || IsFalling());
}

bool UCharacterMovementComponent::DoJump()
{
    if (!CanAttemptJump())
        return false;
    // A character already rising faster than the jump keeps its speed: at 600 with a jump of 420
    // it stays at 600. This runs before the mode change, which may add the base's velocity on top.
    Velocity.Z = std::max(Velocity.Z, double(JumpZVelocity));
    SetMovementMode(MOVE_Falling);
    return true;
}

// The network seam ----------------------------------------------------------

void UCharacterMovementComponent::PerformMovement(float DeltaTime)
{
    if (!HasValidData() || !std::isfinite(DeltaTime) || DeltaTime <= 0.0f)
        return;
    // An attached capsule is carried by its parent, so no step runs. The press is dropped here
    // too, or it would fire a stale jump once movement resumes.
    if (MovementMode == MOVE_None || UpdatedComponent->GetAttachParent())
    {
        CharacterOwner->SetJumpPressed(false);
        return;
    }
    if (!UpdatedComponent->GetComponentLocation().IsFinite())
        return;
    if (!Velocity.IsFinite())
        Velocity = FVector::ZeroVector;

    // The order matters from here on. The base is ridden first, so a jump takes off with this
    // step's BaseVelocity, and crouching is settled before the jump because a wish to crouch
    // forbids it.
    BeginStep();
    PrepareQueries();
    UpdateBasedMovement(DeltaTime);
    UpdateCrouch();
    if (CharacterOwner->IsJumpPressed() && CharacterOwner->CanJump())
        DoJump();
    // Cleared whether or not a jump happened, so one press is tried in one step only.
    CharacterOwner->SetJumpPressed(false);
    StartNewPhysics(DeltaTime, 0);
    EndStep();
    // Saved after physics, which may have changed the base; the next step measures the base's
    // motion from this pose.
    SaveBaseLocation();
    PhysicsRotation(DeltaTime);
}

// Runs one move given as flags and acceleration instead of local input. Both are applied before
// PerformMovement, which uses and then clears the jump press.
void UCharacterMovementComponent::MoveAutonomous(float DeltaTime, uint8 CompressedFlags,
                                                 const FVector& NewAccel)
{
    if (!HasValidData())
        return;
    UpdateFromCompressedFlags(CompressedFlags);
    SetAccelerationFromInput(NewAccel, true);
    PerformMovement(DeltaTime);
}

uint8 UCharacterMovementComponent::GetCompressedFlags() const
{
    // The jump press has to be packed before PerformMovement runs, because that clears it.
    return FCharacterMoveFlags::Pack(CharacterOwner && CharacterOwner->IsJumpPressed(), bWantsToCrouch);
}

void UCharacterMovementComponent::UpdateFromCompressedFlags(uint8 Flags)
{
    if (!CharacterOwner)
        return;
    CharacterOwner->SetJumpPressed((Flags & FCharacterMoveFlags::FLAG_JumpPressed) != 0);
    bWantsToCrouch = (Flags & FCharacterMoveFlags::FLAG_WantsToCrouch) != 0;
}

void UCharacterMovementComponent::SaveBaseLocation()
{
    UPrimitiveComponent* Base = CharacterOwner ? CharacterOwner->GetMovementBase() : nullptr;
    // Set even when there is no base, so UpdateBasedMovement cannot compare a new base with an old
    // one's pose.
    SavedBase = Base;
    if (IsValid(Base))
    {
        OldBaseLocation = Base->GetComponentLocation();
        OldBaseQuat = Base->GetComponentQuat();
    }
}

// Floors --------------------------------------------------------------------

void UCharacterMovementComponent::FindFloor(const FVector& CapsuleLocation,
                                            FFindFloorResult& OutFloorResult) const
{
    // Walking looks a step down (stairs are walked down); otherwise only the floor gap.
    const double SweepDistance =
        IsMovingOnGround() ? std::max(MaxFloorDist, double(MaxStepHeight) + MaxFloorDist) : MaxFloorDist;
    ComputeFloorDist(CapsuleLocation, SweepDistance, OutFloorResult);
}

// Measures the gap below the capsule in up to three tries: a sweep of the full capsule, a thinner
// sweep when the first touched the rim, and a line from the centre when the surface found cannot
// be stood on. A start inside something is reported as a blocking hit without a walkable floor.
void UCharacterMovementComponent::ComputeFloorDist(const FVector& CapsuleLocation, double SweepDistance,
                                                   FFindFloorResult& OutFloorResult) const
{
    OutFloorResult.Clear();
    if (!HasValidData() || !CapsuleLocation.IsFinite())
        return;
    const double Radius = UpdatedCapsule->GetScaledCapsuleRadius();
    const double HalfHeight = UpdatedCapsule->GetScaledCapsuleHalfHeight();

    // The whole capsule: anything pushed into it while it stood still shows
    // up here as a start inside.
    double TraceDist = SweepDistance;
    double UsedShrink = 0.0;
    FHitResult Hit;
    bool bHit = Sweep(Hit, CapsuleLocation, CapsuleLocation - FVector(0.0, 0.0, TraceDist),
                      FCollisionShape::MakeCapsule(Radius, HalfHeight));
    if (bHit && !Hit.bStartPenetrating && !IsWithinEdgeTolerance(CapsuleLocation, Hit.ImpactPoint, Radius))
    {
        // Touched at the rim: a thinner, shorter capsule sees past it.
        const double ThinRadius = std::max(0.0, Radius - SweepEdgeRejectDistance - KindaSmall);
        // A half height of 88 and radius of 34 have a straight part of 54, of which a tenth stays:
        // 88 - 48.6 = 39.4. The max keeps the shape a valid capsule.
        const double ThinHalfHeight =
            std::max(HalfHeight - (HalfHeight - Radius) * (1.0 - FloorShrinkFraction), ThinRadius);
        UsedShrink = HalfHeight - ThinHalfHeight;
        // The shorter capsule's bottom starts higher by UsedShrink, so it has to travel that much
        // further to reach the same depth.
        TraceDist = SweepDistance + UsedShrink;
        bHit = Sweep(Hit, CapsuleLocation, CapsuleLocation - FVector(0.0, 0.0, TraceDist),
                     FCollisionShape::MakeCapsule(ThinRadius, ThinHalfHeight));
    }
    if (bHit && Hit.bStartPenetrating)
    {
        OutFloorResult.bBlockingHit = true;
        OutFloorResult.HitResult = Hit; // the caller gets out of it first
        return;
    }
    if (bHit)
    {
        OutFloorResult.bBlockingHit = true;
        OutFloorResult.HitResult = Hit;
        // Takes the extra travel off again, so the gap counts from the real capsule's bottom. With
        // a shrink of 48.6, a contact after 50.6 cm is a gap of 2. The max hides small negative
        // results.
        OutFloorResult.FloorDist = std::max(0.0, double(Hit.Time) * TraceDist - UsedShrink);
        // An edge under the round bottom is a floor to rest on and roll off;
        // touched too steeply to stand on by itself, it is only an edge.
        if (IsWalkable(Hit) && IsWithinEdgeTolerance(CapsuleLocation, Hit.ImpactPoint, Radius))
        {
            OutFloorResult.bWalkableFloor = true;
            // Normal belongs to the contact with the round bottom and ImpactNormal, used by
            // IsWalkable, to the surface. On the edge of a flat ledge the surface is level while
            // the contact leans, and that difference marks an edge.
            OutFloorResult.bEdgeContact = Hit.Normal.Z < double(WalkableFloorZ);
            return;
        }

        // Beside a steep face the centre may still stand over walkable ground.
        const double LineTraceDist = HalfHeight + SweepDistance;
        FHitResult LineHit;
        if (LineTrace(LineHit, CapsuleLocation, CapsuleLocation - FVector(0.0, 0.0, LineTraceDist)) &&
            LineHit.Time > 0.0f && IsWalkable(LineHit))
        {
            // The line starts at the centre, so the half height is taken off: a hit 90 cm below
            // the centre of an 88 cm capsule gives 2.
            const double LineDist = std::max(0.0, double(LineHit.Time) * LineTraceDist - HalfHeight);
            if (LineDist <= SweepDistance)
            {
                OutFloorResult.bLineTrace = true;
                OutFloorResult.LineDist = LineDist;
                OutFloorResult.HitResult = LineHit;
                OutFloorResult.bWalkableFloor = true;
            }
        }
    }
}

// Brings the gap back into the range from 1.9 to 2.4 cm by a vertical move. A gap of 0.5 lifts the
// capsule by 1.65, and one of 10 after walking down a step lowers it by 7.85.
void UCharacterMovementComponent::AdjustFloorHeight()
{
    if (!CurrentFloor.IsWalkableFloor())
        return;
    double OldFloorDist = CurrentFloor.FloorDist;
    if (CurrentFloor.bLineTrace)
    {
        // The sweep touches a steep face that the line passes: stay.
        if (OldFloorDist < MinFloorDist && CurrentFloor.LineDist >= MinFloorDist)
            return;
        OldFloorDist = CurrentFloor.LineDist;
    }
    if (OldFloorDist >= MinFloorDist && OldFloorDist <= MaxFloorDist)
        return;
    const double MoveDist = AvgFloorDist - OldFloorDist;
    if (CurrentFloor.bEdgeContact && MoveDist > 0.0)
        return; // never lifted by an edge beside the feet: that is how steps too high get climbed
    const double StartZ = GetLocation().Z;
    FHitResult Hit;
    SafeMoveUpdatedComponent(FVector(0.0, 0.0, MoveDist), Hit);
    // The sweep may be cut short by a ceiling, so the distances are corrected by the height really
    // moved and not by MoveDist.
    const double Moved = GetLocation().Z - StartZ;
    CurrentFloor.FloorDist += Moved;
    CurrentFloor.LineDist += Moved;
}

void UCharacterMovementComponent::SetBaseFromFloor(const FFindFloorResult& Floor)
{
    if (!CharacterOwner)
        return;
    // A floor that cannot be walked on gives no base, so a character does not ride what it merely
    // touches.
    UPrimitiveComponent* NewBase = Floor.IsWalkableFloor() ? Floor.HitResult.GetComponent() : nullptr;
    if (CharacterOwner->GetMovementBase() == NewBase)
        return;
    FlushLocation();
    CharacterOwner->SetBase(NewBase, NAME_None, true);
    SyncStepLocation();
}

// Private -------------------------------------------------------------------

void UCharacterMovementComponent::UpdateSupport()
{
    // An edge does not replace a support already known. Otherwise, resting against a high edge
    // would raise the height that StepUp measures from, and too high a step could be climbed in
    // parts.
    if (!CurrentFloor.IsWalkableFloor() || (bHasSupport && CurrentFloor.bEdgeContact))
        return;
    LastSupportZ = CurrentFloor.HitResult.ImpactPoint.Z;
    bHasSupport = true;
}

bool UCharacterMovementComponent::HasValidData() const
{
    // The physics code dereferences the owner and the capsule without further tests, so each way
    // in has to pass this check first.
    return CharacterOwner && IsValid(UpdatedCapsule) && UpdatedCapsule->IsRegistered() && GetWorld() &&
           IsValid(GetOwner());
}

bool UCharacterMovementComponent::ShouldRunMovement(float DeltaTime) const
{
    return HasValidData() && std::isfinite(DeltaTime) && DeltaTime > 0.0f && MovementMode != MOVE_None &&
           !UpdatedComponent->GetAttachParent();
}

// Opens a step: from here until EndStep GetLocation and SetLocation work on the copy, and the
// component is not updated for each small move.
void UCharacterMovementComponent::BeginStep()
{
    StepLocation = UpdatedComponent->GetComponentLocation();
    bStepLocationDirty = false;
    bInStep = true;
}

void UCharacterMovementComponent::EndStep()
{
    FlushLocation();
    bInStep = false;
}

// Writes the copy out if it has changed. Outside a step it does nothing, because SetLocation then
// writes to the component directly.
void UCharacterMovementComponent::FlushLocation()
{
    if (bInStep && bStepLocationDirty && UpdatedComponent)
    {
        UpdatedComponent->SetWorldLocation(StepLocation);
        bStepLocationDirty = false;
    }
}

// Call this after outside code that may have moved the component. Without it the next flush would
// overwrite that move with the step's older position.
void UCharacterMovementComponent::SyncStepLocation()
{
    if (bInStep && UpdatedComponent)
    {
        StepLocation = UpdatedComponent->GetComponentLocation();
        bStepLocationDirty = false;
    }
}

FVector UCharacterMovementComponent::GetLocation() const
{
    if (bInStep)
        return StepLocation;
    return UpdatedComponent ? UpdatedComponent->GetComponentLocation() : FVector::ZeroVector;
}

void UCharacterMovementComponent::SetLocation(const FVector& Location)
{
    // A position that is not finite is ignored and the last good one stays.
    if (!Location.IsFinite())
        return;
    if (bInStep)
    {
        StepLocation = Location;
        bStepLocationDirty = true;
    }
    else if (UpdatedComponent)
        UpdatedComponent->SetWorldLocation(Location);
}

FCollisionShape UCharacterMovementComponent::GetCapsuleShape() const
{
    const double Radius = UpdatedCapsule ? UpdatedCapsule->GetScaledCapsuleRadius() : 0.0;
    const double HalfHeight = UpdatedCapsule ? UpdatedCapsule->GetScaledCapsuleHalfHeight() : 0.0;
    return FCollisionShape::MakeCapsule(Radius, HalfHeight);
}

// Fills the settings shared by the sweeps, lines and overlaps from the capsule's present collision
// setup. The ignore list is rebuilt from the owner alone, so additions made for an earlier move do
// not linger.
void UCharacterMovementComponent::PrepareQueries()
{
    static const FName MovementTraceTag("CharacterMovement");
    QueryParams.TraceTag = MovementTraceTag;
    QueryParams.IgnoredActors.Reset();
    QueryParams.AddIgnoredActor(GetOwner());
    if (UpdatedCapsule)
    {
        TraceChannel = UpdatedCapsule->GetCollisionObjectType();
        ResponseParams.CollisionResponse = UpdatedCapsule->GetCollisionResponseToChannels();
        // With collision off the queries below report nothing, so moves pass through everything
        // and no floor is found.
        bQueriesCollide = UpdatedCapsule->GetCollisionEnabled() != ECollisionEnabled::NoCollision;
    }
}

bool UCharacterMovementComponent::Sweep(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                        const FCollisionShape& Shape) const
{
    OutHit = FHitResult();
    const UWorld* World = GetWorld();
    // A sweep of no length is reported as clear, even if the place is blocked; Overlaps is the
    // test for standing still.
    if (!bQueriesCollide || !World || Start == End)
        return false;
    // The capsule is swept upright whatever the component's rotation is, so tilting the character
    // does not change its collision.
    return World->SweepSingleByChannel(OutHit, Start, End, FQuat::Identity, TraceChannel, Shape, QueryParams,
                                       ResponseParams) &&
           OutHit.bBlockingHit;
}

bool UCharacterMovementComponent::LineTrace(FHitResult& OutHit, const FVector& Start,
                                            const FVector& End) const
{
    OutHit = FHitResult();
    const UWorld* World = GetWorld();
    if (!bQueriesCollide || !World || Start == End)
        return false;
    return World->LineTraceSingleByChannel(OutHit, Start, End, TraceChannel, QueryParams, ResponseParams) &&
           OutHit.bBlockingHit;
}

bool UCharacterMovementComponent::Overlaps(const FVector& Location, const FCollisionShape& Shape) const
{
    const UWorld* World = GetWorld();
    if (!bQueriesCollide || !World)
        return false;
    return World->OverlapBlockingTestByChannel(Location, FQuat::Identity, TraceChannel, Shape, QueryParams,
                                               ResponseParams);
}

FVector UCharacterMovementComponent::ConstrainInputAcceleration(const FVector& InputAcceleration) const
{
    FVector Out = InputAcceleration;
    if (!(IsFlying() || IsSwimming()))
        Out.Z = 0.0; // walking and falling take only the horizontal part
    return Out;
}

// Input of length up to 1 is scaled by the maximum; a given acceleration is just limited to it.
// Input of 0.5 with a maximum of 2048 gives 1024 and a modifier of 0.5, by which CalcVelocity
// scales the speed limit.
void UCharacterMovementComponent::SetAccelerationFromInput(const FVector& Input, bool bInputIsAcceleration)
{
    const FVector In = ConstrainInputAcceleration(Input.IsFinite() ? Input : FVector::ZeroVector);
    const double MaxAccel = std::max(0.0, double(GetMaxAcceleration()));
    Acceleration =
        bInputIsAcceleration ? ClampedToMaxSize(In, MaxAccel) : ClampedToMaxSize(In, 1.0) * MaxAccel;
    AnalogInputModifier =
        MaxAccel > 0.0 && !Acceleration.IsZero() ? std::clamp(Acceleration.Size() / MaxAccel, 0.0, 1.0) : 0.0;
}

// Hands the remaining time to the routine of the current mode. Walking and falling call back here
// when the mode changes inside a step, so Iterations is passed along: it bounds the whole chain
// and not just one loop.
void UCharacterMovementComponent::StartNewPhysics(double DeltaTime, int32 Iterations)
{
    if (DeltaTime < MinTickTime || Iterations >= MaxSimulationIterations || !HasValidData())
        return;
    switch (MovementMode)
    {
    case MOVE_Walking:
    case MOVE_NavWalking:
        PhysWalking(DeltaTime, Iterations);
        break;
    case MOVE_Falling:
        PhysFalling(DeltaTime, Iterations);
        break;
    case MOVE_Flying:
    case MOVE_Swimming:
        PhysFlying(DeltaTime, FlyingFriction);
        break;
    case MOVE_Custom:
        PhysCustom(float(DeltaTime), Iterations);
        break;
    default:
        break;
    }
}

double UCharacterMovementComponent::GetSimulationTimeStep(double RemainingTime, int32 Iterations) const
{
    const double MaxStep = std::max(double(MaxSimulationTimeStep), 0.0005);
    // Halving avoids a tiny last step: with a maximum of 0.05, a time of 0.06 is cut into 0.03 and
    // 0.03. Callers raise Iterations first, so the last permitted pass skips this branch and takes
    // all the time left.
    if (RemainingTime > MaxStep && Iterations < MaxSimulationIterations)
        RemainingTime = std::min(MaxStep, RemainingTime * 0.5);
    return std::max(MinTickTime, RemainingTime);
}

void UCharacterMovementComponent::CalcVelocity(double DeltaTime, double Friction, double BrakingDeceleration,
                                               const FVector& Accel)
{
    if (DeltaTime < MinTickTime)
        return;
    Friction = std::max(0.0, Friction);
    const double MaxSpeed = std::max(0.0, double(GetMaxSpeed()));
    const bool bZeroAcceleration = Accel.IsZero();
    const bool bVelocityOverMax = IsExceedingMaxSpeed(MaxSpeed);

    if (bZeroAcceleration || bVelocityOverMax)
    {
        // No input, or too fast: brake (never below the limit while still pushing on).
        const FVector OldVelocity = Velocity;
        // Coasting uses the braking too, and a character above its limit is slowed over several
        // steps instead of being cut to the limit at once.
        ApplyVelocityBraking(DeltaTime, Friction, std::max(0.0, BrakingDeceleration));
        // For example, braking from 620 to 590 with a limit of 600 is put back to 600 if the input
        // still points along the motion; otherwise the speed would dip below the limit.
        if (bVelocityOverMax && Velocity.SizeSquared() < MaxSpeed * MaxSpeed && (Accel | OldVelocity) > 0.0)
            Velocity = OldVelocity.GetSafeNormal() * MaxSpeed;
    }
    else
    {
        // Friction turns the velocity toward where the input points.
        const FVector AccelDir = Accel.GetSafeNormal();
        const double VelSize = Velocity.Size();
        // Blends toward a velocity of the same size along the input. A friction of 8 over 0.02 s
        // covers 16% of the way; the min stops it from going past the target on long steps.
        Velocity = Velocity - (Velocity - AccelDir * VelSize) * std::min(DeltaTime * Friction, 1.0);
    }

    if (!bZeroAcceleration)
    {
        const double MaxInputSpeed = std::max(MaxSpeed * AnalogInputModifier, 0.0);
        // Half input with a limit of 600 allows 300. A speed above that keeps its present size as
        // the cap, so the acceleration can turn it without making it faster.
        const double NewMaxInputSpeed = IsExceedingMaxSpeed(MaxInputSpeed) ? Velocity.Size() : MaxInputSpeed;
        Velocity += Accel * DeltaTime;
        Velocity = ClampedToMaxSize(Velocity, NewMaxInputSpeed);
    }
}

void UCharacterMovementComponent::ApplyVelocityBraking(double DeltaTime, double Friction,
                                                       double BrakingDeceleration)
{
    if (Velocity.IsZero() || DeltaTime < MinTickTime)
        return;
    Friction = std::max(0.0, Friction * std::max(0.0, double(BrakingFrictionFactor)));
    const bool bZeroFriction = Friction == 0.0;
    const bool bZeroBraking = BrakingDeceleration == 0.0;
    if (bZeroFriction && bZeroBraking)
        return;
    const FVector OldVelocity = Velocity;
    // The deceleration is a fixed vector against the starting velocity, so it keeps its direction
    // through all the short steps below.
    const FVector RevAccel =
        bZeroBraking ? FVector::ZeroVector : Velocity.GetSafeNormal() * -BrakingDeceleration;
    double RemainingTime = DeltaTime;
    while (RemainingTime >= MinTickTime)
    {
        // Friction depends on the velocity: integrate it in short steps.
        const double Dt = RemainingTime > BrakingSubStepTime && !bZeroFriction
                              ? std::min(BrakingSubStepTime, RemainingTime * 0.5)
                              : RemainingTime;
        RemainingTime -= Dt;
        // At 600 cm/s, with friction 8 and deceleration 2000, a step of 0.01 s takes off (4800 +
        // 2000) * 0.01 = 68 and leaves 532.
        Velocity = Velocity + (Velocity * -Friction + RevAccel) * Dt;
        // A velocity that no longer points the old way has passed zero. Stopping here keeps
        // braking from driving the character backwards.
        if ((Velocity | OldVelocity) <= 0.0)
        {
            Velocity = FVector::ZeroVector;
            return;
        }
    }
    const double SizeSquared = Velocity.SizeSquared();
    // The sizes are squared, so the first limit is a speed of 0.01 cm/s and the second one of 10.
    // The second applies only with a braking deceleration, so that friction alone may fade out
    // slowly.
    if (SizeSquared <= KindaSmall ||
        (!bZeroBraking && SizeSquared <= BrakeToStopVelocity * BrakeToStopVelocity))
        Velocity = FVector::ZeroVector;
}

bool UCharacterMovementComponent::IsExceedingMaxSpeed(double MaxSpeed) const
{
    const double Limit = std::max(0.0, MaxSpeed) * OverVelocityPercent;
    return Velocity.SizeSquared() > Limit * Limit;
}

// Scales the horizontal input by AirControl. With a control of 0.05 and a boost of 2, a nearly
// still character gets 0.1 of its acceleration; the boost cannot lift the factor above 1, and a
// control of 0 stays 0.
FVector UCharacterMovementComponent::GetFallingLateralAcceleration() const
{
    FVector FallAccel(Acceleration.X, Acceleration.Y, 0.0);
    if (FallAccel.SizeSquared2D() > 0.0)
    {
        double TickAirControl = AirControl;
        // Nearly still in the air: a little more control, to get going.
        if (TickAirControl != 0.0 && Velocity.SizeSquared2D() < double(AirControlBoostVelocityThreshold) *
                                                                    AirControlBoostVelocityThreshold)
            TickAirControl = std::min(1.0, double(AirControlBoostMultiplier) * TickAirControl);
        FallAccel = ClampedToMaxSize(FallAccel * TickAirControl, GetMaxAcceleration());
    }
    return FallAccel;
}

// Each pass picks a velocity along the ground, moves, looks for the floor again and settles on it.
// The loop also ends when the mode changes, since a call to the owner may set another one.
void UCharacterMovementComponent::PhysWalking(double DeltaTime, int32 Iterations)
{
    double RemainingTime = DeltaTime;
    while (RemainingTime >= MinTickTime && Iterations < MaxSimulationIterations && IsMovingOnGround() &&
           HasValidData())
    {
        ++Iterations;
        const double TimeTick = GetSimulationTimeStep(RemainingTime, Iterations);
        RemainingTime -= TimeTick;
        bJustTeleported = false;
        if (!CurrentFloor.IsWalkableFloor())
            FindFloor(GetLocation(), CurrentFloor);
        const FVector OldLocation = GetLocation();
        // Kept together with OldLocation so that a refused ledge can restore both; the place alone
        // would leave a floor that does not belong to it.
        const FFindFloorResult OldFloor = CurrentFloor;

        // Velocity along the ground.
        Velocity.Z = 0.0;
        const FVector Accel(Acceleration.X, Acceleration.Y, 0.0);
        CalcVelocity(TimeTick, GroundFriction, GetMaxBrakingDeceleration(), Accel);
        const FVector Delta = Velocity * TimeTick;
        if (!Delta.IsNearlyZero(1e-6))
            MoveAlongFloor(Delta);

        // The floor where the move ended.
        FindFloor(GetLocation(), CurrentFloor);
        // Something may have been pushed into the capsule. Once it is out, the floor has to be
        // measured again from the new place.
        if (CurrentFloor.HitResult.bStartPenetrating && ResolvePenetration(CurrentFloor.HitResult))
            FindFloor(GetLocation(), CurrentFloor);
        const bool bMayWalkOff = CanWalkOffLedges();
        // HasGroundUnderCentre costs another trace and is asked only when leaving the ledge is
        // forbidden. AdjustFloorHeight must come before SetBaseFromFloor, so the owner is told
        // once the capsule has settled.
        if (CurrentFloor.IsWalkableFloor() && (bMayWalkOff || HasGroundUnderCentre()))
        {
            AdjustFloorHeight();
            UpdateSupport();
            SetBaseFromFloor(CurrentFloor);
        }
        else if (!bMayWalkOff && OldFloor.IsWalkableFloor())
        {
            // Not allowed off the ledge (crouched): stop before the centre passes it.
            SetLocation(OldLocation);
            CurrentFloor = OldFloor;
            Velocity = FVector::ZeroVector;
            // Passes over the speed calculation and the stuck test below; the time left tries
            // again from rest.
            continue;
        }
        else
        {
            // Walked off: fall with the time left.
            SetMovementMode(MOVE_Falling);
            // Iterations carries on from here, so walking and falling share one limit per step.
            StartNewPhysics(RemainingTime, Iterations);
            return;
        }

        // The speed is what the capsule really did: a wall slows it down.
        if (!bJustTeleported)
        {
            // A move of 2 cm in 0.02 s gives 100 cm/s, however fast the character meant to go. A
            // push out of a penetration is not motion, so after a teleport the intended velocity
            // stays.
            Velocity = (GetLocation() - OldLocation) / TimeTick;
            Velocity.Z = 0.0;
        }
        if (GetLocation() == OldLocation)
            break; // stuck: further parts of the frame would be stuck too
    }
}

// Each pass moves along an arc, then slides off one surface, then along the crease with a second.
// A landing found by any of these three moves ends the loop and passes the unused time to
// ProcessLanded.
void UCharacterMovementComponent::PhysFalling(double DeltaTime, int32 Iterations)
{
    double RemainingTime = DeltaTime;
    while (RemainingTime >= MinTickTime && Iterations < MaxSimulationIterations && IsFalling() &&
           HasValidData())
    {
        ++Iterations;
        const double TimeTick = GetSimulationTimeStep(RemainingTime, Iterations);
        RemainingTime -= TimeTick;
        bJustTeleported = false;
        const FVector OldVelocity = Velocity;

        // Sideways: air control and braking, within the speed limit.
        Velocity.Z = 0.0;
        // Z is 0 during this call, so the speed of the fall neither counts against the walking
        // limit nor gets braked.
        CalcVelocity(TimeTick, FallingLateralFriction, GetMaxBrakingDeceleration(),
                     GetFallingLateralAcceleration());
        Velocity.Z = OldVelocity.Z;
        // Down: gravity, up to the terminal speed.
        Velocity.Z = std::max(Velocity.Z + double(GetGravityZ()) * TimeTick, -double(TerminalVelocity));
        // The mean of the old and new velocity is exact under constant gravity. From rest, 0.1 s
        // at -980 ends at -98 and moves (0 - 98) * 0.5 * 0.1 = -4.9 cm, whatever the number of
        // steps.
        const FVector Delta = (OldVelocity + Velocity) * (0.5 * TimeTick);

        FHitResult Hit;
        SafeMoveUpdatedComponent(Delta, Hit);
        if (!Hit.bBlockingHit || Hit.bStartPenetrating)
            continue;
        // The part of this pass that the hit left unused: blocked at a quarter of 0.04 s leaves
        // 0.03 s for walking after a landing.
        const double TimeLeft = TimeTick * (1.0 - double(Hit.Time));
        if (IsValidLandingSpot(Hit))
        {
            ProcessLanded(Hit, RemainingTime + TimeLeft, Iterations);
            return;
        }

        // Walls, ceilings and steep slopes: the speed into them is lost.
        const FVector Normal = SlideNormal(Hit);
        // Only speed into the surface is removed. A character already moving away keeps all of it
        // and is not pulled toward the wall.
        if ((Velocity | Normal) < 0.0)
            Velocity -= Normal * (Velocity | Normal);
        const FVector SlideDelta = ComputeSlideVector(Delta, 1.0 - double(Hit.Time), Normal);
        // A slide with no forward part would jitter in a corner, so this pass ends with the
        // corrected velocity.
        if ((SlideDelta | Delta) <= 0.0)
            continue;
        FHitResult SlideHit;
        SafeMoveUpdatedComponent(SlideDelta, SlideHit);
        if (!SlideHit.bBlockingHit || SlideHit.bStartPenetrating)
            continue;
        if (IsValidLandingSpot(SlideHit))
        {
            // The slide used part of TimeLeft itself: with 0.03 s left and a hit at half the
            // slide, 0.015 s is added to the remaining time.
            ProcessLanded(SlideHit, RemainingTime + TimeLeft * (1.0 - double(SlideHit.Time)), Iterations);
            return;
        }
        const FVector SecondNormal = SlideNormal(SlideHit);
        if ((Velocity | SecondNormal) < 0.0)
            Velocity -= SecondNormal * (Velocity | SecondNormal);
        FVector CreaseDelta = SlideDelta;
        TwoWallAdjust(CreaseDelta, SlideHit, Normal);
        if (CreaseDelta.IsNearlyZero(1e-3) || (CreaseDelta | Delta) <= 0.0)
            continue;
        FHitResult CreaseHit;
        SafeMoveUpdatedComponent(CreaseDelta, CreaseHit);
        if (CreaseHit.bBlockingHit && !CreaseHit.bStartPenetrating && IsValidLandingSpot(CreaseHit))
        {
            ProcessLanded(CreaseHit, RemainingTime, Iterations);
            return;
        }
    }
}

// Takes the whole time in one step, without gravity or a floor. StartNewPhysics has refused times
// below MinTickTime, so the division at the end cannot be by zero.
void UCharacterMovementComponent::PhysFlying(double DeltaTime, double Friction)
{
    const FVector OldLocation = GetLocation();
    bJustTeleported = false;
    CalcVelocity(DeltaTime, Friction, GetMaxBrakingDeceleration(), Acceleration);
    const FVector Delta = Velocity * DeltaTime;
    FHitResult Hit;
    SafeMoveUpdatedComponent(Delta, Hit);
    if (Hit.bBlockingHit && !Hit.bStartPenetrating)
        SlideAlongSurface(Delta, 1.0 - double(Hit.Time), Hit);
    if (!bJustTeleported)
        Velocity = (GetLocation() - OldLocation) / DeltaTime;
}

// Moves by Delta along the current slope, then deals with what blocks it: a walkable ramp is
// followed, a low obstacle is stepped onto, and the rest is slid along.
void UCharacterMovementComponent::MoveAlongFloor(const FVector& Delta)
{
    FVector RampVector =
        CurrentFloor.IsWalkableFloor()
            ? ComputeGroundMovementDelta(Delta, CurrentFloor.HitResult, CurrentFloor.bLineTrace)
            : Delta;
    FHitResult Hit;
    SafeMoveUpdatedComponent(RampVector, Hit);
    if (Hit.bStartPenetrating)
    {
        SlideAlongSurface(Delta, 1.0, Hit); // still inside something: work along it
        return;
    }
    if (!Hit.bBlockingHit)
        return;
    double PercentTimeApplied = Hit.Time;
    // The time must be above 0, so a surface touched from the start is left to the step and slide
    // below.
    if (Hit.Time > 0.0f && Hit.ImpactNormal.Z > KindaSmall && IsWalkable(Hit))
    {
        // Onto a walkable ramp: the rest of the move follows it.
        const double InitialPercentRemaining = 1.0 - PercentTimeApplied;
        RampVector = ComputeGroundMovementDelta(Delta * InitialPercentRemaining, Hit, false);
        SafeMoveUpdatedComponent(RampVector, Hit);
        // The second move covers just the rest: 0.4 done before the ramp plus half of the other
        // 0.6 makes 0.7.
        PercentTimeApplied =
            std::clamp(PercentTimeApplied + double(Hit.Time) * InitialPercentRemaining, 0.0, 1.0);
    }
    if (Hit.bBlockingHit && !Hit.bStartPenetrating)
    {
        // Low obstacles are stepped onto; anything else is slid along.
        if (!StepUp(Delta * (1.0 - PercentTimeApplied), Hit))
            SlideAlongSurface(Delta, 1.0 - PercentTimeApplied, Hit);
    }
}

FVector UCharacterMovementComponent::ComputeGroundMovementDelta(const FVector& Delta,
                                                                const FHitResult& RampHit,
                                                                bool bHitFromLineTrace) const
{
    const FVector FloorNormal = RampHit.ImpactNormal;
    if (FloorNormal.Z < 1.0 - KindaSmall && FloorNormal.Z > KindaSmall && !bHitFromLineTrace &&
        IsWalkable(RampHit))
    {
        // Up or down the slope, keeping the horizontal speed.
        const double FloorDotDelta = FloorNormal | Delta;
        // The height that keeps the move in the slope's plane. With a normal of (-0.6, 0, 0.8) and
        // a Delta of (8, 0, 0) it is 4.8 / 0.8 = 6, so the character climbs 6 for 8 forward. Z of
        // the normal is above zero here, so the division holds.
        return FVector(Delta.X, Delta.Y, -FloorDotDelta / FloorNormal.Z);
    }
    return Delta;
}

// Tries to climb a low obstacle by lifting the capsule, moving it over and setting it down.
// Returns false with the position restored when the obstacle is no step, which tells the caller to
// slide instead.
bool UCharacterMovementComponent::StepUp(const FVector& Delta, const FHitResult& Hit)
{
    if (MaxStepHeight <= 0.0f || !IsMovingOnGround() || Delta.SizeSquared2D() < KindaSmall * KindaSmall)
        return false;
    const FVector OldLocation = GetLocation();
    const double Radius = UpdatedCapsule->GetScaledCapsuleRadius();
    const double HalfHeight = UpdatedCapsule->GetScaledCapsuleHalfHeight();
    const double BottomZ = OldLocation.Z - HalfHeight;
    const double FloorDist =
        CurrentFloor.IsWalkableFloor() ? std::max(0.0, CurrentFloor.GetDistanceToFloor()) : 0.0;
    // Steps are measured from what the character last stood on, not from
    // an edge it merely rests against.
    const double SupportZ = bHasSupport ? LastSupportZ : BottomZ - FloorDist;
    // The height of the contact decides what it is. With a step of 45 and support at 0, a contact
    // at 30 may be climbed, while one at 0 or at 50 may not.
    const double ImpactZ = Hit.ImpactPoint.Z;
    // Contacts on the upper cap belong to walls; those at or under the feet
    // or higher than a step are nothing to climb.
    if (ImpactZ > OldLocation.Z + (HalfHeight - Radius) || ImpactZ <= SupportZ ||
        ImpactZ - SupportZ > double(MaxStepHeight))
        return false;

    // Restoring the position is enough to undo the attempt, because CurrentFloor is not written
    // until the end.
    const auto Revert = [&]()
    {
        SetLocation(OldLocation);
        return false;
    };
    // Up (the bottom to a step above the support), over, down.
    const double StepUpHeight = std::max(SupportZ + double(MaxStepHeight) - BottomZ, 0.0);
    FHitResult UpHit;
    // With a step of 45 and a gap of 2.15, the lift is 42.85, which puts the bottom 45 above the
    // support. A low ceiling may cut it short, and the forward move is then tried from there.
    SafeMoveUpdatedComponent(FVector(0.0, 0.0, StepUpHeight), UpHit);
    if (UpHit.bStartPenetrating)
        return Revert();
    const FVector Raised = GetLocation();
    FHitResult ForwardHit;
    SafeMoveUpdatedComponent(Delta, ForwardHit);
    if (ForwardHit.bStartPenetrating)
        return Revert();
    if (ForwardHit.bBlockingHit)
    {
        const double Slid = SlideAlongSurface(Delta, 1.0 - double(ForwardHit.Time), ForwardHit);
        // Small squared distance and no slide mean the lift gained nothing; any progress at the
        // raised height goes on to the downward move.
        if ((GetLocation() - Raised).SizeSquared2D() < KindaSmall && Slid == 0.0)
            return Revert(); // blocked up there too
    }
    FHitResult DownHit;
    // Goes 4.8 cm further down than the lift, enough to reach the old floor through the walking
    // gap when no step was there.
    SafeMoveUpdatedComponent(FVector(0.0, 0.0, -(StepUpHeight + 2.0 * MaxFloorDist)), DownHit);
    if (DownHit.bStartPenetrating)
        return Revert();
    if (DownHit.bBlockingHit)
    {
        // A steep face is no step: not one turned toward the move, nor one
        // that would leave the character higher than it was.
        if (!IsWalkable(DownHit) &&
            ((Delta | DownHit.ImpactNormal) < 0.0 || DownHit.Location.Z > OldLocation.Z))
            return Revert();
        // A contact at the rim means the capsule hardly reaches over the step. It would hang there
        // and slip off, so the step is refused.
        if (!IsWithinEdgeTolerance(DownHit.Location, DownHit.ImpactPoint, Radius) ||
            DownHit.ImpactPoint.Z - SupportZ > double(MaxStepHeight) + KindaSmall)
            return Revert();
    }

    FFindFloorResult StepFloor;
    // The downward move may have met nothing or an edge, so the final place is judged by the same
    // floor test that walking uses.
    FindFloor(GetLocation(), StepFloor);
    if (StepFloor.IsWalkableFloor() &&
        StepFloor.HitResult.ImpactPoint.Z - SupportZ > double(MaxStepHeight) + KindaSmall)
        return Revert(); // higher than a step
    if (!StepFloor.IsWalkableFloor() && GetLocation().Z > OldLocation.Z + KindaSmall)
        return Revert(); // up onto something no one stands on
    if (StepFloor.IsWalkableFloor())
    {
        // Accepted: the new floor and support are stored here, so a further obstacle met before
        // the next floor search is measured from this step.
        CurrentFloor = StepFloor;
        UpdateSupport();
    }
    // A place without a walkable floor still counts if it is no higher than before; PhysWalking
    // then decides whether the character falls.
    return true;
}

bool UCharacterMovementComponent::CanWalkOffLedges() const
{
    if (!bCanWalkOffLedgesWhenCrouching && IsCrouching())
        return false;
    return bCanWalkOffLedges;
}

// The capsule's round bottom can rest on a ledge while its centre is already past it. This looks
// for walkable ground below the centre, within one step down, and so holds the character back
// before it overhangs.
bool UCharacterMovementComponent::HasGroundUnderCentre() const
{
    const FVector Here = GetLocation();
    const FHitResult& FloorHit = CurrentFloor.HitResult;
    // The distance is squared, so this is a contact less than 1 cm from the axis; a floor found by
    // line was measured at the centre anyway.
    if (CurrentFloor.bLineTrace || (FloorHit.ImpactPoint - Here).SizeSquared2D() < 1.0)
        return true; // the floor is right under the centre
    const double Reach = UpdatedCapsule->GetScaledCapsuleHalfHeight() + double(MaxStepHeight) + MaxFloorDist;
    FHitResult LineHit;
    return LineTrace(LineHit, Here, Here - FVector(0.0, 0.0, Reach)) && LineHit.Time > 0.0f &&
           IsWalkable(LineHit);
}

bool UCharacterMovementComponent::IsValidLandingSpot(const FHitResult& Hit) const
{
    if (!Hit.bBlockingHit || Hit.bStartPenetrating)
        return false;
    const double Radius = UpdatedCapsule->GetScaledCapsuleRadius();
    const double HalfHeight = UpdatedCapsule->GetScaledCapsuleHalfHeight();
    // Only the bottom hemisphere lands.
    if (Hit.ImpactPoint.Z >= Hit.Location.Z - HalfHeight + Radius)
        return false;
    FFindFloorResult Floor;
    // The hit alone does not show whether the capsule can stand, so the floor is measured where it
    // stopped. The pull-back of 0.1 cm is well within the 2.4 cm searched.
    ComputeFloorDist(GetLocation(), MaxFloorDist, Floor);
    return Floor.IsWalkableFloor();
}

void UCharacterMovementComponent::ProcessLanded(const FHitResult& Hit, double RemainingTime, int32 Iterations)
{
    FlushLocation();
    CharacterOwner->Landed(Hit);
    SyncStepLocation();
    // The owner's Landed may already have chosen another mode, such as a new launch, and that
    // choice stands. Otherwise the change to walking finds the floor and clears the vertical
    // speed.
    if (IsFalling())
        SetMovementMode(MOVE_Walking);
    StartNewPhysics(RemainingTime, Iterations);
}

FVector UCharacterMovementComponent::SlideNormal(const FHitResult& Hit) const
{
    // The contact's own normal is preferred because it gives the way round an edge; the surface
    // normal stands in when it is missing or not finite.
    FVector Normal = Hit.Normal;
    if (!Normal.IsFinite() || Normal.IsNearlyZero(KindaSmall))
        Normal = Hit.ImpactNormal;
    if (!Normal.IsFinite())
        return FVector::ZeroVector;
    if (IsMovingOnGround())
    {
        // A walker is never pushed up what it may not walk, nor down into its floor.
        if (Normal.Z > 0.0 ? !IsWalkable(Hit) : Normal.Z < -KindaSmall)
            Normal = Normal.GetSafeNormal2D();
    }
    return Normal.GetSafeNormal();
}

FVector UCharacterMovementComponent::ComputeSlideVector(const FVector& Delta, double Time,
                                                        const FVector& Normal) const
{
    FVector Result = PlaneProject(Delta, Normal) * Time;
    if (IsFalling())
    {
        // Sliding never lifts a falling character higher than its move would.
        const double ZLimit = std::max(0.0, Delta.Z * Time);
        if (Result.Z > ZLimit)
            Result.Z = ZLimit;
    }
    // The result is already scaled by Time, the unused fraction of the move, so callers must not
    // scale it again.
    return Result;
}

// Spends the rest of a blocked move along the surface and returns the fraction of it that was
// made. StepUp takes 0 as no progress.
double UCharacterMovementComponent::SlideAlongSurface(const FVector& Delta, double Time,
                                                      const FHitResult& Hit)
{
    if (!Hit.bBlockingHit)
        return 0.0;
    const FVector Normal = SlideNormal(Hit);
    const FVector SlideDelta = ComputeSlideVector(Delta, Time, Normal);
    if ((SlideDelta | Delta) <= 0.0)
        return 0.0;
    FHitResult SlideHit;
    SafeMoveUpdatedComponent(SlideDelta, SlideHit);
    double PercentTimeApplied = SlideHit.Time;
    if (SlideHit.bBlockingHit && !SlideHit.bStartPenetrating)
    {
        // Into a second wall: along the crease between the two.
        FVector CreaseDelta = SlideDelta;
        TwoWallAdjust(CreaseDelta, SlideHit, Normal);
        if (!CreaseDelta.IsNearlyZero(1e-3) && (CreaseDelta | Delta) > 0.0)
        {
            FHitResult CreaseHit;
            SafeMoveUpdatedComponent(CreaseDelta, CreaseHit);
            // The crease move gets what the first slide left over: a slide stopped at 0.5 and a
            // crease move stopped at 0.5 add up to 0.5 + 0.5 * 0.5 = 0.75.
            PercentTimeApplied += double(CreaseHit.Time) * (1.0 - double(SlideHit.Time));
        }
    }
    return std::clamp(PercentTimeApplied, 0.0, 1.0);
}

// Bends a slide along a first wall when it meets a second. OldHitNormal is the first wall's
// normal; Delta is replaced by the rest of the move, which may be zero.
void UCharacterMovementComponent::TwoWallAdjust(FVector& Delta, const FHitResult& Hit,
                                                const FVector& OldHitNormal) const
{
    const FVector HitNormal = SlideNormal(Hit);
    const FVector DesiredDir = Delta;
    if ((OldHitNormal | HitNormal) <= 0.0)
    {
        // A corner of 90° or less: only along the crease.
        const FVector NewDir = (HitNormal ^ OldHitNormal).GetSafeNormal();
        Delta = NewDir * ((Delta | NewDir) * (1.0 - double(Hit.Time)));
        if ((DesiredDir | Delta) < 0.0)
            Delta = -Delta;
    }
    else
    {
        // In a wider corner the second wall can be followed alone, because sliding along it does
        // not lead back into the first.
        Delta = ComputeSlideVector(Delta, 1.0 - double(Hit.Time), HitNormal);
        if ((Delta | DesiredDir) <= 0.0)
            Delta = FVector::ZeroVector;
        else if (std::abs((HitNormal | OldHitNormal) - 1.0) < KindaSmall)
            Delta += HitNormal * 0.01; // the same wall again: ease off it
    }
    // A walker gains height through ramps and StepUp; the crease between two steep faces must not
    // become a third way up.
    if (IsMovingOnGround() && Delta.Z > 0.0 && !IsWalkable(Hit))
        Delta.Z = 0.0;
}

// One sweep and one move, returning whether the capsule changed place. False can mean no move
// asked for, a start inside something, or a contact too close to approach; OutHit tells these
// apart.
bool UCharacterMovementComponent::MoveUpdatedComponent(const FVector& Delta, FHitResult& OutHit)
{
    OutHit = FHitResult();
    if (Delta.IsZero() || !Delta.IsFinite())
        return false;
    const FVector Start = GetLocation();
    const FVector End = Start + Delta;
    FHitResult Hit;
    if (!Sweep(Hit, Start, End, GetCapsuleShape()))
    {
        SetLocation(End);
        return true;
    }
    OutHit = Hit;
    if (Hit.bStartPenetrating)
    {
        OutHit.Time = 0.0f;
        return false;
    }
    // Stop a little short, so that the next sweep starts clear of the surface.
    const double Dist = Delta.Size();
    // A move of 10 cm blocked at half gives 5 - 0.1 = 4.9 cm. OutHit.Time stays at 0.5, so the
    // callers' share of the move left over ignores this small gap.
    const double Moved = std::max(0.0, double(Hit.Time) * Dist - PullBackDistance);
    if (Moved <= 0.0)
        return false;
    SetLocation(Start + Delta * (Moved / Dist));
    return true;
}

// Adds a way out to MoveUpdatedComponent: if the move starts inside something, the capsule is
// freed first and the same move is tried once more. OutHit then describes the second try.
bool UCharacterMovementComponent::SafeMoveUpdatedComponent(const FVector& Delta, FHitResult& OutHit)
{
    if (MoveUpdatedComponent(Delta, OutHit))
        return true;
    if (!OutHit.bStartPenetrating || !ResolvePenetration(OutHit))
        return false;
    MoveUpdatedComponent(Delta, OutHit);
    return true; // out of the penetration at least
}

// Frees the capsule by the contact's push first, and by a search around it if that spot is blocked
// too. On success bJustTeleported keeps the jump in place from being read as speed.
bool UCharacterMovementComponent::ResolvePenetration(const FHitResult& Hit)
{
    const FVector Here = GetLocation();
    const FCollisionShape Shape = GetCapsuleShape();
    const FVector Normal = Hit.Normal.IsFinite() ? Hit.Normal.GetSafeNormal() : FVector::ZeroVector;
    if (!Normal.IsZero())
    {
        // Straight out along the push the contact asks for, when that spot is free.
        const double Depth =
            FMath::IsFinite(Hit.PenetrationDepth) ? std::max(0.0, Hit.PenetrationDepth) : 0.0;
        // A depth of 2 cm moves the capsule by 2.125, so it ends clear of the surface and not
        // exactly on it.
        const FVector Target = Here + Normal * (Depth + PenetrationPullBack);
        if (!Overlaps(Target, Shape))
        {
            SetLocation(Target);
            bJustTeleported = true;
            return true;
        }
    }
    FVector Spot;
    if (!SearchFreeSpot(Here, Spot))
        return false;
    SetLocation(Spot);
    bJustTeleported = true;
    return true;
}

bool UCharacterMovementComponent::SearchFreeSpot(const FVector& From, FVector& OutSpot) const
{
    // The nearest free place, up first, then round the compass; the first
    // free distance found is then narrowed down between it and the last
    // blocked one.
    const FCollisionShape Shape = GetCapsuleShape();
    // Scales the search with the capsule: a half height of 88 and radius of 34 reach 488 cm and so
    // try the whole list, while 10 and 5 reach 60 and stop after 32.
    const double Reach = 4.0 * (Shape.HalfHeight + Shape.Radius);
    // The starting place is taken as blocked, so call this only when the capsule is stuck.
    double Blocked = 0.0;
    for (const double Distance : SearchDistances)
    {
        if (Distance > Reach)
            break;
        for (const FVector& Direction : SearchDirections)
        {
            if (Overlaps(From + Direction * Distance, Shape))
                continue;
            double Free = Distance;
            for (int32 Halving = 0; Halving < SearchRefinements; ++Halving)
            {
                // Six halvings shrink the bracket by 64: between 4 and 8 cm the edge is found to
                // within 0.0625. Free moves only to places tested clear, so the result does not
                // rest on the guess between them.
                const double Middle = 0.5 * (Blocked + Free);
                if (Overlaps(From + Direction * Middle, Shape))
                    Blocked = Middle;
                else
                    Free = Middle;
            }
            OutSpot = From + Direction * (Free + PenetrationPullBack);
            return true;
        }
        // Reached when each direction was blocked at this distance, which makes it the lower end
        // of the bracket for the next.
        Blocked = Distance;
    }
    return false;
}

// Carries the character along with what it stands on, before its own movement. The base's motion
// is the difference between its pose now and the one SaveBaseLocation stored after the last step.
void UCharacterMovementComponent::UpdateBasedMovement(double DeltaTime)
{
    UPrimitiveComponent* Base = CharacterOwner->GetMovementBase();
    if (!IsValid(Base))
    {
        SavedBase.Reset();
        BaseVelocity = FVector::ZeroVector;
        return;
    }
    // The stored pose belongs to another base, so using it would throw the character by the
    // distance between the two.
    if (SavedBase.Get() != Base)
    {
        SaveBaseLocation(); // a base set from outside: ride it from here on
        BaseVelocity = FVector::ZeroVector;
        return;
    }
    const FVector NewBaseLocation = Base->GetComponentLocation();
    const FQuat NewBaseQuat = Base->GetComponentQuat();
    if (NewBaseLocation == OldBaseLocation && NewBaseQuat == OldBaseQuat)
    {
        BaseVelocity = FVector::ZeroVector;
        return;
    }
    if (!NewBaseLocation.IsFinite())
        return;
    // Where the character stood on the base, carried to where the base is now.
    const FVector Here = GetLocation();
    const FTransform OldBase(OldBaseQuat, OldBaseLocation);
    const FTransform NewBase(NewBaseQuat, NewBaseLocation);
    // Into the old pose's local space and out through the new one: this follows turning as well as
    // shifting, so a character at a turntable's rim moves round with it.
    const FVector Target = NewBase.TransformPosition(OldBase.InverseTransformPosition(Here));
    // Unwinding takes the short way: from 179° to -179° is -358°, which becomes 2°. Only yaw is
    // passed on, so a tilting base leaves the character upright.
    const double DeltaYaw = FMath::UnwindDegrees(NewBaseQuat.Rotator().Yaw - OldBaseQuat.Rotator().Yaw);
    if (DeltaYaw != 0.0 && std::isfinite(DeltaYaw))
    {
        FRotator Rotation = UpdatedComponent->GetComponentRotation();
        Rotation.Yaw += DeltaYaw;
        UpdatedComponent->SetWorldRotation(Rotation);
    }
    // The base itself does not block the ride; anything else still does.
    const AActor* BaseOwner = Base->GetOwner();
    // Without this the base would stop the character it is lifting.
    QueryParams.AddIgnoredActor(BaseOwner);
    FHitResult Hit;
    SafeMoveUpdatedComponent(Target - Here, Hit);
    QueryParams.IgnoredActors.Remove(BaseOwner);
    // If the base belongs to the character's own actor, the removal above took the owner off the
    // list too; it has to be ignored again before the next sweep.
    QueryParams.AddIgnoredActor(GetOwner());
    // Taken from the distance really ridden, so a character held back by a wall does not jump off
    // with the platform's full speed.
    BaseVelocity = (GetLocation() - Here) / DeltaTime;
    // The height that steps are measured from travels with the base; otherwise a rising lift would
    // make the next step look too high.
    LastSupportZ += Target.Z - Here.Z;
    // The stored pose moves on with the ride, so the same base motion cannot be applied twice.
    OldBaseLocation = NewBaseLocation;
    OldBaseQuat = NewBaseQuat;
}

void UCharacterMovementComponent::UpdateCrouch()
{
    // Also stands up when the mode no longer allows crouching, as when flying starts. UnCrouch may
    // refuse for lack of room, and the attempt is then repeated each step.
    if (IsCrouching() && (!bWantsToCrouch || !CanCrouchInCurrentState()))
        UnCrouch(false);
    else if (!IsCrouching() && bWantsToCrouch && CanCrouchInCurrentState())
        Crouch(false);
}

// Turns the body toward the acceleration, so it faces where the input points even while the
// velocity still swings round. Without horizontal acceleration it keeps its heading.
void UCharacterMovementComponent::PhysicsRotation(double DeltaTime)
{
    if (!bOrientRotationToMovement || Acceleration.SizeSquared2D() < KindaSmall)
        return;
    const FRotator Current = UpdatedComponent->GetComponentRotation();
    const double Desired = Acceleration.Rotation().Yaw;
    // Unwound so the turn takes the short way: from 170° to -170° is +20° and not -340°.
    double DeltaYaw = FMath::UnwindDegrees(Desired - Current.Yaw);
    if (RotationRate.Yaw >= 0.0)
    {
        // A rate of 360° per second allows 3.6° in 0.01 s. A negative rate skips this limit and
        // turns the body at once.
        const double MaxStep = RotationRate.Yaw * DeltaTime;
        DeltaYaw = std::clamp(DeltaYaw, -MaxStep, MaxStep);
    }
    if (DeltaYaw != 0.0)
        UpdatedComponent->SetWorldRotation(FRotator(Current.Pitch, Current.Yaw + DeltaYaw, Current.Roll));
}
