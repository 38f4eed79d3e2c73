// The farm's cabbage mesh: its counts, its private seeding, that a variant
// is the same mesh whatever ran before, the heart's marker UV, and the
// leaves' floor and clearance round the heart.

#include "Battle/KXHelpers.h"
#include "Levels/KXCabbage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32 HEART_VERTICES = 153;
constexpr int32 LEAF_VERTICES = 165;

// The clearance radius of leaf L (0..19) round (0, 1, 0): the heart leaves
// 1.02 + 0.022 j, the inner ring 1.15 + 0.02 k, then 1.26 and 1.3.
double ClearanceOf(int32 L)
{
    if (L < 5)
        return 1.02 + 0.022 * L;
    if (L < 9)
        return 1.15 + 0.02 * (L - 5);
    return L < 15 ? 1.26 : 1.3;
}

void ExpectSameMesh(const FKXMesh& A, const FKXMesh& B)
{
    EXPECT_TRUE(A.Positions == B.Positions);
    EXPECT_TRUE(A.Normals == B.Normals);
    EXPECT_TRUE(A.UV0 == B.UV0);
    EXPECT_TRUE(A.UV1 == B.UV1);
    EXPECT_TRUE(A.Colors == B.Colors);
    EXPECT_TRUE(A.Indices == B.Indices);
}

TEST(CabbageTest, HasTheHeartAndTwentyLeaves)
{
    const FKXMesh Mesh = KX::CabbageMesh(11);
    EXPECT_EQ(Mesh.NumVertices(), 3453);
    EXPECT_EQ(Mesh.NumTriangles(), 5856);
    EXPECT_TRUE(Mesh.bColors);
    ASSERT_EQ(Mesh.Colors.Num(), Mesh.NumVertices());
    ASSERT_EQ(Mesh.Normals.Num(), Mesh.NumVertices());
    for (const int32 Index : Mesh.Indices)
        ASSERT_TRUE(Index >= 0 && Index < Mesh.NumVertices());
    // Normals were recomputed from the faces: the heart's equator is
    // horizontal, not the "up" every vertex was made with.
    const FVector Equator = Mesh.Normals[4 * 17].ToVector();
    EXPECT_GT(std::abs(Equator.X), 0.9);
}

TEST(CabbageTest, SeedsItsOwnGeneratorFromTheVariant)
{
    for (const uint64 V : {11ull, 18ull, 25ull})
    {
        SCOPED_TRACE(V);
        const KX::FRng Rng(V);
        EXPECT_EQ(Rng.State, V * 6364136223846793005ull + 0x8c63d050560a5992ull);
        EXPECT_EQ(Rng.Inc, 0x280af6fdeecf029full);
    }
}

TEST(CabbageTest, AVariantIsOneMeshWhateverRanBefore)
{
    const FKXMesh First = KX::CabbageMesh(18);
    const FKXMesh Other = KX::CabbageMesh(25);
    for (int32 I = 0; I < 7; ++I)
        KX::Rng().Next(); // a level's or the process's draws change nothing
    ExpectSameMesh(KX::CabbageMesh(18), First);
    EXPECT_FALSE(Other.Positions == First.Positions);
}

TEST(CabbageTest, OnlyTheHeartCarriesTheMarkerUV)
{
    const FKXMesh Mesh = KX::CabbageMesh(25);
    for (int32 V = 0; V < Mesh.NumVertices(); ++V)
    {
        const bool bMarker = Mesh.UV0[V] == FKXVec2f(-2.0f, 0.0f);
        ASSERT_EQ(bMarker, V < HEART_VERTICES) << "vertex " << V;
        if (V >= HEART_VERTICES)
        {
            ASSERT_LE(std::abs(Mesh.UV0[V].X), 1.0f) << "vertex " << V;
        }
    }
}

TEST(CabbageTest, LeavesStayAboveTheFloorAndOutOfTheHeart)
{
    for (const int32 Variant : {11, 18, 25})
    {
        SCOPED_TRACE(Variant);
        const FKXMesh Mesh = KX::CabbageMesh(Variant);
        int32 Lifted = 0;
        for (int32 V = HEART_VERTICES; V < Mesh.NumVertices(); ++V)
        {
            const FVector P = Mesh.Positions[V].ToVector();
            const double T = Mesh.UV1[V].X; // -1 .. 1 across the leaf
            const double Floor = 0.03 + 0.02 * std::abs(T);
            ASSERT_GE(P.Y, Floor - 1e-6) << "vertex " << V;
            // The floor may lift a point back toward the heart (a leaf's
            // root row starts at the ground under it); every other point
            // keeps its leaf's clearance.
            if (P.Y <= Floor + 1e-6)
            {
                ++Lifted;
                continue;
            }
            const int32 Leaf = (V - HEART_VERTICES) / LEAF_VERTICES;
            const double Dist = (P - FVector(0.0, 1.0, 0.0)).Size();
            ASSERT_GE(Dist, ClearanceOf(Leaf) - 1e-5) << "vertex " << V << " of leaf " << Leaf;
        }
        EXPECT_GT(Lifted, 0); // the case the exception is for does occur
    }
}

TEST(CabbageTest, ALeafTakesTwoDrawsAndAddsItsGrid)
{
    KX::FRng Rng(3);
    KX::FRng Copy = Rng;
    FKXMesh Mesh;
    Mesh.Add(FVector(0, 1, 0), FVector(0, 1, 0)); // indices follow what is already there
    KX::FLeafShape Shape;
    Shape.Length = 2.0;
    Shape.Lift = 0.8;
    Shape.Droop = 0.4;
    KX::Leaf(Mesh, Rng, Shape);
    EXPECT_EQ(Mesh.NumVertices(), 1 + LEAF_VERTICES);
    EXPECT_EQ(Mesh.NumTriangles(), 280);
    EXPECT_EQ(*std::min_element(Mesh.Indices.begin(), Mesh.Indices.end()), 1);
    Copy.Next();
    Copy.Next();
    EXPECT_EQ(Rng.State, Copy.State);
    // The spine of a drooping leaf rises, then falls again toward its tip.
    const double Mid = Mesh.Positions[1 + 11 * 8 + 5].Y;
    EXPECT_GT(Mid, Mesh.Positions[1 + 5].Y);
}
} // namespace
