// The campaign's rules on hand-placed soldiers: the victory's rating, best
// rating and progress; the defenders' fall-back and release; the tank that
// outlives its infantry; the clearing (once) with the pick-up truck's route
// and marker; boarding; the leader's death.

#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Korvex/Battle/RulesWorld.h"
#include "Levels/KXLevelBuilder.h"

#include <gtest/gtest.h>

namespace
{
// The tests share these helpers and run on a world where soldiers are placed by hand, so the
// director's rules are called directly and their results are read from the state, the scene and
// the leader's screen.
class CampaignRulesTest : public KXTest::FRulesWorld
{
protected:
    AKXTruck* Truck() const { return Scene->Truck; }
    int32 Trucks() const
    {
        int32 Count = 0;
        // The count goes through the world's actors rather than Scene->Truck. A second truck that
        // merely replaced the pointer would go unnoticed there, but it would raise this count.
        for (AActor* Actor : World->GetActors())
            Count += Cast<AKXTruck>(Actor) ? 1 : 0;
        return Count;
    }
    // A grid free everywhere but the cells within Radius metres (ground) of Centre.
    static void FreeGridBut(FKXNavGrid& Grid, const FVector& Centre, double Radius)
    {
        // The whole grid is freed first, so nothing blocked by an earlier case is carried over. A
        // cell's centre is a ground point, which is why its Y is compared with the world's Z
        // below. The comparison is strict, so a Radius of 0 blocks no cell at all.
        Grid.Blocked.Init(0, FKXNavGrid::CellCount);
        for (int32 Cell = 0; Cell < FKXNavGrid::CellCount; ++Cell)
        {
            const FVector2D C = FKXNavGrid::CentreOf(Cell);
            if (std::hypot(C.X - Centre.X, C.Y - Centre.Z) < Radius)
                Grid.Blocked[Cell] = 1;
        }
    }
};

TEST_F(CampaignRulesTest, VictoryRatesTheBattleKeepsTheBestAndUnlocksTheNextLevel)
{
    struct FCase
    {
        const char* What;
        int32 Level;
        int32 Lost;
        double ClearedAt;
        int32 StoredBest;
        const char* CommandLine;
        int32 Shots, Hits;
        const char* Line1Start; // the time part
        const char* Line2;
        int32 BestAfter;
        int32 UnlockedAfter; // from 1
    };
    // Times are shown rounded to whole seconds: 125.5 becomes 2:06, 299.4 becomes 4:59 and 300.6
    // becomes 5:01. UnlockedAfter counts from 1 while Level counts from 0, so winning level 2
    // unlocks 4. The last level, 9, has no successor and leaves the 1 alone. With the kxwin
    // switch, in capitals here, the rating is shown and the next level unlocked, but no best is
    // kept.
    const FCase Cases[] = {
        {"one loss within par", 2, 1, 125.5, 0, "", 7, 3, "Time  2:06  (par 5:00)",
         "Rating:  DISTINGUISHED SERVICE", 3, 4},
        {"two losses within par", 2, 2, 299.4, 0, "", 0, 0, "Time  4:59", "Rating:  COMMENDED", 2, 4},
        {"two losses over par", 2, 2, 300.6, 0, "", 0, 0, "Time  5:01", "Rating:  MISSION COMPLETE", 1, 4},
        {"below a stored best", 0, 2, 10.0, 3, "", 0, 0, "Time  0:10",
         "Rating:  COMMENDED   ·   your best:  DISTINGUISHED SERVICE", 3, 2},
        {"above a stored best", 0, 0, 10.0, 1, "", 0, 0, "Time  0:10",
         "Rating:  DISTINGUISHED SERVICE   ·   a new best!", 3, 2},
        {"test win", 4, 0, 10.0, 0, "level=5 -KXWIN=3", 0, 0, "Time  0:10", "Rating:  DISTINGUISHED SERVICE",
         0, 6},
        {"the last level", 9, 0, 1e300, 0, "", 0, 0, "Time  ", "Rating:  COMMENDED", 2, 1},
    };
    AKXPlayer* Lead = AddPerson(0, FVector(0, 0, 0), true);
    AddSoldier(0, "garand", FVector(3, 0, 0));
    AddSoldier(1, "g43", FVector(3, 0, 30));
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        FCommandLine::Set(C.CommandLine);
        Gi->Unlocked = 1;
        // The bests of earlier cases are wiped too. After the loop only the last case's rating is
        // left, which is what the fresh instance below is expected to read.
        Gi->Best.Init(0, UKXGameInstance::NUM_BEST);
        Gi->Best[C.Level] = C.StoredBest;
        State->LevelIndex = C.Level;
        // Lowered again for each case. Otherwise the check after Victory would pass on the flag
        // left by the case before.
        State->bOver = false;
        Director->MenLost = C.Lost;
        Director->ClearedAt = C.ClearedAt;
        Lead->Kills = 1;
        Lead->ShotsFired = C.Shots;
        Lead->Hits = C.Hits;

        Director->Victory();
        EXPECT_TRUE(State->bOver);
        EXPECT_EQ(State->Winner, 0);
        EXPECT_EQ(Gi->Best[C.Level], C.BestAfter);
        EXPECT_EQ(Gi->Unlocked, C.UnlockedAfter);
        const AKXPlayerController* Pc = Screen(Lead);
        EXPECT_EQ(Pc->BannerTitle, FString("VICTORY"));
        EXPECT_FLOAT_EQ(Pc->BannerColor.R, 0.8f);
        TArray<FString> Lines;
        // The false keeps empty lines in the array, so the indices below stay fixed even when a
        // line of the banner is blank.
        Pc->BannerSub.ParseIntoArray(Lines, "\n", false);
        ASSERT_EQ(Lines.Num(), 4);
        EXPECT_TRUE(Lines[1].StartsWith(C.Line1Start)) << *Lines[1];
        EXPECT_TRUE(Lines[1].Contains(FString::Printf("Men lost  %d of 1   ·   Your kills  1 of 1", C.Lost)));
        EXPECT_EQ(Lines[1].Contains("Accuracy"), C.Shots > 0);
        if (C.Shots > 0)
        {
            // 3 hits of 7 shots are 42.86 percent, shown rounded. With no shots there is nothing
            // to divide by, and the accuracy part is left out.
            EXPECT_TRUE(Lines[1].EndsWith("   ·   Accuracy  43%")) << *Lines[1];
        }
        EXPECT_EQ(Lines[2], FString(C.Line2));
        const FString Hint = C.Level == 9 ? FString("Enter — play again from the backyard")
                                          : "Enter — next level: " + FKXLevelBuilder::LevelName(C.Level + 1);
        EXPECT_EQ(Lines[3], Hint + "   ·   Q — quit");
    }
    // Progress was saved: a fresh instance reads it back.
    UKXGameInstance* Fresh = NewObject<UKXGameInstance>();
    Fresh->Init();
    EXPECT_EQ(Fresh->Best[9], 2);
    EXPECT_EQ(Fresh->Best[4], 0);
    Fresh->Shutdown();
}

// Only holders count toward FallBackAt. The sixth German is alive throughout but is no holder, so
// he shows up in the note's number of enemies left and not in the count that starts the fall-back.
TEST_F(CampaignRulesTest, HoldersFallBackOnceWhenTheThirdLastOfThemDies)
{
    Scene->Def.FallBackPosts = {FVector(-4, 0, 8), FVector(4, 0, 8)};
    Scene->Def.FallBackAt = 3;
    Scene->Def.TakeObjective = "Take the farm";
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    TArray<AKXSoldier*> Holders;
    for (int32 I = 0; I < 5; ++I)
        Holders.Add(AddGerman(FVector(-8.0 + 4.0 * I, 0, 20)));
    // He stands about 0.7 m from the post at (-4, 0, 8), near enough for it to count as taken.
    // Only (4, 0, 8) is then left for the men falling back.
    AKXSoldier* Standby = AddGerman(FVector(-4.5, 0, 8.5), false); // already on the first spot
    Standby->Order = 0;

    Kill(Holders[0]);
    EXPECT_FALSE(Director->bFellBack);
    EXPECT_EQ(Note(Us), FString("Enemy down — 5 left"));
    // Three of the five holders now live, which meets FallBackAt = 3. Had the standby been counted
    // there would be four, and nothing would happen yet.
    Kill(Holders[1]);
    ASSERT_TRUE(Director->bFellBack);
    for (int32 I = 2; I < 5; ++I)
    {
        // All three survivors get the same post, since a single spot is free: several men may
        // share one.
        EXPECT_EQ(Holders[I]->PostPos, FVector(4, 0, 8)); // the free spot only
        EXPECT_TRUE(Holders[I]->bFallingBack);
    }
    EXPECT_FALSE(Standby->bFallingBack);
    EXPECT_EQ(State->Objective[1], FString("Hold the second line"));
    EXPECT_EQ(State->Objective[0], FString("Take the farm"));
    // Once: a later death moves nobody again.
    Holders[2]->PostPos = FVector(0, 0, 20);
    // Holder 2 was put back on an old post by hand just before. If this death started the
    // fall-back again, his post would change to one of the second-line spots.
    Kill(Holders[3]);
    EXPECT_EQ(Holders[2]->PostPos, FVector(0, 0, 20));
}

// No fall-back posts are set here, so the other rule applies: at two living Germans the whole side
// is released. Three left after the first death is still too many.
TEST_F(CampaignRulesTest, WithoutASecondLineTheLastTwoAreReleasedToCharge)
{
    TArray<AKXSoldier*> Germans;
    for (int32 I = 0; I < 4; ++I)
        Germans.Add(AddGerman(FVector(4.0 * I, 0, 20)));
    Kill(Germans[0]);
    for (const AKXSoldier* German : Germans)
        EXPECT_FALSE(German->bReleased);
    Kill(Germans[1]);
    for (const AKXSoldier* German : Germans)
        EXPECT_TRUE(German->bReleased); // the dead as well
    EXPECT_FALSE(State->bOver);
}

// The infantry's death alone must not clear the level while a German tank lives. It only changes
// the objective and the note, and the clearing waits for the tank's own death.
TEST_F(CampaignRulesTest, ATankOutlivingTheInfantryIsTheLastObjective)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXSoldier* German = AddGerman(FVector(0, 0, 20));
    AKXTank* Panzer = World->SpawnActor<AKXTank>();
    Panzer->Team = 1;
    Scene->Tanks.Add(Panzer);
    Kill(German, Us);
    EXPECT_EQ(Us->Kills, 1);
    EXPECT_EQ(State->Objective[0], FString("Knock out the Panzer"));
    EXPECT_EQ(Note(Us), FString("All their infantry is down - now the Panzer!"));
    EXPECT_FALSE(State->bCleared);
    EXPECT_EQ(Truck(), nullptr);

    Scene->Def.bTruckRoute = true;
    // The flag is lowered before the director is told, because this call is expected to find no
    // German tank alive and to go straight on to the clearing.
    Panzer->bAlive = false;
    Director->OnTankDied(Panzer);
    EXPECT_TRUE(State->bCleared);
    EXPECT_NE(Truck(), nullptr);
}

TEST_F(CampaignRulesTest, ClearingWithoutALeaderWinsAtOnceAndClearingRunsOnce)
{
    Director->Cleared();
    EXPECT_TRUE(State->bOver);
    EXPECT_EQ(State->Winner, 0);
    EXPECT_EQ(Trucks(), 0);

    // A second clearing in one battle sends no second truck.
    State->bOver = false;
    // The first clearing raised this flag, and while it is up Cleared sends no truck. Lowering it
    // by hand gives the battle with a leader its own first clearing. The second call further down
    // meets the raised flag.
    Director->bClearedDone = false;
    Scene->Def.bTruckRoute = true;
    Scene->Def.TruckFrom = FVector(-30, 0, 54);
    Scene->Def.TruckStop = FVector(-20, 0, 40);
    Scene->Def.TruckTo = FVector(-30, 0, -60);
    AddPerson(0, FVector(0, 0, 40), true);
    Director->Cleared();
    AKXTruck* First = Truck();
    ASSERT_NE(First, nullptr);
    // With a scripted route the truck drives from TruckFrom to TruckStop. The way out is a
    // separate list that holds TruckTo alone.
    EXPECT_EQ(First->Route, (TArray<FVector>{FVector(-30, 0, 54), FVector(-20, 0, 40)}));
    EXPECT_EQ(First->Road, (TArray<FVector>{FVector(-30, 0, -60)}));
    Director->Cleared();
    EXPECT_EQ(Truck(), First);
    EXPECT_EQ(Trucks(), 1);
}

// The posts lie along -z, so the lane behind the start runs along +z. In the open case the truck
// enters at z 37.5, stops at z 6 and goes on to z -12, which is 8 m short of the leader at z -20.
TEST_F(CampaignRulesTest, ThePickUpRouteEndsNearTheLeaderOverClearGround)
{
    struct FCase
    {
        const char* What;
        double LeaderBlock; // metres of blocked ground round the leader
        bool bBlockEntry;   // the lane's far end is blocked
        bool bExpectC;      // a last point 8 m from the leader
        bool bEntryKept;
    };
    // The last point lies 8 m from the leader. A pen of 7 m leaves it free, while one of 9 m
    // covers it and the route has to end elsewhere.
    const FCase Cases[] = {
        {"open ground", 0.0, false, true, true},
        {"entry blocked", 0.0, true, false, false},
        {"leader in a 7 m pen", 7.0, false, true, true},
        {"leader in a 9 m pen", 9.0, false, false, true},
    };
    Scene->Def.Start = FVector(0, 0.1, 0);
    Scene->Def.Posts = {FVector(0, 0, -30)};
    AKXPlayer* Lead = AddPerson(0, FVector(0, 0, -20), true);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(2, 0, 2));
    Scene->Grids[1].Blocked.Init(0, FKXNavGrid::CellCount);
    const FVector F = Lead->Feet();
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        // The clearing runs once per battle, so the flag is lowered for each case. The truck
        // pointer is emptied with it, so that the check after Cleared speaks of this case's truck
        // and not of the last one's.
        Director->bClearedDone = false;
        Scene->Truck = nullptr;
        FreeGridBut(Scene->Grids[2], F, C.LeaderBlock);
        // Only grid 2 is changed. Grid 1 stays free, so the lane keeps its 40 m and just its far
        // end is lost to the truck.
        if (C.bBlockEntry)
            Scene->Grids[2].Blocked[FKXNavGrid::CellOf(0.0, 37.5)] = 1;
        Director->Cleared();
        ASSERT_NE(Truck(), nullptr);
        const TArray<FVector>& Route = Truck()->Route;
        ASSERT_GE(Route.Num(), 2);
        EXPECT_EQ(Route[0] == FVector(0, 0, 37.5), C.bEntryKept); // 2.5 m short of the 40 m lane
        EXPECT_EQ(Route[C.bEntryKept ? 1 : 0], FVector(0, 0, 6)); // the stop 6 m behind the start
        const FVector Q = Route.Last();
        EXPECT_EQ(Q.Equals(FVector(0, 0, -12), 1e-9), C.bExpectC) << Q.Z;
        // The start's own height is 0.1, yet the route's points are all at height 0.
        for (const FVector& P : Route)
            EXPECT_EQ(P.Y, 0.0);
        // Out is the route backward from its second-to-last point.
        const TArray<FVector>& Road = Truck()->Road;
        // The last point is left out because the truck already stands there. A route of entry,
        // stop and last point gives a road of stop, then entry.
        ASSERT_EQ(Road.Num(), Route.Num() - 1);
        for (int32 I = 0; I < Road.Num(); ++I)
            EXPECT_EQ(Road[I], Route[Route.Num() - 2 - I]);
        // The squad goes to the marker 4.6 m behind the stop.
        const FVector H = (Q - Route[Route.Num() - 2]).GetSafeNormal();
        EXPECT_TRUE(State->MarkerPos[0].Equals(Q - H * 4.6, 1e-9));
        EXPECT_EQ(State->Order[0], 2);
        EXPECT_EQ(American->Order, 2);
        EXPECT_EQ(American->Marker, State->MarkerPos[0]);
        EXPECT_EQ(Note(Lead), FString("That's the last of them, Sarge — and here comes our ride!"));
        EXPECT_EQ(State->Objective[0], FString("Get aboard the truck"));
    }
}

// A truck still standing from the ride-in is used again instead of a second one being spawned. Its
// new route begins where it stands, and its way out ends at the point where it first came in.
TEST_F(CampaignRulesTest, TheParkedRideInTruckIsSentAgainAndLeavesByItsEntry)
{
    Scene->Def.Start = FVector(0, 0.1, 0);
    Scene->Def.Posts = {FVector(0, 0, -30)};
    AddPerson(0, FVector(0, 0, -20), true);
    Scene->Grids[1].Blocked.Init(0, FKXNavGrid::CellCount);
    Scene->Grids[2].Blocked.Init(0, FKXNavGrid::CellCount);
    AKXTruck* RideIn = World->SpawnActor<AKXTruck>();
    RideIn->bArrival = true;
    RideIn->Setup({FVector(5, 0, 30), FVector(5, 0, 10)}, {});
    RideIn->Pos = FVector(5, 0, 10);
    RideIn->State = 1;
    Scene->Truck = RideIn;
    Director->ArrivalEntry = FVector(5, 0, 30);

    Director->Cleared();
    ASSERT_EQ(Truck(), RideIn);
    EXPECT_FALSE(RideIn->bArrival);
    EXPECT_EQ(RideIn->State, 0);
    // Point 0 is the truck's present position, so it heads for point 1 at once.
    EXPECT_EQ(RideIn->RouteIndex, 1);
    const TArray<FVector>& Route = RideIn->Route;
    ASSERT_GE(Route.Num(), 2);
    EXPECT_EQ(Route[0], FVector(5, 0, 10));
    // The route backward without its last point gives one entry fewer than the route has. The
    // arrival entry at the end makes the two counts equal.
    ASSERT_EQ(RideIn->Road.Num(), Route.Num());
    EXPECT_EQ(RideIn->Road[0], Route[Route.Num() - 2]);
    EXPECT_EQ(RideIn->Road.Last(), FVector(5, 0, 30));
    EXPECT_EQ(Trucks(), 1);
}

// VictoryWait is negative while no countdown runs. Boarding starts it only on a pick-up truck that
// is standing, which is state 1. The ride-in truck and a truck already leaving are ignored.
TEST_F(CampaignRulesTest, BoardingThePickUpStartsTheVictoryCountdownOnce)
{
    AKXPlayer* Lead = AddPerson(0, FVector(0, 0, 40), true);
    Scene->Def.bTruckRoute = true;
    Scene->Def.TruckTo = FVector(-30, 0, -60);
    AKXTruck* RideIn = World->SpawnActor<AKXTruck>();
    RideIn->bArrival = true;
    Scene->Truck = RideIn;
    Director->OnPlayerBoarded(Lead); // the ride-in truck
    EXPECT_LT(Director->VictoryWait, 0.0);

    Director->Cleared();
    AKXTruck* PickUp = Truck();
    ASSERT_NE(PickUp, RideIn);
    PickUp->State = 1;
    Director->OnPlayerBoarded(Lead);
    EXPECT_DOUBLE_EQ(Director->VictoryWait, 6.0);
    EXPECT_EQ(PickUp->State, 2);
    // The index starts again at 0 because from now on it counts along the road out, not along the
    // route in.
    EXPECT_EQ(PickUp->RouteIndex, 0);
    EXPECT_TRUE(State->Objective[0].IsEmpty());
    EXPECT_EQ(Note(Lead), FString("All aboard — move out!"));

    // A second boarding once the pick-up is under way changes nothing.
    Director->VictoryWait = 2.0;
    // The old note is emptied, since a repeated one with the same words could not be told from it.
    // Likewise the wait of 2.0 would jump back to 6.0 if this boarding counted.
    Screen(Lead)->NoteText.Empty();
    Director->OnPlayerBoarded(Lead);
    EXPECT_DOUBLE_EQ(Director->VictoryWait, 2.0);
    EXPECT_TRUE(Note(Lead).IsEmpty());

    // Without a road the truck is simply gone.
    Director->VictoryWait = -1.0;
    // State 1 and a negative wait make the boarding count again, so the empty road is all that
    // differs from the first time.
    PickUp->State = 1;
    PickUp->Road.Empty();
    Director->OnPlayerBoarded(Lead);
    EXPECT_EQ(PickUp->State, 3);
}

// The leader's death ends the battle with no winner (-1), though a soldier of his side still
// lives. He is not counted among the men lost.
TEST_F(CampaignRulesTest, TheLeadersDeathKnocksTheSquadOver)
{
    AKXPlayer* Lead = AddPerson(0, FVector(0, 0, 40), true);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(2, 0, 40));
    AKXSoldier* German = AddGerman(FVector(0, 0, 20));
    Lead->Hurt(500.0, FVector(), German);
    EXPECT_TRUE(State->bOver);
    EXPECT_EQ(State->Winner, -1);
    EXPECT_EQ(Screen(Lead)->BannerTitle, FString("KNOCKED OVER"));
    EXPECT_EQ(Screen(Lead)->BannerSub,
              FString("Your squad has lost its leader.   Enter — try again   ·   Q — quit"));
    EXPECT_FLOAT_EQ(Screen(Lead)->BannerColor.G, 0.45f);
    EXPECT_EQ(American->Order, 3); // his side fights on
    // Once over, deaths change nothing.
    Kill(German);
    // The German killed here was the last of his side. In a running battle his death would clear
    // the level, so the two checks show that a finished battle takes no more notice of deaths.
    EXPECT_EQ(Director->MenLost, 0);
    EXPECT_FALSE(State->bCleared);
}
} // namespace
