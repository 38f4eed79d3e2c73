#pragma once
// AKXPlayer: the body of a person (a human player), an engine character with
// a 38 cm capsule and a first-person camera. It exists on the server (or the
// single machine) and, replicated, on every client; it has no tick of its
// own: the owning machine steps it through Step, the server the bodies of
// remote persons through ServerStep, a client the others through RemoteStep.
// Game space: metres, Y up, radians (facing (-sin Yaw, 0, -cos Yaw)), seconds.
// - Setup puts the capsule on the ray channel of its side: Game Trace
//   Channel 4 for the Americans, Channel 2 for the Germans.
// - Feet is the capsule centre less its current half height (it follows crouching).
// - Hurt acts only on a living, unsheltered body while a director runs
//   (and not with "kxgod"); at no health the body falls and the director hears of it.
// - Say reaches only a controller of the game's class.
// - EndPlay removes every entry of the body from the scene's person list.
// - The viewmodel and the throwing arm are seen by the owner only; the
//   third-person figure by everybody else.
// - Step runs on the owning machine only; StepBody on every machine.
// - Stray is a pure function of its arguments, so a client and the server
//   draw the same deviation for the same ammunition seed and shot number.

#include "Assets/KXSoldierModel.h"
#include "Core/Color.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"
#include "Framework/Pawn.h"
#include "Input/InputCoreTypes.h"
#include "KXNet.h"

class AKXSoldier;
class AKXTank;
class AKXTruck;
class UCameraComponent;
class UMaterialInterface;
class UPointLightComponent;
class USceneComponent;
class UStaticMeshComponent;

namespace KX
{
struct FPlayerWeaponRow;
struct FRayHit;
} // namespace KX

UCLASS()
class AKXPlayer : public ACharacter
{
    GENERATED_BODY()

public:
    AKXPlayer();

    void EndPlay(EEndPlayReason::Type Reason) override;
    // Team, Weapon, Nick, Hp, bAlive, bGunUp to everybody; Ammo to the owner only.
    void GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const override;
    // Client reactions to the replicated state; nothing until the body is set up.
    void OnRep_Weapon();
    void OnRep_Hp(double Was);
    void OnRep_Alive();
    void OnRep_Ammo();
    // A client's one-time set-up of a replicated person, once his weapon has
    // arrived and the level is built; true once set up.
    bool NetSetup();
    // A client's frame of another machine's person: heading, figure, footsteps, fall.
    void RemoteStep(double Dt);
    // In a networked game a person never stands on a movement base.
    void SetBase(UPrimitiveComponent* NewBase, FName BoneName = NAME_None, bool bNotifyActor = true) override;
    void OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) override;
    void OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust) override;

    // Builds the body for a side and a weapon; once on every machine.
    void Setup(int32 Side, const FString& WeaponKey);
    // Makes a weapon current (Weapon, WeaponRow); leaves Mag and Reserve alone.
    void Equip(const FString& WeaponKey);
    // The ground point, game metres.
    FVector Feet() const;
    // Stores Yaw and turns the actor to it (engine yaw = -Yaw).
    void SetYaw(double InYaw);
    // A timed note to this person's own player.
    void Say(const FString& Text, double Seconds, const FLinearColor& Color);
    // Keys asked of the game's controller; false without one.
    bool KeyDown(const FKey& Key) const;
    bool KeyPressed(const FKey& Key) const;

    // Damage where the battle is simulated; Point is not used.
    void Hurt(double Amount, const FVector& Point, AActor* Instigator);
    // Climbs aboard the truck (seated behind the cab, attached to it).
    void Board(AKXTruck* InTruck);
    // Gets off the truck: his capsule centre 1.0 m above Feet, facing Yaw.
    void Alight(const FVector& AtFeet, double AtYaw);
    // Death presentation on every machine.
    void Fall();

    // The server's frame step of a networked person: the figure, regeneration,
    // the controller's view, the aim flag and the weapon timers; the death timers.
    void ServerStep(double Dt);
    // Why a shot from From along Dir (game space) cannot be fired at the
    // platform time Now, or null when it can. A reload within 0.25 s of its
    // end completes here. The texts are the server's own: nothing is sent.
    const char* WhyNot(const FVector& From, const FVector& Dir, double Now);
    // The eye point the server trusts: the feet plus 0.92 m crouched or 1.62 m standing.
    FVector ServerEye() const;
    // The server's weapon timers: wind-up, sprint time, aim blend, reload, loot.
    void StepGun(double Dt);
    // The server's count of this person's ammunition, for its owner (Seed unchanged).
    void FillAmmo();
    // Exchanges the person's weapon with the one the dead soldier S dropped.
    void Swap(AKXSoldier* S);

    // The owning machine's frame: keys, movement, camera, viewmodel, gun; Dt clamped.
    void Step(double Dt);
    // The third-person figure's animation and fall; every machine.
    void StepBody(double Dt);
    // Mouse look, already scaled to radians by the controller.
    void Look(double Dx, double Dy);

    // Fires one round now; Speed is the horizontal speed in m/s.
    void Shoot(double Speed);
    // The spread (radians) of a shot fired now at Speed m/s: the aim blend,
    // crouching, running and being off the ground.
    double ShotSpread(double Speed) const;
    // The direction of shot number Shot for the ammunition seed Seed.
    static FVector Stray(const FVector& Dir, double Spread, int32 Seed, int32 Shot);
    // Sends a networked client's shot to the server: eye point, aim before the spread, spread.
    void SendShot(const FVector& From, const FVector& Dir, double Spread);
    // A hit (or kill) marker for this person's own player.
    void Hitmarker(bool bKill);
    // Starts a reload of the current weapon; checks nothing itself.
    void StartReload();

    // Remote calls: to the server, reliable. FromUE is engine centimetres,
    // InDir a game-space direction, When the server clock the client saw.
    void ServerFire(const FVector_NetQuantize100& FromUE, const FVector_NetQuantizeNormal& InDir,
                    float Claimed, double When);
    void ServerReload();
    void ServerSwap(AKXSoldier* S);
    void ServerThrow(const FVector_NetQuantizeNormal& InDir);
    void ServerWindUp();
    void ServerReload_Implementation();
    void ServerWindUp_Implementation();
    void ServerThrow_Implementation(const FVector_NetQuantizeNormal& InDir);
    void ServerSwap_Implementation(AKXSoldier* S);
    void ServerFire_Implementation(const FVector_NetQuantize100& FromUE,
                                   const FVector_NetQuantizeNormal& InDir, float Claimed, double When);

    bool bSetUp = false;
    UPROPERTY(ReplicatedUsing = OnRep_Ammo)
    FKXAmmo Ammo;
    int32 ShotsSent = 0;
    int32 ThrowsSent = 0;
    UCameraComponent* Cam = nullptr;
    UPROPERTY(ReplicatedUsing = OnRep_Hp)
    double Hp = 100.0;
    UPROPERTY(ReplicatedUsing = OnRep_Alive)
    bool bAlive = true;
    UPROPERTY(Replicated)
    FString Nick;
    UPROPERTY(Replicated)
    bool bGunUp = false;
    FString SoldierName;
    int32 VoiceI = 0;
    double DeadTime = 0.0;
    double DeadYaw = 0.0;
    double FloatBlend = 0.0;
    FVector FloatFrom = FVector(0.0, 0.0, 0.0);
    FVector FloatTo = FVector(0.0, 0.0, 0.0);
    FVector FloatVel = FVector(0.0, 0.0, 0.0);
    double FloatPitch = 0.0;
    double FloatFromPitch = 0.0;
    bool bFloating = false;
    bool bFloatLook = false;
    bool bSheltered = false;
    UPROPERTY(Replicated)
    int32 Team = 0;
    UPROPERTY(ReplicatedUsing = OnRep_Weapon)
    FString Weapon;
    const KX::FPlayerWeaponRow* WeaponRow = nullptr;
    int32 Mag = 30;
    int32 Reserve = 180;
    int32 Grenades = 3;
    int32 EnemyGrenades = 0;
    int32 Kills = 0;
    FKXSoldierModel Figure;
    AKXSoldier* LootTarget = nullptr;
    double ReloadLeft = 0.0;
    double Yaw = 0.0;
    double Pitch = 0.0;
    double Aim = 0.0;
    AKXTank* Tank = nullptr;
    AKXTank* TankInReach = nullptr;
    AKXTruck* Truck = nullptr;
    bool bNearTruck = false;
    int32 ShotsFired = 0;
    int32 Hits = 0;
    FVector AimPoint = FVector(0.0, 0.0, 0.0);
    bool bCrouched = false;
    USceneComponent* ViewRoot = nullptr;
    UStaticMeshComponent* ViewGun = nullptr;
    UStaticMeshComponent* ViewHands = nullptr;
    UStaticMeshComponent* ViewFlash = nullptr;
    UPointLightComponent* ViewLight = nullptr;
    USceneComponent* ArmRoot = nullptr;
    UStaticMeshComponent* ViewGrenade = nullptr;
    FVector ViewOffset = FVector(0.24, -0.22, -0.5);
    double ViewKick = 0.0;
    double ViewTurn = 0.0;
    FVector Muzzle = FVector(0.0, 0.0, 0.0);
    bool bThrowsCaptured = false;
    double NextShotAt = 0.0;
    double SprintTime = 0.0;
    double WindUpLeft = 0.0;
    bool bWoundUp = false;
    double SinceShot = 99.0;
    bool bTriggerHeld = false;
    double LootWait = 0.0;
    double FireWait = 0.0;
    double SinceHurt = 99.0;
    double Kick = 0.0;
    double BobPhase = 0.0;
    bool bCrouchToggle = false;
    double CrouchBlend = 0.0;
    double FlashLeft = 0.0;
    double Shake = 0.0;
    double StepDist = 0.0;
    double ThrowTime = 0.0;
    double FallTime = -1.0;
    // Formation slot: written by the side spawning and a take-over.
    int32 SlotIndex = 0;

private:
    // Setup's first-person parts: viewmodel, hands, flash and light, throwing arm.
    void BuildViewmodel(UMaterialInterface* BodyMat, UMaterialInterface* FlashMat);
    // The phases of Step on foot.
    void StepRiding();
    void Regenerate(double Dt);
    void StepFootsteps(double Dt, double Speed, bool bOnGround);
    // The keys that act (vehicles, loot, trigger, reload, grenade); true when the step ends here.
    bool StepActions(double Dt, bool bSprint, double Speed);
    void StepView(double Dt, bool bAimWanted, bool bSprint, double Speed, bool bOnGround);
    void StepFlash(double Dt);
    // The horizontal field of view for this frame's aspect ratio and aim.
    void SetFieldOfView();
    // Where a bullet's ray ended: damage, marker and impact, by what it hit.
    void HitWith(const KX::FRayHit& Hit, bool bNetClient);

    // The death step of the owning machine: the fall's timers and the death camera.
    void StepDead(double Dt);
    // One grenade from the count, own ones first (bThrowsCaptured tells which).
    void TakeGrenade();
    // Stands up at full capsule height for a vehicle; back on foot after one.
    void StandUpForVehicle();
    void BackOnFoot();
    // A grenade's release point P, or Eye when a wall stands between them;
    // the throw's velocity along D.
    FVector ReleasePoint(const FVector& Eye, const FVector& D, const FVector& P) const;
    FVector ThrowVelocity(const FVector& D) const;

public:
    // The floating camera of a dead person in a team battle, and its vantage point.
    void StepFloat(double Dt);
    void PickFloat();
    // Vehicles, loot and the grenade, stepped and started from Step.
    void StepDriving(double Dt);
    void Loot(double Dt);
    // Takes the dead soldier's grenades and, for the same weapon, his rounds.
    void Scavenge(AKXSoldier* S);
    void Mount(AKXTank* InTank);
    // Out of the tank: beside it where there is room; bailing out of a wreck wounds.
    void Dismount(bool bBailOut);
    void StartThrow();
    void AnimateThrow(double Dt);
    // The camera's world position, game metres (the standing eye without a camera).
    FVector CamPoint() const;
};

namespace KXTest
{
// Forgets the once-per-process switches "kxcrouch", "kxdrive", "kxboard" and "kxfly"
// so that a test can read them again. The game never calls it.
void ResetPersonSwitches();
} // namespace KXTest
