#pragma once
// AKXSoldier: a computer-controlled soldier of either side, an engine
// character with a capsule, a movement component that runs without a
// controller, and a rigid figure in place of a skeletal mesh. The director
// spawns and steps it on the server (or the single machine); it never ticks
// by itself. Clients receive it by replication. Game space: metres, radians
// (facing (-sin Yaw, 0, -cos Yaw)), seconds; world times are the world's
// game time.
// - Hp runs to 70; a hit that leaves 0 < Hp < 35 wounds once; Hp <= 0 kills.
// - Hurt is ignored on a dead soldier and while no director runs.
// - A dead soldier stays in the world and in the scene's lists as a body
//   whose capsule no longer collides; its Drop holds its weapon key.
// - EndPlay removes the soldier from the scene's soldier lists.

#include "Assets/KXSoldierModel.h"
#include "Combatants/KXNavGrid.h"
#include "Framework/Pawn.h"

class AKXTruck;
class UAudioComponent;
struct FKXAiWeapon;

// The weapon a dead soldier leaves. Mag and Reserve -1 mean the weapon's
// defaults from the persons' weapon table.
USTRUCT()
struct FKXDrop
{
    GENERATED_USTRUCT_BODY()

    UPROPERTY()
    bool bValid = false; // a weapon lies here
    UPROPERTY()
    FString Weapon; // weapon key
    UPROPERTY()
    int32 Mag = -1; // cartridges in the magazine
    UPROPERTY()
    int32 Reserve = -1; // spare cartridges

    bool operator==(const FKXDrop& Other) const = default;
    void NetWrite(FWireWriter& Writer) const;
    void NetRead(FWireReader& Reader);
};

UCLASS()
class AKXSoldier : public ACharacter
{
    GENERATED_BODY()

public:
    AKXSoldier();

    // Server set-up right after spawning: side, shown name, AI weapon key.
    void Setup(int32 InTeam, const FString& Name, const FString& InWeapon);
    // The capsule's object type by side, and the figure.
    void BuildFigure();
    // The ground point: the capsule centre less 0.9 m (the origin without a root).
    FVector Feet() const;
    // Server frame step, for living and dead soldiers alike; Dt already clamped.
    void Step(double Dt);
    // Damage at a game point; Instigator may be null.
    void Hurt(double Amount, const FVector& At, AActor* Instigator);
    // Death presentation on every machine.
    void Fall();
    // A client's one-time set-up of a replicated soldier once his weapon has
    // arrived and the level is built: figure, the scene's lists, the wound
    // and death that came before; true once set up.
    bool NetSetup();
    // A client's frame of a soldier: heading, walk or fall, footsteps.
    void RemoteStep(double Dt);
    // Takes a seat on the truck (Seat 0..7).
    void Board(AKXTruck* Truck, int32 Seat);

    // Decisions, a few times a second from Step (server). Think picks the
    // target and runs DecideTan for a German under the hold order, else
    // DecideOrdered; the trees end in Go (a goal, planned on the soldier
    // grid) or a stop (no goal), often through StopApart.
    void Think();
    void DecideTan();
    void DecideOrdered();
    void Hunt();
    // Stands, and moves to a reserved spot nearby when crowded.
    void StopApart();
    // Sets the move goal and plans, unless the goal is within 1 m of the current one.
    void Go(const FVector& Goal);
    // An American stands at the firing line of a held, covered post (defended levels only).
    bool AtFiringLine() const;
    // Point lies in the covered direction of this soldier's post: 14 m or
    // more from it (ground distance) and within about 55 degrees of the way
    // from the post to the level's start.
    bool CoveredFrom(const FVector& Point) const;
    // This soldier's lane point toward Goal in an advancing group (cached 2.5 s).
    FVector LaneTo(const FVector& Goal);
    // A German at his post: not released, not falling back, within 2.5 m of it.
    bool IsAtPost() const;
    // A German at his post who is covered from a shooter at From.
    bool IsCoveredHolder(const FVector& From) const;

    // One frame of movement along the plan (server; Dt already clamped).
    void Move(double Dt);
    // The burst-and-pause rhythm of fire at Target (server).
    void Combat(double Dt);
    // One shot or one rocket at Target; called by Combat.
    void FireOnce();

    UFUNCTION()
    void OnRep_Alive();
    UFUNCTION()
    void OnRep_Hp(double Was);
    UFUNCTION()
    void OnRep_Wounded();

    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override;
    void EndPlay(EEndPlayReason::Type Reason) override;
    void SetBase(UPrimitiveComponent* NewBase, FName BoneName = NAME_None, bool bNotifyActor = true) override;

    bool bFigureBuilt = false;
    UPROPERTY(Replicated)
    int32 Team = 0;
    UPROPERTY(Replicated)
    FString Weapon;
    const FKXAiWeapon* WeaponRow = nullptr;
    int32 ShotCount = 0;
    UPROPERTY(Replicated)
    FString SoldierName;
    UPROPERTY(ReplicatedUsing = OnRep_Hp)
    double Hp = 70.0;
    UPROPERTY(ReplicatedUsing = OnRep_Wounded)
    bool bWounded = false;
    UPROPERTY(ReplicatedUsing = OnRep_Alive)
    bool bAlive = true;
    UPROPERTY(Replicated)
    bool bKneels = false;
    UPROPERTY(Replicated)
    bool bAiming = false;
    int32 Order = 0; // 0 follow, 1 hold, 2 go to the marker, 3 attack
    FVector Marker = FVector::ZeroVector;
    int32 SlotIndex = 0;
    FVector PostPos = FVector::ZeroVector;
    int32 PostIndex = 0;
    bool bReleased = false;
    bool bHoldsPost = false;
    bool bFallingBack = false;
    bool bAlerted = false;
    double PinnedTime = 0.0;
    bool bRiding = false;
    FKXSoldierModel Figure;
    FKXNavAgent Agent;
    TWeakObjectPtr<AActor> Target;
    FVector LastSeen = FVector::ZeroVector;
    bool bSeen = false;
    FVector LastGoal = FVector::ZeroVector;
    bool bHasGoal = false;
    UPROPERTY(Replicated)
    int32 VoiceI = 0;
    TWeakObjectPtr<UAudioComponent> VoiceSound;
    int32 Grenades = 0;
    UPROPERTY(Replicated)
    FKXDrop Drop;
    double Yaw = 0.0;
    double ThinkTimer = 0.0;
    int32 BurstLeft = 0;
    double ShotTimer = 0.0;
    double PauseTimer = 0.5;
    double StillTime = 0.0;
    double StuckTime = 0.0;
    double NadeTimer = 0.0;
    FVector Lane = FVector::ZeroVector;
    FVector LaneGoal = FVector::ZeroVector;
    double LaneUntil = -1.0;
    FVector Spot = FVector::ZeroVector;
    double SpotUntil = -1.0;
    double NextSpacing = 0.0;
    double WindUp = 0.0;
    FVector NadeAim = FVector::ZeroVector;
    FVector Sidestep = FVector::ZeroVector;
    double SidestepTime = 0.0;
    FVector Vel = FVector::ZeroVector;
    double FallTime = -1.0;

private:
    // Collision off, walking stopped and off, the muzzle flash hidden: a fallen or seated soldier.
    void Freeze();
    // Called by Hurt only; Killer may be null.
    void Die(AActor* Killer);
    // The figure's fall over 0.45 s after death.
    void StepFall(double Dt);
    // Grenade wind-ups and throws.
    void StepGrenades(double Dt);
    // The agent's plan from the feet to Goal.
    void Plan(const FVector& Goal);
    // The desired ground velocity along the plan, m/s (y 0).
    FVector WantedVelocity();
    // Pushes away from other bodies and vehicles, added to W.
    void KeepApart(FVector& W) const;
    // Turns toward the target, or the way of W.
    void Face(const FVector& W, double Dt);
    // Both figure meshes in the side's wounded material.
    void ShowWounded();
};
