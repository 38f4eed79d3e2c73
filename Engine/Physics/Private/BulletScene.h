#pragma once
// The inside of FPhysicsScene: the Bullet world, the body records that tie
// components to Bullet objects, and the shape helpers the queries use. Only
// the physics layer's own sources include it; it is the one header that
// names Bullet. Game thread only.
// - Bullet works in metres; body records keep their pose and sizes in
//   centimetres and doubles, as the components give them.
// - Every Bullet object is owned by a body record and leaves Bullet's world
//   before it is deleted.

#include "Physics/PhysicsScene.h"
#include "World/PrimitiveComponent.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <LinearMath/btConvexHullComputer.h>
#include <btBulletDynamicsCommon.h>

class UPhysicalMaterial;

namespace KXBullet
{
constexpr double MetresPerCm = 0.01;
constexpr double CmPerMetre = 100.0;
// Positions and sizes beyond this are refused like non-finite ones: Bullet's
// single-precision bounds stop making sense long before.
constexpr double MaxCoordCm = 1.0e8;

inline bool IsUsable(double Value)
{
    return std::isfinite(Value) && std::abs(Value) <= MaxCoordCm;
}
inline bool IsUsable(const FVector& V)
{
    return IsUsable(V.X) && IsUsable(V.Y) && IsUsable(V.Z);
}
inline bool IsUsable(const FQuat& Q)
{
    return std::isfinite(Q.X) && std::isfinite(Q.Y) && std::isfinite(Q.Z) && std::isfinite(Q.W) &&
           Q.SizeSquared() > 1.0e-12;
}
inline btVector3 ToMetres(const FVector& Cm)
{
    return btVector3(btScalar(Cm.X * MetresPerCm), btScalar(Cm.Y * MetresPerCm),
                     btScalar(Cm.Z * MetresPerCm));
}
inline FVector ToCm(const btVector3& M)
{
    return FVector(double(M.x()) * CmPerMetre, double(M.y()) * CmPerMetre, double(M.z()) * CmPerMetre);
}
inline FVector ToVector(const btVector3& V)
{
    return FVector(double(V.x()), double(V.y()), double(V.z()));
}
inline btVector3 ToBt(const FVector& V)
{
    return btVector3(btScalar(V.X), btScalar(V.Y), btScalar(V.Z));
}
// Our quaternions and Bullet's share one algebra: the same four numbers
// turn a vector the same way.
inline btQuaternion ToBt(const FQuat& Q)
{
    return btQuaternion(btScalar(Q.X), btScalar(Q.Y), btScalar(Q.Z), btScalar(Q.W));
}
inline FQuat ToQuat(const btQuaternion& Q)
{
    return FQuat(double(Q.x()), double(Q.y()), double(Q.z()), double(Q.w())).GetNormalized();
}
// A Bullet transform of a pose given in centimetres, relative to Origin
// (queries put the origin at their start, so that single precision is
// spent on the neighbourhood and not on the distance from the world origin).
inline btTransform MakeTransform(const FVector& LocationCm, const FQuat& Rotation, const FVector& OriginCm)
{
    return btTransform(ToBt(Rotation), ToMetres(LocationCm - OriginCm));
}

// An axis-aligned box in centimetres.
struct FBounds
{
    FVector Min = FVector(0.0);
    FVector Max = FVector(0.0);

    static FBounds Around(const FVector& Centre, const FVector& HalfSize)
    {
        return FBounds{Centre - HalfSize, Centre + HalfSize};
    }
    FBounds Union(const FBounds& Other) const;
    FBounds Expanded(double By) const { return FBounds{Min - FVector(By), Max + FVector(By)}; }
    FVector Centre() const { return (Min + Max) * 0.5; }
    FVector HalfSize() const { return (Max - Min) * 0.5; }
};
// The bounds, in the frame of a pose, of a box given in world space.
FBounds WorldToLocalBounds(const FBounds& World, const FVector& PoseLocation, const FQuat& PoseRotation);

// A face plane of a hull: points inside have Dot(Normal, P) <= Offset.
struct FFacePlane
{
    FVector Normal = FVector::UpVector;
    double Offset = 0.0;
};

// One convex hull of a procedural-mesh body, in the component's space with
// its scale applied (centimetres for the planes, metres for the shape).
struct FHullPart
{
    std::unique_ptr<btConvexHullShape> Shape;
    std::vector<FFacePlane> Planes;
    FBounds Bounds;
};

// Takes the convex hull of Points (component space, centimetres) scaled by
// Scale. False, with Out untouched, for a cloud that makes no solid hull.
bool BuildHull(const TArray<FVector>& Points, const FVector& Scale, FHullPart& Out);

enum class EBodyKind : uint8
{
    None,
    Box,
    Sphere,
    Capsule,
    Hulls,
};

// One component's body.
struct FBody
{
    UPrimitiveComponent* Component = nullptr;
    const AActor* Owner = nullptr;
    EBodyKind Kind = EBodyKind::None;

    // Settings, copied from the component on every rebuild.
    bool bQuery = false;
    bool bPhysics = false;
    bool bSimulated = false;
    bool bUseCCD = false;
    ECollisionChannel ObjectType = ECC_WorldStatic;
    FCollisionResponseContainer Responses;
    float Friction = 0.7f;
    float Restitution = 0.3f;
    uint8 FrictionCombine = 0;
    uint8 RestitutionCombine = 0;

    // The last valid pose, in centimetres (the shape carries the scale).
    bool bHasPose = false;
    FVector Location = FVector::ZeroVector;
    FQuat Rotation = FQuat::Identity;
    FVector BuiltScale = FVector::OneVector;
    uint32 BuiltRevision = 0;

    // Shape sizes with the scale applied, centimetres.
    FVector HalfExtent = FVector::ZeroVector; // box
    double Radius = 0.0;                      // sphere, capsule
    double HalfSegment = 0.0;                 // capsule: half height less the radius
    std::vector<FHullPart> Hulls;

    std::unique_ptr<btCollisionShape> Shape;   // a convex shape, or the compound of the hulls
    std::unique_ptr<btCollisionObject> Object; // a btRigidBody while simulated
    bool bInWorld = false;
    bool bDirty = false;
    bool bWritingPose = false;

    btRigidBody* GetRigidBody() const
    {
        return bSimulated ? static_cast<btRigidBody*>(Object.get()) : nullptr;
    }
    const btConvexShape* GetConvexShape() const
    {
        return Kind == EBodyKind::Hulls ? nullptr : static_cast<const btConvexShape*>(Shape.get());
    }
    const btCompoundShape* GetCompound() const
    {
        return Kind == EBodyKind::Hulls ? static_cast<const btCompoundShape*>(Shape.get()) : nullptr;
    }
};

// One open box of a ray's walk through a tree, with the time it is entered.
struct FWalkEntry
{
    const btDbvtNode* Node = nullptr;
    float T = 0.0f;
};

inline FBody* BodyOf(const btCollisionObject* Object)
{
    return Object ? static_cast<FBody*>(Object->getUserPointer()) : nullptr;
}

// Ray against one shape in its own frame: P the start, D the whole way
// (t from 0 to 1). True with the entry time and the outward normal when the
// ray enters the shape; a start inside never hits.
bool RayBox(const FVector& P, const FVector& D, const FVector& HalfExtent, double& OutT, FVector& OutNormal);
bool RaySphere(const FVector& P, const FVector& D, double Radius, double& OutT, FVector& OutNormal);
bool RayCapsule(const FVector& P, const FVector& D, double Radius, double HalfSegment, double& OutT,
                FVector& OutNormal);
bool RayHull(const FHullPart& Hull, const FVector& P, const FVector& D, double& OutT, FVector& OutNormal);

// The distance between two convex shapes, margins included (metres, in the
// query's frame). Normal points from B towards A.
struct FSeparation
{
    bool bValid = false;   // false: the shapes' cores overlap (see Penetration)
    double Distance = 0.0; // negative when the margins overlap
    btVector3 Normal = btVector3(0, 0, 1);
    btVector3 PointOnB = btVector3(0, 0, 0);
};
FSeparation Separation(const btConvexShape& A, const btTransform& TA, const btConvexShape& B,
                       const btTransform& TB);
// The smallest move of A out of B: true with the depth (metres) and the
// direction to move A.
bool Penetration(const btConvexShape& A, const btTransform& TA, const btConvexShape& B, const btTransform& TB,
                 double& OutDepth, btVector3& OutNormal, btVector3& OutPointOnB);
} // namespace KXBullet

namespace KXBullet
{
// Whether two bodies collide in the simulation: one of them simulates, both
// collide with physics and block each other's object types.
bool ShouldCollide(const btCollisionObject* A, const btCollisionObject* B);
} // namespace KXBullet

// Broadphase pairs: only bodies that should collide.
struct FKXPairFilter : public btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* Proxy0, btBroadphaseProxy* Proxy1) const override;
};

// Asks again every step, so that a change Bullet was not told of (an actor
// switching its collision off) takes effect at once.
class FKXDispatcher : public btCollisionDispatcher
{
public:
    explicit FKXDispatcher(btCollisionConfiguration* Configuration) : btCollisionDispatcher(Configuration) {}
    bool needsCollision(const btCollisionObject* Body0, const btCollisionObject* Body1) override;
    // Also drops the contacts a pair kept from before.
    bool needsResponse(const btCollisionObject* Body0, const btCollisionObject* Body1) override;
};

struct FPhysicsScene::FImpl
{
    FImpl(UWorld& InWorld, const FPhysicsSceneSettings& Settings);
    ~FImpl();

    KXBullet::FBody* Find(const UPrimitiveComponent& Component) const;
    void Register(UPrimitiveComponent& Component);
    void Unregister(UPrimitiveComponent& Component);
    void Move(UPrimitiveComponent& Component, ETeleportType Teleport);
    void MarkDirty(KXBullet::FBody& Body);
    // Rebuilds every body whose settings or shape changed since the last call.
    void FlushDirty();
    void Step(float DeltaSeconds);
    void ReleaseAll();

    // Queries (PhysicsQueries.cpp).
    struct FFilter
    {
        const FCollisionObjectQueryParams* ObjectTypes = nullptr;
        ECollisionChannel Channel = ECC_WorldStatic;
        const FCollisionResponseParams* Responses = nullptr;
        const FCollisionQueryParams* Params = nullptr;
        // Set for a simulated body's own sweep: what it collides with instead.
        const KXBullet::FBody* Mover = nullptr;
        bool Accepts(const KXBullet::FBody& Body) const;
    };
    bool LineTrace(FHitResult& OutHit, const FVector& Start, const FVector& End, const FFilter& Filter);
    bool Sweep(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rotation,
               const FCollisionShape& Shape, const FFilter& Filter);
    bool Overlap(const FVector& Position, const FQuat& Rotation, const FCollisionShape& Shape,
                 const FFilter& Filter);
    // A sweep of a Bullet shape whose world half size is HalfBounds (cm).
    bool SweepConvex(FHitResult& OutHit, const btConvexShape& Shape, const FVector& HalfBounds,
                     const FVector& Start, const FVector& End, const FQuat& Turn, const FFilter& Filter);
    // Continuous collision, before each substep: a fast body with it on is
    // moved up to what it would hit, so that the step meets the contact with
    // the body's whole speed and bounces by its restitution.
    void SweepAhead(btScalar Seconds);

    UWorld* World = nullptr;
    btScalar SubstepSeconds = btScalar(1.0 / 120.0);
    int MaxSubsteps = 13;
    FKXPairFilter PairFilter; // outlives the Bullet world that calls it
    std::unique_ptr<btDefaultCollisionConfiguration> Configuration;
    std::unique_ptr<FKXDispatcher> Dispatcher;
    std::unique_ptr<btDbvtBroadphase> Broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> Solver;
    std::unique_ptr<btDiscreteDynamicsWorld> Dynamics;
    std::unordered_map<const UPrimitiveComponent*, std::unique_ptr<KXBullet::FBody>> Bodies;
    std::vector<KXBullet::FBody*> Dirty;         // to rebuild, in the order of their changes
    std::vector<KXBullet::FBody*> Simulated;     // in the order they started simulating
    std::vector<KXBullet::FWalkEntry> WalkStack; // scratch for the rays' tree walks
    bool bFlushing = false;

private:
    void Build(KXBullet::FBody& Body);
    bool BuildShape(KXBullet::FBody& Body);
    void MakeObject(KXBullet::FBody& Body, const btVector3& Linear, const btVector3& Angular);
    void AddToWorld(KXBullet::FBody& Body);
    void RemoveFromWorld(KXBullet::FBody& Body);
    void PlaceObject(KXBullet::FBody& Body, ETeleportType Teleport);
    // Wakes the sleeping simulated bodies whose bounds meet a fixed body's,
    // so that none is left resting on something that moved or went away.
    void WakeAround(const KXBullet::FBody& Body);
    void WritePoses();
};
