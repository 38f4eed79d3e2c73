// UWorld's collision queries: each hands its question to the world's physics
// scene, and finds nothing when there is none.

#include "World/PhysicsInterface.h"
#include "World/World.h"

namespace
{
// Answers a trace or sweep for a world without a physics scene. Because it returns false, callers
// can hand the result straight back as "nothing was hit".
bool Clear(FHitResult& OutHit, const FVector& Start, const FVector& End)
{
    // OutHit may still hold an earlier hit when the caller reuses it, so it is wiped whole first.
    // The two ends must be written after this line or they would be lost.
    OutHit = FHitResult();
    OutHit.TraceStart = Start;
    OutHit.TraceEnd = End;
    return false;
}
} // namespace

bool UWorld::LineTraceSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                         const FCollisionObjectQueryParams& ObjectQueryParams,
                                         const FCollisionQueryParams& Params) const
{
    if (!PhysicsScene)
        return Clear(OutHit, Start, End);
    // The scene has one call for both kinds of query, and exactly one of the two pointers is set:
    // the object types here, the responses in a query by channel. The channel argument is a fixed
    // ECC_WorldStatic because the caller gives none.
    return PhysicsScene->LineTraceSingle(OutHit, Start, End, &ObjectQueryParams, ECC_WorldStatic, nullptr,
                                         Params);
}

bool UWorld::LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                      ECollisionChannel TraceChannel, const FCollisionQueryParams& Params,
                                      const FCollisionResponseParams& ResponseParam) const
{
    if (!PhysicsScene)
        return Clear(OutHit, Start, End);
    // Here the object types are null, and the caller's own channel and responses go through.
    return PhysicsScene->LineTraceSingle(OutHit, Start, End, nullptr, TraceChannel, &ResponseParam, Params);
}

bool UWorld::SweepSingleByObjectType(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                     const FQuat& Rot, const FCollisionObjectQueryParams& ObjectQueryParams,
                                     const FCollisionShape& CollisionShape,
                                     const FCollisionQueryParams& Params) const
{
    if (!PhysicsScene)
        return Clear(OutHit, Start, End);
    // The shape comes before the object types in the scene's call but after them in this method's
    // parameters, so the order must be kept when editing either.
    return PhysicsScene->SweepSingle(OutHit, Start, End, Rot, CollisionShape, &ObjectQueryParams,
                                     ECC_WorldStatic, nullptr, Params);
}

bool UWorld::SweepSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End,
                                  const FQuat& Rot, ECollisionChannel TraceChannel,
                                  const FCollisionShape& CollisionShape, const FCollisionQueryParams& Params,
                                  const FCollisionResponseParams& ResponseParam) const
{
    if (!PhysicsScene)
        return Clear(OutHit, Start, End);
    return PhysicsScene->SweepSingle(OutHit, Start, End, Rot, CollisionShape, nullptr, TraceChannel,
                                     &ResponseParam, Params);
}

bool UWorld::OverlapAnyTestByObjectType(const FVector& Pos, const FQuat& Rot,
                                        const FCollisionObjectQueryParams& ObjectQueryParams,
                                        const FCollisionShape& CollisionShape,
                                        const FCollisionQueryParams& Params) const
{
    // The null test comes first, so a missing scene gives false without being called. No hit
    // record exists here, so Clear isn't needed.
    return PhysicsScene && PhysicsScene->OverlapAny(Pos, Rot, CollisionShape, &ObjectQueryParams,
                                                    ECC_WorldStatic, nullptr, Params);
}

bool UWorld::OverlapBlockingTestByChannel(const FVector& Pos, const FQuat& Rot,
                                          ECollisionChannel TraceChannel,
                                          const FCollisionShape& CollisionShape,
                                          const FCollisionQueryParams& Params,
                                          const FCollisionResponseParams& ResponseParam) const
{
    // Uses the same scene call as the test by object type, but with the channel and its responses,
    // which make it a question about blocking.
    return PhysicsScene &&
           PhysicsScene->OverlapAny(Pos, Rot, CollisionShape, nullptr, TraceChannel, &ResponseParam, Params);
}
