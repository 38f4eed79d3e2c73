#pragma once
// FPhysicsScene: the world's collision and rigid-body scene on Bullet. One
// per UWorld, owned by the world as a service (KXPhysics::Install makes it);
// runs wherever the world runs. The API speaks engine centimetres, Bullet
// works in metres inside and none of its names leave this layer.
// - Every registered box, sphere, capsule and procedural-mesh component has
//   one body; other primitives have none. Bodies follow their component's
//   world transform and scale; shape and filter changes take effect before
//   the next query or step.
// - Queries: see FPhysicsSceneInterface. A line trace does not hit a body it
//   starts inside; a sweep that starts inside a body reports it (Time 0,
//   depenetration normal and depth); a zero-length trace hits nothing;
//   non-finite or absurdly large inputs (beyond 10^8 cm) find nothing.
// - The simulation steps in the world's Physics slot with a fixed substep
//   (so it stops while the world is paused) and writes every simulated
//   body's pose back to its component.
// - A transform or size that is non-finite is refused: the body keeps its
//   last valid state.

#include "World/PhysicsInterface.h"

#include <memory>

struct FPhysicsSceneSettings
{
    double GravityZ = -980.0;             // cm/s^2
    float SubstepSeconds = 1.0f / 120.0f; // fixed simulation step
    int32 MaxSubsteps = 13;               // per frame (covers a 0.1 s frame); a longer one loses the rest
};

class FPhysicsScene final : public FPhysicsSceneInterface
{
public:
    explicit FPhysicsScene(UWorld& InWorld,
                           const FPhysicsSceneSettings& InSettings = FPhysicsSceneSettings());
    ~FPhysicsScene() override;
    FPhysicsScene(const FPhysicsScene&) = delete;
    FPhysicsScene& operator=(const FPhysicsScene&) = delete;

    // Queries.
    bool LineTraceSingle(FHitResult& OutHit, const FVector& Start, const FVector& End,
                         const FCollisionObjectQueryParams* ObjectTypes, ECollisionChannel TraceChannel,
                         const FCollisionResponseParams* Responses,
                         const FCollisionQueryParams& Params) override;
    bool SweepSingle(FHitResult& OutHit, const FVector& Start, const FVector& End, const FQuat& Rotation,
                     const FCollisionShape& Shape, const FCollisionObjectQueryParams* ObjectTypes,
                     ECollisionChannel TraceChannel, const FCollisionResponseParams* Responses,
                     const FCollisionQueryParams& Params) override;
    bool OverlapAny(const FVector& Position, const FQuat& Rotation, const FCollisionShape& Shape,
                    const FCollisionObjectQueryParams* ObjectTypes, ECollisionChannel TraceChannel,
                    const FCollisionResponseParams* Responses, const FCollisionQueryParams& Params) override;

    // Components.
    void OnComponentRegistered(UPrimitiveComponent& Component) override;
    void OnComponentUnregistered(UPrimitiveComponent& Component) override;
    void OnComponentMoved(UPrimitiveComponent& Component, ETeleportType Teleport) override;
    void OnComponentSettingsChanged(UPrimitiveComponent& Component) override;
    void OnComponentBodyChanged(UPrimitiveComponent& Component) override;
    bool GetBodyVelocity(const UPrimitiveComponent& Component, FVector& OutLinear,
                         FVector& OutAngularRad) const override;
    void SetBodyVelocity(UPrimitiveComponent& Component, const FVector& Linear,
                         const FVector& AngularRad) override;

    void OnWorldEnding(UWorld& World) override;

    // Advances the simulation by DeltaSeconds in fixed substeps and writes
    // the poses back; the world's Physics slot calls it. A non-finite or
    // non-positive time does nothing.
    void Step(float DeltaSeconds);

    // For tests and diagnostics.
    int32 GetBodyCount() const;         // bodies the scene keeps
    int32 GetBulletObjectCount() const; // of them, those in Bullet's world now
    int32 GetSimulatedBodyCount() const;
    int32 GetHullCount(const UPrimitiveComponent& Component) const; // hulls built for a component
    const FPhysicsSceneSettings& GetSettings() const { return Settings; }

    struct FImpl;

private:
    FPhysicsSceneSettings Settings;
    std::unique_ptr<FImpl> Impl;
};

namespace KXPhysics
{
// Makes the world's physics scene, adds it as a world service, makes it the
// world's scene, hooks its step into the Physics slot and gives every
// component already registered its body. A second call answers the scene
// already there.
FPhysicsScene* Install(UWorld& World, const FPhysicsSceneSettings& Settings = FPhysicsSceneSettings());
} // namespace KXPhysics
