// The kitchen: its definition with the defaults it keeps; the checkerboard
// of tiles; the stock-cube walls under their bodies; the crumbs; and the
// room's furniture framing the view from outside the walls, without bodies.

#include "Assets/KXBasis.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks the built level 8 by reading it and comparing the result with numbers written out here.
// The fixture gives every test the same entry point, and the tests then go three ways: through the
// builder's definition, through meshes found by material colour, and through point queries against
// the collision bodies. Positions are written in game metres and converted only where engine
// vertices or components are compared. The tests change nothing in the level, so they can run in
// any order.
constexpr double PI_D = 3.14159265358979323846;

class KitchenTest : public testing::Test
{
protected:
    const KXTest::FBuiltLevel& Kitchen() const { return KXTest::SharedBuild(8); }
    // GoogleTest makes a new fixture object for each test, so this scope opens before the body's
    // first call to Kitchen() and ends after the body.
    KXTest::FScopedShippedMaterials Shipped;
};

FLinearColor Srgb(double R, double G, double B)
{
    // The components are only narrowed to float and alpha set to 1; no colour-space conversion
    // happens here.
    return FLinearColor(float(R), float(G), float(B), 1.0f);
}

// True when one of Meshes has a vertex at the game point.
bool HasVertex(const TArray<const UStaticMesh*>& Meshes, const FVector& GameM)
{
    // Render vertices are read without any component transform, so this finds only geometry whose
    // vertices are already stored at their place in the level. The tolerance below is 0.01 cm on
    // each axis.
    const FVector Cm = KX::UEPoint(GameM);
    for (const UStaticMesh* Mesh : Meshes)
        for (const FPackedMeshVertex& V : Mesh->GetRenderVertices())
            if (FVector(V.Position[0], V.Position[1], V.Position[2]).Equals(Cm, 0.01))
                return true;
    // An empty mesh list also ends here, so a negative check means something only beside one that
    // finds the colour.
    return false;
}

TEST_F(KitchenTest, FillsItsDefinitionAndKeepsTheDefaults)
{
    const FKXLevelDef& D = Kitchen().Builder->Def;
    EXPECT_EQ(D.Start, FVector(0, 0.1, 42));
    // Array equality covers count and order, so two swapped posts fail even though the same seven
    // points are present.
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
    // The comparison is exact: a yaw that went through a float pi would fail.
    EXPECT_EQ(D.TankSpots[1].Yaw, PI_D);
    ASSERT_EQ(D.Landmarks.Num(), 3);
    const FVector Cans[] = {{27, 0, 13}, {-31, 0, -30}, {29, 0, -33}};
    for (int32 I = 0; I < 3; ++I)
    {
        EXPECT_EQ(D.Landmarks[I].Name, "lm_can");
        EXPECT_EQ(D.Landmarks[I].Pos, Cans[I]);
        EXPECT_EQ(D.Landmarks[I].Radius, 9.0);
    }
    EXPECT_EQ(D.Intro,
              "The kitchen floor. The Germans are dug in behind the stock cubes past the rolling pin:\n"
              "pin them from the tiles this side and get round through the gaps.");
    EXPECT_TRUE(D.bDefended);
    EXPECT_EQ(D.DefenderCount, 7);
    EXPECT_EQ(D.FallBackPosts,
              (TArray<FVector>{{-19, 0.1, -27.4}, {3.5, 0.1, -26.9}, {18, 0.1, -27.4}, {-6, 0.1, -31.8}}));
    EXPECT_EQ(D.FlankObjective, "Get past the rolling pin and flank the Germans");
    EXPECT_EQ(D.TakeObjective, "Take the foot of the oven");
    EXPECT_EQ(D.ParTime, 330.0);
    EXPECT_EQ(D.Victory, "The kitchen is yours, Sarge.");
    EXPECT_EQ(D.Sky, "sky_room.jpg");
    EXPECT_EQ(D.SunPitch, -55.0);
    EXPECT_EQ(D.SunYaw, 40.0);
    EXPECT_EQ(D.SunIntensity, 1.2);

    // These excluded posts and the weapons below equal what a build that sets nothing leaves in
    // the definition, so changing those defaults fails here too.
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

TEST_F(KitchenTest, TilesMakeACheckerboardAndCubeWallsStandOnTheirBodies)
{
    const KXTest::FBuiltLevel& K = Kitchen();
    const TArray<const UStaticMesh*> Cream = KXTest::MeshesInColour(K, "Color", Srgb(0.86, 0.84, 0.78));
    const TArray<const UStaticMesh*> Blue = KXTest::MeshesInColour(K, "Color", Srgb(0.2, 0.34, 0.42));
    // 392 is half of 28 x 28 = 784 tiles, at two triangles a tile. Tiles repeat every 9 m from
    // -126, so index 14 starts at -126 + 14 * 9 = 0.
    EXPECT_EQ(KXTest::TrianglesInColour(K, "Color", Srgb(0.86, 0.84, 0.78)), 2 * 392);
    EXPECT_EQ(KXTest::TrianglesInColour(K, "Color", Srgb(0.2, 0.34, 0.42)), 2 * 392);
    // Tile (14, 14) spans x and z 0 to 8.86: cream; its neighbours blue.
    EXPECT_TRUE(HasVertex(Cream, FVector(8.86, 0.02, 8.86)));
    // A tile is 8.86 m wide in a 9 m step, so neighbours share no corner and this point belongs to
    // one colour only.
    EXPECT_FALSE(HasVertex(Blue, FVector(8.86, 0.02, 8.86)));
    EXPECT_TRUE(HasVertex(Blue, FVector(17.86, 0.02, 8.86)));
    EXPECT_TRUE(HasVertex(Cream, FVector(-126, 0.02, -126)));
    EXPECT_FALSE(KXTest::InBody(K, FVector(-40, 0.05, 45)));

    // 47 gold cubes batched, besides the gold bar's box and the butter dish.
    EXPECT_EQ(KXTest::TrianglesInColour(K, "Color", Srgb(0.85, 0.66, 0.2)), 12 * 47 + 12 + 12);
    // Each row holds a wall's lowest x, its highest x and the z of its middle line.
    const double Rows[][3] = {{-25.3, -18.7, -3.6}, {-12.3, -5.7, -7.1}, {-1.6, 4.9, -11.1},
                              {11.7, 18.3, -9.1},   {22.7, 29.3, -4.1},  {-33.3, -26.7, -14.1},
                              {7.7, 14.3, -18.1},   {-22, -16, -26},     {0.5, 6.5, -25.5},
                              {15, 21, -26}};
    for (const auto& R : Rows)
    {
        // The two inner probes sit at opposite ends, heights and sides. For the first row they are
        // (-25.28, 1.2, -3.0) and (-18.72, 0.1, -4.2); the outer one at x = -25.35 makes the body
        // begin within 7 cm of the listed end.
        EXPECT_TRUE(KXTest::InBody(K, FVector(R[0] + 0.02, 1.2, R[2] + 0.6))) << R[0];
        EXPECT_TRUE(KXTest::InBody(K, FVector(R[1] - 0.02, 0.1, R[2] - 0.6))) << R[0];
        EXPECT_FALSE(KXTest::InBody(K, FVector(R[0] - 0.05, 0.6, R[2]))) << R[0];
    }

    const TArray<UInstancedStaticMeshComponent*> Crumbs = KXTest::InstancedByKey(K, "grit_7");
    ASSERT_EQ(Crumbs.Num(), 1);
    EXPECT_EQ(Crumbs[0]->GetInstanceCount(), 3000);
    EXPECT_FALSE(Crumbs[0]->CastShadow);
}

TEST_F(KitchenTest, FurnitureFramesTheViewWithoutBodiesAndPropsAreSolid)
{
    struct FSpot
    {
        const char* What;
        FVector At;
        bool bSolid;
    };
    // The mug handle is placed 4.4 m from the mug's centre at yaw 0.6, where positive yaw turns +x
    // towards -z: about (-27.37, 3.7, 14.52). It and the rolling-pin handle must be free of bodies
    // while the mug and pin themselves are solid.
    const FSpot Spots[] = {
        {"west cabinet", {-60, 26, 5}, false},
        {"oven door", {0, 24, -62}, false},
        {"north wall", {0, 150, 128}, false},
        {"table top", {4, 26.5, 100}, false},
        {"chair", {-38, 16, 96}, false},
        {"mug handle", {-31 + 4.4 * std::cos(0.6), 3.7, 17 - 4.4 * std::sin(0.6)}, false},
        {"rolling-pin handle", {-27.2, 1.9, 2}, false},
        {"sponge", {-15, 1.2, 28}, true},
        {"orange", {17, 4.2, 30}, true},
        {"mug", {-31, 3.7, 17}, true},
        {"red can", {27, 4.2, 13}, true},
        {"lid", {4, 0.25, 18}, true},
        {"spoon bowl", {1.17, 0.4, 9.169}, true},
        {"rolling pin", {-36.2, 1.9, 2}, true},
        {"cucumber", {34.25, 1.9, 2.1}, true},
        {"packet", {-14.5, 1.8, 2.3}, true},
        {"ball", {24, 2.5, -22}, true},
        {"butter", {-6, 1.2, -27}, true},
    };
    for (const FSpot& S : Spots)
        EXPECT_EQ(KXTest::InBody(Kitchen(), S.At), S.bSolid) << S.What;

    // Everything beyond the walls stands clear of the play area.
    TArray<UStaticMeshComponent*> All;
    Kitchen().Builder->Host->GetComponents(All);
    for (const UStaticMeshComponent* Each : All)
    {
        // Find returns null for a mesh without a key, and the condition below skips it before the
        // key is read.
        const FString* Key = Kitchen().Keys.Find(Each->GetStaticMesh());
        if (!Key || !Key->StartsWith("box_") || Each->CastShadow)
            continue; // the room's boxes are the unshadowed cached boxes
        const FVector At = KX::GamePoint(Each->GetComponentLocation());
        // Only the component's location counts, not the box's extent. Up to z = 58 a box must lie
        // more than 44.5 m out in x; beyond that any x passes.
        EXPECT_TRUE(std::abs(At.X) > 44.5 || At.Z > 58.0) << Key->Std();
    }
}
} // namespace
