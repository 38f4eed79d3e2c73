#pragma once
// The world's collision scene as the world, its components and character
// movement see it. The physics layer supplies the one implementation (on
// Bullet) and installs it as a world service; a world without one finds
// nothing in every query and keeps its components as plain data.
// - Queries answer in engine centimetres, simple collision only.
// - Components tell the scene when they register, unregister, move or
//   change their collision settings or shape; changes take effect at once.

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
};
