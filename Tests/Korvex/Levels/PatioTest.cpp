// The patio: its definition with the defaults it keeps; the two lawn rings
// round the patio; the paver walls with their cut ends and the gaps between
// them; the trays, pots and the rest of the cover.

#include "Assets/KXBasis.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The tank yaws are compared with EXPECT_EQ and no tolerance, so this needs the full precision of
// a double: a float's pi would not be equal.
constexpr double PI_D = 3.14159265358979323846;

// GoogleTest makes a new fixture for each test, so Shipped is constructed before the test body
// first asks for the level and lives until the body has ended.
class PatioTest : public testing::Test
{
protected:
    const KXTest::FBuiltLevel& Patio() const { return KXTest::SharedBuild(9); }
    KXTest::FScopedShippedMaterials Shipped;
};

TEST_F(PatioTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Patio().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 42));
    EXPECT_EQ(D.Posts, (TArray<FVector>{{-21, 0.1, -6.5},
                                        {-8, 0.1, -10.5},
                                        {2, 0.1, -14.5},
                                        {16, 0.1, -11},
                                        {27, 0.1, -6.5},
                                        {-29, 0.1, -17.5},
                                        {10, 0.1, -21.5}}));
    // An ASSERT, because the lines below index both spots: with fewer than two the test must stop
    // here.
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Team, 0);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(9, 0.1, 50));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(8, 0.1, -41));
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    // The landmarks are matched by index, so their order is checked along with their names, places
    // and radii.
    const struct
    {
        const char* Name;
        FVector Pos;
        double Radius;
    } Marks[] = {{"lm_bucket", {31, 0, 24}, 8}, {"lm_brick", {-14, 0, 27}, 7}, {"lm_rock", {-36, 0, -8}, 7}};
    ASSERT_EQ(D.Landmarks.Num(), 3);
    for (int32 I = 0; I < 3; ++I)
    {
        EXPECT_EQ(D.Landmarks[I].Name, Marks[I].Name);
        EXPECT_EQ(D.Landmarks[I].Pos, Marks[I].Pos);
        EXPECT_EQ(D.Landmarks[I].Radius, Marks[I].Radius);
    }
    EXPECT_EQ(D.Intro, "The patio. The Germans are dug in behind seed trays past the stacked pavers:\n"
                       "pin them from the slabs this side and get round through the gaps.");
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_EQ(D.FallBackPosts,
              (TArray<FVector>{{-20, 0.1, -28.4}, {2, 0.1, -28.9}, {19, 0.1, -28.4}, {-8, 0.1, -33.6}}));
    EXPECT_EQ(D.FlankObjective, "Get past the pavers and flank the Germans");
    EXPECT_EQ(D.TakeObjective, "Take the flowerpots");
    EXPECT_EQ(D.ParTime, 330.0);
    EXPECT_EQ(D.Victory, "The patio is yours, Sarge. That's the lot.");
    EXPECT_EQ(D.Sky, "sky_park.jpg");
    EXPECT_EQ(D.SunPitch, -48.0);
    EXPECT_EQ(D.SunYaw, -50.0);
    EXPECT_EQ(D.SunIntensity, 1.05);

    // From here on the town and the picnic expect the same values, apart from the town's road, so
    // a changed default fails in all three tests. The weapons run parallel to the seven posts.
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

TEST_F(PatioTest, TwoLawnRingsSurroundThePatio)
{
    int32 Inner = 0;
    int32 Outer = 0;
    // The blades may be spread over several components. The shadow flag picks which total a
    // component's count is added to.
    for (const UInstancedStaticMeshComponent* C : KXTest::InstancedByKey(Patio(), "blade_"))
    {
        (C->CastShadow ? Inner : Outer) += C->GetInstanceCount();
        for (int32 I = 0; I < C->GetInstanceCount(); ++I)
        {
            // The true asks for the transform in world space. GamePoint then turns it into the
            // game's axes, in which the limits below are given.
            FTransform Xform;
            C->GetInstanceTransform(I, Xform, true);
            const FVector At = KX::GamePoint(Xform.GetLocation());
            // The first check keeps blades out of the rectangle in the middle; the second ties the
            // shadow flag to a band 6 m wide round it. A blade at x 48, z 0 is in the band and
            // must cast a shadow; one at x 60, z 0 is past it and must not.
            EXPECT_FALSE(std::abs(At.X) < 45.5 && -48.5 < At.Z && At.Z < 59.0) << At.X << " " << At.Z;
            const bool bInnerBand = std::abs(At.X) < 51.5 && -54.5 < At.Z && At.Z < 65.0;
            EXPECT_EQ(bInnerBand, C->CastShadow) << At.X << " " << At.Z;
        }
    }
    // The checks in the loop would also pass with no blades at all, so the totals are pinned too.
    EXPECT_EQ(Inner, 60000);
    EXPECT_EQ(Outer, 60000);
    EXPECT_EQ(KXTest::InstancesByKey(Patio(), "grit_7"), 3500);
}

TEST_F(PatioTest, PaverWallsLeaveTheirGapsFreeFromTheGroundUp)
{
    // 81 pavers, 12 triangles each: every course cut to its wall, the tiny
    // end of the last wall's middle course left out.
    EXPECT_EQ(KXTest::TrianglesInColour(Patio(), "Tint", FLinearColor(0.95f, 0.8f, 0.7f, 1.0f)), 81 * 12);
    for (const double Y : {0.1, 1.5, 2.9, 6.0})
    {
        // Three points a gap: the middle and one near either side. The first gap is probed at
        // -28.9, -22.6 and halfway between them, -25.75.
        for (const double X : {-28.9, -25.75, -22.6, -6.9, -3.0, 0.9, 16.6, 20.5, 24.4})
            EXPECT_FALSE(KXTest::InBody(Patio(), FVector(X, Y, 3.0))) << X << " at " << Y;
        // The walls between and beside the gaps are solid at 0.1, 1.5 and 2.9 and free at 6.0, so
        // their tops lie somewhere between the last two heights.
        for (const double X : {-36.5, -14.75, 8.75, 34.25})
            EXPECT_EQ(KXTest::InBody(Patio(), FVector(X, Y, 3.0)), Y < 3.0) << X << " at " << Y;
    }

    struct FSpot
    {
        const char* What;
        FVector At;
        bool bSolid;
    };
    // The rim is probed 5.2 m from the pot's centre, at x 33.2, close to the ground. The entries
    // with false hold that no body reaches the point, as 2 cm up over the slab.
    const FSpot Spots[] = {
        {"seed tray", {-21, 0.6, -4.6}, true},   {"objective pot", {28, 5, -34}, true},
        {"pot rim", {28 + 5.2, 0.5, -34}, true}, {"planter", {-8, 1.2, -29.5}, true},
        {"watering can", {36, 4, -18}, true},    {"spout", {36, 10, -10}, false},
        {"ball", {17, 4.4, 30}, true},           {"bucket", {31, 2.65, 24}, true},
        {"patio slab", {10, 0.02, 40}, false},
    };
    for (const FSpot& S : Spots)
        EXPECT_EQ(KXTest::InBody(Patio(), S.At), S.bSolid) << S.What;
}
} // namespace
