/*
 * Holds the mesh, material overrides and instances of a component, and derives the bounds and
 * clusters used to test instances in groups. Instance transforms are stored relative to the
 * component, next to one flat array of custom floats with CustomStride entries per instance; edits
 * to the instance list must keep the two in step. Bounds and clusters are worked out on request
 * and cached against RenderRevision. Clusters come from consecutive runs when order matters,
 * otherwise from a counting sort into grid cells, and both ways share the sphere test and box
 * growth below.
 */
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
constexpr double FewCells = 64.0;     // cells over a spread that never widen for want of instances

enum class EPlace : uint8
{
    Live,
    Parked,
    Nowhere, // a transform with no finite place
};

// A sphere around one instance's mesh, relative to the component: about
// the instance's origin, reaching the mesh box's centre and then its corners
// at the largest scale whatever the rotation (no rotation to work out).
struct FInstanceSphere
{
    double X = 0.0, Y = 0.0, Z = 0.0;
    double Radius = 0.0;
};

EPlace SphereOf(const FTransform& Instance, double MeshReach, FInstanceSphere& Out)
{
    const FVector& Scale = Instance.Scale3D;
    const FVector& At = Instance.Translation;
    // The largest axis bounds the mesh at any rotation: a reach of 200 cm at scale (1, 2, 0.5)
    // gives a radius of 400.
    const double Largest = std::max({std::abs(Scale.X), std::abs(Scale.Y), std::abs(Scale.Z)});
    Out.X = At.X;
    Out.Y = At.Y;
    Out.Z = At.Z;
    Out.Radius = MeshReach * Largest;
    // Tested before the scale, so a parked slot with an infinite position counts as Nowhere and
    // stays out of the parked box.
    if (!std::isfinite(At.X) || !std::isfinite(At.Y) || !std::isfinite(At.Z) || !std::isfinite(Out.Radius))
        return EPlace::Nowhere;
    return Largest >= ParkedScale ? EPlace::Live : EPlace::Parked;
}

// Grows a box over spheres, then closes it as a cluster.
struct FBoxGrowth
{
    // Starts inside out, so the first sphere added sets both ends. Close therefore needs at least
    // one Add before it, unless bNowhere is set; both builders see to that.
    double Low[3] = {Unbounded, Unbounded, Unbounded};
    double High[3] = {-Unbounded, -Unbounded, -Unbounded};
    bool bNowhere = false;

    void Add(const FInstanceSphere& Sphere)
    {
        const double R = Sphere.Radius;
        Low[0] = std::min(Low[0], Sphere.X - R);
        Low[1] = std::min(Low[1], Sphere.Y - R);
        Low[2] = std::min(Low[2], Sphere.Z - R);
        High[0] = std::max(High[0], Sphere.X + R);
        High[1] = std::max(High[1], Sphere.Y + R);
        High[2] = std::max(High[2], Sphere.Z + R);
    }
    FInstanceCluster Close(int32 First, int32 Count) const
    {
        FInstanceCluster Out;
        Out.First = First;
        Out.Count = Count;
        // Low and High may hold infinities or NaN here, so they are ignored in favour of a box too
        // large to miss.
        if (bNowhere)
            Out.Extent = FVector(Unbounded, Unbounded, Unbounded);
        else
        {
            Out.Centre =
                FVector((Low[0] + High[0]) * 0.5, (Low[1] + High[1]) * 0.5, (Low[2] + High[2]) * 0.5);
            Out.Extent =
                FVector((High[0] - Low[0]) * 0.5, (High[1] - Low[1]) * 0.5, (High[2] - Low[2]) * 0.5);
        }
        return Out;
    }
};

// Working arrays of the cluster builds, kept between them (game thread).
struct FClusterScratch
{
    TArray<FInstanceSphere> Spheres;
    TArray<EPlace> Kinds;
    TArray<int32> CellOf;
    TArray<int32> Starts;
    TArray<int32> Next;
    TArray<FBoxGrowth> Boxes;
};

// One set serves all components, and a build finds the last one's contents still in it. Arrays
// must be resized and refilled before they are read, and two builds must not overlap.
FClusterScratch& Scratch()
{
    static FClusterScratch Kept;
    return Kept;
}

uint32 NextLayout()
{
    static uint32 Last = 0;
    // Zero is skipped when the counter wraps, since GetInstanceClusters takes layout 0 to mean
    // that nothing has been built. The counter is shared, so clusters of different components get
    // different numbers too.
    if (++Last == 0)
        ++Last;
    return Last;
}

// Runs of consecutive instances, broken where a run is full or where the
// instances change between live, parked and placed nowhere.
void BuildRuns(const TArray<FTransform>& Instances, double MeshReach, FInstanceClusters& Out)
{
    int32 First = 0;
    FInstanceSphere Sphere;
    while (First < Instances.Num())
    {
        FBoxGrowth Box;
        const EPlace Kind = SphereOf(Instances[First], MeshReach, Sphere);
        Box.bNowhere = Kind == EPlace::Nowhere;
        int32 End = First;
        // The first pass tests instance First again, which matches its own Kind and fills Sphere,
        // so each run holds at least one instance and the outer loop moves on. Five live, two
        // parked and three live instances give runs of 5, 2 and 3, provided RunLength is not
        // reached.
        while (End < Instances.Num() && End - First < FInstanceClusters::RunLength &&
               SphereOf(Instances[End], MeshReach, Sphere) == Kind)
        {
            Box.Add(Sphere);
            ++End;
        }
        Out.Clusters.Add(Box.Close(First, End - First));
        First = End;
    }
}

// The live instances sorted into cells of a grid over their centres (in
// their own order within a cell), then the parked ones, then those placed
// nowhere. The transforms are read once.
void BuildCells(const TArray<FTransform>& Instances, double MeshReach, FInstanceClusters& Out)
{
    const int32 Count = Instances.Num();
    TArray<FInstanceSphere>& Spheres = Scratch().Spheres;
    TArray<EPlace>& Kinds = Scratch().Kinds;
    Spheres.SetNum(Count);
    Kinds.SetNum(Count);
    double Low[3] = {Unbounded, Unbounded, Unbounded}, High[3] = {-Unbounded, -Unbounded, -Unbounded};
    int32 Live = 0;
    for (int32 I = 0; I < Count; ++I)
    {
        FInstanceSphere& Each = Spheres[I];
        Kinds[I] = SphereOf(Instances[I], MeshReach, Each);
        // Just live centres size the grid: a parked slot far away would stretch its cells, and an
        // infinite position would ruin them.
        if (Kinds[I] != EPlace::Live)
            continue;
        ++Live;
        Low[0] = std::min(Low[0], Each.X);
        Low[1] = std::min(Low[1], Each.Y);
        Low[2] = std::min(Low[2], Each.Z);
        High[0] = std::max(High[0], Each.X);
        High[1] = std::max(High[1], Each.Y);
        High[2] = std::max(High[2], Each.Z);
    }
    // Many instances spread thin get wider cells, so that the clusters stay
    // few to test: about FewestPerCell instances a cell, never fewer than
    // FewCells cells over the spread.
    const double Spread = std::max(High[0] - Low[0], 1.0) * std::max(High[1] - Low[1], 1.0);
    const double CellsWanted = std::max(double(Live) / FInstanceClusters::FewestPerCell, FewCells);
    // The spread is measured over X and Y alone. For 80000 x 80000 cm and 64 wanted cells, the
    // square root gives a side of 10000 cm, used if it exceeds CellSize.
    const double Side = std::max(FInstanceClusters::CellSize, std::sqrt(Spread / CellsWanted));
    int32 Dims[3] = {1, 1, 1};
    double PerCell[3] = {1.0, 1.0, 1.0}; // cells per centimetre
    for (int32 A = 0; A < 3; ++A)
    {
        // Without live instances High - Low is hugely negative; the clamp to zero then leaves a
        // single cell on each axis.
        const double Range = std::max(High[A] - Low[A], 0.0);
        // Clamped while still a double, because a huge ratio would not fit an int32. A range of
        // 2500 cm with a 1000 cm side gives 3 cells; 100000 cm would give 100 and is cut to 64.
        Dims[A] = int32(std::clamp(std::ceil(Range / Side), 1.0, double(MaxCellsPerAxis)));
        // Where the count was cut, the cells widen to cover the range: 100000 / 64 = 1562.5 cm. A
        // centre at the far end can land on index Dims, one too many, which the minimum in Index
        // pulls back into the last cell.
        PerCell[A] = 1.0 / std::max(Side, Range / Dims[A]);
    }
    // A live centre lies inside the box, so its offset is never negative.
    const auto Index = [&](double V, int32 A)
    { return Dims[A] == 1 ? 0 : std::min(int32((V - Low[A]) * PerCell[A]), Dims[A] - 1); };
    const int32 Cells = Dims[0] * Dims[1] * Dims[2];
    // Cells [0, Cells) of the grid, then one for the parked and one for nowhere.
    const int32 ParkedCell = Cells, NowhereCell = Cells + 1;
    TArray<int32>& CellOf = Scratch().CellOf;
    CellOf.SetNum(Count);
    TArray<int32>& Starts = Scratch().Starts;
    // One entry per cell, two for the extra groups and one for the closing end. Counts are written
    // one place up, so that the running sum below leaves Starts[C] as the first place of cell C
    // and Starts[C + 1] as its end. Counts 2, 0, 3 become 0, 2, 2, 5.
    Starts.Init(0, Cells + 3);
    for (int32 I = 0; I < Count; ++I)
    {
        const FInstanceSphere& Each = Spheres[I];
        const int32 Cell = Kinds[I] == EPlace::Parked ? ParkedCell
                           : Kinds[I] == EPlace::Nowhere
                               ? NowhereCell
                               : (Index(Each.Z, 2) * Dims[1] + Index(Each.Y, 1)) * Dims[0] + Index(Each.X, 0);
        CellOf[I] = Cell;
        ++Starts[Cell + 1];
    }
    for (int32 C = 0; C < Cells + 2; ++C)
        Starts[C + 1] += Starts[C];
    Out.Places.SetNum(Count);
    TArray<FBoxGrowth>& Boxes = Scratch().Boxes;
    Boxes.Init(FBoxGrowth(), Cells + 2);
    Boxes[NowhereCell].bNowhere = true;
    TArray<int32>& Next = Scratch().Next;
    // A copy to advance while placing, as Starts itself is needed again for the cluster ranges.
    Next = Starts;
    for (int32 I = 0; I < Count; ++I)
    {
        const int32 Cell = CellOf[I];
        // Places maps an instance's index to its position in the sorted order. Walking the
        // instances in order keeps their order within a cell: cells 1, 0, 1 give places 1, 0, 2.
        Out.Places[I] = Next[Cell]++;
        Boxes[Cell].Add(Spheres[I]);
    }
    // Empty cells are skipped, as their boxes are still inside out. Clusters come out in cell
    // order, so their ranges follow on from each other and cover all the places.
    for (int32 C = 0; C < Cells + 2; ++C)
        if (Starts[C + 1] > Starts[C])
            Out.Clusters.Add(Boxes[C].Close(Starts[C], Starts[C + 1] - Starts[C]));
}
} // namespace

IMPLEMENT_CLASS(UStaticMeshComponent, UPrimitiveComponent)
IMPLEMENT_CLASS(UInstancedStaticMeshComponent, UStaticMeshComponent)

bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
    // Setting the same mesh again is no change and leaves the render state alone. Material
    // overrides are kept when the mesh does change.
    if (StaticMesh.Get() == NewMesh)
        return false;
    StaticMesh = NewMesh;
    MarkRenderStateDirty();
    return true;
}

void UStaticMeshComponent::SetMaterial(int32 ElementIndex, UMaterialInterface* Material)
{
    // The limit of 256 slots keeps a stray index from growing the array without bound.
    if (ElementIndex < 0 || ElementIndex >= 256)
        return;
    // Slots skipped over stay empty, and GetMaterial falls through to the mesh's own material for
    // them. Passing null takes an override away in the same manner.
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
    // The stride is brought up to date before the instance count changes, so the resize below adds
    // one row of the right width and leaves earlier rows where they were.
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
        // The returned array stays empty unless the caller asked for indices.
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
    // The same row has to leave both arrays, or later instances would take over their neighbours'
    // values. With a stride of 4, removing instance 2 removes floats 8 to 11.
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
    // The instance's own transform applies first, then the component's. On a bad index the output
    // is left untouched.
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
    // A caller that passes false stores the transform without marking the render state, which
    // allows many edits to share one mark at the end.
    if (bMarkRenderStateDirty)
        MarkRenderStateDirty();
    return true;
}

bool UInstancedStaticMeshComponent::BatchUpdateInstancesTransforms(
    int32 StartInstanceIndex, const TArray<FTransform>& NewInstancesTransforms, bool bWorldSpace,
    bool bMarkRenderStateDirty, bool bTeleport)
{
    (void)bTeleport;
    // All or nothing: a range that does not fit changes no instance. With 10 instances and 4 new
    // transforms the last valid start is 6. Subtracting keeps a large start index from overflowing
    // the sum.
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
    // CustomStride is the row width the stored data really has, while NumCustomDataFloats is the
    // width asked for. Rows of another width cannot be reused in place, so the old values are
    // dropped, even if the count is the same as before.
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
    // Rows lie end to end: with a stride of 4, float 1 of instance 3 is element 13.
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
    // A short list leaves the rest of the row as it was; surplus values are ignored.
    const int32 Count = std::min(CustomStride, InCustomData.Num());
    for (int32 I = 0; I < Count; ++I)
        CustomData[InstanceIndex * CustomStride + I] = InCustomData[I];
    if (bMarkRenderStateDirty)
        MarkRenderStateDirty();
    return true;
}

float UInstancedStaticMeshComponent::GetCustomDataValue(int32 InstanceIndex, int32 CustomDataIndex) const
{
    // Being const, this cannot sync, so it checks against the stride the data has now. A bad index
    // reads as 0.
    if (!Instances.IsValidIndex(InstanceIndex) || CustomDataIndex < 0 || CustomDataIndex >= CustomStride)
        return 0.0f;
    return CustomData[InstanceIndex * CustomStride + CustomDataIndex];
}

// Gives a sphere around the live instances in component space, or false when there are none. Each
// instance's mesh sphere is moved and scaled, a box is grown over them, and half the box's
// diagonal becomes the radius. The result is loose but encloses them all: one instance of radius
// 100 cm gives 173.2 cm. The work is repeated when RenderRevision has moved on.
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
            // Written as a negation so that a NaN scale in Largest is skipped as well.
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
    // The mesh box and the ordering mode belong to the cache key, because either one changes the
    // clusters. The returned reference points at this cache, so a later call with other arguments
    // refills what the caller is holding.
    if (Clusters.Layout != 0 && ClustersRevision == RenderRevision && ClustersMeshMin == MeshMin &&
        ClustersMeshMax == MeshMax && bClustersKeepOrder == bKeepOrder)
        return Clusters;
    ClustersRevision = RenderRevision;
    ClustersMeshMin = MeshMin;
    ClustersMeshMax = MeshMax;
    bClustersKeepOrder = bKeepOrder;
    // BuildRuns never fills Places, so an empty array stands for instances kept in their own
    // order.
    Clusters.Places.Reset();
    Clusters.Clusters.Reset();
    Clusters.Layout = NextLayout();

    // Distance from the mesh origin to the box centre plus half the diagonal, which no corner
    // exceeds. A box from (-50, -50, 0) to (50, 50, 100) gives 50 + 86.6 = 136.6 cm.
    const double MeshReach = ((MeshMin + MeshMax) * 0.5).Size() + (MeshMax - MeshMin).Size() * 0.5;
    if (bKeepOrder)
        BuildRuns(Instances, MeshReach, Clusters);
    else
        BuildCells(Instances, MeshReach, Clusters);
    return Clusters;
}

FTransform UInstancedStaticMeshComponent::ToLocal(const FTransform& Transform, bool bWorldSpace) const
{
    // Storing relative transforms lets the component move without any instance being rewritten.
    return bWorldSpace ? Transform.GetRelativeTransform(GetComponentTransform()) : Transform;
}

void UInstancedStaticMeshComponent::SyncCustomData()
{
    // Catches a NumCustomDataFloats that was changed without going through the setter. It is
    // clamped before the comparison, so a count above the maximum does not wipe data that already
    // has the widest stride.
    if (std::clamp(NumCustomDataFloats, 0, MaxCustomDataFloats) != CustomStride)
        SetNumCustomDataFloats(NumCustomDataFloats);
}
