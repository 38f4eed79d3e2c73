#include "Render/StaticMeshComponent.h"

#include "Render/Material.h"
#include "Render/StaticMesh.h"

#include <algorithm>
#include <cmath>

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
    constexpr double ParkedScale = 0.001;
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

FTransform UInstancedStaticMeshComponent::ToLocal(const FTransform& Transform, bool bWorldSpace) const
{
    return bWorldSpace ? Transform.GetRelativeTransform(GetComponentTransform()) : Transform;
}

void UInstancedStaticMeshComponent::SyncCustomData()
{
    if (std::clamp(NumCustomDataFloats, 0, MaxCustomDataFloats) != CustomStride)
        SetNumCustomDataFloats(NumCustomDataFloats);
}
