// A person's squad orders, and the squad's ride in on the truck with the
// free lane behind the start that both trucks use. Server or single player;
// game metres, Y up, battle-clock seconds.

#include "KXGameMode.h"

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Framework/CameraComponent.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Movement/CharacterMovementComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32 NUM_ORDERS = 4;
// The leader's call per order (0 follow, 1 hold, 2 move to the marker, 3 attack).
constexpr const char* ORDER_CALLS[NUM_ORDERS] = {"Squad, on me!", "Hold this position!",
                                                 "Move up to that marker!", "Squad — attack!"};
// Replaces the ordinary hold call for side 1 only.
constexpr const char* GERMAN_HOLD_CALL = "Back to your posts — hold the line!";
// The acknowledgement's voice key by side and order.
constexpr const char* Acks[2][NUM_ORDERS] = {{"ack_follow", "ack_hold", "ack_move", "ack_attack"},
                                             {"schnell", "halten", "vor", "vor"}};

constexpr double MARKER_RAY = 150.0; // metres along the camera
constexpr double NO_SPOT_NOTE_SECONDS = 3.0;
constexpr double CALL_NOTE_SECONDS = 2.5;
constexpr double CLICK_DB = 4.0;

constexpr int32 LANE_CANDIDATES = 32;
// This is the cosine of about 36.9 degrees. With candidates 11.25 degrees apart, six or seven of
// the 32 directions pass.
constexpr double LANE_TOWARD = 0.8;  // least dot product with the way to the enemy
constexpr double LANE_MAX = 40.0;    // metres tested behind the start
// The step of both the lane walk in FindLane and the search for a stop in BeginArrival.
constexpr double LANE_STEP = 0.5;    // metres
constexpr double STOP_NEAREST = 6.0; // metres behind the start
constexpr double STOP_ROAD_SHORT = 12.0;
constexpr double TANK_AHEAD = 4.0;   // metres: a tank nearer along the lane pushes the stop back
constexpr double TANK_ASIDE = 4.5;   // metres from the lane line
constexpr double TANK_CLEAR = 8.5;   // metres the stop keeps behind such a tank
constexpr double LEADER_CLEAR = 5.5; // metres from the leader's spot
constexpr double RIDER_CLEAR = 4.6;  // metres from every soldier's spot
constexpr double ENTRY_SHORT = 2.5;
constexpr double ENTRY_PAST_STOP = 3.0;
constexpr int32 MAX_STOP_STEPS = 100000; // a road point absurdly far away ends the search
constexpr double CAPSULE_ABOVE_FEET = 0.9;
constexpr double OUT_NOTE_SECONDS = 4.0;
constexpr double RAD_TO_DEG = 180.0 / 3.14159265358979323846;
} // namespace

// Stores the order in the game state first, then copies it to the side's soldiers and tanks, and
// last gives the call and the acknowledgement.
void AKXGameMode::SetOrder(AKXPlayer* Person, int32 Order)
{
    // NOTE: the tables are indexed by order; an order outside them is refused here.
    if (Order < 0 || Order >= NUM_ORDERS || !IsValid(Person) || !Gs || !Scene)
        return;
    // Any team other than 0 becomes 1, which keeps every two-entry table below in range.
    const int32 Side = Person->Team == 0 ? 0 : 1;

    // The marker is found before anything is changed, so a miss leaves the previous order in
    // force.
    if (Order == 2)
    {
        const UCameraComponent* Cam = Person->Cam;
        const FVector From = Cam ? KX::GamePoint(Cam->GetComponentLocation()) : Person->Feet();
        const FVector Along = Cam ? KX::GameDir(Cam->GetForwardVector()) : FVector(0.0, 0.0, -1.0);
        // Only the world bit is asked for, so soldiers, persons and vehicles in the line of sight
        // do not catch the marker.
        const KX::FRayHit Hit = KX::Ray(GetWorld(), From, From + Along * MARKER_RAY, KX::RAY_WORLD);
        if (!Hit.bHit)
        {
            Person->Say("No spot to move to — aim at the ground.", NO_SPOT_NOTE_SECONDS, KX::NOTE_COLOUR);
            return;
        }
        Gs->MarkerPos[Side] = FVector(Hit.Point.X, 0.0, Hit.Point.Z);
    }

    const AKXPlayer* Local = Scene->LocalPlayer();
    // The marker actor is what the local player sees, so an order of the other side must not move
    // or reveal it. With no local player it follows either side.
    if (Scene->Marker && (!Local || (Local->Team == 0 ? 0 : 1) == Side))
    {
        if (Order == 2)
            Scene->Marker->SetActorLocation(KX::UEPoint(Gs->MarkerPos[Side]));
        Scene->Marker->SetActorHiddenInGame(Order != 2);
    }

    Gs->Order[Side] = Order;
    OrderedAt[Side] = Gs->Clock;
    // For orders other than 2 this is still the side's earlier marker, and the soldiers and tanks
    // get it all the same.
    const FVector Marker = Gs->MarkerPos[Side];
    for (AKXSoldier* Soldier : Scene->TeamSoldiers[Side])
    {
        if (!IsValid(Soldier))
            continue;
        Soldier->Order = Order;
        Soldier->Marker = Marker;
        // A goal chosen under the former order must not outlive it.
        Soldier->bHasGoal = false;
        if (Side == 1)
        {
            Soldier->bReleased = false;
            // Only a hold lets a fall back that is already under way go on; the other orders
            // cancel it, and none of them starts one.
            Soldier->bFallingBack = Soldier->bFallingBack && Order == 1;
        }
    }
    for (AKXTank* Tank : Scene->Tanks)
        if (IsValid(Tank) && (Tank->Team == 0 ? 0 : 1) == Side)
        {
            Tank->Order = Order;
            Tank->Marker = Marker;
            Tank->bMoving = false;
        }

    const char* Call = (Side == 1 && Order == 1) ? GERMAN_HOLD_CALL : ORDER_CALLS[Order];
    SayTo(Side, FString::Printf("“%s”", Call), CALL_NOTE_SECONDS, KX::NOTE_COLOUR);
    Scene->Audio.PlayAt("click", Person->Feet(), CLICK_DB);
    ShoutFrom(Scene->TeamSoldiers[Side], Acks[Side][Order], true, false);
}

// Direction points the way the truck drives, towards the start, while Length is measured backwards
// from the start. Direction can be set even when the answer is false, and BeginArrival relies on
// that.
bool AKXGameMode::FindLane(FVector& Direction, double& Length) const
{
    Direction = FVector::ZeroVector;
    Length = 0.0;
    if (!Scene)
        return false;
    const FKXLevelDef& Def = Scene->Def;
    const FKXNavGrid& Grid = Scene->Grids[1];
    const FVector S(Def.Start.X, 0.0, Def.Start.Z);

    FVector G = FVector::ZeroVector;
    for (const FVector& Post : Def.Posts)
        G += FVector(Post.X, 0.0, Post.Z);
    // The mean of the posts stands for the enemy's place. Dividing by at least 1 keeps a level
    // without posts from dividing by zero.
    G /= double(std::max(Def.Posts.Num(), 1));
    FVector T = G - S;
    // A start right on that mean has no direction to normalise; T then stays almost zero and no
    // candidate reaches LANE_TOWARD.
    if (T.SizeSquared() > 1e-8)
        T /= std::sqrt(T.SizeSquared());

    FVector Road = FVector::ZeroVector;
    if (Def.bRoad)
    {
        // From the road point to the start, the way a truck on the road would come. With a road
        // this is the only direction tried.
        Road = S - FVector(Def.RoadPoint.X, 0.0, Def.RoadPoint.Z);
        const double Sq = Road.SizeSquared();
        if (Sq < 1e-8)
            Road = FVector::ZeroVector;
        else if (Sq != 1.0)
            Road /= std::sqrt(Sq);
    }

    bool bCounted = false;
    for (int32 I = 0; I < LANE_CANDIDATES; ++I)
    {
        const double A = double(I) * 2.0 * 3.14159265358979323846 / double(LANE_CANDIDATES);
        // Candidate 0 looks along -Z, and candidate 8, a quarter turn on, along -X.
        const FVector C = Def.bRoad ? Road : FVector(-std::sin(A), 0.0, -std::cos(A));
        if (FVector::DotProduct(C, T) < LANE_TOWARD)
            continue;
        bCounted = true;
        double Free = 0.0;
        // Free grows only after its next point has proved free, so a lane first blocked at 12.5 m
        // counts as 12 m.
        while (Free < LANE_MAX)
        {
            const FVector P = S - C * (Free + LANE_STEP);
            if (!Grid.IsFreeAt(P.X, P.Z))
                break;
            Free += LANE_STEP;
        }
        // The strict comparison keeps the first of equally long lanes. The zero test accepts the
        // first candidate even with no free length, so that a direction is known.
        if (Free > Length || Direction.IsZero())
        {
            Direction = C;
            Length = Free;
        }
    }
    if (!bCounted)
        Direction = T;
    return Length > 0.0;
}

// Every check that can refuse comes before anyone boards, so on false the soldiers and the leader
// stay where they stood and only the arrival records have changed.
bool AKXGameMode::BeginArrival()
{
    if (!Scene || Scene->Players.IsEmpty() || Scene->Def.Posts.IsEmpty())
        return false;
    AKXPlayer* Lead = Leader(0);
    UWorld* World = GetWorld();
    if (!Lead || !World)
        return false;
    const FKXLevelDef& Def = Scene->Def;

    FVector D;
    double L = 0.0;
    // The answer is ignored on purpose of the road case: L may be 0 and the road still offer a
    // stretch to stop on.
    FindLane(D, L);
    const FVector S(Def.Start.X, 0.0, Def.Start.Z);
    double Farthest = L;
    // A road point 60 m from the start allows stops up to 48 m back, beyond the 40 m that FindLane
    // tests.
    if (Def.bRoad)
        Farthest = std::max(L, KX::GroundDist(S, Def.RoadPoint) - STOP_ROAD_SHORT);

    // These three arrays run in parallel, one entry per valid soldier. They must be filled before
    // boarding, since EndArrival puts each man back on the spot recorded here.
    ArrivalSpots.Empty();
    ArrivalYaws.Empty();
    ArrivalRiders.Empty();
    for (AKXSoldier* American : Scene->TeamSoldiers[0])
        if (IsValid(American))
        {
            ArrivalSpots.Add(American->Feet());
            ArrivalYaws.Add(American->Yaw);
            ArrivalRiders.Add(American);
        }
    LeaderSpot = Lead->Feet();
    LeaderYaw = Lead->Yaw;

    double Nearest = STOP_NEAREST;
    for (const AKXTank* Tank : Scene->Tanks)
    {
        if (!IsValid(Tank))
            continue;
        const FVector Rel = Tank->Pos - S;
        const double Ahead = FVector::DotProduct(Rel, D);
        const double Aside = (Rel - D * Ahead).Size();
        // Ahead is negative behind the start. A tank 3 m behind it gives 8.5 + 3, so the nearest
        // stop is 11.5 m back; one 3 m in front gives 5.5 and the usual 6 m stands.
        if (Ahead < TANK_AHEAD && Aside < TANK_ASIDE)
            Nearest = std::max(Nearest, TANK_CLEAR - Ahead);
    }

    if (D.IsZero() || Nearest > Farthest)
        return false;
    // A negative value means no stop yet; a real one is at least STOP_NEAREST.
    double Stop = -1.0;
    for (int32 K = 0; K < MAX_STOP_STEPS && Stop < 0.0; ++K)
    {
        // Stops are tried from the start outwards, so the nearest free one wins. With Nearest 6
        // and Farthest 7 the tries are 6, 6.5 and 7.
        const double Back = Nearest + LANE_STEP * double(K);
        if (Back > Farthest)
            break;
        const FVector Q = S - D * Back;
        bool bFree = KX::GroundDist(Q, LeaderSpot) > LEADER_CLEAR;
        for (int32 I = 0; I < ArrivalSpots.Num() && bFree; ++I)
            bFree = KX::GroundDist(Q, ArrivalSpots[I]) > RIDER_CLEAR;
        if (bFree)
            Stop = Back;
    }
    if (Stop < 0.0)
        return false;

    // Without a road the truck enters a little inside the free lane, but at least 3 m behind its
    // stop. L = 20 and Stop = 6 give 17.5; L = 10 and Stop = 8 give 11.
    const FVector Entry = Def.bRoad ? FVector(Def.RoadPoint.X, 0.0, Def.RoadPoint.Z)
                                    : S - D * std::max(L - ENTRY_SHORT, Stop + ENTRY_PAST_STOP);
    ArrivalEntry = Entry;
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AKXTruck* Truck = World->SpawnActor<AKXTruck>(FTransform::Identity, Params);
    if (!Truck)
        return false;
    Truck->bArrival = true;
    Truck->Setup({Entry, S - D * Stop}, {});
    Scene->Truck = Truck;

    int32 Seat = 0;
    // Loops over a copy, so a change to the team list during boarding cannot upset the loop.
    for (AKXSoldier* American : TArray<AKXSoldier*>(Scene->TeamSoldiers[0]))
    {
        // Seats run from 0 to 7 and then repeat: the ninth entry gets seat 0 again. An invalid
        // entry still uses up its number.
        if (IsValid(American))
            American->Board(Truck, Seat & 7);
        ++Seat;
    }
    Lead->Board(Truck);
    bArriving = true;
    return true;
}

void AKXGameMode::EndArrival()
{
    bArriving = false;
    if (!Scene)
        return;
    for (AKXSoldier* American : TArray<AKXSoldier*>(Scene->TeamSoldiers[0]))
    {
        // The dead and those no longer riding are left as they are.
        if (!IsValid(American) || !American->bAlive || !American->bRiding)
            continue;
        American->bRiding = false;
        American->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
        // NOTE: found by the soldier, not by his place in the list, which a
        // take-over during the ride may have shifted.
        const int32 Record = ArrivalRiders.Find(TWeakObjectPtr<AKXSoldier>(American));
        // A soldier without a record is set down where the truck has carried him.
        if (Record != INDEX_NONE && Record < ArrivalSpots.Num() && Record < ArrivalYaws.Num())
        {
            // The records hold feet, while the actor's location is the capsule's centre, hence the
            // 0.9 m. The move is a teleport without a sweep, so nothing on the way can stop him.
            American->SetActorLocation(
                KX::UEPoint(ArrivalSpots[Record] + FVector(0.0, CAPSULE_ABOVE_FEET, 0.0)), false, nullptr,
                ETeleportType::TeleportPhysics);
            American->Yaw = ArrivalYaws[Record];
            American->SetActorRotation(FRotator(0.0, -American->Yaw * RAD_TO_DEG, 0.0));
        }
        // Collision and walking come after the teleport, so they take effect at his own spot and
        // not inside the truck.
        if (UCapsuleComponent* Capsule = American->GetCapsuleComponent())
            Capsule->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        if (UCharacterMovementComponent* Move = American->GetCharacterMovement())
            Move->SetMovementMode(MOVE_Walking);
    }
    // Every person still aboard gets off at the leader's spot, not just the leader.
    for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
        if (IsValid(Person) && Person->Truck)
            Person->Alight(LeaderSpot, LeaderYaw);
    Scene->Say("Everybody out — let's get cracking!", OUT_NOTE_SECONDS, KX::NOTE_COLOUR);
}
