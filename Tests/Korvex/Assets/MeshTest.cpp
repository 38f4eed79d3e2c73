// The game-space vertex mesh and its shape generators: counts and normals of
// every shape, the guarded counts, the value noise and normal smoothing.

#include "Assets/KXMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace
{
// Compares each axis on its own. A NaN component makes its comparison false, so it never counts as
// near.
bool Near(const FKXVec3f& A, const FVector& B, double Tolerance = 1e-5)
{
    return std::fabs(A.X - B.X) <= Tolerance && std::fabs(A.Y - B.Y) <= Tolerance &&
           std::fabs(A.Z - B.Z) <= Tolerance;
}

std::string Show(const FKXVec3f& V)
{
    return "(" + std::to_string(V.X) + ", " + std::to_string(V.Y) + ", " + std::to_string(V.Z) + ")";
}

// The corner value of the noise lattice, written out from its definition.
double LatticeValue(uint32_t X, uint32_t Y, uint32_t Z, uint32_t Seed)
{
    // Unsigned arithmetic wraps modulo 2^32 by definition, so large products are fine and a
    // coordinate of -1 simply enters as 4294967295.
    uint32_t H = X * 374761393u + Y * 668265263u + Z * 2246822519u + Seed * 3266489917u;
    H ^= H >> 13u;
    H *= 1274126177u;
    // The low 24 bits divided by 2^24 give a value from 0 up to but not including 1, which is then
    // stretched to [-1, 1). A hash of 0 gives -1 and 0x800000 gives 0.
    return double((H ^ (H >> 16u)) & 0xFFFFFFu) / 16777216.0 * 2.0 - 1.0;
}

struct FShapeCase
{
    const char* Name;
    // Called inside the loop, not while the table is built, so a failure carries the case's name.
    std::function<FKXMesh()> Make;
    // Grid shapes repeat the first column at the seam so it can have its own UVs: a sphere of 8
    // segments and 4 rings has 9 * 5 = 45 vertices, a rock of 14 by 8 has 15 * 9 = 135.
    int32 Vertices;
    // Three for each triangle and two triangles for each cell: 8 * 4 cells give 192 for the
    // sphere, and a shape with no cells has 0.
    int32 Indices;
    int32 NormalAt; // a vertex whose normal is checked, or -1
    FVector Normal;
};
} // namespace

TEST(KXMeshTest, AddAndQuadAppendOneVertexAndTwoTriangles)
{
    FKXMesh Mesh;
    // Add returns the index of the new vertex, which callers use to build triangles.
    EXPECT_EQ(Mesh.Add(FVector(1.0, 2.0, 3.0), FVector(0.0, 1.0, 0.0)), 0);
    EXPECT_EQ(Mesh.Add(FVector(0.1, 0.2, 0.3), FVector(0.0, 1.0, 0.0), FVector2D(0.5, 0.25),
                       FLinearColor(0.2f, 0.3f, 0.4f, 0.5f), FVector2D(1.0, 2.0)),
              1);
    EXPECT_EQ(Mesh.Positions[1], FKXVec3f(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(Mesh.UV0[1], FKXVec2f(0.5f, 0.25f));
    EXPECT_EQ(Mesh.UV1[1], FKXVec2f(1.0f, 2.0f));
    EXPECT_EQ(Mesh.Colors[0], FLinearColor::White);
    EXPECT_TRUE(Mesh.Indices.IsEmpty());
    // Colours are stored for every vertex in any case; the flag is separate and stays off until
    // someone sets it.
    EXPECT_FALSE(Mesh.bColors);
    // Only two vertices exist so far. Quad appends the indices as given and does not check them
    // against the vertex count.
    Mesh.Quad(0, 1, 2, 3);
    const TArray<int32> Expected = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(Mesh.Indices, Expected);

    Mesh.bColors = true;
    // The flag must move along with the arrays, and the source must lose it too, or an emptied
    // mesh would still claim to have colours.
    FKXMesh Moved = std::move(Mesh);
    EXPECT_EQ(Moved.NumVertices(), 2);
    EXPECT_TRUE(Moved.bColors);
    EXPECT_EQ(Mesh.NumVertices(), 0); // NOLINT: a moved-from mesh is empty by contract
    EXPECT_TRUE(Mesh.Indices.IsEmpty());
    EXPECT_FALSE(Mesh.bColors);
}

TEST(KXMeshTest, GeneratorsMakeTheirCountsAndNormals)
{
    // The cone's radius grows by 1 over a height of 2, so its wall normal leans up by half its
    // outward part: (1, 0.5, 0) divided by its length, the root of 1.25.
    const double Cone = 1.0 / std::sqrt(1.25);
    const FVector BladeLeft(-0.4208848, 0.2505267, 0.8718328);
    // An 8-sided cylinder has 2 * 9 wall vertices and two caps of 8 + 2, so 38, with 8 * 12 = 96
    // indices. A radius of zero, or nearly so, drops its cap, leaving 28 and 72. Negative sides
    // leave just the two cap centres. Huge counts are clamped to MaxSides or MaxSegments instead
    // of overflowing or using up memory.
    const FShapeCase Cases[] = {
        {"box", [] { return KX::MeshBox(FVector(1.0, 2.0, 3.0)); }, 24, 36, 0, FVector(-1.0, 0.0, 0.0)},
        {"box +Z face", [] { return KX::MeshBox(FVector(1.0, 2.0, 3.0)); }, 24, 36, 20,
         FVector(0.0, 0.0, 1.0)},
        {"cylinder", [] { return KX::MeshCylinder(0.5, 0.5, 2.0, 8); }, 38, 96, 0, FVector(1.0, 0.0, 0.0)},
        {"cylinder top cap", [] { return KX::MeshCylinder(0.5, 0.5, 2.0, 8); }, 38, 96, 18,
         FVector(0.0, 1.0, 0.0)},
        {"cone", [] { return KX::MeshCylinder(0.0, 1.0, 2.0, 8); }, 28, 72, 0,
         FVector(Cone, 0.5 * Cone, 0.0)},
        {"cone bottom cap", [] { return KX::MeshCylinder(1e-6, 1.0, 2.0, 8); }, 28, 72, 18,
         FVector(0.0, -1.0, 0.0)},
        {"cylinder zero sides", [] { return KX::MeshCylinder(0.5, 0.5, 1.0, 0); }, 6, 0, 0,
         FVector(1.0, 0.0, 0.0)},
        {"cylinder negative sides", [] { return KX::MeshCylinder(0.5, 0.5, 1.0, -3); }, 2, 0, 0,
         FVector(0.0, 1.0, 0.0)},
        {"cylinder huge sides",
         [] { return KX::MeshCylinder(0.5, 0.5, 1.0, std::numeric_limits<int32>::max()); },
         2 * (KX::MaxSides + 1) + 2 * (KX::MaxSides + 2), KX::MaxSides * 12, -1, FVector()},
        {"sphere", [] { return KX::MeshSphere(1.0, 8, 4); }, 45, 192, 0, FVector(0.0, -1.0, 0.0)},
        {"sphere north pole", [] { return KX::MeshSphere(2.0, 8, 4); }, 45, 192, 44, FVector(0.0, 1.0, 0.0)},
        {"sphere equator", [] { return KX::MeshSphere(2.0, 8, 4); }, 45, 192, 18, FVector(1.0, 0.0, 0.0)},
        {"sphere negative rings", [] { return KX::MeshSphere(1.0, 8, -1); }, 0, 0, -1, FVector()},
        {"sphere negative segments", [] { return KX::MeshSphere(1.0, -1, 4); }, 0, 0, -1, FVector()},
        {"sphere zero segments", [] { return KX::MeshSphere(1.0, 0, 4); }, 5, 0, 0, FVector(0.0, -1.0, 0.0)},
        {"sphere zero rings", [] { return KX::MeshSphere(1.0, 8, 0); }, 9, 0, 0, FVector(0.0, -1.0, 0.0)},
        {"sphere huge rings", [] { return KX::MeshSphere(1.0, 2, std::numeric_limits<int32>::max()); },
         (KX::MaxSegments + 1) * 3, KX::MaxSegments * 2 * 6, -1, FVector()},
        {"plane", [] { return KX::MeshPlane(2.0, 4.0); }, 4, 6, 2, FVector(0.0, 1.0, 0.0)},
        {"sprite", [] { return KX::MeshSprite(); }, 4, 6, 1, FVector(0.0, 0.0, 1.0)},
        {"rock", [] { return KX::MeshRock(FVector(1.0, 1.0, 1.0), 3, 14, 8); }, 135, 672, -1, FVector()},
        {"rock zero rings", [] { return KX::MeshRock(FVector(1.0, 1.0, 1.0), 3, 14, 0); }, 15, 0, 0,
         FVector(0.0, 1.0, 0.0)},
        {"blade", [] { return KX::MeshBlade(0.0); }, 20, 48, 0, BladeLeft},
        {"blade right half", [] { return KX::MeshBlade(0.3); }, 20, 48, 10,
         FVector(-BladeLeft.X, BladeLeft.Y, BladeLeft.Z)},
    };
    for (const FShapeCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FKXMesh Mesh = Case.Make();
        const int32 V = Mesh.NumVertices();
        EXPECT_EQ(V, Case.Vertices);
        EXPECT_EQ(Mesh.Indices.Num(), Case.Indices);
        // The arrays run in parallel, one entry for each vertex, even where a shape has no use for
        // one of them.
        EXPECT_EQ(Mesh.Normals.Num(), V);
        EXPECT_EQ(Mesh.UV0.Num(), V);
        EXPECT_EQ(Mesh.UV1.Num(), V);
        EXPECT_EQ(Mesh.Colors.Num(), V);
        EXPECT_FALSE(Mesh.bColors);
        for (int32 I = 0; I < V; ++I)
        {
            // The loops use ASSERT so that a broken shape with thousands of vertices reports only
            // its first bad one.
            ASSERT_TRUE(std::isfinite(Mesh.Positions[I].X) && std::isfinite(Mesh.Positions[I].Y) &&
                        std::isfinite(Mesh.Positions[I].Z))
                << "vertex " << I;
            const double Length = Mesh.Normals[I].ToVector().Size();
            // Holds for the degenerate shapes as well: where no direction can be computed, a unit
            // vector is still expected rather than zero.
            ASSERT_NEAR(Length, 1.0, 1e-5) << "vertex " << I;
            ASSERT_EQ(Mesh.Colors[I], FLinearColor::White);
            ASSERT_EQ(Mesh.UV1[I], FKXVec2f());
            ASSERT_TRUE(std::isfinite(Mesh.UV0[I].X) && std::isfinite(Mesh.UV0[I].Y));
        }
        // Catches indices left pointing past the end when a count was clamped or came out as zero.
        for (int32 Index : Mesh.Indices)
            ASSERT_TRUE(Mesh.Positions.IsValidIndex(Index)) << Index;
        if (Case.NormalAt >= 0)
        {
            EXPECT_TRUE(Near(Mesh.Normals[Case.NormalAt], Case.Normal)) << Show(Mesh.Normals[Case.NormalAt]);
        }
    }
}

TEST(KXMeshTest, ShapesSpanTheirSizes)
{
    const FKXMesh Box = KX::MeshBox(FVector(1.0, 2.0, 3.0));
    // Starts inside out, so the first vertex replaces both bounds.
    FVector Lo(1e9), Hi(-1e9);
    for (const FKXVec3f& P : Box.Positions)
    {
        Lo = FVector(std::min(Lo.X, double(P.X)), std::min(Lo.Y, double(P.Y)), std::min(Lo.Z, double(P.Z)));
        Hi = FVector(std::max(Hi.X, double(P.X)), std::max(Hi.Y, double(P.Y)), std::max(Hi.Z, double(P.Z)));
    }
    // The box is centred on the origin, so each side reaches half its size. Halves like these are
    // exact in floats, which allows an exact comparison.
    EXPECT_EQ(Lo, FVector(-0.5, -1.0, -1.5));
    EXPECT_EQ(Hi, FVector(0.5, 1.0, 1.5));
    EXPECT_EQ(Box.Positions[0], FKXVec3f(-0.5f, -1.0f, -1.5f));
    EXPECT_EQ(Box.UV0[2], FKXVec2f(1.0f, 1.0f));

    // A negative width mirrors the plane and keeps its normal and UVs.
    const FKXMesh Left = KX::MeshPlane(-4.2, 10.0);
    // The first corner is at minus half of each size: -(-4.2) / 2 = 2.1 in x and -10 / 2 = -5 in
    // z.
    EXPECT_EQ(Left.Positions[0], FKXVec3f(2.1f, 0.0f, -5.0f));
    EXPECT_EQ(Left.UV0[0], FKXVec2f(0.0f, 0.0f));
    EXPECT_EQ(Left.Normals[0], FKXVec3f(0.0f, 1.0f, 0.0f));

    const FKXMesh Sprite = KX::MeshSprite();
    EXPECT_EQ(Sprite.Positions[0], FKXVec3f(-0.5f, -0.5f, 0.0f));
    // The lower left corner has V = 1, as V runs downwards from the top of the picture.
    EXPECT_EQ(Sprite.UV0[0], FKXVec2f(0.0f, 1.0f));

    // The blade's foot is 0.504 wide each side; a bend moves its tip edges to z = Bend.
    const FKXMesh Flat = KX::MeshBlade(0.0);
    EXPECT_FLOAT_EQ(Flat.Positions[0].X, -0.504f);
    // -0.006 * 0.504 is about -0.003, so even an unbent blade is not perfectly flat.
    EXPECT_FLOAT_EQ(Flat.Positions[1].Z, float(-0.006 * 0.504));
    const FKXMesh Bent = KX::MeshBlade(0.3);
    // Each half has 10 vertices in five rows of two. The left half's tip row starts at 8, and the
    // right half, 10 to 19, ends with its outer edge at 19.
    EXPECT_FLOAT_EQ(Bent.Positions[8].Z, 0.3f);  // left edge of the tip row
    EXPECT_FLOAT_EQ(Bent.Positions[19].Z, 0.3f); // right edge of the tip row
    EXPECT_FLOAT_EQ(Bent.Positions[19].Y, 1.0f);
}

TEST(KXMeshTest, NoiseIsItsLatticeValuesInterpolated)
{
    // On whole coordinates the fractions are zero, so the result is the corner's own value with
    // nothing blended in.
    EXPECT_DOUBLE_EQ(KX::Noise3(FVector(2.0, 3.0, 4.0), 5), LatticeValue(2, 3, 4, 5));
    // Negative cells are hashed by their wrapped 32-bit value, so -1 must reach the lattice as
    // 4294967295.
    EXPECT_DOUBLE_EQ(KX::Noise3(FVector(-1.0, 0.0, 7.0), 11), LatticeValue(uint32_t(-1), 0, 7, 11));
    // Halfway along x: the eased fraction of 0.5 is 0.5.
    EXPECT_NEAR(KX::Noise3(FVector(2.5, 3.0, 4.0), 5),
                0.5 * (LatticeValue(2, 3, 4, 5) + LatticeValue(3, 3, 4, 5)), 1e-15);

    const FVector P(0.37, -1.9, 12.25);
    EXPECT_EQ(KX::Noise3(P, 9), KX::Noise3(P, 9));
    // The same point under a neighbouring seed must differ, or shapes built from different seeds
    // would look alike.
    EXPECT_NE(KX::Noise3(P, 9), KX::Noise3(P, 10));
    for (int32 I = 0; I < 500; ++I)
    {
        // The seed changes along with the point, so 500 different lattices are sampled. Blending
        // values from [-1, 1) cannot leave that range.
        const double N = KX::Noise3(FVector(I * 0.173, I * -0.291, I * 0.057), I);
        ASSERT_GE(N, -1.0);
        ASSERT_LT(N, 1.0);
    }
}

TEST(KXMeshTest, NoiseTakesNonFiniteAndHugeCoordinates)
{
    const double Nan = std::numeric_limits<double>::quiet_NaN();
    const double Inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities are read as 0, each axis on its own.
    EXPECT_EQ(KX::Noise3(FVector(Nan, 0.0, 0.0), 3), KX::Noise3(FVector(0.0, 0.0, 0.0), 3));
    EXPECT_EQ(KX::Noise3(FVector(Inf, -Inf, Nan), 3), KX::Noise3(FVector(0.0, 0.0, 0.0), 3));
    // All of these lie beyond the 32-bit integer range, where a plain cast from double would be
    // undefined. Using -Huge for z tries both signs in one call.
    for (double Huge : {1e30, -1e30, 1e300, -3e9, 5e9})
    {
        SCOPED_TRACE(Huge);
        const double N = KX::Noise3(FVector(Huge, 0.5, -Huge), 1);
        EXPECT_GE(N, -1.0);
        EXPECT_LT(N, 1.0);
    }
    // The lattice wraps every 2^32 cells.
    EXPECT_EQ(KX::Noise3(FVector(0.25 + 4294967296.0, 1.5, 2.75), 4),
              KX::Noise3(FVector(0.25, 1.5, 2.75), 4));
    // A double holds 0.25 plus or minus 2^32 exactly, so the fraction survives and the results can
    // be compared for equality.
    EXPECT_EQ(KX::Noise3(FVector(0.25 - 4294967296.0, 1.5, 2.75), 4),
              KX::Noise3(FVector(0.25, 1.5, 2.75), 4));
}

TEST(KXMeshTest, RockSeamsAndPolesShareTheirNormals)
{
    const int32 Segments = 14;
    const int32 Rings = 8;
    const FKXMesh Rock = KX::MeshRock(FVector(2.0, 1.0, 1.5), 7, Segments, Rings);
    // The vertices stored for each ring, 14 plus the repeated seam: ring 2 runs from 30 to 44, and
    // those two share one place.
    const int32 Row = Segments + 1;
    for (int32 I = 0; I <= Rings; ++I)
    {
        SCOPED_TRACE(I);
        const FKXVec3f& First = Rock.Positions[I * Row];
        const FKXVec3f& Last = Rock.Positions[I * Row + Segments];
        // The two ends of a ring may differ by rounding, so positions get a tolerance. Their
        // normals are compared exactly, since smoothing must have merged them into one sum;
        // otherwise the seam would show as a line in the light.
        EXPECT_TRUE(Near(First, Last.ToVector(), 1e-6));
        EXPECT_EQ(Rock.Normals[I * Row], Rock.Normals[I * Row + Segments]);
    }
    for (int32 Pole : {0, Rings})
    {
        // A pole is a whole ring of vertices on one spot, and all of them must carry the same
        // normal to avoid a pinched look.
        for (int32 J = 1; J <= Segments; ++J)
        {
            EXPECT_EQ(Rock.Normals[Pole * Row], Rock.Normals[Pole * Row + J]);
        }
    }
    // Outward: every normal points away from the centre.
    for (int32 I = 0; I < Rock.NumVertices(); ++I)
        ASSERT_GT(Rock.Normals[I].ToVector() | Rock.Positions[I].ToVector(), 0.0) << I;
    // The same seed builds the same rock; another seed another.
    const FKXMesh Again = KX::MeshRock(FVector(2.0, 1.0, 1.5), 7, Segments, Rings);
    // Only the seed differs, so any change in the positions comes from the noise.
    const FKXMesh Other = KX::MeshRock(FVector(2.0, 1.0, 1.5), 8, Segments, Rings);
    EXPECT_EQ(Again.Positions, Rock.Positions);
    EXPECT_NE(Other.Positions, Rock.Positions);
}

TEST(KXMeshTest, SmoothingFacesUpAndMergesOnlyWithinHalfAMillimetre)
{
    // A terrain patch wound both ways: mode 2 turns every face upward.
    FKXMesh Patch;
    // A 4 by 4 grid with uneven heights, so the faces do not all share one normal.
    for (int32 Z = 0; Z < 4; ++Z)
        for (int32 X = 0; X < 4; ++X)
            Patch.Add(FVector(X, 0.3 * std::sin(X * 1.7 + Z), Z), FVector(0.0, 1.0, 0.0));
    for (int32 Z = 0; Z < 3; ++Z)
        for (int32 X = 0; X < 3; ++X)
        {
            // Next to A, A + 1 is one step along x, A + 4 one step along z and A + 5 the opposite
            // corner. For X = 1 and Z = 2 that gives 9, 10, 13 and 14.
            const int32 A = Z * 4 + X;
            // Alternates the winding like a chessboard. Summed as they are, neighbouring faces
            // would work against each other, and some normals could end up pointing down.
            if ((X + Z) % 2 == 0)
                Patch.Quad(A, A + 1, A + 5, A + 4);
            else
                Patch.Quad(A, A + 4, A + 5, A + 1);
        }
    KX::SmoothNormals(Patch, 2);
    for (int32 I = 0; I < Patch.NumVertices(); ++I)
    {
        ASSERT_GT(Patch.Normals[I].Y, 0.0f) << I;
        ASSERT_NEAR(Patch.Normals[I].ToVector().Size(), 1.0, 1e-5);
    }

    // Two triangles meeting at a crease; the shared corner is given twice,
    // 0.1 mm apart (one key) or 1 mm apart (two keys).
    for (const auto& [Gap, bShared] : {std::pair{0.0001, true}, std::pair{0.001, false}})
    {
        SCOPED_TRACE(Gap);
        FKXMesh Crease;
        const FVector Up(0.0, 1.0, 0.0);
        // Each triangle has three vertices of its own, so smoothing can only join them by
        // position. Vertices 0 and 3 are the pair set apart by Gap, while 2 and 5 coincide
        // exactly.
        Crease.Add(FVector(1.0, 0.0, 1.0), Up);
        Crease.Add(FVector(0.0, 0.0, 0.0), Up);
        Crease.Add(FVector(1.0, 0.0, 0.0), Up);
        Crease.Add(FVector(1.0 + Gap, 0.0, 1.0), Up);
        // Raised to a height of 1, so the second face is tilted against the flat first one and the
        // two normals are equal only where they were merged.
        Crease.Add(FVector(2.0, 1.0, 0.0), Up);
        Crease.Add(FVector(1.0, 0.0, 0.0), Up);
        Crease.Indices = {0, 1, 2, 3, 4, 5};
        KX::SmoothNormals(Crease, 0);
        // Compared with the flag so that both outcomes are checked: merged at 0.1 mm, separate at
        // 1 mm.
        EXPECT_EQ(Crease.Normals[0] == Crease.Normals[3], bShared)
            << Show(Crease.Normals[0]) << " " << Show(Crease.Normals[3]);
        EXPECT_EQ(Crease.Normals[2], Crease.Normals[5]); // same point exactly
    }
}

TEST(KXMeshTest, SmoothingSkipsBadIndicesAndPoisonedPositions)
{
    FKXMesh Mesh;
    const FVector Up(0.0, 1.0, 0.0);
    Mesh.Add(FVector(0.0, 0.0, 0.0), Up);
    Mesh.Add(FVector(1.0, 0.0, 0.0), Up);
    Mesh.Add(FVector(0.0, 0.0, 1.0), Up);
    Mesh.Add(FVector(5.0, 5.0, 5.0), Up); // in no triangle
    Mesh.Add(FVector(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0), Up);
    Mesh.Add(FVector(1e30, -1e30, 3e9), Up);
    // Only the first triangle is usable. The next ones contain 99, past the end, then -7, then the
    // NaN and huge vertices 4 and 5, and the last two indices do not make up a triangle.
    Mesh.Indices = {0, 2, 1, 0, 1, 99, -7, 1, 2, 4, 5, 0, 0, 5};
    KX::SmoothNormals(Mesh, 1);
    ASSERT_EQ(Mesh.Normals.Num(), 6);
    // The one good triangle lies flat in y = 0, so its normal must be straight up or down; which
    // of the two is left open here.
    EXPECT_TRUE(Near(Mesh.Normals[0], FVector(0.0, 1.0, 0.0)) ||
                Near(Mesh.Normals[0], FVector(0.0, -1.0, 0.0)));
    EXPECT_EQ(Mesh.Normals[3], FKXVec3f(0.0f, 1.0f, 0.0f));
    // A single NaN added to a shared sum would spread to every vertex of that sum, so the bad
    // positions must stay out altogether.
    for (const FKXVec3f& N : Mesh.Normals)
        EXPECT_TRUE(std::isfinite(N.X) && std::isfinite(N.Y) && std::isfinite(N.Z)) << Show(N);

    // A degenerate triangle's vertices get up.
    FKXMesh Line;
    // The normals start as zero here, so an upward result can only have come from the smoothing.
    Line.Add(FVector(0.0, 0.0, 0.0), FVector());
    Line.Add(FVector(1.0, 0.0, 0.0), FVector());
    Line.Add(FVector(2.0, 0.0, 0.0), FVector());
    Line.Indices = {0, 1, 2};
    // Three points on a line have a zero cross product, which cannot be normalised; up takes its
    // place instead of a division by zero.
    KX::SmoothNormals(Line, 0);
    EXPECT_EQ(Line.Normals[1], FKXVec3f(0.0f, 1.0f, 0.0f));
}
