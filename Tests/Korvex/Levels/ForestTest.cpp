// The forest: its definition (fog, snow, eleven landmarks) as one table; its
// trees (520 backdrop trees and at most 125 interior ones with bodies, the
// interior ones keeping the lane, the stream, the German rear, the start
// and the posts clear and 4.6 m apart); no ice strip near the crossing; and
// its slot materials surviving the level's clearing of the kit slots.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The tests rebuild the level's layout rules from its geometry. StreamZ and Inside restate the
// stream's course and the field's bounds, and the tree test uses them to sort trunks and measure
// their clearances. The trunks come out of a wood batch shared with the branches, and each root is
// worked back from the trunk's centre and axis. The ice test finds its mesh by colour and splits
// the vertices into boxes. The definition test compares plain fields.
constexpr double PI_D = 3.14159265358979323846;

// The stream's z at a given x: two sine waves about z 10.5, which keep it between 6.7 and 14.3. At
// x 0 the first wave is zero and the second gives 1.2·sin(1), so the stream crosses the lane at
// about 11.51.
double StreamZ(double X)
{
    return 10.5 + 2.6 * std::sin(0.11 * X) + 1.2 * std::sin(0.27 * X + 1.0);
}

// Strict bounds, so a point exactly on the edge counts as outside. The field is not symmetric in
// z.
bool Inside(const FVector& P)
{
    return std::abs(P.X) < 44.5 && P.Z > -47.5 && P.Z < 58.0;
}

class ForestTest : public testing::Test
{
protected:
    const KXTest::FBuiltLevel& Forest() const { return KXTest::SharedBuild(3); }
    KXTest::FScopedShippedMaterials Shipped;
};

TEST_F(ForestTest, FillsItsDefinitionWithFogAndSnow)
{
    const FKXLevelDef& D = Forest().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 42));
    EXPECT_EQ(D.Posts, (TArray<FVector>{{-12, 0.1, -10.2},
                                        {3.5, 0.1, -13.6},
                                        {-2, 0.1, -20},
                                        {14, 0.1, -17.6},
                                        {-24, 0.1, -16.2},
                                        {-29, 0.1, -8.2},
                                        {26, 0.1, -6.2}}));
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(2, 0.1, 50));
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(10, 0.1, -40));
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    // Two cabins and nine stream marks. The loop below indexes up to 10.
    ASSERT_EQ(D.Landmarks.Num(), 11);
    EXPECT_EQ(D.Landmarks[0].Name, "lm_cabin");
    EXPECT_EQ(D.Landmarks[0].Pos, FVector(-20.5, 0, -33.5));
    EXPECT_EQ(D.Landmarks[0].Radius, 13.0);
    EXPECT_EQ(D.Landmarks[1].Name, "lm_cabin");
    EXPECT_EQ(D.Landmarks[1].Radius, 9.0);
    for (int32 K = 0; K < 9; ++K)
    {
        EXPECT_EQ(D.Landmarks[2 + K].Name, "lm_stream");
        // K from 0 to 8 gives x from -40 to 40 in steps of 10. The marks keep z 10.5 and do not
        // follow the stream's bends.
        EXPECT_EQ(D.Landmarks[2 + K].Pos, FVector(10.0 * (K - 4), 0, 10.5));
        EXPECT_EQ(D.Landmarks[2 + K].Radius, 6.5);
    }
    EXPECT_EQ(D.Intro,
              "Winter, under the garden shrubs. The Germans are dug in behind log barricades past the "
              "frozen stream:\npin them from the trees and work round through the shrubs.");
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_EQ(
        D.FallBackPosts,
        (TArray<FVector>{{-20.5, 0.1, -27.1}, {-6.5, 0.1, -27.9}, {19.5, 0.1, -29.9}, {-11.5, 0.1, -36.9}}));
    EXPECT_EQ(D.FlankObjective, "Cross the stream and flank the Germans at the barricades");
    EXPECT_EQ(D.TakeObjective, "Take the birdhouse");
    EXPECT_EQ(D.ParTime, 330.0);
    EXPECT_EQ(D.Victory, "The forest is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_snow.jpg");
    EXPECT_TRUE(D.bFog);
    // The value before scaling; the fog component receives ten times as much.
    EXPECT_EQ(D.FogDensity, 0.011);
    EXPECT_EQ(D.FogColor, FLinearColor(0.78f, 0.81f, 0.84f, 1.0f));
    EXPECT_TRUE(D.bSnow);
    // Kept defaults.
    EXPECT_EQ(D.SunPitch, -58.0);
    EXPECT_EQ(D.SkyYaw, 0.0);
    EXPECT_EQ(D.FiringLine, 30.0);
    EXPECT_FALSE(D.bRoad);
    EXPECT_EQ(D.ExcludedPosts, (TArray<int32>{2, 5, 6}));
}

TEST_F(ForestTest, TreesKeepTheirGroundAndOnlyInteriorOnesAreSolid)
{
    // Trunks and branches are instances of the same unit cylinder, so this one batch holds both
    // and only their scale tells them apart.
    const TArray<UInstancedStaticMeshComponent*> Wood =
        KXTest::InstancedByKey(Forest(), "cyl_0.500_1.000_1.000_8");
    ASSERT_EQ(Wood.Num(), 1);
    TArray<FVector> Interior, Backdrop;
    for (const FTransform& T : Wood[0]->GetInstanceTransforms())
    {
        const double H = T.GetScale3D().Z; // the game's up axis
        const double W = T.GetScale3D().X;
        // What passes is at least 16 m long and at most 0.5 m thick.
        if (H < 16.0 || W > 0.5) // a branch: 3 to 8 m long, 0.09 to 0.16 thick
            continue;
        const FVector Up = KX::GameDir(T.GetRotation().GetAxisZ());
        // The cylinder's origin is at its middle, so the root lies half a length back along the
        // trunk's own axis, which also holds for a leaning tree. An upright 20 m trunk centred at
        // y 9.9 has its root at -0.1.
        const FVector Root = KX::GamePoint(T.GetLocation()) - Up * (H / 2.0);
        ASSERT_NEAR(Root.Y, -0.1, 1e-6);
        (Inside(Root) ? Interior : Backdrop).Add(Root);
    }
    // Stored in the test report because the checks below only bound the number of interior trees
    // and do not fix it.
    RecordProperty("interior_trees", Interior.Num());
    EXPECT_EQ(Backdrop.Num(), 520);
    EXPECT_LE(Interior.Num(), 125);
    EXPECT_GT(Interior.Num(), 60);

    const FKXLevelDef& D = Forest().Builder->Def;
    for (int32 I = 0; I < Interior.Num(); ++I)
    {
        const FVector& P = Interior[I];
        SCOPED_TRACE(testing::Message() << "tree at " << P.X << ", " << P.Z);
        EXPECT_GE(std::abs(P.X), 6.5);
        // Measured along z at the tree's own x, not as the shortest distance to the curve.
        EXPECT_GE(std::abs(P.Z - StreamZ(P.X)), 3.2);
        EXPECT_FALSE(std::abs(P.X) < 30.0 && P.Z < -21.0);
        // Dist2D ignores the third component, so the game's x and z are packed into the first two.
        EXPECT_GE(FVector::Dist2D(FVector(P.X, P.Z, 0), FVector(0, 42, 0)), 9.0);
        // The point is the first tank spot, at x 2 and z 50.
        EXPECT_GE(FVector::Dist2D(FVector(P.X, P.Z, 0), FVector(2, 50, 0)), 7.0);
        for (const FVector& Post : D.Posts)
            EXPECT_GE(FVector::Dist2D(FVector(P.X, P.Z, 0), FVector(Post.X, Post.Z, 0)), 3.2);
        // J stays below I, so each pair is measured once and no tree is compared with itself.
        for (int32 J = 0; J < I; ++J)
            EXPECT_GE(FVector::Dist2D(FVector(P.X, P.Z, 0), FVector(Interior[J].X, Interior[J].Z, 0)), 4.6);
        EXPECT_TRUE(KXTest::InBody(Forest(), FVector(P.X, 3.0, P.Z)));
    }
    for (const FVector& P : Backdrop)
    {
        // One metre wider than Inside on each side. A root in the strip between the two rectangles
        // was sorted as backdrop and fails here, so the two groups are clearly apart.
        EXPECT_FALSE(std::abs(P.X) < 45.5 && P.Z > -48.5 && P.Z < 59.0);
        EXPECT_FALSE(std::abs(P.X) < 4.0 && P.Z > 0.0);
    }
    // A backdrop trunk has no body.
    EXPECT_FALSE(KXTest::InBody(Forest(), FVector(Backdrop[0].X, 3.0, Backdrop[0].Z)));
}

TEST_F(ForestTest, NoIceStripNearTheCrossingAndTheSlotsKeepTheirMaterials)
{
    TArray<UStaticMeshComponent*> All;
    Forest().Builder->Host->GetComponents(All);
    // The material parameter holds linear colour, so the sRGB value is converted before the
    // comparison.
    const FLinearColor IceColour = KX::ToLinear(FLinearColor(0.72f, 0.79f, 0.86f, 1.0f));
    const UStaticMeshComponent* Ice = nullptr;
    for (const UStaticMeshComponent* Each : All)
    {
        FLinearColor C;
        const UMaterialInterface* Mat = Each->GetMaterial(0);
        if (Mat && Mat->GetVectorParameterValue("Color", C) && std::abs(C.R - IceColour.R) < 1e-6f &&
            std::abs(C.G - IceColour.G) < 1e-6f && std::abs(C.B - IceColour.B) < 1e-6f)
            Ice = Each;
        // Every batch kept its material: nothing drew with an emptied slot.
        EXPECT_NE(Mat, nullptr);
    }
    ASSERT_NE(Ice, nullptr);
    const TArray<FPackedMeshVertex>& V = Ice->GetStaticMesh()->GetRenderVertices();
    // A box is 6 faces of 2 triangles with 3 vertices each, 36 in all, with no vertex shared. A
    // remainder would mean that the mesh holds something other than boxes.
    ASSERT_EQ(V.Num() % 36, 0);
    EXPECT_GE(V.Num() / 36, 10); // two broken lines of strips
    const double Crossing = StreamZ(0.0);
    for (int32 Box = 0; Box < V.Num() / 36; ++Box)
    {
        double Z = 0.0;
        // The mean of the 36 vertices is the box's centre. Corners on a face's diagonal count
        // twice, but in opposite pairs, so they do not shift it.
        for (int32 I = 0; I < 36; ++I)
            Z += KX::GamePoint(FVector(V[36 * Box + I].Position[0], V[36 * Box + I].Position[1],
                                       V[36 * Box + I].Position[2]))
                     .Z;
        // With the crossing at about z 11.51, no strip may be centred between about 6.51 and
        // 16.51. The slack covers vertex positions stored as floats.
        EXPECT_GT(std::abs(Z / 36.0 - Crossing), 5.0 - 1e-4) << "strip " << Box;
    }
}
} // namespace
