/*
 * Gathers a level's geometry and collision into lists while one level routine runs, then turns
 * those lists into components on a single host actor. Build prepares the host, team materials and
 * default definition first, because the routine uses and changes them, and calls Flush and
 * MakeCollision last, because they consume what it appended. Poly and Q grow one mesh per material
 * through Batch, and BodyHull appends to Hulls. VisG, VisMesh, Multi and Animal instead create
 * their component or actor at once. Everything gathered is in game metres until a basis or point
 * conversion hands it to the engine.
 */
#include "Levels/KXLevelBuilder.h"

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "KXAnimal.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <cmath>

namespace
{
// The weapons of German slots 0..6 and the slots that start released, before
// a level's own builder changes them.
const char* const DEFAULT_POST_WEAPONS[] = {"g43", "mg42", "mp40", "schreck", "g43", "g43", "g43"};
const int32 DEFAULT_EXCLUDED_POSTS[] = {2, 5, 6};

constexpr int32 BLADE_BUCKETS = 6; // blade meshes of bend 0, 0.08, ... 0.40
constexpr double BLADE_BEND_STEP = 0.08;
constexpr float LOG_COLOR_SCALE = 0.5f; // log batches' vertex colours are halved
constexpr int32 ROCK_SEGMENTS = 14;     // a visual noise rock: a rock's, a rubble heap's
constexpr int32 ROCK_RINGS = 8;

USceneComponent* RootOf(AActor* Actor)
{
    return Actor ? Actor->GetRootComponent() : nullptr;
}

// The bucket of a blade's bend: the nearest multiple of the step, clamped.
int32 BladeBucket(double Bend)
{
    // Adding 0.5 before the floor rounds to the nearest bucket: a bend of 0.13 gives 1.625 + 0.5,
    // so bucket 2, whose mesh bends 0.16.
    const double K = std::floor(Bend / BLADE_BEND_STEP + 0.5);
    // Written as a negated test so that NaN lands in bucket 0 together with negative bends.
    if (!(K >= 0.0))
        return 0;
    // The limit is tested as a double, before the cast, so a huge bend cannot overflow int32. A
    // bend of 0.9 gives 11 and is held at 5.
    return K >= double(BLADE_BUCKETS - 1) ? BLADE_BUCKETS - 1 : int32(K);
}
} // namespace

FKXLevelBuilder::FLevelOverride FKXLevelBuilder::LevelOverride = nullptr;

UStaticMesh* FKXLevelBuilder::RockMesh(const FVector& Size, int32 Seed)
{
    // The name is the cache key and holds two decimals, so widths 1.001 and 1.004 with the same
    // seed share one mesh. Segment and ring counts are not in the key; a rock with other counts
    // needs another name.
    return KX::CachedMesh(FString::Printf("rock_%.2f_%.2f_%.2f_%d", Size.X, Size.Y, Size.Z, Seed),
                          [&] { return KX::MeshRock(Size, Seed, ROCK_SEGMENTS, ROCK_RINGS); });
}

UStaticMesh* FKXLevelBuilder::GritMesh(int32 Seed)
{
    // The seed alone can be the key because size and detail are constants here. Turning one into a
    // parameter means adding it to the name.
    return KX::CachedMesh(FString::Printf("grit_%d", Seed),
                          [Seed] { return KX::MeshRock(FVector(2.0, 2.0, 2.0), Seed, 8, 5); });
}

UStaticMesh* FKXLevelBuilder::FootMesh(bool bLeft)
{
    return bLeft ? KX::CachedMesh("footL", [] { return KX::MeshPlane(-4.2, 10.0); })
                 : KX::CachedMesh("footR", [] { return KX::MeshPlane(4.2, 10.0); });
}

int32 FKXLevelBuilder::LevelToBuild(int32 Level)
{
    return Level >= 1 && Level <= 9 ? Level : 0;
}

// Does not reset Animals, the material slots or Rng, so a second Build on the same builder starts
// with what the first one left there.
void FKXLevelBuilder::Build(UWorld* InWorld, int32 LevelIndex, UMaterialInterface** BodyMats,
                            UMaterialInterface* GlowMat)
{
    World = InWorld;
    // When BodyMats is not null it must hold at least two entries.
    TeamMats[0] = BodyMats ? BodyMats[0] : nullptr;
    TeamMats[1] = BodyMats ? BodyMats[1] : nullptr;
    TeamMats[2] = GlowMat;
    // The host stands at the origin unrotated, so geometry and hulls already placed in world
    // coordinates fit components attached to it with an identity transform. It must exist before
    // the level runs, since new materials and components take it as their owner.
    Host = KX::SpawnHost(World, FVector::ZeroVector, 0.0);

    Def = FKXLevelDef();
    // Emptied first so that entries a fresh definition may carry do not shift the slot numbers of
    // the defaults.
    Def.PostWeapons.Empty();
    for (const char* Weapon : DEFAULT_POST_WEAPONS)
        Def.PostWeapons.Add(FString(Weapon));
    Def.ExcludedPosts.Empty();
    for (int32 Slot : DEFAULT_EXCLUDED_POSTS)
        Def.ExcludedPosts.Add(Slot);

    RunLevel(LevelIndex);
    Flush();
    MakeCollision();
}

UMaterialInstanceDynamic* FKXLevelBuilder::LogMat(const FLinearColor& Color)
{
    UMaterialInstanceDynamic* Made = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_LogWood), Host);
    Made->SetVectorParameterValue("Color", KX::ToLinear(Color));
    // Flush recognises log materials by this set. Without the entry the batch would lose its
    // vertex colours and their halved scale.
    LogMats.Add(Made);
    return Made;
}

UMaterialInstanceDynamic* FKXLevelBuilder::Hide(const FLinearColor& ColA, const FLinearColor& ColB,
                                                double Seed)
{
    UMaterialInstanceDynamic* Made = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Hide), Host);
    Made->SetVectorParameterValue("ColA", KX::ToLinear(ColA));
    Made->SetVectorParameterValue("ColB", KX::ToLinear(ColB));
    Made->SetScalarParameterValue("Seed", float(Seed));
    return Made;
}

FKXMesh* FKXLevelBuilder::Batch(UMaterialInterface* Material)
{
    if (FKXMesh* Found = Batches.Find(Material))
        return Found;
    // The map is keyed by pointers, whose values differ between runs. This list lets Flush create
    // the components in order of first use.
    BatchOrder.Add(Material);
    return &Batches.Add(Material, FKXMesh());
}

void FKXLevelBuilder::Poly(UMaterialInterface* Material, const TArray<FVector>& Points, const FVector& Normal)
{
    // Returns before Batch is called, so a degenerate polygon does not start an empty batch.
    if (Points.Num() < 3)
        return;
    FKXMesh& Mesh = *Batch(Material);
    // Five points give the triangles (0,1,2), (0,2,3) and (0,3,4). Each triangle adds its own
    // three vertices, nine here, and its winding follows the order of Points.
    for (int32 I = 1; I + 1 < Points.Num(); ++I)
    {
        const int32 A = Mesh.Add(Points[0], Normal);
        const int32 B = Mesh.Add(Points[I], Normal);
        const int32 C = Mesh.Add(Points[I + 1], Normal);
        Mesh.Indices.Add(A);
        Mesh.Indices.Add(B);
        Mesh.Indices.Add(C);
    }
}

void FKXLevelBuilder::Q(UMaterialInterface* Material, const FVector& Centre, const FVector& Size,
                        const KX::FBasis& Basis)
{
    FKXMesh& Mesh = *Batch(Material);
    const FVector Axes[3] = {Basis.X, Basis.Y, Basis.Z};
    const double Extents[3] = {Size.X, Size.Y, Size.Z};
    for (int32 A = 0; A < 3; ++A)
    {
        // The two other axes, taken cyclically, span the face: for A = 1 they are Z and X.
        const int32 B = (A + 1) % 3;
        const int32 C = (A + 2) % 3;
        const FVector HalfB = Axes[B] * (Extents[B] * 0.5);
        const FVector HalfC = Axes[C] * (Extents[C] * 0.5);
        for (const double Side : {-1.0, 1.0})
        {
            const FVector Normal = Axes[A] * Side;
            const FVector Face = Centre + Axes[A] * (Side * Extents[A] * 0.5);
            // The corners run round the face, so both triangles share the diagonal from corner 0
            // to corner 2. With Size (2, 1, 4), no turn and Centre at zero, the +X face runs from
            // (1, -0.5, -2) to (1, 0.5, 2).
            const FVector Corners[4] = {Face - HalfB - HalfC, Face + HalfB - HalfC, Face + HalfB + HalfC,
                                        Face - HalfB + HalfC};
            for (const int32 Tri : {1, 2})
            {
                Mesh.Indices.Add(Mesh.Add(Corners[0], Normal));
                Mesh.Indices.Add(Mesh.Add(Corners[Tri], Normal));
                Mesh.Indices.Add(Mesh.Add(Corners[Tri + 1], Normal));
            }
        }
    }
}

UStaticMeshComponent* FKXLevelBuilder::VisG(UStaticMesh* Mesh, UMaterialInterface* Material,
                                            const FVector& Pos, const FVector& Rot, bool bShadow)
{
    return KX::AddMesh(Host, nullptr, Mesh, Material, KX::FBasis::Euler(Rot).ToUE(Pos), bShadow);
}

UStaticMeshComponent* FKXLevelBuilder::VisMesh(FKXMesh Mesh, const FVector& Offset,
                                               UMaterialInterface* Material, bool bShadow)
{
    // Mesh is the method's own copy, so the caller's vertices stay put. Normals need no change
    // under a plain shift.
    if (!Offset.IsZero())
        for (FKXVec3f& P : Mesh.Positions)
            P = FKXVec3f(P.ToVector() + Offset);
    return KX::AddMesh(Host, nullptr, KX::BuildStaticMesh(Host, Mesh), Material, FTransform::Identity,
                       bShadow);
}

UInstancedStaticMeshComponent* FKXLevelBuilder::Multi(UStaticMesh* Mesh, UMaterialInterface* Material,
                                                      const TArray<FTransform>& Transforms,
                                                      const TArray<FLinearColor>& Colors, bool bShadow)
{
    if (Transforms.IsEmpty() || !Host)
        return nullptr;
    UInstancedStaticMeshComponent* Made = NewObject<UInstancedStaticMeshComponent>(Host);
    if (!Made)
        return nullptr;
    Made->SetMobility(EComponentMobility::Movable);
    Made->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    Made->SetGenerateOverlapEvents(false);
    Made->SetCanEverAffectNavigation(false);
    Made->SetStaticMesh(Mesh);
    Made->SetMaterial(0, Material);
    Made->SetCastShadow(bShadow);
    // Reserves the four floats per instance that SetCustomData fills below, so it has to come
    // first.
    Made->SetNumCustomDataFloats(4);
    if (USceneComponent* Root = RootOf(Host))
        Made->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
    // The flags ask for no index list, world-space transforms and no navigation update.
    // World-space input is converted through the component's own transform, which is why the
    // attachment is made beforehand.
    Made->AddInstances(Transforms, false, true, false);
    for (int32 I = 0; I < Transforms.Num(); ++I)
    {
        const FLinearColor C = I < Colors.Num() ? Colors[I] : FLinearColor::White;
        Made->SetCustomData(I, TArray<float>{C.R, C.G, C.B, C.A});
    }
    Made->MarkRenderStateDirty();
    // Registered last, so the component enters the world with its mesh, material and instances
    // already set.
    Made->RegisterComponent();
    return Made;
}

void FKXLevelBuilder::Flush()
{
    for (UMaterialInterface* Material : BatchOrder)
    {
        FKXMesh* Mesh = Batches.Find(Material);
        if (!Mesh || Mesh->NumVertices() == 0 || !Host)
            continue;
        const bool bLog = LogMats.Contains(Material);
        // Batches of materials outside LogMats are built without vertex colours.
        Mesh->bColors = bLog;
        UStaticMesh* Built = KX::BuildStaticMesh(Host, *Mesh, bLog ? LOG_COLOR_SCALE : 1.0f);
        KX::AddMesh(Host, nullptr, Built, Material, FTransform::Identity, true);
    }
    // Emptied even when nothing could be built, so a later Flush cannot create the same geometry
    // twice. LogMats is kept, so log materials stay recognised in batches started afterwards.
    Batches.Empty();
    BatchOrder.Empty();

    // Without a BagMat the gathered bags are dropped, not kept for later.
    if (!BagXforms.IsEmpty() && BagMat)
        Multi(KX::SphereMesh(1.0, 10, 5), BagMat, BagXforms, BagColors, true);
    BagXforms.Empty();
    BagColors.Empty();
}

void FKXLevelBuilder::BodyHull(const TArray<FVector>& Points, const FVector& Pos, const FVector& Rot)
{
    const KX::FBasis B = KX::FBasis::Euler(Rot);
    // The reference stays valid because Hulls does not grow again while this hull is filled.
    TArray<FVector>& Hull = Hulls.Emplace_GetRef();
    Hull.Reserve(Points.Num());
    for (const FVector& P : Points)
        Hull.Add(KX::UEPoint(Pos + B.Apply(P)));
}

AKXAnimal* FKXLevelBuilder::Animal(const FString& Name, UMaterialInterface* Material, double X, double Z,
                                   double Yaw)
{
    if (!World)
        return nullptr;
    FActorSpawnParameters Params;
    // Each animal spawns at the identity transform and Setup gives it its place afterwards, so
    // several may overlap at the origin. Other handling could refuse or move them.
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AKXAnimal* Made = World->SpawnActor<AKXAnimal>(FTransform::Identity, Params);
    if (!Made)
        return nullptr;
    Made->Setup(Name, Material, FVector(X, 0.0, Z), Yaw);
    Animals.Add(Made);
    return Made;
}

void FKXLevelBuilder::FlushBlades(TArray<FKXBlade>& Blades, bool bShadow)
{
    TArray<FTransform> Xforms[BLADE_BUCKETS];
    TArray<FLinearColor> Colors[BLADE_BUCKETS];
    for (const FKXBlade& Blade : Blades)
    {
        KX::FBasis Frame = Blade.Basis;
        // Depth is scaled by the height as well, so a blade twice as tall also leans twice as far.
        Frame = Frame.Scaled(Blade.Width, Blade.Height, Blade.Height);
        const int32 K = BladeBucket(Blade.Bend);
        Xforms[K].Add(Frame.ToUE(Blade.Pos));
        Colors[K].Add(Blade.Color);
    }
    // One instance serves all the buckets because each blade's colour travels as per-instance
    // data. It is created even when Blades is empty.
    UMaterialInstanceDynamic* Grass = UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Grass), Host);
    for (int32 K = 0; K < BLADE_BUCKETS; ++K)
    {
        if (Xforms[K].IsEmpty())
            continue;
        // The bucket number is the whole key, so later calls reuse the same meshes; bucket 3 bends
        // 0.24.
        UStaticMesh* Mesh = KX::CachedMesh(FString::Printf("blade_%d", K),
                                           [K] { return KX::MeshBlade(BLADE_BEND_STEP * K); });
        Multi(Mesh, Grass, Xforms[K], Colors[K], bShadow);
    }
    Blades.Empty();
}

void FKXLevelBuilder::RunLevel(int32 LevelIndex)
{
    // The override replaces the level choice completely, so LevelIndex is ignored while it is set.
    if (LevelOverride)
    {
        LevelOverride(*this);
        return;
    }
    switch (LevelToBuild(LevelIndex))
    {
    case 1:
        BuildTown();
        break;
    case 2:
        BuildBeach();
        break;
    case 3:
        BuildForest();
        break;
    case 4:
        BuildFarm();
        break;
    case 5:
        BuildGarage();
        break;
    case 6:
        BuildCabins();
        break;
    case 7:
        BuildPicnic();
        break;
    case 8:
        BuildKitchen();
        break;
    case 9:
        BuildPatio();
        break;
    // Reached for 0, which LevelToBuild also returns for numbers such as -1 or 12.
    default:
        BuildBackyard();
        break;
    }
}

void FKXLevelBuilder::ClearKitSlots()
{
    // Holds the addresses of the members, so the loop clears the slots themselves. LevelMat7 to
    // LevelMat12 are not listed and keep their values.
    UMaterialInterface** const Slots[] = {&LogWallMat, &RidgeMat,  &PlankMat,  &ChimneyMat, &FillMat,
                                          &CartMat,    &BarrelMat, &LevelMat1, &BeamMat,    &PageMat,
                                          &BagMat,     &LevelMat2, &LevelMat3, &LevelMat4,  &RubbleMat,
                                          &LevelMat5,  &LevelMat6};
    for (UMaterialInterface** Slot : Slots)
        *Slot = nullptr;
}

void FKXLevelBuilder::MakeCollision()
{
    if (Hulls.IsEmpty())
        return;
    UProceduralMeshComponent* Made = Host ? NewObject<UProceduralMeshComponent>(Host) : nullptr;
    if (Made)
    {
        Made->SetMobility(EComponentMobility::Movable);
        // Makes collision use the convex hulls; this component is given no triangles to collide
        // with.
        Made->bUseComplexAsSimpleCollision = false;
        Made->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Made->SetCollisionObjectType(ECC_WorldStatic);
        Made->SetCollisionResponseToAllChannels(ECR_Block);
        Made->SetCanEverAffectNavigation(false);
        if (USceneComponent* Root = RootOf(Host))
            Made->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
        Made->RegisterComponent();
        // Each call replaces the component's whole convex set, so all hulls must go in together.
        Made->SetCollisionConvexMeshes(Hulls);
    }
    Hulls.Empty();
}
