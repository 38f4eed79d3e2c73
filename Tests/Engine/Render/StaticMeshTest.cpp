// Building run-time meshes: sections per material slot, dropped triangles,
// bounds and the packed vertex data. Headless.

#include "RenderTestSupport.h"

namespace
{
FMeshDescription FourVertices()
{
    FMeshDescription Mesh;
    for (int32 I = 0; I < 4; ++I)
    {
        FMeshVertex Vertex;
        Vertex.Position = FVector(I * 10.0, -I * 5.0, I == 3 ? 7.0 : 0.0);
        Vertex.Color = FLinearColor(0.25f, 0.5f, 1.0f, 0.5f);
        Mesh.AddVertex(Vertex);
    }
    return Mesh;
}
} // namespace

TEST(StaticMesh, GroupsTrianglesIntoOneSectionPerSlotInSlotOrder)
{
    FMeshDescription Description = FourVertices();
    // The slots arrive as 1, 0, 1, so grouping has to reorder them. Slot 0 holds one triangle and
    // fills indices 0 to 2, which makes slot 1 start at index 3.
    Description.AddTriangle(0, 1, 2, 1);
    Description.AddTriangle(1, 2, 3, 0);
    Description.AddTriangle(0, 2, 3, 1);
    UStaticMesh* Mesh = KXRenderTest::MakeMesh(Description);

    // Asserted rather than expected, because the lines below index both sections.
    ASSERT_EQ(Mesh->GetSections().Num(), 2);
    EXPECT_EQ(Mesh->GetSections()[0].MaterialSlot, 0);
    EXPECT_EQ(Mesh->GetSections()[0].NumTriangles, 1);
    EXPECT_EQ(Mesh->GetSections()[1].MaterialSlot, 1);
    EXPECT_EQ(Mesh->GetSections()[1].FirstIndex, 3);
    EXPECT_EQ(Mesh->GetSections()[1].NumTriangles, 2);
    // The order within a slot and within a triangle is kept.
    const TArray<uint32> Expected = {1, 2, 3, 0, 1, 2, 0, 2, 3};
    EXPECT_EQ(Mesh->GetRenderIndices(), Expected);
    EXPECT_EQ(Mesh->GetNumSlots(), 2);
}

TEST(StaticMesh, DropsTrianglesThatNameNoVertexAndBuildsTheRest)
{
    FMeshDescription Description = FourVertices();
    // Four vertices allow indices 0 to 3, so 4 is one past the end and the -1 below is one before
    // the start.
    Description.AddTriangle(0, 1, 4);
    Description.AddTriangle(-1, 1, 2);
    Description.AddTriangle(0, 1, 2);
    UStaticMesh* Mesh = KXRenderTest::MakeMesh(Description);

    EXPECT_EQ(Mesh->GetNumTriangles(), 1);
    // Dropping triangles does not drop vertices: vertex 3 stays although the surviving triangle
    // does not use it.
    EXPECT_EQ(Mesh->GetNumVertices(), 4);
}

TEST(StaticMesh, KeepsBoundsAndLinearColoursOfItsVertices)
{
    // There are no triangles here, so the bounds must come from the vertices themselves.
    UStaticMesh* Mesh = KXRenderTest::MakeMesh(FourVertices());
    EXPECT_TRUE(KXTest::Near(Mesh->GetBoundsMin(), FVector(0, -15, 0)));
    EXPECT_TRUE(KXTest::Near(Mesh->GetBoundsMax(), FVector(30, 0, 7)));
    const FPackedMeshVertex& Vertex = Mesh->GetRenderVertices()[2];
    EXPECT_FLOAT_EQ(Vertex.Position[0], 20.0f);
    EXPECT_FLOAT_EQ(Vertex.Color[1], 0.5f);
    EXPECT_FLOAT_EQ(Vertex.Color[3], 0.5f);
    // The defaults of a producer without normals, tangents and UVs.
    EXPECT_FLOAT_EQ(Vertex.Normal[2], 1.0f);
    EXPECT_FLOAT_EQ(Vertex.Tangent[0], 1.0f);
    EXPECT_FLOAT_EQ(Vertex.Tangent[3], 1.0f);
}

TEST(StaticMesh, RebuildingReplacesTheDataAndAnEmptyListEmptiesIt)
{
    UStaticMesh* Mesh = KXRenderTest::BoxMesh(10.0);
    // Taken before the rebuild and later compared for inequality, so the size of the step does not
    // matter.
    const uint32 First = Mesh->GetRenderRevision();
    EXPECT_EQ(Mesh->GetNumTriangles(), 12);

    // A false result does not mean the old box was kept: the counts below drop to zero and the
    // revision changes.
    EXPECT_FALSE(Mesh->BuildFromMeshDescriptions({}));
    EXPECT_EQ(Mesh->GetNumTriangles(), 0);
    EXPECT_EQ(Mesh->GetNumVertices(), 0);
    EXPECT_NE(Mesh->GetRenderRevision(), First);
}

TEST(StaticMesh, EmptySlotsHaveNoMaterialAndTheComponentsOwnWins)
{
    UStaticMesh* Mesh = KXRenderTest::BoxMesh(10.0);
    Mesh->GetStaticMaterials().Add(FStaticMaterial(nullptr, "KX"));
    UMaterial* Default = UMaterial::GetDefaultMaterial();

    UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>();
    Component->SetStaticMesh(Mesh);
    EXPECT_EQ(Component->GetMaterial(0), nullptr);
    Component->SetMaterial(0, Default);
    EXPECT_EQ(Component->GetMaterial(0), Default);
    // A negative index must be ignored without adding a slot, so the count below stays 1.
    Component->SetMaterial(-1, Default);
    EXPECT_EQ(Component->GetNumMaterials(), 1);
    // Setting null takes the override away, and the lookup falls back to the mesh's slot, which is
    // itself null.
    Component->SetMaterial(0, nullptr);
    EXPECT_EQ(Component->GetMaterial(0), nullptr);
}
