#pragma once
// UStaticMesh: a run-time mesh built from a mesh description, kept on the
// CPU and uploaded by the renderer at its first draw, so that it exists on a
// dedicated server and in tests with no GPU. Engine space: centimetres, X
// forward, Y right, Z up. Made and built on the game thread; owned by its
// outer (the transient package when none).
// - Triangle order: seen from its front, a stored triangle runs
//   counter-clockwise in engine space (the usual cross product of its edges,
//   taken in index order, points to its back); the view's mirror into GL keeps
//   that counter-clockwise, so GL culls the back faces.
// - A build drops triangles with an index outside the vertices, and groups
//   the rest by material slot into one section per slot used.
// - Rebuilding replaces the render data; components showing the mesh follow.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Core/Object.h"

class UMaterialInterface;

// One vertex with every attribute the renderer reads; the defaults are what a
// producer that has no such attribute gets.
struct FMeshVertex
{
    FVector Position = FVector::ZeroVector;   // centimetres
    FVector Normal = FVector::UpVector;       // unit
    FVector Tangent = FVector::ForwardVector; // unit, across the normal
    float BinormalSign = 1.0f;                // bitangent = sign * (Normal x Tangent)
    FVector2D UV0 = FVector2D::ZeroVector;
    FVector2D UV1 = FVector2D::ZeroVector;
    FLinearColor Color = FLinearColor::White; // linear
};

struct FMeshTriangle
{
    int32 Corners[3] = {0, 0, 0};
    int32 MaterialSlot = 0;
};

// A small mesh description: vertices (one per vertex instance, never welded)
// and triangles with their material slot.
struct FMeshDescription
{
    TArray<FMeshVertex> Vertices;
    TArray<FMeshTriangle> Triangles;

    int32 AddVertex(const FMeshVertex& Vertex) { return Vertices.Add(Vertex); }
    int32 AddTriangle(int32 I0, int32 I1, int32 I2, int32 MaterialSlot = 0)
    {
        FMeshTriangle Triangle;
        Triangle.Corners[0] = I0;
        Triangle.Corners[1] = I1;
        Triangle.Corners[2] = I2;
        Triangle.MaterialSlot = MaterialSlot;
        return Triangles.Add(Triangle);
    }
};

// Kept as data: this engine builds no collision, package or hash from them.
struct FBuildMeshDescriptionsParams
{
    bool bMarkPackageDirty = true;
    bool bUseHashAsGuid = false;
    bool bBuildSimpleCollision = false;
    bool bCommitMeshDescription = true;
    bool bFastBuild = false;
    bool bAllowCpuAccess = false;
};

struct FStaticMaterial
{
    FStaticMaterial() = default;
    explicit FStaticMaterial(UMaterialInterface* InMaterial, FName InSlotName = NAME_None,
                             FName InImportedSlotName = NAME_None)
        : MaterialInterface(InMaterial), MaterialSlotName(InSlotName),
          ImportedMaterialSlotName(InImportedSlotName)
    {
    }
    UMaterialInterface* MaterialInterface = nullptr; // none: components draw the default material
    FName MaterialSlotName;
    FName ImportedMaterialSlotName;
};

// The GPU layout of a vertex: 18 floats.
struct FPackedMeshVertex
{
    float Position[3];
    float Normal[3];
    float Tangent[4]; // xyz, w = binormal sign
    float UV0[2];
    float UV1[2];
    float Color[4];
};

struct FStaticMeshSection
{
    int32 MaterialSlot = 0;
    int32 FirstIndex = 0;
    int32 NumTriangles = 0;
};

UCLASS()
class UStaticMesh : public UObject
{
    GENERATED_BODY()

public:
    // Builds the render data from the first description (the only level of
    // detail); false, with an empty mesh, when there is none.
    bool
    BuildFromMeshDescriptions(const TArray<const FMeshDescription*>& Descriptions,
                              const FBuildMeshDescriptionsParams& Params = FBuildMeshDescriptionsParams());
    bool BuildFromMeshDescription(const FMeshDescription& Description);

    TArray<FStaticMaterial>& GetStaticMaterials() { return StaticMaterials; }
    const TArray<FStaticMaterial>& GetStaticMaterials() const { return StaticMaterials; }
    // The material of a slot; null for an empty or unknown slot.
    UMaterialInterface* GetMaterial(int32 SlotIndex) const;
    int32 GetNumSlots() const;

    int32 GetNumVertices() const { return Vertices.Num(); }
    int32 GetNumTriangles() const { return Indices.Num() / 3; }
    // Local bounds in centimetres; both zero for an empty mesh.
    FVector GetBoundsMin() const { return BoundsMin; }
    FVector GetBoundsMax() const { return BoundsMax; }

    // Render data, sections ordered by slot.
    const TArray<FPackedMeshVertex>& GetRenderVertices() const { return Vertices; }
    const TArray<uint32>& GetRenderIndices() const { return Indices; }
    const TArray<FStaticMeshSection>& GetSections() const { return Sections; }
    // Changes with every build; the renderer re-uploads when it does.
    uint32 GetRenderRevision() const { return RenderRevision; }

private:
    TArray<FStaticMaterial> StaticMaterials;
    TArray<FPackedMeshVertex> Vertices;
    TArray<uint32> Indices;
    TArray<FStaticMeshSection> Sections;
    FVector BoundsMin = FVector::ZeroVector;
    FVector BoundsMax = FVector::ZeroVector;
    uint32 RenderRevision = 0;
};
