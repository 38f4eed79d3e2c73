// The squad's ride in on the truck: the lane behind the start, the stop
// that keeps clear of the leader, the soldiers and a tank, the road rule,
// no ride-in on a short lane; every rider put back on his own spot.

#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Korvex/Battle/RulesWorld.h"
#include "Movement/CharacterMovementComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

namespace
{
class ArrivalTest : public KXTest::FRulesWorld
{
protected:
    void SetUp() override
    {
        FRulesWorld::SetUp();
        Scene->Def.Start = FVector(0, 0.1, 0);
        Scene->Def.Posts = {FVector(-3, 0, -30), FVector(3, 0, -30)}; // the enemy lies along -z
        Scene->Grids[1].Blocked.Init(0, FKXNavGrid::CellCount);
    }
};

TEST_F(ArrivalTest, TheStopKeepsClearOfTheSquadAndATankOrThereIsNoRideIn)
{
    struct FCase
    {
        const char* What;
        FVector Leader;
        bool bSoldier; // one soldier recorded at (1, 0, 9)
        bool bTank;    // a tank 1 m ahead of the start on the lane line
        bool bWall;    // a ring of blocked ground 5.25 to 7.25 m round the start
        bool bRoad;    // a road running off to +x
        double Stop;   // metres behind the start; negative: no ride-in
        FVector Entry;
    };
    const FCase Cases[] = {
        {"a free lane of 40 m", FVector(20, 0, 0), false, false, false, false, 6.0, FVector(0, 0, 37.5)},
        {"the leader near", FVector(0, 0, 2), false, false, false, false, 8.0, FVector(0, 0, 37.5)},
        {"a soldier's spot near", FVector(20, 0, 0), true, false, false, false, 13.5, FVector(0, 0, 37.5)},
        {"a tank ahead", FVector(20, 0, 0), false, true, false, false, 7.5, FVector(0, 0, 37.5)},
        {"a lane of 5 m", FVector(20, 0, 0), false, false, true, false, -1.0, FVector()},
        {"a road off the way", FVector(20, 0, 30), false, false, false, true, 6.0, FVector(30, 0, 0)},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        KXTest::FRulesWorld::TearDown();
        SetUp();
        AddPerson(0, C.Leader, true);
        if (C.bSoldier)
            AddSoldier(0, "garand", FVector(1, 0, 9));
        if (C.bTank)
        {
            AKXTank* Tank = World->SpawnActor<AKXTank>();
            Tank->Pos = FVector(0, 0, -1);
            Scene->Tanks.Add(Tank);
        }
        for (int32 Cell = 0; C.bWall && Cell < FKXNavGrid::CellCount; ++Cell)
        {
            const double R = std::hypot(FKXNavGrid::CentreOf(Cell).X, FKXNavGrid::CentreOf(Cell).Y);
            if (R > 5.25 && R < 7.25)
                Scene->Grids[1].Blocked[Cell] = 1;
        }
        Scene->Def.bRoad = C.bRoad;
        Scene->Def.RoadPoint = FVector(30, 0, 0);

        FVector D;
        double L = 0.0;
        EXPECT_EQ(Director->FindLane(D, L), !C.bRoad);
        if (!C.bWall) // the straight lane first; the road lies too far off: toward the enemy
        {
            EXPECT_TRUE(D.Equals(FVector(0, 0, -1), 1e-9));
        }
        if (C.bWall)
        {
            EXPECT_TRUE(L >= 4.5 && L <= 5.5) << L; // as the ring's cells fall
        }
        else
        {
            EXPECT_DOUBLE_EQ(L, C.bRoad ? 0.0 : 40.0);
        }

        const bool bRode = Director->BeginArrival();
        EXPECT_EQ(bRode, C.Stop >= 0.0);
        EXPECT_EQ(Director->bArriving, bRode);
        if (!bRode)
        {
            EXPECT_EQ(Scene->Truck, nullptr);
            continue;
        }
        ASSERT_NE(Scene->Truck, nullptr);
        EXPECT_TRUE(Scene->Truck->bArrival);
        EXPECT_EQ(Scene->Truck->Route, (TArray<FVector>{C.Entry, FVector(0, 0, C.Stop)}));
        EXPECT_TRUE(Scene->Truck->Road.IsEmpty());
        EXPECT_EQ(Director->ArrivalEntry, C.Entry);
    }
}

TEST_F(ArrivalTest, NoPersonOrNoPostsMeansNoRideIn)
{
    EXPECT_FALSE(Director->BeginArrival());
    AddPerson(0, FVector(20, 0, 0), true);
    Scene->Def.Posts.Empty();
    EXPECT_FALSE(Director->BeginArrival());
    EXPECT_EQ(Scene->Truck, nullptr);
}

TEST_F(ArrivalTest, EveryLivingRiderGetsOffAtHisOwnRecordedSpot)
{
    AKXPlayer* Lead = AddPerson(0, FVector(20, 0, 0), true);
    Lead->SetYaw(0.25);
    TArray<AKXSoldier*> Squad;
    for (int32 I = 0; I < 3; ++I)
    {
        Squad.Add(AddSoldier(0, "garand", FVector(-3.0 + 3.0 * I, 0, -2)));
        Squad[I]->Yaw = 0.5 * I;
    }
    ASSERT_TRUE(Director->BeginArrival());
    EXPECT_TRUE(Director->LeaderSpot.Equals(FVector(20, 0, 0), 1e-6));
    EXPECT_DOUBLE_EQ(Director->LeaderYaw, 0.25);
    ASSERT_EQ(Director->ArrivalSpots.Num(), 3);

    // Seated by hand, carried off; the first taken over during the ride, the last killed.
    for (AKXSoldier* Soldier : Squad)
    {
        Soldier->bRiding = true;
        Soldier->GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::NoCollision);
        Soldier->SetActorLocation(KX::UEPoint(FVector(0, 3, 20)), false, nullptr,
                                  ETeleportType::TeleportPhysics);
    }
    Scene->TeamSoldiers[0].Remove(Squad[0]);
    Kill(Squad[2]);
    Director->EndArrival();

    EXPECT_FALSE(Director->bArriving);
    const AKXSoldier* Rider = Squad[1];
    EXPECT_FALSE(Rider->bRiding);
    EXPECT_TRUE(Rider->Feet().Equals(FVector(0, 0, -2), 1e-6)); // his own spot, not his neighbour's
    EXPECT_DOUBLE_EQ(Rider->Yaw, 0.5);
    EXPECT_EQ(Rider->GetCapsuleComponent()->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
    EXPECT_EQ(Rider->GetCharacterMovement()->MovementMode, MOVE_Walking);
    EXPECT_TRUE(Squad[2]->Feet().Equals(FVector(0, 2.1, 20), 1e-6)); // the dead stays aboard
    EXPECT_EQ(Note(Lead), FString("Everybody out — let's get cracking!"));
}
} // namespace
