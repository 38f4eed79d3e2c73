/*
 * Keeps the collision, rigid-body and shape settings of components as plain data and tells the
 * physics scene about each accepted change. Setters refuse unusable input, store the value, then
 * notify through one of a few hooks, which look up the scene and do nothing when there is none.
 * Velocities work in both directions: the scene's live value wins when it simulates a body, and
 * the stored one answers otherwise. Shapes supply a scaled volume, from which the mass is derived
 * unless it is overridden, and that mass turns impulses into velocity changes.
 */
#include "World/PrimitiveComponent.h"

#include "World/PhysicsInterface.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UPrimitiveComponent, USceneComponent)
IMPLEMENT_CLASS(UShapeComponent, UPrimitiveComponent)
IMPLEMENT_CLASS(UBoxComponent, UShapeComponent)
IMPLEMENT_CLASS(USphereComponent, UShapeComponent)
IMPLEMENT_CLASS(UCapsuleComponent, UShapeComponent)
IMPLEMENT_CLASS(UProceduralMeshComponent, UPrimitiveComponent)

namespace
{
constexpr double WaterKgPerCm3 = 0.001; // the default density of a body
constexpr float MinMassKg = 0.001f;
constexpr float DefaultMassKg = 1.0f; // a body with no volume
constexpr double MaxSizeCm = 1.0e9;   // larger sizes are refused like non-finite ones

// The smallest axis keeps a round shape round under uneven scale: (2, -3, 1) gives 1. Absolute
// values make mirrored scales count by their size.
double MinAbsAxis(const FVector& Scale)
{
    return std::min({std::abs(Scale.X), std::abs(Scale.Y), std::abs(Scale.Z)});
}
double MinAbsXY(const FVector& Scale)
{
    return std::min(std::abs(Scale.X), std::abs(Scale.Y));
}
// Tests magnitude only, so a negative size passes; the sphere and capsule setters raise a negative
// radius to zero themselves.
bool IsUsableSize(double Size)
{
    return std::isfinite(Size) && std::abs(Size) <= MaxSizeCm;
}
} // namespace

UPrimitiveComponent::UPrimitiveComponent() {}

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
    // The second test refuses values cast from outside the enum. An unchanged value returns early,
    // sparing the scene a needless update.
    if (CollisionEnabled == NewType || NewType > ECollisionEnabled::QueryAndPhysics)
        return;
    CollisionEnabled = NewType;
    OnCollisionSettingsChanged();
}

bool UPrimitiveComponent::IsQueryCollisionEnabled() const
{
    return CollisionEnabled == ECollisionEnabled::QueryOnly ||
           CollisionEnabled == ECollisionEnabled::QueryAndPhysics;
}

bool UPrimitiveComponent::IsPhysicsCollisionEnabled() const
{
    return CollisionEnabled == ECollisionEnabled::PhysicsOnly ||
           CollisionEnabled == ECollisionEnabled::QueryAndPhysics;
}

void UPrimitiveComponent::SetCollisionObjectType(ECollisionChannel Channel)
{
    if (Channel >= ECC_MAX || ObjectType == Channel)
        return;
    ObjectType = Channel;
    OnCollisionSettingsChanged();
}

void UPrimitiveComponent::SetCollisionResponseToAllChannels(ECollisionResponse Response)
{
    Responses.SetAllChannels(Response);
    OnCollisionSettingsChanged();
}

void UPrimitiveComponent::SetCollisionResponseToChannel(ECollisionChannel Channel,
                                                        ECollisionResponse Response)
{
    Responses.SetResponse(Channel, Response);
    OnCollisionSettingsChanged();
}

void UPrimitiveComponent::SetCollisionResponseToChannels(const FCollisionResponseContainer& NewResponses)
{
    Responses = NewResponses;
    OnCollisionSettingsChanged();
}

ECollisionResponse UPrimitiveComponent::GetCollisionResponseToChannel(ECollisionChannel Channel) const
{
    return Responses.GetResponse(Channel);
}

// Blocking must be mutual: each side has to block the other's object type. If one blocks and the
// other only overlaps, the answer is false. The enabled mode matters only as far as not being
// NoCollision, so a query-only body can block a physics-only one here.
bool UPrimitiveComponent::BlocksWith(const UPrimitiveComponent& Other) const
{
    if (CollisionEnabled == ECollisionEnabled::NoCollision ||
        Other.CollisionEnabled == ECollisionEnabled::NoCollision)
        return false;
    return Responses.GetResponse(Other.ObjectType) == ECR_Block &&
           Other.Responses.GetResponse(ObjectType) == ECR_Block;
}

void UPrimitiveComponent::SetSimulatePhysics(bool bSimulate)
{
    if (bSimulatePhysics == bSimulate)
        return;
    // Switching simulation off drops the stored velocities, so the component does not report old
    // motion once no body is simulated. Switching it on keeps them, so a velocity set beforehand
    // is still stored when the scene is notified.
    if (!bSimulate)
    {
        LinearVelocity = FVector::ZeroVector;
        AngularVelocity = FVector::ZeroVector;
    }
    bSimulatePhysics = bSimulate;
    OnBodySettingsChanged();
}

bool UPrimitiveComponent::IsSimulatingPhysics(FName BoneName) const
{
    (void)BoneName;
    return bSimulatePhysics;
}

void UPrimitiveComponent::SetMassOverrideInKg(FName BoneName, float MassInKg, bool bInOverrideMass)
{
    (void)BoneName;
    if (!std::isfinite(MassInKg))
        return;
    bOverrideMass = bInOverrideMass;
    // The mass is stored even when the override is being switched off; GetMass then goes back to
    // the volume. The floor keeps AddImpulse from dividing by zero: an override of 0 becomes 0.001
    // kg.
    MassInKgOverride = std::max(MinMassKg, MassInKg);
    OnBodySettingsChanged();
}

float UPrimitiveComponent::GetMass() const
{
    if (bOverrideMass)
        return MassInKgOverride;
    // A box with half extents of 50 cm holds 1,000,000 cubic cm and so weighs 1000 kg. A flat or
    // empty shape has no volume and takes the default instead of a zero mass.
    const double Volume = GetBodyVolume();
    if (!std::isfinite(Volume) || Volume <= 0.0)
        return DefaultMassKg;
    return std::max(MinMassKg, static_cast<float>(Volume * WaterKgPerCm3));
}

void UPrimitiveComponent::SetLinearDamping(float InDamping)
{
    if (!std::isfinite(InDamping))
        return;
    // Negative damping would add speed rather than remove it, so it becomes zero. A non-finite
    // value leaves the old damping in place.
    LinearDamping = std::max(0.0f, InDamping);
    OnBodySettingsChanged();
}

void UPrimitiveComponent::SetAngularDamping(float InDamping)
{
    if (!std::isfinite(InDamping))
        return;
    AngularDamping = std::max(0.0f, InDamping);
    OnBodySettingsChanged();
}

void UPrimitiveComponent::SetEnableGravity(bool bGravityEnabled)
{
    if (bEnableGravity == bGravityEnabled)
        return;
    bEnableGravity = bGravityEnabled;
    OnBodySettingsChanged();
}

void UPrimitiveComponent::SetUseCCD(bool bInUseCCD, FName BoneName)
{
    (void)BoneName;
    if (bUseCCD == bInUseCCD)
        return;
    bUseCCD = bInUseCCD;
    OnBodySettingsChanged();
}

void UPrimitiveComponent::SetPhysMaterialOverride(UPhysicalMaterial* NewPhysMaterial)
{
    PhysMaterialOverride = NewPhysMaterial;
    OnBodySettingsChanged();
}

void UPrimitiveComponent::SetPhysicsLinearVelocity(const FVector& NewVel, bool bAddToCurrent, FName BoneName)
{
    if (!NewVel.IsFinite())
        return;
    FPhysicsSceneInterface* Scene = GetRegisteredScene();
    // Seeded from the stored values because GetBodyVelocity leaves its outputs untouched when it
    // returns false. Adding therefore builds on the live velocity of a simulated body, and on the
    // stored one otherwise.
    FVector Linear = LinearVelocity;
    FVector Angular = AngularVelocity;
    const bool bLive = Scene && Scene->GetBodyVelocity(*this, Linear, Angular);
    LinearVelocity = bAddToCurrent ? Linear + NewVel : NewVel;
    AngularVelocity = Angular;
    // SetBodyVelocity replaces both velocities, so the angular one just read goes back with the
    // new linear one; passing a stale copy would change the spin.
    if (bLive)
        Scene->SetBodyVelocity(*this, LinearVelocity, AngularVelocity);
    (void)BoneName;
}

FVector UPrimitiveComponent::GetPhysicsLinearVelocity(FName BoneName) const
{
    (void)BoneName;
    FVector Linear = LinearVelocity;
    FVector Angular = AngularVelocity;
    if (FPhysicsSceneInterface* Scene = GetRegisteredScene())
        Scene->GetBodyVelocity(*this, Linear, Angular);
    return Linear;
}

void UPrimitiveComponent::SetPhysicsAngularVelocityInRadians(const FVector& NewAngVel, bool bAddToCurrent,
                                                             FName BoneName)
{
    if (!NewAngVel.IsFinite())
        return;
    FPhysicsSceneInterface* Scene = GetRegisteredScene();
    FVector Linear = LinearVelocity;
    FVector Angular = AngularVelocity;
    const bool bLive = Scene && Scene->GetBodyVelocity(*this, Linear, Angular);
    // The linear velocity is refreshed from the live body for the same reason: it is written back
    // beside the new spin.
    LinearVelocity = Linear;
    AngularVelocity = bAddToCurrent ? Angular + NewAngVel : NewAngVel;
    if (bLive)
        Scene->SetBodyVelocity(*this, LinearVelocity, AngularVelocity);
    (void)BoneName;
}

void UPrimitiveComponent::SetPhysicsAngularVelocityInDegrees(const FVector& NewAngVel, bool bAddToCurrent,
                                                             FName BoneName)
{
    // Radians are the form that is stored and sent to the scene: 180 degrees per second becomes
    // about 3.14. The finite check happens in the called method.
    SetPhysicsAngularVelocityInRadians(NewAngVel * (FMath::PI / 180.0), bAddToCurrent, BoneName);
}

FVector UPrimitiveComponent::GetPhysicsAngularVelocityInRadians(FName BoneName) const
{
    (void)BoneName;
    FVector Linear = LinearVelocity;
    FVector Angular = AngularVelocity;
    if (FPhysicsSceneInterface* Scene = GetRegisteredScene())
        Scene->GetBodyVelocity(*this, Linear, Angular);
    return Angular;
}

FVector UPrimitiveComponent::GetPhysicsAngularVelocityInDegrees(FName BoneName) const
{
    return GetPhysicsAngularVelocityInRadians(BoneName) * (180.0 / FMath::PI);
}

void UPrimitiveComponent::AddImpulse(const FVector& Impulse, FName BoneName, bool bVelChange)
{
    if (!Impulse.IsFinite())
        return;
    // An impulse of 500 on a 10 kg body adds 50 cm/s; with bVelChange it adds 500 whatever the
    // mass. The current velocity is kept because the change is added to it.
    const FVector Change = bVelChange ? Impulse : Impulse / static_cast<double>(GetMass());
    SetPhysicsLinearVelocity(Change, true, BoneName);
}

void UPrimitiveComponent::OnRegister()
{
    USceneComponent::OnRegister();
    if (FPhysicsSceneInterface* Scene = GetRegisteredScene())
        Scene->OnComponentRegistered(*this);
}

void UPrimitiveComponent::OnUnregister()
{
    // The scene lets go of the component before the base class unregisters it, the reverse of the
    // order in OnRegister.
    if (FPhysicsSceneInterface* Scene = GetRegisteredScene())
        Scene->OnComponentUnregistered(*this);
    USceneComponent::OnUnregister();
}

void UPrimitiveComponent::OnUpdateTransform(ETeleportType Teleport)
{
    USceneComponent::OnUpdateTransform(Teleport);
    if (FPhysicsSceneInterface* Scene = GetRegisteredScene())
        Scene->OnComponentMoved(*this, Teleport);
}

void UPrimitiveComponent::OnCollisionSettingsChanged()
{
    if (FPhysicsSceneInterface* Scene = GetRegisteredScene())
        Scene->OnComponentSettingsChanged(*this);
}

// Gives null while the component is unregistered, has no world, or its world has no scene. Callers
// must test for that and carry on with the stored data.
FPhysicsSceneInterface* UPrimitiveComponent::GetRegisteredScene() const
{
    if (!IsRegistered())
        return nullptr;
    const UWorld* World = GetWorld();
    return World ? World->GetPhysicsScene() : nullptr;
}

void UPrimitiveComponent::OnBodySettingsChanged()
{
    if (FPhysicsSceneInterface* Scene = GetRegisteredScene())
        Scene->OnComponentBodyChanged(*this);
}

void UBoxComponent::SetBoxExtent(const FVector& Extent, bool bUpdateOverlaps)
{
    (void)bUpdateOverlaps;
    if (!IsUsableSize(Extent.X) || !IsUsableSize(Extent.Y) || !IsUsableSize(Extent.Z))
        return;
    BoxExtent = Extent;
    OnShapeChanged();
}

double UBoxComponent::GetBodyVolume() const
{
    const FVector Extent = GetScaledBoxExtent();
    // Extents are half sizes, so each side is doubled, which gives the factor of 8.
    return 8.0 * Extent.X * Extent.Y * Extent.Z;
}

void USphereComponent::SetSphereRadius(double Radius, bool bUpdateOverlaps)
{
    (void)bUpdateOverlaps;
    if (!IsUsableSize(Radius))
        return;
    SphereRadius = std::max(0.0, Radius);
    OnShapeChanged();
}

double USphereComponent::GetScaledSphereRadius() const
{
    return SphereRadius * MinAbsAxis(GetComponentScale());
}

double USphereComponent::GetBodyVolume() const
{
    const double Radius = GetScaledSphereRadius();
    return 4.0 / 3.0 * FMath::PI * Radius * Radius * Radius;
}

void UCapsuleComponent::InitCapsuleSize(double Radius, double HalfHeight)
{
    if (!IsUsableSize(Radius) || !IsUsableSize(HalfHeight))
        return;
    CapsuleRadius = std::max(0.0, Radius);
    // The half height includes the caps, so it can't be less than the radius: radius 50 with half
    // height 30 is stored as 50 and 50. Nothing is notified here; SetCapsuleSize does that.
    CapsuleHalfHeight = std::max(CapsuleRadius, HalfHeight);
}

void UCapsuleComponent::SetCapsuleSize(double Radius, double HalfHeight, bool bUpdateOverlaps)
{
    (void)bUpdateOverlaps;
    // Checked here as well because InitCapsuleSize refuses silently, and a refused size must not
    // be announced as a shape change.
    if (!IsUsableSize(Radius) || !IsUsableSize(HalfHeight))
        return;
    InitCapsuleSize(Radius, HalfHeight);
    OnShapeChanged();
}

void UCapsuleComponent::SetCapsuleRadius(double Radius, bool bUpdateOverlaps)
{
    // A radius above the current half height raises the half height too, and shrinking the radius
    // later does not lower it again: from 30 and 50, radius 60 gives 60 and 60, then radius 20
    // gives 20 and 60.
    SetCapsuleSize(Radius, CapsuleHalfHeight, bUpdateOverlaps);
}

void UCapsuleComponent::SetCapsuleHalfHeight(double HalfHeight, bool bUpdateOverlaps)
{
    SetCapsuleSize(CapsuleRadius, HalfHeight, bUpdateOverlaps);
}

double UCapsuleComponent::GetScaledCapsuleRadius() const
{
    return CapsuleRadius * MinAbsXY(GetComponentScale());
}

// With radius 30, half height 90 and a Z scale of 0.2, the scaled height of 18 is raised to 30.
double UCapsuleComponent::GetScaledCapsuleHalfHeight() const
{
    // A squashed capsule is a sphere, never a capsule with negative sides.
    return std::max(GetScaledCapsuleRadius(), CapsuleHalfHeight * std::abs(GetComponentScale().Z));
}

double UCapsuleComponent::GetBodyVolume() const
{
    const double Radius = GetScaledCapsuleRadius();
    // The straight part is what remains between the caps, and the two caps together make one
    // sphere. Radius 30 and half height 90 leave 120 cm of cylinder, about 452,000 cubic cm in
    // all. The scaled half height is at least the radius, so this is never negative.
    const double Cylinder = 2.0 * (GetScaledCapsuleHalfHeight() - Radius);
    return FMath::PI * Radius * Radius * (Cylinder + 4.0 / 3.0 * Radius);
}

void UProceduralMeshComponent::ClearCollisionConvexMeshes()
{
    // Clearing an empty set changes nothing, so neither the revision nor the scene is touched.
    if (ConvexMeshes.IsEmpty())
        return;
    ConvexMeshes.Empty();
    OnHullsChanged();
}

void UProceduralMeshComponent::AddCollisionConvexMesh(const TArray<FVector>& ConvexVerts)
{
    ConvexMeshes.Add(ConvexVerts);
    // Each added hull notifies the scene separately; SetCollisionConvexMeshes replaces a whole set
    // with a single notification.
    OnHullsChanged();
}

void UProceduralMeshComponent::SetCollisionConvexMeshes(const TArray<TArray<FVector>>& InConvexMeshes)
{
    ConvexMeshes = InConvexMeshes;
    OnHullsChanged();
}

void UProceduralMeshComponent::OnHullsChanged()
{
    // Raised before the scene is told, so code that reads the revision during the notification
    // already sees the new number.
    ++Revision;
    OnCollisionSettingsChanged();
}
