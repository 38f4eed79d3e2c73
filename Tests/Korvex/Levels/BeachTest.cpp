// The beach: its definition as one table, the sand moulds where the
// accumulated x puts them, the second sandcastle as the first moved 40 m
// but for its tower yaws, the three gaps in the sand wall free, and the
// grit's three bands by index.

#include "Assets/KXBasis.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMeshComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks level 2 against fixed tables and against geometry measured on the components of its host
// actor. Each test reads the build through Beach() and changes nothing in it, so the tests can run
// in any order. Components are told apart by their mesh's entry in the build's Keys map or by
// where they stand. Locations pass through KX::GamePoint before they meet a value from a table,
// since components hold engine coordinates and the tables hold game metres.
constexpr double PI_D = 3.14159265358979323846;

class BeachTest : public testing::Test
{
protected:
    // Callers take a component from one call and look its mesh up in the Keys of another, so every
    // call has to yield the same build.
    const KXTest::FBuiltLevel& Beach() const { return KXTest::SharedBuild(2); }
    // The plain (not instanced) mesh components whose mesh has this cache key.
    TArray<UStaticMeshComponent*> MeshesByKey(const char* Key) const
    {
        TArray<UStaticMeshComponent*> All;
        Beach().Builder->Host->GetComponents(All);
        TArray<UStaticMeshComponent*> Out;
        for (UStaticMeshComponent* Each : All)
        {
            // Find gives null for a mesh without a key, hence the check of Found before it is
            // read. GetComponents also returns instanced components, as they derive from the plain
            // class, so the cast drops them.
            const FString* Found = Beach().Keys.Find(Each->GetStaticMesh());
            if (!Cast<UInstancedStaticMeshComponent>(Each) && Found && *Found == Key)
                Out.Add(Each);
        }
        return Out;
    }
    // gtest makes a new fixture for each test, so this scope is already open when a test body
    // first calls Beach().
    KXTest::FScopedShippedMaterials Shipped;
};

TEST_F(BeachTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Beach().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 41));
    EXPECT_EQ(D.Posts, (TArray<FVector>{{-22, 0.1, -2.4},
                                        {-9, 0.1, -8.6},
                                        {3, 0.1, -13.2},
                                        {19, 0.1, -10.6},
                                        {24, 0.1, -2.4},
                                        {-28, 0.1, -14.2},
                                        {12, 0.1, -18}}));
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(11, 0.1, 47));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(0, 0.1, -41));
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    ASSERT_EQ(D.Landmarks.Num(), 10);
    EXPECT_EQ(D.Landmarks[0].Name, "lm_bunker");
    EXPECT_EQ(D.Landmarks[1].Pos, FVector(20, 0, -31));
    EXPECT_EQ(D.Landmarks[2].Radius, 10.0);
    for (int32 I = 3; I < 10; ++I)
    {
        EXPECT_EQ(D.Landmarks[I].Name, "lm_seawall");
        // Seven marks 11 m apart: I = 3 gives x = -33, I = 6 gives 0 and I = 9 gives 33.
        EXPECT_EQ(D.Landmarks[I].Pos, FVector(-33.0 + 11.0 * (I - 3), 0, -3));
        EXPECT_EQ(D.Landmarks[I].Radius, 6.5);
    }
    EXPECT_EQ(D.Intro,
              "The beach. The Germans are dug in behind the sand wall: your squad can pin them from the "
              "wet sand,\nbut somebody has to get through a gap and round behind them.");
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_EQ(D.FiringLine, 36.0);
    EXPECT_EQ(D.FallBackPosts,
              (TArray<FVector>{{-2.6, 0.1, -29.5}, {2.6, 0.1, -29.5}, {-20, 0.1, -28.3}, {20, 0.1, -28.3}}));
    EXPECT_EQ(D.FlankObjective, "Get through the sand wall and flank the Germans");
    EXPECT_EQ(D.TakeObjective, "Take the sandcastles");
    EXPECT_EQ(D.ParTime, 330.0);
    EXPECT_EQ(D.Victory, "The beach is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_beach.jpg");
    EXPECT_EQ(D.SunPitch, -40.0);
    EXPECT_EQ(D.SunYaw, 144.0);
    EXPECT_EQ(D.SunIntensity, 1.5);
    EXPECT_EQ(D.SkyYaw, PI_D);
    // Kept defaults, whatever the scene had put there.
    EXPECT_FALSE(D.bFog);
    EXPECT_FALSE(D.bSnow);
    EXPECT_FALSE(D.bRoad);
    EXPECT_FALSE(D.bTruckRoute);
    EXPECT_EQ(D.FallBackAt, 3);
    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));
    EXPECT_EQ(D.PostWeapons.Num(), 7);
}

TEST_F(BeachTest, MouldsStandWhereTheAccumulatedXPutsThem)
{
    // x and z of each mould in build order. x grows by 3.1 from -42, and the places at 23.1, 26.2
    // and 29.3 stay empty, so 20 is followed by 32.4. The two rows do not strictly alternate:
    // -35.8 and -32.7 share a z.
    const double TABLE[25][2] = {
        {-42, -20.6},   {-38.9, -22.4}, {-35.8, -20.6}, {-32.7, -20.6}, {-29.6, -22.4},
        {-26.5, -20.6}, {-23.4, -22.4}, {-20.3, -20.6}, {-17.2, -22.4}, {-14.1, -20.6},
        {-11, -22.4},   {-7.9, -20.6},  {-4.8, -22.4},  {-1.7, -20.6},  {1.4, -20.6},
        {4.5, -22.4},   {7.6, -20.6},   {10.7, -22.4},  {13.8, -20.6},  {16.9, -22.4},
        {20, -20.6},    {32.4, -20.6},  {35.5, -22.4},  {38.6, -20.6},  {41.7, -22.4}};
    const TArray<UStaticMeshComponent*> Moulds = MeshesByKey("cyl_0.320_0.800_1.350_24");
    ASSERT_EQ(Moulds.Num(), 25);
    for (int32 I = 0; I < 25; ++I)
    {
        const FVector At = KX::GamePoint(Moulds[I]->GetComponentLocation());
        // Repeated adding of 3.1 drifts from the written decimals in the last bits, so an exact
        // comparison would be too strict.
        EXPECT_NEAR(At.X, TABLE[I][0], 1e-9) << I;
        EXPECT_NEAR(At.Z, TABLE[I][1], 1e-9) << I;
        EXPECT_NEAR(At.Y, 0.67, 1e-9) << I;
    }
}

TEST_F(BeachTest, TheSecondCastleIsTheFirstMovedButForItsTowers)
{
    TArray<UStaticMeshComponent*> All;
    Beach().Builder->Host->GetComponents(All);
    TArray<UStaticMeshComponent*> West, East;
    for (UStaticMeshComponent* Each : All)
    {
        if (Cast<UInstancedStaticMeshComponent>(Each))
            continue;
        const FVector At = KX::GamePoint(Each->GetComponentLocation());
        // Takes components whose origin has |x| between 10 and 30: x = -14 gives |14 - 20| = 6 and
        // goes west, x = 35 gives 15 and is left out.
        if (At.Z > -40.0 && At.Z < -26.0 && std::abs(std::abs(At.X) - 20.0) < 10.0)
            (At.X < 0.0 ? West : East).Add(Each);
    }
    ASSERT_GT(West.Num(), 8); // keep, four towers, six walls, two heaps
    // The loop pairs the castles by index, so both need the same parts, added in the same order.
    ASSERT_EQ(West.Num(), East.Num());
    int32 TurnedTowers = 0;
    for (int32 I = 0; I < West.Num(); ++I)
    {
        SCOPED_TRACE(I);
        EXPECT_EQ(West[I]->GetStaticMesh(), East[I]->GetStaticMesh());
        const FVector Shift = East[I]->GetComponentLocation() - West[I]->GetComponentLocation();
        // 40 m along game x are 4000 cm along the engine's y.
        EXPECT_TRUE(Shift.Equals(FVector(0, 4000, 0), 1e-9)) << Shift.Y;
        const bool bTower = *Beach().Keys.Find(West[I]->GetStaticMesh()) == "cyl_1.300_1.700_3.200_24";
        // A tolerance of zero: other parts must keep their rotation exactly.
        const bool bSameTurn = West[I]->GetComponentQuat().Equals(East[I]->GetComponentQuat(), 0.0);
        if (!bTower)
        {
            EXPECT_TRUE(bSameTurn);
        }
        TurnedTowers += bTower && !bSameTurn ? 1 : 0;
    }
    // A tower that kept its yaw would leave the count short.
    EXPECT_EQ(TurnedTowers, 4);
}

TEST_F(BeachTest, TheWallsGapsAreFreeAndItsBlocksSolid)
{
    struct FSpot
    {
        double X;
        bool bSolid;
    };
    // One point per gap or block, 0.9 m up on the line z = 0; this does not measure how wide a gap
    // is.
    for (const FSpot& S : {FSpot{-28.25, false}, FSpot{-4.5, false}, FSpot{11.5, false}, FSpot{-37, true},
                           FSpot{-16.25, true}, FSpot{2.5, true}, FSpot{29.5, true}})
        EXPECT_EQ(KXTest::InBody(Beach(), FVector(S.X, 0.9, 0.0)), S.bSolid) << S.X;
}

TEST_F(BeachTest, GritLiesInItsThreeBands)
{
    const TArray<UInstancedStaticMeshComponent*> Grit = KXTest::InstancedByKey(Beach(), "grit_7");
    // The bands go by instance index, which only works while all the grit sits in one component.
    ASSERT_EQ(Grit.Num(), 1);
    ASSERT_EQ(Grit[0]->GetInstanceCount(), 5000);
    for (int32 I = 0; I < 5000; ++I)
    {
        FTransform Xform;
        Grit[0]->GetInstanceTransform(I, Xform, true);
        const double Z = KX::GamePoint(Xform.GetLocation()).Z;
        // Indices 0 to 2199 lie at z 34 to 46, 2200 to 3199 at 0.8 to 5, and the last 1800
        // anywhere from -46 to 46.
        const double Lo = I <= 2199 ? 34.0 : (I <= 3199 ? 0.8 : -46.0);
        const double Hi = I <= 2199 ? 46.0 : (I <= 3199 ? 5.0 : 46.0);
        // The upper bound is exclusive, with a little slack for rounding in the conversion. ASSERT
        // ends the test at the first stray grain instead of reporting thousands.
        ASSERT_TRUE(Z >= Lo - 1e-9 && Z < Hi + 1e-9) << I << " at " << Z;
    }
}
} // namespace
