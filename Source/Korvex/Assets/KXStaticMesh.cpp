/*
 * Turns game-space mesh data into engine static meshes and hangs meshes, lights and instance pools
 * on actors. BuildStaticMesh converts the vertices first, because its triangle pass compares the
 * converted positions and normals to choose each winding. The shape functions go through
 * CachedMesh, which runs its generator only on a miss and hands the result to StoreCachedMesh, so
 * equal keys share one mesh through the single map behind MeshCache. The component makers set
 * properties first, then attach, and register last, so that a component enters the world fully set
 * up.
 */
#include "Assets/KXStaticMesh.h"

#include "Assets/KXBasis.h"
#include "Render/LightComponent.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float ZeroTolerance = 1e-4f;        // normals and tangents this short are replaced
constexpr double SteepNormalZ = 0.95;         // beyond this the tangent leans on engine +Y
constexpr double PoolParkDepthCm = -100000.0; // parked instances: 1000 m below the origin
constexpr double PoolParkScale = 0.0001;
constexpr double Pi = 3.14159265358979323846;
const FName SlotName("KX");

bool IsNearlyZero(const FVector& V)
{
    // Tests each axis by itself, not the length, so a vector passes only when all three parts are
    // within the tolerance.
    return std::fabs(V.X) <= ZeroTolerance && std::fabs(V.Y) <= ZeroTolerance &&
           std::fabs(V.Z) <= ZeroTolerance;
}

// An 8-bit step of a colour channel: floor(v * 255 + 0.5) clamped to 0..255;
// NaN reads 0.
uint8 Quantise(float Value)
{
    const float Scaled = std::floor(Value * 255.0f + 0.5f);
    // Negated on purpose: every comparison with NaN is false, so NaN ends here and never reaches
    // the cast to uint8, which could not hold it.
    if (!(Scaled > 0.0f))
        return 0;
    if (Scaled >= 255.0f)
        return 255;
    // In range here, so the cast only drops a zero fraction: 0.5 gives floor(127.5 + 0.5) = 128.
    return uint8(Scaled);
}

// The scale is applied to the sRGB-encoded value, before rounding, and never to alpha. A bright
// channel saturates: 0.8 at scale 1.5 becomes 306 and is clamped to 255.
FLinearColor VertexColour(const FLinearColor& SRGB, float ColorScale)
{
    const FColor Bytes(Quantise(SRGB.R * ColorScale), Quantise(SRGB.G * ColorScale),
                       Quantise(SRGB.B * ColorScale), Quantise(SRGB.A));
    return FLinearColor(Bytes); // sRGB table for red, green and blue; alpha / 255
}

FVector EngineNormal(const FKXVec3f& Game)
{
    const FVector N = KX::SafeNormal(KX::UEDir(Game.ToVector()));
    // A missing direction becomes straight up, so that EngineTangent and the winding test always
    // have a usable normal.
    return IsNearlyZero(N) ? FVector(0.0, 0.0, 1.0) : N;
}

FVector EngineTangent(const FVector& Normal)
{
    // The cross product below vanishes when the normal is parallel to its reference, so normals
    // within about 18 degrees of vertical use +Y instead. For the normal (0, 0, 1) this gives the
    // tangent (-1, 0, 0).
    const FVector Reference =
        std::fabs(Normal.Z) < SteepNormalZ ? FVector(0.0, 0.0, 1.0) : FVector(0.0, 1.0, 0.0);
    const FVector T = KX::SafeNormal(Normal ^ Reference);
    return IsNearlyZero(T) ? FVector(1.0, 0.0, 0.0) : T;
}

USceneComponent* ParentOf(AActor* Actor, USceneComponent* Parent)
{
    // Still null when the actor has no root; callers then leave the component unattached.
    return Parent ? Parent : Actor->GetRootComponent();
}
} // namespace

namespace KX
{
FMeshCacheMap& MeshCache()
{
    static FMeshCacheMap Cache;
    return Cache;
}

UStaticMesh* BuildStaticMesh(UObject* Outer, const FKXMesh& Mesh, float ColorScale)
{
    const int32 NumVertices = Mesh.Positions.Num();
    const bool bNormals = Mesh.Normals.Num() == NumVertices;
    const bool bUV0 = Mesh.UV0.Num() == NumVertices;
    const bool bUV1 = Mesh.UV1.Num() == NumVertices;
    const bool bColours = Mesh.bColors && Mesh.Colors.Num() == NumVertices;

    FMeshDescription Description;
    Description.Vertices.Reserve(NumVertices);
    for (int32 I = 0; I < NumVertices; ++I)
    {
        FMeshVertex Vertex;
        Vertex.Position = UEPoint(Mesh.Positions[I].ToVector());
        Vertex.Normal = bNormals ? EngineNormal(Mesh.Normals[I]) : FVector(0.0, 0.0, 1.0);
        Vertex.Tangent = EngineTangent(Vertex.Normal);
        Vertex.BinormalSign = 1.0f;
        if (bUV0)
            Vertex.UV0 = FVector2D(Mesh.UV0[I].X, Mesh.UV0[I].Y);
        if (bUV1)
            Vertex.UV1 = FVector2D(Mesh.UV1[I].X, Mesh.UV1[I].Y);
        Vertex.Color =
            bColours ? VertexColour(Mesh.Colors[I], ColorScale) : FLinearColor(1.0f, 1.0f, 1.0f, 1.0f);
        // One vertex is added per source position, in order, so the source indices stay valid in
        // the description.
        Description.AddVertex(Vertex);
    }

    // Whole triples only: 7 indices give 2 triangles and the last index is dropped.
    const int32 NumTriples = Mesh.Indices.Num() / 3;
    for (int32 T = 0; T < NumTriples; ++T)
    {
        const int32 I0 = Mesh.Indices[3 * T];
        const int32 I1 = Mesh.Indices[3 * T + 1];
        const int32 I2 = Mesh.Indices[3 * T + 2];
        if (I0 == I1 || I1 == I2 || I0 == I2)
            continue;
        // Must come before the vertices are looked up below; a bad triple is skipped and the rest
        // of the mesh is still built.
        if (I0 < 0 || I0 >= NumVertices || I1 < 0 || I1 >= NumVertices || I2 < 0 || I2 >= NumVertices)
            continue;
        // The placeholder up normals say nothing about which side is the front, so they must not
        // decide the winding.
        if (!bNormals)
        {
            Description.AddTriangle(I0, I1, I2);
            continue;
        }
        const FMeshVertex& V0 = Description.Vertices[I0];
        const FMeshVertex& V1 = Description.Vertices[I1];
        const FMeshVertex& V2 = Description.Vertices[I2];
        // The stored order must have its cross product pointing against the normals. With V0
        // (0,0,0), V1 (1,0,0), V2 (0,1,0) and normals up, Face is (0,0,1) and the dot product 3,
        // so the last two indices are swapped. A dot product of zero keeps the order.
        const FVector Face = (V1.Position - V0.Position) ^ (V2.Position - V0.Position);
        const FVector NormalSum = V0.Normal + V1.Normal + V2.Normal;
        if ((Face | NormalSum) > 0.0)
            Description.AddTriangle(I0, I2, I1);
        else
            Description.AddTriangle(I0, I1, I2);
    }

    // The result is not rooted here; StoreCachedMesh does that for cached meshes, and any other
    // caller must keep its mesh referenced.
    UStaticMesh* Built = NewObject<UStaticMesh>(Outer ? Outer : GetTransientPackage());
    if (!Built)
        return nullptr;
    Built->GetStaticMaterials().Add(FStaticMaterial(nullptr, SlotName));
    FBuildMeshDescriptionsParams Params;
    Params.bMarkPackageDirty = false;
    Params.bUseHashAsGuid = false;
    Params.bBuildSimpleCollision = false;
    Params.bCommitMeshDescription = true;
    Params.bFastBuild = true;
    Params.bAllowCpuAccess = false;
    Built->BuildFromMeshDescriptions(TArray<const FMeshDescription*>{&Description}, Params);
    return Built;
}

UStaticMesh* FindCachedMesh(const FString& Key)
{
    UStaticMesh* const* Found = MeshCache().Find(Key);
    return Found ? *Found : nullptr;
}

UStaticMesh* StoreCachedMesh(const FString& Key, const FKXMesh& Mesh, float ColorScale)
{
    UStaticMesh* Built = BuildStaticMesh(nullptr, Mesh, ColorScale);
    if (!Built)
        return nullptr;
    // The map holds plain pointers, which do not keep an object from garbage collection; the root
    // set does. A failed build returned above and is not stored, so the next request for the key
    // tries again.
    Built->AddToRoot();
    MeshCache().Add(Key, Built);
    return Built;
}

UStaticMesh* BoxMesh(const FVector& Size)
{
    // Capturing Size by reference works because CachedMesh calls the generator before it returns
    // or not at all.
    return CachedMesh(FString::Printf("box_%.3f_%.3f_%.3f", Size.X, Size.Y, Size.Z),
                      [&Size]() { return MeshBox(Size); });
}

UStaticMesh* CylMesh(double TopRadius, double BottomRadius, double Height, int32 Sides)
{
    return CachedMesh(FString::Printf("cyl_%.3f_%.3f_%.3f_%d", TopRadius, BottomRadius, Height, Sides),
                      [=]() { return MeshCylinder(TopRadius, BottomRadius, Height, Sides); });
}

UStaticMesh* SphereMesh(double Radius, int32 Segments, int32 Rings)
{
    return CachedMesh(FString::Printf("sph_%.3f_%d_%d", Radius, Segments, Rings),
                      [=]() { return MeshSphere(Radius, Segments, Rings); });
}

UStaticMeshComponent* AddMesh(AActor* Actor, USceneComponent* Parent, UStaticMesh* Mesh,
                              UMaterialInterface* Material, const FTransform& Transform, bool bCastShadow)
{
    if (!Actor)
        return nullptr;
    UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(Actor);
    if (!Component)
        return nullptr;
    Component->SetMobility(EComponentMobility::Movable);
    Component->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Component->SetGenerateOverlapEvents(false);
    Component->SetCanEverAffectNavigation(false);
    Component->SetStaticMesh(Mesh);
    if (Material)
        Component->SetMaterial(0, Material);
    Component->SetCastShadow(bCastShadow);
    // Attached before the transform is set, so that Transform is read relative to the parent.
    if (USceneComponent* AttachTo = ParentOf(Actor, Parent))
        Component->AttachToComponent(AttachTo, FAttachmentTransformRules::KeepRelativeTransform);
    Component->SetRelativeTransform(Transform);
    Component->RegisterComponent();
    return Component;
}

UPointLightComponent* AddLight(AActor* Actor, USceneComponent* Parent, const FLinearColor& Colour,
                               double Intensity, double Radius, const FVector& Position)
{
    if (!Actor)
        return nullptr;
    UPointLightComponent* Light = NewObject<UPointLightComponent>(Actor);
    if (!Light)
        return nullptr;
    Light->SetMobility(EComponentMobility::Movable);
    // With inverse-square falloff off, the exponent below shapes the fade towards the attenuation
    // radius.
    Light->bUseInverseSquaredFalloff = false;
    Light->SetLightFalloffExponent(2.0f);
    Light->SetIntensity(float(Intensity * Pi));
    // Metres to engine centimetres: a radius of 8 becomes 800.
    Light->SetAttenuationRadius(float(100.0 * Radius));
    Light->SetLightColor(FLinearColor::FromSRGB(Colour.R, Colour.G, Colour.B, Colour.A));
    Light->SetCastShadows(false);
    if (USceneComponent* AttachTo = ParentOf(Actor, Parent))
        Light->AttachToComponent(AttachTo, FAttachmentTransformRules::KeepRelativeTransform);
    // Position is converted from game space here, unlike the transform of AddMesh, which is
    // already in engine space.
    Light->SetRelativeLocation(UEPoint(Position));
    Light->RegisterComponent();
    return Light;
}

UInstancedStaticMeshComponent* MakePool(AActor* Actor, UStaticMesh* Mesh, UMaterialInterface* Material,
                                        int32 Count, int32 CustomFloats)
{
    if (!Actor)
        return nullptr;
    UInstancedStaticMeshComponent* Pool = NewObject<UInstancedStaticMeshComponent>(Actor);
    if (!Pool)
        return nullptr;
    Pool->SetMobility(EComponentMobility::Movable);
    Pool->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Pool->SetGenerateOverlapEvents(false);
    Pool->SetCanEverAffectNavigation(false);
    Pool->SetStaticMesh(Mesh);
    Pool->SetMaterial(0, Material);
    Pool->SetCastShadow(false);
    // Set before the instances are added, so that each gets its custom floats from the start.
    Pool->SetNumCustomDataFloats(CustomFloats);
    TArray<FTransform> Parked;
    // The tiny scale and great depth keep unused instances out of sight while they still exist. A
    // count of -3 is raised to 0 and adds none.
    Parked.Init(FTransform(FQuat::Identity, FVector(0.0, 0.0, PoolParkDepthCm), FVector(PoolParkScale)),
                std::max(Count, 0));
    Pool->AddInstances(Parked, false, true, true);
    if (USceneComponent* Root = Actor->GetRootComponent())
        Pool->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
    Pool->RegisterComponent();
    return Pool;
}
} // namespace KX
