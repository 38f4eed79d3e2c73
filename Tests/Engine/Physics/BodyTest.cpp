// Bodies and their components: settings and shape changes take effect at
// once, moves and teleports carry the body, scale drives it, broken values
// leave it as it was, hull clouds that make no hull, and every Bullet object
// leaving with its component.

#include "PhysicsFixture.h"

#include "World/Actor.h"

using namespace KXTest;

namespace
{
class BodyTest : public FPhysicsFixture
{
protected:
    // A ray down onto the body at (X, Y): the height it stops at, or NaN.
    double TopAt(double X, double Y = 0.0, uint32 Types = AllTypes())
    {
        const FHitResult Hit = Ray(FVector(X, Y, 1000), FVector(X, Y, -1000), Types);
        return Hit.bBlockingHit ? Hit.ImpactPoint.Z : NaN;
    }
};
} // namespace

TEST_F(BodyTest, CollisionSettingsTakeEffectAtOnce)
{
    UBoxComponent* Box = AddBox("Box", FVector(0, 0, 0), FVector(50, 50, 50));
    EXPECT_NEAR(TopAt(0), 50.0, 1e-6);

    Box->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    EXPECT_TRUE(std::isnan(TopAt(0)));
    Box->SetCollisionEnabled(ECollisionEnabled::PhysicsOnly);
    EXPECT_TRUE(std::isnan(TopAt(0)));
    Box->SetCollisionEnabled(ECollisionEnabled::QueryOnly);
    EXPECT_NEAR(TopAt(0), 50.0, 1e-6);

    Box->SetCollisionObjectType(ECC_GameTraceChannel2);
    EXPECT_TRUE(std::isnan(TopAt(0, 0, 1u << ECC_WorldStatic)));
    EXPECT_NEAR(TopAt(0, 0, 1u << ECC_GameTraceChannel2), 50.0, 1e-6);

    Box->GetOwner()->SetActorEnableCollision(false);
    EXPECT_TRUE(std::isnan(TopAt(0)));
    Box->GetOwner()->SetActorEnableCollision(true);

    Box->SetBoxExtent(FVector(50, 50, 80));
    EXPECT_NEAR(TopAt(0), 80.0, 1e-6);
}

TEST_F(BodyTest, CapsuleResizesAtRunTime)
{
    UCapsuleComponent* Capsule = AddCapsule("Soldier", FVector(0, 0, 90), 30, 90, ECC_Pawn);
    EXPECT_NEAR(TopAt(0), 180.0, 1e-6);
    Capsule->SetCapsuleHalfHeight(60); // crouched, centre unchanged
    EXPECT_NEAR(TopAt(0), 150.0, 1e-6);
    Capsule->SetCapsuleRadius(10);
    EXPECT_TRUE(std::isnan(TopAt(20)));
    Capsule->SetCapsuleSize(30, 90);
    EXPECT_NEAR(TopAt(20), 90.0 + 60.0 + std::sqrt(30.0 * 30.0 - 20.0 * 20.0), 1e-6);
}

TEST_F(BodyTest, MovesAndTeleportsCarryTheBodyAndScaleDrivesIt)
{
    UBoxComponent* Box = AddBox("Crate", FVector(0, 0, 0), FVector(20, 20, 20));
    Box->GetOwner()->SetActorLocation(FVector(500, 0, 0));
    EXPECT_TRUE(std::isnan(TopAt(0)));
    EXPECT_NEAR(TopAt(500), 20.0, 1e-6);
    Box->GetOwner()->SetActorLocation(FVector(0, 300, 10), false, nullptr, ETeleportType::TeleportPhysics);
    EXPECT_NEAR(TopAt(0, 300), 30.0, 1e-6);

    Box->SetWorldScale3D(FVector(1, 1, 3));
    EXPECT_NEAR(TopAt(0, 300), 70.0, 1e-6);
    Box->SetWorldScale3D(FVector(-2, 1, -1)); // a mirrored box is the same box
    EXPECT_NEAR(TopAt(35, 300), 30.0, 1e-6);

    // A child body follows its parent's moves.
    Box->SetWorldScale3D(FVector(1, 1, 1));
    UBoxComponent* Lid = NewObject<UBoxComponent>(Box->GetOwner(), nullptr, "Lid");
    Lid->SetupAttachment(Box);
    Lid->SetBoxExtent(FVector(5, 5, 5));
    Lid->SetRelativeLocation(FVector(0, 0, 100));
    Lid->RegisterComponent();
    Box->GetOwner()->SetActorLocation(FVector(0, -300, 0));
    EXPECT_NEAR(TopAt(0, -300), 105.0, 1e-6);
}

TEST_F(BodyTest, HullsAreTheConvexHullsOfTheirClouds)
{
    // The cloud holds inner points and repeats: only the hull counts.
    TArray<FVector> Cloud = CubeCloud(FVector(0, 0, 50), FVector(50, 50, 50));
    Cloud.Add(FVector(0, 0, 50));
    Cloud.Add(FVector(10, -5, 20));
    Cloud.Add(Cloud[0]);
    Cloud.Add(FVector(NaN, 0, 0)); // dropped
    TArray<FVector> Pyramid = {FVector(1000, 0, 0), FVector(1100, 0, 0), FVector(1000, 100, 0),
                               FVector(1000, 0, 100)};
    TArray<FVector> Flat = {FVector(2000, 0, 0), FVector(2100, 0, 0), FVector(2000, 100, 0),
                            FVector(2100, 100, 0)};
    TArray<FVector> TooFew = {FVector(3000, 0, 0), FVector(3100, 0, 0), FVector(3000, 100, 0)};
    UProceduralMeshComponent* Mesh = AddHulls("Level", {Cloud, Pyramid, Flat, TooFew});
    EXPECT_EQ(Scene->GetHullCount(*Mesh), 2);
    EXPECT_NEAR(TopAt(20), 100.0, 1e-6);
    EXPECT_NEAR(TopAt(1020, 20), 60.0, 1e-6); // the pyramid's slanted face
    const FHitResult Slant = Ray(FVector(1020, 20, 1000), FVector(1020, 20, -1000));
    EXPECT_TRUE(Near(Slant.ImpactNormal, FVector(1, 1, 1).GetSafeNormal(), 1e-6));
    EXPECT_TRUE(std::isnan(TopAt(2050, 50)));

    // Added one by one, then moved and scaled with the component.
    Mesh->AddCollisionConvexMesh(CubeCloud(FVector(4000, 0, 10), FVector(10, 10, 10)));
    EXPECT_EQ(Scene->GetHullCount(*Mesh), 3);
    Mesh->SetWorldTransform(FTransform(FRotator(0, 90, 0), FVector(0, 0, 100), FVector(1, 1, 2)));
    EXPECT_NEAR(TopAt(0, 4000), 140.0, 1e-6);
    Mesh->ClearCollisionConvexMeshes();
    EXPECT_EQ(Scene->GetHullCount(*Mesh), 0);
    EXPECT_TRUE(std::isnan(TopAt(0, 4000)));
}

TEST_F(BodyTest, BrokenValuesLeaveTheBodyAsItWas)
{
    UBoxComponent* Box = AddBox("Box", FVector(0, 0, 0), FVector(50, 50, 50));
    Box->SetBoxExtent(FVector(NaN, 1, 1));
    EXPECT_NEAR(Box->GetUnscaledBoxExtent().X, 50.0, 0.0);
    Box->SetWorldLocation(FVector(NaN, 0, 0));
    EXPECT_NEAR(TopAt(0), 50.0, 1e-6);
    Box->SetWorldScale3D(FVector(Inf, 1, 1));
    EXPECT_NEAR(TopAt(0), 50.0, 1e-6);
    Box->SetWorldTransform(FTransform(FVector(0, 0, 10)));
    EXPECT_NEAR(TopAt(0), 60.0, 1e-6);

    USphereComponent* Ball = AddSphere("Ball", FVector(500, 0, 0), 10);
    Ball->SetSphereRadius(Inf);
    Ball->SetPhysicsLinearVelocity(FVector(NaN, 0, 0));
    Ball->SetMassOverrideInKg(NAME_None, NaN);
    EXPECT_NEAR(TopAt(500), 10.0, 1e-6);
    EXPECT_TRUE(Ball->GetPhysicsLinearVelocity().IsZero());
    EXPECT_FLOAT_EQ(Ball->GetMass(), static_cast<float>(4.0 / 3.0 * FMath::PI * 1000.0 * 0.001));
}

TEST_F(BodyTest, EveryBulletObjectLeavesWithItsComponent)
{
    UBoxComponent* Box = AddBox("Box", FVector(0, 0, 0), FVector(50, 50, 50));
    USphereComponent* Ball = AddSphere("Ball", FVector(0, 0, 500), 10);
    Ball->SetSimulatePhysics(true);
    AddHulls("Level", {CubeCloud(FVector(0, 0, -100), FVector(100, 100, 10))});
    EXPECT_EQ(Scene->GetBodyCount(), 3);
    EXPECT_EQ(Scene->GetBulletObjectCount(), 3);
    EXPECT_EQ(Scene->GetSimulatedBodyCount(), 1);

    Box->SetCollisionEnabled(ECollisionEnabled::NoCollision); // kept, but out of Bullet's world
    EXPECT_EQ(Scene->GetBulletObjectCount(), 2);
    Box->UnregisterComponent();
    EXPECT_EQ(Scene->GetBodyCount(), 2);
    Ball->GetOwner()->Destroy();
    EXPECT_EQ(Scene->GetBodyCount(), 1);
    EXPECT_EQ(Scene->GetSimulatedBodyCount(), 0);
    Step(3);
    // The level's body goes with the world (the sanitizer sees to the rest).
    World->EndWorld(EEndPlayReason::Quit);
    EXPECT_EQ(World->GetPhysicsScene(), nullptr);
}
