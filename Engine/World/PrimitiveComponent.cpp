#include "World/PrimitiveComponent.h"

#include <algorithm>

IMPLEMENT_CLASS(UPrimitiveComponent, USceneComponent)
IMPLEMENT_CLASS(UShapeComponent, UPrimitiveComponent)
IMPLEMENT_CLASS(UBoxComponent, UShapeComponent)
IMPLEMENT_CLASS(USphereComponent, UShapeComponent)
IMPLEMENT_CLASS(UCapsuleComponent, UShapeComponent)

namespace
{
double MinAbsAxis(const FVector& Scale)
{
    return std::min({std::abs(Scale.X), std::abs(Scale.Y), std::abs(Scale.Z)});
}
double MinAbsXY(const FVector& Scale)
{
    return std::min(std::abs(Scale.X), std::abs(Scale.Y));
}
} // namespace

UPrimitiveComponent::UPrimitiveComponent() {}

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
    if (CollisionEnabled == NewType)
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

ECollisionResponse UPrimitiveComponent::GetCollisionResponseToChannel(ECollisionChannel Channel) const
{
    return Responses.GetResponse(Channel);
}

bool UPrimitiveComponent::BlocksWith(const UPrimitiveComponent& Other) const
{
    if (CollisionEnabled == ECollisionEnabled::NoCollision ||
        Other.CollisionEnabled == ECollisionEnabled::NoCollision)
        return false;
    return Responses.GetResponse(Other.ObjectType) == ECR_Block &&
           Other.Responses.GetResponse(ObjectType) == ECR_Block;
}

void UBoxComponent::SetBoxExtent(const FVector& Extent, bool bUpdateOverlaps)
{
    (void)bUpdateOverlaps;
    BoxExtent = Extent;
    OnShapeChanged();
}

void USphereComponent::SetSphereRadius(double Radius, bool bUpdateOverlaps)
{
    (void)bUpdateOverlaps;
    SphereRadius = Radius;
    OnShapeChanged();
}

double USphereComponent::GetScaledSphereRadius() const
{
    return SphereRadius * MinAbsAxis(GetComponentScale());
}

void UCapsuleComponent::InitCapsuleSize(double Radius, double HalfHeight)
{
    CapsuleRadius = std::max(0.0, Radius);
    CapsuleHalfHeight = std::max(CapsuleRadius, HalfHeight);
}

void UCapsuleComponent::SetCapsuleSize(double Radius, double HalfHeight, bool bUpdateOverlaps)
{
    (void)bUpdateOverlaps;
    InitCapsuleSize(Radius, HalfHeight);
    OnShapeChanged();
}

void UCapsuleComponent::SetCapsuleRadius(double Radius, bool bUpdateOverlaps)
{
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

double UCapsuleComponent::GetScaledCapsuleHalfHeight() const
{
    // A squashed capsule is a sphere, never a capsule with negative sides.
    return std::max(GetScaledCapsuleRadius(), CapsuleHalfHeight * std::abs(GetComponentScale().Z));
}
