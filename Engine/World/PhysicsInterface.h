#pragma once
// The world's collision scene as the world, its components and character
// movement see it. The physics layer supplies the one implementation (on
// Bullet) and installs it as a world service; a world without one finds
// nothing in every query and keeps its components as plain data.
// - Queries answer in engine centimetres, simple collision only, and see
//   only bodies whose collision is query-enabled and whose actor collides.
// - By object types (ObjectTypes set): a body counts when its object type is
//   in the set. By channel (ObjectTypes null): when the body blocks
//   TraceChannel and Responses (when given) block the body's object type.
//   Ignored actors never count.
// - A line trace does not hit a body it starts inside, and a zero-length one
//   hits nothing. A sweep that starts inside a body (and looks for initial
//   overlaps) reports it: Time 0, bStartPenetrating, and the direction and
//   depth that move the shape out. A sweep that starts touching and moves
//   along or away is not blocked.
// - Non-finite starts, ends, rotations or sizes find nothing.
// - Components tell the scene when they register, unregister, move or
//   change their collision settings, shape or rigid-body settings; changes
//   take effect at once.
// - Rigid bodies: velocities in cm/s and rad/s about the world axes. The
//   scene writes a simulated body's pose back to its component every frame.
// - A scene made for tests may leave the rigid-body calls as they are here:
//   no simulated bodies, the component keeps its velocities as data.

#include "World/CollisionQueryParams.h"
#include "World/World.h"

class UPrimitiveComponent;

class FPhysicsSceneInterface : public FWorldService
{
public:
    // Queries.
    virtual bool LineTraceSingle(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                 const FCollisionObjectQueryParams* ObjectTypes,
                                 ECollisionChannel TraceChannel, const FCollisionResponseParams* Responses,
                                 const FCollisionQueryParams& Params) = 0;
    virtual bool SweepSingle(FHitResult& OutHit, const FVector& Start, const FVector& End,
                             const FQuat& Rotation, const FCollisionShape& Shape,
                             const FCollisionObjectQueryParams* ObjectTypes, ECollisionChannel TraceChannel,
                             const FCollisionResponseParams* Responses,
                             const FCollisionQueryParams& Params) = 0;
    virtual bool OverlapAny(const FVector& Position, const FQuat& Rotation, const FCollisionShape& Shape,
                            const FCollisionObjectQueryParams* ObjectTypes, ECollisionChannel TraceChannel,
                            const FCollisionResponseParams* Responses,
                            const FCollisionQueryParams& Params) = 0;

    // Components.
    virtual void OnComponentRegistered(UPrimitiveComponent& Component) = 0;
    virtual void OnComponentUnregistered(UPrimitiveComponent& Component) = 0;
    virtual void OnComponentMoved(UPrimitiveComponent& Component, ETeleportType Teleport) = 0;
    virtual void OnComponentSettingsChanged(UPrimitiveComponent& Component) = 0;

    // Rigid bodies.
    // Simulation, mass, damping, gravity, continuous collision or physical
    // material changed.
    virtual void OnComponentBodyChanged(UPrimitiveComponent& Component) { (void)Component; }
    // The velocities of a simulated body; false (outputs untouched) when the
    // scene simulates no body for the component.
    virtual bool GetBodyVelocity(const UPrimitiveComponent& Component, FVector& OutLinear,
                                 FVector& OutAngularRad) const
    {
        (void)Component;
        (void)OutLinear;
        (void)OutAngularRad;
        return false;
    }
    // Sets both velocities of a simulated body (and wakes it); ignored for
    // any other component.
    virtual void SetBodyVelocity(UPrimitiveComponent& Component, const FVector& Linear,
                                 const FVector& AngularRad)
    {
        (void)Component;
        (void)Linear;
        (void)AngularRad;
    }
};
