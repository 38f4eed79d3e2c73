// The picnic: its definition with the defaults it keeps; the gingham blanket
// square by square; the sugar-cube lines and their bodies; the baguette's
// cuts and breaks; the ants; the grass round the blanket; and what is solid.

#include "Assets/KXBasis.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
constexpr double PI_D = 3.14159265358979323846;

class PicnicTest : public testing::Test
{
protected:
    const KXTest::FBuiltLevel& Picnic() const { return KXTest::SharedBuild(7); }
    KXTest::FScopedShippedMaterials Shipped;
};

// The components are narrowed to float and otherwise passed on as they are, neither scaled nor
// clamped: the blanket's white keeps its 2.3. Alpha is 1.
FLinearColor Srgb(double R, double G, double B)
{
    return FLinearColor(float(R), float(G), float(B), 1.0f);
}

TEST_F(PicnicTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Picnic().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 42));
    EXPECT_EQ(D.Posts, (TArray<FVector>{{-22, 0.1, -5.5},
                                        {-9, 0.1, -9},
                                        {1, 0.1, -13},
                                        {15, 0.1, -11},
                                        {26, 0.1, -6},
                                        {-30, 0.1, -16},
                                        {11, 0.1, -20}}));
    ASSERT_EQ(D.TankSpots.Num(), 2);
    EXPECT_EQ(D.TankSpots[0].Team, 0);
    EXPECT_EQ(D.TankSpots[0].Pos, FVector(9, 0.1, 50));
    EXPECT_EQ(D.TankSpots[0].Yaw, 0.0);
    EXPECT_EQ(D.TankSpots[1].Team, 1);
    EXPECT_EQ(D.TankSpots[1].Pos, FVector(10, 0.1, -41));
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    ASSERT_EQ(D.Landmarks.Num(), 3);
    // The three landmarks share one name, so place and order tell them apart. The last has the
    // larger radius, 10 against 9.
    const FVector Cans[] = {{27, 0, 13}, {-31, 0, -29}, {28, 0, -34}};
    for (int32 I = 0; I < 3; ++I)
    {
        EXPECT_EQ(D.Landmarks[I].Name, "lm_can");
        EXPECT_EQ(D.Landmarks[I].Pos, Cans[I]);
        EXPECT_EQ(D.Landmarks[I].Radius, I < 2 ? 9.0 : 10.0);
    }
    EXPECT_EQ(D.Intro,
              "A picnic on the lawn. The Germans are dug in behind the sugar cubes at the far end of the "
              "blanket:\npin them from this side of the baguette and get round through the breaks in it.");
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_EQ(D.FallBackPosts,
              (TArray<FVector>{{-19, 0.1, -27.4}, {3.5, 0.1, -26.9}, {18, 0.1, -27.4}, {-6, 0.1, -31.6}}));
    EXPECT_EQ(D.FlankObjective, "Get past the baguette and flank the Germans");
    EXPECT_EQ(D.TakeObjective, "Take the far end of the blanket");
    EXPECT_EQ(D.ParTime, 330.0);
    EXPECT_EQ(D.Victory, "The picnic is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_park.jpg");
    EXPECT_EQ(D.SunPitch, -50.0);
    EXPECT_EQ(D.SunYaw, 60.0);
    EXPECT_EQ(D.SunIntensity, 1.0);

    // These are the values the patio expects too. The weapons are matched to the seven posts by
    // index.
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

TEST_F(PicnicTest, TheBlanketAndTheSugarCubesAreLaidSquareBySquare)
{
    // Two triangles a square; the white batch also holds the four hems and
    // the pink one the basket's cloth, twelve triangles a box.
    const KXTest::FBuiltLevel& P = Picnic();
    // The squares add up to 285 + 555 + 270 = 1110, which fits a grid of 30 by 37: 15 x 19 white,
    // 15 x 18 red and the mixed ones pink. With the boxes the white batch comes to 570 + 48 = 618
    // triangles and the pink one to 1110 + 12 = 1122.
    EXPECT_EQ(KXTest::TrianglesInColour(P, "Tint", Srgb(2.3, 2.25, 2.1)), 2 * 285 + 4 * 12);
    EXPECT_EQ(KXTest::TrianglesInColour(P, "Tint", Srgb(2.1, 0.85, 0.8)), 2 * 555 + 12);
    EXPECT_EQ(KXTest::TrianglesInColour(P, "Tint", Srgb(1.5, 0.1, 0.1)), 2 * 270);
    // A point 3 cm up over the blanket must be in no body.
    EXPECT_FALSE(KXTest::InBody(P, FVector(30, 0.03, 50)));

    // 47 visible cubes, batched, under one body a row.
    EXPECT_EQ(KXTest::TrianglesInColour(P, "Color", Srgb(0.95, 0.95, 0.93)), 12 * 47 + 12); // and the block
    // Each row is its least x, its greatest x and the z of its middle. The first seven stand 1.9 m
    // in front of the posts, in the posts' order (post z -5.5, row z -3.6); the last three stand
    // 1.4 m in front of the first three fall-back posts. Whoever moves a post has to look at its
    // row as well.
    const double Rows[][3] = {{-25.3, -18.7, -3.6}, {-12.3, -5.7, -7.1}, {-1.6, 4.9, -11.1},
                              {11.7, 18.3, -9.1},   {22.7, 29.3, -4.1},  {-33.3, -26.7, -14.1},
                              {7.7, 14.3, -18.1},   {-22, -16, -26},     {0.5, 6.5, -25.5},
                              {15, 21, -26}};
    for (const auto& R : Rows)
    {
        // Two opposite corners must be solid and a point just past the end free. For the first row
        // that is x -25.28 and -18.72 inside and -18.65 outside, so the body's end is held to
        // within 7 cm, and the body is at least 1.2 m deep.
        EXPECT_TRUE(KXTest::InBody(P, FVector(R[0] + 0.02, 1.2, R[2] + 0.6))) << R[0];
        EXPECT_TRUE(KXTest::InBody(P, FVector(R[1] - 0.02, 0.1, R[2] - 0.6))) << R[0];
        EXPECT_FALSE(KXTest::InBody(P, FVector(R[1] + 0.05, 0.6, R[2]))) << R[0];
    }
}

TEST_F(PicnicTest, TheBaguetteHasItsCutsAndItsBreaksAreFree)
{
    const KXTest::FBuiltLevel& P = Picnic();
    // The maps are compared with ==, keys included, so each z must come back from the conversion
    // as exactly the number written below. A cut at another z would add a key and fail the test.
    std::map<double, int32> Cuts; // by the piece's z
    TArray<UStaticMeshComponent*> All;
    P.Builder->Host->GetComponents(All);
    for (const UStaticMeshComponent* Each : All)
    {
        // Find gives null for a mesh that has no key, so the pointer is tested before it is read.
        // The height, 3.72 to within 1e-9, then picks the cuts out from other uses of the same
        // sphere.
        const FString* Key = P.Keys.Find(Each->GetStaticMesh());
        const FVector At = KX::GamePoint(Each->GetComponentLocation());
        if (Key && *Key == "sph_1.000_16_8" && std::abs(At.Y - 3.72) < 1e-9)
            ++Cuts[At.Z];
    }
    EXPECT_EQ(Cuts, (std::map<double, int32>{{1.8, 3}, {2.0, 3}, {2.1, 4}, {2.3, 3}}));

    struct FSpot
    {
        const char* What;
        FVector At;
        bool bSolid;
    };
    // A break's name gives its range of x, and its probe lies inside that: -25.2 for -28.5 to -22.
    // The large can's rim is probed 8 m from the can's centre: (28, -34) plus (7.643, -2.364).
    const FSpot Spots[] = {
        {"baguette piece 1", {-36, 1.9, 2}, true},
        {"baguette piece 4", {34, 1.9, 2.1}, true},
        {"break -28.5 to -22", {-25.2, 1.9, 2.2}, false},
        {"break -7 to 1", {-3, 1.9, 2}, false},
        {"break 16.5 to 24.5", {18.5, 1.9, 2}, false},
        {"apple", {17, 4.4, 30}, true},
        {"grapes", {-37, 1.5, 7.5}, true},
        {"cheese", {-37, 1.7, -9}, true},
        {"bottle", {39.5, 5.5, -27}, true},
        {"basket", {-12, 6.5, -52.5}, true},
        {"sandwich", {-15, 0.55, 28}, true},
        {"plate", {36, 0.14, 38}, false},
        {"napkin", {-9.5, 0.07, 10}, false},
        {"north hem", {0, 0.06, 59.6}, false},
        {"basket handle", {-12, 24.5, -52.5}, false},
        {"bottle neck", {39.5, 15.6, -27}, false},
        {"large can's rim", {35.643, 6.5, -36.364}, false},
    };
    for (const FSpot& S : Spots)
        EXPECT_EQ(KXTest::InBody(P, S.At), S.bSolid) << S.What;
}

TEST_F(PicnicTest, AntsCrumbsAndGrassKeepToTheirPlaces)
{
    // Both batches have the same mesh key, so only their order tells them apart. A further batch
    // of this mesh would fail the count, and the indices below would need another look.
    const TArray<UInstancedStaticMeshComponent*> Grit = KXTest::InstancedByKey(Picnic(), "grit_7");
    ASSERT_EQ(Grit.Num(), 2); // crumbs, then ants
    EXPECT_EQ(Grit[0]->GetInstanceCount(), 3500);
    EXPECT_EQ(Grit[1]->GetInstanceCount(), 66);
    for (const UInstancedStaticMeshComponent* G : Grit)
        EXPECT_FALSE(G->CastShadow);
    // The ants keep to one corner of the field, on the side of the start: x below -18 and z above
    // 29.
    for (int32 I = 0; I < 66; ++I)
    {
        FTransform Xform;
        Grit[1]->GetInstanceTransform(I, Xform, true);
        const FVector At = KX::GamePoint(Xform.GetLocation());
        EXPECT_LT(At.X, -18.0);
        EXPECT_GT(At.Z, 29.0);
    }

    int32 Shadowed = 0;
    int32 Unshadowed = 0;
    for (const UInstancedStaticMeshComponent* C : KXTest::InstancedByKey(Picnic(), "blade_"))
    {
        (C->CastShadow ? Shadowed : Unshadowed) += C->GetInstanceCount();
        for (int32 I = 0; I < C->GetInstanceCount(); ++I)
        {
            FTransform Xform;
            C->GetInstanceTransform(I, Xform, true);
            const FVector At = KX::GamePoint(Xform.GetLocation());
            // The same rectangle and 6 m band as on the patio. A blade at x 0, z 62 is past the
            // edge at 59 but short of 65, so it must cast a shadow; at z 70 it must not.
            EXPECT_FALSE(std::abs(At.X) < 45.5 && -48.5 < At.Z && At.Z < 59.0) << At.X << " " << At.Z;
            const bool bNear = std::abs(At.X) < 51.5 && -54.5 < At.Z && At.Z < 65.0;
            EXPECT_EQ(bNear, C->CastShadow) << At.X << " " << At.Z;
        }
    }
    // Pinned because the loop above would find nothing wrong with a lawn that has lost blades.
    EXPECT_EQ(Shadowed, 60000);
    EXPECT_EQ(Unshadowed, 60000);
}
} // namespace
