// The farm: its definition with the defaults it keeps; its 13 cabbages in
// three mesh groups by index; the wheat, the pasture clumps and the long
// grass, each pass where it belongs; the eleven animals in table order; and
// what is solid and what is only seen.

#include "Assets/KXBasis.h"
#include "KXAnimal.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The tests read the level that Farm() returns, each from a different side: the definition's
// fields, the instanced cabbages and grass, the list of animals, and point probes for solid
// bodies. Instance() serves both instance tests by turning an engine transform into a game point
// and one scale. That scale is a cabbage's size factor in one test and a blade's height in the
// other. Several checks depend on the order in which the level placed things, not just on how many
// there are.
constexpr double PI_D = 3.14159265358979323846;

class FarmTest : public testing::Test
{
protected:
    const KXTest::FBuiltLevel& Farm() const { return KXTest::SharedBuild(4); }
    // Built anew for each test and in place before the body first asks for the level.
    KXTest::FScopedShippedMaterials Shipped;
};

// The game point and uniform scale of instance I.
void Instance(const UInstancedStaticMeshComponent* C, int32 I, FVector& At, double& Scale)
{
    FTransform Xform;
    C->GetInstanceTransform(I, Xform, true);
    At = KX::GamePoint(Xform.GetLocation());
    // Only the Z scale is read. It lies along the game's up axis, so for a blade, which need not
    // be scaled uniformly, it gives the height.
    Scale = Xform.GetScale3D().Z;
}

TEST_F(FarmTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Farm().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 44));
    EXPECT_EQ(D.Posts, (TArray<FVector>{{-12, 0.1, -13.8},
                                        {9, 0.1, -13.8},
                                        {0, 0.1, -20.2},
                                        {-25, 0.1, -13.8},
                                        {28, 0.1, -13.8},
                                        {-20.5, 0.1, -8.8},
                                        {34.5, 0.1, -8.8}}));
    // Guards the indexing below against a shorter array.
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Team, 0);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(2, 0.1, 52));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(3, 0.1, -41));
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    EXPECT_EQ(D.Intro, "The vegetable garden. The Germans are dug in behind the brick wall of the toy farm:\n"
                       "pin them from the seedlings and get round through the gaps in the boards.");
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_EQ(
        D.FallBackPosts,
        (TArray<FVector>{{-2, 0.1, -32.9}, {13.1, 0.1, -25.3}, {-15.5, 0.1, -26.2}, {-26, 0.1, -22.2}}));
    EXPECT_EQ(D.FlankObjective, "Flank the Germans dug in at the yard wall");
    EXPECT_EQ(D.TakeObjective, "Take the farmyard");
    EXPECT_EQ(D.ParTime, 330.0);
    EXPECT_EQ(D.Victory, "The farm is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_farm.jpg");

    EXPECT_TRUE(D.Landmarks.IsEmpty());
    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));
    // One weapon for each of the seven posts, compared in order.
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

TEST_F(FarmTest, CabbagesFallIntoThreeMeshGroupsByIndex)
{
    const KXTest::FBuiltLevel& F = Farm();
    // Variant 11 holds cabbages 0, 3, 6, 9, 12; 18 holds 1, 4, 7, 10; 25 holds 2, 5, 8, 11.
    struct FGroup
    {
        const char* Key;
        int32 Count;
        // The last members are cabbages 12, 10 and 11 in that order, so the three placed by hand
        // come after the ten field cabbages, 0 to 9.
        FVector LastAt; // the group's last cabbage, placed by hand
        double LastSize;
    };
    // A cabbage's index modulo 3 picks its variant, 11, 18 or 25. Thirteen cabbages then divide
    // into 5, 4 and 4.
    const FGroup Groups[] = {
        {"cabbage_11", 5, {-37, 0, -42}, 4.5},
        {"cabbage_18", 4, {-14, 0, 31}, 2.6},
        {"cabbage_25", 4, {4, 0, -45}, 5.5},
    };
    for (const FGroup& G : Groups)
    {
        SCOPED_TRACE(G.Key);
        const TArray<UInstancedStaticMeshComponent*> Found = KXTest::InstancedByKey(F, G.Key);
        // One component per key and an exact count are required before the code below indexes
        // either.
        ASSERT_EQ(Found.Num(), 1);
        ASSERT_EQ(Found[0]->GetInstanceCount(), G.Count);
        EXPECT_TRUE(Found[0]->CastShadow);
        FVector At;
        double Scale = 0.0;
        Instance(Found[0], G.Count - 1, At, Scale);
        EXPECT_NEAR(FVector::Dist(At, G.LastAt), 0.0, 1e-9);
        // The mesh is scaled by 0.44 of the cabbage's size: 4.5 gives 1.98, 2.6 gives 1.144 and
        // 5.5 gives 2.42.
        EXPECT_NEAR(Scale, 0.44 * G.LastSize, 1e-9);
        // The field cabbages of the first three of each group stand in the east columns.
        for (int32 I = 0; I < 3; ++I)
        {
            // Reuses At and Scale, so the checks on the last cabbage have to come before this
            // loop.
            Instance(Found[0], I, At, Scale);
            EXPECT_GE(At.X, 14.0);
            EXPECT_GE(At.Z, 29.0);
            // Dividing by 0.44 recovers the size, which must lie between 2.5 and 3.1. The extra
            // 0.00001 absorbs rounding at the ends of that range.
            EXPECT_NEAR(Scale / 0.44, 2.8, 0.30001);
            // Probes half a metre above the cabbage's base, so a cabbage that is drawn but has no
            // body fails.
            EXPECT_TRUE(KXTest::InBody(F, At + FVector(0, 0.5, 0)));
        }
        // A colour of its own per cabbage, near white.
        const TArray<float>& Custom = Found[0]->GetCustomData();
        // Four floats per instance, stored one instance after another.
        ASSERT_EQ(Custom.Num(), 4 * G.Count);
        // Offsets 0 and 4 are the first float of the first and second cabbage, so this fails if
        // both were given the same colour.
        EXPECT_NE(Custom[0], Custom[4]);
        EXPECT_GE(Custom[1], 0.9f);
    }
}

TEST_F(FarmTest, WheatClumpsAndLongGrassStandWhereTheyBelong)
{
    int32 Wheat = 0;
    int32 Clumps = 0;
    int32 Long = 0;
    for (const UInstancedStaticMeshComponent* C : KXTest::InstancedByKey(Farm(), "blade_"))
    {
        EXPECT_FALSE(C->CastShadow);
        for (int32 I = 0; I < C->GetInstanceCount(); ++I)
        {
            FVector At;
            double Height = 0.0;
            Instance(C, I, At, Height);
            // Height is tested first because the long grass stands on all sides of the field and
            // some of it would otherwise pass for wheat or clumps by its z. What remains is
            // divided at z 21, wheat below and pasture clumps above.
            if (Height > 5.0)
            {
                ++Long;
                // Long grass must stay outside the whole field. One blade within x 46.5 and
                // between z -50.5 and 61 fails.
                EXPECT_FALSE(std::abs(At.X) < 46.5 && -50.5 < At.Z && At.Z < 61.0) << At.X << " " << At.Z;
            }
            else if (At.Z < 21.0)
            {
                ++Wheat;
                // Leaves a lane 8.4 m wide along x 0 free of wheat.
                EXPECT_GE(std::abs(At.X), 4.2);
                EXPECT_LE(Height, 1.35 + 1e-9);
            }
            else
            {
                ++Clumps;
                // A clump's centre keeps 3.6 m from the middle of the track and its blades stray
                // up to 1 m, so a blade may come as near as 2.6 m.
                EXPECT_GE(std::abs(At.X), 3.6 - 1.0 - 1e-9);
                EXPECT_LE(Height, 1.0 + 1e-9);
            }
        }
    }
    // Wheat and long grass have fixed totals, so a blade sorted into the wrong class shows up
    // here. The clumps have only a lower bound, 4,200.
    EXPECT_EQ(Wheat, 60000);
    EXPECT_EQ(Long, 26000);
    EXPECT_GT(Clumps, 14 * 300);
}

TEST_F(FarmTest, ElevenAnimalsInTableOrder)
{
    struct FRow
    {
        bool bHorse;
        FVector At;
    };
    // Seven animals that are not horses, then four horses. The loop compares by index, so the same
    // animals in another order would fail.
    const FRow Rows[] = {
        {false, {-18, 0, 45}},   {false, {-25, 0, 51}},    {false, {-37, 0, 43.5}}, {false, {-13, 0, 53}},
        {false, {-31, 0, 26.5}}, {false, {-8.5, 0, 47}},   {false, {36, 0, 26.5}},  {true, {-19.6, 0, 30.2}},
        {true, {-38, 0, 53}},    {true, {29.5, 0, -23.6}}, {true, {22, 0, 53}},
    };
    const TArray<AKXAnimal*>& Animals = Farm().Builder->Animals;
    ASSERT_EQ(Animals.Num(), 11);
    for (int32 I = 0; I < 11; ++I)
    {
        SCOPED_TRACE(I);
        EXPECT_EQ(Animals[I]->bHorse, Rows[I].bHorse);
        // Exact equality, so the animals must still stand where they were placed, with no movement
        // and no lift off the ground.
        EXPECT_EQ(Animals[I]->Pos, Rows[I].At);
        EXPECT_TRUE(Animals[I]->bAlive);
    }
}

TEST_F(FarmTest, FencesWallPotsAndStakeAreSolidTheRestOnlySeen)
{
    struct FSpot
    {
        const char* What;
        FVector At;
        bool bSolid;
    };
    // Solid things are paired with near neighbours that must let a soldier through: the wall and
    // its gap, the fence and the bank a metre from it, the barn and its door. A body that is too
    // large fails on the second of a pair, a missing one on the first.
    const FSpot Spots[] = {
        {"west boundary fence", {-44.5, 2, 10}, true},
        {"north field fence", {-10, 2, 22}, true},
        {"gap in the north field fence", {-28.4, 1, 22}, false},
        {"gateway at the track", {0, 1, -6}, false},
        {"brick wall", {-11.7, 0.6, -12.4}, true},
        {"gap in the brick wall", {-18.7, 0.6, -12.4}, false},
        {"large pot", {-25.5, 4, -31.5}, true},
        {"stake", {-28, 20, 40.6}, true},
        {"barn", {24, 3, -33}, true},
        {"track", {0, 0.05, 40}, false},
        {"bank beside a fence", {-10, 0.3, 23.05}, false},
        {"barn door", {14.7, 2.3, -33}, false},
        {"open gate leaf", {-4.6, 0.85, 24.3}, false},
        {"wheat", {-20, 0.5, 8}, false},
    };
    // The expectation is not fatal, so one run reports each wrong spot by name.
    for (const FSpot& S : Spots)
        EXPECT_EQ(KXTest::InBody(Farm(), S.At), S.bSolid) << S.What;
}
} // namespace
