// The rules the director applies when something decisive happens: the
// campaign's deaths, fall-back, clearing, pick-up and victory, and the team
// battle's end, its leaderless sides and its stand-off. Server or single
// player; game metres, battle-clock seconds.

#include "KXGameMode.h"

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Levels/KXLevelBuilder.h"
#include "World/World.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Rating texts by rating 0..3.
constexpr const char* RATINGS[4] = {"—", "MISSION COMPLETE", "COMMENDED", "DISTINGUISHED SERVICE"};
// Indexed by side, 0 or 1; EndTeamBattle folds the winner to one of the two before it looks up a
// name.
constexpr const char* SIDE_NAMES[2] = {"Americans", "Germans"};

constexpr double DOWN_NOTE_SECONDS = 4.0;
constexpr double LEFT_NOTE_SECONDS = 2.5;
constexpr double FALL_BACK_NOTE_SECONDS = 4.5;
constexpr double RIDE_NOTE_SECONDS = 5.0;
constexpr double NEAR_SPOT = 2.0;           // metres: a second-line spot already taken
constexpr double STOP_MAX_BACK = 6.0;       // metres behind the start, the pick-up's stop
constexpr double ENTRY_SHORT = 2.5;         // metres short of the lane's end
constexpr double ROUTE_TRIM = 8.0;          // metres: route ends this near the leader are dropped
constexpr double ROUTE_REACH = 9.0;         // metres: farther than this, a last point toward him
constexpr double MARKER_BEHIND = 4.6;       // metres behind the truck's stop
constexpr double VICTORY_AFTER_BOARD = 6.0; // seconds
constexpr double STANDOFF_SECONDS = 30.0;
constexpr double STANDOFF_MOVE = 4.0; // metres a person must move to count as moving
constexpr double STANDOFF_NOTE_SECONDS = 5.0;

// Seconds rounded half up to whole seconds, kept within what an int32 holds.
int32 WholeSeconds(double Seconds)
{
    // Adding 0.5 before the floor makes halves go up: 59.5 gives 60, 59.4 gives 59.
    const double Rounded = std::floor(Seconds + 0.5);
    // The negated test also catches NaN, which fails every comparison, so a NaN or negative time
    // gives 0.
    if (!(Rounded > 0.0))
        return 0;
    // The limit is tested before the cast because converting a double beyond the int32 range is
    // undefined.
    return Rounded >= double(INT_MAX) ? INT_MAX : int32(Rounded);
}

// Minutes and two-digit seconds with no hours field: 125.4 gives "2:05" and 3725 gives "62:05".
FString Clock(double Seconds)
{
    // Rounding comes before the split into minutes and seconds, so 59.6 reads "1:00" and not
    // "0:60".
    const int32 T = WholeSeconds(Seconds);
    return FString::Printf("%d:%02d", T / 60, T % 60);
}

// "   ·   Accuracy  %d%%" for a person who fired a gun, else empty.
FString Accuracy(const AKXPlayer* Person)
{
    // Returning here for zero shots also keeps the division below from dividing by zero.
    if (!Person || Person->ShotsFired <= 0)
        return FString();
    // 7 hits from 12 shots is 58.33, shown as 58%.
    const int32 Percent = WholeSeconds(100.0 * double(Person->Hits) / double(Person->ShotsFired));
    return FString::Printf("   ·   Accuracy  %d%%", Percent);
}

// Lets OnSoldierDied tell "no infantry left" from "nothing left"; any team other than 0 counts as
// German.
bool HasLiveTankOf(const UKXScene* Scene, bool bGerman)
{
    for (const AKXTank* Tank : Scene->Tanks)
        if (IsValid(Tank) && Tank->bAlive && ((Tank->Team != 0) == bGerman))
            return true;
    return false;
}

// Y is the height in game space, so setting it to 0 leaves the position on the ground plane.
FVector Ground(const FVector& P)
{
    return FVector(P.X, 0.0, P.Z);
}

// Vectors shorter than about 0.0001 m come back as zero instead of being divided by a length near
// zero.
FVector UnitOrZero(const FVector& V)
{
    const double Sq = V.SizeSquared();
    return Sq > 1e-8 ? V / std::sqrt(Sq) : FVector::ZeroVector;
}

// The eroded vehicle grid's path from From to To, appended as ground points.
void AppendPath(const FKXNavGrid& Grid, const FVector& From, const FVector& To, TArray<FVector>& Route)
{
    // The path's 2D points carry game X and Z, which is why P.Y goes into the third coordinate. If
    // the grid returns no points, Route stays as it was; Cleared relies on that to notice a failed
    // search.
    TArray<FVector2D> Path;
    Grid.FindPath(From, To, Path);
    for (const FVector2D& P : Path)
        Route.Add(FVector(P.X, 0.0, P.Y));
}
} // namespace

// The victim must already be dead by the time this runs: the counts of men left, the count of post
// holders and the wipe check would otherwise still include him.
void AKXGameMode::OnSoldierDied(AKXSoldier* Soldier, AActor* Killer)
{
    // Once bOver is set, later deaths change no score, note or objective.
    if (!Gs || Gs->bOver || !Scene || !IsValid(Soldier))
        return;
    // BreakStandoff measures its quiet time from LastKill, so any soldier's death postpones an
    // attack out of impatience.
    LastKill = Gs->Clock;
    // Kills of one's own team earn nothing.
    if (AKXPlayer* Person = Cast<AKXPlayer>(Killer); Person && Person->Team != Soldier->Team)
        ++Person->Kills;

    // American losses end here. They feed MenLost, which lowers the campaign rating, but cannot
    // start a fall-back or clear the level.
    if (Soldier->Team == 0)
    {
        ++MenLost;
        SayTo(0, FString::Printf("%s is down!", *Soldier->SoldierName), DOWN_NOTE_SECONDS, KX::BAD_RED);
        ShoutFrom(Scene->TeamSoldiers[0], "down", true, false);
        if (Gs->bTeamBattle)
        {
            SayTo(1, FString::Printf("Enemy down — %d left", LiveCount(0)), LEFT_NOTE_SECONDS,
                  KX::NOTE_COLOUR);
            CheckWiped();
        }
        return;
    }

    if (Gs->bTeamBattle)
        SayTo(1, FString::Printf("%s is down!", *Soldier->SoldierName), DOWN_NOTE_SECONDS, KX::BAD_RED);
    ShoutFrom(Scene->TeamSoldiers[1], "gefallen", true, true, "sani");
    if (AKXSoldier* Shooter = Cast<AKXSoldier>(Killer); IsValid(Shooter) && Shooter->bAlive)
    {
        const double U = KX::Rng().Uniform();
        Shout(Shooter, U < 0.5 ? FString("kill") : FString("kill2"), false, true);
    }
    // Counted once, after the victim is gone, and used for all the remaining decisions about side
    // 1.
    const int32 Left = LiveCount(1);

    const FKXLevelDef& Def = Scene->Def;
    // The fall-back needs a second line in the level and happens at most once, since FallBack sets
    // bFellBack.
    if (!bFellBack && !Def.FallBackPosts.IsEmpty() && !Scene->TeamSoldiers[1].IsEmpty())
    {
        // Counts living Germans who hold a post under order 1, the same men FallBack will move.
        // With FallBackAt at 2, the death that leaves two holders triggers it; with none left
        // there is nobody to pull back, so zero does not.
        int32 Holders = 0;
        for (const AKXSoldier* German : Scene->TeamSoldiers[1])
            if (IsValid(German) && German->bAlive && German->bHoldsPost && German->Order == 1)
                ++Holders;
        if (Holders >= 1 && Holders <= Def.FallBackAt)
            FallBack();
    }

    if (Left > 0)
    {
        // Without a second line to retreat to, the last one or two Germans are released from their
        // posts. Levels with fall-back posts skip this.
        if (Left <= 2 && Def.FallBackPosts.IsEmpty())
            for (AKXSoldier* German : Scene->TeamSoldiers[1])
                if (IsValid(German))
                    German->bReleased = true;
        if (Left == 1)
            ShoutFrom(Scene->TeamSoldiers[0], "last", false, true);
        SayTo(0, FString::Printf("Enemy down — %d left", Left), LEFT_NOTE_SECONDS, KX::NOTE_COLOUR);
        return;
    }
    // With the infantry gone but a tank alive the level stays open; OnTankDied then reaches
    // Cleared when that tank is lost.
    if (HasLiveTankOf(Scene, true))
    {
        Scene->Say("All their infantry is down - now the Panzer!", DOWN_NOTE_SECONDS, KX::NOTE_COLOUR);
        Gs->Objective[0] = "Knock out the Panzer";
        return;
    }
    // Cleared serves both modes: it starts the pick-up in the campaign and hands over to
    // CheckWiped in a team battle.
    ShoutFrom(Scene->TeamSoldiers[0], "win", true, true);
    Cleared();
}

void AKXGameMode::OnPlayerDied(AKXPlayer* Person, AActor* Killer)
{
    if (!Gs || Gs->bOver || !Scene || !IsValid(Person))
        return;
    // Team is folded to 0 or 1 so that Side can index the two-sided arrays and 1 - Side gives the
    // enemy.
    const int32 Side = Person->Team == 0 ? 0 : 1;
    // FightOn looks for a living player on this side, so the dead person's bAlive must already be
    // false here, or the side would not get its leaderless orders.
    FightOn(Side);
    // In the campaign the leader's death loses the battle at once, however many soldiers still
    // stand.
    if (!Gs->bTeamBattle)
    {
        Gs->bOver = true;
        Scene->Banner("KNOCKED OVER", "Your squad has lost its leader.   Enter — try again   ·   Q — quit",
                      KX::BAD_RED);
        return;
    }
    LastKill = Gs->Clock;
    if (AKXPlayer* Shooter = Cast<AKXPlayer>(Killer); Shooter && Shooter->Team != Person->Team)
        ++Shooter->Kills;
    if (!Person->Nick.IsEmpty())
        SayTo(Side, FString::Printf("%s is down!", *Person->Nick), DOWN_NOTE_SECONDS, KX::BAD_RED);
    SayTo(1 - Side, FString::Printf("Enemy down — %d left", LiveCount(Side)), LEFT_NOTE_SECONDS,
          KX::NOTE_COLOUR);
    // The banner goes to the fallen person's own controller alone, because the battle goes on for
    // the others.
    if (AKXPlayerController* Controller = Person->GetController<AKXPlayerController>())
        Controller->Banner("KNOCKED OVER",
                           "Your side fights on without you.   Mouse and W A S D — look down on the battle",
                           KX::BAD_RED);
    // Comes last because it may end the battle, and EndTeamBattle's banner must replace the one
    // just shown.
    CheckWiped();
}

void AKXGameMode::OnTankDied(AKXTank* Tank)
{
    if (!Gs || Gs->bOver || !Scene || !Tank)
        return;
    // Losing the Sherman costs a note and a shout but does not decide the battle.
    if (Tank->Team == 0)
    {
        Scene->Say("The Sherman is knocked out!", DOWN_NOTE_SECONDS, KX::BAD_RED);
        ShoutFrom(Scene->TeamSoldiers[0], "tank_lost", true, false);
        return;
    }
    ShoutFrom(Scene->TeamSoldiers[0], "tank_dead", true, true);
    ShoutFrom(Scene->TeamSoldiers[1], "panzer_lost", true, true);
    // The other half of the test in OnSoldierDied: whichever falls last, infantry or tank, leads
    // to Cleared.
    if (LiveCount(1) > 0)
        Scene->Say("Panzer destroyed!", DOWN_NOTE_SECONDS, KX::NOTE_COLOUR);
    else
        Cleared();
}

void AKXGameMode::OnPlayerBoarded(AKXPlayer* Person)
{
    (void)Person;
    AKXTruck* Truck = Scene ? Scene->Truck : nullptr;
    // The truck that brings the squad in does not count as a ride out. VictoryWait is negative
    // until someone has boarded, so a second boarding cannot restart the countdown.
    if (!IsValid(Truck) || Truck->bArrival || VictoryWait >= 0.0)
        return;
    // The loop runs over a copy, so a change to the team list during Board cannot disturb it.
    // Seats go round 0 to 7: a BoardSeat of 8 gives seat 0 again.
    for (AKXSoldier* American : TArray<AKXSoldier*>(Scene->TeamSoldiers[0]))
        if (IsValid(American) && American->bAlive && !American->bRiding)
            American->Board(Truck, BoardSeat++ % 8);
    if (Gs)
        Gs->Objective[0] = FString();
    Scene->Say("All aboard — move out!", DOWN_NOTE_SECONDS, KX::NOTE_COLOUR);
    // A truck in state 1 is sent off, to state 2 when it has a Road to follow and straight to 3
    // when it has none. In any other state it is left alone.
    if (Truck->State == 1)
    {
        Truck->State = Truck->Road.IsEmpty() ? 3 : 2;
        Truck->RouteIndex = 0;
    }
    // Starts the six-second wait and, by no longer being negative, closes this method to further
    // calls.
    VictoryWait = VICTORY_AFTER_BOARD;
}

// Moves the front line's post holders to the level's second line. The flag is set before anything
// else, so later deaths cannot order a second retreat.
void AKXGameMode::FallBack()
{
    if (!Scene)
        return;
    bFellBack = true;
    bLull = false;
    // Restarts the stand-off's quiet time, giving both sides 30 seconds to act on the new
    // situation.
    if (Gs)
        LastKill = Gs->Clock;

    const TArray<FVector>& Line = Scene->Def.FallBackPosts;
    TArray<FVector> Spots;
    for (const FVector& Spot : Line)
    {
        // A spot is taken when a living German who holds no post already has his PostPos within 2
        // m of it.
        bool bTaken = false;
        for (const AKXSoldier* German : Scene->TeamSoldiers[1])
            if (IsValid(German) && German->bAlive && !German->bHoldsPost &&
                KX::GroundDist(German->PostPos, Spot) <= NEAR_SPOT)
                bTaken = true;
        if (!bTaken)
            Spots.Add(Spot);
    }
    // If every spot is taken, the whole line is used again and men share posts, which also keeps
    // the modulo below from dividing by zero.
    if (Spots.IsEmpty())
        Spots = Line;
    if (!Spots.IsEmpty())
    {
        int32 C = 0;
        for (AKXSoldier* German : Scene->TeamSoldiers[1])
        {
            if (!IsValid(German) || !German->bAlive || !German->bHoldsPost || German->Order != 1)
                continue;
            // Spots are dealt in turn: five men on three spots get 0, 1, 2, 0, 1. The old goal is
            // dropped with the old post.
            German->PostPos = Spots[C++ % Spots.Num()];
            German->bReleased = false;
            German->bFallingBack = true;
            German->bHasGoal = false;
        }
    }

    SayTo(0, "They're falling back — push on to their second line!", FALL_BACK_NOTE_SECONDS, KX::NOTE_COLOUR);
    SayTo(1, "The front line is lost — fall back to the second line!", FALL_BACK_NOTE_SECONDS,
          KX::NOTE_COLOUR);
    if (Gs)
    {
        Gs->Objective[1] = "Hold the second line";
        // Levels without a text for the second phase keep the Americans' present objective.
        if (!Scene->Def.TakeObjective.IsEmpty())
            Gs->Objective[0] = Scene->Def.TakeObjective;
    }
    ShoutFrom(Scene->TeamSoldiers[1], "schnell", true, true);
}

void AKXGameMode::Cleared()
{
    if (!Gs || !Scene)
        return;
    if (Gs->bTeamBattle)
    {
        CheckWiped();
        return;
    }
    // NOTE: once per battle. A German handed back after the clearing and
    // then killed would otherwise send a second truck and orphan the first.
    if (bClearedDone)
        return;
    bClearedDone = true;
    // Victory reports this time and compares it with par, so the wait for the truck and the ride
    // cost the player nothing.
    ClearedAt = Gs->Clock;
    AKXPlayer* Lead = Leader(0);
    // With no living leader there is nobody to board the truck, so victory comes at once.
    if (!Lead || !Lead->bAlive)
    {
        Victory();
        return;
    }
    Gs->bCleared = true;
    Gs->Objective[0] = "Get aboard the truck";

    const FKXLevelDef& Def = Scene->Def;
    const FKXNavGrid& Grid = Scene->Grids[2];
    AKXTruck* Old = Scene->Truck;
    // An arrival truck in state 1 or later is called back instead of spawning another. A fixed
    // truck route overrides this below.
    bool bAgain = IsValid(Old) && Old->bArrival && Old->State >= 1;
    TArray<FVector> In;
    TArray<FVector> Out;
    if (Def.bTruckRoute)
    {
        bAgain = false;
        In = {Def.TruckFrom, Def.TruckStop};
        Out = {Def.TruckTo};
    }
    else
    {
        FVector D;
        double L = 0.0;
        FindLane(D, L);
        const FVector Start = Ground(Def.Start);
        // The stop lies behind the start, at most 6 m back and no farther than the lane's length:
        // L of 4 gives 4 m, L of 10 gives 6 m.
        const FVector P = Start - D * std::min(L, STOP_MAX_BACK);
        const FVector F = Lead->Feet();
        if (bAgain)
        {
            In.Add(Old->Pos);
            AppendPath(Grid, Old->Pos, F, In);
            // A single point means the grid found no path from where the truck stands, so the
            // route is tried again by way of P.
            if (In.Num() == 1)
            {
                In.Add(P);
                AppendPath(Grid, P, F, In);
            }
        }
        else
        {
            // Without a road the truck enters 2.5 m short of the lane's end; a lane of 20 m puts E
            // 17.5 m behind the start.
            const FVector E = Def.bRoad ? Ground(Def.RoadPoint) : Start - D * std::max(L - ENTRY_SHORT, 0.0);
            In = {E, P};
            AppendPath(Grid, P, F, In);
            // Off the road the entry may lie in blocked ground, so leading points are dropped
            // until one is free. One point is kept, since In.Last() below needs it.
            if (!Def.bRoad)
                while (In.Num() > 1 && !Grid.IsFreeAt(In[0].X, In[0].Z))
                    In.RemoveAt(0);
        }
        // Keeps the truck from driving right up to the leader. At least two points stay, so the
        // route still has a last leg to take a heading from.
        while (In.Num() >= 3 && KX::GroundDist(In.Last(), F) <= ROUTE_TRIM)
            In.RemoveAt(In.Num() - 1);
        const FVector Z = In.Last();
        // When the route ends too far off, one more point is tried 8 m from the leader on the line
        // back to Z. From 20 m away that adds a 12 m leg.
        if (KX::GroundDist(Z, F) > ROUTE_REACH)
        {
            // NOTE: u keeps Z's own height; every route point stands at 0.
            const FVector U = UnitOrZero(FVector(Z.X - F.X, Z.Y, Z.Z - F.Z));
            const FVector C(F.X + ROUTE_TRIM * U.X, ROUTE_TRIM * U.Y, F.Z + ROUTE_TRIM * U.Z);
            // Samples lie at most a quarter metre apart: a 12 m leg gives N = 48. The minimum of 1
            // keeps K / N defined, and one blocked sample rejects the whole leg.
            const int32 N = std::max(1, int32(std::ceil(4.0 * FVector::Dist(C, Z))));
            bool bClear = true;
            for (int32 K = 0; K <= N && bClear; ++K)
            {
                const FVector Q = Z + (C - Z) * (double(K) / double(N));
                bClear = Grid.IsFreeAt(Q.X, Q.Z);
            }
            if (bClear)
                In.Add(C);
        }
        // The way out is the way in reversed, without the stop itself: A, B, C gives B, A. A
        // recalled truck started from where it stood, so ArrivalEntry is added to take it on from
        // there.
        for (int32 I = In.Num() - 2; I >= 0; --I)
            Out.Add(In[I]);
        if (bAgain)
            Out.Add(ArrivalEntry);
    }

    AKXTruck* Truck = nullptr;
    if (bAgain)
    {
        Truck = Old;
        Truck->Recall(In, Out);
    }
    else if (UWorld* World = GetWorld())
    {
        FActorSpawnParameters Params;
        // The spawn must not be refused because something stands at the identity transform; Setup
        // gives the truck its route afterwards.
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        Truck = World->SpawnActor<AKXTruck>(FTransform::Identity, Params);
        if (Truck)
        {
            Truck->Setup(In, Out);
            Scene->Truck = Truck;
        }
    }
    Scene->Say("That's the last of them, Sarge — and here comes our ride!", RIDE_NOTE_SECONDS,
               KX::NOTE_COLOUR);
    // Without a route there is no stop to gather at, so marker and orders keep their values.
    if (!Truck || Truck->Route.IsEmpty())
        return;

    const TArray<FVector>& Route = Truck->Route;
    const FVector Q = Route.Last();
    // The heading comes from the last leg. A single-point route has none, so the truck's yaw
    // serves; yaw 0 faces -Z.
    const FVector H = Route.Num() >= 2 ? UnitOrZero(Q - Route[Route.Num() - 2])
                                       : FVector(-std::sin(Truck->Yaw), 0.0, -std::cos(Truck->Yaw));
    // The squad gathers behind the truck: a stop at Z -10 reached heading -Z puts the marker at Z
    // -5.4.
    const FVector MarkerAt = Q - H * MARKER_BEHIND;
    Gs->MarkerPos[0] = MarkerAt;
    Gs->Order[0] = 2;
    if (Scene->Marker)
    {
        Scene->Marker->SetActorLocation(KX::UEPoint(MarkerAt));
        Scene->Marker->SetActorHiddenInGame(false);
    }
    for (AKXSoldier* American : Scene->TeamSoldiers[0])
        if (IsValid(American))
        {
            American->Order = 2;
            American->Marker = MarkerAt;
            American->bHasGoal = false;
        }
}

void AKXGameMode::Victory()
{
    if (!Gs || !Scene)
        return;
    Gs->bOver = true;
    Gs->Winner = 0;

    FString Hint = "Enter — play again from the backyard";
    const int32 Level = Gs->LevelIndex;
    // Levels 0 to 8 have a successor; after level 9 the hint leads back to the first.
    if (Level >= 0 && Level <= 8)
    {
        // Unlocked is only ever raised: winning level 3 lifts it to 5, and replaying an earlier
        // level leaves it alone.
        if (Gi && Gi->Unlocked < Level + 2)
        {
            Gi->Unlocked = Level + 2;
            Gi->Save();
        }
        const FString Next = FKXLevelBuilder::LevelName(Level + 1);
        Hint = FString::Printf(Scene->Truck ? "Enter — ride on to %s" : "Enter — next level: %s", *Next);
    }

    // Fewer than two men lost earns 3, otherwise 2, and going over par takes one off. The result
    // is 1 to 3, so two losses in a slow win still give MISSION COMPLETE.
    int32 Rating = MenLost < 2 ? 3 : 2;
    if (ClearedAt > Scene->Def.ParTime)
        --Rating;
    const bool bInBest = Gi && Level >= 0 && Level < Gi->Best.Num();
    // Read before Best is overwritten, because the second line compares the new rating with the
    // old one. The clamp keeps a stored value within RATINGS.
    const int32 Was = bInBest ? std::clamp(Gi->Best[Level], 0, 3) : 0;
    // A win under the -kxwin= switch does not write a best rating.
    const bool bTestWin = FString(FCommandLine::Get()).Contains("-kxwin=", ESearchCase::IgnoreCase);
    if (!bTestWin && bInBest && Rating > Gi->Best[Level])
    {
        Gi->Best[Level] = Rating;
        Gi->Save();
    }

    const AKXPlayer* Lead = Leader(0);
    FString Line1 =
        FString::Printf("Time  %s  (par %s)   ·   Men lost  %d of %d   ·   Your kills  %d of %d",
                        *Clock(ClearedAt), *Clock(Scene->Def.ParTime), MenLost, Scene->TeamSoldiers[0].Num(),
                        Lead ? Lead->Kills : 0, Scene->TeamSoldiers[1].Num());
    Line1 = Line1 + Accuracy(Lead);
    FString Line2 = FString::Printf("Rating:  %s", RATINGS[Rating]);
    // Zero means no earlier rating, so nothing is added. An equal or lower rating shows the
    // standing best.
    if (Was > 0)
        Line2 = Line2 + (Was < Rating ? FString("   ·   a new best!")
                                      : FString::Printf("   ·   your best:  %s", RATINGS[Was]));
    Scene->Banner(
        "VICTORY",
        FString::Printf("%s\n%s\n%s\n%s   ·   Q — quit", *Scene->Def.Victory, *Line1, *Line2, *Hint),
        KX::BANNER_GREEN);
}

void AKXGameMode::CheckWiped()
{
    if (!Gs || Gs->bOver)
        return;
    // Side 0 is tested first, so if both sides are empty the Germans win.
    if (LiveCount(0) == 0)
        EndTeamBattle(1);
    else if (LiveCount(1) == 0)
        EndTeamBattle(0);
}

void AKXGameMode::EndTeamBattle(int32 Winner)
{
    if (!Gs || !Scene)
        return;
    // Set before the banners so that later deaths and wipe checks return early and the battle ends
    // once.
    Gs->bOver = true;
    Gs->Winner = Winner;
    const int32 Side = Winner == 0 ? 0 : 1;
    const int32 Standing = LiveCount(Side);
    const int32 T = WholeSeconds(Gs->Clock);
    const bool bNetworked = GetNetMode() != NM_Standalone;
    const UKXGameInstance* Instance = GetWorld() ? GetWorld()->GetGameInstance<UKXGameInstance>() : nullptr;
    const bool bMulti = Instance && Instance->bMultiplayer;
    // Each person gets a separate banner because verdict, kills, accuracy and hint differ. Those
    // without a controller of this class are skipped.
    for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
    {
        AKXPlayerController* Controller =
            IsValid(Person) ? Person->GetController<AKXPlayerController>() : nullptr;
        if (!Controller)
            continue;
        const bool bWon = Person->Team == Winner;
        const FString Score =
            FString::Printf("Time  %d:%02d   ·   Still standing  %d of %d   ·   Your kills  %d", T / 60,
                            T % 60, Standing, PerSide, Person->Kills) +
            Accuracy(Person);
        FString Hint;
        // The network case is tested first: there the next battle starts by itself, so no key is
        // offered.
        if (bNetworked)
            Hint = "The next battle starts in a few seconds";
        else if (bMulti)
            Hint = "Enter — next battle";
        else
            Hint = bWon ? "Enter — next level" : "Enter — try again";
        Controller->Banner(
            bWon ? "VICTORY" : "DEFEAT",
            FString::Printf("The %s hold the field.\n%s\n%s   ·   Q — quit", SIDE_NAMES[Side], *Score, *Hint),
            bWon ? KX::BANNER_GREEN : KX::BAD_RED);
    }
}

// Gives a side its leaderless orders once its last living player is gone; while one lives, nothing
// changes. The Americans then attack with order 3, the Germans hold with order 1.
void AKXGameMode::FightOn(int32 Side)
{
    if (!Scene || !Gs)
        return;
    const int32 S = Side == 0 ? 0 : 1;
    for (const AKXPlayer* Person : Scene->Players)
        if (IsValid(Person) && Person->Team == S && Person->bAlive)
            return;
    OrderSide(S, S == 0 ? 3 : 1);
    HideMarkerFor(S);
}

void AKXGameMode::BreakStandoff()
{
    if (!Scene || !Gs)
        return;
    const double Now = Gs->Clock;
    for (int32 Side = 0; Side < 2; ++Side)
    {
        // Prefers a living player, and falls back on the first dead one found for the side.
        AKXPlayer* Watched = nullptr;
        for (AKXPlayer* Person : Scene->Players)
            if (IsValid(Person) && Person->Team == Side && (!Watched || (!Watched->bAlive && Person->bAlive)))
                Watched = Person;
        if (Watched)
        {
            const FVector Feet = Watched->Feet();
            // The anchor moves only when the person is more than 4 m from it, so pacing about
            // inside that circle still counts as waiting.
            if (KX::GroundDist(Feet, StandPos[Side]) > STANDOFF_MOVE)
            {
                StandPos[Side] = Feet;
                StandSince[Side] = Now;
            }
            if (Now - StandSince[Side] <= STANDOFF_SECONDS)
                continue;
        }
        // All the clocks must run out: a last kill at 100 s and a last order at 115 s allow an
        // attack from 145 s, if the player has also stood still for over 30 s. A side already
        // under order 3 is left alone.
        if (Gs->Order[Side] == 3 || Now - LastKill < STANDOFF_SECONDS ||
            Now - OrderedAt[Side] < STANDOFF_SECONDS)
            continue;
        if (Side == 0)
        {
            if (!RandomAlive(Scene->TeamSoldiers[0]))
                continue;
        }
        else
        {
            const AKXSoldier* German = RandomAlive(Scene->TeamSoldiers[1]);
            // Side 1 attacks of its own accord only when side 0 has no living soldier left. Side 1
            // is the last pass, so returning skips nothing.
            if (RandomAlive(Scene->TeamSoldiers[0]))
                return;
            if (!German)
                continue;
        }
        // This also stamps OrderedAt, so a player who calls the men back can expect another 30
        // seconds before they lose patience again.
        OrderSide(Side, 3);
        HideMarkerFor(Side);
        SayTo(Side, "Your men are tired of waiting, and attack   ·   1 — call them back",
              STANDOFF_NOTE_SECONDS, KX::NOTE_COLOUR);
    }
}

// Picks one living speaker at random; an empty or dead list stays silent. With KeyB the two lines
// are equally likely.
void AKXGameMode::ShoutFrom(const TArray<AKXSoldier*>& List, const char* Key, bool bForce, bool bSubtitle,
                            const char* KeyB)
{
    AKXSoldier* Speaker = RandomAlive(List);
    if (!Speaker)
        return;
    const char* Said = Key;
    if (KeyB)
    {
        const double U = KX::Rng().Uniform();
        Said = U < 0.5 ? Key : KeyB;
    }
    Shout(Speaker, Said, bForce, bSubtitle);
}

void AKXGameMode::SayTo(int32 Side, const FString& Text, double Seconds, const FLinearColor& Color) const
{
    if (!Scene)
        return;
    for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
        if (IsValid(Person) && (Person->Team == 0 ? 0 : 1) == Side)
            Person->Say(Text, Seconds, Color);
}

// TargetsFor is asked from the enemy's point of view, so a side's strength is the number of
// targets its opponent has: side 0 is counted as what side 1 can aim at.
int32 AKXGameMode::LiveCount(int32 Side) const
{
    TArray<AActor*> Members;
    TargetsFor(Side == 0 ? 1 : 0, Members);
    return Members.Num();
}

// Keeps the side's order in the game state and in each soldier and tank equal. Goals and tank
// movement are cleared so that nobody carries on with the previous order.
void AKXGameMode::OrderSide(int32 Side, int32 Order)
{
    if (!Scene || !Gs)
        return;
    Gs->Order[Side] = Order;
    OrderedAt[Side] = Gs->Clock;
    for (AKXSoldier* Soldier : Scene->TeamSoldiers[Side])
        if (IsValid(Soldier))
        {
            Soldier->Order = Order;
            Soldier->bHasGoal = false;
        }
    for (AKXTank* Tank : Scene->Tanks)
        if (IsValid(Tank) && (Tank->Team == 0 ? 0 : 1) == Side)
        {
            Tank->Order = Order;
            Tank->bMoving = false;
        }
}

void AKXGameMode::HideMarkerFor(int32 Side) const
{
    if (!Scene || !Scene->Marker)
        return;
    // One marker actor serves the local view, so it is hidden only when the order concerns the
    // local player's side, or when there is no local player.
    const AKXPlayer* Local = Scene->LocalPlayer();
    if (!Local || (Local->Team == 0 ? 0 : 1) == Side)
        Scene->Marker->SetActorHiddenInGame(true);
}
