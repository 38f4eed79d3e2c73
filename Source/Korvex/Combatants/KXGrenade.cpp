#include "KXGrenade.h"

#include "World/PrimitiveComponent.h"

IMPLEMENT_CLASS(AKXGrenade, AActor)

namespace
{
constexpr double BODY_RADIUS_CM = 11.0;
} // namespace

AKXGrenade::AKXGrenade()
{
    Body = CreateDefaultSubobject<USphereComponent>("Body");
    Body->SetSphereRadius(BODY_RADIUS_CM);
    Body->SetMobility(EComponentMobility::Movable);
    Body->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Body->SetCollisionObjectType(ECC_PhysicsBody);
    Body->SetCollisionResponseToAllChannels(ECR_Ignore);
    Body->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
    Body->SetUseCCD(true);
    SetRootComponent(Body);
}

void AKXGrenade::Launch(const FVector& Velocity, int32 InLook)
{
    // The model, the bounce material, the mass and the flight's spin come
    // with the thrown body's own work; until then it keeps its side and pose.
    (void)Velocity;
    Look = InLook;
    At = GetActorLocation();
}
