/*
 * Simulates one tank from placement to wreck, driven by its own decisions or by a crew's inputs.
 * Setup comes first; then Step advances everything, as engine ticking is off. Without a crew, Step
 * has Think pick Target and a destination, Drive follow the path, and Gunnery aim and fire; with
 * one, Steer, Throttle and AimYaw take the place of Think and Gunnery. Pos, Yaw and TurretYaw are
 * in metres and radians, with yaw 0 facing -z and growing leftward. TakeHit leads to Die, after
 * which Step just animates the turret.
 */
#include "KXTank.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Audio/AudioComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/CollisionQueryParams.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXTank, AActor)

namespace
{
constexpr double PI = 3.14159265358979323846;
// Equals the hull box's half height of 100 cm, so the underside of the box rests at ground level;
// change the two together.
constexpr double HULL_ABOVE_GROUND_M = 1.0; // the actor's location is the hull centre
const FVector HULL_HALF_CM(320.0, 160.0, 100.0);
const FVector TURRET_HALF_CM(130.0, 110.0, 50.0);
constexpr double TURRET_ABOVE_HULL_CM = 140.0;
const FRotator MODEL_TURN(0.0, -90.0, 0.0); // a model's +x to the tank's forward
const FLinearColor SPARK_COLOUR(1.0f, 0.85f, 0.5f, 1.0f);
constexpr double SPARK_CLANG_CHANCE = 0.35;

// The computer driver.
constexpr double THINK_EVERY = 0.3;
constexpr double TANK_SIGHT = 75.0;
constexpr double TARGET_SIGHT = 62.0;
constexpr double STAND_OFF = 34.0; // an advancing tank stops this near its target
constexpr double REPLAN_WITHIN = 2.0;
constexpr double EYE_ABOVE_PIVOT = 0.6;
constexpr double AIM_ABOVE_FEET = 1.2;
constexpr uint32 SIGHT_MASK = KX::RAY_WORLD | KX::RAY_VEHICLE;

// The drive.
constexpr double TOP_SPEED = 3.4;    // m/s, the computer's and the crew's base
constexpr double PATH_TURN = 0.8;    // rad/s
constexpr double SPIN_FROM = 0.7;    // rad off the heading: the tank turns on the spot
constexpr double TURRET_CREW = 1.44; // rad/s
constexpr double TURRET_AI = 0.9;    // rad/s
constexpr double TURRET_HOME = 0.45; // rad/s back to the front without a target
constexpr double RECOIL_EASE = 2.5;  // per second
const FVector SWEEP_HALF_CM(310.0, 150.0, 80.0);
constexpr double SWEEP_ABOVE_GROUND = 1.1;
// A fraction of the swept move, not metres: a 0.1 m move that hits at 0.5 is cut to 0.48 of its
// length, or 4.8 cm.
constexpr double SHORT_OF_CONTACT = 0.02;

// Gunnery.
constexpr double MAIN_MIN_RANGE = 7.0;
constexpr double MAIN_MAX_ERROR = 0.05;
constexpr double MG_MAX_RANGE = 48.0;
constexpr double MG_MAX_ERROR = 0.2;
constexpr double MG_EVERY = 0.08;
constexpr double MG_REACH = 90.0;
constexpr double MG_DAMAGE = 8.0;
constexpr double ALONG_GUN_WITHIN = 0.05;
constexpr double ALONG_GUN_MIN = 6.0;
const FLinearColor MUZZLE_SMOKE(0.85f, 0.82f, 0.76f, 1.0f);
const FLinearColor HIT_FLASH(1.0f, 0.8f, 0.4f, 1.0f);
constexpr double DAMAGE_SMOKE_BELOW = 200.0;
const FVector SMOKE_OFFSET(0.0, 1.2, 1.6);

// The turret thrown off a wreck.
constexpr double TURRET_UP_FOR = 0.18;
constexpr double TURRET_DOWN_FOR = 0.3;
constexpr double TURRET_UP = 0.9;
constexpr double TURRET_REST = 0.12;
constexpr double TURRET_ROLL = 0.14;
// Grid discs of a wreck: soldiers, vehicles, grown vehicles.
constexpr double WRECK_DISC[3] = {4.2, 6.2, 7.6};

// R(a) p: a point of the tank's frame turned by the yaw a.
FVector Turn(double A, const FVector& P)
{
    // Yaw 0 faces -z, so Turn(PI / 2, (0, 0, -1)) gives (-1, 0, 0): positive yaw swings the nose
    // toward -x.
    const double C = std::cos(A);
    const double S = std::sin(A);
    return FVector(P.X * C + P.Z * S, P.Y, P.Z * C - P.X * S);
}

// The engine's yaw is in degrees and runs the other way round, so a game yaw of PI / 2 becomes
// -90.
FRotator EngineYaw(double Yaw)
{
    return FRotator(0.0, -Yaw * 180.0 / PI, 0.0);
}

// Into [-Limit, Limit].
double Clamp(double X, double Limit)
{
    // Limit must not be negative, or std::clamp gets its bounds in the wrong order. Callers pass a
    // turn rate times Dt.
    return std::clamp(X, -Limit, Limit);
}

// Toward 0 by Step, never past it.
double Toward0(double X, double Step)
{
    return X > 0.0 ? std::max(X - Step, 0.0) : std::min(X + Step, 0.0);
}

// Row 0 serves team 0 and row 1 any other team. Stem is the model name without its _hull or
// _turret ending, and Pivot is measured from the ground point under the tank.
struct FTankSide
{
    const char* Stem;
    const char* Name;
    const char* Label;
    FVector Pivot;      // tank frame, metres
    double EnginePitch; // of the engine loop at rest
};
const FTankSide TANK_SIDES[2] = {
    {"tank_us", "Sherman", "M4 \xC2\xB7 75 mm", FVector(0.0, 1.97, -0.3), 0.9},
    {"tank_de", "Panzer IV", "Pz IV \xC2\xB7 75 mm", FVector(0.0, 1.67, -0.2), 0.8},
};

// Body box: query and physics on the vehicle channel, blocking only the bodies.
void SetVehicleCollision(UBoxComponent* Box)
{
    Box->SetMobility(EComponentMobility::Movable);
    Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Box->SetCollisionObjectType(ECC_GameTraceChannel3);
    // The blanket ignore has to come first, since it would wipe any channel response set before
    // it.
    Box->SetCollisionResponseToAllChannels(ECR_Ignore);
    Box->SetCollisionResponseToChannel(ECC_GameTraceChannel1, ECR_Block);
    Box->SetCollisionResponseToChannel(ECC_GameTraceChannel2, ECR_Block);
    Box->SetCollisionResponseToChannel(ECC_GameTraceChannel4, ECR_Block);
    Box->SetCanEverAffectNavigation(false);
}
} // namespace

AKXTank::AKXTank()
{
    PrimaryActorTick.bCanEverTick = false;
    SetActorTickEnabled(false);

    Hull = CreateDefaultSubobject<UBoxComponent>("Hull");
    Hull->SetBoxExtent(HULL_HALF_CM);
    SetVehicleCollision(Hull);
    SetRootComponent(Hull);

    // The turret's box hangs on Hull, not on TurretPivot, so it neither turns with the gun nor
    // flies up with the turret of a wreck.
    UBoxComponent* Armour = CreateDefaultSubobject<UBoxComponent>("TurretArmour");
    Armour->SetupAttachment(Hull);
    Armour->SetBoxExtent(TURRET_HALF_CM);
    Armour->SetRelativeLocation(FVector(0.0, 0.0, TURRET_ABOVE_HULL_CM));
    SetVehicleCollision(Armour);
}

// Builds the visible parts as a chain of Hull, Body and TurretPivot, so turning the pivot carries
// the turret mesh along. Call it once, before Step: it creates named components, starts the engine
// loop and fills the Pivot, Muzzle and Agent values that driving and gunnery read.
void AKXTank::Setup(int32 InTeam, const FVector& At, double InYaw)
{
    Team = InTeam;
    const FTankSide& Side = TANK_SIDES[Team != 0 ? 1 : 0];
    const FString Stem = Side.Stem;
    TankName = Side.Name;
    TankLabel = Side.Label;
    Pivot = Side.Pivot;

    // The tank lives on the plane y = 0; Drive moves it in x and z alone, so a height passed in At
    // is dropped.
    Pos = FVector(At.X, 0.0, At.Z);
    Yaw = InYaw;
    SetActorLocationAndRotation(KX::UEPoint(Pos + FVector(0.0, HULL_ABOVE_GROUND_M, 0.0)),
                                FRotator(0.0, -Yaw * 180.0 / PI, 0.0));

    Body = NewObject<USceneComponent>(this, USceneComponent::StaticClass(), "Body");
    Body->SetMobility(EComponentMobility::Movable);
    Body->AttachToComponent(Hull ? static_cast<USceneComponent*>(Hull) : GetRootComponent(),
                            FAttachmentTransformRules::KeepRelativeTransform);
    // Lowers Body from the hull centre to the ground, so heights below it, such as Pivot's, can be
    // given from ground level.
    Body->SetRelativeLocation(FVector(0.0, 0.0, -100.0 * HULL_ABOVE_GROUND_M));
    Body->RegisterComponent();

    UKXScene* Scene = KX::Sc(this);
    UMaterialInterface* Mat = Scene ? Scene->Mats[Team != 0 ? 1 : 0] : nullptr;
    const FTransform ModelXform(MODEL_TURN, FVector::ZeroVector);
    HullMesh = KX::AddMesh(this, Body, KX::ModelMesh(Stem + "_hull"), Mat, ModelXform, true);

    TurretPivot = NewObject<USceneComponent>(this, USceneComponent::StaticClass(), "TurretPivot");
    TurretPivot->SetMobility(EComponentMobility::Movable);
    TurretPivot->AttachToComponent(Body, FAttachmentTransformRules::KeepRelativeTransform);
    TurretPivot->SetRelativeLocation(KX::UEPoint(Pivot));
    TurretPivot->RegisterComponent();
    TurretMesh = KX::AddMesh(this, TurretPivot, KX::ModelMesh(Stem + "_turret"), Mat, ModelXform, true);

    // The model's x becomes the tank's forward, which is -z here, and the sideways part is
    // dropped: a muzzle at x = 4, y = 0.2 is stored as (0, 0.2, -4).
    const FVector M = KX::ModelInfo(Stem + "_turret").Muzzle;
    Muzzle = FVector(0.0, M.Y, -M.X);

    // The planner works on grid 1, one of the three that Die blocks around a wreck. Points before
    // the last are passed within 2 m, and the last counts as reached within 3 m.
    Agent.Grid = Scene ? &Scene->Grids[1] : nullptr;
    Agent.WaypointRadius = 2.0;
    Agent.ArriveRadius = 3.0;

    if (Scene)
        EngineSound = Scene->Audio.Start(FKXAudio::File("engine"), -8.0, Side.EnginePitch, true, Pos, 12.0,
                                         Hull, true, KX::Rng().Uniform());
}

// Advances the tank by Dt seconds. A wreck is handled before the bActive test, so a turret already
// in the air still lands once the battle is inactive.
void AKXTank::Step(double Dt)
{
    if (!AKXGameMode::Inst)
        return;
    if (!bAlive)
    {
        if (DeathTime >= 0.0 && DeathTime < TURRET_UP_FOR + TURRET_DOWN_FOR)
        {
            // Capping the time at 0.48 s makes the final frame land exactly on the end pose, after
            // which the outer test stops the animation.
            DeathTime = std::min(DeathTime + Dt, TURRET_UP_FOR + TURRET_DOWN_FOR);
            const double T = DeathTime;
            if (T < TURRET_UP_FOR)
            {
                // U runs from 1 to 0, so the lift starts fast and slows toward its top: halfway,
                // at 0.09 s, it is 0.9 * (1 - 0.25) = 0.675 m.
                const double U = 1.0 - T / TURRET_UP_FOR;
                TurretLift = TURRET_UP * (1.0 - U * U);
            }
            else
            {
                const double A = (T - TURRET_UP_FOR) / TURRET_DOWN_FOR;
                TurretLift = TURRET_UP - (TURRET_UP - TURRET_REST) * KX::Bounce(A);
                TurretTilt = TURRET_ROLL * A;
            }
            ApplyTurret();
        }
        return;
    }
    const AKXGameState* State = KX::GS(this);
    if (!State || !State->bActive)
        return;
    if (bCrewed)
    {
        // Clearing these leaves no stale target or path: once the crew is gone, the next Think
        // chooses afresh and Go plans again because bMoving is false.
        Target = nullptr;
        bMoving = false;
        Drive(Dt);
        Reload -= Dt;
        MgTimer -= Dt;
        Recoil = std::max(Recoil - RECOIL_EASE * Dt, 0.0);
        // AimYaw is a world heading, while TurretYaw is relative to the hull. Drive has already
        // changed Yaw, so the turret corrects for this step's hull turn as well.
        const double D = KX::WrapAngle(AimYaw - Yaw - TurretYaw);
        TurretYaw += Clamp(D, TURRET_CREW * Dt);
        ApplyTurret();
        return;
    }
    ThinkTimer -= Dt;
    if (ThinkTimer <= 0.0)
    {
        ThinkTimer = THINK_EVERY;
        Think();
    }
    // Think runs at intervals of 0.3 s, so a target that dies in between has to be dropped here
    // before Gunnery uses it.
    if (Target.IsValid() && !KX::IsAlive(Target.Get()))
        Target = nullptr;
    Drive(Dt);
    Gunnery(Dt);
}

// Chooses Target from scratch, so one that has gone out of sight is forgotten, then sets the
// movement by team. Team 0 obeys Order: 0 follows the leader, 1 halts, 2 goes to Marker and other
// values advance. Another team stays put until bAlerted is set and AdvanceDelay has run out.
void AKXTank::Think()
{
    Target = nullptr;
    AKXGameMode* Director = AKXGameMode::Inst;
    UKXScene* Scene = KX::Sc(this);
    if (!Director || !Scene)
        return;
    // An enemy tank in view is preferred to anything from the list below, however near that may
    // be.
    for (AKXTank* Other : Scene->Tanks)
    {
        if (!IsValid(Other) || Other->Team == Team || !Other->bAlive)
            continue;
        if (Sees(Other, TANK_SIGHT))
            Target = Other;
        break; // only the first live enemy tank is looked at
    }
    if (!Target.IsValid())
    {
        TArray<AActor*> Targets;
        Director->TargetsFor(Team, Targets);
        double Best = 0.0;
        for (AActor* Each : Targets)
        {
            const double D = FVector::Dist(Pos, KX::PosOf(Each));
            // The cheap distance test comes before Sees, so a ray is cast just for candidates that
            // would beat the best so far.
            if ((!Target.IsValid() || D < Best) && Sees(Each, TARGET_SIGHT))
            {
                Target = Each;
                Best = D;
            }
        }
    }
    if (Team == 1 && Target.IsValid() && !bAlerted)
        Director->AlertEnemies(KX::PosOf(Target.Get()));

    if (Team == 0)
    {
        if (Order == 2)
        {
            // Within 5 m no new plan is made, but bMoving stays set, so the tank finishes the path
            // it already has.
            if (KX::GroundDist(Pos, Marker) > 5.0)
                Go(Marker);
        }
        else if (Order == 1)
            bMoving = false;
        else if (Order == 0)
        {
            const AKXPlayer* Leader = Director->Leader(Team);
            if (!Leader)
                bMoving = false;
            else
            {
                const double B = Leader->Yaw;
                // This is the point 5 m to the right of the leader and 10 m behind, turned by the
                // leader's yaw. With B = 0 the offset is (5, 0, 10), as +x is right and +z is
                // rear.
                const FVector Follow = Leader->Feet() + FVector(5.0 * std::cos(B) + 10.0 * std::sin(B), 0.0,
                                                                10.0 * std::cos(B) - 5.0 * std::sin(B));
                if (KX::GroundDist(Pos, Follow) > 7.0)
                    Go(Follow);
            }
        }
        else
            Advance();
        return;
    }
    if (!bAlerted)
    {
        bMoving = false;
        return;
    }
    // Counts down by one think interval per call, so a delay of 3 s holds the tank for about ten
    // thinks after the alert.
    AdvanceDelay -= THINK_EVERY;
    if (AdvanceDelay <= 0.0)
        Advance();
    else
        bMoving = false;
}

// True when Who is within Range and a ray from above the turret pivot to 1.2 m above its position
// is clear. World geometry and vehicles block the view; soldiers do not, as the mask leaves them
// out.
bool AKXTank::Sees(AActor* Who, double Range) const
{
    if (!Who)
        return false;
    const FVector At = KX::PosOf(Who);
    if (FVector::Dist(Pos, At) > Range)
        return false;
    const FVector Eye = PivotPoint() + FVector(0.0, EYE_ABOVE_PIVOT, 0.0);
    // A tank being looked at is excluded from the ray, because its own hull box would otherwise
    // block the view of it.
    const AActor* OtherTank = Cast<AKXTank>(Who) ? Who : nullptr;
    return !KX::Ray(GetWorld(), Eye, At + FVector(0.0, AIM_ABOVE_FEET, 0.0), SIGHT_MASK, this, OtherTank)
                .bHit;
}

// Heads for the current target, or else the first live enemy tank, or else the nearest target the
// game mode knows. With no goal at all the tank halts.
void AKXTank::Advance()
{
    AActor* Goal = Target.Get();
    if (!Goal)
    {
        if (const UKXScene* Scene = KX::Sc(this))
            for (AKXTank* Other : Scene->Tanks)
                if (IsValid(Other) && Other->Team != Team && Other->bAlive)
                {
                    Goal = Other;
                    break;
                }
    }
    if (!Goal && AKXGameMode::Inst)
        Goal = AKXGameMode::Inst->NearestTarget(Team, Pos);
    if (!Goal)
    {
        bMoving = false;
        return;
    }
    // The stand-off applies to a target in sight; toward a goal it cannot see, the tank keeps
    // driving even inside 34 m.
    if (Target.IsValid() && FVector::Dist(Pos, KX::PosOf(Target.Get())) < STAND_OFF)
    {
        bMoving = false;
        return;
    }
    Go(KX::PosOf(Goal));
}

// Keeps the present path while the goal has moved no more than 2 m since the last plan, which
// spares a path search at each think. Setting bMoving to false elsewhere therefore forces a new
// plan.
void AKXTank::Go(const FVector& Goal)
{
    if (bMoving && FVector::Dist(Goal, LastGoal) <= REPLAN_WITHIN)
        return;
    LastGoal = Goal;
    Agent.Plan(Pos, Goal);
    bMoving = true;
}

// Turns the hull, eases Vel toward the wanted speed along the heading, and moves by a box sweep
// that slides along obstacles. Without a crew or a path the wanted speed is 0, so the tank coasts
// to a stop.
void AKXTank::Drive(double Dt)
{
    double S = 0.0;
    if (bCrewed)
    {
        // Positive Steer lowers Yaw, which is a turn to the right. Full throttle gives 3.4 * 1.5 =
        // 5.1 m/s ahead and 3.4 * 0.8 = 2.72 m/s in reverse.
        Yaw -= Steer * Dt;
        S = Throttle * TOP_SPEED * (Throttle >= 0.0 ? 1.5 : 0.8);
    }
    else if (bMoving && Agent.Path.Num() > 0)
    {
        const int32 Last = Agent.Path.Num() - 1;
        Agent.PathIndex = std::clamp(Agent.PathIndex, 0, Last);
        // Path points are two-dimensional: their Y holds the world z.
        const auto DistTo = [&](int32 I)
        { return std::hypot(Agent.Path[I].X - Pos.X, Agent.Path[I].Y - Pos.Z); };
        // Passes over points already within reach but stops at the last one, so the index stays
        // valid.
        while (Agent.PathIndex < Last && DistTo(Agent.PathIndex) < Agent.WaypointRadius)
            ++Agent.PathIndex;
        const double E = DistTo(Agent.PathIndex);
        if (!((Agent.PathIndex == Last && E < Agent.ArriveRadius) || E <= 0.3))
        {
            const FVector2D& P = Agent.Path[Agent.PathIndex];
            const double D = KX::WrapAngle(std::atan2(-(P.X - Pos.X), -(P.Y - Pos.Z)) - Yaw);
            Yaw += Clamp(D, PATH_TURN * Dt);
            // The speed falls as the heading error grows: none off gives 3.4 m/s, 0.35 rad half of
            // that, and 0.7 rad or more 0, so the tank turns on the spot.
            S = TOP_SPEED * std::clamp(1.0 - std::abs(D) / SPIN_FROM, 0.0, 1.0);
        }
    }
    // The cap at 1 keeps a long step from overshooting: above a third of a second, Vel simply
    // takes the wanted value.
    const double K = std::min(3.0 * Dt, 1.0);
    Vel.X += K * (-std::sin(Yaw) * S - Vel.X);
    Vel.Z += K * (-std::cos(Yaw) * S - Vel.Z);

    const FVector Step(Vel.X * Dt, 0.0, Vel.Z * Dt);
    if (Step.SizeSquared() > 1e-10)
    {
        UWorld* World = GetWorld();
        FCollisionObjectQueryParams Types(ECC_WorldStatic);
        Types.AddObjectTypesToQuery(ECC_GameTraceChannel3);
        const FCollisionQueryParams Params(FName("KXTank"), false, this);
        const FCollisionShape Box = FCollisionShape::MakeBox(SWEEP_HALF_CM);
        const FQuat Rot = EngineYaw(Yaw).Quaternion();
        // One sweep along D from the current position: the fraction moved and the hit.
        const auto Sweep = [&](const FVector& D, FHitResult& Hit)
        {
            const FVector From = KX::UEPoint(Pos + FVector(0.0, SWEEP_ABOVE_GROUND, 0.0));
            const FVector To = KX::UEPoint(Pos + FVector(0.0, SWEEP_ABOVE_GROUND, 0.0) + D);
            // A sweep that begins inside an obstacle counts as no hit, so a tank that already
            // overlaps something can still drive out of it.
            return World && World->SweepSingleByObjectType(Hit, From, To, Rot, Types, Box, Params) &&
                   Hit.bBlockingHit && !Hit.bStartPenetrating;
        };
        // Returns the horizontal unit normal of the surface and removes the part of Vel that runs
        // into it. With Vel (3, 0, -4) and normal (-1, 0, 0), Vel becomes (0, 0, -4). A nearly
        // vertical normal gives the zero vector and leaves Vel alone.
        const auto InwardNormal = [&](const FHitResult& Hit)
        {
            FVector N = KX::GameDir(Hit.ImpactNormal);
            N.Y = 0.0;
            if (N.SizeSquared() < 1e-8)
                return FVector::ZeroVector;
            N = N.GetSafeNormal();
            Vel -= N * std::min(FVector::DotProduct(Vel, N), 0.0);
            return N;
        };
        FHitResult Hit;
        if (!Sweep(Step, Hit))
            Pos += Step;
        else
        {
            const double T = Hit.Time;
            Pos += Step * std::max(T - SHORT_OF_CONTACT, 0.0);
            const FVector N = InwardNormal(Hit);
            // What is left of the move loses its part along the normal and is swept once more,
            // which makes the tank slide along a wall. A second hit ends the move, so a corner
            // stops it.
            FVector Rest = Step * (1.0 - T);
            Rest -= N * FVector::DotProduct(Rest, N);
            if (Rest.SizeSquared() > 1e-10)
            {
                FHitResult Hit2;
                if (!Sweep(Rest, Hit2))
                    Pos += Rest;
                else
                {
                    Pos += Rest * std::max(double(Hit2.Time) - SHORT_OF_CONTACT, 0.0);
                    InwardNormal(Hit2);
                }
            }
        }
    }
    SetActorLocationAndRotation(KX::UEPoint(Pos + FVector(0.0, HULL_ABOVE_GROUND_M, 0.0)), EngineYaw(Yaw));

    UKXScene* Scene = KX::Sc(this);
    if (UAudioComponent* Sound = EngineSound.Get())
    {
        const double Rev = bCrewed ? std::abs(Steer) * 0.5 : 0.0;
        // F goes from 0 at rest to 1 at top speed and drives the volume from -8 dB to 0 dB. A
        // crew's steering raises it too, so turning on the spot is heard: Steer 1 gives at least
        // 0.5.
        const double F = std::clamp(std::max(Vel.Size() / TOP_SPEED, Rev), 0.0, 1.0);
        const double Master = Scene ? Scene->Audio.Volume : 1.0;
        Sound->SetVolumeMultiplier(float(std::pow(10.0, (8.0 * F - 8.0) / 20.0) * Master));
        Sound->SetPitchMultiplier(float(0.22 * F + (Team == 0 ? 0.82 : 0.74)));
    }
    if (Vel.Size() > 0.8)
    {
        const double Chance = KX::Rng().Uniform();
        // Scaling the chance by Dt gives about six puffs a second at any frame rate. They rise 3 m
        // behind the centre, up to 1.4 m to either side.
        if (Chance < 6.0 * Dt && Scene)
        {
            const double P = -1.4 + 2.8 * KX::Rng().Uniform();
            const double Sy = std::sin(Yaw);
            const double Cy = std::cos(Yaw);
            Scene->Fx.Dust(Pos + FVector(3.0 * Sy + P * Cy, 0.2, 3.0 * Cy - P * Sy), KX::DIRT, 0.9, 2);
        }
    }
}

// Copies TurretLift, TurretYaw, TurretTilt and Recoil to the components; changing those values
// shows nothing until this runs.
void AKXTank::ApplyTurret()
{
    if (TurretPivot)
    {
        TurretPivot->SetRelativeLocation(KX::UEPoint(Pivot) + FVector(0.0, 0.0, 100.0 * TurretLift));
        const FQuat YawQ = EngineYaw(TurretYaw).Quaternion();
        const FQuat Roll(FVector(1.0, 0.0, 0.0), TurretTilt);
        // The roll acts first, about the turret's own forward axis, and the yaw then turns the
        // tilted turret.
        TurretPivot->SetRelativeRotation((YawQ * Roll).Rotator());
    }
    if (TurretMesh)
        TurretMesh->SetRelativeLocation(FVector(-25.0 * Recoil, 0.0, 0.0));
}

FVector AKXTank::PivotPoint() const
{
    return Pos + Turn(Yaw, Pivot);
}

// Worked out from Pos and the two yaws rather than from the components, so recoil does not shift
// the point a shell starts from.
FVector AKXTank::MainMuzzle() const
{
    return PivotPoint() + Turn(Yaw + TurretYaw, Muzzle);
}

FVector AKXTank::MgMuzzle() const
{
    const double B = Yaw + TurretYaw;
    return PivotPoint() + FVector(-1.6 * std::sin(B), 0.45, -1.6 * std::cos(B));
}

// Without a target the turret eases back to the front and a burst in progress is dropped. With
// one, it turns at a limited rate, and both guns are judged by the aiming error from before this
// step's turn.
void AKXTank::Gunnery(double Dt)
{
    Reload -= Dt;
    MgPause -= Dt;
    Recoil = std::max(Recoil - RECOIL_EASE * Dt, 0.0);
    AActor* Who = Target.Get();
    if (!Who)
    {
        TurretYaw = Toward0(TurretYaw, TURRET_HOME * Dt);
        MgRounds = 0;
        ApplyTurret();
        return;
    }
    const FVector W = PivotPoint();
    const FVector At = KX::PosOf(Who);
    const double H = At.X - W.X;
    const double G = At.Z - W.Z;
    const double D = KX::WrapAngle(std::atan2(-H, -G) - Yaw - TurretYaw);
    TurretYaw += Clamp(D, TURRET_AI * Dt);
    ApplyTurret();
    const double Error = std::abs(D);
    const double Range = std::sqrt(H * H + G * G);
    const bool bAtTank = Cast<AKXTank>(Who) != nullptr;

    if (Reload <= 0.0 && Range > MAIN_MIN_RANGE && Error < MAIN_MAX_ERROR)
        FireMain(bAtTank);
    // The machine gun leaves tanks alone. Returning here freezes a burst rather than ending it, so
    // its remaining rounds follow when the target fits again.
    if (bAtTank || Range > MG_MAX_RANGE || Error > MG_MAX_ERROR)
        return;
    // A burst is 6 to 10 rounds at least 0.08 s apart, followed by a pause of 1.6 to 2.8 s. The
    // step that loads a burst does not fire; shooting begins on a later one.
    if (MgRounds > 0)
    {
        MgTimer -= Dt;
        if (MgTimer <= 0.0)
        {
            MgTimer = MG_EVERY;
            --MgRounds;
            FireMg();
            if (MgRounds == 0)
                MgPause = 1.6 + 1.2 * KX::Rng().Uniform();
        }
    }
    else if (MgPause <= 0.0)
        MgRounds = 6 + int32(KX::Rng().Next() % 5u);
}

void AKXTank::FireMain(bool bAtTank)
{
    AActor* Who = Target.Get();
    if (!Who)
        return;
    // Gives 5.1 to 6.3 s between shots.
    Reload = 5.5 - 0.4 + 1.2 * KX::Rng().Uniform();
    const double Nx = KX::Rng().Gauss();
    const double Ny = KX::Rng().Gauss();
    const double Nz = KX::Rng().Gauss();
    // Against a tank the aim is about 1.3 m up with a small scatter. Against others it scatters
    // more but stays 0.3 m up, so the shell is aimed low, around the feet.
    const FVector Error =
        bAtTank ? FVector(0.7 * Nx, 1.3 + 0.4 * Ny, 0.7 * Nz) : FVector(1.6 * Nx, 0.3, 1.6 * Nz);
    ShootMain(KX::PosOf(Who) + Error);
}

void AKXTank::FireMg()
{
    AActor* Who = Target.Get();
    if (!Who)
        return;
    const AKXPlayer* Person = Cast<AKXPlayer>(Who);
    const double U = KX::Rng().Uniform();
    // Aims 0.7 to 1.4 m above the feet, or 0.4 to 0.9 m at a crouching player.
    const double Lift = (Person && Person->bCrouched) ? 0.4 + 0.5 * U : 0.7 + 0.7 * U;
    ShootMg(KX::PosOf(Who) + FVector(0.0, Lift, 0.0), 0.05);
}

// Fires the shell at Aim with its effects and informs the game mode. Reload is neither tested nor
// set here, so the caller has to do both.
void AKXTank::ShootMain(const FVector& Aim)
{
    Recoil = 1.0;
    const FVector M = MainMuzzle();
    AKXGameMode* Director = AKXGameMode::Inst;
    if (Director)
        Director->FireShell(this, M, Aim);
    if (UKXScene* Scene = KX::Sc(this))
    {
        Scene->Audio.PlayAt("cannon", M, 11.0);
        Scene->Fx.Dust(M, MUZZLE_SMOKE, 2.2, 10);
        Scene->Fx.Dust(Pos + FVector(0.0, 0.3, 0.0), KX::DIRT, 2.0, 8);
    }
    if (!Director)
        return;
    Director->SinceCombat = 0.0;
    if (Team == 0)
        Director->AlertEnemies(Pos);
    // bFired makes the opening-fire notice go out once per tank.
    if (!bFired)
    {
        bFired = true;
        Director->OnTankOpenedFire(this);
    }
}

// Fires one instant round along a ray of 90 m, hurts what it strikes and draws the tracer. Timing
// is left to the caller.
void AKXTank::ShootMg(const FVector& Aim, double Spread)
{
    const FVector O = MgMuzzle();
    FVector U = (Aim - O).GetSafeNormal(1e-8);
    const double Nx = KX::Rng().Gauss();
    const double Ny = KX::Rng().Gauss();
    const double Nz = KX::Rng().Gauss();
    // Spread is added to a unit direction, so it grows with distance: an offset of 0.05 is 2 m at
    // 40 m. The vertical share is 0.6 of that.
    U = (U + FVector(Spread * Nx, 0.6 * Spread * Ny, Spread * Nz)).GetSafeNormal(1e-8);
    FVector End = O + MG_REACH * U;
    // The mask leaves out the firing side's own soldiers, so rounds pass through them, while a
    // vehicle of either side stops a round.
    const uint32 Mask = Team == 0 ? (KX::RAY_WORLD | KX::RAY_VEHICLE | KX::RAY_GERMAN)
                                  : (KX::RAY_WORLD | KX::RAY_VEHICLE | KX::RAY_US_AI | KX::RAY_US_PERSON);
    const KX::FRayHit Hit = KX::Ray(GetWorld(), O, End, Mask, this);
    AKXGameMode* Director = AKXGameMode::Inst;
    UKXScene* Scene = KX::Sc(this);
    if (Hit.bHit)
    {
        End = Hit.Point;
        const UKXGameInstance* Instance = Director ? Director->Gi : nullptr;
        const bool bAiSide = Director && Team == Director->AiSide;
        const double Damage = MG_DAMAGE * ((bAiSide && Instance) ? Instance->EnemyDmg() : 1.0);
        // Dirt is thrown up when Hurt reports that nothing was harmed, as with a round into the
        // ground.
        if (!KX::Hurt(Hit.Actor, Damage, Hit.Point, this) && Scene)
            Scene->Fx.Puff(Hit.Point, Hit.Normal, KX::DIRT, 3);
    }
    if (Scene)
    {
        Scene->Fx.Tracer(O, End);
        Scene->Audio.PlayAt(Team == 1 ? "mg42" : "bar", O, 6.0);
    }
    if (Director)
        Director->SinceCombat = 0.0;
}

// Gives the point the gun really bears on when asked to aim at P. Off the gun line, it keeps P's
// height and horizontal distance, at least 6 m: with B = 0 and P 10 m to the right, the result is
// 10 m straight ahead.
FVector AKXTank::AlongGun(const FVector& P) const
{
    const FVector W = PivotPoint();
    const double Dx = P.X - W.X;
    const double Dz = P.Z - W.Z;
    const double B = Yaw + TurretYaw;
    if (std::abs(KX::WrapAngle(std::atan2(-Dx, -Dz) - B)) < ALONG_GUN_WITHIN)
        return P;
    const double K = std::max(std::sqrt(Dx * Dx + Dz * Dz), ALONG_GUN_MIN);
    return FVector(W.X - K * std::sin(B), P.Y, W.Z - K * std::cos(B));
}

// Ignored for a wreck, so Die runs once. Amount comes off Hp in full, with no armour reckoning
// here.
void AKXTank::TakeHit(double Amount, const FVector& At, AActor* By)
{
    if (!bAlive)
        return;
    Hp -= Amount;
    bHit = true;
    UKXScene* Scene = KX::Sc(this);
    if (Scene)
    {
        Scene->Audio.PlayAt("clang", At, 6.0);
        Scene->Fx.Puff(At, FVector(0.0, 1.0, 0.0), HIT_FLASH, 14);
    }
    if (Team == 1 && AKXGameMode::Inst)
        AKXGameMode::Inst->AlertEnemies(By ? KX::PosOf(By) : At);
    // Smoke starts the first time Hp falls below 200 without reaching 0, as from 250 to 190. A
    // fatal hit skips this, and Die adds its own heavier smoke.
    if (!bSmoking && Hp > 0.0 && Hp < DAMAGE_SMOKE_BELOW)
    {
        bSmoking = true;
        if (Scene)
            Scene->Fx.Smokes.Add(FKXSmokeSource{this, SMOKE_OFFSET, 0.5, 12.0 / 7.0, 0.0});
    }
    if (Hp <= 0.0)
        Die();
}

// Shows a hit that does no damage: sparks fly up and away from the tank, with a quieter clang
// about one time in three.
void AKXTank::Spark(const FVector& At)
{
    UKXScene* Scene = KX::Sc(this);
    if (!Scene)
        return;
    const FVector N = (At - Pos).GetSafeNormal(1e-8);
    Scene->Fx.Puff(At, N + FVector(0.0, 1.0, 0.0), SPARK_COLOUR, 3);
    if (KX::Rng().Uniform() < SPARK_CLANG_CHANCE)
        Scene->Audio.PlayAt("clang", At, -6.0);
}

// Turns the tank into a wreck. Clearing bAlive first sends later Step calls to the turret
// animation, which DeathTime = 0 starts.
void AKXTank::Die()
{
    bAlive = false;
    bSmoking = true;
    Hp = 0.0;
    UKXScene* Scene = KX::Sc(this);
    if (Scene)
        Scene->Audio.Stop(EngineSound.Get());
    EngineSound = nullptr;
    Vel = FVector::ZeroVector;
    if (Scene)
    {
        Scene->Fx.Blast(Pos + FVector(0.0, 1.5, 0.0));
        Scene->Fx.Blast(PivotPoint() + FVector(0.0, 0.8, 0.0));
        // Materials 2 and 3 are the wreck versions of 0 and 1, which Setup used.
        UMaterialInterface* Dark = Scene->Mats[2 + (Team != 0 ? 1 : 0)];
        if (HullMesh)
            HullMesh->SetMaterial(0, Dark);
        if (TurretMesh)
            TurretMesh->SetMaterial(0, Dark);
    }
    DeathTime = 0.0;
    if (Scene)
    {
        for (int32 G = 0; G < 3; ++G)
            Scene->Grids[G].BlockDisc(Pos, WRECK_DISC[G]);
        // The wreck has just changed the grids, so paths planned earlier may run through it.
        // Clearing bMoving makes Go plan again at the next think.
        for (AKXTank* Each : Scene->Tanks)
            if (IsValid(Each))
                Each->bMoving = false;
        Scene->Fx.Smokes.Add(FKXSmokeSource{this, SMOKE_OFFSET, 1.2, 32.0 / 7.0, 0.0});
    }
    if (AKXGameMode::Inst)
        AKXGameMode::Inst->OnTankDied(this);
}
