// The battle's explosives on the machine that simulates it: thrown grenades
// and their blasts, rockets and tank shells as straight-line projectiles,
// and every explosion's falloff, cover and side rules. Game metres, Y up;
// seconds.

#include "KXGameMode.h"

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "KXAnimal.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXGrenade.h"
#include "KXNet.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "World/World.h"

#include <cmath>

namespace
{
// One kind of explosive.
struct FBlastRow
{
    double Speed;      // metres per second; 0 for a thrown grenade
    double Radius;     // metres
    double Damage;     // at the centre
    double TankDamage; // a direct hit, or a grenade within 4 m of a tank
};
constexpr FBlastRow ROCKET = {42.0, 5.5, 95.0, 170.0};
constexpr FBlastRow SHELL = {95.0, 5.0, 90.0, 175.0};
constexpr FBlastRow US_GRENADE = {0.0, 7.0, 150.0, 45.0};
constexpr FBlastRow DE_GRENADE = {0.0, 6.5, 115.0, 45.0};

constexpr double FUSE_SECONDS = 2.4;
constexpr double FLIGHT_SECONDS = 4.0;
constexpr double CHEST_ABOVE_FEET = 0.9; // metres, where a blast is measured on a body
constexpr double HIT_ABOVE_FEET = 1.0;   // metres, where a blast's damage lands
constexpr double ANIMAL_CENTRE = 0.9;    // metres above an animal's position
constexpr double TANK_CENTRE = 1.0;      // metres above a tank's ground point
constexpr double TANK_REACH = 4.0;       // metres from the tank's centre
// NOTE: the cover ray sees the level (walls, the ground the blast struck)
// as well as vehicles; with vehicles alone no wall would ever shield anyone.
constexpr uint32 COVER_MASK = KX::RAY_WORLD | KX::RAY_VEHICLE;
constexpr double OWN_SURFACE = 0.7; // metres: a cover hit this near the blast is its own surface
constexpr double POST_COVER = 0.15; // damage factor for a covered German holder
constexpr double SELF_REACH = 5.0;  // metres: a grenade hurts its own thrower within this
constexpr double SELF_DAMAGE = 60.0;
constexpr uint32 US_SHOT_MASK = KX::RAY_WORLD | KX::RAY_GERMAN | KX::RAY_VEHICLE;
constexpr uint32 DE_SHOT_MASK = KX::RAY_WORLD | KX::RAY_US_AI | KX::RAY_US_PERSON | KX::RAY_VEHICLE;
constexpr double TRAIL_EVERY = 0.035; // seconds between trail puffs
constexpr double TRAIL_SIZE = 0.45;
constexpr FLinearColor TRAIL_COLOUR = FLinearColor(0.85f, 0.85f, 0.82f, 1.0f);

// The unit vector from From toward To, or Fallback when they are closer than Near.
FVector Toward(const FVector& From, const FVector& To, double Near, const FVector& Fallback)
{
    const FVector D = To - From;
    const double Len = D.Size();
    return Len < Near ? Fallback : D / Len;
}

void Queue(AKXGameState* Gs, EKXShown Kind, uint8 N, AActor* Who, const FVector& A, const FVector& B)
{
    if (!Gs)
        return;
    FKXShown Event;
    Event.Kind = Kind;
    Event.N = N;
    Event.Who = Who;
    Event.A = FVector_NetQuantize10(KX::UEPoint(A));
    Event.B = FVector_NetQuantize10(KX::UEPoint(B));
    // Rockets and blasts go reliably: a blast must never arrive before its rocket.
    Gs->ShownSure.Add(Event);
}

// Fills a projectile of one kind flying from From toward Target.
AKXGameMode::FRocket Projectile(const FBlastRow& Row, int32 Team, AActor* Instigator, const FVector& From,
                                const FVector& Target)
{
    AKXGameMode::FRocket R;
    R.Vel = Toward(From, Target, 0.0001, FVector::ZeroVector) * Row.Speed;
    R.Team = Team;
    R.Instigator = Instigator;
    R.Life = FLIGHT_SECONDS;
    R.Trail = 0.0;
    R.Radius = Row.Radius;
    R.Damage = Row.Damage;
    R.TankDamage = Row.TankDamage;
    return R;
}
} // namespace

void AKXGameMode::ThrowGrenade(int32 Team, const FVector& From, const FVector& Vel, AActor* Thrower,
                               int32 Look)
{
    UWorld* World = GetWorld();
    if (!World)
        return;
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AKXGrenade* Grenade = World->SpawnActor<AKXGrenade>(FTransform(KX::UEPoint(From)), Params);
    if (!Grenade)
        return;
    Grenade->Launch(Vel, Look < 0 ? Team : Look);
    FGrenade G;
    G.Grenade = Grenade;
    G.Team = Team;
    G.Thrower = Thrower;
    G.Fuse = FUSE_SECONDS;
    Grenades.Add(G);
    SinceCombat = 0.0;
}

void AKXGameMode::ExplodeGrenade(const FGrenade& G)
{
    AKXGrenade* Grenade = G.Grenade.Get();
    if (!IsValid(Grenade))
        return;
    const FVector P = KX::GamePoint(Grenade->GetActorLocation());
    Grenade->Destroy();
    AActor* Thrower = G.Thrower.Get();
    const FBlastRow& Row = G.Team != 0 ? DE_GRENADE : US_GRENADE;
    ExplodeAt(P, G.Team, Thrower, Row.Radius, Row.Damage, Row.TankDamage, 0);

    if (AKXPlayer* Person = Cast<AKXPlayer>(Thrower))
    {
        const double D = FVector::Dist(Person->Feet() + FVector(0.0, CHEST_ABOVE_FEET, 0.0), P);
        if (D < SELF_REACH)
            Person->Hurt((1.0 - D / SELF_REACH) * SELF_DAMAGE, P, nullptr);
    }
}

void AKXGameMode::ExplodeAt(const FVector& At, int32 Team, AActor* Instigator, double Radius, double Damage,
                            double TankDamage, uint8 Id)
{
    if (Scene)
        Scene->Fx.Blast(At);
    Queue(Gs, EKXShown::Blast, Id, nullptr, At, FVector::ZeroVector);
    AlertEnemies(At);
    if (!Scene)
        return;
    UWorld* World = GetWorld();

    const bool bDefended = Scene->Def.bDefended;
    const AKXSoldier* Thrower = Cast<AKXSoldier>(Instigator);
    const bool bAiAmerican = IsValid(Thrower) && Thrower->Team == 0;
    const double Difficulty = (Team == AiSide && Gi) ? Gi->EnemyDmg() : 1.0;

    // NOTE: a copy; a death here runs the rules, which may change the lists.
    TArray<AActor*> Targets;
    TargetsFor(Team, Targets);
    for (AActor* Target : Targets)
    {
        if (!IsValid(Target))
            continue;
        const FVector Ground = KX::PosOf(Target);
        const FVector Chest = Ground + FVector(0.0, CHEST_ABOVE_FEET, 0.0);
        const double L = FVector::Dist(Chest, At);
        if (!(L < Radius))
            continue;
        const KX::FRayHit Cover = KX::Ray(World, Chest, At, COVER_MASK);
        if (Cover.bHit && FVector::Dist(Cover.Point, At) > OWN_SURFACE)
            continue;
        double Factor = 1.0;
        if (bDefended && bAiAmerican)
            if (const AKXSoldier* German = Cast<AKXSoldier>(Target);
                German && German->IsCoveredHolder(Thrower->Feet()))
                Factor = POST_COVER;
        KX::Hurt(Target, (1.0 - L / Radius) * Difficulty * Damage * Factor,
                 Ground + FVector(0.0, HIT_ABOVE_FEET, 0.0), Instigator);
    }

    for (AKXAnimal* Animal : TArray<AKXAnimal*>(Scene->Animals))
    {
        if (!IsValid(Animal))
            continue;
        const double M = FVector::Dist(Animal->Pos + FVector(0.0, ANIMAL_CENTRE, 0.0), At);
        if (M < Radius)
            Animal->Hurt((1.0 - M / Radius) * Damage, At, Instigator);
    }

    for (AKXTank* Tank : TArray<AKXTank*>(Scene->Tanks))
    {
        if (!IsValid(Tank) || Tank->Team == Team || !Tank->bAlive)
            continue;
        if (TankDamage > 0.0 && FVector::Dist(Tank->Pos + FVector(0.0, TANK_CENTRE, 0.0), At) < TANK_REACH)
            Tank->TakeHit(TankDamage, At, Instigator);
        break; // only the first living enemy tank
    }
}

void AKXGameMode::StepRockets(double Dt)
{
    UWorld* World = GetWorld();
    // From the end: a detonated projectile's place takes the last one, already stepped.
    for (int32 I = Rockets.Num() - 1; I >= 0; --I)
    {
        FRocket& R = Rockets[I];
        const FVector Was = R.Pos;
        const FVector New = R.Pos + R.Vel * Dt;
        const KX::FRayHit Hit = KX::Ray(World, R.Pos, New, R.Team == 0 ? US_SHOT_MASK : DE_SHOT_MASK, R.Tank);
        R.Life -= Dt;
        if (Hit.bHit || R.Life <= 0.0)
        {
            const FRocket Done = R;
            Rockets.RemoveAtSwap(I);
            if (IsValid(Done.Visual))
                Done.Visual->Destroy();
            const FVector Point = Hit.bHit ? Hit.Point : New;
            AActor* Instigator = Done.Instigator.Get();
            if (AKXTank* Tank = Cast<AKXTank>(Hit.Actor); Tank && Tank->Team != Done.Team)
            {
                const double U = KX::Rng().Uniform();
                Tank->TakeHit(Done.TankDamage * (0.8 + 0.4 * U), Point, Instigator);
            }
            ExplodeAt(Point, Done.Team, Instigator, Done.Radius, Done.Damage, 0.0, Done.Id);
            continue;
        }
        R.Pos = New;
        if (IsValid(R.Visual))
            R.Visual->SetActorLocation(KX::UEPoint(New));
        R.Trail -= Dt;
        if (R.Trail <= 0.0)
        {
            R.Trail = TRAIL_EVERY;
            if (Scene)
                Scene->Fx.Dust(Was, TRAIL_COLOUR, TRAIL_SIZE, 1);
        }
    }
}

void AKXGameMode::FireRocket(AActor* Instigator, int32 Team, const FVector& From, const FVector& Target)
{
    FRocket R = Projectile(ROCKET, Team, Instigator, From, Target);
    R.Tank = nullptr;
    SpawnRocket(R, From, Target);
}

void AKXGameMode::FireShell(AKXTank* Tank, const FVector& From, const FVector& Target)
{
    if (!IsValid(Tank))
        return;
    FRocket R = Projectile(SHELL, Tank->Team, Tank, From, Target);
    R.Tank = Tank;
    SpawnRocket(R, From, Target);
}

void AKXGameMode::SpawnRocket(FRocket R, const FVector& From, const FVector& Target)
{
    R.Pos = From;
    const FVector Dir = Toward(From, Target, 0.001, FVector(0.0, 0.0, -1.0));
    R.Visual = Scene ? Scene->SpawnRocket(From, Dir, R.Team) : nullptr;
    RocketId = RocketId >= 255 ? uint8(1) : uint8(RocketId + 1);
    R.Id = RocketId;
    Queue(Gs, EKXShown::Rocket, R.Id, R.Instigator.Get(), From, Target);
    Rockets.Add(R);
}
