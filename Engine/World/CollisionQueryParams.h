#pragma once
// The shapes, parameters and results of collision queries, in engine
// centimetres. Queries use simple collision only; a trace tag names a query
// for diagnostics. A query with a non-finite start, end, rotation or size
// finds nothing.

#include "Core/Name.h"
#include "Core/Object.h"
#include "World/Actor.h"
#include "World/EngineTypes.h"
#include "World/PrimitiveComponent.h"

struct FHitResult
{
    bool bBlockingHit = false;
    bool bStartPenetrating = false; // the shape started inside what it hit
    float Time = 1.0f;              // fraction of the way from start to end
    double Distance = 0.0;
    double PenetrationDepth = 0.0;
    FVector Location = FVector::ZeroVector; // where the shape's centre stopped
    FVector ImpactPoint = FVector::ZeroVector;
    FVector Normal = FVector::ZeroVector; // of the swept shape at the hit
    FVector ImpactNormal = FVector::ZeroVector;
    FVector TraceStart = FVector::ZeroVector;
    FVector TraceEnd = FVector::ZeroVector;
    TWeakObjectPtr<AActor> HitActor;
    TWeakObjectPtr<UPrimitiveComponent> Component;

    AActor* GetActor() const { return HitActor.Get(); }
    UPrimitiveComponent* GetComponent() const { return Component.Get(); }
};

struct FCollisionQueryParams
{
    FName TraceTag;
    bool bTraceComplex = false;       // this engine always traces simple collision
    bool bFindInitialOverlaps = true; // sweeps: report a start inside a body
    TArray<const AActor*> IgnoredActors;

    FCollisionQueryParams() = default;
    explicit FCollisionQueryParams(FName InTraceTag, bool bInTraceComplex = false,
                                   const AActor* InIgnoreActor = nullptr)
        : TraceTag(InTraceTag), bTraceComplex(bInTraceComplex)
    {
        AddIgnoredActor(InIgnoreActor);
    }
    void AddIgnoredActor(const AActor* Actor)
    {
        if (Actor && !IgnoredActors.Contains(Actor))
            IgnoredActors.Add(Actor);
    }
    void AddIgnoredActors(const TArray<AActor*>& Actors)
    {
        for (const AActor* Each : Actors)
            AddIgnoredActor(Each);
    }
    bool IsIgnored(const AActor* Actor) const { return Actor && IgnoredActors.Contains(Actor); }
};

// Which object types a query by object type sees: a bit per ECollisionChannel.
struct FCollisionObjectQueryParams
{
    uint32 ObjectTypesToQuery = 0;

    FCollisionObjectQueryParams() = default;
    explicit FCollisionObjectQueryParams(ECollisionChannel Channel) { AddObjectTypesToQuery(Channel); }
    void AddObjectTypesToQuery(ECollisionChannel Channel)
    {
        if (Channel < ECC_MAX)
            ObjectTypesToQuery |= 1u << Channel;
    }
    void RemoveObjectTypesToQuery(ECollisionChannel Channel)
    {
        if (Channel < ECC_MAX)
            ObjectTypesToQuery &= ~(1u << Channel);
    }
    bool Queries(ECollisionChannel Channel) const
    {
        return Channel < ECC_MAX && (ObjectTypesToQuery & (1u << Channel));
    }
    bool IsValid() const { return ObjectTypesToQuery != 0; }
};

// The querying shape's own responses, for queries by channel: a body is hit
// when it blocks the query's channel and the query blocks the body's type.
struct FCollisionResponseParams
{
    FCollisionResponseContainer CollisionResponse;
};

struct FCollisionShape
{
    enum class EShape : uint8
    {
        Line,
        Box,
        Sphere,
        Capsule,
    };
    EShape ShapeType = EShape::Line;
    FVector HalfExtent = FVector::ZeroVector; // box
    double Radius = 0.0;                      // sphere, capsule
    double HalfHeight = 0.0;                  // capsule, caps included, along Z

    static FCollisionShape MakeBox(const FVector& InHalfExtent)
    {
        FCollisionShape Out;
        Out.ShapeType = EShape::Box;
        Out.HalfExtent = InHalfExtent;
        return Out;
    }
    static FCollisionShape MakeSphere(double InRadius)
    {
        FCollisionShape Out;
        Out.ShapeType = EShape::Sphere;
        Out.Radius = InRadius;
        return Out;
    }
    static FCollisionShape MakeCapsule(double InRadius, double InHalfHeight)
    {
        FCollisionShape Out;
        Out.ShapeType = EShape::Capsule;
        Out.Radius = InRadius;
        Out.HalfHeight = InHalfHeight;
        return Out;
    }
    bool IsLine() const { return ShapeType == EShape::Line; }
};
