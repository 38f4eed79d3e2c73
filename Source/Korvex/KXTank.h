#pragma once
// AKXTank: one tank of the battle, an American "Sherman" or a German
// "Panzer IV". The director spawns one at each tank spot of a battle that is
// no team battle while the Tanks option is on, and steps it every frame; it
// never ticks by itself and is not replicated (it exists only on the server
// or the single machine). Game space: metres, radians (facing
// (-sin Yaw, 0, -cos Yaw)), seconds; Pos stays on the ground plane (y 0).
// - The actor's location is the hull centre, 1.0 m above Pos.
// - Bullets never hurt a tank: Spark only shows the strike.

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
    // A bullet strikes the tank at a game point: a spark, no damage.
    void Spark(const FVector& At);
    // Damage from explosions and from direct hits of shells and rockets (game point At).
    void TakeHit(double Amount, const FVector& At, AActor* By);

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
