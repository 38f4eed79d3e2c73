#include "KXTruck.h"

#include "World/PrimitiveComponent.h"

IMPLEMENT_CLASS(AKXTruck, AActor)

namespace
{
const FVector HULL_HALF_CM(336.0, 125.0, 125.0);
} // namespace

AKXTruck::AKXTruck()
{
    PrimaryActorTick.bCanEverTick = false;
    SetActorTickEnabled(false);

    Hull = CreateDefaultSubobject<UBoxComponent>("Hull");
    Hull->SetBoxExtent(HULL_HALF_CM);
    Hull->SetMobility(EComponentMobility::Movable);
    Hull->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Hull->SetCollisionObjectType(ECC_GameTraceChannel3);
    Hull->SetCollisionResponseToAllChannels(ECR_Ignore);
    Hull->SetCollisionResponseToChannel(ECC_GameTraceChannel1, ECR_Block);
    Hull->SetCollisionResponseToChannel(ECC_GameTraceChannel2, ECR_Block);
    Hull->SetCollisionResponseToChannel(ECC_GameTraceChannel4, ECR_Block);
    Hull->SetCanEverAffectNavigation(false);
    SetRootComponent(Hull);
}

void AKXTruck::Step(double Dt)
{
    // Driving the route or the road, the body bob, the engine and the grass step here.
    (void)Dt;
}
