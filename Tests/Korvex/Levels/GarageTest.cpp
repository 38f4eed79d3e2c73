// The garage: its definition with the defaults it keeps; the row of nuts
// that repeated addition lays down; the washers and grit; the plank's gaps;
// and which of the giant clutter is solid.

#include "Assets/KXBasis.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The tests check the level that Garage() returns against positions and counts worked out by hand.
// Point probes decide what is solid, for the row of nuts as well as for the large clutter. Mesh
// keys, which spell out a shape's dimensions, serve to count the nuts and to find the washers and
// grit. InstanceAt reads single instances in engine axes, and its callers convert the location to
// game axes. For the grit, the order of the instances matters too.
constexpr double PI_D = 3.14159265358979323846;

class GarageTest : public testing::Test
{
protected:
    const KXTest::FBuiltLevel& Garage() const { return KXTest::SharedBuild(5); }
    // Set up for each test before its body runs, and so before the level is asked for.
    KXTest::FScopedShippedMaterials Shipped;
};

FTransform InstanceAt(const UInstancedStaticMeshComponent* C, int32 I)
{
    FTransform Xform;
    C->GetInstanceTransform(I, Xform, true);
    return Xform;
}

TEST_F(GarageTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Garage().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 42));
    EXPECT_EQ(D.Posts, (TArray<FVector>{{-20, 0.1, -6.5},
                                        {-8, 0.1, -10},
                                        {2, 0.1, -14},
                                        {16, 0.1, -10.5},
                                        {27, 0.1, -6.5},
                                        {-28, 0.1, -17},
                                        {10, 0.1, -21}}));
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(
        D.FallBackPosts,
        (TArray<FVector>{{-6.9, 0.1, -28.4}, {7.1, 0.1, -28.4}, {-24.5, 0.1, -30.6}, {22.5, 0.1, -30.2}}));
    EXPECT_EQ(D.FlankObjective, "Get past the plank and flank the Germans at the sandbags");
    EXPECT_EQ(D.TakeObjective, "Take the toolbox and the paint tins");
    EXPECT_EQ(D.ParTime, 330.0);
    // The lines below index both spots, so a shorter array has to stop the test here.
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Team, 0);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(9, 0.1, 50));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(2, 0.1, -41));
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    // Unlike a rule by index, each row carries its own radius, because the two cans differ: 9 and
    // 7.
    const struct
    {
        const char* Name;
        FVector Pos;
        double Radius;
    } Marks[] = {{"lm_brick", {0, 0, -28}, 8},
                 {"lm_can", {25, 0, -33}, 9},
                 {"lm_can", {-29, 0, 17}, 7},
                 {"lm_bucket", {31, 0, 24}, 8}};
    ASSERT_EQ(D.Landmarks.Num(), 4);
    for (int32 I = 0; I < 4; ++I)
    {
        EXPECT_EQ(D.Landmarks[I].Name, Marks[I].Name);
        EXPECT_EQ(D.Landmarks[I].Pos, Marks[I].Pos);
        EXPECT_EQ(D.Landmarks[I].Radius, Marks[I].Radius);
    }
    EXPECT_EQ(D.Intro, "The garage floor. The Germans are dug in behind sandbags beyond the plank:\n"
                       "pin them from the bricks and get round through the gaps.");
    EXPECT_EQ(D.Victory, "The garage is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_room.jpg");
    // The garage sets a sun of its own in these three fields, while the farm and the cabins keep
    // -58, 32 and 0.85.
    EXPECT_EQ(D.SunPitch, -52.0);
    EXPECT_EQ(D.SunYaw, -38.0);
    EXPECT_EQ(D.SunIntensity, 1.3);

    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));
    EXPECT_EQ(D.PostWeapons, (TArray<FString>{"g43", "mg42", "mp40", "schreck", "g43", "g43", "g43"}));
    EXPECT_EQ(D.FallBackAt, 3);
    EXPECT_EQ(D.FiringLine, 30.0);
    EXPECT_FALSE(D.bRoad);
    EXPECT_FALSE(D.bTruckRoute);
    EXPECT_EQ(D.SkyYaw, 0.0);
    EXPECT_FALSE(D.bFog);
    EXPECT_FALSE(D.bSnow);
}

TEST_F(GarageTest, TheNutRowHasItsTwentyFourNutsOnTheirRows)
{
    // Every nut of the row is a solid hexagon 1.05 m across: 13 at z -22.7
    // from x -42 to -1.2, 11 at z -24.3 from 2.2 to 43 (none at 18.6 to 23.4).
    const double Front[] = {-42, -38.6, -35.2, -31.8, -28.4, -25, -21.6, -18.2, -14.8, -11.4, -8, -4.6, -1.2};
    // The nuts continue at the front row's spacing of 3.4 m. From 2.2 that gives thirteen places
    // up to 43, of which 19.2 and 22.6 are left out, so eleven remain.
    const double Back[] = {2.2, 5.6, 9, 12.4, 15.8, 26, 29.4, 32.8, 36.2, 39.6, 43};
    for (const double X : Front)
    {
        EXPECT_TRUE(KXTest::InBody(Garage(), FVector(X, 0.4, -22.7))) << X;
        // The same x on the other row must be free, so a nut laid on the wrong row, or on both,
        // fails.
        EXPECT_FALSE(KXTest::InBody(Garage(), FVector(X, 0.4, -24.3))) << X;
    }
    for (const double X : Back)
    {
        EXPECT_TRUE(KXTest::InBody(Garage(), FVector(X, 0.4, -24.3))) << X;
        EXPECT_FALSE(KXTest::InBody(Garage(), FVector(X, 0.4, -22.7))) << X;
    }
    // These probes lie 0.2 m from the places left out, 19.2 and 22.6, so a nut standing on either
    // row there would be hit.
    for (const double X : {19.0, 22.4})
        for (const double Z : {-22.7, -24.3})
            EXPECT_FALSE(KXTest::InBody(Garage(), FVector(X, 0.4, Z))) << X;

    // Every nut is a hexagonal prism of its own mesh: the row's and the five
    // others, eight-sided keys excluded.
    int32 Row = 0;
    TArray<UStaticMeshComponent*> Meshes;
    Garage().Builder->Host->GetComponents(Meshes);
    for (const UStaticMeshComponent* M : Meshes)
    {
        // Find returns null for a mesh that has no key, hence the null test in the next line.
        const FString* Key = Garage().Keys.Find(M->GetStaticMesh());
        // The expected key is formatted from the same product as the nut's height. 0.85 × 1.05 is
        // 0.8925, and its third decimal depends on how the double rounds, so a key typed by hand
        // could miss. The final 6 is the number of sides.
        Row += Key && *Key == FString::Printf("cyl_%.3f_%.3f_%.3f_%d", 1.05, 1.05, 0.85 * 1.05, 6) ? 1 : 0;
    }
    // Components are counted, not instances: each nut has a mesh component of its own.
    EXPECT_EQ(Row, 24);
}

TEST_F(GarageTest, WashersAndGritLieOnTheFloor)
{
    const TArray<UInstancedStaticMeshComponent*> Washers =
        KXTest::InstancedByKey(Garage(), "cyl_1.000_1.000_1.000_12");
    ASSERT_EQ(Washers.Num(), 1);
    // Fatal, because the loop below reads exactly 260 instances.
    ASSERT_EQ(Washers[0]->GetInstanceCount(), 260);
    EXPECT_FALSE(Washers[0]->CastShadow);
    for (int32 I = 0; I < 260; ++I)
    {
        const FTransform X = InstanceAt(Washers[0], I);
        const FVector At = KX::GamePoint(X.GetLocation());
        // The height of the washer's middle. With a thickness of 0.05 it spans y 0.005 to 0.055
        // and so lies just above the floor.
        EXPECT_NEAR(At.Y, 0.03, 1e-12);
        EXPECT_NEAR(X.GetScale3D().Z, 0.05, 1e-12); // thickness along the game's Y
        EXPECT_LE(std::abs(At.X), 44.0);
    }

    const TArray<UInstancedStaticMeshComponent*> Grit = KXTest::InstancedByKey(Garage(), "grit_7");
    ASSERT_EQ(Grit.Num(), 1);
    ASSERT_EQ(Grit[0]->GetInstanceCount(), 5000);
    int32 OutsideBand = 0;
    for (int32 I = 0; I < 5000; ++I)
    {
        const FVector At = KX::GamePoint(InstanceAt(Grit[0], I).GetLocation());
        // The first 2,200 grains form a band from z -1.5 up to 8. They are known only by their
        // index, so the level must place them before the scattered ones.
        if (I < 2200)
        {
            EXPECT_GE(At.Z, -1.5);
            EXPECT_LT(At.Z, 8.0);
        }
        else
            OutsideBand += At.Z < -1.5 || At.Z >= 8.0 ? 1 : 0;
        // A grain's height above the floor lies between 0.003 and 0.0105 m.
        EXPECT_GT(At.Y, 0.15 * 0.02 - 1e-12);
        EXPECT_LT(At.Y, 0.15 * 0.07);
    }
    // More than 2,000 of the 2,800 must lie outside the band, which fails if the second group were
    // confined to it as well.
    EXPECT_GT(OutsideBand, 2000);
}

TEST_F(GarageTest, ThePlankGapsAreFreeAndOnlyTheFieldsClutterIsSolid)
{
    struct FSpot
    {
        const char* What;
        FVector At;
        bool bSolid;
    };
    // The edge probe at x -28.9 is 0.1 m inside the gap that begins at -29, so it catches a plank
    // that reaches too far. From the car body on, the objects stand at least 72 m out in x or 141
    // m in z, beyond the field, and must have no body.
    const FSpot Spots[] = {
        {"plank, west", {-36.5, 1.5, 3}, true},   {"plank, east", {34.5, 1.5, 3}, true},
        {"gap -29 to -23", {-26, 1.5, 3}, false}, {"gap -9 to -1", {-5, 1.5, 3}, false},
        {"gap 17 to 25", {21, 1.5, 3}, false},    {"gap edge", {-28.9, 1.5, 3}, false},
        {"brick", {-10, 1.1, 31}, true},          {"spanner shaft", {-20, 0.45, 12}, true},
        {"paint tin", {-29, 3, 17}, true},        {"bucket", {31, 2.65, 24}, true},
        {"cone", {-39.5, 8, 45}, true},           {"screwdriver handle", {10.3937, 1.3, 16.571}, true},
        {"toolbox", {-25, 3.75, -36}, true},      {"car body", {98, 16.5, 10}, false},
        {"shelf", {52, 48, -141}, false},         {"workbench", {-72, 31, -137}, false},
        {"pegboard", {-72, 60, -148.4}, false},   {"drum", {-104, 16, -62}, false},
        {"tyres", {-98, 4, 78}, false},           {"jerry can", {-76, 8.5, 96}, false},
        {"shelf tin", {-4, 27, -141}, false},
    };
    // Each spot is checked even after a failure, and its name tells which one was wrong.
    for (const FSpot& S : Spots)
        EXPECT_EQ(KXTest::InBody(Garage(), S.At), S.bSolid) << S.What;
}
} // namespace
