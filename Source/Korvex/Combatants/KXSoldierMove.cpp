// The AI soldier's movement: the plan walked as a wanted ground velocity,
// unsticking, keeping apart from bodies and vehicles, smoothing into the
// engine's character movement, turning, the firing pose and footsteps.
// Server only; game metres, m/s, radians; distances on the ground plane.

#include "KXSoldier.h"

#include "Assets/KXAudio.h"
#include "Battle/KXHelpers.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXTank.h"
#include "KXTruck.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double ARRIVED = 1.0;            // ground metres from the goal: no motion wanted
constexpr double SPRINT = 8.6;             // m/s: falling back, or following far behind
constexpr double SPRINT_WOUNDED = 4.73;    // falling back wounded
constexpr double WALK = 4.6;               // m/s
constexpr double WALK_WOUNDED = 2.53;      // m/s
constexpr double FOLLOW_SPRINT_FROM = 8.0; // ground metres to the goal
constexpr double STEER_POINT = 0.05;       // metres: a path point this near gives no direction
constexpr double SLOW = 0.6;               // m/s: below this a soldier counts as standing
constexpr double STUCK_AFTER = 0.8;        // seconds
constexpr double SIDESTEP_SECONDS = 0.7;
constexpr double SIDESTEP_SPEED = 5.0; // m/s
constexpr double PUSH = 5.0;           // m/s per metre of overlap
constexpr double SOLDIER_APART = 1.3;  // metres
constexpr double STEER_APART = 3.5;    // metres, teammates steered past
constexpr double STEER = 0.9;          // m/s per metre inside STEER_APART
constexpr double PERSON_APART = 1.6;
constexpr double TANK_APART = 3.8;
constexpr double TRUCK_APART = 5.0;
constexpr double TRUCK_PUSHES_ABOVE = 0.3; // m/s
constexpr double SMOOTHING = 10.0;         // per second
constexpr double TURN_RATE = 9.0;          // per second
constexpr double AIM_AFTER = 0.3;          // seconds standing with a target
constexpr double STEP_RANGE = 3.0;         // metres, a footstep heard at full level
constexpr double PI = 3.14159265358979323846;

// The horizontal push away from Other: Gain · (Reach − d) · unit(G − Other),
// when 0.01 < d < Reach.
FVector PushFrom(const FVector& G, const FVector& Other, double Reach)
{
    const double DX = G.X - Other.X;
    const double DZ = G.Z - Other.Z;
    const double D = std::hypot(DX, DZ);
    if (!(D > 0.01 && D < Reach))
        return FVector::ZeroVector;
    const double Gain = PUSH * (Reach - D) / D;
    return FVector(DX * Gain, 0.0, DZ * Gain);
}
} // namespace

void AKXSoldier::Move(double Dt)
{
    const FVector G = Feet();
    FVector W = WantedVelocity();
    const FVector EngineVel = GetVelocity();
    const double V = std::hypot(EngineVel.X, EngineVel.Y) / 100.0;

    // A soldier who wants to walk but barely moves sidesteps and plans again.
    const double Wanted = std::hypot(W.X, W.Z);
    StuckTime = (Wanted > 1.0 && V < SLOW) ? StuckTime + Dt : 0.0;
    if (StuckTime > STUCK_AFTER)
    {
        StuckTime = 0.0;
        SidestepTime = SIDESTEP_SECONDS;
        const FVector N(W.X / Wanted, 0.0, W.Z / Wanted);
        const double U = KX::Rng().Uniform();
        Sidestep =
            U < 0.5 ? FVector(N.Z, 0.0, -N.X) * SIDESTEP_SPEED : FVector(-N.Z, 0.0, N.X) * SIDESTEP_SPEED;
        Plan(LastGoal);
    }
    if (SidestepTime > 0.0)
    {
        SidestepTime -= Dt;
        W += Sidestep;
    }

    KeepApart(W);

    const double A = std::min(1.0, SMOOTHING * Dt);
    Vel.X += A * (W.X - Vel.X);
    Vel.Z += A * (W.Z - Vel.Z);
    const double S = std::hypot(Vel.X, Vel.Z);
    if (UCharacterMovementComponent* Movement = GetCharacterMovement())
        Movement->MaxWalkSpeed = float(std::max(1.0, 100.0 * S));
    if (S > 0.05)
        AddMovementInput(FVector(-Vel.Z / S, Vel.X / S, 0.0), 1.0f);

    Face(W, Dt);

    StillTime = V >= SLOW ? 0.0 : StillTime + Dt;
    bAiming = Target.IsValid() && StillTime > AIM_AFTER;

    Figure.Animate(Dt, V, bAiming);
    if (Figure.bStepped)
    {
        UKXScene* Scene = KX::Sc(this);
        const uint32 Number = 1 + KX::Rng().Next() % 7;
        const double Db = -19.0 + 6.0 * KX::Rng().Uniform();
        const double Pitch = 0.9 + 0.22 * KX::Rng().Uniform();
        if (Scene)
            Scene->Audio.Start(FKXAudio::File(FString::Printf("step_%u", Number)), Db, Pitch, true, G,
                               STEP_RANGE);
    }
}

FVector AKXSoldier::WantedVelocity()
{
    const FVector G = Feet();
    const double ToGoal = KX::GroundDist(G, LastGoal);
    if (!bHasGoal || ToGoal <= ARRIVED || Agent.Path.IsEmpty())
        return FVector::ZeroVector;
    double Speed = bWounded ? WALK_WOUNDED : WALK;
    if (bFallingBack)
        Speed = bWounded ? SPRINT_WOUNDED : SPRINT;
    else if (Order == 0 && ToGoal > FOLLOW_SPRINT_FROM)
        Speed = SPRINT;

    const int32 Last = Agent.Path.Num() - 1;
    Agent.PathIndex = std::clamp(Agent.PathIndex, 0, Last);
    auto DistTo = [&G](const FVector2D& P) { return std::hypot(P.X - G.X, P.Y - G.Z); };
    while (Agent.PathIndex < Last && DistTo(Agent.Path[Agent.PathIndex]) < Agent.WaypointRadius)
        ++Agent.PathIndex;
    const FVector2D& Next = Agent.Path[Agent.PathIndex];
    if (Agent.PathIndex == Last && DistTo(Next) < Agent.ArriveRadius)
        return FVector::ZeroVector;
    const double DX = Next.X - G.X;
    const double DZ = Next.Y - G.Z;
    const double D = std::hypot(DX, DZ);
    if (D <= STEER_POINT)
        return FVector::ZeroVector;
    return FVector(DX / D * Speed, 0.0, DZ / D * Speed);
}

void AKXSoldier::KeepApart(FVector& W) const
{
    const UKXScene* Scene = KX::Sc(this);
    if (!Scene)
        return;
    const FVector G = Feet();
    const double M = std::hypot(W.X, W.Z);
    const FVector R = M < 1e-4 ? FVector::ZeroVector : FVector(W.X / M, 0.0, W.Z / M);

    for (const AKXSoldier* Other : Scene->Soldiers)
    {
        if (Other == this || !IsValid(Other) || !Other->bAlive)
            continue;
        const FVector S = Other->Feet();
        W += PushFrom(G, S, SOLDIER_APART);
        const double D = KX::GroundDist(G, S);
        // Teammates pass each other: steer across the way of travel, to
        // opposite sides by id when one is straight ahead of the other.
        if (Other->Team != Team || bFallingBack || M <= 1.0 || D >= STEER_APART)
            continue;
        const FVector O(G.X - S.X, 0.0, G.Z - S.Z);
        const double Along = O.X * R.X + O.Z * R.Z;
        FVector Q(O.X - R.X * Along, 0.0, O.Z - R.Z * Along);
        double QLen = std::hypot(Q.X, Q.Z);
        if (QLen < 0.05)
        {
            const double K = GetUniqueID() < Other->GetUniqueID() ? 1.0 : -1.0;
            Q = FVector(-R.Z * K, 0.0, R.X * K);
            QLen = 1.0;
        }
        W += Q * (STEER * (STEER_APART - D) / QLen);
    }
    for (const AKXPlayer* Person : Scene->Players)
        if (IsValid(Person) && Person->Team == Team)
            W += PushFrom(G, KX::PosOf(Person), PERSON_APART);
    for (const AKXTank* Tank : Scene->Tanks)
        if (IsValid(Tank))
            W += PushFrom(G, Tank->Pos, TANK_APART);
    if (IsValid(Scene->Truck) && Scene->Truck->Speed > TRUCK_PUSHES_ABOVE)
        W += PushFrom(G, Scene->Truck->Pos, TRUCK_APART);
}

void AKXSoldier::Face(const FVector& W, double Dt)
{
    FVector F = FVector::ZeroVector;
    if (Target.IsValid() && !bFallingBack)
        F = KX::PosOf(Target.Get()) - Feet();
    else if (std::hypot(W.X, W.Z) > 0.5)
        F = W;
    if (std::hypot(F.X, F.Z) <= 0.1)
        return;
    const double Wanted = std::atan2(-F.X, -F.Z);
    const double Delta = std::fmod(Wanted - Yaw, 2.0 * PI);
    const double Turn = std::fmod(2.0 * Delta, 2.0 * PI) - Delta; // the short way, -pi..pi
    Yaw += std::min(1.0, TURN_RATE * Dt) * Turn;
    SetActorRotation(FRotator(0.0, -Yaw * 180.0 / PI, 0.0));
}
