// The AI soldier's movement: speeds by state, teammates steering past each
// other, the pushes of bodies and vehicles, turning toward the target, the
// firing pose, and walking for real in the engine's character movement:
// a plain walk, a goal that cannot be reached and a wall in the way.

#include "KXTank.h"
#include "KXTruck.h"
#include "Korvex/Combatants/AiWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks how AKXSoldier::Move turns a soldier's state, goal and surroundings into a velocity, and
// whether the engine then carries him there. The first four tests call Move in steps of 0.1 s and
// read Vel, Yaw or bAiming at once, with no world tick. The last three run Frame, which pairs Move
// with a tick, and judge where the feet end up. There it matters whether Go is called before or
// after the grid is built, since that decides if the path knows the walls.
constexpr double PI = 3.14159265358979323846;

class SoldierMoveTest : public KXTest::FAiWorld
{
protected:
    double FlatSpeed(const FVector& V) const { return std::hypot(V.X, V.Z); }
    double EngineSpeed(const AKXSoldier* Soldier) const
    {
        // The engine measures in centimetres with the ground in X and Y, while Vel is in metres
        // with the ground in X and Z.
        const FVector V = Soldier->GetVelocity();
        return std::hypot(V.X, V.Y) / 100.0;
    }
    // One frame as the director runs it: the soldier's movement, then the engine's.
    void Frame(AKXSoldier* Soldier, double Dt)
    {
        // Move sets the MaxWalkSpeed that the engine's movement obeys, so after the tick it would
        // take effect a frame late.
        Soldier->Move(Dt);
        World->Tick(float(Dt));
    }
};

// A wound multiplies the speed by 0.55: 8.6 becomes 4.73 and 4.6 becomes 2.53. A follower 9 m from
// his goal still runs at the full 8.6 in spite of his wound; at 7 m he walks and the wound counts.
TEST_F(SoldierMoveTest, SpeedsFollowTheSoldiersState)
{
    struct FCase
    {
        const char* What;
        int32 Order;
        bool bFallingBack;
        bool bWounded;
        double GoalDist; // -1: no goal
        double Speed;
    };
    const FCase Cases[] = {
        {"falling back", 1, true, false, 20.0, 8.6},
        {"falling back wounded", 1, true, true, 20.0, 4.73},
        {"following far behind, wounded", 0, false, true, 9.0, 8.6},
        {"following near, wounded", 0, false, true, 7.0, 2.53},
        {"following near", 0, false, false, 7.0, 4.6},
        {"holding, walking to his post", 1, false, false, 20.0, 4.6},
        {"holding, wounded", 1, false, true, 20.0, 2.53},
        {"within a metre of the goal", 1, false, false, 0.9, 0.0},
        {"no goal", 1, false, false, -1.0, 0.0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        AKXSoldier* Soldier = AddSoldier(0, "garand", FVector(0, 0, 0));
        Soldier->Order = Case.Order;
        Soldier->bFallingBack = Case.bFallingBack;
        Soldier->bWounded = Case.bWounded;
        if (Case.GoalDist >= 0.0)
            Soldier->Go(FVector(0, 0, -Case.GoalDist));
        Soldier->Move(0.1); // one frame of 0.1 s takes the whole step of the smoothing
        EXPECT_NEAR(FlatSpeed(Soldier->Vel), Case.Speed, 1e-9);
        if (Case.Speed > 0.0)
        {
            EXPECT_NEAR(Soldier->Vel.Z, -Case.Speed, 1e-9);
        }
        // The engine's limit has a floor of 1 cm/s: a standing soldier gets 1, not 0, and a walk
        // of 4.6 m/s gives 460.
        EXPECT_FLOAT_EQ(Soldier->GetCharacterMovement()->MaxWalkSpeed,
                        float(std::max(1.0, 100.0 * Case.Speed)));
        Soldier->Destroy();
    }
}

TEST_F(SoldierMoveTest, TwoTeammatesInLineSteerToOppositeSidesByTheirIds)
{
    AKXSoldier* Front = AddSoldier(0, "garand", FVector(0, 0, 0));
    AKXSoldier* Back = AddSoldier(0, "garand", FVector(0, 0, 2));
    for (AKXSoldier* Soldier : {Front, Back})
    {
        Soldier->Order = 1;
        Soldier->Go(FVector(0, 0, -50));
    }
    Front->Move(0.1);
    Back->Move(0.1);
    // Walking along -z: the lower id steers along (-R.z, 0, R.x) = +x.
    const double Side = Front->GetUniqueID() < Back->GetUniqueID() ? 1.0 : -1.0;
    EXPECT_NEAR(Front->Vel.X, Side * 0.9 * 1.5, 1e-9);
    EXPECT_NEAR(Back->Vel.X, -Side * 0.9 * 1.5, 1e-9);
    EXPECT_NEAR(Front->Vel.Z, -4.6, 1e-9); // 2 m apart: no separation push yet

    // A soldier falling back does not steer.
    Back->bFallingBack = true;
    Back->Move(0.1);
    EXPECT_NEAR(Back->Vel.X, 0.0, 1e-9);
}

// The soldier has no goal, so Vel holds nothing but the push. The other body stands on his -x
// side, which makes a push away from it positive: 10 m/s from the moving truck, 4 from the wreck,
// 3 from a person of his side.
TEST_F(SoldierMoveTest, BodiesAndVehiclesPushAStandingSoldierAway)
{
    AKXTruck* Truck = World->SpawnActor<AKXTruck>();
    AKXTank* Tank = World->SpawnActor<AKXTank>();
    Tank->Setup(1, FVector(100, 0, 100), 0.0);
    struct FCase
    {
        const char* What;
        int32 Kind; // 0 truck, 1 wrecked tank, 2 person of his side, 3 enemy person, 4 enemy soldier
        double Dist;
        double TruckSpeed;
        double Push; // m/s along +x
    };
    const FCase Cases[] = {
        {"moving truck", 0, 3.0, 1.0, 5.0 * 2.0}, {"parked truck", 0, 3.0, 0.3, 0.0},
        {"truck beyond 5 m", 0, 5.1, 1.0, 0.0},   {"wrecked tank", 1, 3.0, 0.0, 5.0 * 0.8},
        {"tank beyond 3.8 m", 1, 3.9, 0.0, 0.0},  {"person of his side", 2, 1.0, 0.0, 5.0 * 0.6},
        {"enemy person", 3, 1.0, 0.0, 0.0},       {"enemy soldier", 4, 1.0, 0.0, 5.0 * 0.3},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        AKXSoldier* Soldier = AddSoldier(0, "garand", FVector(0, 0, 0));
        const FVector Other(-Case.Dist, 0, 0);
        // Truck and tank outlive the cases, so both are unlisted here and the case lists just the
        // one it tests.
        Scene->Truck = nullptr;
        Scene->Tanks.Empty();
        AActor* Made = nullptr;
        if (Case.Kind == 0)
        {
            Truck->Pos = Other;
            Truck->Speed = Case.TruckSpeed;
            Scene->Truck = Truck;
        }
        else if (Case.Kind == 1)
        {
            Tank->Pos = Other;
            Tank->bAlive = false;
            Scene->Tanks.Add(Tank);
        }
        else if (Case.Kind == 4)
            Made = AddSoldier(1, "g43", Other);
        else
            Made = AddPerson(Case.Kind == 2 ? 0 : 1, Other);
        Soldier->Move(0.1);
        EXPECT_NEAR(Soldier->Vel.X, Case.Push, 1e-9);
        EXPECT_NEAR(Soldier->Vel.Z, 0.0, 1e-9);
        Soldier->Destroy();
        if (Made)
            Made->Destroy();
    }
}

TEST_F(SoldierMoveTest, ASoldierTurnsTheShortWayToHisTargetAndTakesTheFiringPoseStandingStill)
{
    AKXSoldier* Soldier = AddSoldier(0, "garand", FVector(0, 0, 0));
    AKXSoldier* Enemy = AddSoldier(1, "g43", FVector(0, 0, 0));
    const struct
    {
        double From;
        double Wanted;
    } Cases[] = {{0.0, 2.0}, {3.0, -3.0}, {-3.0, 3.0}, {0.5, -1.0}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.From << " to " << Case.Wanted);
        // The enemy stands 10 m out along the facing of yaw Wanted: (-sin, -cos).
        Enemy->SetActorLocation(
            KX::UEPoint(FVector(-10.0 * std::sin(Case.Wanted), 0.9, -10.0 * std::cos(Case.Wanted))));
        Soldier->Target = Enemy;
        Soldier->Yaw = Case.From;
        // The remainder picks the turn of at most half a circle. From 3.0 to -3.0 it is +0.283,
        // not -6, so Yaw runs on past pi without wrapping: 3.255 after one step, 3.280 after two.
        const double Turn = std::remainder(Case.Wanted - Case.From, 2.0 * PI);
        Soldier->Move(0.1);
        EXPECT_NEAR(Soldier->Yaw, Case.From + 0.9 * Turn, 1e-9);
        Soldier->Move(0.1);
        EXPECT_NEAR(Soldier->Yaw, Case.From + 0.99 * Turn, 1e-9);
        // The engine's yaw is in degrees and runs the opposite way, so the two add up to zero,
        // give or take whole turns.
        EXPECT_NEAR(std::remainder(Soldier->GetActorRotation().Yaw + Soldier->Yaw * 180.0 / PI, 360.0), 0.0,
                    1e-3);
    }
    // Standing with a target: the firing pose after 0.3 s.
    Soldier->StillTime = 0.0;
    Soldier->Move(0.1);
    Soldier->Move(0.1);
    EXPECT_FALSE(Soldier->bAiming);
    Soldier->Move(0.1);
    Soldier->Move(0.1);
    EXPECT_TRUE(Soldier->bAiming);
    Soldier->Target.Reset();
    Soldier->Move(0.1);
    EXPECT_FALSE(Soldier->bAiming);
}

TEST_F(SoldierMoveTest, TenMetresTakeAboutTwoSecondsAtTheWalkingSpeed)
{
    AddGround();
    AKXSoldier* Soldier = AddSoldier(0, "garand", FVector(0, 0.05, 0));
    Soldier->Order = 1;
    for (int32 I = 0; I < 10; ++I) // settle on the ground
        Frame(Soldier, 0.05);
    Soldier->Go(FVector(0, 0, -10));
    double Arrived = -1.0;
    double Fastest = 0.0;
    for (double T = 0.05; T < 4.0; T += 0.05)
    {
        Frame(Soldier, 0.05);
        Fastest = std::max(Fastest, EngineSpeed(Soldier));
        if (Arrived < 0.0 && KX::GroundDist(Soldier->Feet(), FVector(0, 0, -10)) <= 1.0)
            Arrived = T;
    }
    EXPECT_NEAR(Fastest, 4.6, 0.15);
    // Arrival counts from 1 m before the goal, so 9 m at 4.6 m/s, about 1.96 s, is the least a
    // walk can take; the rest up to 2.5 s leaves room for getting up to speed.
    EXPECT_GT(Arrived, 9.0 / 4.6);
    EXPECT_LT(Arrived, 2.5);
    EXPECT_LT(EngineSpeed(Soldier), 0.05); // and then he stands
    EXPECT_LT(KX::GroundDist(Soldier->Feet(), FVector(0, 0, -10)), 1.2);
    EXPECT_NEAR(Soldier->Feet().Y, 0.0, 0.05);
}

TEST_F(SoldierMoveTest, AnUnreachableGoalEndsWhereThePathEndsWithoutCountingAsStuck)
{
    AddGround();
    // A closed room around the goal.
    const FVector Goal(0, 0, -15);
    AddBox(Goal + FVector(0, 1, 3), FVector(3.2, 1, 0.2));
    AddBox(Goal + FVector(0, 1, -3), FVector(3.2, 1, 0.2));
    AddBox(Goal + FVector(3, 1, 0), FVector(0.2, 1, 3.2));
    AddBox(Goal + FVector(-3, 1, 0), FVector(0.2, 1, 3.2));
    // The grid is built once the walls stand and before Go, so the plan knows the room is closed
    // and ends outside it.
    Scene->Grids[0].Build(World.get(), false);
    AKXSoldier* Soldier = AddSoldier(0, "garand", FVector(0, 0.05, 0));
    Soldier->Order = 1;
    Soldier->Go(Goal);
    ASSERT_FALSE(Soldier->Agent.Path.IsEmpty());
    // Copied before the walk, so a later plan cannot change what is compared. Its Y is the game's
    // Z.
    const FVector2D End = Soldier->Agent.Path.Last();
    bool bSidestepped = false;
    for (double T = 0.0; T < 6.0; T += 0.05)
    {
        Frame(Soldier, 0.05);
        bSidestepped = bSidestepped || Soldier->SidestepTime > 0.0;
    }
    EXPECT_FALSE(bSidestepped);
    EXPECT_DOUBLE_EQ(Soldier->StuckTime, 0.0);
    const FVector Feet = Soldier->Feet();
    EXPECT_LT(std::hypot(Feet.X - End.X, Feet.Z - End.Y), 1.0);
    EXPECT_GT(KX::GroundDist(Feet, Goal), 3.0); // outside the room
    EXPECT_TRUE(Soldier->bHasGoal);
}

TEST_F(SoldierMoveTest, AgainstAWallHeSidestepsPlansAgainAndGetsRound)
{
    AddGround();
    AddBox(FVector(0, 1, -5), FVector(3, 1, 0.2));
    AKXSoldier* Soldier = AddSoldier(0, "garand", FVector(0, 0.05, 0));
    Soldier->Order = 1;
    const FVector Goal(0, 0, -12);
    Soldier->Go(Goal); // planned before the grid stands: straight into the wall
    ASSERT_EQ(Soldier->Agent.Path.Num(), 1);
    Scene->Grids[0].Build(World.get(), false);

    double SidestepAt = -1.0;
    double Arrived = -1.0;
    for (double T = 0.05; T < 10.0 && Arrived < 0.0; T += 0.05)
    {
        Frame(Soldier, 0.05);
        // Checked on the first frame of the sidestep, while he is still straight in front of the
        // wall: the goal lies along -z, so the way across is pure x.
        if (SidestepAt < 0.0 && Soldier->SidestepTime > 0.0)
        {
            SidestepAt = T;
            EXPECT_NEAR(FlatSpeed(Soldier->Sidestep), 5.0, 1e-9);
            EXPECT_NEAR(Soldier->Sidestep.Z, 0.0, 1e-6); // across the way to the goal
            EXPECT_GT(Soldier->Agent.Path.Num(), 1);     // planned round the wall
            EXPECT_GT(Soldier->Feet().Z, -5.0);
        }
        if (KX::GroundDist(Soldier->Feet(), Goal) <= 1.0)
            Arrived = T;
    }
    // Reaching the wall takes about a second at 4.6 m/s, so an earlier sidestep would have another
    // cause. If he does not arrive, Arrived stays -1 and the last check fails.
    EXPECT_GT(SidestepAt, 0.8);
    EXPECT_GT(Arrived, SidestepAt);
}
} // namespace
