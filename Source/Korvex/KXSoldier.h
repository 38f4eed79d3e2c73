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
    // Takes a seat on the truck (Seat 0..7).
    void Board(AKXTruck* Truck, int32 Seat);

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
    // Called by Hurt only; Killer may be null.
    void Die(AActor* Killer);
    // The figure's fall over 0.45 s after death.
    void StepFall(double Dt);
    // The live phases of Step.
    void Think();
    void Move(double Dt);
    void Combat(double Dt);
    void StepGrenades(double Dt);
    // Both figure meshes in the side's wounded material.
    void ShowWounded();
};
