/*
 * Turns a mesh description into the arrays the renderer uploads: packed vertices, an index list
 * and one section per material slot. A build clears the old data and raises RenderRevision, then
 * packs and measures the vertices, drops unusable triangles, sorts the rest by slot and cuts the
 * sorted list into sections. StaticMaterials is separate from this and survives a rebuild.
 */
#include "Render/StaticMesh.h"

#include <algorithm>

IMPLEMENT_CLASS(UStaticMesh, UObject)

namespace
{
FPackedMeshVertex Pack(const FMeshVertex& In)
{
    FPackedMeshVertex Out;
    Out.Position[0] = float(In.Position.X);
    Out.Position[1] = float(In.Position.Y);
    Out.Position[2] = float(In.Position.Z);
    Out.Normal[0] = float(In.Normal.X);
    Out.Normal[1] = float(In.Normal.Y);
    Out.Normal[2] = float(In.Normal.Z);
    Out.Tangent[0] = float(In.Tangent.X);
    Out.Tangent[1] = float(In.Tangent.Y);
    Out.Tangent[2] = float(In.Tangent.Z);
    // Reduced to exactly -1 or 1, because the shader multiplies the bitangent by it; zero counts
    // as positive.
    Out.Tangent[3] = In.BinormalSign < 0.0f ? -1.0f : 1.0f;
    Out.UV0[0] = float(In.UV0.X);
    Out.UV0[1] = float(In.UV0.Y);
    Out.UV1[0] = float(In.UV1.X);
    Out.UV1[1] = float(In.UV1.Y);
    Out.Color[0] = In.Color.R;
    Out.Color[1] = In.Color.G;
    Out.Color[2] = In.Color.B;
    Out.Color[3] = In.Color.A;
    return Out;
}

// Corners are later cast to uint32, where -1 would turn into 4294967295 and read far outside the
// vertex buffer.
bool IsUsable(const FMeshTriangle& Triangle, int32 NumVertices)
{
    for (int32 Corner : Triangle.Corners)
        if (Corner < 0 || Corner >= NumVertices)
            return false;
    return true;
}
} // namespace

bool UStaticMesh::BuildFromMeshDescriptions(const TArray<const FMeshDescription*>& Descriptions,
                                            const FBuildMeshDescriptionsParams& Params)
{
    (void)Params;
    // Cleared and given a new revision before the input is checked, so a failed build also
    // replaces what was shown before.
    Vertices.Reset();
    Indices.Reset();
    Sections.Reset();
    BoundsMin = BoundsMax = FVector::ZeroVector;
    ++RenderRevision;
    const FMeshDescription* Description = Descriptions.IsEmpty() ? nullptr : Descriptions[0];
    if (!Description)
        return false;

    const int32 NumVertices = Description->Vertices.Num();
    Vertices.Reserve(NumVertices);
    for (int32 I = 0; I < NumVertices; ++I)
    {
        const FVector& P = Description->Vertices[I].Position;
        Vertices.Add(Pack(Description->Vertices[I]));
        // The first vertex seeds the box; starting from zero would pull the origin into a mesh
        // lying between X = 100 and 200. Vertices that no triangle uses still count.
        BoundsMin = I == 0 ? P
                           : FVector(std::min(BoundsMin.X, P.X), std::min(BoundsMin.Y, P.Y),
                                     std::min(BoundsMin.Z, P.Z));
        BoundsMax = I == 0 ? P
                           : FVector(std::max(BoundsMax.X, P.X), std::max(BoundsMax.Y, P.Y),
                                     std::max(BoundsMax.Z, P.Z));
    }

    // One section per slot used, in slot order; triangles keep their order within it.
    TArray<const FMeshTriangle*> Kept;
    Kept.Reserve(Description->Triangles.Num());
    for (const FMeshTriangle& Triangle : Description->Triangles)
        if (IsUsable(Triangle, NumVertices))
            Kept.Add(&Triangle);
    // Negative slots are treated as slot 0, here and below alike. The sort has to be stable to
    // keep the triangles' order within a slot.
    Kept.StableSort([](const FMeshTriangle* A, const FMeshTriangle* B)
                    { return std::max(A->MaterialSlot, 0) < std::max(B->MaterialSlot, 0); });
    Indices.Reserve(Kept.Num() * 3);
    for (const FMeshTriangle* Triangle : Kept)
    {
        const int32 Slot = std::max(Triangle->MaterialSlot, 0);
        // Sorting has brought equal slots together, so a change of slot starts a section. Slots 2,
        // 0, 2 give slot 0 with FirstIndex 0 and one triangle, then slot 2 with FirstIndex 3 and
        // two.
        if (Sections.IsEmpty() || Sections.Last().MaterialSlot != Slot)
        {
            FStaticMeshSection Section;
            Section.MaterialSlot = Slot;
            Section.FirstIndex = Indices.Num();
            Sections.Add(Section);
        }
        ++Sections.Last().NumTriangles;
        for (int32 Corner : Triangle->Corners)
            Indices.Add(uint32(Corner));
    }
    return true;
}

bool UStaticMesh::BuildFromMeshDescription(const FMeshDescription& Description)
{
    return BuildFromMeshDescriptions(TArray<const FMeshDescription*>{&Description});
}

UMaterialInterface* UStaticMesh::GetMaterial(int32 SlotIndex) const
{
    return StaticMaterials.IsValidIndex(SlotIndex) ? StaticMaterials[SlotIndex].MaterialInterface : nullptr;
}

int32 UStaticMesh::GetNumSlots() const
{
    // Sections may use slots beyond the material list: one material with sections in slots 0 and 3
    // gives 4.
    int32 Slots = StaticMaterials.Num();
    for (const FStaticMeshSection& Section : Sections)
        Slots = std::max(Slots, Section.MaterialSlot + 1);
    return Slots;
}
