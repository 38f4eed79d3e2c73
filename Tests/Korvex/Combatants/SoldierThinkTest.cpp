// The AI soldier's decisions: whom he sees and targets, first contact, the
// launcher's tank, the Americans sharing out dug-in holders, the follow,
// marker, hold and hunt orders, a German's post and his fall-back, the
// covered direction of a post, the lanes of an advancing group and the
// spacing spots of soldiers who stop.

#include "KXTank.h"
#include "Korvex/Combatants/AiWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double PI = 3.14159265358979323846;

class SoldierThinkTest : public KXTest::FAiWorld
{
protected:
    void Forget()
    {
        for (AKXSoldier* Soldier : TArray<AKXSoldier*>(Scene->Soldiers))
            Soldier->Destroy();
        for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
            Person->Destroy();
        State->bEnemiesAlerted = false;
    }
    // Ticks the world (time, physics) for Seconds in frames of 0.1 s.
    void Wait(double Seconds)
    {
        for (double T = 0.0; T < Seconds - 1e-9; T += 0.1)
            World->Tick(0.1f);
    }
    double Now() const { return World->GetTimeSeconds(); }
};

TEST_F(SoldierThinkTest, AGermanSeesFarOnlyOnceAlertedAndNeverThroughAWall)
{
    const struct
    {
        bool bAlerted;
        double Range;
        bool bWall;
        bool bTargets;
    } Cases[] = {
        {false, 30.0, false, true}, {false, 34.0, false, true}, {false, 40.0, false, false},
        {false, 30.0, true, false}, {true, 40.0, false, true},  {true, 55.0, false, true},
        {true, 56.0, false, false}, {true, 40.0, true, false},
    };
    AActor* Wall = nullptr;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "alerted " << Case.bAlerted << ", " << Case.Range << " m, wall " << Case.bWall);
        AKXSoldier* German = AddHolder(FVector(0, 0, 0));
        German->bAlerted = Case.bAlerted;
        State->bEnemiesAlerted = Case.bAlerted;
        AKXSoldier* American = AddSoldier(0, "garand", FVector(0, 0, Case.Range));
        if (Case.bWall)
            Wall = AddBox(FVector(0, 1, 10), FVector(3, 1, 0.2));
        German->Think();
        EXPECT_EQ(German->Target.Get(), Case.bTargets ? American : nullptr);
        EXPECT_EQ(German->bSeen, Case.bTargets);
        // Seeing him first is the battle's first contact.
        EXPECT_EQ(State->bEnemiesAlerted, Case.bAlerted || Case.bTargets);
        if (Wall)
            Wall->Destroy();
        Wall = nullptr;
        Forget();
    }
}

TEST_F(SoldierThinkTest, TheFirstSightingAlertsEveryGermanWithWhereTheEnemyStood)
{
    AKXSoldier* Watcher = AddHolder(FVector(0, 0, 0));
    AKXSoldier* Other = AddHolder(FVector(20, 0, -10));
    AKXSoldier* Near = AddSoldier(0, "bar", FVector(-3, 0, 25));
    AddSoldier(0, "garand", FVector(3, 0, 25)); // as near: the one listed first wins
    Watcher->Think();
    EXPECT_EQ(Watcher->Target.Get(), Near);
    EXPECT_TRUE(State->bEnemiesAlerted);
    EXPECT_TRUE(Other->bAlerted);
    EXPECT_TRUE(Other->bSeen);
    EXPECT_TRUE(KXTest::Near(Other->LastSeen, FVector(-3, 0, 25), 1e-9));
}

TEST_F(SoldierThinkTest, ALauncherLooksOnlyAtTheFirstEnemyTank)
{
    const struct
    {
        double First;
        double Second;
        bool bTank;
    } Cases[] = {{50.0, 20.0, true}, {60.0, 20.0, false}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.First);
        AKXSoldier* Bazooka = AddSoldier(0, "bazooka", FVector(0, 0, 0));
        AKXSoldier* German = AddSoldier(1, "g43", FVector(0, 0, -30));
        AKXTank* Own = World->SpawnActor<AKXTank>();
        Own->Setup(0, FVector(-10, 0, 0), 0.0);
        AKXTank* First = World->SpawnActor<AKXTank>();
        First->Setup(1, FVector(8, 0, -Case.First), 0.0);
        AKXTank* Second = World->SpawnActor<AKXTank>();
        Second->Setup(1, FVector(-8, 0, -Case.Second), 0.0);
        Scene->Tanks = {Own, First, Second};
        Bazooka->Think();
        EXPECT_EQ(Bazooka->Target.Get(), Case.bTank ? static_cast<AActor*>(First) : German);
        for (AKXTank* Tank : Scene->Tanks)
            Tank->Destroy();
        Scene->Tanks.Empty();
        Forget();
    }
}

TEST_F(SoldierThinkTest, AmericansShareTheCoveredHoldersAndSwitchEveryFourSeconds)
{
    AddGround();
    Scene->Def.bDefended = true;
    State->bEnemiesAlerted = true;
    TArray<AKXSoldier*> Holders;
    for (double X : {-9.0, -3.0, 3.0, 9.0})
        Holders.Add(AddHolder(FVector(X, 0, 0)));
    AddHolder(FVector(30, 0, 0))->bReleased = true; // no holder: not shared out
    AKXSoldier* A = AddSoldier(0, "garand", FVector(-1, 0, 28));
    AKXSoldier* B = AddSoldier(0, "garand", FVector(1, 0, 28));
    // Spawning makes a few objects per soldier: these two ids differ by a
    // number that four holders do not divide.
    ASSERT_NE((B->GetUniqueID() - A->GetUniqueID()) % 4, 0u);

    Wait(0.5);
    const AActor* Before = nullptr;
    for (int32 Turn = 0; Turn < 3; ++Turn)
    {
        SCOPED_TRACE(Turn);
        const uint32 Step = uint32(std::floor(Now() / 4.0));
        A->Think();
        B->Think();
        EXPECT_EQ(A->Target.Get(), Holders[(A->GetUniqueID() + Step) % 4]);
        EXPECT_EQ(B->Target.Get(), Holders[(B->GetUniqueID() + Step) % 4]);
        EXPECT_NE(A->Target.Get(), B->Target.Get());
        EXPECT_NE(A->Target.Get(), Before);
        Before = A->Target.Get();
        Wait(4.0);
    }
}

TEST_F(SoldierThinkTest, AFollowerWalksToHisTurnedSlotUntilTheLeaderIsNearAndAnEnemyInView)
{
    AKXPlayer* Leader = AddPerson(0, FVector(10, 0, 10));
    Leader->SetYaw(PI / 2.0);
    // Slot 2 lies 6 m to the left and 0.8 m behind; the leader faces -x.
    const FVector Slot(10.0 + 0.8, 0.0, 10.0 + 6.0);
    const struct
    {
        double FromLeader;
        bool bEnemy;
        bool bWalks;
    } Cases[] = {{20.0, false, true}, {15.0, false, true}, {20.0, true, true}, {15.0, true, false}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.FromLeader << " m, enemy " << Case.bEnemy);
        AKXSoldier* Follower = AddSoldier(0, "garand", FVector(10, 0, 10 - Case.FromLeader));
        Follower->SlotIndex = 2;
        if (Case.bEnemy)
            AddSoldier(1, "g43", FVector(10, 0, -30));
        Follower->Think();
        EXPECT_EQ(Follower->bHasGoal, Case.bWalks);
        if (Case.bWalks)
        {
            EXPECT_TRUE(KXTest::Near(Follower->LastGoal, Slot, 1e-9));
        }
        for (AKXSoldier* Soldier : TArray<AKXSoldier*>(Scene->Soldiers))
            Soldier->Destroy();
    }
}

TEST_F(SoldierThinkTest, OrdersGiveTheMarkerSlotAStopOrAHuntAndNoLeaderMeansHunting)
{
    AKXSoldier* German = AddSoldier(1, "g43", FVector(0, 0, -40));
    AKXSoldier* American = AddSoldier(0, "garand", FVector(0, 0, 0));
    American->SlotIndex = 1;
    American->Marker = FVector(10, 0, 10);

    American->Order = 2;
    American->Think();
    EXPECT_TRUE(American->bHasGoal);
    EXPECT_TRUE(KXTest::Near(American->LastGoal, FVector(10, 0, 10) + KX::Slot(1), 1e-9));

    American->Order = 1;
    American->Think();
    EXPECT_FALSE(American->bHasGoal);

    for (int32 Order : {0, 3}) // no leader on his side: the follower hunts too
    {
        SCOPED_TRACE(Order);
        American->Order = Order;
        American->bHasGoal = false;
        American->LaneUntil = -1.0;
        American->Think();
        EXPECT_EQ(American->Target.Get(), German);
        EXPECT_TRUE(American->bHasGoal);
        EXPECT_TRUE(KXTest::Near(American->LastGoal, German->Feet(), 1e-9)); // a lone soldier's lane
    }
}

TEST_F(SoldierThinkTest, HuntersStopAtTheirDistanceAndWalkToTheLastSightingThenTheNearest)
{
    const struct
    {
        double Range;
        bool bLull;
        bool bWalks;
    } Cases[] = {{19.9, false, false}, {20.5, false, true}, {15.0, true, true}, {10.9, true, false}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Range << " m, lull " << Case.bLull);
        Director->bLull = Case.bLull;
        AKXSoldier* Hunter = AddSoldier(0, "garand", FVector(0, 0, 0));
        Hunter->Order = 3;
        AddSoldier(1, "g43", FVector(0, 0, -Case.Range));
        Hunter->Think();
        EXPECT_EQ(Hunter->bHasGoal, Case.bWalks);
        Forget();
    }
    Director->bLull = false;

    // Out of sight: first where the enemy was seen, then the nearest enemy anywhere.
    AKXSoldier* Hunter = AddSoldier(0, "garand", FVector(0, 0, 0));
    Hunter->Order = 3;
    AKXSoldier* Hidden = AddSoldier(1, "g43", FVector(0, 0, -45));
    AddBox(FVector(0, 1, -10), FVector(5, 1, 0.2));
    Hunter->LastSeen = FVector(4, 0, -4);
    Hunter->bSeen = true;
    Hunter->Think();
    EXPECT_EQ(Hunter->Target.Get(), nullptr);
    EXPECT_TRUE(KXTest::Near(Hunter->LastGoal, FVector(4, 0, -4), 1e-9));
    Hunter->SetActorLocation(KX::UEPoint(FVector(3, 0.9, -3)));
    Hunter->Think();
    EXPECT_FALSE(Hunter->bSeen);
    EXPECT_TRUE(KXTest::Near(Hunter->LastGoal, Hidden->Feet(), 1e-9));

    Hidden->Hurt(999.0, FVector(), nullptr); // nobody left to hunt
    Hunter->Think();
    EXPECT_FALSE(Hunter->bHasGoal);
}

TEST_F(SoldierThinkTest, AGermanHoldsOrReturnsToHisPostAndFallingBackEndsWithinOneAndAHalfMetres)
{
    const FVector Post(0, 0, 0);
    AKXSoldier* German = AddHolder(Post);
    German->PostPos = FVector(0, 0, -5); // he stands 5 m from his post
    German->Think();
    EXPECT_TRUE(German->bHasGoal);
    EXPECT_TRUE(KXTest::Near(German->LastGoal, FVector(0, 0, -5), 1e-9));

    German->bAlerted = true;
    German->bFallingBack = true;
    German->bHasGoal = false;
    German->Think();
    EXPECT_TRUE(German->bHasGoal);
    EXPECT_TRUE(German->bFallingBack);

    German->PostPos = FVector(0, 0, -1.4);
    German->Think();
    EXPECT_FALSE(German->bFallingBack);
    EXPECT_FALSE(German->bHasGoal);

    // Alerted with a target he stands and fights, away from his post too.
    German->PostPos = FVector(0, 0, -5);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(0, 0, 20));
    German->Think();
    EXPECT_EQ(German->Target.Get(), American);
    EXPECT_FALSE(German->bHasGoal);
    German->bReleased = true; // released: he hunts
    German->Think();
    EXPECT_FALSE(German->bHasGoal); // 20 m away: close enough
    American->SetActorLocation(KX::UEPoint(FVector(0, 0.9, 30)));
    German->Think();
    EXPECT_TRUE(German->bHasGoal);
}

TEST_F(SoldierThinkTest, APostIsCoveredTowardTheStartFromFourteenMetresOn)
{
    // The post at the origin; the start lies straight along +z (the default 44 m).
    AKXSoldier* German = AddHolder(FVector(0, 0, 0));
    const double Deg = PI / 180.0;
    const struct
    {
        double Dist;
        double AngleDeg;
        bool bCovered;
    } Cases[] = {
        {13.9, 0.0, false},  {14.0, 0.0, true},   {20.0, 0.0, true},    {20.0, 54.0, true},
        {20.0, 56.0, false}, {20.0, 90.0, false}, {20.0, 180.0, false},
    };
    for (const auto& Case : Cases)
    {
        const FVector Point(Case.Dist * std::sin(Case.AngleDeg * Deg), 3.0,
                            Case.Dist * std::cos(Case.AngleDeg * Deg));
        EXPECT_EQ(German->CoveredFrom(Point), Case.bCovered)
            << Case.Dist << " m at " << Case.AngleDeg << " deg";
    }
    // A covered holder is also at his post.
    EXPECT_TRUE(German->IsCoveredHolder(FVector(0, 0, 20)));
    German->bReleased = true;
    EXPECT_FALSE(German->IsCoveredHolder(FVector(0, 0, 20)));
}

TEST_F(SoldierThinkTest, AtTheFiringLineOfAHeldPostAnAmericanStopsOnDefendedLevels)
{
    AKXSoldier* German = AddHolder(FVector(0, 0, 0));
    AKXSoldier* American = AddSoldier(0, "garand", FVector(0, 0, 25));
    EXPECT_FALSE(American->AtFiringLine()); // not defended
    Scene->Def.bDefended = true;
    EXPECT_TRUE(American->AtFiringLine());
    EXPECT_FALSE(German->AtFiringLine());
    Scene->Def.FiringLine = 25.0; // strictly closer than the line
    EXPECT_FALSE(American->AtFiringLine());
    Scene->Def.FiringLine = 30.0;
    German->bReleased = true;
    EXPECT_FALSE(American->AtFiringLine());
}

TEST_F(SoldierThinkTest, AnAdvancingGroupSpreadsIntoLanesThatNarrowNearTheGoal)
{
    const FVector Goal(0, 0, -40);
    const struct
    {
        double GroupZ;
        double Spread;
    } Cases[] = {{0.0, 1.0}, {-35.0, 0.5}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.GroupZ);
        // Listed out of lateral order: the lanes follow the positions.
        TArray<AKXSoldier*> Group;
        for (double X : {1.0, -2.0, 2.0, -1.0, 0.0})
            Group.Add(AddSoldier(0, "garand", FVector(X, 0, Case.GroupZ)));
        const double Offsets[] = {6.5, -13.0, 13.0, -6.5, 0.0};
        for (int32 I = 0; I < Group.Num(); ++I)
            EXPECT_TRUE(
                KXTest::Near(Group[I]->LaneTo(Goal), Goal + FVector(Offsets[I] * Case.Spread, 0, 0), 1e-9))
                << I;
        // The lane is kept while the goal stays within 4 m, for 2.5 s.
        Group[1]->SetActorLocation(KX::UEPoint(FVector(20, 0.9, Case.GroupZ)));
        EXPECT_TRUE(KXTest::Near(Group[1]->LaneTo(Goal + FVector(3, 0, 0)),
                                 Goal + FVector(-13.0 * Case.Spread, 0, 0), 1e-9));
        Forget();
    }
}

TEST_F(SoldierThinkTest, ALaneInABlockedCellFallsBackTowardTheGoal)
{
    // A wall 13 m right of the goal: the outermost lane takes 70 % of its offset.
    AddBox(FVector(13, 1, -40), FVector(1, 1, 1));
    Scene->Grids[0].Build(World.get(), false);
    TArray<AKXSoldier*> Group;
    for (double X : {-2.0, -1.0, 0.0, 1.0, 2.0})
        Group.Add(AddSoldier(0, "garand", FVector(X, 0, 0)));
    EXPECT_TRUE(KXTest::Near(Group[4]->LaneTo(FVector(0, 0, -40)), FVector(13.0 * 0.7, 0, -40), 1e-9));
    EXPECT_TRUE(KXTest::Near(Group[0]->LaneTo(FVector(0, 0, -40)), FVector(-13.0, 0, -40), 1e-9));
}

TEST_F(SoldierThinkTest, OfTwoSoldiersTooCloseOnlyTheHigherIdTakesASpotClearOfHisSide)
{
    AddGround();
    Wait(0.6); // past the first spacing deadline
    AKXSoldier* Low = AddSoldier(0, "garand", FVector(0, 0, 0));
    AKXSoldier* High = AddSoldier(0, "garand", FVector(2, 0, 0));
    AKXPlayer* Person = AddPerson(0, FVector(4.5, 0, 0));
    ASSERT_LT(Low->GetUniqueID(), High->GetUniqueID());

    Low->StopApart();
    EXPECT_LT(Low->SpotUntil, 0.0);
    EXPECT_FALSE(Low->bHasGoal);
    High->StopApart();
    ASSERT_GT(High->SpotUntil, Now());
    EXPECT_NEAR(High->SpotUntil, Now() + 2.5, 1e-9);
    EXPECT_TRUE(High->bHasGoal);
    EXPECT_TRUE(KXTest::Near(High->LastGoal, High->Spot, 1e-9));
    EXPECT_GT(KX::GroundDist(High->Spot, Low->Feet()), 2.5);
    EXPECT_GT(KX::GroundDist(High->Spot, Person->Feet()), 2.5);
    // The low one now finds the high one's reservation near him and moves too,
    // but not before his next check half a second later.
    const FVector Reserved = High->Spot;
    High->SetActorLocation(KX::UEPoint(FVector(Reserved.X, 0.9, Reserved.Z)));
    Low->StopApart();
    EXPECT_FALSE(Low->bHasGoal);
    // Reaching the spot ends the reservation.
    High->StopApart();
    EXPECT_LT(High->SpotUntil, 0.0);
}
} // namespace
