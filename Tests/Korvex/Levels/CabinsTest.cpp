// The cabins: its definition with the defaults it keeps; the grass passes
// with their shadows, the clumps kept clear of the start, the fence and the
// German front; the straw and grit; the fence's gaps; and every house a log
// cabin.

#include "Assets/KXBasis.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Three tests examine the level that Cabins() returns and change nothing in it. The first compares
// the level's definition field by field. The second finds instanced meshes by key, sums their
// instances and converts each checked position to game axes before measuring it. The third probes
// single points for a solid body. The constant below is compared exactly with a tank's yaw, so it
// needs full double precision.
constexpr double PI_D = 3.14159265358979323846;

class CabinsTest : public testing::Test
{
protected:
    const KXTest::FBuiltLevel& Cabins() const { return KXTest::SharedBuild(6); }
    // Constructed before a test body runs and destroyed after it, so it is already in place when
    // the body first calls Cabins().
    KXTest::FScopedShippedMaterials Shipped;
};

TEST_F(CabinsTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Cabins().Builder->Def;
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
        (TArray<FVector>{{-8.5, 0.1, -26.3}, {26, 0.1, -25.3}, {-32.5, 0.1, -23.3}, {12.5, 0.1, -28.4}}));
    EXPECT_EQ(D.FlankObjective, "Get through the log fence and flank the Germans");
    EXPECT_EQ(D.TakeObjective, "Take the cabins");
    EXPECT_EQ(D.ParTime, 330.0);
    // An assertion, because the lines below index both spots and must not run on a shorter array.
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Team, 0);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(9, 0.1, 50));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(8, 0.1, -41));
    // Exact comparison: a yaw written as 3.14159 would fail.
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    const struct
    {
        const char* Name;
        FVector Pos;
    } Marks[] = {{"lm_cabin", {-8.5, 0, -32}}, {"lm_cabin", {26, 0, -31}}, {"lm_cabin", {-32.5, 0, -29}},
                 {"lm_rock", {-37, 0, -8}},    {"lm_logs", {-15, 0, 0}},   {"lm_logs", {11, 0, 0}},
                 {"lm_logs", {36, 0, 0}}};
    ASSERT_EQ(D.Landmarks.Num(), 7);
    for (int32 I = 0; I < 7; ++I)
    {
        EXPECT_EQ(D.Landmarks[I].Name, Marks[I].Name);
        EXPECT_EQ(D.Landmarks[I].Pos, Marks[I].Pos);
        // The radius follows from the position in the table: entries 0 to 2, the cabins, have 9,
        // and the rock and logs after them have 7. Reordering the landmarks therefore breaks this
        // check as well as the names.
        EXPECT_EQ(D.Landmarks[I].Radius, I < 3 ? 9.0 : 7.0);
    }
    EXPECT_EQ(D.Intro, "The yard again, and a camp of toy-log cabins. The Germans are dug in behind sandbags "
                       "past the log fence:\npin them from your side of it and get round through the gaps.");
    EXPECT_EQ(D.Victory, "The cabins are yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_park.jpg");

    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));
    // Seven entries, as many as there are posts and defenders.
    EXPECT_EQ(D.PostWeapons, (TArray<FString>{"g43", "mg42", "mp40", "schreck", "g43", "g43", "g43"}));
    EXPECT_EQ(D.FallBackAt, 3);
    EXPECT_EQ(D.FiringLine, 30.0);
    EXPECT_FALSE(D.bRoad);
    EXPECT_FALSE(D.bTruckRoute);
    EXPECT_EQ(D.SunPitch, -58.0);
    EXPECT_EQ(D.SunYaw, 32.0);
    EXPECT_EQ(D.SunIntensity, 0.85);
    EXPECT_EQ(D.SkyYaw, 0.0);
    EXPECT_FALSE(D.bFog);
    EXPECT_FALSE(D.bSnow);
}

TEST_F(CabinsTest, GrassStrawAndGritInTheirPasses)
{
    // Straw alone has bend 0, so the bend-0 mesh holds exactly the straw.
    int32 Straw = 0;
    for (const UInstancedStaticMeshComponent* C : KXTest::InstancedByKey(Cabins(), "blade_0"))
    {
        EXPECT_FALSE(C->CastShadow);
        // Summed over the components, so the total holds however many batches the straw is split
        // into.
        Straw += C->GetInstanceCount();
        for (int32 I = 0; I < C->GetInstanceCount(); ++I)
            EXPECT_EQ(C->GetCustomDataValue(I, 3), 1.0f);
    }
    EXPECT_EQ(Straw, 7000);

    int32 Shadowed = 0;
    int32 Unshadowed = 0;
    int32 Clumped = 0;
    // This shorter key also matches the blade_0 meshes, so the straw is counted again here, among
    // the unshadowed blades.
    for (const UInstancedStaticMeshComponent* C : KXTest::InstancedByKey(Cabins(), "blade_"))
    {
        // The shadow flag separates the passes. Blades without a shadow are only counted; their
        // positions are not checked.
        if (!C->CastShadow)
        {
            Unshadowed += C->GetInstanceCount();
            continue;
        }
        Shadowed += C->GetInstanceCount();
        for (int32 I = 0; I < C->GetInstanceCount(); ++I)
        {
            FTransform Xform;
            C->GetInstanceTransform(I, Xform, true);
            const FVector At = KX::GamePoint(Xform.GetLocation());
            // Blades outside this rectangle are taken for the ring and skipped. A clump blade that
            // spills over the edge is skipped too, which is why the totals below allow a small
            // surplus.
            if (!(At.Z < 57.5 && std::abs(At.X) < 44.0 && At.Z > -47.0))
                continue;
            // A clump blade: at most 1.3 m from a centre kept clear of the
            // start, the fence line and the German front.
            ++Clumped;
            // The centre keeps 9 m from the start and a blade strays up to 1.3 m from it, so a
            // blade may come as near as 7.7 m. The last term absorbs rounding.
            EXPECT_GE(FVector::Dist(FVector(At.X, 0.0, At.Z), FVector(0, 0.1, 42)), 9.0 - 1.3 - 1e-9);
            // The same reasoning about the fence at z 0: 3.0 less 1.3 leaves 1.7 m free on both
            // sides.
            EXPECT_GE(std::abs(At.Z), 3.0 - 1.3 - 1e-9);
            // The German front shrunk by a blade's reach, to z between -22.7 and -4.3 and x within
            // 30.7. A blade in there could only come from a centre inside the forbidden ground.
            EXPECT_FALSE(-24.0 + 1.3 < At.Z && At.Z < -3.0 - 1.3 && std::abs(At.X) < 32.0 - 1.3)
                << At.X << " " << At.Z;
        }
    }
    // The ring holds 60,000; the clumps the rest, a few of their blades
    // spilling past the field's edge among the ring's.
    EXPECT_GE(Shadowed - 60000, Clumped);
    // The surplus is the clump blades that fell outside the rectangle above.
    EXPECT_LE(Shadowed - 60000 - Clumped, 50);
    EXPECT_GE(Clumped, 30 * 10);
    // The 7,000 are the straw, the 60,000 the rest of the blades that cast no shadow.
    EXPECT_EQ(Unshadowed, 60000 + 7000);

    EXPECT_EQ(KXTest::InstancesByKey(Cabins(), "grit_7"), 12000);
}

TEST_F(CabinsTest, TheFenceHasThreeGapsAndEveryHouseIsALogCabin)
{
    struct FSpot
    {
        const char* What;
        FVector At;
        bool bSolid;
    };
    // Each gap is probed near its middle. The edge probe at x -31.9 lies 0.1 m inside the gap that
    // begins at -32, so a fence body reaching further than that into the gap fails.
    const FSpot Spots[] = {
        {"fence piece 1", {-38, 1.4, 0}, true},   {"fence piece 2", {-15, 2.5, 0}, true},
        {"fence piece 3", {11, 0.3, 0}, true},    {"fence piece 4", {43.5, 1.4, 0}, true},
        {"gap -32 to -24", {-28, 1.4, 0}, false}, {"gap -6 to 4", {-1, 1.4, 0}, false},
        {"gap 18 to 28", {23, 1.4, 0}, false},    {"gap edge", {-31.9, 1.4, 0}, false},
        {"flagpole", {15, 5, -40}, true},         {"flag", {16.4, 6.1, -40}, false},
        {"crate", {4.5, 0.65, 30}, true},
    };
    for (const FSpot& S : Spots)
        EXPECT_EQ(KXTest::InBody(Cabins(), S.At), S.bSolid) << S.What;
    EXPECT_EQ(KXTest::CountLogCabins(Cabins()), 7);
}
} // namespace
