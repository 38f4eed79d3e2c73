// The town: its definition as one table with the defaults it keeps, and the
// counts that show its build ran as laid out: 27 houses, every one a log
// cabin; 260 beads, 20 of them large; the lawn's 16,000 blades; furniture
// with no bodies and a lamp with them.

#include "Assets/KXBasis.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Written out to double precision, since the German tank's yaw is compared for exact equality.
constexpr double PI_D = 3.14159265358979323846;

class TownTest : public testing::Test
{
protected:
    // Level 1 is the town. The tests bind the result by reference and read the definition and the
    // components straight from that build.
    const KXTest::FBuiltLevel& Town() const { return KXTest::SharedBuild(1); }
    KXTest::FScopedShippedMaterials Shipped;
};

TEST_F(TownTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Town().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 40));
    // The posts are compared as a whole array, so their order counts: the excluded posts further
    // down are indices into this list, and the weapons follow it one for one.
    EXPECT_EQ(D.Posts, (TArray<FVector>{{-5, 0.1, -21.6},
                                        {-2, 0.1, -21.6},
                                        {2.5, 0.1, -27.4},
                                        {10.5, 0.1, -24},
                                        {-11, 0.1, -33},
                                        {-22, 0.1, -10},
                                        {22, 0.1, -8}}));
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(
        D.FallBackPosts,
        (TArray<FVector>{{-7.6, 0.1, -42.4}, {7.6, 0.1, -42.4}, {15.7, 0.1, -42.8}, {-22.2, 0.1, -42.8}}));
    EXPECT_EQ(D.FlankObjective, "Flank the Germans dug in at the square");
    EXPECT_EQ(D.TakeObjective, "Take the church");
    EXPECT_EQ(D.ParTime, 330.0);
    // The town is the one of the three definitions tested this way that has a road, so its road
    // point is checked too. The point has the same x as the start and lies 176 - 40 = 136 m
    // further along +z.
    EXPECT_TRUE(D.bRoad);
    EXPECT_EQ(D.RoadPoint, FVector(0, 0, 176));
    // The count must hold before the spots are indexed. The two tanks are half a turn apart, yaw 0
    // for team 0 and pi for team 1.
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Team, 0);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(2, 0.1, 49));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(-15, 0.1, -39));
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    ASSERT_EQ(D.Landmarks.Num(), 2);
    EXPECT_EQ(D.Landmarks[0].Name, "lm_fountain");
    EXPECT_EQ(D.Landmarks[0].Pos, FVector(0, 0, -32));
    EXPECT_EQ(D.Landmarks[0].Radius, 8.0);
    EXPECT_EQ(D.Landmarks[1].Name, "lm_church");
    EXPECT_EQ(D.Landmarks[1].Pos, FVector(0, 0, -44));
    EXPECT_EQ(D.Landmarks[1].Radius, 15.0);
    EXPECT_EQ(D.Intro,
              "In through the back door and across the playroom floor.\nThe Germans are dug in across the "
              "mouth of the church square: pin them from the street and find a way round.");
    EXPECT_EQ(D.Victory, "The town is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_room.jpg");

    // Kept: what the level does not set, whatever the scene had put there.
    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));
    EXPECT_EQ(D.PostWeapons, (TArray<FString>{"g43", "mg42", "mp40", "schreck", "g43", "g43", "g43"}));
    EXPECT_EQ(D.FallBackAt, 3);
    EXPECT_EQ(D.FiringLine, 30.0);
    EXPECT_FALSE(D.bTruckRoute);
    // The patio and the picnic have suns of their own; the town stays with this one, so a change
    // to the default sun shows up here.
    EXPECT_EQ(D.SunPitch, -58.0);
    EXPECT_EQ(D.SunYaw, 32.0);
    EXPECT_EQ(D.SunIntensity, 0.85);
    EXPECT_EQ(D.SkyYaw, 0.0);
    EXPECT_FALSE(D.bFog);
    EXPECT_EQ(D.FogDensity, 0.0);
    EXPECT_FALSE(D.bSnow);
}

TEST_F(TownTest, HasItsHousesBeadsAndLawn)
{
    const KXTest::FBuiltLevel& T = Town();
    EXPECT_EQ(KXTest::CountLogCabins(T), 27);

    // The beads must be one batch of exactly 260, as the loop below reads that batch by index from
    // 0 to 259. Both checks therefore stop the test.
    const TArray<UInstancedStaticMeshComponent*> Beads = KXTest::InstancedByKey(T, "sph_1.000_12_6");
    ASSERT_EQ(Beads.Num(), 1);
    ASSERT_EQ(Beads[0]->GetInstanceCount(), 260);
    int32 Large = 0;
    for (int32 I = 0; I < 260; ++I)
    {
        FTransform Xform;
        Beads[0]->GetInstanceTransform(I, Xform, true);
        // The mesh is a sphere scaled per instance, and the scale along x is taken as the bead's
        // radius.
        const double R = Xform.GetScale3D().X;
        const bool bLarge = R > 0.17;
        // Each thirteenth bead is large, beginning with bead 0: 0, 13, 26 and so on to 247, which
        // makes 260 / 13 = 20. The order in which the build adds its beads therefore matters, not
        // just how many there are of each size.
        EXPECT_EQ(bLarge, I % 13 == 0) << I;
        Large += bLarge ? 1 : 0;
        // A centre as high as the radius puts the lowest point at y 0: a bead of radius 0.2 must
        // have its centre at 0.2.
        EXPECT_NEAR(KX::GamePoint(Xform.GetLocation()).Y, R, 1e-9); // resting on the rug
    }
    EXPECT_EQ(Large, 20);

    // The number is summed over the components whose key matches, and the loop then holds each of
    // those to casting no shadow.
    EXPECT_EQ(KXTest::InstancesByKey(T, "blade_"), 16000);
    for (const UInstancedStaticMeshComponent* Grass : KXTest::InstancedByKey(T, "blade_"))
        EXPECT_FALSE(Grass->CastShadow);
}

TEST_F(TownTest, FurnitureHasNoBodiesButTheLampHas)
{
    const KXTest::FBuiltLevel& T = Town();
    struct FSpot
    {
        const char* What;
        FVector At;
        bool bSolid;
    };
    // The entries with false guard against furniture being given bodies, those with true against
    // losing them. The fountain is probed at its landmark's x and z, and the church tower 4 m
    // behind the church's landmark, at z -48 against -44.
    const FSpot Spots[] = {
        {"chest of drawers", {96, 11, -40}, false},
        {"bed", {-150, 15, -25}, false},
        {"table top", {135, 26.5, 62}, false},
        {"chair", {96, 16, 78}, false},
        {"ball", {56, 5, 34}, false},
        {"door", {16, 37.5, 133.5}, false},
        {"lamp shade", {-150, 37, 52}, true},
        {"fountain", {0, 0.45, -32}, true},
        {"toy block", {13.6, 0.6, -24.2}, true},
        {"church tower", {0, 10, -48}, true},
    };
    // The name goes into the message because a failure would otherwise show just true against
    // false, with nothing to say which spot it was.
    for (const FSpot& S : Spots)
        EXPECT_EQ(KXTest::InBody(T, S.At), S.bSolid) << S.What;
}
} // namespace
