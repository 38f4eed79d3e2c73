#pragma once
// UPrimitiveComponent: a scene component that can collide or be drawn. It
// holds its collision and rigid-body settings as plain data and tells the
// world's physics scene of every change (register, unregister, move,
// settings, shape), so changes take effect at once. In a world without a
// physics scene it stays plain data. Units: centimetres, kilograms, seconds.
// - Two bodies block each other only when each blocks the other's object type.
// - Rigid body: a component that simulates physics is moved by the scene,
//   which writes the pose back every frame; velocities set before the body
//   exists are kept and handed over when it starts simulating.
// - Non-finite values given to a setter are refused; the old value stays.
// - Shadow casting and owner visibility are kept for the renderer.

#include "World/SceneComponent.h"

class UPhysicalMaterial;
class FPhysicsSceneInterface;

UCLASS()
class UPrimitiveComponent : public USceneComponent
{
    GENERATED_BODY()

public:
    UPrimitiveComponent();

    // Collision settings.
    void SetCollisionEnabled(ECollisionEnabled::Type NewType);
    ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
    bool IsCollisionEnabled() const { return CollisionEnabled != ECollisionEnabled::NoCollision; }
    bool IsQueryCollisionEnabled() const;
    bool IsPhysicsCollisionEnabled() const;
    void SetCollisionObjectType(ECollisionChannel Channel);
    ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
    void SetCollisionResponseToAllChannels(ECollisionResponse Response);
    void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse Response);
    void SetCollisionResponseToChannels(const FCollisionResponseContainer& NewResponses);
    ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const;
    const FCollisionResponseContainer& GetCollisionResponseToChannels() const { return Responses; }
    // Both block each other's object type (and both collide at all).
    bool BlocksWith(const UPrimitiveComponent& Other) const;

    // Rigid body. Bone names are accepted for the engine's call shapes and
    // ignored: a component is one body.
    void SetSimulatePhysics(bool bSimulate);
    bool IsSimulatingPhysics(FName BoneName = NAME_None) const;
    // A mass of at least 1 g; without an override the body weighs its volume
    // of water (1 g per cubic centimetre), or 1 kg when it has no volume.
    void SetMassOverrideInKg(FName BoneName = NAME_None, float MassInKg = 1.0f, bool bOverrideMass = true);
    float GetMass() const;
    // Damping per second as the engine's rigid bodies take it: a velocity v
    // loses v * Damping * dt each step (0 keeps it; never negative).
    void SetLinearDamping(float InDamping);
    float GetLinearDamping() const { return LinearDamping; }
    void SetAngularDamping(float InDamping);
    float GetAngularDamping() const { return AngularDamping; }
    void SetEnableGravity(bool bGravityEnabled);
    bool IsGravityEnabled() const { return bEnableGravity; }
    // Continuous collision: a fast body does not pass through thin walls.
    void SetUseCCD(bool bInUseCCD, FName BoneName = NAME_None);
    bool GetUseCCD() const { return bUseCCD; }
    // Friction and restitution of the body; null uses the default material.
    void SetPhysMaterialOverride(UPhysicalMaterial* NewPhysMaterial);
    UPhysicalMaterial* GetPhysMaterialOverride() const { return PhysMaterialOverride; }
    // Velocities in cm/s; angular ones about the world axes.
    void SetPhysicsLinearVelocity(const FVector& NewVel, bool bAddToCurrent = false,
                                  FName BoneName = NAME_None);
    FVector GetPhysicsLinearVelocity(FName BoneName = NAME_None) const;
    void SetPhysicsAngularVelocityInRadians(const FVector& NewAngVel, bool bAddToCurrent = false,
                                            FName BoneName = NAME_None);
    void SetPhysicsAngularVelocityInDegrees(const FVector& NewAngVel, bool bAddToCurrent = false,
                                            FName BoneName = NAME_None);
    FVector GetPhysicsAngularVelocityInRadians(FName BoneName = NAME_None) const;
    FVector GetPhysicsAngularVelocityInDegrees(FName BoneName = NAME_None) const;
    // An impulse in kg*cm/s at the centre of mass (a velocity change with bVelChange).
    void AddImpulse(const FVector& Impulse, FName BoneName = NAME_None, bool bVelChange = false);
    // The velocities kept as data (cm/s, rad/s); the physics scene starts a
    // simulated body with them.
    FVector GetKeptLinearVelocity() const { return LinearVelocity; }
    FVector GetKeptAngularVelocity() const { return AngularVelocity; }

    // Kept as data: navigation is not built by this engine.
    void SetCanEverAffectNavigation(bool bRelevant) { bCanEverAffectNavigation = bRelevant; }
    bool CanEverAffectNavigation() const { return bCanEverAffectNavigation; }
    // Kept as data: this engine raises no overlap events.
    void SetGenerateOverlapEvents(bool bInGenerate) { bGenerateOverlapEvents = bInGenerate; }
    bool GetGenerateOverlapEvents() const { return bGenerateOverlapEvents; }

    void SetCastShadow(bool bNewCastShadow) { CastShadow = bNewCastShadow; }
    void SetOnlyOwnerSee(bool bNew) { bOnlyOwnerSee = bNew; }
    void SetOwnerNoSee(bool bNew) { bOwnerNoSee = bNew; }

    // The volume of the body in cubic centimetres, scale included (0 when
    // it has no simple shape); the default mass follows from it.
    virtual double GetBodyVolume() const { return 0.0; }

    bool CastShadow = true;
    bool bOnlyOwnerSee = false;
    bool bOwnerNoSee = false;

protected:
    void OnRegister() override;
    void OnUnregister() override;
    void OnUpdateTransform(ETeleportType Teleport) override;
    // Tells the physics scene to refilter the body (and rebuild its shape).
    virtual void OnCollisionSettingsChanged();

public:
    // Something outside the component changed how it collides (its actor's
    // collision switch); the physics scene refilters it now.
    void NotifyCollisionSettingsChanged() { OnCollisionSettingsChanged(); }

protected:
    // The scene of this component's world while it is registered, else null.
    FPhysicsSceneInterface* GetRegisteredScene() const;

private:
    void OnBodySettingsChanged();

    ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
    ECollisionChannel ObjectType = ECC_WorldStatic;
    FCollisionResponseContainer Responses;
    bool bCanEverAffectNavigation = true;
    bool bGenerateOverlapEvents = false;

    bool bSimulatePhysics = false;
    bool bOverrideMass = false;
    bool bEnableGravity = true;
    bool bUseCCD = false;
    float MassInKgOverride = 1.0f;
    float LinearDamping = 0.01f;
    float AngularDamping = 0.0f;
    UPhysicalMaterial* PhysMaterialOverride = nullptr;
    FVector LinearVelocity = FVector::ZeroVector;  // cm/s, while the scene holds no simulated body
    FVector AngularVelocity = FVector::ZeroVector; // rad/s, likewise
};

// A primitive with a simple shape; the sizes are in centimetres, before the
// component's scale. A non-finite size is refused; the old one stays.
UCLASS()
class UShapeComponent : public UPrimitiveComponent
{
    GENERATED_BODY()

protected:
    virtual void OnShapeChanged() { OnCollisionSettingsChanged(); }
};

// A box; a negative extent counts as its absolute value.
UCLASS()
class UBoxComponent : public UShapeComponent
{
    GENERATED_BODY()

public:
    void SetBoxExtent(const FVector& Extent, bool bUpdateOverlaps = true);
    FVector GetUnscaledBoxExtent() const { return BoxExtent; }
    FVector GetScaledBoxExtent() const { return BoxExtent * GetComponentScale().GetAbs(); }
    double GetBodyVolume() const override;

private:
    FVector BoxExtent = FVector(32.0, 32.0, 32.0);
};

// A sphere; its radius scales with the smallest axis of the scale.
UCLASS()
class USphereComponent : public UShapeComponent
{
    GENERATED_BODY()

public:
    void SetSphereRadius(double Radius, bool bUpdateOverlaps = true);
    double GetUnscaledSphereRadius() const { return SphereRadius; }
    double GetScaledSphereRadius() const;
    double GetBodyVolume() const override;

private:
    double SphereRadius = 32.0;
};

// A capsule standing along its Z axis; the half height includes the caps and
// is never less than the radius, scaled or not (the radius scales with the
// smaller of X and Y, the half height with Z). Resizable at run time.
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
    double GetBodyVolume() const override;

private:
    double CapsuleRadius = 22.0;
    double CapsuleHalfHeight = 44.0;
};

// A collision-only mesh component: a set of convex hulls, each given as a
// cloud of points in the component's space (centimetres). The physics scene
// takes the convex hull of every cloud and keeps them in one body with a
// bounding-volume tree. It has no render geometry.
// - Non-finite points are dropped; a cloud with fewer than four points left,
//   or one that is flat, makes no hull.
// - Complex collision does not exist in this engine: the hulls are always
//   the simple collision, whatever bUseComplexAsSimpleCollision says.
UCLASS()
class UProceduralMeshComponent : public UPrimitiveComponent
{
    GENERATED_BODY()

public:
    void ClearCollisionConvexMeshes();
    void AddCollisionConvexMesh(const TArray<FVector>& ConvexVerts);
    void SetCollisionConvexMeshes(const TArray<TArray<FVector>>& ConvexMeshes);
    const TArray<TArray<FVector>>& GetCollisionConvexMeshes() const { return ConvexMeshes; }
    int32 GetNumCollisionConvexMeshes() const { return ConvexMeshes.Num(); }
    // Counts the changes of the hulls; the physics scene rebuilds them when it moves.
    uint32 GetCollisionMeshRevision() const { return Revision; }

    bool bUseComplexAsSimpleCollision = true; // kept as data

private:
    void OnHullsChanged();

    TArray<TArray<FVector>> ConvexMeshes;
    uint32 Revision = 0;
};
