#pragma once
// UCharacterMovementComponent: moves a character's capsule by sweeping it
// through the world's collision scene: walking with floors, steps, slopes
// and walls, falling with gravity and air control, crouching, jumping and
// riding a moving base. Owned by its character; runs wherever the character
// is simulated (a standalone game, the server, the owning client). Units:
// centimetres, seconds, degrees.
// - Ticks in the movement slot of the frame whether or not its character
//   ticks; it moves only a character with a controller, or any character
//   when bRunPhysicsWithNoController is set. Paused worlds do not move, nor
//   do a client's copies of other machines' characters (simulated proxies).
// - Walking keeps the capsule 1.9 to 2.4 cm above its floor. A step is
//   climbed when its top is at most MaxStepHeight above what the character
//   last stood on; floors steeper than the walkable angle (44.765 degrees
//   unless set) are walls. A character leaving a moving base keeps its speed.
// - One step (PerformMovement) is a function of the component's state, the
//   frame time, the input acceleration and the move flags (jump, crouch, two
//   custom flags): MoveAutonomous replays a saved move exactly.
// - Movement does nothing while the mode is None, while the capsule is
//   attached to another component (riding as a passenger) or has no world.
// - Non-finite input, frame times or velocities are refused: the character
//   keeps its last valid state.
// - Prediction (an owning client's copy of its own character, the
//   autonomous proxy): each frame's step is performed at once and saved as
//   a move (FSavedMove_Character, made by the client prediction data's
//   AllocateNewMove, which a game replaces to add its own wishes). Moves are
//   sent to the server unreliably, each with the one before it, so that a
//   single lost packet costs nothing; a move held back for at most
//   NetSendMoveInterval is combined with the next when CanCombineWith allows
//   it (never across a change of flags). The server refuses a move whose
//   timestamp is not finite, not later than the last one, or further ahead
//   of its own clock than MaxClientTimeAhead, a move with a value that is not
//   finite, a move for a character no controller holds, and every move past
//   MaxMovesPerFrame in one frame; it clamps the time step to
//   MaxMoveDeltaTime and the acceleration to the largest, applies the flags
//   (bits it does not know mean nothing), hands the control rotation over,
//   performs the move and answers once a frame: an acknowledgement, or a
//   correction (location, velocity, mode) when the client's end location is
//   more than sqrt(MaxPositionErrorSquared) cm off. A corrected client
//   places itself there and replays every unacknowledged move, each after
//   PrepMoveFor, then takes its current wishes back. A client ignores an
//   answer to a move it has not sent, and a correction that is not finite,
//   lies beyond 100 km on an axis, is faster than 10 km/s or names an
//   unknown mode. It keeps at most MaxSavedMoveCount moves (at least one)
//   however long the server stays silent.
// - Replicated movement (a copy of another machine's character, the
//   simulated proxy): the actor itself (capsule and all) is moved toward the
//   latest replicated pose: it runs ahead of it along the replicated velocity
//   for at most 1.5 update intervals (as measured), and the gap to what was shown when the
//   pose arrived shrinks evenly to nothing over NetworkSmoothingTime (a gap longer
//   than NetworkMaxSmoothUpdateDistance is jumped). Velocity (GetVelocity)
//   is the replicated velocity; crouching is carried out with its callbacks
//   when the character's replicated crouch state changes, feet kept.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/Wire.h"
#include "World/ActorComponent.h"
#include "World/CollisionQueryParams.h"
#include "World/SceneComponent.h"

#include <memory>

class ACharacter;
class UCapsuleComponent;
class UCharacterMovementComponent;
class UPrimitiveComponent;

enum EMovementMode : uint8
{
    MOVE_None,       // no movement at all
    MOVE_Walking,    // on a walkable floor
    MOVE_NavWalking, // walked like MOVE_Walking
    MOVE_Falling,    // under gravity, with air control
    MOVE_Swimming,   // a free move limited to MaxSwimSpeed
    MOVE_Flying,     // a free move limited to MaxFlySpeed
    MOVE_Custom,     // PhysCustom, limited to MaxCustomMovementSpeed
    MOVE_MAX,
};

// What a character may do; only bCanCrouch and bCanJump are read here.
struct FNavAgentProperties
{
    bool bCanCrouch = false;
    bool bCanJump = true;
    bool bCanWalk = true;
    bool bCanSwim = false;
    bool bCanFly = false;
};

// The floor under the capsule, as the last floor search found it.
struct FFindFloorResult
{
    bool bBlockingHit = false;   // something is under the capsule within reach
    bool bWalkableFloor = false; // ...and the capsule may stand on it
    bool bLineTrace = false;     // found by a line under the centre, not the capsule sweep
    bool bEdgeContact = false;   // an edge touched too steeply to stand on by itself
    double FloorDist = 0.0;      // cm from the capsule's bottom down to the floor
    double LineDist = 0.0;       // the same along the line, when bLineTrace
    FHitResult HitResult;        // ImpactNormal is the floor's surface normal

    bool IsWalkableFloor() const { return bBlockingHit && bWalkableFloor; }
    double GetDistanceToFloor() const { return bLineTrace ? LineDist : FloorDist; }
    void Clear() { *this = FFindFloorResult(); }
};

// The bits of a move's compressed flags, as a saved move carries them to
// the server: the engine's jump and crouch wishes and four bits a game may use.
struct FCharacterMoveFlags
{
    enum : uint8
    {
        FLAG_JumpPressed = 0x01,
        FLAG_WantsToCrouch = 0x02,
        FLAG_Reserved_1 = 0x04,
        FLAG_Reserved_2 = 0x08,
        FLAG_Custom_0 = 0x10,
        FLAG_Custom_1 = 0x20,
        FLAG_Custom_2 = 0x40,
        FLAG_Custom_3 = 0x80,
    };
    static constexpr uint8 Pack(bool bJumpPressed, bool bWantsToCrouch, bool bCustom0 = false,
                                bool bCustom1 = false)
    {
        return uint8((bJumpPressed ? FLAG_JumpPressed : 0) | (bWantsToCrouch ? FLAG_WantsToCrouch : 0) |
                     (bCustom0 ? FLAG_Custom_0 : 0) | (bCustom1 ? FLAG_Custom_1 : 0));
    }
};

// One move as the owning client sends it to the server. Acceleration
// travels to 0.1 cm/s², the location to 0.01 cm, the control rotation to
// 1/65536 of a turn per axis; the timestamp (seconds on the client's move
// clock) as it is, so that both ends take the same time step from it.
struct FCharacterNetMove
{
    double TimeStamp = 0.0;
    FVector Acceleration = FVector::ZeroVector;
    FVector Location = FVector::ZeroVector; // where the move ended on the client
    FRotator ControlRotation = FRotator::ZeroRotator;
    uint8 CompressedFlags = 0;
    uint8 MovementMode = MOVE_Walking; // the client's mode after the move

    void NetWrite(FWireWriter& Writer) const;
    void NetRead(FWireReader& Reader);
};

// The server's answer to a move that ended somewhere else on the server.
struct FCharacterMoveCorrection
{
    double TimeStamp = 0.0; // of the move it answers
    FVector Location = FVector::ZeroVector;
    FVector Velocity = FVector::ZeroVector;
    uint8 MovementMode = MOVE_Walking;

    void NetWrite(FWireWriter& Writer) const;
    void NetRead(FWireReader& Reader);
};

namespace KXMovementNet
{
// An acceleration as the wire carries it (0.1 cm/s² steps): the client moves
// with exactly the value the server will read.
FVector QuantiseAcceleration(const FVector& Acceleration);
} // namespace KXMovementNet

// What the movement needs of the character it moves. ACharacter implements
// it; its crouch, base and landing hooks are the character's own virtuals.
class ICharacterMovementOwner
{
public:
    // A controller drives the character (a person); without one only
    // bRunPhysicsWithNoController moves it (an AI soldier).
    virtual bool HasMovementController() const = 0;
    // The summed AddMovementInput of this frame, cleared by the call.
    virtual FVector TakeMovementInput() = 0;
    virtual bool IsJumpPressed() const = 0;
    virtual void SetJumpPressed(bool bPressed) = 0;
    virtual bool CanJump() const = 0;
    virtual bool IsCrouchedState() const = 0;
    virtual void SetCrouchedState(bool bCrouched) = 0;
    // The capsule has just shrunk (grown) by HalfHeightAdjust cm, unscaled;
    // the scaled change is the distance the centre moved.
    virtual void OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) = 0;
    virtual void OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) = 0;
    // The movement proposes a base (the floor's component, or null); the
    // character may refuse it. GetMovementBase answers what it kept.
    virtual void SetBase(UPrimitiveComponent* NewBase, FName BoneName, bool bNotifyActor) = 0;
    virtual UPrimitiveComponent* GetMovementBase() const = 0;
    virtual void Landed(const FHitResult& Hit) = 0;
    // The character itself, for the saved moves' hooks.
    virtual ACharacter* GetCharacter() = 0;
    // Prediction. Client: sends a move (with the one before it, when given)
    // and reads the controller's rotation. Server: answers the owning client
    // and hands a move's control rotation to the controller.
    virtual void SendMoveToServer(const FCharacterNetMove* OldMove, const FCharacterNetMove& NewMove) = 0;
    virtual void SendMoveAck(double TimeStamp) = 0;
    virtual void SendMoveCorrection(const FCharacterMoveCorrection& Correction) = 0;
    virtual FRotator GetMoveControlRotation() const = 0;
    virtual void SetMoveControlRotation(const FRotator& Rotation) = 0;

protected:
    ~ICharacterMovementOwner() = default;
};

class FSavedMove_Character;
using FSavedMovePtr = std::shared_ptr<FSavedMove_Character>;
class FNetworkPredictionData_Client_Character;

// One step of the owning client's character as it was made: the wishes,
// acceleration and time step it was performed with, and the state before and
// after. A game adds its own wishes in a subclass (Clear, SetMoveFor,
// CanCombineWith, PrepMoveFor, GetCompressedFlags, each calling this class's
// version), made by its prediction data's AllocateNewMove. Client only.
class FSavedMove_Character
{
public:
    virtual ~FSavedMove_Character() = default;

    // Back to a blank move (a move is reused from a free list).
    virtual void Clear();
    // Records the character's wishes and state before the step of
    // InDeltaTime seconds with NewAccel.
    virtual void SetMoveFor(ACharacter* Character, float InDeltaTime, const FVector& NewAccel,
                            FNetworkPredictionData_Client_Character& ClientData);
    // This move (held back, not sent yet) and NewMove may travel as one: the
    // same flags, acceleration, speed limit, mode and crouch state, no jump,
    // and together no longer than MaxDelta seconds.
    virtual bool CanCombineWith(const FSavedMovePtr& NewMove, ACharacter* InCharacter, float MaxDelta) const;
    // Writes the move's wishes back into the character before it is replayed.
    virtual void PrepMoveFor(ACharacter* Character);
    // The move's flags: jump and crouch, and a game's custom bits.
    virtual uint8 GetCompressedFlags() const;
    // Records the state after the step.
    virtual void PostUpdate(ACharacter* Character);
    // Makes this move start where OldMove started (it is being combined into this one).
    void CombineWith(const FSavedMove_Character& OldMove);

    double TimeStamp = 0.0; // s on the client's move clock, when the move ends
    float DeltaTime = 0.0f; // s
    FVector Acceleration = FVector::ZeroVector;
    FRotator ControlRotation = FRotator::ZeroRotator;
    bool bPressedJump = false;
    bool bWantsToCrouch = false;
    float MaxSpeed = 0.0f;
    FVector StartLocation = FVector::ZeroVector;
    FRotator StartRotation = FRotator::ZeroRotator;
    FVector StartVelocity = FVector::ZeroVector;
    EMovementMode StartMovementMode = MOVE_None;
    bool bStartCrouched = false;
    FVector SavedLocation = FVector::ZeroVector;
    FVector SavedVelocity = FVector::ZeroVector;
    EMovementMode EndMovementMode = MOVE_None;
    bool bEndCrouched = false;

protected:
    friend class FNetworkPredictionData_Client_Character;
    // The movement the move is made for (set when the move is handed out).
    UCharacterMovementComponent* Movement = nullptr;
};

// The owning client's prediction state: moves sent and not yet
// acknowledged (oldest first), the move held back to be combined, the free
// list and the move clock. A game replaces AllocateNewMove to make its own
// saved-move class; it is made by the movement's GetPredictionData_Client.
class FNetworkPredictionData_Client_Character
{
public:
    explicit FNetworkPredictionData_Client_Character(const UCharacterMovementComponent& ClientMovement);
    virtual ~FNetworkPredictionData_Client_Character() = default;

    virtual FSavedMovePtr AllocateNewMove();
    // A cleared move from the free list, or a new one.
    FSavedMovePtr CreateSavedMove();
    void FreeMove(const FSavedMovePtr& Move);
    // Frees every sent move up to and including TimeStamp.
    void AckMove(double TimeStamp);
    // Frees every move and starts the move clock again.
    void Reset();

    // Limits: moves kept for a replay (the oldest go first), moves kept for reuse.
    int32 MaxSavedMoveCount = 96;
    int32 MaxFreeMoveCount = 96;

    TArray<FSavedMovePtr> SavedMoves;
    FSavedMovePtr PendingMove;
    TArray<FSavedMovePtr> FreeMoves;
    double CurrentTimeStamp = 0.0;  // the move clock: the end of the last move made
    double LastSentTimeStamp = 0.0; // the end of the last move sent
    double LastAckedTimeStamp = 0.0;
    float TimeSinceLastSend = 0.0f;
    bool bUpdatePosition = false; // a correction landed: replay before the next move

private:
    UCharacterMovementComponent* Movement = nullptr;
};

UCLASS()
class UCharacterMovementComponent : public UActorComponent
{
    GENERATED_BODY()

public:
    UCharacterMovementComponent();
    ~UCharacterMovementComponent() override;

    // The capsule this component moves, and the character that owns it.
    void SetUpdatedComponent(USceneComponent* Component);
    USceneComponent* GetUpdatedComponent() const { return UpdatedComponent; }
    void SetCharacterOwner(ICharacterMovementOwner* Owner) { CharacterOwner = Owner; }

    void TickComponent(float DeltaTime, ELevelTick TickType,
                       FActorComponentTickFunction* ThisTickFunction) override;

    // Modes.
    void SetMovementMode(EMovementMode NewMode, uint8 NewCustomMode = 0);
    void DisableMovement() { SetMovementMode(MOVE_None); }
    void StopMovementImmediately();
    bool IsMovingOnGround() const;
    bool IsWalking() const { return IsMovingOnGround(); }
    bool IsFalling() const { return MovementMode == MOVE_Falling && UpdatedComponent; }
    bool IsFlying() const { return MovementMode == MOVE_Flying && UpdatedComponent; }
    bool IsSwimming() const { return MovementMode == MOVE_Swimming && UpdatedComponent; }
    bool IsCrouching() const;

    // Limits. GetMaxSpeed is the speed limit in the current mode; it caps the
    // horizontal speed that acceleration can reach while falling too.
    virtual float GetMaxSpeed() const;
    virtual float GetMaxAcceleration() const { return MaxAcceleration; }
    virtual float GetMaxBrakingDeceleration() const;
    float GetGravityZ() const;
    // The steepest floor walked on, and the smallest floor normal Z it gives.
    float GetWalkableFloorAngle() const { return WalkableFloorAngle; }
    void SetWalkableFloorAngle(float InWalkableFloorAngle);
    float GetWalkableFloorZ() const { return WalkableFloorZ; }
    void SetWalkableFloorZ(float InWalkableFloorZ);
    bool IsWalkable(const FHitResult& Hit) const;
    FVector GetCurrentAcceleration() const { return Acceleration; }
    const FFindFloorResult& GetCurrentFloor() const { return CurrentFloor; }

    // Crouching. Crouch shrinks the capsule to CrouchedHalfHeight keeping the
    // feet where they are; UnCrouch grows it back only where the standing
    // capsule fits (it stays crouched otherwise and tries again next step).
    bool CanEverCrouch() const { return NavAgentProps.bCanCrouch; }
    bool CanCrouchInCurrentState() const;
    virtual void Crouch(bool bClientSimulation = false);
    virtual void UnCrouch(bool bClientSimulation = false);

    // Jumping: DoJump starts a jump now (the character's Jump asks for one
    // at the next step).
    bool IsJumpAllowed() const { return NavAgentProps.bCanJump; }
    bool CanAttemptJump() const;
    virtual bool DoJump();

    // The network seam. PerformMovement is one step from the current state,
    // acceleration and wishes. MoveAutonomous applies a move's flags and
    // acceleration first: the server runs it for a client's move, the client
    // for a replay. GetCompressedFlags packs the current wishes;
    // UpdateFromCompressedFlags reads them back (a subclass adds its custom
    // bits after the engine's).
    virtual void PerformMovement(float DeltaTime);
    void MoveAutonomous(float DeltaTime, uint8 CompressedFlags, const FVector& NewAccel);
    virtual uint8 GetCompressedFlags() const;
    virtual void UpdateFromCompressedFlags(uint8 Flags);

    // The character's base changed (or was moved on purpose): riding starts
    // from where the base stands now.
    void SaveBaseLocation();

    // Prediction. The client's data, made on first use and kept (a game
    // subclass makes its own class here). The three handlers are the bodies
    // of the character's remote calls: a move on the server, the server's
    // answers on the owning client. ResetPredictionData starts both ends
    // over (the character was possessed or let go).
    virtual FNetworkPredictionData_Client_Character* GetPredictionData_Client() const;
    void ServerMove_Implementation(const FCharacterNetMove& Move);
    void ClientAckGoodMove_Implementation(double TimeStamp);
    void ClientAdjustPosition_Implementation(const FCharacterMoveCorrection& Correction);
    void ResetPredictionData();
    // The server's move clock: the timestamp of the last move it performed.
    double GetServerMoveTimeStamp() const { return ServerMoveTimeStamp; }

    // Replicated movement of a simulated proxy arrived (client); any other
    // character is placed there at once.
    void ApplyReplicatedMovement(const FVector& Location, const FRotator& Rotation,
                                 const FVector& NewVelocity);

    // Tuning (engine units).
    float MaxWalkSpeed = 600.0f;
    float MaxWalkSpeedCrouched = 300.0f;
    float MaxSwimSpeed = 300.0f;
    float MaxFlySpeed = 600.0f;
    float MaxCustomMovementSpeed = 600.0f;
    float MaxAcceleration = 2048.0f;
    float BrakingDecelerationWalking = 2048.0f;
    float BrakingDecelerationFalling = 0.0f;
    float BrakingDecelerationSwimming = 0.0f;
    float BrakingDecelerationFlying = 0.0f;
    float GroundFriction = 8.0f;
    float BrakingFrictionFactor = 2.0f; // braking uses GroundFriction times this
    float FallingLateralFriction = 0.0f;
    float AirControl = 0.05f;
    float AirControlBoostMultiplier = 2.0f;
    float AirControlBoostVelocityThreshold = 25.0f;
    float GravityScale = 1.0f;
    float JumpZVelocity = 420.0f;
    float MaxStepHeight = 45.0f;
    float CrouchedHalfHeight = 40.0f; // unscaled cm
    float TerminalVelocity = 4000.0f;
    float MaxSimulationTimeStep = 0.05f; // a long frame is stepped in parts
    int32 MaxSimulationIterations = 8;
    bool bCanWalkOffLedges = true;
    bool bCanWalkOffLedgesWhenCrouching = false;
    bool bOrientRotationToMovement = false;
    FRotator RotationRate = FRotator(0.0, 360.0, 0.0); // degrees per second
    bool bRunPhysicsWithNoController = false;
    // Set by the network layer for a character whose moves come from
    // elsewhere (a server's copy of a remote person): the tick then leaves
    // it to MoveAutonomous.
    bool bWaitForMoves = false;
    bool bImpartBaseVelocity = true; // a character leaving a moving base keeps its speed
    FNavAgentProperties NavAgentProps;
    // Prediction (seconds, centimetres).
    float NetSendMoveInterval = 1.0f / 60.0f; // a client sends moves at most this often
    float MaxMoveDeltaTime = 0.125f;          // the longest time step of one move
    float MaxClientTimeAhead = 1.0f;          // how far a client's clock may run ahead of the server's
    float MaxPositionErrorSquared = 3.0f;     // cm²: a larger gap is corrected
    float NetCorrectionInterval = 0.1f;       // the least time between two corrections
    int32 MaxMovesPerFrame = 32;              // a client's moves the server performs in one frame at most
    // Replicated movement.
    float NetworkSmoothingTime = 0.1f;
    float NetworkMaxSmoothUpdateDistance = 256.0f;

    // State.
    EMovementMode MovementMode = MOVE_Walking;
    uint8 CustomMovementMode = 0;
    FVector Velocity = FVector::ZeroVector;
    bool bWantsToCrouch = false;

protected:
    friend class FSavedMove_Character;

    virtual void OnMovementModeChanged(EMovementMode PreviousMovementMode, uint8 PreviousCustomMode);
    virtual void PhysCustom(float DeltaTime, int32 Iterations)
    {
        (void)DeltaTime;
        (void)Iterations;
    }
    // The floor under a capsule centred at CapsuleLocation.
    void FindFloor(const FVector& CapsuleLocation, FFindFloorResult& OutFloorResult) const;
    // Moves the capsule by Delta, stopping at what blocks it; gets out of
    // anything it starts inside first. False when it could not move at all.
    bool SafeMoveUpdatedComponent(const FVector& Delta, FHitResult& OutHit);

    mutable std::unique_ptr<FNetworkPredictionData_Client_Character> ClientPredictionData;

private:
    bool IsSimulatedProxy() const;
    // Prediction, client: one frame's move; the replay after a correction.
    void ReplicateMoveToServer(float DeltaTime, const FVector& Input);
    void SendMoves(FNetworkPredictionData_Client_Character& Data, const FSavedMovePtr& NewMove);
    void ClientUpdatePositionAfterServerUpdate();
    // Prediction, server.
    [[nodiscard]] bool TryVerifyClientTimeStamp(double TimeStamp, float& OutDeltaTime) const;
    // Counts a move against this frame's MaxMovesPerFrame; false when none is left.
    [[nodiscard]] bool TryTakeMoveBudget();
    void SendClientAdjustment();
    // Replicated movement.
    void SmoothClientPosition(float DeltaTime);
    FVector GetSmoothingTarget() const;

    bool HasValidData() const;
    bool ShouldRunMovement(float DeltaTime) const;
    // During a step the capsule's place is kept here and written back once;
    // around a character hook (which may move it) it is written out and read back.
    void BeginStep();
    void EndStep();
    void FlushLocation();
    void SyncStepLocation();
    FVector GetLocation() const;
    void SetLocation(const FVector& Location);
    FCollisionShape GetCapsuleShape() const;
    void PrepareQueries();
    bool Sweep(FHitResult& OutHit, const FVector& Start, const FVector& End,
               const FCollisionShape& Shape) const;
    bool LineTrace(FHitResult& OutHit, const FVector& Start, const FVector& End) const;
    bool Overlaps(const FVector& Location, const FCollisionShape& Shape) const;

    FVector ConstrainInputAcceleration(const FVector& InputAcceleration) const;
    void SetAccelerationFromInput(const FVector& Input, bool bInputIsAcceleration);
    void StartNewPhysics(double DeltaTime, int32 Iterations);
    double GetSimulationTimeStep(double RemainingTime, int32 Iterations) const;
    void CalcVelocity(double DeltaTime, double Friction, double BrakingDeceleration, const FVector& Accel);
    void ApplyVelocityBraking(double DeltaTime, double Friction, double BrakingDeceleration);
    bool IsExceedingMaxSpeed(double MaxSpeed) const;
    FVector GetFallingLateralAcceleration() const;

    void PhysWalking(double DeltaTime, int32 Iterations);
    void PhysFalling(double DeltaTime, int32 Iterations);
    void PhysFlying(double DeltaTime, double Friction);
    void ComputeFloorDist(const FVector& CapsuleLocation, double SweepDistance,
                          FFindFloorResult& OutFloorResult) const;
    void MoveAlongFloor(const FVector& Delta);
    FVector ComputeGroundMovementDelta(const FVector& Delta, const FHitResult& RampHit,
                                       bool bHitFromLineTrace) const;
    bool StepUp(const FVector& Delta, const FHitResult& Hit);
    bool CanWalkOffLedges() const;
    // Walkable ground within a step under the capsule's centre (not just an
    // edge under its rim).
    bool HasGroundUnderCentre() const;
    void AdjustFloorHeight();
    void UpdateSupport();
    void SetBaseFromFloor(const FFindFloorResult& Floor);
    bool IsValidLandingSpot(const FHitResult& Hit) const;
    void ProcessLanded(const FHitResult& Hit, double RemainingTime, int32 Iterations);

    FVector SlideNormal(const FHitResult& Hit) const;
    FVector ComputeSlideVector(const FVector& Delta, double Time, const FVector& Normal) const;
    double SlideAlongSurface(const FVector& Delta, double Time, const FHitResult& Hit);
    void TwoWallAdjust(FVector& Delta, const FHitResult& Hit, const FVector& OldHitNormal) const;
    bool MoveUpdatedComponent(const FVector& Delta, FHitResult& OutHit);
    bool ResolvePenetration(const FHitResult& Hit);
    bool SearchFreeSpot(const FVector& From, FVector& OutSpot) const;

    void UpdateBasedMovement(double DeltaTime);
    void UpdateCrouch();
    void PhysicsRotation(double DeltaTime);

    USceneComponent* UpdatedComponent = nullptr;
    UCapsuleComponent* UpdatedCapsule = nullptr;
    ICharacterMovementOwner* CharacterOwner = nullptr;
    float WalkableFloorAngle = 44.765f;
    float WalkableFloorZ = 0.71f;
    FVector Acceleration = FVector::ZeroVector;
    double AnalogInputModifier = 0.0;
    FFindFloorResult CurrentFloor;
    // The height of what the character last stood on (resting on an edge
    // does not count); steps are measured from it.
    double LastSupportZ = 0.0;
    bool bHasSupport = false;
    bool bJustTeleported = false; // this step's position changed by more than the move itself
    bool bInStep = false;
    bool bStepLocationDirty = false;
    FVector StepLocation = FVector::ZeroVector;
    double StandingHalfHeight = 0.0; // unscaled capsule half height to stand up to
    // The movement base as the last step saw it, and what riding it gave.
    TWeakObjectPtr<UPrimitiveComponent> SavedBase;
    FVector OldBaseLocation = FVector::ZeroVector;
    FQuat OldBaseQuat = FQuat::Identity;
    FVector BaseVelocity = FVector::ZeroVector;
    // Rebuilt by each step: who the capsule is and what it collides with.
    FCollisionQueryParams QueryParams;
    FCollisionResponseParams ResponseParams;
    ECollisionChannel TraceChannel = ECC_Pawn;
    bool bQueriesCollide = true;
    // Prediction, server: the move clock and the answer owed to the client.
    double ServerMoveTimeStamp = 0.0;
    double ServerTimeAtStart = 0.0; // world real time when the client's clock started
    double LastCorrectionTime = -1.0e9;
    bool bResponsePending = false;
    bool bCorrectionPending = false;
    uint64 MovesFrame = 0;    // the world frame MovesThisFrame counts in
    int32 MovesThisFrame = 0; // moves performed in it
    // Replicated movement: the latest pose and the gap being smoothed away.
    bool bHasNetPose = false;
    bool bFreshNetPose = false; // the pose arrived in this frame's receive slot
    FVector NetLocation = FVector::ZeroVector;
    FRotator NetRotation = FRotator::ZeroRotator;
    double NetPoseAge = 0.0;        // s
    double NetUpdateInterval = 0.0; // s between the last two poses, 0 before there were two
    FVector SmoothLocationOffset = FVector::ZeroVector;
    double SmoothTimeLeft = 0.0; // s until the gap is closed
    FRotator SmoothRotationOffset = FRotator::ZeroRotator;
};
