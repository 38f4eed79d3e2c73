// The level builder's core: the default definition and generator, the
// per-material batches (polygons, boxes, the one mesh per material and the
// log colours), instancing with per-instance colours, grass buckets, hulls
// and the one collision-only component that rays hit, and the animals.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "KXAnimal.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Levels/KXLevelBuilder.h"
#include "Physics/PhysicsScene.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr double PI_D = 3.14159265358979323846;

void ExpectNear(const FVector& A, const FVector& B, double Tol = 1e-6)
{
    EXPECT_NEAR(A.X, B.X, Tol);
    EXPECT_NEAR(A.Y, B.Y, Tol);
    EXPECT_NEAR(A.Z, B.Z, Tol);
}

// Static-mesh components of an actor that are not instanced.
TArray<UStaticMeshComponent*> PlainMeshes(const AActor* Actor)
{
    TArray<UStaticMeshComponent*> All;
    Actor->GetComponents(All);
    TArray<UStaticMeshComponent*> Out;
    for (UStaticMeshComponent* Each : All)
        if (!Cast<UInstancedStaticMeshComponent>(Each))
            Out.Add(Each);
    return Out;
}

class LevelBuilderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        KXPhysics::Install(*World);
        World->BeginPlay();
        Mats[0] = KX::MakeLit(nullptr, FLinearColor(0.30f, 0.36f, 0.15f, 1.0f), 0.5f, 0.0f, 0.45f);
        Mats[1] = KX::MakeLit(nullptr, FLinearColor(0.44f, 0.48f, 0.52f, 1.0f), 0.5f, 0.0f, 0.45f);
    }
    // A builder with its host, as Build leaves it before the level's own builder.
    void StartBuilder(FKXLevelBuilder& B)
    {
        B.World = World.get();
        B.Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
    }

    std::unique_ptr<UWorld> World;
    UMaterialInterface* Mats[2] = {nullptr, nullptr};
};

TEST_F(LevelBuilderTest, StartsWithTheDefaultGenerator)
{
    const FKXLevelBuilder B;
    EXPECT_EQ(B.Rng.State, 0xe4b5c47da29fd8bfull);
    EXPECT_EQ(B.Rng.Inc, 0x280af6fdeecf029full);
    EXPECT_EQ(B.Host, nullptr);
    EXPECT_EQ(B.LogWallMat, nullptr);
}

TEST_F(LevelBuilderTest, LevelNumbersOutsideOneToNineBuildTheBackyard)
{
    for (const int32 Level : {0, 10, 12, -1, 1000000})
        EXPECT_EQ(FKXLevelBuilder::LevelToBuild(Level), 0) << Level;
    for (int32 Level = 1; Level <= 9; ++Level)
        EXPECT_EQ(FKXLevelBuilder::LevelToBuild(Level), Level);
}

TEST_F(LevelBuilderTest, BuildStartsFromTheDefaultDefinition)
{
    // A level that sets nothing: what the scene put into Def does not survive.
    struct FScopedEmptyLevel
    {
        FKXLevelBuilder::FLevelOverride Previous = FKXLevelBuilder::LevelOverride;
        FScopedEmptyLevel()
        {
            FKXLevelBuilder::LevelOverride = [](FKXLevelBuilder&) {};
        }
        ~FScopedEmptyLevel() { FKXLevelBuilder::LevelOverride = Previous; }
    } Empty;
    FKXLevelBuilder B;
    B.Def.ParTime = 5.0;
    B.Def.Posts.Add(FVector(1.0, 0.0, 1.0));
    B.Def.bSnow = true;
    B.Build(World.get(), 0, Mats, Mats[0]);
    ASSERT_NE(B.Host, nullptr);
    EXPECT_EQ(B.Def.ParTime, 300.0);
    EXPECT_TRUE(B.Def.Posts.IsEmpty());
    EXPECT_FALSE(B.Def.bSnow);
    EXPECT_EQ(B.Def.PostWeapons, (TArray<FString>{"g43", "mg42", "mp40", "schreck", "g43", "g43", "g43"}));
    EXPECT_EQ(B.Def.ExcludedPosts, (TArray<int32>{2, 5, 6}));
    EXPECT_EQ(B.TeamMats[0], Mats[0]);
    EXPECT_EQ(B.TeamMats[1], Mats[1]);
    EXPECT_EQ(B.TeamMats[2], Mats[0]);
    EXPECT_TRUE(PlainMeshes(B.Host).IsEmpty());
    EXPECT_EQ(B.Host->FindComponentByClass<UProceduralMeshComponent>(), nullptr);
}

TEST_F(LevelBuilderTest, BuildsTheFixtureAsOneMeshPerMaterialAndOneCollisionBody)
{
    KXTest::FScopedFixtureLevel Fixture;
    FKXLevelBuilder B;
    B.Build(World.get(), 0, Mats, Mats[0]);
    ASSERT_NE(B.Host, nullptr);
    EXPECT_TRUE(B.Batches.IsEmpty() && B.BatchOrder.IsEmpty() && B.Hulls.IsEmpty());

    // The slab in one material and the three boxes in another: two meshes.
    const TArray<UStaticMeshComponent*> Meshes = PlainMeshes(B.Host);
    ASSERT_EQ(Meshes.Num(), 2);
    EXPECT_NE(Meshes[0]->GetMaterial(0), Meshes[1]->GetMaterial(0));
    EXPECT_EQ(Meshes[0]->GetStaticMesh()->GetNumTriangles(), 12);
    EXPECT_EQ(Meshes[1]->GetStaticMesh()->GetNumTriangles(), 36);
    for (const UStaticMeshComponent* Each : Meshes)
    {
        EXPECT_FALSE(Each->IsCollisionEnabled());
        EXPECT_FALSE(Each->CanEverAffectNavigation());
        EXPECT_TRUE(Each->CastShadow);
    }

    TArray<UProceduralMeshComponent*> Bodies;
    B.Host->GetComponents(Bodies);
    ASSERT_EQ(Bodies.Num(), 1);
    const UProceduralMeshComponent* Body = Bodies[0];
    EXPECT_EQ(Body->GetNumCollisionConvexMeshes(), 4);
    EXPECT_EQ(Body->GetCollisionObjectType(), ECC_WorldStatic);
    EXPECT_EQ(Body->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
    for (const ECollisionChannel Channel :
         {ECC_WorldStatic, ECC_WorldDynamic, ECC_Pawn, ECC_GameTraceChannel1, ECC_GameTraceChannel2,
          ECC_GameTraceChannel3, ECC_GameTraceChannel4})
        EXPECT_EQ(Body->GetCollisionResponseToChannel(Channel), ECR_Block);
    EXPECT_FALSE(Body->CanEverAffectNavigation());
    EXPECT_FALSE(Body->bUseComplexAsSimpleCollision);

    // The game's ray meets the ground and the top of the 3 m box, not the visuals.
    const KX::FRayHit Ground =
        KX::Ray(World.get(), FVector(20.0, 5.0, 0.0), FVector(20.0, -5.0, 0.0), KX::RAY_WORLD);
    ASSERT_TRUE(Ground.bHit);
    EXPECT_NEAR(Ground.Point.Y, KXTest::Fixture::GroundTopY, 1e-3);
    const FVector Top = KXTest::Fixture::TowerCentre;
    const KX::FRayHit Tower =
        KX::Ray(World.get(), Top + FVector(0.0, 5.0, 0.0), Top - FVector(0.0, 5.0, 0.0), KX::RAY_WORLD);
    ASSERT_TRUE(Tower.bHit);
    EXPECT_NEAR(Tower.Point.Y, Top.Y + KXTest::Fixture::TowerSize.Y * 0.5, 1e-3);
    EXPECT_EQ(Tower.Actor, B.Host);
}

TEST_F(LevelBuilderTest, BoxFacesLieOnTheBasisAxesAsGiven)
{
    FKXLevelBuilder B;
    // Axes turned a quarter about Y, and X stretched twice: the box reaches
    // twice as far along X as its size says.
    KX::FBasis Basis = KX::FBasis::Euler(FVector(0.0, PI_D * 0.5, 0.0));
    Basis.X = Basis.X * 2.0;
    const FVector Centre(1.0, 2.0, 3.0);
    const FVector Size(1.0, 0.4, 0.6);
    B.Q(Mats[0], Centre, Size, Basis);
    const FKXMesh& Mesh = *B.Batch(Mats[0]);
    ASSERT_EQ(Mesh.NumVertices(), 36);
    ASSERT_EQ(Mesh.NumTriangles(), 12);

    // Every vertex lies on its face: its offset along the face normal is half the size there.
    const FVector Axes[3] = {Basis.X, Basis.Y, Basis.Z};
    const double Extents[3] = {Size.X, Size.Y, Size.Z};
    for (int32 V = 0; V < 36; ++V)
    {
        const int32 Axis = V / 12; // faces in the order X, Y, Z, each side -1 then +1
        const double Side = (V / 6) % 2 == 0 ? -1.0 : 1.0;
        const FVector N = Mesh.Normals[V].ToVector();
        ExpectNear(N, Axes[Axis] * Side, 1e-6);
        const FVector Offset = Mesh.Positions[V].ToVector() - Centre;
        const double Along = FVector::DotProduct(Offset, Axes[Axis]) / Axes[Axis].SizeSquared();
        EXPECT_NEAR(Along, Side * Extents[Axis] * 0.5, 1e-5) << "vertex " << V;
    }
    // The X face spans from -Z to +Z: the stretched axis does not leak into its corners.
    EXPECT_NEAR(Mesh.Positions[0].ToVector().Y, Centre.Y - Size.Y * 0.5, 1e-5);
}

TEST_F(LevelBuilderTest, PolygonIsAFanAndShortOnesAreDropped)
{
    FKXLevelBuilder B;
    const TArray<FVector> Pentagon = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1.5, 0, 1),
                                      FVector(0.5, 0, 2), FVector(-0.5, 0, 1)};
    B.Poly(Mats[0], Pentagon, FVector(0, 1, 0));
    const FKXMesh& Mesh = *B.Batch(Mats[0]);
    ASSERT_EQ(Mesh.NumTriangles(), 3);
    for (int32 T = 0; T < 3; ++T)
    {
        EXPECT_EQ(Mesh.Positions[Mesh.Indices[3 * T]].ToVector(), Pentagon[0]);
        EXPECT_EQ(Mesh.Positions[Mesh.Indices[3 * T + 1]].ToVector(), Pentagon[T + 1]);
        EXPECT_EQ(Mesh.Positions[Mesh.Indices[3 * T + 2]].ToVector(), Pentagon[T + 2]);
    }
    B.Poly(Mats[1], {FVector(0, 0, 0), FVector(1, 0, 0)}, FVector(0, 1, 0));
    EXPECT_EQ(B.BatchOrder.Num(), 1);
}

TEST_F(LevelBuilderTest, FlushMakesOneMeshPerUsedMaterialWithLogColours)
{
    FKXLevelBuilder B;
    StartBuilder(B);
    UMaterialInterface* Log = B.LogMat(FLinearColor(0.5f, 0.4f, 0.3f, 1.0f));
    EXPECT_TRUE(B.LogMats.Contains(Log));
    B.Batch(Mats[1]); // asked for, never given a vertex
    B.Q(Mats[0], FVector(0, 1, 0), FVector(1, 1, 1), KX::FBasis());
    B.Q(Log, FVector(3, 1, 0), FVector(1, 1, 1), KX::FBasis());
    B.Q(Mats[0], FVector(6, 1, 0), FVector(1, 1, 1), KX::FBasis());
    EXPECT_EQ(B.BatchOrder, (TArray<UMaterialInterface*>{Mats[1], Mats[0], Log}));
    B.Flush();
    EXPECT_TRUE(B.Batches.IsEmpty() && B.BatchOrder.IsEmpty());
    EXPECT_TRUE(B.LogMats.Contains(Log));

    const TArray<UStaticMeshComponent*> Meshes = PlainMeshes(B.Host);
    ASSERT_EQ(Meshes.Num(), 2);
    EXPECT_EQ(Meshes[0]->GetMaterial(0), Mats[0]);
    EXPECT_EQ(Meshes[0]->GetStaticMesh()->GetNumTriangles(), 24);
    EXPECT_EQ(Meshes[1]->GetMaterial(0), Log);
    // A log batch keeps its (white) vertex colours at half strength; others ignore theirs.
    const float LogRed = Meshes[1]->GetStaticMesh()->GetRenderVertices()[0].Color[0];
    const float PlainRed = Meshes[0]->GetStaticMesh()->GetRenderVertices()[0].Color[0];
    EXPECT_LT(LogRed, 0.6f);
    EXPECT_GT(PlainRed, 0.99f);

    // A second flush turns only what came after the first.
    B.Q(Mats[1], FVector(0, 1, 5), FVector(1, 1, 1), KX::FBasis());
    B.Flush();
    EXPECT_EQ(PlainMeshes(B.Host).Num(), 3);
}

TEST_F(LevelBuilderTest, InstancesCarryTheirColoursAsGiven)
{
    FKXLevelBuilder B;
    StartBuilder(B);
    UStaticMesh* Mesh = KX::BoxMesh(FVector(1, 1, 1));
    EXPECT_EQ(B.Multi(Mesh, Mats[0], {}, {}, true), nullptr);

    const TArray<FTransform> Xforms = {FTransform(FVector(100, 0, 0)), FTransform(FVector(0, 200, 0)),
                                       FTransform(FVector(0, 0, 300))};
    const TArray<FLinearColor> Colors = {FLinearColor(0.1f, 0.2f, 0.3f, 0.4f),
                                         FLinearColor(0.5f, 0.6f, 0.7f, 0.8f)};
    UInstancedStaticMeshComponent* Made = B.Multi(Mesh, Mats[0], Xforms, Colors, false);
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->GetInstanceCount(), 3);
    EXPECT_FALSE(Made->IsCollisionEnabled());
    EXPECT_FALSE(Made->CastShadow);
    EXPECT_EQ(Made->GetMaterial(0), Mats[0]);
    FTransform Second;
    ASSERT_TRUE(Made->GetInstanceTransform(1, Second, true));
    ExpectNear(Second.GetLocation(), FVector(0, 200, 0));
    const float Expected[3][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {1, 1, 1, 1}};
    for (int32 I = 0; I < 3; ++I)
        for (int32 F = 0; F < 4; ++F)
            EXPECT_EQ(Made->GetCustomDataValue(I, F), Expected[I][F]) << I << "," << F;

    // Sandbags are drawn only with a bag material; the list is emptied either way.
    B.BagXforms = Xforms;
    B.Flush();
    EXPECT_TRUE(B.BagXforms.IsEmpty());
    TArray<UInstancedStaticMeshComponent*> Instanced;
    B.Host->GetComponents(Instanced);
    EXPECT_EQ(Instanced.Num(), 1);
    B.BagMat = Mats[1];
    B.BagXforms = Xforms;
    B.BagColors = Colors;
    B.Flush();
    B.Host->GetComponents(Instanced);
    ASSERT_EQ(Instanced.Num(), 2);
    EXPECT_EQ(Instanced[1]->GetMaterial(0), Mats[1]);
    EXPECT_EQ(Instanced[1]->GetStaticMesh(), KX::SphereMesh(1.0, 10, 5));
}

TEST_F(LevelBuilderTest, BladesGoToTheNearestBendBucket)
{
    FKXLevelBuilder B;
    StartBuilder(B);
    TArray<FKXBlade> Blades;
    for (const double Bend : {0.039, 0.04, 0.9, 0.15})
    {
        FKXBlade Blade;
        Blade.Bend = Bend;
        Blade.Width = 0.1;
        Blade.Height = 2.0;
        Blade.Pos = FVector(1.0, -0.05, 2.0);
        Blades.Add(Blade);
    }
    B.FlushBlades(Blades, false);
    EXPECT_TRUE(Blades.IsEmpty());

    TArray<UInstancedStaticMeshComponent*> Made;
    B.Host->GetComponents(Made);
    ASSERT_EQ(Made.Num(), 4); // buckets 0, 1, 2 (0.15 rounds to 0.16) and 5
    const int32 Buckets[4] = {0, 1, 2, 5};
    for (int32 I = 0; I < 4; ++I)
    {
        SCOPED_TRACE(Buckets[I]);
        EXPECT_EQ(Made[I]->GetStaticMesh(), KX::FindCachedMesh(FString::Printf("blade_%d", Buckets[I])));
        EXPECT_EQ(Made[I]->GetInstanceCount(), 1);
        EXPECT_EQ(Made[I]->GetMaterial(0), Made[0]->GetMaterial(0)); // one grass material for all
    }
    FTransform First;
    ASSERT_TRUE(Made[0]->GetInstanceTransform(0, First, true));
    ExpectNear(First.GetLocation(), KX::UEPoint(FVector(1.0, -0.05, 2.0)));
    // Width across (game X, engine Y), height up (engine Z) and along the bend (engine X).
    ExpectNear(First.GetScale3D(), FVector(2.0, 0.1, 2.0));

    TArray<FKXBlade> None;
    B.FlushBlades(None, true);
    B.Host->GetComponents(Made);
    EXPECT_EQ(Made.Num(), 4);
}

TEST_F(LevelBuilderTest, HullPointsAreTurnedPlacedAndInCentimetres)
{
    FKXLevelBuilder B;
    B.BodyHull({FVector(1.0, 0.0, 0.0), FVector(0.0, 2.0, 0.0)}, FVector(10.0, 0.0, 5.0),
               FVector(0.0, PI_D * 0.5, 0.0));
    ASSERT_EQ(B.Hulls.Num(), 1);
    ASSERT_EQ(B.Hulls[0].Num(), 2);
    // A quarter turn about Y takes +x to -z.
    ExpectNear(B.Hulls[0][0], KX::UEPoint(FVector(10.0, 0.0, 4.0)), 1e-9);
    ExpectNear(B.Hulls[0][1], KX::UEPoint(FVector(10.0, 2.0, 5.0)), 1e-9);
}

TEST_F(LevelBuilderTest, AnimalsAreSpawnedSetUpAndListedInOrder)
{
    FKXLevelBuilder B;
    StartBuilder(B);
    AKXAnimal* Cow = B.Animal("cow", Mats[0], 3.0, -4.0, 0.5);
    AKXAnimal* Horse = B.Animal("horse_brown", Mats[1], 3.0, -4.0, 1.0); // on the same spot: spawns anyway
    ASSERT_NE(Cow, nullptr);
    ASSERT_NE(Horse, nullptr);
    EXPECT_EQ(B.Animals, (TArray<AKXAnimal*>{Cow, Horse}));
    ExpectNear(Cow->Pos, FVector(3.0, 0.0, -4.0));
    EXPECT_EQ(Cow->Yaw, 0.5);
    EXPECT_TRUE(Horse->bHorse);
    EXPECT_FALSE(Cow->bHorse);

    FKXLevelBuilder NoWorld;
    EXPECT_EQ(NoWorld.Animal("cow", Mats[0], 0.0, 0.0, 0.0), nullptr);
    EXPECT_TRUE(NoWorld.Animals.IsEmpty());
}
} // namespace
