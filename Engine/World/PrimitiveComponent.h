#pragma once
// UPrimitiveComponent: a scene component that can collide or be drawn. Here
// it holds its collision settings as plain data; the physics layer turns
// them into bodies and is told of every change through
// OnCollisionSettingsChanged, so changes take effect at once.
// - Two bodies block each other only when each blocks the other's object type.
// - Shadow casting and owner visibility are kept for the renderer.

#include "World/SceneComponent.h"

UCLASS()
class UPrimitiveComponent : public USceneComponent
{
    GENERATED_BODY()

public:
    UPrimitiveComponent();

    void SetCollisionEnabled(ECollisionEnabled::Type NewType);
    ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
    bool IsQueryCollisionEnabled() const;
    bool IsPhysicsCollisionEnabled() const;
    void SetCollisionObjectType(ECollisionChannel Channel);
    ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
    void SetCollisionResponseToAllChannels(ECollisionResponse Response);
    void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse Response);
    ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const;
    const FCollisionResponseContainer& GetCollisionResponseToChannels() const { return Responses; }
    // Both block each other's object type (and both collide at all).
    bool BlocksWith(const UPrimitiveComponent& Other) const;

    // Kept as data: navigation is not built by this engine.
    void SetCanEverAffectNavigation(bool bRelevant) { bCanEverAffectNavigation = bRelevant; }
    bool CanEverAffectNavigation() const { return bCanEverAffectNavigation; }
    // Kept as data: this engine raises no overlap events.
    void SetGenerateOverlapEvents(bool bInGenerate) { bGenerateOverlapEvents = bInGenerate; }
    bool GetGenerateOverlapEvents() const { return bGenerateOverlapEvents; }

    void SetCastShadow(bool bNewCastShadow) { CastShadow = bNewCastShadow; }
    void SetOnlyOwnerSee(bool bNew) { bOnlyOwnerSee = bNew; }
    void SetOwnerNoSee(bool bNew) { bOwnerNoSee = bNew; }

    bool CastShadow = true;
    bool bOnlyOwnerSee = false;
    bool bOwnerNoSee = false;

protected:
    // The physics layer rebuilds or refilters the body here.
    virtual void OnCollisionSettingsChanged() {}

private:
    ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
    ECollisionChannel ObjectType = ECC_WorldStatic;
    FCollisionResponseContainer Responses;
    bool bCanEverAffectNavigation = true;
    bool bGenerateOverlapEvents = false;
};

// A primitive with a simple shape; the sizes are in centimetres, before the
// component's scale.
UCLASS()
class UShapeComponent : public UPrimitiveComponent
{
    GENERATED_BODY()

protected:
    virtual void OnShapeChanged() { OnCollisionSettingsChanged(); }
};

UCLASS()
class UBoxComponent : public UShapeComponent
{
    GENERATED_BODY()

public:
    void SetBoxExtent(const FVector& Extent, bool bUpdateOverlaps = true);
    FVector GetUnscaledBoxExtent() const { return BoxExtent; }
    FVector GetScaledBoxExtent() const { return BoxExtent * GetComponentScale(); }

private:
    FVector BoxExtent = FVector(32.0, 32.0, 32.0);
};

UCLASS()
class USphereComponent : public UShapeComponent
{
    GENERATED_BODY()

public:
    void SetSphereRadius(double Radius, bool bUpdateOverlaps = true);
    double GetUnscaledSphereRadius() const { return SphereRadius; }
    double GetScaledSphereRadius() const;

private:
    double SphereRadius = 32.0;
};

// A capsule standing along its Z axis; the half height includes the caps and
// is never less than the radius, scaled or not (the radius scales with the
// smaller of X and Y, the half height with Z).
UCLASS()
class UCapsuleComponent : public UShapeComponent
{
    GENERATED_BODY()

public:
    void InitCapsuleSize(double Radius, double HalfHeight);
    void SetCapsuleSize(double Radius, double HalfHeight, bool bUpdateOverlaps = true);
    void SetCapsuleRadius(double Radius, bool bUpdateOverlaps = true);
    void SetCapsuleHalfHeight(double HalfHeight, bool bUpdateOverlaps = true);
    double GetUnscaledCapsuleRadius() const { return CapsuleRadius; }
    double GetUnscaledCapsuleHalfHeight() const { return CapsuleHalfHeight; }
    double GetScaledCapsuleRadius() const;
    double GetScaledCapsuleHalfHeight() const;

private:
    double CapsuleRadius = 22.0;
    double CapsuleHalfHeight = 44.0;
};
