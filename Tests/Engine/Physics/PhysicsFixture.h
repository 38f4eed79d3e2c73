/*
 * Gives each physics test a fresh world with a physics scene and short calls to fill and query it.
 * The shape helpers go through AddBody, which registers a component on its own actor, and then set
 * the size on the live body. Ray, SweepBox and Overlaps ask the world and not the scene, so tests
 * cover the path game code uses.
 */
#pragma once
// The headless world of the physics tests: a UWorld with the physics scene
// installed, frames stepped by hand, and helpers that put one body (box,
// sphere, capsule or a set of hulls) on an actor of its own.

#include "Engine/WorldFixture.h"
#include "Physics/PhysicsScene.h"
#include "World/CollisionQueryParams.h"
#include "World/PrimitiveComponent.h"

#include <cmath>
#include <limits>

// An actor that is whatever body the test gives it as its root.
UCLASS()
class APhysicsTestHost : public AActor
{
    GENERATED_BODY()
};

namespace KXTest
{
inline const double NaN = std::numeric_limits<double>::quiet_NaN();
inline const double Inf = std::numeric_limits<double>::infinity();

// The eight corners of a box of half size Half around Centre.
inline TArray<FVector> CubeCloud(const FVector& Centre, const FVector& Half)
{
    // With Centre (0, 0, 50) and Half (50, 50, 50) the points run from z = 0 to z = 100. The first
    // one is the lowest corner on every axis.
    TArray<FVector> Points;
    for (const double X : {-1.0, 1.0})
        for (const double Y : {-1.0, 1.0})
            for (const double Z : {-1.0, 1.0})
                Points.Add(Centre + FVector(X * Half.X, Y * Half.Y, Z * Half.Z));
    return Points;
}

class FPhysicsFixture : public FWorldFixture
{
protected:
    void SetUp() override
    {
        FWorldFixture::SetUp();
        // The scene is in place before play begins, so bodies can be added as soon as SetUp
        // returns.
        Scene = KXPhysics::Install(*World);
        World->BeginPlay();
    }

    template <typename T> T* AddBody(const char* Name, const FTransform& Transform, ECollisionChannel Type)
    {
        APhysicsTestHost* Host = Spawn<APhysicsTestHost>(Name);
        T* Body = NewObject<T>(Host, nullptr, "Body");
        // Root, transform and object type are set before registration, so the body enters the
        // scene at its final place and in its final channel.
        Host->SetRootComponent(Body);
        Body->SetWorldTransform(Transform);
        Body->SetCollisionObjectType(Type);
        Body->RegisterComponent();
        return Body;
    }
    UBoxComponent* AddBox(const char* Name, const FVector& Centre, const FVector& Extent,
                          const FRotator& Rotation = FRotator::ZeroRotator,
                          ECollisionChannel Type = ECC_WorldStatic)
    {
        UBoxComponent* Box = AddBody<UBoxComponent>(Name, FTransform(Rotation, Centre), Type);
        // Extent is half the size: 50 at centre height 0 puts the top at 50. It is set after
        // registration and relies on the live body being rebuilt.
        Box->SetBoxExtent(Extent);
        return Box;
    }
    USphereComponent* AddSphere(const char* Name, const FVector& Centre, double Radius,
                                ECollisionChannel Type = ECC_WorldStatic)
    {
        USphereComponent* Sphere = AddBody<USphereComponent>(Name, FTransform(Centre), Type);
        Sphere->SetSphereRadius(Radius);
        return Sphere;
    }
    UCapsuleComponent* AddCapsule(const char* Name, const FVector& Centre, double Radius, double HalfHeight,
                                  ECollisionChannel Type = ECC_WorldStatic)
    {
        UCapsuleComponent* Capsule = AddBody<UCapsuleComponent>(Name, FTransform(Centre), Type);
        // HalfHeight includes the round cap: radius 30 and half height 90 leave a straight part of
        // 60 either side of the centre.
        Capsule->SetCapsuleSize(Radius, HalfHeight);
        return Capsule;
    }
    UProceduralMeshComponent* AddHulls(const char* Name, const TArray<TArray<FVector>>& Clouds,
                                       const FTransform& Transform = FTransform::Identity)
    {
        UProceduralMeshComponent* Mesh = AddBody<UProceduralMeshComponent>(Name, Transform, ECC_WorldStatic);
        // Each inner array makes one hull of the same body, in the component's space. Flat clouds
        // or those with fewer than four points add none.
        Mesh->SetCollisionConvexMeshes(Clouds);
        return Mesh;
    }

    FHitResult Ray(const FVector& Start, const FVector& End, uint32 Types = AllTypes(),
                   const AActor* Ignore = nullptr)
    {
        FHitResult Hit;
        FCollisionObjectQueryParams Objects;
        // One bit per channel, such as 1u << ECC_Pawn; 0 matches nothing. The trace's result is
        // read from bBlockingHit in the returned hit.
        Objects.ObjectTypesToQuery = Types;
        World->LineTraceSingleByObjectType(Hit, Start, End, Objects,
                                           FCollisionQueryParams("Test", false, Ignore));
        return Hit;
    }
    FHitResult SweepBox(const FVector& Start, const FVector& End, const FVector& Half, const FQuat& Rotation,
                        bool bFindInitialOverlaps = true)
    {
        FHitResult Hit;
        FCollisionQueryParams Params("Test");
        // When false, a wall the box already touches at the start is not reported. The sweep looks
        // at ECC_WorldStatic bodies alone.
        Params.bFindInitialOverlaps = bFindInitialOverlaps;
        World->SweepSingleByObjectType(Hit, Start, End, Rotation,
                                       FCollisionObjectQueryParams(ECC_WorldStatic),
                                       FCollisionShape::MakeBox(Half), Params);
        return Hit;
    }
    bool Overlaps(const FVector& At, const FCollisionShape& Shape, uint32 Types = AllTypes())
    {
        FCollisionObjectQueryParams Objects;
        Objects.ObjectTypesToQuery = Types;
        return World->OverlapAnyTestByObjectType(At, FQuat::Identity, Objects, Shape,
                                                 FCollisionQueryParams("Test"));
    }
    // Sets every bit below ECC_MAX; a maximum of 3 would give binary 111. The shift needs ECC_MAX
    // to stay under 32.
    static uint32 AllTypes() { return (1u << ECC_MAX) - 1u; }

    // Not owned here. The world gives up its scene in EndWorld, so do not use this pointer
    // afterwards.
    FPhysicsScene* Scene = nullptr;
};
} // namespace KXTest
