// The AI soldier's decisions: whom to shoot and where to go. Server only;
// game metres, Y up; ground distances in the x-z plane, target ranges in
// 3-D between ground points; deadlines in world time.

#include "KXSoldier.h"

#include "Battle/KXHelpers.h"
#include "Combatants/KXAiWeapons.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXTank.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double EYE_HEIGHT = 1.55;         // metres above the ground point
constexpr double SIGHT_RANGE = 55.0;        // metres
constexpr double UNALERTED_RANGE = 34.0;    // a German who knows of nobody
constexpr double SIGHT_AIM_HEIGHT = 1.2;    // an enemy is seen at his ground point raised this much
constexpr double TANK_SIGHT_RANGE = 58.0;   // a launcher's tank target, metres
constexpr double TANK_AIM_HEIGHT = 1.6;     // above the tank's position
constexpr double HOLDER_REACH = 48.0;       // ground metres to the holders an American re-aims at
constexpr double HOLDER_SECONDS = 4.0;      // an American keeps a holder this long
constexpr double AT_GOAL = 1.5;             // ground metres: post and marker reached
constexpr double AT_SLOT = 2.0;             // ground metres: formation slot reached
constexpr double ENGAGE_NEAR_LEADER = 16.0; // metres: a follower with a target engages
constexpr double HUNT_STOP = 20.0;          // ground metres from the target
constexpr double LULL_STOP = 11.0;          // the same for an American in a lull
constexpr double LAST_SEEN_REACHED = 3.0;   // ground metres
constexpr double AT_POST = 2.5;             // ground metres from his post
constexpr double COVER_MIN = 14.0;          // a threat nearer the post is never covered
constexpr double COVER_COS = 0.574;         // about 55 degrees off the post's front
constexpr double LANE_SECONDS = 2.5;        // a lane is reused this long...
constexpr double LANE_SAME_GOAL = 4.0;      // ...while the goal stays this near
constexpr double LANE_FRIENDS = 30.0;       // ground metres
constexpr double LANE_SPACING = 6.5;        // metres between lanes at full spread
constexpr double LANE_FULL_AT = 20.0;       // full spread from this far from the goal
constexpr double SPOT_SECONDS = 2.5;        // a spacing spot is reserved this long
constexpr double SPOT_REACHED = 1.1;        // ground metres
constexpr double SPACING_EVERY = 0.5;       // seconds between spacing checks
constexpr double CROWDED = 3.0;             // ground metres
constexpr double CLEARANCE_CAP = 4.0;       // metres
constexpr double CLEARANCE_MIN = 2.5;       // a spot needs more than this
constexpr double REPLAN_TOLERANCE = 1.0;    // metres (3-D) between goals that keep a plan
constexpr uint32 SIGHT_MASK = KX::RAY_WORLD | KX::RAY_VEHICLE;
constexpr double PI = 3.14159265358979323846;

// The 2-D unit vector of (x, z): zero when its squared length is below
// 1e-8, unchanged when it is exactly 1.
FVector FlatUnit(const FVector& V)
{
    const double Sq = V.X * V.X + V.Z * V.Z;
    if (Sq < 1e-8)
        return FVector::ZeroVector;
    if (Sq == 1.0)
        return FVector(V.X, 0.0, V.Z);
    const double Len = std::sqrt(Sq);
    return FVector(V.X / Len, 0.0, V.Z / Len);
}

bool IsLauncher(const AKXSoldier& Soldier)
{
    return Soldier.WeaponRow && Soldier.WeaponRow->bRocket;
}

double Now(const AActor& Actor)
{
    const UWorld* World = Actor.GetWorld();
    return World ? World->GetTimeSeconds() : 0.0;
}
} // namespace

void AKXSoldier::Think()
{
    AKXGameMode* Director = AKXGameMode::Inst;
    UKXScene* Scene = KX::Sc(this);
    const AKXGameState* State = KX::GS(this);
    if (!Director || !Scene)
        return;
    UWorld* World = GetWorld();
    const FVector G = Feet();
    const FVector Eye = G + FVector(0.0, EYE_HEIGHT, 0.0);

    // The nearest visible enemy within range; the first listed on a tie.
    const double Range = (Team != 0 && !bAlerted) ? UNALERTED_RANGE : SIGHT_RANGE;
    TArray<AActor*> Enemies;
    Director->TargetsFor(Team, Enemies);
    AActor* Best = nullptr;
    double BestDist = Range;
    for (AActor* Enemy : Enemies)
    {
        const FVector At = KX::PosOf(Enemy);
        const double Dist = FVector::Dist(G, At);
        if (Dist > Range || (Best && Dist >= BestDist))
            continue;
        if (KX::Ray(World, Eye, At + FVector(0.0, SIGHT_AIM_HEIGHT, 0.0), SIGHT_MASK).bHit)
            continue;
        Best = Enemy;
        BestDist = Dist;
    }
    Target = Best;

    // A launcher looks only at the first living enemy tank.
    if (IsLauncher(*this))
        for (AKXTank* Tank : Scene->Tanks)
        {
            if (!IsValid(Tank) || Tank->Team == Team || !Tank->bAlive)
                continue;
            if (FVector::Dist(G, Tank->Pos) < TANK_SIGHT_RANGE &&
                !KX::Ray(World, Eye, Tank->Pos + FVector(0.0, TANK_AIM_HEIGHT, 0.0), SIGHT_MASK, Tank).bHit)
                Target = Tank;
            break;
        }

    // After first contact, Americans on a defended level share out the dug-in
    // holders: each keeps one for 4 s, neighbours by id take different ones.
    const AKXSoldier* Aimed = Cast<AKXSoldier>(Target.Get());
    if (Team == 0 && !IsLauncher(*this) && Scene->Def.bDefended && State && State->bEnemiesAlerted &&
        (!Target.IsValid() || (Aimed && Aimed->IsCoveredHolder(G))))
    {
        TArray<AKXSoldier*> Holders;
        for (AKXSoldier* German : Scene->TeamSoldiers[1])
            if (IsValid(German) && German->bAlive && KX::GroundDist(German->Feet(), G) <= HOLDER_REACH &&
                German->IsCoveredHolder(G))
                Holders.Add(German);
        if (!Holders.IsEmpty())
        {
            const uint32 Turn = uint32(std::floor(Now(*this) / HOLDER_SECONDS));
            Target = Holders[int32((GetUniqueID() + Turn) % uint32(Holders.Num()))];
        }
    }

    if (AActor* Seen = Target.Get())
    {
        LastSeen = KX::PosOf(Seen);
        bSeen = true;
        if (Team != 0 && !bAlerted)
            Director->AlertEnemies(LastSeen);
    }

    if (Team != 0 && Order == 1)
        DecideTan();
    else
        DecideOrdered();
}

void AKXSoldier::DecideTan()
{
    const double FromPost = KX::GroundDist(Feet(), PostPos);
    if (bAlerted && bFallingBack)
    {
        if (FromPost > AT_GOAL)
        {
            Go(PostPos);
            return;
        }
        bFallingBack = false;
    }
    if (bAlerted && bReleased)
    {
        Hunt();
        return;
    }
    if (bAlerted && Target.IsValid())
    {
        bHasGoal = false; // stands and fights where he is
        return;
    }
    if (FromPost > AT_GOAL)
        Go(PostPos);
    else
        bHasGoal = false;
}

void AKXSoldier::DecideOrdered()
{
    const FVector G = Feet();
    if (Order == 2)
    {
        const FVector Goal = Marker + KX::Slot(SlotIndex);
        if (KX::GroundDist(G, Goal) > AT_GOAL)
            Go(Goal);
        else
            bHasGoal = false;
        return;
    }
    if (Order == 1)
    {
        bHasGoal = false;
        return;
    }
    if (Order != 0)
    {
        Hunt();
        return;
    }

    const AKXPlayer* Leader = AKXGameMode::Inst ? AKXGameMode::Inst->Leader(Team) : nullptr;
    if (!Leader)
    {
        Hunt();
        return;
    }
    const FVector L = Leader->Feet();
    const FVector S = KX::Slot(SlotIndex);
    const double Cos = std::cos(Leader->Yaw);
    const double Sin = std::sin(Leader->Yaw);
    const FVector Goal(L.X + Cos * S.X + Sin * S.Z, L.Y + S.Y, L.Z + Cos * S.Z - Sin * S.X);
    if (Target.IsValid() && FVector::Dist(G, L) <= ENGAGE_NEAR_LEADER)
        StopApart(); // engages where he is
    else if (KX::GroundDist(G, Goal) > AT_SLOT)
        Go(Goal);
    else
        bHasGoal = false;
}

void AKXSoldier::Hunt()
{
    const AKXGameMode* Director = AKXGameMode::Inst;
    const FVector G = Feet();
    double StopDist = HUNT_STOP;
    if (Team == 0 && Director && Director->bLull)
        StopDist = LULL_STOP;
    else if (AtFiringLine())
    {
        StopApart();
        return;
    }

    if (const AActor* Enemy = Target.Get())
    {
        const FVector At = KX::PosOf(Enemy);
        if (KX::GroundDist(G, At) <= StopDist)
            StopApart();
        else
            Go(LaneTo(At));
        return;
    }
    if (bSeen && KX::GroundDist(G, LastSeen) > LAST_SEEN_REACHED)
    {
        Go(LastSeen);
        return;
    }
    bSeen = false;
    const AActor* Nearest = Director ? Director->NearestTarget(Team, G) : nullptr;
    if (Nearest)
        Go(LaneTo(KX::PosOf(Nearest)));
    else
        bHasGoal = false;
}

void AKXSoldier::StopApart()
{
    const double Time = Now(*this);
    const FVector G = Feet();
    if (Time < SpotUntil)
    {
        if (KX::GroundDist(G, Spot) > SPOT_REACHED)
        {
            Go(Spot);
            return;
        }
        SpotUntil = -1.0;
    }
    bHasGoal = false;
    if (Time < NextSpacing)
        return;
    if (Team != 0 && IsAtPost())
        return; // a German at his post stays put
    NextSpacing = Time + SPACING_EVERY;

    UKXScene* Scene = KX::Sc(this);
    if (!Scene)
        return;
    // Of two soldiers standing too close, the one with the higher id moves;
    // a teammate's reserved spot counts as where he will stand.
    TArray<FVector> Points;
    bool bCrowded = false;
    for (const AKXSoldier* Other : Scene->Soldiers)
    {
        if (Other == this || !IsValid(Other) || !Other->bAlive || Other->Team != Team)
            continue;
        const bool bReserved = Time < Other->SpotUntil;
        const FVector P = bReserved ? Other->Spot : Other->Feet();
        Points.Add(P);
        if (KX::GroundDist(P, G) <= CROWDED && (bReserved || Other->GetUniqueID() < GetUniqueID()))
            bCrowded = true;
    }
    if (!bCrowded)
        return;
    for (const AKXPlayer* Person : Scene->Players)
        if (IsValid(Person) && Person->bAlive && Person->Team == Team)
            Points.Add(Person->Feet());

    const AActor* Enemy = Target.Get();
    const FVector T = Enemy ? KX::PosOf(Enemy) : FVector::ZeroVector;
    const FVector Aim = T + FVector(0.0, SIGHT_AIM_HEIGHT, 0.0);
    bool bFound = false;
    double BestScore = 0.0;
    FVector BestSpot = G;
    for (int32 I = 0; I < 24; ++I)
    {
        const double Theta = double(I % 12) * PI / 6.0;
        const double R = I < 12 ? 3.5 : 6.0;
        const FVector Candidate(G.X + R * std::cos(Theta), G.Y, G.Z + R * std::sin(Theta));
        if (!Scene->Grids[0].IsSegmentFree(FVector2D(G.X, G.Z), FVector2D(Candidate.X, Candidate.Z)))
            continue;
        double Clearance = CLEARANCE_CAP;
        for (const FVector& P : Points)
            Clearance = std::min(Clearance, KX::GroundDist(Candidate, P));
        if (Clearance <= CLEARANCE_MIN)
            continue;
        double Score = 2.0 * Clearance - 0.3 * R;
        if (Enemy)
        {
            Score -= 0.5 * std::abs(KX::GroundDist(Candidate, T) - KX::GroundDist(G, T));
            const FVector Eye = Candidate + FVector(0.0, EYE_HEIGHT, 0.0);
            if (KX::Ray(GetWorld(), Eye, Aim, SIGHT_MASK).bHit)
                Score -= 3.0;
        }
        if (!bFound || Score > BestScore)
        {
            bFound = true;
            BestScore = Score;
            BestSpot = Candidate;
        }
    }
    if (!bFound)
        return;
    Spot = BestSpot;
    SpotUntil = Time + SPOT_SECONDS;
    Go(Spot);
}

void AKXSoldier::Go(const FVector& Goal)
{
    if (!bHasGoal || FVector::Dist(Goal, LastGoal) > REPLAN_TOLERANCE)
    {
        LastGoal = Goal;
        Plan(Goal);
    }
    bHasGoal = true;
}

bool AKXSoldier::AtFiringLine() const
{
    const UKXScene* Scene = KX::Sc(this);
    if (Team != 0 || !Scene || !Scene->Def.bDefended)
        return false;
    const FVector G = Feet();
    for (const AKXSoldier* German : Scene->TeamSoldiers[1])
        if (IsValid(German) && German->bAlive && !German->bReleased && German->Order == 1 &&
            KX::GroundDist(German->PostPos, G) < Scene->Def.FiringLine && German->CoveredFrom(G))
            return true;
    return false;
}

bool AKXSoldier::CoveredFrom(const FVector& Point) const
{
    if (KX::GroundDist(Point, PostPos) < COVER_MIN)
        return false;
    const UKXScene* Scene = KX::Sc(this);
    const FVector Start = Scene ? Scene->Def.Start : FKXLevelDef().Start;
    const FVector A = FlatUnit(Start - PostPos);
    const FVector B = FlatUnit(Point - PostPos);
    return A.X * B.X + A.Z * B.Z > COVER_COS;
}

FVector AKXSoldier::LaneTo(const FVector& Goal)
{
    const double Time = Now(*this);
    if (Time < LaneUntil && KX::GroundDist(Goal, LaneGoal) <= LANE_SAME_GOAL)
        return Lane;
    LaneUntil = Time + LANE_SECONDS;
    LaneGoal = Goal;
    Lane = Goal;

    UKXScene* Scene = KX::Sc(this);
    if (!Scene)
        return Lane;
    const FVector G = Feet();
    TArray<const AKXSoldier*> Friends;
    FVector Centroid = FVector::ZeroVector;
    for (const AKXSoldier* Other : Scene->Soldiers)
    {
        if (!IsValid(Other) || !Other->bAlive || Other->Team != Team || Other->bFallingBack)
            continue;
        const FVector P = Other->Feet();
        const bool bHolding =
            Other->Team != 0 && !Other->bReleased && KX::GroundDist(P, Other->PostPos) <= AT_POST;
        if (bHolding || KX::GroundDist(P, G) > LANE_FRIENDS)
            continue;
        Friends.Add(Other);
        Centroid += FVector(P.X, 0.0, P.Z);
    }
    if (Friends.Num() <= 1)
        return Lane;
    Centroid /= double(Friends.Num());
    FVector D(Goal.X - Centroid.X, 0.0, Goal.Z - Centroid.Z);
    const double Len = std::hypot(D.X, D.Z);
    if (Len < 1.0)
        return Lane;
    D /= Len;
    const double PX = -D.Z;
    const double PZ = D.X;
    auto Lateral = [PX, PZ](const FVector& P) { return P.X * PX + P.Z * PZ; };

    const double Mine = Lateral(G);
    int32 Rank = 0;
    for (const AKXSoldier* Other : Friends)
    {
        if (Other == this)
            continue;
        const double Theirs = Lateral(Other->Feet());
        if (Theirs < Mine || (Theirs == Mine && Other->GetUniqueID() < GetUniqueID()))
            ++Rank;
    }
    const double Spread = std::clamp(KX::GroundDist(G, Goal) / LANE_FULL_AT, 0.5, 1.0);
    const double T = (double(Rank) - double(Friends.Num() - 1) / 2.0) * LANE_SPACING * Spread;
    for (const double Part : {1.0, 0.7, 0.4})
    {
        const FVector Candidate(Goal.X + PX * T * Part, Goal.Y, Goal.Z + PZ * T * Part);
        if (Scene->Grids[0].IsFreeAt(Candidate.X, Candidate.Z))
        {
            Lane = Candidate;
            break;
        }
    }
    return Lane;
}

bool AKXSoldier::IsAtPost() const
{
    return !bReleased && !bFallingBack && KX::GroundDist(Feet(), PostPos) <= AT_POST;
}

bool AKXSoldier::IsCoveredHolder(const FVector& From) const
{
    return Team != 0 && IsAtPost() && CoveredFrom(From);
}

void AKXSoldier::Plan(const FVector& Goal)
{
    Agent.Plan(Feet(), Goal);
}
