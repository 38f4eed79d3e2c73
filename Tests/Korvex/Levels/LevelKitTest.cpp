// The level kit's bodies, props, rocks, lying cylinders, fallen figures and
// grass draws, each on a bare builder with its host in a fresh world.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXModels.h"
#include "Assets/KXSoldierModel.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Korvex/Support/LevelDump.h"
#include "Levels/KXLevelBuilder.h"
#include "Physics/PhysicsScene.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Compares axis by axis, not by distance: two points may be about 1.7 times Tol apart and still
// pass, and a failure names the axis.
void ExpectNear(const FVector& A, const FVector& B, double Tol)
{
    EXPECT_NEAR(A.X, B.X, Tol);
    EXPECT_NEAR(A.Y, B.Y, Tol);
    EXPECT_NEAR(A.Z, B.Z, Tol);
}

// The game-space bounds of a hull given in engine centimetres.
struct FHullBounds
{
    // The box starts inside out, so the first point replaces both corners. An empty hull would
    // leave Min above Max.
    FVector Min = FVector(1e30, 1e30, 1e30);
    FVector Max = FVector(-1e30, -1e30, -1e30);
};

FHullBounds BoundsOf(const TArray<FVector>& HullCm)
{
    FHullBounds Out;
    for (const FVector& Cm : HullCm)
    {
        // Points are converted before they are compared, because the axes are ordered differently
        // in the two spaces. After this Y is height in metres.
        const FVector P = KX::GamePoint(Cm);
        Out.Min = FVector(std::min(Out.Min.X, P.X), std::min(Out.Min.Y, P.Y), std::min(Out.Min.Z, P.Z));
        Out.Max = FVector(std::max(Out.Max.X, P.X), std::max(Out.Max.Y, P.Y), std::max(Out.Max.Z, P.Z));
    }
    return Out;
}

// The tests count these results and index them in the order the pieces were added, so they rely on
// a host that starts with no components of the type asked for.
template <typename T> TArray<T*> ComponentsOf(const AActor* Actor)
{
    TArray<T*> Out;
    Actor->GetComponents(Out);
    return Out;
}

// Calls the kit's pieces directly, without Build, so SetUp fills in the builder fields that Build
// would otherwise provide. Boxes and spheres make their own collision components at once, whereas
// cylinders and rocks just append to B.Hulls and cannot be hit by a ray until MakeHullsSolid has
// run.
class LevelKitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        KXPhysics::Install(*World);
        World->BeginPlay();
        B.World = World.get();
        // The host comes before the materials because they are created with it as their owner, and
        // the kit attaches its components to its root.
        B.Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
        B.TeamMats[0] = KX::MakeLit(B.Host, KX::GREEN, 0.5f, 0.0f, 0.45f);
        B.TeamMats[1] = KX::MakeLit(B.Host, KX::TAN, 0.5f, 0.0f, 0.45f);
        // The third material is unlit and unlike the two team ones, so a figure that wrongly
        // picked it would be noticed.
        B.TeamMats[2] = KX::MakeUnlit(B.Host, FLinearColor(1.0f, 0.8f, 0.35f, 1.0f), 4.0f, -1.0f);
        Wood = KX::MakeLit(B.Host, FLinearColor(0.6f, 0.4f, 0.2f, 1.0f), 0.7f, 0.0f, 0.4f);
    }
    // The builder's hulls handed to one collision component, as Build ends.
    void MakeHullsSolid()
    {
        // Call this after the pieces under test have added their hulls. It blocks all channels, so
        // the rays below can meet the hulls.
        UProceduralMeshComponent* Body = NewObject<UProceduralMeshComponent>(B.Host);
        Body->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Body->SetCollisionResponseToAllChannels(ECR_Block);
        Body->AttachToComponent(B.Host->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
        Body->RegisterComponent();
        Body->SetCollisionConvexMeshes(B.Hulls);
    }
    // Takes both ends in game space, in metres, and the hit point comes back in the same space.
    KX::FRayHit Ray(const FVector& From, const FVector& To) const
    {
        return KX::Ray(World.get(), From, To, KX::RAY_WORLD);
    }

    // Members are destroyed in reverse order: the builder goes before the world it points into,
    // and the shipped materials outlast both.
    KXTest::FScopedShippedMaterials Shipped;
    std::unique_ptr<UWorld> World;
    FKXLevelBuilder B;
    UMaterialInterface* Wood = nullptr;
};

TEST_F(LevelKitTest, BoxBodiesAreInvisibleSolidAndTakeTheSizeUnsigned)
{
    // The same box twice, once with a negative width. Half of 2 m is 100 cm whichever the sign, so
    // the extents must agree exactly.
    UBoxComponent* Negative =
        B.BodyBox(FVector(-2.0, 1.0, 3.0), FVector(5.0, 0.5, -4.0), FVector::ZeroVector);
    UBoxComponent* Positive = B.BodyBox(FVector(2.0, 1.0, 3.0), FVector(5.0, 0.5, -4.0), FVector::ZeroVector);
    ASSERT_NE(Negative, nullptr);
    ASSERT_NE(Positive, nullptr);
    EXPECT_EQ(Negative->GetUnscaledBoxExtent(), Positive->GetUnscaledBoxExtent());
    // Game (x, y, z) extents lie along engine (y, z, x).
    EXPECT_EQ(Negative->GetUnscaledBoxExtent(), FVector(150.0, 100.0, 50.0));
    EXPECT_EQ(Negative->GetComponentTransform().GetLocation(), KX::UEPoint(FVector(5.0, 0.5, -4.0)));
    // The size is carried by the extent and not by the scale, so the unscaled extent read above is
    // the real one.
    EXPECT_EQ(Negative->GetComponentTransform().GetScale3D(), FVector::OneVector);

    USphereComponent* Ball = B.BodySphere(0.75, FVector(-3.0, 1.0, 2.0));
    ASSERT_NE(Ball, nullptr);
    EXPECT_EQ(Ball->GetUnscaledSphereRadius(), 75.0);
    for (const UPrimitiveComponent* Body :
         {static_cast<UPrimitiveComponent*>(Negative), static_cast<UPrimitiveComponent*>(Ball)})
    {
        EXPECT_EQ(Body->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
        EXPECT_EQ(Body->GetCollisionObjectType(), ECC_WorldStatic);
        // Samples engine and game channels alike, since a body that ignored one of them would let
        // some traces or movers through.
        for (const ECollisionChannel Channel :
             {ECC_WorldStatic, ECC_WorldDynamic, ECC_Pawn, ECC_GameTraceChannel1, ECC_GameTraceChannel4})
            EXPECT_EQ(Body->GetCollisionResponseToChannel(Channel), ECR_Block);
        EXPECT_FALSE(Body->CanEverAffectNavigation());
        EXPECT_TRUE(Body->IsHiddenInGame());
        EXPECT_EQ(Body->GetAttachParent(), B.Host->GetRootComponent());
    }

    // The game's rays meet both: the box's top face and the sphere's top.
    const KX::FRayHit Top = Ray(FVector(5.5, 5.0, -3.0), FVector(5.5, -5.0, -3.0));
    // The ray falls at x = 5.5, z = -3, inside the box's 4 to 6 and -5.5 to -2.5. The centre is at
    // 0.5 and the half height is 0.5, so the top is at 1.
    ASSERT_TRUE(Top.bHit);
    EXPECT_NEAR(Top.Point.Y, 1.0, 1e-3);
    const KX::FRayHit Pole = Ray(FVector(-3.0, 5.0, 2.0), FVector(-3.0, -5.0, 2.0));
    // Straight down through the centre: 1.0 + 0.75 = 1.75.
    ASSERT_TRUE(Pole.bHit);
    EXPECT_NEAR(Pole.Point.Y, 1.75, 1e-3);
}

TEST_F(LevelKitTest, RotatedBoxBodyLiesWhereItsMeshIs)
{
    // Three unequal sides and three unequal angles, so that a swapped axis or a different order of
    // turns cannot pass by symmetry.
    const FVector Size(1.4, 6.5, 11.0);
    const FVector Centre(24.5, 3.0, -2.0);
    const FVector Rot(0.1, 0.25, 0.12);
    UStaticMeshComponent* Shown = B.Box(Size, Centre, Wood, Rot);
    ASSERT_NE(Shown, nullptr);
    const TArray<UBoxComponent*> Bodies = ComponentsOf<UBoxComponent>(B.Host);
    // One Box call makes both the visible mesh and a separate invisible body. The mesh itself must
    // not collide, or the box would be met twice.
    ASSERT_EQ(Bodies.Num(), 1);
    EXPECT_FALSE(Shown->IsCollisionEnabled());
    EXPECT_TRUE(Shown->CastShadow);
    EXPECT_EQ(Shown->GetMaterial(0), Wood);

    const FTransform& Seen = Shown->GetComponentTransform();
    const FTransform& Met = Bodies[0]->GetComponentTransform();
    ExpectNear(Met.GetLocation(), Seen.GetLocation(), 1e-9);
    EXPECT_TRUE(Met.GetRotation().Equals(Seen.GetRotation(), 1e-12));
    // The mesh's own half extents are the body's.
    const UStaticMesh* Mesh = Shown->GetStaticMesh();
    // The mesh is centred on its origin, so its upper corner is its half extents and can be
    // compared with the body directly.
    ExpectNear(Mesh->GetBoundsMax(), Bodies[0]->GetUnscaledBoxExtent(), 1e-3);

    // A ray down the box's own X axis meets its face at half the width out.
    const KX::FBasis Axes = KX::FBasis::Euler(Rot);
    // The ray starts 4 m out along the turned X axis and aims at the centre, so it must stop 0.7 m
    // from the centre, half of 1.4.
    const KX::FRayHit Face = Ray(Centre + Axes.X * 4.0, Centre);
    ASSERT_TRUE(Face.bHit);
    ExpectNear(Face.Point, Centre + Axes.X * (Size.X * 0.5), 1e-3);
}

TEST_F(LevelKitTest, BoxesThatAgreeToTheMillimetreShareTheFirstMesh)
{
    // Both widths round to 1.000 in the cache key, so the second call finds the mesh of the first.
    // The check on its size needs the key to be new here, because a mesh cached earlier would keep
    // its own size.
    UStaticMeshComponent* First =
        B.Box(FVector(1.0004, 0.3217, 0.7713), FVector(0, 1, 0), Wood, FVector::ZeroVector);
    UStaticMeshComponent* Second =
        B.Box(FVector(1.0001, 0.3217, 0.7713), FVector(3, 1, 0), Wood, FVector::ZeroVector);
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(First->GetStaticMesh(), Second->GetStaticMesh());
    EXPECT_EQ(First->GetStaticMesh(), KX::FindCachedMesh("box_1.000_0.322_0.771"));
    EXPECT_NEAR(First->GetStaticMesh()->GetBoundsMax().Y, 50.02, 1e-4); // from 1.0004
    // The bodies stay exact.
    const TArray<UBoxComponent*> Bodies = ComponentsOf<UBoxComponent>(B.Host);
    ASSERT_EQ(Bodies.Num(), 2);
    // Half of 1.0001 m is 50.005 cm, where the shared mesh has 50.02. Sharing may move what is
    // seen by a fraction of a millimetre, but not what is hit.
    EXPECT_DOUBLE_EQ(Bodies[1]->GetUnscaledBoxExtent().Y, 50.005);
}

TEST_F(LevelKitTest, CylinderBodyIsAFourteenSidedPrismAlongItsAxis)
{
    // A height of 1.25 centred at 0.625 stands exactly on the ground, from 0 to 1.25.
    B.BodyCyl(0.48, 1.25, FVector(3.0, 0.625, -2.0), FVector::ZeroVector);
    ASSERT_EQ(B.Hulls.Num(), 1);
    // Fourteen sides with a top and a bottom point each make 28.
    ASSERT_EQ(B.Hulls[0].Num(), 28);
    const FHullBounds Box = BoundsOf(B.Hulls[0]);
    EXPECT_NEAR(Box.Min.Y, 0.0, 1e-12);
    EXPECT_NEAR(Box.Max.Y, 1.25, 1e-12);
    // Point 0 at angle 0 on top, point 1 below it; all on the radius.
    ExpectNear(KX::GamePoint(B.Hulls[0][0]), FVector(3.48, 1.25, -2.0), 1e-12);
    ExpectNear(KX::GamePoint(B.Hulls[0][1]), FVector(3.48, 0.0, -2.0), 1e-12);
    for (const FVector& Cm : B.Hulls[0])
    {
        const FVector P = KX::GamePoint(Cm);
        // The centre is at x = 3, z = -2, hence the plus sign. The points lie on the circle, so
        // the flat sides between them run slightly inside it.
        EXPECT_NEAR(std::hypot(P.X - 3.0, P.Z + 2.0), 0.48, 1e-12);
    }
}

TEST_F(LevelKitTest, RockDrawsNothingAndReachesBelowTheGround)
{
    // A copy of the stream, to show that Rock leaves it alone. Adding or removing a rock therefore
    // does not shift the grass drawn after it.
    const KX::FRng Before = B.Rng;
    const FVector Size(4.5, 3.6, 4.0);
    B.Rock(-30.0, 18.0, Size, 4, 0.8, FLinearColor(0.3f, 0.29f, 0.27f, 1.0f));
    EXPECT_EQ(B.Rng.State, Before.State);

    const TArray<UStaticMeshComponent*> Meshes = ComponentsOf<UStaticMeshComponent>(B.Host);
    ASSERT_EQ(Meshes.Num(), 1);
    EXPECT_EQ(Meshes[0]->GetStaticMesh(), KX::FindCachedMesh("rock_4.50_3.60_4.00_4"));
    ExpectNear(Meshes[0]->GetComponentTransform().GetLocation(), KX::UEPoint(FVector(-30.0, 1.08, 18.0)),
               1e-9);
    EXPECT_FALSE(Meshes[0]->IsCollisionEnabled());

    // One hull: every point of a coarse rock, each with a foot 0.2 m below
    // the ground under it, so nothing slips under the rock's edge.
    ASSERT_EQ(B.Hulls.Num(), 1);
    const TArray<FVector>& Hull = B.Hulls[0];
    // The hull comes from a coarser mesh than the one shown, and each of its vertices gives two
    // hull points.
    ASSERT_EQ(Hull.Num(), 2 * KX::MeshRock(Size, 4, 8, 5).NumVertices());
    // Even entries are rock points and odd ones their feet. The feet must lie straight below, so
    // the hull's sides drop vertically from the rock's outline.
    for (int32 I = 0; I + 1 < Hull.Num(); I += 2)
    {
        const FVector Point = KX::GamePoint(Hull[I]);
        const FVector Foot = KX::GamePoint(Hull[I + 1]);
        ASSERT_NEAR(Foot.Y, -0.2, 1e-9) << I;
        ASSERT_NEAR(std::hypot(Foot.X - Point.X, Foot.Z - Point.Z), 0.0, 1e-9) << I;
    }
    const FHullBounds Box = BoundsOf(Hull);
    // For this rock the top must be above 0.6 * 3.6 = 2.16 m, so a hull that had collapsed to the
    // ground would fail.
    EXPECT_GT(Box.Max.Y, 0.6 * Size.Y);
    // Rock has just added to the hull list, so without this call the ray would find nothing.
    MakeHullsSolid();
    const KX::FRayHit Top = Ray(FVector(-30.0, 10.0, 18.0), FVector(-30.0, 0.0, 18.0));
    ASSERT_TRUE(Top.bHit);
    // The ray goes through the middle, which need not be the highest point of an uneven rock, so
    // 0.6 m of slack is allowed.
    EXPECT_NEAR(Top.Point.Y, Box.Max.Y, 0.6);
}

TEST_F(LevelKitTest, EqualRocksShareAMeshButEachHasItsOwnUnclampedTint)
{
    const FVector Size(10.0, 8.0, 9.0);
    // Size and number match in the two calls and make up the mesh key; place and colour differ,
    // and so does the material.
    B.Rock(-28.0, -12.0, Size, 9, 0.5, FLinearColor(0.44f, 0.42f, 0.39f, 1.0f));
    B.Rock(20.0, -12.0, Size, 9, 0.0, FLinearColor(0.36f, 0.35f, 0.33f, 1.0f));
    const TArray<UStaticMeshComponent*> Meshes = ComponentsOf<UStaticMeshComponent>(B.Host);
    ASSERT_EQ(Meshes.Num(), 2);
    EXPECT_EQ(Meshes[0]->GetStaticMesh(), Meshes[1]->GetStaticMesh());
    ASSERT_NE(Meshes[0]->GetMaterial(0), Meshes[1]->GetMaterial(0));

    // Red 0.44 raised by 2.3 is 1.012, linearised as it stands: above 1.
    FLinearColor Tint;
    ASSERT_TRUE(Meshes[0]->GetMaterial(0)->GetVectorParameterValue("Tint", Tint));
    // Repeats the rounding steps in order: multiply in double, round to float, then linearise in
    // double. Clamping to 1 anywhere on the way would fail the next check.
    EXPECT_FLOAT_EQ(Tint.R, float(KX::SRGBToLinear(double(float(0.44f * 2.3)))));
    EXPECT_GT(Tint.R, 1.0f);
    EXPECT_EQ(Tint.A, 1.0f);
    float Scale = 0.0f;
    ASSERT_TRUE(Meshes[0]->GetMaterial(0)->GetScalarParameterValue("Scale", Scale));
    EXPECT_FLOAT_EQ(Scale, 0.22f);
}

TEST_F(LevelKitTest, LyingCylinderRestsOnItsRadiusAlongItsYaw)
{
    // Y is the height handed to Lying and CentreY is where the axis must end up.
    struct FCase
    {
        double Y;
        double CentreY;
    };
    const double Yaw = 0.4;
    // Any negative height tried here, even -0.01, puts the axis one radius up at 0.35. The height
    // 1.2 is used as it stands, with no radius added.
    for (const FCase C : {FCase{-1.0, 0.35}, FCase{-0.01, 0.35}, FCase{1.2, 1.2}})
    {
        SCOPED_TRACE(C.Y);
        // A new builder and host for each case, so the counts of meshes and hulls start from
        // nothing. Setting the host is enough for Lying.
        FKXLevelBuilder Lone;
        Lone.Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
        Lone.Lying(1.0, 15.0, 0.35, 8.0, Yaw, Wood, C.Y);
        const TArray<UStaticMeshComponent*> Meshes = ComponentsOf<UStaticMeshComponent>(Lone.Host);
        ASSERT_EQ(Meshes.Num(), 1);
        ExpectNear(Meshes[0]->GetComponentTransform().GetLocation(),
                   KX::UEPoint(FVector(1.0, C.CentreY, 15.0)), 1e-9);
        ASSERT_EQ(Lone.Hulls.Num(), 1);
        ASSERT_EQ(Lone.Hulls[0].Num(), 28);
        const FHullBounds Box = BoundsOf(Lone.Hulls[0]);
        // 14 sides: the lowest points are a whole radius down (an angle of 3/4 turn is not a side).
        EXPECT_NEAR(Box.Max.Y, C.CentreY + 0.35, 1e-9);
        // No point may be further from the axis than the radius, apart from rounding, and the
        // lowest must come within 0.02 m of that.
        EXPECT_GT(Box.Min.Y, C.CentreY - 0.35 - 1e-9);
        EXPECT_LT(Box.Min.Y, C.CentreY - 0.33);
        // The axis runs along (cos Yaw, 0, -sin Yaw), half the length each way.
        const FVector Axis(std::cos(Yaw), 0.0, -std::sin(Yaw));
        // The greatest distance from the centre measured along the axis. It is half the length, 8
        // / 2 = 4, just when the hull points along this yaw; a wrong heading would change it.
        double Reach = 0.0;
        for (const FVector& Cm : Lone.Hulls[0])
            Reach = std::max(Reach, std::abs(FVector::DotProduct(
                                        KX::GamePoint(Cm) - FVector(1.0, C.CentreY, 15.0), Axis)));
        EXPECT_NEAR(Reach, 4.0, 1e-9);
        // The visual's local Y (the cylinder's axis) turned onto the same line.
        const FVector MeshAxis = KX::GameDir(
            Meshes[0]->GetComponentTransform().GetRotation().RotateVector(FVector(0.0, 0.0, 1.0)));
        // The absolute value accepts either end of the cylinder, since both directions describe
        // the same line.
        EXPECT_NEAR(std::abs(FVector::DotProduct(MeshAxis, Axis)), 1.0, 1e-9);
    }
}

TEST_F(LevelKitTest, PropIsAModelMeshWithoutCollision)
{
    UStaticMeshComponent* Bucket = B.Prop("bucket", Wood, FVector(30.0, 0.0, 15.0), 0.9);
    ASSERT_NE(Bucket, nullptr);
    // The mesh comes from the shared model cache, under the model's name with "model_" in front.
    EXPECT_EQ(Bucket->GetStaticMesh(), KX::ModelMesh("bucket"));
    EXPECT_EQ(Bucket->GetStaticMesh(), KX::FindCachedMesh("model_bucket"));
    EXPECT_FALSE(Bucket->IsCollisionEnabled());
    // Neither way of making something solid was used: no hull was queued and no box was added.
    EXPECT_TRUE(B.Hulls.IsEmpty());
    EXPECT_TRUE(ComponentsOf<UBoxComponent>(B.Host).IsEmpty());
    const FVector Forward =
        KX::GameDir(Bucket->GetComponentTransform().GetRotation().RotateVector(KX::UEDir(FVector(0, 0, -1))));
    // A model faces -Z, and a positive yaw turns it toward -X. At 0.9 the facing is about (-0.78,
    // 0, -0.62).
    ExpectNear(Forward, FVector(-std::sin(0.9), 0.0, -std::cos(0.9)), 1e-9);
}

TEST_F(LevelKitTest, FallenFiguresShowTheirPoseFaceDownInTheirSidesBody)
{
    struct FCase
    {
        int32 Team;
        const char* Pose;
        const char* Mesh; // the mesh shown
        int32 Material;   // index into TeamMats
    };
    // The cases also pin the pose names down: capitals make no difference, and "prone", which has
    // no standing mesh of its own here, shows the aiming one.
    const FCase Cases[] = {
        {1, "ready", "de_g43_ready", 1},
        {0, "KNEEL", "us_garand_kneel", 0},
        {0, "prone", "us_garand_aim", 0},
        {2, "aim", "de_g43_aim", 1}, // any other team is German, never the glow material
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Pose);
        FKXLevelBuilder Lone;
        Lone.Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
        // The materials must be in place before Fallen runs, because it picks the body's material
        // from this array.
        for (int32 I = 0; I < 3; ++I)
            Lone.TeamMats[I] = B.TeamMats[I];
        const double Yaw = 2.4;
        Lone.Fallen(C.Team, -4.0, 9.0, Yaw, C.Pose);

        TArray<const UStaticMeshComponent*> Shown;
        for (const UStaticMeshComponent* Each : ComponentsOf<UStaticMeshComponent>(Lone.Host))
        {
            EXPECT_FALSE(Each->IsCollisionEnabled());
            // A figure carries more meshes than it shows, so the hidden ones are checked for
            // collision too but left out of the list.
            if (Each->IsVisible())
                Shown.Add(Each);
        }
        ASSERT_EQ(Shown.Num(), 1); // one body mesh; the other and the flash are hidden
        EXPECT_EQ(Shown[0]->GetStaticMesh(), KX::ModelMesh(C.Mesh));
        EXPECT_EQ(Shown[0]->GetMaterial(0), Lone.TeamMats[C.Material]);
        // A fallen figure adds no hull, so nothing solid is left where it lies.
        EXPECT_TRUE(Lone.Hulls.IsEmpty());

        // Face down, 0.16 m up, the head toward the facing of the yaw.
        const FTransform& At = Shown[0]->GetComponentTransform();
        ExpectNear(KX::GamePoint(At.GetLocation()), FVector(-4.0, 0.16, 9.0), 1e-9);
        // The figure's own up direction, from feet to head, now lies flat. At a yaw of 2.4 it
        // points along about (-0.68, 0, 0.74).
        const FVector Head = KX::GameDir(At.GetRotation().RotateVector(KX::UEDir(FVector(0, 1, 0))));
        ExpectNear(Head, FVector(-std::sin(Yaw), 0.0, -std::cos(Yaw)), 1e-9);
        // The head alone would not tell face down from face up, so the front must point straight
        // at the ground.
        const FVector Front = KX::GameDir(At.GetRotation().RotateVector(KX::UEDir(FVector(0, 0, -1))));
        ExpectNear(Front, FVector(0.0, -1.0, 0.0), 1e-9);
    }
}

TEST_F(LevelKitTest, BladeTakesFiveDrawsInOrder)
{
    // Seeded streams whose second draw falls on either side of 0.7.
    int32 Upright = 0;
    int32 Bowed = 0;
    // Twelve fixed seeds keep the test repeatable; the counts at the end make sure that both kinds
    // of blade turned up.
    for (uint64 Seed = 1; Seed <= 12; ++Seed)
    {
        SCOPED_TRACE(Seed);
        B.Rng = KX::FRng(Seed);
        // The mirror starts from the same state and is advanced by hand, so the expected values
        // come from the very numbers that Blade used.
        KX::FRng Mirror = B.Rng;
        const FKXBlade Made = B.Blade(3.0, -7.0, 6.5);
        double U[5];
        for (double& Each : U)
            Each = Mirror.Uniform();
        // Equal states prove that exactly five draws were taken. One more or fewer would change
        // everything drawn afterwards.
        EXPECT_EQ(B.Rng.State, Mirror.State);

        // The second draw picks the kind and the third the amount: -0.3 to 0.4 for an upright
        // blade, 0.5 to 1.25 for a bowed one. A third draw of 0.5 gives 0.05 or 0.875.
        const double Lean = U[1] < 0.7 ? 0.7 * U[2] - 0.3 : 0.75 * U[2] + 0.5;
        (U[1] < 0.7 ? Upright : Bowed)++;
        const KX::FBasis Expected = KX::FBasis::Euler(FVector(Lean, 2.0 * FMath::PI * U[0], 0.0));
        // Compared exactly, so even a reordering of the arithmetic that alters the last bit would
        // fail.
        EXPECT_EQ(Made.Basis.X, Expected.X);
        EXPECT_EQ(Made.Basis.Y, Expected.Y);
        EXPECT_EQ(Made.Basis.Z, Expected.Z);
        // The root sits 0.05 m below the ground, and the second argument is z, not height.
        EXPECT_EQ(Made.Pos, FVector(3.0, -0.05, -7.0));
        // The fourth draw spreads the width from 0.07 to 0.2, and the fifth spreads the bend from
        // 0.05 to 0.45.
        EXPECT_EQ(Made.Width, 0.07 + 0.13 * U[3]);
        EXPECT_EQ(Made.Height, 6.5);
        EXPECT_EQ(Made.Bend, 0.05 + 0.4 * U[4]);
        // Blade leaves the colour white; the caller fills it in from GrassColor, which takes its
        // own draws.
        EXPECT_EQ(Made.Color, FLinearColor(1.0f, 1.0f, 1.0f, 1.0f));
        // The blade stands up from its root: leaning by its lean from the vertical.
        EXPECT_NEAR(std::acos(Made.Basis.Y.Y), std::abs(Lean), 1e-9);
    }
    // Without these two counts, seeds that fell on one side of 0.7 would leave a range untested.
    EXPECT_GT(Upright, 0);
    EXPECT_GT(Bowed, 0);
}

TEST_F(LevelKitTest, GrassColourTakesTwoDrawsWhenDryAndFourWhenGreen)
{
    int32 Dry = 0;
    int32 Green = 0;
    for (uint64 Seed = 1; Seed <= 12; ++Seed)
    {
        SCOPED_TRACE(Seed);
        B.Rng = KX::FRng(Seed);
        KX::FRng Mirror = B.Rng;
        const FLinearColor Made = B.GrassColor();
        // Draws are narrowed to float before use, as the exact comparisons below need the same
        // rounding as the builder's.
        const float U1 = float(Mirror.Uniform());
        const float U2 = float(Mirror.Uniform());
        if (U1 < 0.42f)
        {
            ++Dry;
            // One draw darkens all three channels together: 0.5 gives (0.51, 0.45, 0.27). Alpha
            // stays 1 and takes no draw.
            EXPECT_EQ(Made, FLinearColor(0.62f - 0.22f * U2, 0.56f - 0.22f * U2, 0.36f - 0.18f * U2, 1.0f));
        }
        else
        {
            ++Green;
            const float U3 = float(Mirror.Uniform());
            const float U4 = float(Mirror.Uniform());
            // Here the second draw brightens the channels: 0.5 gives (0.2, 0.31, 0.085). Alpha is
            // the product of two more draws, so it leans toward low values; two halves give 0.25.
            EXPECT_EQ(Made,
                      FLinearColor(0.10f + 0.20f * U2, 0.22f + 0.18f * U2, 0.05f + 0.07f * U2, U3 * U4));
        }
        // The mirror has taken two or four draws by now, so this checks the count in both
        // branches.
        EXPECT_EQ(B.Rng.State, Mirror.State);
    }
    // Both branches must have been reached for the draw counts to mean anything.
    EXPECT_GT(Dry, 0);
    EXPECT_GT(Green, 0);
}
} // namespace
