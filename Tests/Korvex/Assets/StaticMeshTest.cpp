// Run-time static meshes: axes and units, the order of every triangle from
// its vertex normals, dropped triples, colours, the name cache, and the mesh,
// light and pool components.

#include "Assets/KXStaticMesh.h"

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Render/LightComponent.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
FVector PositionOf(const FPackedMeshVertex& V)
{
    return FVector(V.Position[0], V.Position[1], V.Position[2]);
}

FVector NormalOf(const FPackedMeshVertex& V)
{
    return FVector(V.Normal[0], V.Normal[1], V.Normal[2]);
}

// The cross product of a stored triangle's edges in index order, engine space.
FVector StoredFace(const UStaticMesh& Mesh, int32 Triangle)
{
    const TArray<uint32>& I = Mesh.GetRenderIndices();
    const TArray<FPackedMeshVertex>& V = Mesh.GetRenderVertices();
    const FVector P0 = PositionOf(V[int32(I[3 * Triangle])]);
    const FVector P1 = PositionOf(V[int32(I[3 * Triangle + 1])]);
    const FVector P2 = PositionOf(V[int32(I[3 * Triangle + 2])]);
    // Left at its full length, since the tests look only at the sign of its dot product with
    // another vector.
    return (P1 - P0) ^ (P2 - P0);
}

// Two unit squares: one at y = 0 with up normals, one at y = 1 with down
// normals, each split into a triangle of either winding.
FKXMesh MixedSquares(bool bWithNormals)
{
    // Both squares have the same outline and differ in height and normal, so it is the normals
    // alone that call for opposite facings.
    FKXMesh Mesh;
    for (const double Y : {0.0, 1.0})
    {
        const FVector N(0.0, Y == 0.0 ? 1.0 : -1.0, 0.0);
        // A is the first vertex of the square, 0 and then 4, so the triangles are 0 1 2, 0 3 2, 4
        // 5 6 and 4 7 6.
        const int32 A = Mesh.Add(FVector(0.0, Y, 0.0), N);
        Mesh.Add(FVector(1.0, Y, 0.0), N);
        Mesh.Add(FVector(1.0, Y, 1.0), N);
        Mesh.Add(FVector(0.0, Y, 1.0), N);
        Mesh.Indices.Append({A, A + 1, A + 2}); // one winding
        Mesh.Indices.Append({A, A + 3, A + 2}); // the other
    }
    // Positions and indices stay as they are, so a test can put any change in triangle order down
    // to the normals.
    if (!bWithNormals)
        Mesh.Normals.Reset();
    return Mesh;
}
} // namespace

TEST(KXStaticMeshTest, ConvertsAxesUnitsNormalsAndTangents)
{
    FKXMesh Mesh;
    // Three different coordinates show where each axis goes. Engine X is -100 times game Z, engine
    // Y is 100 times game X and engine Z is 100 times game Y, so (1, 2, 3) becomes (-300, 100,
    // 200). Normals take the same turn without the factor of 100, and texture coordinates pass
    // through unchanged.
    Mesh.Add(FVector(1.0, 2.0, 3.0), FVector(1.0, 0.0, 0.0), FVector2D(0.25, 0.75));
    Mesh.Add(FVector(0.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0));
    Mesh.Add(FVector(0.0, 0.0, 1.0), FVector(0.0, 0.00001, 0.0)); // too short: up
    Mesh.Indices = {0, 1, 2};
    const UStaticMesh* Built = KX::BuildStaticMesh(nullptr, Mesh);
    ASSERT_NE(Built, nullptr);
    // With no outer given, the mesh belongs to the transient package.
    EXPECT_EQ(Built->GetOuter(), GetTransientPackage());
    const TArray<FPackedMeshVertex>& V = Built->GetRenderVertices();
    ASSERT_EQ(V.Num(), 3);
    EXPECT_TRUE(PositionOf(V[0]).Equals(FVector(-300.0, 100.0, 200.0), 1e-4));
    EXPECT_TRUE(NormalOf(V[0]).Equals(FVector(0.0, 1.0, 0.0), 1e-6));
    // Normal (0, 1, 0) leans on engine up: tangent (0,1,0) x (0,0,1) = (1,0,0).
    EXPECT_FLOAT_EQ(V[0].Tangent[0], 1.0f);
    // The fourth tangent value is the sign of the bitangent.
    EXPECT_FLOAT_EQ(V[0].Tangent[3], 1.0f);
    EXPECT_FLOAT_EQ(V[0].UV0[0], 0.25f);
    EXPECT_FLOAT_EQ(V[0].UV0[1], 0.75f);
    // Game up is engine up, whose tangent leans on engine +Y: (0,0,1) x (0,1,0) = (-1,0,0).
    EXPECT_TRUE(NormalOf(V[1]).Equals(FVector(0.0, 0.0, 1.0), 1e-6));
    EXPECT_FLOAT_EQ(V[1].Tangent[0], -1.0f);
    EXPECT_TRUE(NormalOf(V[2]).Equals(FVector(0.0, 0.0, 1.0), 1e-6));

    // There is one slot, and it has no material of its own.
    ASSERT_EQ(Built->GetStaticMaterials().Num(), 1);
    EXPECT_EQ(Built->GetStaticMaterials()[0].MaterialSlotName, FName("KX"));
    EXPECT_EQ(Built->GetStaticMaterials()[0].MaterialInterface, nullptr);
}

TEST(KXStaticMeshTest, EveryTriangleFacesItsVertexNormals)
{
    const FKXMesh Mesh = MixedSquares(true);
    const UStaticMesh* Built = KX::BuildStaticMesh(nullptr, Mesh);
    ASSERT_EQ(Built->GetNumTriangles(), 4);
    const TArray<uint32>& Stored = Built->GetRenderIndices();
    for (int32 T = 0; T < 4; ++T)
    {
        SCOPED_TRACE(T);
        // Seen from its front a stored triangle runs so that its edge cross
        // product points to its back, against the vertex normals.
        const FVector Front = NormalOf(Built->GetRenderVertices()[int32(Stored[3 * T])]);
        // Triangle 0 1 2 lies at (0,0,0), (0,100,0), (-100,100,0) in engine space. Its edge cross
        // product has Z = +10000, along the up normal, so it has to be stored as 0 2 1. Triangle 0
        // 3 2 gives -10000 and can stay as it is.
        EXPECT_LT(StoredFace(*Built, T) | Front, 0.0);
        // The first index stays; the other two are kept or swapped.
        const int32 I0 = Mesh.Indices[3 * T];
        const int32 I1 = Mesh.Indices[3 * T + 1];
        const int32 I2 = Mesh.Indices[3 * T + 2];
        EXPECT_EQ(int32(Stored[3 * T]), I0);
        // A cyclic shift would face the right way too, but it would move the first index, so only
        // these two orders are accepted.
        const bool bKept = int32(Stored[3 * T + 1]) == I1 && int32(Stored[3 * T + 2]) == I2;
        const bool bSwapped = int32(Stored[3 * T + 1]) == I2 && int32(Stored[3 * T + 2]) == I1;
        EXPECT_TRUE(bKept || bSwapped);
    }
    // The two windings of one square end up the same way round.
    EXPECT_GT(StoredFace(*Built, 0) | StoredFace(*Built, 1), 0.0);
    // Triangles 0 and 2 come from squares with opposite normals, so they have to face opposite
    // ways.
    EXPECT_LT(StoredFace(*Built, 0) | StoredFace(*Built, 2), 0.0);

    // A box, whose generator keeps no winding, faces outward everywhere.
    const UStaticMesh* Box = KX::BuildStaticMesh(nullptr, KX::MeshBox(FVector(1.0, 2.0, 3.0)));
    ASSERT_EQ(Box->GetNumTriangles(), 12);
    for (int32 T = 0; T < 12; ++T)
    {
        // The vector called Centre is a corner of the triangle. The origin lies inside the box, so
        // a corner's position points partly along the outward normal of its face. A negative dot
        // product therefore means the stored cross product points inward, as it should for a
        // triangle seen from outside.
        const TArray<FPackedMeshVertex>& V = Box->GetRenderVertices();
        const FVector Centre = PositionOf(V[int32(Box->GetRenderIndices()[3 * T])]);
        EXPECT_LT(StoredFace(*Box, T) | Centre, 0.0) << T;
    }
}

TEST(KXStaticMeshTest, WithoutNormalsTheProducersOrderStaysAndNormalsPointUp)
{
    const FKXMesh Mesh = MixedSquares(false);
    const UStaticMesh* Built = KX::BuildStaticMesh(nullptr, Mesh);
    // With no normals there is nothing to turn a triangle toward, so each index has to stay in its
    // place, including those of the two windings that disagree.
    ASSERT_EQ(Built->GetRenderIndices().Num(), Mesh.Indices.Num());
    for (int32 I = 0; I < Mesh.Indices.Num(); ++I)
        EXPECT_EQ(int32(Built->GetRenderIndices()[I]), Mesh.Indices[I]);
    // The square at y = 1 gets up normals as well, since its down normals were removed.
    for (const FPackedMeshVertex& V : Built->GetRenderVertices())
        EXPECT_TRUE(NormalOf(V).Equals(FVector(0.0, 0.0, 1.0), 1e-6));
}

TEST(KXStaticMeshTest, DropsBadTriplesAndReadsWholeTriplesOnly)
{
    // The mesh has four vertices, so valid indices run from 0 to 3. A bad triple is dropped alone
    // and its good neighbour is kept. The seventh index starts a triple that is never finished and
    // is left out, which is also why two indices give nothing.
    const struct
    {
        const char* Name;
        TArray<int32> Indices;
        int32 Triangles;
    } Cases[] = {
        {"repeated index", {0, 0, 1, 0, 1, 2}, 1},
        {"index equal to V", {0, 1, 4, 1, 2, 3}, 1},
        {"negative index", {-1, 1, 2, 0, 1, 2}, 1},
        {"seven indices", {0, 1, 2, 1, 2, 3, 0}, 2},
        {"two indices", {0, 1}, 0},
        {"none", {}, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FKXMesh Mesh;
        // The points lie on a parabola when seen in X and Y, so no three are in line. A triangle
        // can then be dropped only for its indices and not for having no area.
        for (int32 I = 0; I < 4; ++I)
            Mesh.Add(FVector(I, I * I, 0.5 * I), FVector(0.0, 0.0, 1.0));
        Mesh.Indices = Case.Indices;
        const UStaticMesh* Built = KX::BuildStaticMesh(nullptr, Mesh);
        // Vertices that no remaining triangle uses are still kept, so indices need no renumbering.
        EXPECT_EQ(Built->GetNumVertices(), 4);
        EXPECT_EQ(Built->GetNumTriangles(), Case.Triangles);
    }
}

TEST(KXStaticMeshTest, VertexColoursAreScaledQuantisedAndLinearised)
{
    FKXMesh Mesh;
    Mesh.Add(FVector(0.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector2D(),
             FLinearColor(1.0f, 1.0f, 1.0f, 0.5f));
    Mesh.Add(FVector(1.0, 0.0, 0.0), FVector(0.0, 1.0, 0.0), FVector2D(),
             FLinearColor(2.0f, -1.0f, 0.0f, 1.0f));
    Mesh.Add(FVector(0.0, 0.0, 1.0), FVector(0.0, 1.0, 0.0), FVector2D(),
             FLinearColor(std::nanf(""), 0.5f, 1.0f, std::nanf("")));
    Mesh.Indices = {0, 1, 2};
    Mesh.UV1.SetNum(1); // shorter than the vertices: UV1 is absent

    // Without the flag the colours build white.
    const UStaticMesh* White = KX::BuildStaticMesh(nullptr, Mesh, 0.5f);
    for (const FPackedMeshVertex& V : White->GetRenderVertices())
        for (float C : V.Color)
            EXPECT_EQ(C, 1.0f);

    Mesh.bColors = true;
    const UStaticMesh* Half = KX::BuildStaticMesh(nullptr, Mesh, 0.5f);
    const TArray<FPackedMeshVertex>& V = Half->GetRenderVertices();
    // White at scale 0.5 is byte 128, linear 0.21586; alpha 0.5 is 128/255 whatever the scale.
    EXPECT_NEAR(V[0].Color[0], 0.21586, 1e-5);
    EXPECT_FLOAT_EQ(V[0].Color[3], 128.0f / 255.0f);
    // Out-of-range channels clamp; NaN reads 0.
    EXPECT_FLOAT_EQ(V[1].Color[0], 1.0f);
    // The negative channel is held at 0, where an unchecked conversion to a byte could wrap to
    // something bright.
    EXPECT_FLOAT_EQ(V[1].Color[1], 0.0f);
    EXPECT_FLOAT_EQ(V[2].Color[0], 0.0f);
    EXPECT_FLOAT_EQ(V[2].Color[3], 0.0f);
    // One UV1 entry for three vertices counts as none, so even the first vertex reads zero.
    for (const FPackedMeshVertex& Each : V)
        EXPECT_TRUE(Each.UV1[0] == 0.0f && Each.UV1[1] == 0.0f);
}

TEST(KXStaticMeshTest, CacheKeysIgnoreCaseAndTheFirstBuildIsKept)
{
    // Counts the runs of the generator, which is how the test tells a cached answer from a second
    // build.
    int32 Calls = 0;
    auto Make = [&Calls]()
    {
        ++Calls;
        FKXMesh Mesh = KX::MeshPlane(1.0, 1.0);
        Mesh.bColors = true;
        return Mesh;
    };
    UStaticMesh* First = KX::CachedMesh("MeshTest_Cabbage_1", Make, 0.5f);
    ASSERT_NE(First, nullptr);
    // The mesh is rooted so that garbage collection leaves it alone for as long as the cache hands
    // it out.
    EXPECT_TRUE(First->IsRooted());
    // The colour scale is not part of the key, so asking with 1.0 still returns the mesh built at
    // 0.5. Callers that need another scale have to use another name.
    UStaticMesh* Again = KX::CachedMesh("meshtest_CABBAGE_1", Make, 1.0f);
    EXPECT_EQ(Again, First);
    EXPECT_EQ(Calls, 1);
    EXPECT_NEAR(Again->GetRenderVertices()[0].Color[0], 0.21586, 1e-5); // the first build's colour scale
    ASSERT_NE(KX::MeshCache().Find("MESHTEST_cabbage_1"), nullptr);
    EXPECT_NE(KX::CachedMesh("MeshTest_Cabbage_2", Make), First);
    EXPECT_EQ(Calls, 2);

    // Lengths that agree to three decimals share the first mesh.
    UStaticMesh* Box = KX::BoxMesh(FVector(1.0, 1.0, 1.0));
    // 1.0001 is written as 1.000 in the key and finds the first box, while 1.001 keeps its last
    // digit and gets a mesh of its own.
    EXPECT_EQ(KX::BoxMesh(FVector(1.0001, 1.0, 1.0)), Box);
    EXPECT_NE(KX::BoxMesh(FVector(1.001, 1.0, 1.0)), Box);
    EXPECT_EQ(KX::MeshCache().FindRef("box_1.000_1.000_1.000"), Box);
    UStaticMesh* Cyl = KX::CylMesh(0.1, 0.2, 0.5, 6);
    EXPECT_EQ(KX::MeshCache().FindRef("cyl_0.100_0.200_0.500_6"), Cyl);
    EXPECT_EQ(Cyl->GetNumVertices(), 14 + 2 * 8);
    UStaticMesh* Sphere = KX::SphereMesh(0.25, 8, 4);
    EXPECT_EQ(KX::MeshCache().FindRef("SPH_0.250_8_4"), Sphere);
    // 8 * 4 cells of two triangles each make 64, so the rows at the poles count in full.
    EXPECT_EQ(Sphere->GetNumTriangles(), 64);
}

TEST(KXStaticMeshTest, ComponentsAttachToTheirActor)
{
    // Without a host each of the three helpers returns null, so a caller has to check the result
    // before using it.
    EXPECT_EQ(KX::AddMesh(nullptr, nullptr, nullptr, nullptr, FTransform::Identity), nullptr);
    EXPECT_EQ(KX::AddLight(nullptr, nullptr, FLinearColor::White, 1.0, 1.0, FVector()), nullptr);
    EXPECT_EQ(KX::MakePool(nullptr, nullptr, nullptr, 3, 1), nullptr);

    // The world has to outlive the host and all its components, so it is held here until the end
    // of the test.
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    AActor* Host = KX::SpawnHost(World.get(), FVector(0.0, 0.0, 0.0), 0.0);
    ASSERT_NE(Host, nullptr);
    UStaticMesh* Box = KX::BoxMesh(FVector(0.4, 0.4, 0.4));

    // This transform is already in engine space and is used as given, unlike the position passed
    // to AddLight below.
    const FTransform Place(FQuat::Identity, FVector(10.0, 20.0, 30.0), FVector(2.0));
    UStaticMeshComponent* Mesh = KX::AddMesh(Host, nullptr, Box, nullptr, Place, false);
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(Mesh->GetOwner(), Host);
    // A null parent means the actor's root component. The child further down names its parent and
    // hangs from that instead.
    EXPECT_EQ(Mesh->GetAttachParent(), Host->GetRootComponent());
    EXPECT_TRUE(Mesh->IsRegistered());
    EXPECT_EQ(Mesh->GetStaticMesh(), Box);
    EXPECT_EQ(Mesh->GetCollisionEnabled(), ECollisionEnabled::NoCollision);
    EXPECT_FALSE(Mesh->CastShadow);
    EXPECT_TRUE(Mesh->GetRelativeLocation().Equals(FVector(10.0, 20.0, 30.0), 1e-9));
    EXPECT_TRUE(Mesh->GetRelativeScale3D().Equals(FVector(2.0), 1e-9));
    UStaticMeshComponent* Child = KX::AddMesh(Host, Mesh, Box, nullptr, FTransform::Identity);
    EXPECT_EQ(Child->GetAttachParent(), Mesh);

    UPointLightComponent* Light =
        KX::AddLight(Host, nullptr, FLinearColor(1.0f, 0.5f, 0.25f), 2.0, 3.0, FVector(1.0, 2.0, 3.0));
    ASSERT_NE(Light, nullptr);
    // The intensity of 2 is multiplied by pi, and the radius of 3 becomes 300 engine units.
    EXPECT_FLOAT_EQ(Light->Intensity, float(2.0 * 3.14159265358979323846));
    EXPECT_FLOAT_EQ(Light->AttenuationRadius, 300.0f);
    EXPECT_FALSE(Light->bUseInverseSquaredFalloff);
    EXPECT_FLOAT_EQ(Light->LightFalloffExponent, 2.0f);
    EXPECT_FALSE(Light->CastShadows);
    // 0.5 and 0.25 become 128 and 64 by plain scaling to 255. Through the sRGB curve 0.5 would
    // have come out as 188.
    EXPECT_EQ(Light->LightColor, FColor(255, 128, 64));
    // The light's position is in game axes and units, so it is converted just as mesh vertices
    // are.
    EXPECT_TRUE(Light->GetRelativeLocation().Equals(FVector(-300.0, 100.0, 200.0), 1e-9));
    EXPECT_TRUE(Light->IsRegistered());

    UInstancedStaticMeshComponent* Pool = KX::MakePool(Host, Box, nullptr, 5, 3);
    ASSERT_NE(Pool, nullptr);
    EXPECT_EQ(Pool->GetInstanceCount(), 5);
    EXPECT_EQ(Pool->NumCustomDataFloats, 3);
    // Unused instances wait far below the world at a tiny scale that is not zero. Index 4 is the
    // last of the five, so the check reaches the end of the pool.
    FTransform Parked;
    ASSERT_TRUE(Pool->GetInstanceTransform(4, Parked));
    EXPECT_TRUE(Parked.GetLocation().Equals(FVector(0.0, 0.0, -100000.0), 1e-6));
    EXPECT_TRUE(Parked.GetScale3D().Equals(FVector(0.0001), 1e-12));
    EXPECT_EQ(Pool->GetAttachParent(), Host->GetRootComponent());
    EXPECT_FALSE(Pool->CastShadow);
    // A negative count is treated as zero, and the component is still made.
    EXPECT_EQ(KX::MakePool(Host, Box, nullptr, -4, 0)->GetInstanceCount(), 0);
}
