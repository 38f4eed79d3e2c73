#pragma once
// UStaticMeshComponent: a static mesh placed by its component transform and
// drawn with a material per slot. UInstancedStaticMeshComponent: one mesh
// drawn at many instance transforms in one draw per material, each instance
// with a few custom floats for its material. Owned by their actor; client
// side draws them, everything is also kept on a dedicated server.
// - A slot's material is the component's own (SetMaterial), else the mesh's;
//   a slot with neither draws the engine's default material.
// - Visibility follows USceneComponent (visible, hidden in game, the actor
//   hidden); owner-only-see and owner-no-see follow the view's owner chain.
// - Instances are kept relative to the component. Changes made without
//   bMarkRenderStateDirty reach the screen at the next MarkRenderStateDirty
//   (or at a change that marks it itself: adding, removing, clearing, a new
//   custom-float count), so many updates cost one refresh.
// - Custom floats start at 0; a material reads floats 0..3, and 1 for any
//   the component does not have (and for every one when not instanced).
// - The renderer draws an instanced component by clusters of its instances
//   (GetInstanceClusters), built again only when the render data changes.

#include "Core/Array.h"
#include "Core/CoreMath.h"
#include "Render/StaticMesh.h"
#include "World/PrimitiveComponent.h"

class UMaterialInterface;

// A run of an instanced component's instances in the order they are drawn,
// with a box around their meshes relative to the component (centimetres).
struct FInstanceCluster
{
    FVector Centre = FVector::ZeroVector;
    FVector Extent = FVector::ZeroVector; // half size; huge for instances placed at no finite point
    int32 First = 0;                      // the first place in the drawing order
    int32 Count = 0;
};

// A component's instances split into clusters that together hold each
// instance once: cells of a grid in space (CellSize across, wider where
// many instances are spread thin), or, where the instances must
// be drawn in their own order (blending), runs of consecutive instances. The
// parked instances (scaled below 0.001, as unused pool slots are) and those
// with no finite place are clusters of their own.
struct FInstanceClusters
{
    static constexpr double CellSize = 400.0;     // centimetres along each axis, at least
    static constexpr double FewestPerCell = 64.0; // instances a cell holds on average, at least
    static constexpr int32 RunLength = 64;        // instances in a run that keeps the order

    TArray<int32> Places; // each instance's place in the drawing order; empty: its own index
    TArray<FInstanceCluster> Clusters;
    uint32 Layout = 0; // differs between any two builds (never 0)
};

UCLASS()
class UStaticMeshComponent : public UPrimitiveComponent
{
    GENERATED_BODY()

public:
    // False when the mesh was already this one.
    virtual bool SetStaticMesh(UStaticMesh* NewMesh);
    UStaticMesh* GetStaticMesh() const { return StaticMesh.Get(); }

    // A negative slot is ignored; null clears the component's own material.
    virtual void SetMaterial(int32 ElementIndex, UMaterialInterface* Material);
    // The component's material of a slot, else the mesh's; null when neither.
    UMaterialInterface* GetMaterial(int32 ElementIndex) const;
    int32 GetNumMaterials() const;

    // The render data must be refreshed (instances: see above).
    virtual void MarkRenderStateDirty() {}

private:
    TWeakObjectPtr<UStaticMesh> StaticMesh;
    TArray<TWeakObjectPtr<UMaterialInterface>> OverrideMaterials;
};

UCLASS()
class UInstancedStaticMeshComponent : public UStaticMeshComponent
{
    GENERATED_BODY()

public:
    static constexpr int32 MaxCustomDataFloats = 64;

    // The index of the new instance. A world-space transform is stored
    // relative to the component as it stands now.
    int32 AddInstance(const FTransform& InstanceTransform, bool bWorldSpace = false);
    // Indices of the new instances when asked for, else empty.
    TArray<int32> AddInstances(const TArray<FTransform>& InstanceTransforms, bool bShouldReturnIndices,
                               bool bWorldSpace = false, bool bUpdateNavigation = true);
    // Later instances move down one index.
    bool RemoveInstance(int32 InstanceIndex);
    void ClearInstances();
    int32 GetInstanceCount() const { return Instances.Num(); }

    bool GetInstanceTransform(int32 InstanceIndex, FTransform& OutInstanceTransform,
                              bool bWorldSpace = false) const;
    bool UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewInstanceTransform,
                                 bool bWorldSpace = false, bool bMarkRenderStateDirty = false,
                                 bool bTeleport = false);
    // Instances StartInstanceIndex onward; false, changing nothing, when the
    // range runs past the last instance.
    bool BatchUpdateInstancesTransforms(int32 StartInstanceIndex,
                                        const TArray<FTransform>& NewInstancesTransforms,
                                        bool bWorldSpace = false, bool bMarkRenderStateDirty = false,
                                        bool bTeleport = false);

    // Clamped to 0..MaxCustomDataFloats; every instance's floats are reset to 0.
    void SetNumCustomDataFloats(int32 InNumCustomDataFloats);
    bool SetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex, float CustomDataValue,
                            bool bMarkRenderStateDirty = false);
    // As many floats as the component has, from the start; extra ones ignored.
    bool SetCustomData(int32 InstanceIndex, const TArray<float>& InCustomData,
                       bool bMarkRenderStateDirty = false);
    // 0 outside the instances or floats.
    float GetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex) const;
    // Floats per instance as the data is laid out (NumCustomDataFloats once
    // a call has seen it).
    int32 GetCustomDataStride() const { return CustomStride; }
    const TArray<float>& GetCustomData() const { return CustomData; }

    void MarkRenderStateDirty() override { ++RenderRevision; }
    // Changes when the instance data must be uploaded again.
    uint32 GetRenderRevision() const { return RenderRevision; }
    const TArray<FTransform>& GetInstanceTransforms() const { return Instances; }
    // A sphere around the drawn instances relative to the component, for a
    // mesh of local radius MeshRadius about MeshCentre; parked instances
    // (scaled below 0.001, as unused pool slots are) are left out. False when
    // none is left. Kept until the render revision changes.
    bool GetInstanceBounds(const FVector& MeshCentre, double MeshRadius, FVector& OutCentre,
                           double& OutRadius) const;
    // The instances in clusters for a mesh whose local box runs from MeshMin
    // to MeshMax; bKeepOrder asks for runs in the instances' own order. Kept
    // until the render revision, the mesh box or bKeepOrder changes.
    const FInstanceClusters& GetInstanceClusters(const FVector& MeshMin, const FVector& MeshMax,
                                                 bool bKeepOrder) const;

    // Floats per instance; set it directly or through SetNumCustomDataFloats.
    int32 NumCustomDataFloats = 0;

private:
    FTransform ToLocal(const FTransform& Transform, bool bWorldSpace) const;
    // Follows a NumCustomDataFloats written directly.
    void SyncCustomData();

    TArray<FTransform> Instances;
    TArray<float> CustomData; // CustomStride per instance
    int32 CustomStride = 0;
    uint32 RenderRevision = 1;
    mutable uint32 BoundsRevision = 0;
    mutable bool bBoundsValid = false;
    mutable FVector BoundsCentre = FVector::ZeroVector;
    mutable double BoundsRadius = 0.0;
    mutable FInstanceClusters Clusters;
    mutable uint32 ClustersRevision = 0;
    mutable FVector ClustersMeshMin = FVector::ZeroVector;
    mutable FVector ClustersMeshMax = FVector::ZeroVector;
    mutable bool bClustersKeepOrder = false;
};
