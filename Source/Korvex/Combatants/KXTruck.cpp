#include "KXTruck.h"

#include "Assets/KXBasis.h"
#include "World/PrimitiveComponent.h"

#include <cmath>

IMPLEMENT_CLASS(AKXTruck, AActor)

namespace
{
const FVector HULL_HALF_CM(336.0, 125.0, 125.0);
constexpr double HULL_ABOVE_GROUND = 1.25; // metres, the hull centre over Pos
constexpr double RAD_TO_DEG = 180.0 / 3.14159265358979323846;

TArray<FVector> OnGround(const TArray<FVector>& Points, int32 From = 0)
{
    TArray<FVector> Out;
    for (int32 I = From; I < Points.Num(); ++I)
        Out.Add(FVector(Points[I].X, 0.0, Points[I].Z));
    return Out;
}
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

void AKXTruck::Setup(const TArray<FVector>& InRoute, const TArray<FVector>& InRoad)
{
    Route = OnGround(InRoute);
    Road = OnGround(InRoad);
    if (Route.IsEmpty())
        return;
    Pos = Route[0];
    RouteIndex = 1;
    const FVector Toward = Route[Route.Num() > 1 ? 1 : 0] - Pos;
    Yaw = (Toward.X == 0.0 && Toward.Z == 0.0) ? 0.0 : std::atan2(-Toward.X, -Toward.Z);
    SetActorLocationAndRotation(KX::UEPoint(Pos + FVector(0.0, HULL_ABOVE_GROUND, 0.0)),
                                FRotator(0.0, -Yaw * RAD_TO_DEG, 0.0));
    // The body, the engine sound and the grass come with the truck's driving.
}

void AKXTruck::Recall(const TArray<FVector>& InRoute, const TArray<FVector>& InRoad)
{
    TArray<FVector> Again;
    Again.Add(Pos);
    Again.Append(OnGround(InRoute, 1));
    Route = Again;
    Road = OnGround(InRoad);
    RouteIndex = 1;
    State = 0;
    Speed = 0.0;
    bArrival = false;
    Blades.Empty();
}

void AKXTruck::Step(double Dt)
{
    // Driving the route or the road, the body bob, the engine and the grass step here.
    (void)Dt;
}
