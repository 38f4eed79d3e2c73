#pragma once
// AKXTank: one tank of the battle, an American "Sherman" or a German
// "Panzer IV". The director spawns one at each tank spot of a battle that is
// no team battle while the Tanks option is on, and steps it every frame; it
// never ticks by itself and is not replicated (it exists only on the server
// or the single machine). Game space: metres, radians (facing
// (-sin Yaw, 0, -cos Yaw)), seconds; Pos stays on the ground plane (y 0).
// - The actor's location is the hull centre, 1.0 m above Pos.
// - Bullets never hurt a tank: Spark only shows the strike.
// - Target and EngineSound may die at any time: each is checked on use.
// - A sweep that starts inside an obstacle lets the tank move freely.

#include "Combatants/KXNavGrid.h"
#include "World/Actor.h"

class UAudioComponent;
class UBoxComponent;
class USceneComponent;
class UStaticMeshComponent;

UCLASS()
class AKXTank : public AActor
{
    GENERATED_BODY()

public:
    AKXTank();

    // Called once right after spawning (identity transform): side, ground point, heading.
    void Setup(int32 InTeam, const FVector& At, double InYaw);
    // The per-frame step, for living and dead tanks alike.
    void Step(double Dt);
    // The computer driver: target and movement every 0.3 s.
    void Think();
    // Who lies within Range metres and in sight of the turret's eye (walls
    // and vehicles block sight, bodies do not).
    bool Sees(AActor* Who, double Range) const;
    // Closes in on the target, the first live enemy tank or the nearest enemy.
    void Advance();
    // Plans a path to Goal unless the current one already leads within 2 m of it.
    void Go(const FVector& Goal);
    // The drive: crew or path, velocity, two swept moves, placement, engine and dust.
    void Drive(double Dt);
    // Places the turret pivot (yaw, lift, tilt) and the turret mesh (recoil).
    void ApplyTurret();
    // The computer's turret laying and fire control.
    void Gunnery(double Dt);
    // The computer's aimed main-gun shot and machine-gun round at Target.
    void FireMain(bool bAtTank);
    void FireMg();
    // One shell toward a game point.
    void ShootMain(const FVector& Aim);
    // One machine-gun round toward a game point, spread in radians.
    void ShootMg(const FVector& Aim, double Spread);
    // The point the gun covers when aimed at P: P within 0.05 rad of the gun,
    // else on the gun's line at least 6 m out, at P's height.
    FVector AlongGun(const FVector& P) const;
    // Explosions and direct hits of shells and rockets; nothing on a wreck.
    void TakeHit(double Amount, const FVector& At, AActor* By);
    // A bullet strikes the tank at a game point: a spark, no damage.
    void Spark(const FVector& At);
    // Destruction: blasts, wreck colours, the turret thrown, the grids blocked.
    void Die();
    // The pivot point, main-gun muzzle and machine-gun muzzle in game space.
    FVector PivotPoint() const;
    FVector MainMuzzle() const;
    FVector MgMuzzle() const;

    bool bCrewed = false;
    double Throttle = 0.0;
    double Steer = 0.0;
    double AimYaw = 0.0;
    UPROPERTY()
    TObjectPtr<UBoxComponent> Hull;
    int32 Team = 0;
    double Hp = 400.0;
    bool bHit = false; // the tank has taken damage (the roster marks it); set by its damage
    bool bAlive = true;
    bool bSmoking = false;
    FString TankName;
    FString TankLabel;
    int32 Order = 0;
    FVector Marker = FVector::ZeroVector;
    bool bAlerted = false;
    bool bMoving = false;
    double AdvanceDelay = 9.0;
    FVector Pos = FVector::ZeroVector;
    double Yaw = 0.0;
    FVector Vel = FVector::ZeroVector;
    USceneComponent* Body = nullptr;
    USceneComponent* TurretPivot = nullptr;
    UStaticMeshComponent* HullMesh = nullptr;
    UStaticMeshComponent* TurretMesh = nullptr;
    FVector Pivot = FVector::ZeroVector;  // tank frame
    FVector Muzzle = FVector::ZeroVector; // turret frame, relative to the pivot
    double TurretYaw = 0.0;
    double TurretLift = 0.0;
    double TurretTilt = 0.0;
    double DeathTime = -1.0;
    FKXNavAgent Agent;
    TWeakObjectPtr<UAudioComponent> EngineSound;
    TWeakObjectPtr<AActor> Target;
    FVector LastGoal = FVector::ZeroVector;
    double ThinkTimer = 0.0;
    double Reload = 3.0;
    double MgPause = 1.5;
    int32 MgRounds = 0;
    double MgTimer = 0.0;
    double Recoil = 0.0;
    bool bFired = false;
};
