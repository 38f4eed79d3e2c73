// Whole battles on the fixture level with the vehicles in them, stepped at
// 1/20 s: the squad rides in on the truck, the person drives the American
// tank on "-kxdrive" and both tanks fight; in a team battle a fatal wound
// drops his camera, which glides up and flies. Positions stay finite. The
// battle's shells, hits, grenades and losses are printed for the record.

#include "Korvex/Player/PersonWorld.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"

#include <cmath>
#include <cstdio>

namespace
{
bool Finite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

// Runs the battle with the truck arrival and the driven tank switched on. The command line is a
// virtual that the base SetUp reads before it makes the game instance, so the switches are in
// place before a world exists.
class VehicleBattleTest : public KXTest::FPersonWorld
{
protected:
    const char* CommandLine() const override { return "-nomenu -kxarrive -kxdrive"; }
};

class TeamFloatTest : public KXTest::FPersonWorld
{
protected:
    const char* CommandLine() const override { return "-nomenu -team=0 -kxfly"; }
};
} // namespace

TEST_F(VehicleBattleTest, TheTruckBringsTheSquadInAndThePersonDrivesTheTankIntoTheFight)
{
    // Set before StartBattle, because its first frames set the battle up; the loop below then
    // reads Tanks[0] and Tanks[1] without another check.
    Gi->Tanks = true;
    StartBattle();
    ASSERT_NE(Body, nullptr);
    ASSERT_EQ(Scene->Tanks.Num(), 2);
    ASSERT_TRUE(IsValid(Scene->Truck)) << "the squad rides in";
    AKXTruck* Truck = Scene->Truck;
    EXPECT_TRUE(Truck->bArrival);
    EXPECT_EQ(Body->Truck, Truck);

    int32 Shells = 0;
    int32 Grenades = 0;
    int32 TankHits = 0;
    bool bArrived = false;
    bool bDrove = false;
    double HpWas[2] = {Scene->Tanks[0]->Hp, Scene->Tanks[1]->Hp};
    int32 GrenadesWas = 0;
    // At most 1200 frames of 0.05 s, which is 60 s of battle; it ends sooner once the battle is
    // over.
    for (int32 Frame = 0; Frame < 20 * 60 && !State->bOver; ++Frame)
    {
        const double Recoil0 = Scene->Tanks[0]->Recoil;
        const double Recoil1 = Scene->Tanks[1]->Recoil;
        World->Tick(Dt);
        // A shot shows as recoil reaching exactly 1.0 from below: 0.4 to 1.0 counts one shell,
        // while 1.0 in two frames running counts no second one. This is why both recoils are read
        // before the tick.
        Shells += (Scene->Tanks[0]->Recoil == 1.0 && Recoil0 < 1.0) +
                  (Scene->Tanks[1]->Recoil == 1.0 && Recoil1 < 1.0);
        for (int32 T = 0; T < 2; ++T)
        {
            // Each frame in which a tank loses health counts once, however much it lost, so two
            // hits in one frame make one.
            TankHits += Scene->Tanks[T]->Hp < HpWas[T];
            HpWas[T] = Scene->Tanks[T]->Hp;
        }
        // Only growth of the list counts. Sizes 2, 3, 1, 2 add 1, 0 and 1; a throw in the same
        // frame as a removal cancels out, so the total can be low but never high.
        Grenades += std::max(0, Director->Grenades.Num() - GrenadesWas);
        GrenadesWas = Director->Grenades.Num();
        // Both flags latch, since the truck's state and the person's tank may change again before
        // the loop ends.
        bArrived = bArrived || Truck->State == 1;
        bDrove = bDrove || Body->Tank != nullptr;
        ASSERT_TRUE(Finite(Body->Feet()));
        for (AKXTank* Tank : Scene->Tanks)
            ASSERT_TRUE(Finite(Tank->Pos));
        for (AKXSoldier* S : Scene->Soldiers)
            ASSERT_TRUE(Finite(S->Feet()));
    }
    EXPECT_TRUE(bArrived);
    for (AKXSoldier* S : Scene->TeamSoldiers[0])
        EXPECT_FALSE(S->bRiding) << "everybody was set down";
    EXPECT_TRUE(bDrove) << "kxdrive put him in the American tank";
    EXPECT_GT(Shells, 0);
    int32 Lost[2] = {0, 0};
    for (int32 Side = 0; Side < 2; ++Side)
        for (AKXSoldier* S : Scene->TeamSoldiers[Side])
            Lost[Side] += !S->bAlive;
    std::printf(
        "[ battle ] shells %d, tank hits %d, grenades %d, losses %d American and %d German, over %d\n",
        Shells, TankHits, Grenades, Lost[0], Lost[1], int(State->bOver));
}

TEST_F(TeamFloatTest, AFatalWoundDropsTheCameraWhichGlidesUpAndFlies)
{
    StartBattle();
    ASSERT_NE(Body, nullptr);
    ASSERT_TRUE(State->bTeamBattle);
    const double EyeWas = Body->CamPoint().Y;
    Body->Hurt(500.0, FVector::ZeroVector, nullptr);
    ASSERT_FALSE(Body->bAlive);
    // Ten frames are 0.5 s, in which the camera must fall by more than 0.8 m.
    for (int32 Frame = 0; Frame < 10; ++Frame)
        World->Tick(Dt);
    EXPECT_LT(Body->CamPoint().Y, EyeWas - 0.8) << "the death camera drops";
    // Another 5 s, enough for the glide to end with its blend at 1.0.
    for (int32 Frame = 0; Frame < 20 * 5; ++Frame)
        World->Tick(Dt);
    EXPECT_TRUE(Body->bFloating);
    EXPECT_DOUBLE_EQ(Body->FloatBlend, 1.0);
    const FVector Glided = Body->CamPoint();
    EXPECT_NEAR(Glided.Y, Body->FloatTo.Y, 0.5);
    for (int32 Frame = 0; Frame < 20 * 3; ++Frame)
        World->Tick(Dt);
    const FVector Flown = Body->CamPoint();
    EXPECT_TRUE(Finite(Flown));
    EXPECT_GT(FVector::Dist(Flown, Glided), 1.0) << "kxfly keeps it flying";
    // The allowed box lies 1 m inside the fixture's slab, which spans X -45 to 45 and Z -95 to 55.
    EXPECT_LE(std::abs(Flown.X), 44.0);
    EXPECT_GE(Flown.Y, 2.0);
    EXPECT_LE(Flown.Y, 34.0);
    EXPECT_GE(Flown.Z, -94.0);
    EXPECT_LE(Flown.Z, 54.0);
}
