// A tank at war: its fire gates, hits and smoke, the wreck's thrown turret
// and blocked grids, the point along the gun, target choice and the swept
// drive along a wall.

#include "KXTank.h"

#include "AiWorld.h"

#include <gtest/gtest.h>

namespace
{
// Puts tanks into a small simulated world, sets their fields by hand and reads the results back
// from the same public fields. Some tests call one stage alone, such as Gunnery, Think, AlongGun
// or TakeHit, while others run Step at a fixed time step so that elapsed time is simply frames
// times step. Tanks, grids and smoke are reached through Scene, and shells through
// Director->Rockets. SetUp marks the state active before a test body runs.
class KXTankFightTest : public KXTest::FAiWorld
{
protected:
    void SetUp() override
    {
        FAiWorld::SetUp();
        State->bActive = true;
    }
    // Call order matters: tanks enter Scene->Tanks in the order they are added, and the target
    // choice test relies on which enemy comes first.
    AKXTank* AddTank(int32 Team, const FVector& At, double Yaw = 0.0)
    {
        AKXTank* Tank = World->SpawnActor<AKXTank>();
        Tank->Setup(Team, At, Yaw);
        Scene->Tanks.Add(Tank);
        return Tank;
    }
};
} // namespace

TEST_F(KXTankFightTest, TheGunsFireOnlyWithinTheirRangesAndAim)
{
    struct FCase
    {
        double Range; // from the pivot, horizontally
        double Off;   // radians off the gun
        bool bAtTank;
        bool bMain;
        bool bMg;
    };
    // The rows sit on both sides of each limit. The main gun needs more than 7 m, so 7.0 fails and
    // 7.01 fires, and it accepts 0.04 rad off the gun but not 0.051. The machine gun still fires
    // at 48.0 m but not at 48.1, tolerates both angles, and holds its fire against a tank.
    const FCase Cases[] = {
        {7.0, 0.0, false, false, true},  {7.01, 0.0, false, true, true},    {48.0, 0.0, false, true, true},
        {48.1, 0.0, false, true, false}, {20.0, 0.051, false, false, true}, {20.0, 0.04, false, true, true},
        {20.0, 0.0, true, true, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Range << " m, " << Case.Off << " rad, tank " << Case.bAtTank);
        AKXTank* Tank = AddTank(1, FVector(0.0, 0.0, 0.0));
        const FVector Pivot = Tank->PivotPoint();
        // Yaw 0 faces -z, so the offsets are subtracted. At 20 m and 0.04 rad the target stands
        // about 0.8 m to the side and 19.98 m ahead of the pivot, not of the hull centre.
        const FVector Aim(Pivot.X - Case.Range * std::sin(Case.Off), 0.0,
                          Pivot.Z - Case.Range * std::cos(Case.Off));
        AActor* Target = Case.bAtTank ? static_cast<AActor*>(AddTank(0, Aim)) : AddSoldier(0, "garand", Aim);
        Tank->Target = Target;
        // Setup leaves 3 s on Reload, which would hold back the main gun whatever the range and
        // aim.
        Tank->Reload = 0.0;
        Tank->MgPause = 0.0;
        // Shells from earlier cases stay in the list, so a shot shows as growth and not as a
        // non-empty list.
        const int32 Shells = Director->Rockets.Num();
        Tank->Gunnery(1.0 / 60.0);
        EXPECT_EQ(Director->Rockets.Num() > Shells, Case.bMain);
        EXPECT_EQ(Tank->Reload > 5.0, Case.bMain);
        EXPECT_EQ(Tank->MgRounds > 0, Case.bMg);
        // The next case puts its tank on the same spot, so this one must leave the list first.
        Scene->Tanks.Remove(Tank);
        if (Case.bAtTank)
            Scene->Tanks.Remove(static_cast<AKXTank*>(Target));
    }
}

TEST_F(KXTankFightTest, AComputerTankShellsNoEarlierThanThreeSecondsAndReportsItsFirstShotOnce)
{
    AKXTank* Tank = AddTank(1, FVector(0.0, 0.0, 0.0));
    AddSoldier(0, "garand", FVector(0.0, 0.0, -30.0));
    double FirstShot = -1.0;
    int32 Shots = 0;
    for (int32 Frame = 1; Frame <= 60 * 12; ++Frame)
    {
        const int32 Before = Director->Rockets.Num();
        Tank->Step(1.0 / 60.0);
        // Emptying the list after each step keeps Before at zero, so a shot is recognised by
        // Recoil standing at exactly 1.0 when the step ends.
        Director->Rockets.Reset();
        if (Before == 0 && Tank->Recoil == 1.0)
        {
            ++Shots;
            if (FirstShot < 0.0)
                FirstShot = Frame / 60.0;
        }
    }
    // Frames count from 1, so 3.0 s means frame 180 at the earliest. The 720 frames also leave
    // room for a reload and the second shot.
    EXPECT_GE(FirstShot, 3.0);
    EXPECT_GE(Shots, 2);
    EXPECT_TRUE(Tank->bFired);
}

TEST_F(KXTankFightTest, HitsSmokeOnceAndTheWreckThrowsItsTurretAndBlocksBuiltGrids)
{
    // Only grid 1, the one a tank's Agent uses, is built. Grid 0 stays unbuilt to show that a
    // wreck does not build it.
    Scene->Grids[1].Build(World.get(), true);
    ASSERT_TRUE(Scene->Grids[1].IsBuilt());
    ASSERT_FALSE(Scene->Grids[0].IsBuilt());
    AKXTank* Tank = AddTank(1, FVector(5.0, 0.0, -20.0));
    const int32 Smokes = Scene->Fx.Smokes.Num();
    // Hp starts at 400, so this leaves 250, still too healthy to smoke.
    Tank->TakeHit(150.0, Tank->Pos, nullptr);
    EXPECT_FALSE(Tank->bSmoking);
    Tank->TakeHit(60.0, Tank->Pos, nullptr); // 190 left
    EXPECT_TRUE(Tank->bSmoking);
    EXPECT_TRUE(Tank->bHit);
    Tank->TakeHit(10.0, Tank->Pos, nullptr);
    EXPECT_EQ(Scene->Fx.Smokes.Num(), Smokes + 1) << "the damage smoke starts once";
    // 180 Hp are left here, and the larger damage stops at 0 instead of going negative.
    Tank->TakeHit(500.0, Tank->Pos, nullptr);
    EXPECT_FALSE(Tank->bAlive);
    EXPECT_EQ(Scene->Fx.Smokes.Num(), Smokes + 2) << "and the wreck smoke";
    // The wreck lies at x = 5, so a cell 5.6 m to its side is blocked while one 6.6 m away stays
    // free.
    EXPECT_FALSE(Scene->Grids[1].IsFreeAt(5.0 + 5.6, -20.1));
    EXPECT_TRUE(Scene->Grids[1].IsFreeAt(5.0 + 6.6, -20.1));
    EXPECT_FALSE(Scene->Grids[0].IsBuilt()) << "an unbuilt grid stays unbuilt";

    // A wreck takes no more hits, but bullets still spark it.
    Tank->TakeHit(100.0, Tank->Pos, nullptr);
    EXPECT_DOUBLE_EQ(Tank->Hp, 0.0);
    EXPECT_TRUE(KX::Hurt(Tank, 10.0, Tank->Pos, nullptr));

    // The turret: up 0.9 m at 0.18 s, resting 0.12 m up and rolled 0.14 rad from 0.48 s.
    for (int32 Frame = 0; Frame < 18; ++Frame)
        Tank->Step(0.01);
    EXPECT_NEAR(Tank->TurretLift, 0.9, 1e-6);
    // These steps bring the total to 0.78 s, well past the end of the throw, and DeathTime must
    // stop at 0.48 rather than run on.
    for (int32 Frame = 0; Frame < 60; ++Frame)
        Tank->Step(0.01);
    EXPECT_NEAR(Tank->TurretLift, 0.12, 1e-6);
    EXPECT_NEAR(Tank->TurretTilt, 0.14, 1e-6);
    EXPECT_DOUBLE_EQ(Tank->DeathTime, 0.48);
}

TEST_F(KXTankFightTest, AlongGunKeepsAPointNearTheGunAndElseFollowsTheGunLine)
{
    AKXTank* Tank = AddTank(0, FVector(0.0, 0.0, 0.0), 0.3);
    const FVector W = Tank->PivotPoint();
    const double B = Tank->Yaw + Tank->TurretYaw;
    // Builds a point R metres from the pivot and Off radians from the gun's world bearing, which
    // is hull yaw plus turret yaw. The hull yaw of 0.3 makes a mix-up of the two angles show.
    const auto At = [&](double Off, double R)
    { return FVector(W.X - R * std::sin(B + Off), 1.0, W.Z - R * std::cos(B + Off)); };
    EXPECT_TRUE(KXTest::Near(Tank->AlongGun(At(0.04, 20.0)), At(0.04, 20.0)));
    // At 0.06 rad the point is swung onto the gun line with its 20 m distance kept. At 2 m it is
    // also pushed out to the 6 m minimum.
    EXPECT_TRUE(KXTest::Near(Tank->AlongGun(At(0.06, 20.0)), At(0.0, 20.0), 1e-9));
    EXPECT_TRUE(KXTest::Near(Tank->AlongGun(At(0.06, 2.0)), At(0.0, 6.0), 1e-9));
}

TEST_F(KXTankFightTest, OnlyTheFirstLiveEnemyTankIsLookedAtAndAHiddenOneSendsToSoldiers)
{
    AKXTank* Tank = AddTank(0, FVector(0.0, 0.0, 0.0));
    Tank->Order = 1;
    AKXTank* Hidden = AddTank(1, FVector(0.0, 0.0, -40.0));
    AKXTank* Seen = AddTank(1, FVector(20.0, 0.0, 0.0));
    AddBox(FVector(0.0, 2.0, -20.0), FVector(5.0, 3.0, 0.5)); // a wall hides the first
    AKXSoldier* German = AddSoldier(1, "g43", FVector(-20.0, 0.0, 0.0));
    Tank->Think();
    // Seen stands in the open 20 m away but is passed over, because Hidden comes earlier in the
    // list and is still alive.
    EXPECT_EQ(Tank->Target.Get(), German);
    Hidden->bAlive = false;
    Tank->Think();
    EXPECT_EQ(Tank->Target.Get(), Seen);
    Seen->Pos = FVector(80.0, 0.0, 0.0); // beyond 75 m
    Tank->Think();
    EXPECT_EQ(Tank->Target.Get(), German);
}

TEST_F(KXTankFightTest, DrivingIntoAnAngledWallStopsShortAndSlidesAlongIt)
{
    // A wall across the way ahead, turned 30 degrees.
    AKXTank* Tank = AddTank(0, FVector(0.0, 0.0, 0.0));
    AActor* Wall = AddBox(FVector(0.0, 1.0, -8.0), FVector(20.0, 2.0, 0.5));
    Wall->SetActorRotation(FRotator(0.0, 30.0, 0.0));
    Tank->bCrewed = true;
    Tank->Throttle = 1.0;
    double MaxX = 0.0;
    for (int32 Frame = 0; Frame < 60 * 6; ++Frame)
    {
        Tank->Step(1.0 / 60.0);
        // The tank starts at x = 0 heading along -z, so sideways travel shows that the wall turned
        // its motion.
        MaxX = std::max(MaxX, std::abs(Tank->Pos.X));
    }
    EXPECT_GT(Tank->Pos.Z, -8.0) << "never through the wall";
    EXPECT_GT(MaxX, 1.0) << "slid along it";
    // std::max keeps the old MaxX when compared with NaN, so a broken X would otherwise go
    // unnoticed.
    EXPECT_TRUE(std::isfinite(Tank->Pos.X) && std::isfinite(Tank->Pos.Z));
}

TEST_F(KXTankFightTest, AnAmericanFollowsEvenADeadLeaderAndAGermanAdvancesNineSecondsAfterTheAlert)
{
    AKXTank* Us = AddTank(0, FVector(0.0, 0.0, 0.0));
    Us->Think();
    EXPECT_FALSE(Us->bMoving) << "no person of his side: he stands";
    AKXPlayer* Leader = AddPerson(0, FVector(0.0, 0.0, -30.0));
    Leader->bAlive = false;
    Us->Think();
    EXPECT_TRUE(Us->bMoving);
    const double B = Leader->Yaw;
    // The goal is 5 m to the leader's right and 10 m behind him. With B = 0 that is (5, 0, 10)
    // from his feet, here (5, 0, -20).
    EXPECT_TRUE(
        KXTest::Near(Us->LastGoal, Leader->Feet() + FVector(5.0 * std::cos(B) + 10.0 * std::sin(B), 0.0,
                                                            10.0 * std::cos(B) - 5.0 * std::sin(B))));

    AKXTank* De = AddTank(1, FVector(20.0, 0.0, -60.0));
    De->Think();
    EXPECT_FALSE(De->bMoving) << "not alerted";
    De->bAlerted = true;
    int32 Thinks = 0;
    // The cap of 100 ends the loop if the tank never moves. The Think before the alert must not
    // use up any of the 9 s, or fewer than 30 calls would do.
    while (!De->bMoving && Thinks < 100)
    {
        De->Think();
        ++Thinks;
    }
    EXPECT_EQ(Thinks, 30) << "9 s of thinking every 0.3 s";
}
