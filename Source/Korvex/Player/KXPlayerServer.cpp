// The server's side of a networked person (AKXPlayer): the bodies of his
// server calls, the check that refuses an impossible shot, the eye point
// the server trusts and the server's frame step. The client fires and
// reloads at once for its own eyes; the server replays each action under
// its own rules and hands the outcome to the director. Game metres, Y up;
// "now" is the platform clock.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/PlatformTime.h"
#include "Framework/CameraComponent.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXPlayerMove.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <cmath>

namespace
{
constexpr double PI = 3.14159265358979323846;
constexpr double EYE_STANDING_M = 1.62; // above the feet
constexpr double EYE_CROUCHED_M = 0.92;
constexpr double MAX_FROM_EYE_M = 2.0; // a claimed muzzle farther from the server eye is refused
constexpr double UNIT_SLACK = 0.05;    // a direction's length may differ from 1 by this
constexpr double WINDUP_SLACK = 0.15;  // seconds of wind-up a shot may overlap
constexpr double SPRINT_SLACK = 0.35;  // seconds of sprinting a shot may follow
constexpr double RELOAD_SLACK = 0.25;  // a reload this close to its end completes for a shot
constexpr double BURST_CREDIT = 0.25;  // seconds of intervals a burst may fire early
constexpr double MAX_CLAIMED = 0.2;    // radians: the most spread a client may claim
constexpr double MAX_CLAIM_AGE = 0.35; // seconds: the oldest claimed time a shot is judged at
constexpr double SPRINT_SPEED = 7.0;   // m/s: sprinting faster than this counts
constexpr double AIM_RATE = 7.0;       // aim blend per second
constexpr double SHOT_RANGE_M = 200.0;
constexpr double SUPPRESS_RADIUS_M = 5.0;
constexpr double SWAP_REACH_M = 3.4;
constexpr double SWAP_LOCK_SECONDS = 0.2;
constexpr double ROCKET_AHEAD_M = 0.6;
constexpr double ROCKET_RIGHT_M = 0.15;
constexpr double ROCKET_DOWN_M = 0.1;
constexpr uint32 US_ROCKET_MASK = KX::RAY_WORLD | KX::RAY_GERMAN | KX::RAY_VEHICLE;
constexpr uint32 DE_ROCKET_MASK = KX::RAY_WORLD | KX::RAY_US_AI | KX::RAY_US_PERSON | KX::RAY_VEHICLE;

bool IsFinite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

double HorizontalSpeed(const AActor* Actor)
{
    const FVector Velocity = Actor->GetVelocity();
    return std::sqrt(Velocity.X * Velocity.X + Velocity.Y * Velocity.Y) / 100.0;
}

// Tops up the magazine from the reserve.
void FinishReload(int32& Mag, int32& Reserve, int32 MagSize)
{
    const int32 N = std::max(0, std::min(MagSize - Mag, Reserve));
    Mag += N;
    Reserve -= N;
}
} // namespace

const char* AKXPlayer::WhyNot(const FVector& From, const FVector& Dir, double Now)
{
    const AKXGameState* State = GetWorld() ? GetWorld()->GetGameState<AKXGameState>() : nullptr;
    if (!bAlive)
        return "nobody to fire it";
    if (!WeaponRow || !State || !State->bActive || State->bOver)
        return "nobody to fire it";
    // Nobody fires from the truck's bed; the client forbids it too.
    if (Truck)
        return "riding";
    if (!IsFinite(From) || !IsFinite(Dir))
        return "nonsense";
    if (std::abs(Dir.Size() - 1.0) > UNIT_SLACK)
        return "nonsense";
    if (FVector::Dist(From, ServerEye()) > MAX_FROM_EYE_M)
        return "he is not there";
    if (WindUpLeft > WINDUP_SLACK)
        return "throwing";
    if (SprintTime > SPRINT_SLACK)
        return "sprinting";
    if (ReloadLeft > RELOAD_SLACK)
        return "reloading";
    if (ReloadLeft > 0.0)
    {
        FinishReload(Mag, Reserve, WeaponRow->Mag);
        ReloadLeft = 0.0;
    }
    if (Mag < 1)
        return "empty";
    if (NextShotAt > Now)
        return "too fast";
    return nullptr;
}

FVector AKXPlayer::ServerEye() const
{
    return Feet() + FVector(0.0, bCrouched ? EYE_CROUCHED_M : EYE_STANDING_M, 0.0);
}

void AKXPlayer::FillAmmo()
{
    Ammo.Shot = ShotsSent & 0x7fffffff; // never negative: a negative count means "not yet"
    Ammo.Throw = ThrowsSent & 0x7fffffff;
    Ammo.Mag = Mag;
    Ammo.Reserve = Reserve;
    Ammo.Grenades = Grenades;
    Ammo.Cap = EnemyGrenades;
}

void AKXPlayer::ServerFire_Implementation(const FVector_NetQuantize100& FromUE,
                                          const FVector_NetQuantizeNormal& InDir, float Claimed, double When)
{
    AKXGameMode* Director = AKXGameMode::Inst;
    UWorld* World = GetWorld();
    if (!Director || !World || !World->GetGameState<AKXGameState>() || !bSetUp)
        return;
    AKXGameState* State = World->GetGameState<AKXGameState>();
    // The shot's number; unsigned, so a very long battle wraps instead of overflowing.
    ShotsSent = int32(uint32(ShotsSent) + 1u);
    const double Now = FPlatformTime::Seconds();
    FVector From = KX::GamePoint(FVector(FromUE));
    const FVector Dir = FVector(InDir);
    if (WhyNot(From, Dir, Now))
    {
        FillAmmo(); // the owner counts a refused shot as processed, with nothing fired
        return;
    }

    const FVector Eye = ServerEye();
    if (KX::Ray(World, Eye, From, KX::RAY_WORLD).bHit)
        From = Eye; // never from behind a wall between the eye and the claimed muzzle

    const KX::FPlayerWeaponRow& Row = *WeaponRow;
    --Mag;
    NextShotAt = std::max(Now - BURST_CREDIT, NextShotAt) + Row.Interval;

    const double ClaimedSpread = std::isfinite(Claimed) ? double(Claimed) : 0.0;
    const double Estimate = ShotSpread(HorizontalSpeed(this));
    const double Spread = std::max(0.5 * Estimate, std::min(ClaimedSpread, MAX_CLAIMED));
    const FVector D = Stray(Dir, Spread, Ammo.Seed, ShotsSent);
    SinceShot = 0.0;

    UKXScene* Scene = KX::Sc(this);
    if (Row.bLauncher)
    {
        const FVector Far = From + D * SHOT_RANGE_M;
        const KX::FRayHit Hit = KX::Ray(World, From, Far, Team == 0 ? US_ROCKET_MASK : DE_ROCKET_MASK, this);
        FVector Right = FVector::CrossProduct(D, KX::UP);
        Right = Right.SizeSquared() < 1e-8 ? FVector(0.0, 0.0, 0.0) : Right.GetSafeNormal();
        const FVector Start =
            From + D * ROCKET_AHEAD_M + Right * ROCKET_RIGHT_M + FVector(0.0, -ROCKET_DOWN_M, 0.0);
        Director->FireRocket(this, Team, Start, Hit.bHit ? Hit.Point : Far);
    }
    else
    {
        const double ClaimedWhen = std::isfinite(When) ? When : Now;
        const double At = std::max(Now - MAX_CLAIM_AGE, std::min(ClaimedWhen, Now));
        AKXGameMode::FStruck Struck;
        Director->Trace(this, Team, From, D, SHOT_RANGE_M, At, Struck);
        ++ShotsFired;
        if (Struck.bHit)
        {
            if (Struck.bBody)
            {
                ++Hits;
                KX::Hurt(Struck.Actor, Struck.bHead ? Row.HeadDamage : Row.BodyDamage, Struck.At, this);
                Hitmarker(!KX::IsAlive(Struck.Actor));
            }
            else
                KX::Hurt(Struck.Actor, Row.BodyDamage, Struck.At, this);
            if (Team == 0 && Scene && Scene->Def.bDefended)
                Director->Suppress(Struck.At, SUPPRESS_RADIUS_M);
        }
        FKXShown Shot;
        Shot.Kind = EKXShown::Shot;
        const bool bPing = Weapon.Equals("garand", ESearchCase::IgnoreCase) && Mag <= 0;
        Shot.N = uint8((Struck.bHit ? AKXGameMode::ShotEnd(Struck.Actor) : KXShot::Nothing) |
                       (bPing ? KXShot::Ping : 0));
        Shot.Who = this;
        Shot.B = KX::UEPoint(Struck.At);
        State->Shown.Add(Shot);
    }

    FVector Heard = Feet();
    if (Team != 0)
        if (const AActor* Nearest = Director->NearestTarget(1, Heard))
            Heard = KX::PosOf(Nearest);
    Director->AlertEnemies(Heard);
    Director->SinceCombat = 0.0;

    if (Mag == 0 && Reserve > 0)
        ReloadLeft = Row.Reload;
    FillAmmo();
}

void AKXPlayer::ServerReload_Implementation()
{
    if (!bSetUp || !bAlive || !WeaponRow || ReloadLeft > 0.0 || Mag >= WeaponRow->Mag || Reserve <= 0)
        return;
    ReloadLeft = WeaponRow->Reload;
}

void AKXPlayer::ServerSwap_Implementation(AKXSoldier* S)
{
    const AKXGameState* State = GetWorld() ? GetWorld()->GetGameState<AKXGameState>() : nullptr;
    if (!bSetUp || !bAlive || !IsValid(S) || S->bAlive || !State || !State->bActive || State->bOver)
        return;
    if (ReloadLeft > RELOAD_SLACK || WindUpLeft > WINDUP_SLACK || !S->Drop.bValid ||
        S->Drop.Weapon.Equals(Weapon, ESearchCase::IgnoreCase))
        return;
    if (FVector::Dist(S->Feet(), Feet()) >= SWAP_REACH_M)
        return;
    ReloadLeft = 0.0;
    Swap(S);
    NextShotAt = FPlatformTime::Seconds() + SWAP_LOCK_SECONDS;
    FillAmmo();
}

void AKXPlayer::ServerStep(double Dt)
{
    StepBody(Dt);
    if (!bAlive)
    {
        DeadTime += Dt;
        FallTime = std::min(FallTime + Dt, 0.5);
        return;
    }
    Regenerate(Dt);
    if (const AController* Owner = GetController())
    {
        const FRotator View = Owner->GetControlRotation();
        Yaw = -View.Yaw * PI / 180.0;
        Pitch = FRotator::NormalizeAxis(View.Pitch) * PI / 180.0;
        SetActorRotation(FRotator(0.0, View.Yaw, 0.0));
        if (Cam)
            Cam->SetRelativeRotation(FRotator(FRotator::NormalizeAxis(View.Pitch), 0.0, 0.0));
    }
    const UKXPlayerMove* Move = Cast<UKXPlayerMove>(GetCharacterMovement());
    bGunUp = Move && Move->bAiming;
    StepGun(Dt);
}

void AKXPlayer::StepGun(double Dt)
{
    const UKXPlayerMove* Move = Cast<UKXPlayerMove>(GetCharacterMovement());
    WindUpLeft = std::max(0.0, WindUpLeft - Dt);
    if (Move && Move->bWantsSprint && HorizontalSpeed(this) > SPRINT_SPEED)
        SprintTime += Dt;
    else
        SprintTime = 0.0;
    const double AimGoal = (Move && Move->bAiming && ReloadLeft <= 0.0) ? 1.0 : 0.0;
    const double AimStep = AIM_RATE * Dt;
    Aim = Aim < AimGoal ? std::min(AimGoal, Aim + AimStep) : std::max(AimGoal, Aim - AimStep);
    if (ReloadLeft > 0.0 && WeaponRow)
    {
        ReloadLeft -= Dt;
        if (ReloadLeft <= 0.0)
        {
            ReloadLeft = 0.0;
            FinishReload(Mag, Reserve, WeaponRow->Mag);
            FillAmmo();
        }
    }
    const AKXGameState* State = GetWorld() ? GetWorld()->GetGameState<AKXGameState>() : nullptr;
    if (State && State->bActive && !State->bOver)
        Loot(Dt);
}

