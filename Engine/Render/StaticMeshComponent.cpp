#include "Render/StaticMeshComponent.h"

#include "Render/Material.h"
#include "Render/StaticMesh.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double ParkedScale = 0.001; // an instance scaled below this is a parked pool slot
constexpr double Unbounded = 1.0e30;  // centimetres: the half size of a box around no finite place
constexpr int32 MaxCellsPerAxis = 64; // a wider spread makes bigger cells, never more of them

enum class EPlace : uint8
{
    Live,
    Parked,
    Nowhere, // a transform with no finite place
};

// A sphere around one instance's mesh, relative to the component.
struct FInstanceSphere
{
    FVector Centre = FVector::ZeroVector;
    double Radius = 0.0;
    EPlace Place = EPlace::Live;
};

FInstanceSphere SphereOf(const FTransform& Instance, const FVector& MeshCentre, double MeshRadius)
{
    const FVector Scale = Instance.GetScale3D().GetAbs();
    const double Largest = std::max({Scale.X, Scale.Y, Scale.Z});
    FInstanceSphere Out;
    Out.Centre = Instance.TransformPosition(MeshCentre);
    Out.Radius = MeshRadius * Largest;
    if (!std::isfinite(Out.Centre.X) || !std::isfinite(Out.Centre.Y) || !std::isfinite(Out.Centre.Z) ||
        !std::isfinite(Out.Radius))
        Out.Place = EPlace::Nowhere;
    else if (!(Largest >= ParkedScale))
        Out.Place = EPlace::Parked;
    return Out;
}

// Grows a box over spheres, then closes it as a cluster.
struct FBoxGrowth
{
    FVector Low = FVector(Unbounded, Unbounded, Unbounded);
    FVector High = FVector(-Unbounded, -Unbounded, -Unbounded);
    bool bNowhere = false;

    void Add(const FInstanceSphere& Sphere)
    {
        if (Sphere.Place == EPlace::Nowhere)
        {
            bNowhere = true;
            return;
        }
        const FVector R(Sphere.Radius, Sphere.Radius, Sphere.Radius);
        Low = FVector(std::min(Low.X, Sphere.Centre.X - R.X), std::min(Low.Y, Sphere.Centre.Y - R.Y),
                      std::min(Low.Z, Sphere.Centre.Z - R.Z));
        High = FVector(std::max(High.X, Sphere.Centre.X + R.X), std::max(High.Y, Sphere.Centre.Y + R.Y),
                       std::max(High.Z, Sphere.Centre.Z + R.Z));
    }
    FInstanceCluster Close(int32 First, int32 Count) const
    {
        FInstanceCluster Out;
        Out.First = First;
        Out.Count = Count;
        if (bNowhere)
            Out.Extent = FVector(Unbounded, Unbounded, Unbounded);
        else
        {
            Out.Centre = (Low + High) * 0.5;
            Out.Extent = (High - Low) * 0.5;
        }
        return Out;
    }
};

uint32 NextLayout()
{
    static uint32 Last = 0;
    if (++Last == 0)
        ++Last;
    return Last;
}

// Runs of consecutive instances, broken where a run is full or where the
// instances change between live, parked and placed nowhere.
void BuildRuns(const TArray<FInstanceSphere>& Spheres, FInstanceClusters& Out)
{
    int32 First = 0;
    while (First < Spheres.Num())
    {
        FBoxGrowth Box;
        int32 End = First;
        while (End < Spheres.Num() && End - First < FInstanceClusters::RunLength &&
               Spheres[End].Place == Spheres[First].Place)
            Box.Add(Spheres[End++]);
        Out.Clusters.Add(Box.Close(First, End - First));
        First = End;
    }
}

// The live instances sorted into cells of a grid over their centres (in
// their own order within a cell), then the parked ones, then those placed
// nowhere.
void BuildCells(const TArray<FInstanceSphere>& Spheres, FInstanceClusters& Out)
{
    FVector Low(Unbounded, Unbounded, Unbounded), High(-Unbounded, -Unbounded, -Unbounded);
    for (const FInstanceSphere& Each : Spheres)
        if (Each.Place == EPlace::Live)
            for (int32 A = 0; A < 3; ++A)
            {
                Low[A] = std::min(Low[A], Each.Centre[A]);
                High[A] = std::max(High[A], Each.Centre[A]);
            }
    int32 Dims[3] = {1, 1, 1};
    double Step[3] = {1.0, 1.0, 1.0};
    for (int32 A = 0; A < 3; ++A)
    {
        const double Range = std::max(High[A] - Low[A], 0.0);
        Dims[A] =
            int32(std::clamp(std::ceil(Range / FInstanceClusters::CellSize), 1.0, double(MaxCellsPerAxis)));
        Step[A] = std::max(FInstanceClusters::CellSize, Range / Dims[A]);
    }
    const int32 Cells = Dims[0] * Dims[1] * Dims[2];
    // Cells [0, Cells) of the grid, then one for the parked and one for nowhere.
    const int32 ParkedCell = Cells, NowhereCell = Cells + 1;
    TArray<int32> CellOf;
    CellOf.SetNum(Spheres.Num());
    TArray<int32> Starts;
    Starts.SetNumZeroed(Cells + 3);
    for (int32 I = 0; I < Spheres.Num(); ++I)
    {
        const FInstanceSphere& Each = Spheres[I];
        int32 Cell = Each.Place == EPlace::Parked ? ParkedCell : NowhereCell;
        if (Each.Place == EPlace::Live)
        {
            int32 Index[3];
            for (int32 A = 0; A < 3; ++A)
                Index[A] = int32(
                    std::clamp(std::floor((Each.Centre[A] - Low[A]) / Step[A]), 0.0, double(Dims[A] - 1)));
            Cell = (Index[2] * Dims[1] + Index[1]) * Dims[0] + Index[0];
        }
        CellOf[I] = Cell;
        ++Starts[Cell + 1];
    }
    for (int32 C = 0; C < Cells + 2; ++C)
        Starts[C + 1] += Starts[C];
    Out.Order.SetNum(Spheres.Num());
    TArray<int32> Next = Starts;
    for (int32 I = 0; I < Spheres.Num(); ++I)
        Out.Order[Next[CellOf[I]]++] = I;
    for (int32 C = 0; C < Cells + 2; ++C)
    {
        if (Starts[C + 1] == Starts[C])
            continue;
        FBoxGrowth Box;
        for (int32 Place = Starts[C]; Place < Starts[C + 1]; ++Place)
            Box.Add(Spheres[Out.Order[Place]]);
        Out.Clusters.Add(Box.Close(Starts[C], Starts[C + 1] - Starts[C]));
    }
}
} // namespace

IMPLEMENT_CLASS(UStaticMeshComponent, UPrimitiveComponent)
IMPLEMENT_CLASS(UInstancedStaticMeshComponent, UStaticMeshComponent)

bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
    if (StaticMesh.Get() == NewMesh)
        return false;
    StaticMesh = NewMesh;
    MarkRenderStateDirty();
    return true;
}

void UStaticMeshComponent::SetMaterial(int32 ElementIndex, UMaterialInterface* Material)
{
    if (ElementIndex < 0 || ElementIndex >= 256)
        return;
    if (OverrideMaterials.Num() <= ElementIndex)
        OverrideMaterials.SetNum(ElementIndex + 1);
    OverrideMaterials[ElementIndex] = Material;
}

UMaterialInterface* UStaticMeshComponent::GetMaterial(int32 ElementIndex) const
{
    if (OverrideMaterials.IsValidIndex(ElementIndex))
        if (UMaterialInterface* Own = OverrideMaterials[ElementIndex].Get())
            return Own;
    const UStaticMesh* Mesh = StaticMesh.Get();
    return Mesh ? Mesh->GetMaterial(ElementIndex) : nullptr;
}

int32 UStaticMeshComponent::GetNumMaterials() const
{
    const UStaticMesh* Mesh = StaticMesh.Get();
    return std::max(OverrideMaterials.Num(), Mesh ? Mesh->GetNumSlots() : 0);
}

int32 UInstancedStaticMeshComponent::AddInstance(const FTransform& InstanceTransform, bool bWorldSpace)
{
    SyncCustomData();
    const int32 Index = Instances.Add(ToLocal(InstanceTransform, bWorldSpace));
    CustomData.SetNum(Instances.Num() * CustomStride);
    MarkRenderStateDirty();
    return Index;
}

TArray<int32> UInstancedStaticMeshComponent::AddInstances(const TArray<FTransform>& InstanceTransforms,
                                                          bool bShouldReturnIndices, bool bWorldSpace,
                                                          bool bUpdateNavigation)
{
    (void)bUpdateNavigation;
    SyncCustomData();
    TArray<int32> Indices;
    Instances.Reserve(Instances.Num() + InstanceTransforms.Num());
    for (const FTransform& Each : InstanceTransforms)
    {
        const int32 Index = Instances.Add(ToLocal(Each, bWorldSpace));
        if (bShouldReturnIndices)
            Indices.Add(Index);
    }
    CustomData.SetNum(Instances.Num() * CustomStride);
    MarkRenderStateDirty();
    return Indices;
}

bool UInstancedStaticMeshComponent::RemoveInstance(int32 InstanceIndex)
{
    SyncCustomData();
    if (!Instances.IsValidIndex(InstanceIndex))
        return false;
    Instances.RemoveAt(InstanceIndex);
    CustomData.RemoveAt(InstanceIndex * CustomStride, CustomStride);
    MarkRenderStateDirty();
    return true;
}

void UInstancedStaticMeshComponent::ClearInstances()
{
    Instances.Reset();
    CustomData.Reset();
    MarkRenderStateDirty();
}

bool UInstancedStaticMeshComponent::GetInstanceTransform(int32 InstanceIndex,
                                                         FTransform& OutInstanceTransform,
                                                         bool bWorldSpace) const
{
    if (!Instances.IsValidIndex(InstanceIndex))
        return false;
    OutInstanceTransform =
        bWorldSpace ? Instances[InstanceIndex] * GetComponentTransform() : Instances[InstanceIndex];
    return true;
}

bool UInstancedStaticMeshComponent::UpdateInstanceTransform(int32 InstanceIndex,
                                                            const FTransform& NewInstanceTransform,
                                                            bool bWorldSpace, bool bMarkRenderStateDirty,
                                                            bool bTeleport)
{
    (void)bTeleport;
    if (!Instances.IsValidIndex(InstanceIndex))
        return false;
    Instances[InstanceIndex] = ToLocal(NewInstanceTransform, bWorldSpace);
    if (bMarkRenderStateDirty)
        MarkRenderStateDirty();
    return true;
}

bool UInstancedStaticMeshComponent::BatchUpdateInstancesTransforms(
    int32 StartInstanceIndex, const TArray<FTransform>& NewInstancesTransforms, bool bWorldSpace,
    bool bMarkRenderStateDirty, bool bTeleport)
{
    (void)bTeleport;
    if (StartInstanceIndex < 0 || StartInstanceIndex > Instances.Num() - NewInstancesTransforms.Num())
        return false;
    for (int32 I = 0; I < NewInstancesTransforms.Num(); ++I)
        Instances[StartInstanceIndex + I] = ToLocal(NewInstancesTransforms[I], bWorldSpace);
    if (bMarkRenderStateDirty)
        MarkRenderStateDirty();
    return true;
}

void UInstancedStaticMeshComponent::SetNumCustomDataFloats(int32 InNumCustomDataFloats)
{
    NumCustomDataFloats = std::clamp(InNumCustomDataFloats, 0, MaxCustomDataFloats);
    CustomStride = NumCustomDataFloats;
    CustomData.Reset();
    CustomData.SetNum(Instances.Num() * CustomStride);
    MarkRenderStateDirty();
}

bool UInstancedStaticMeshComponent::SetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex,
                                                       float CustomDataValue, bool bMarkRenderStateDirty)
{
    SyncCustomData();
    if (!Instances.IsValidIndex(InstanceIndex) || CustomDataIndex < 0 || CustomDataIndex >= CustomStride)
        return false;
    CustomData[InstanceIndex * CustomStride + CustomDataIndex] = CustomDataValue;
    if (bMarkRenderStateDirty)
        MarkRenderStateDirty();
    return true;
}

bool UInstancedStaticMeshComponent::SetCustomData(int32 InstanceIndex, const TArray<float>& InCustomData,
                                                  bool bMarkRenderStateDirty)
{
    SyncCustomData();
    if (!Instances.IsValidIndex(InstanceIndex))
        return false;
    const int32 Count = std::min(CustomStride, InCustomData.Num());
    for (int32 I = 0; I < Count; ++I)
        CustomData[InstanceIndex * CustomStride + I] = InCustomData[I];
    if (bMarkRenderStateDirty)
        MarkRenderStateDirty();
    return true;
}

float UInstancedStaticMeshComponent::GetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex) const
{
    if (!Instances.IsValidIndex(InstanceIndex) || CustomDataIndex < 0 || CustomDataIndex >= CustomStride)
        return 0.0f;
    return CustomData[InstanceIndex * CustomStride + CustomDataIndex];
}

bool UInstancedStaticMeshComponent::GetInstanceBounds(const FVector& MeshCentre, double MeshRadius,
                                                      FVector& OutCentre, double& OutRadius) const
{
    if (BoundsRevision != RenderRevision)
    {
        BoundsRevision = RenderRevision;
        FVector Low(1e30, 1e30, 1e30);
        FVector High(-1e30, -1e30, -1e30);
        bBoundsValid = false;
        for (const FTransform& Each : Instances)
        {
            const FVector Scale = Each.GetScale3D().GetAbs();
            const double Largest = std::max({Scale.X, Scale.Y, Scale.Z});
            if (!(Largest >= ParkedScale))
                continue;
            const FVector Centre = Each.TransformPosition(MeshCentre);
            const double Radius = MeshRadius * Largest;
            Low = FVector(std::min(Low.X, Centre.X - Radius), std::min(Low.Y, Centre.Y - Radius),
                          std::min(Low.Z, Centre.Z - Radius));
            High = FVector(std::max(High.X, Centre.X + Radius), std::max(High.Y, Centre.Y + Radius),
                           std::max(High.Z, Centre.Z + Radius));
            bBoundsValid = true;
        }
        BoundsCentre = (Low + High) * 0.5;
        BoundsRadius = bBoundsValid ? (High - Low).Size() * 0.5 : 0.0;
    }
    OutCentre = BoundsCentre;
    OutRadius = BoundsRadius;
    return bBoundsValid;
}

const FInstanceClusters& UInstancedStaticMeshComponent::GetInstanceClusters(const FVector& MeshMin,
                                                                            const FVector& MeshMax,
                                                                            bool bKeepOrder) const
{
    if (Clusters.Layout != 0 && ClustersRevision == RenderRevision && ClustersMeshMin == MeshMin &&
        ClustersMeshMax == MeshMax && bClustersKeepOrder == bKeepOrder)
        return Clusters;
    ClustersRevision = RenderRevision;
    ClustersMeshMin = MeshMin;
    ClustersMeshMax = MeshMax;
    bClustersKeepOrder = bKeepOrder;
    Clusters.Order.Reset();
    Clusters.Clusters.Reset();
    Clusters.Layout = NextLayout();

    const FVector MeshCentre = (MeshMin + MeshMax) * 0.5;
    const double MeshRadius = (MeshMax - MeshMin).Size() * 0.5;
    TArray<FInstanceSphere> Spheres;
    Spheres.SetNum(Instances.Num());
    for (int32 I = 0; I < Instances.Num(); ++I)
        Spheres[I] = SphereOf(Instances[I], MeshCentre, MeshRadius);
    if (bKeepOrder)
        BuildRuns(Spheres, Clusters);
    else
        BuildCells(Spheres, Clusters);
    return Clusters;
}

FTransform UInstancedStaticMeshComponent::ToLocal(const FTransform& Transform, bool bWorldSpace) const
{
    return bWorldSpace ? Transform.GetRelativeTransform(GetComponentTransform()) : Transform;
}

void UInstancedStaticMeshComponent::SyncCustomData()
{
    if (std::clamp(NumCustomDataFloats, 0, MaxCustomDataFloats) != CustomStride)
        SetNumCustomDataFloats(NumCustomDataFloats);
}
