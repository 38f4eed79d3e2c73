// The level's collision bodies: box and sphere components and convex hulls,
// all invisible, and the one solid visible primitive, the box.

#include "Assets/KXStaticMesh.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"

#include <cmath>

namespace
{
constexpr int32 CYL_SIDES = 14;    // a cylinder body's prism
constexpr double CM_PER_M = 100.0; // engine centimetres per game metre
constexpr double HALF_CM = 50.0;   // a full size in metres to a half extent in centimetres

// The shared set-up of every body, attached to the host's root.
void SetUpBody(UPrimitiveComponent* Body, AActor* Host)
{
    Body->SetMobility(EComponentMobility::Movable);
    Body->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Body->SetCollisionObjectType(ECC_WorldStatic);
    Body->SetCollisionResponseToAllChannels(ECR_Block);
    Body->SetCanEverAffectNavigation(false);
    Body->SetGenerateOverlapEvents(false);
    Body->SetHiddenInGame(true);
    if (USceneComponent* Root = Host->GetRootComponent())
        Body->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
}

// The engine placement of a body at a game point turned by Euler angles:
// the rotation of the visual given the same angles, at scale exactly 1.
FTransform BodyPlacement(const FVector& Centre, const FVector& Rot)
{
    FTransform Placed = KX::FBasis::Euler(Rot).ToUE(Centre);
    Placed.SetScale3D(FVector::OneVector);
    return Placed;
}
} // namespace

UBoxComponent* FKXLevelBuilder::BodyBox(const FVector& Size, const FVector& Centre, const FVector& Rot)
{
    if (!Host)
        return nullptr;
    UBoxComponent* Made = NewObject<UBoxComponent>(Host);
    SetUpBody(Made, Host);
    Made->SetRelativeTransform(BodyPlacement(Centre, Rot));
    // Game extents (x, y, z) lie along engine (y, z, x).
    const FVector Half = Size.GetAbs() * HALF_CM;
    Made->SetBoxExtent(FVector(Half.Z, Half.X, Half.Y), true);
    Made->RegisterComponent();
    return Made;
}

USphereComponent* FKXLevelBuilder::BodySphere(double Radius, const FVector& Centre)
{
    if (!Host)
        return nullptr;
    USphereComponent* Made = NewObject<USphereComponent>(Host);
    SetUpBody(Made, Host);
    Made->SetRelativeTransform(BodyPlacement(Centre, FVector::ZeroVector));
    Made->SetSphereRadius(Radius * CM_PER_M, true);
    Made->RegisterComponent();
    return Made;
}

void FKXLevelBuilder::BodyCyl(double Radius, double Height, const FVector& Centre, const FVector& Rot)
{
    TArray<FVector> Points;
    Points.Reserve(2 * CYL_SIDES);
    for (int32 I = 0; I < CYL_SIDES; ++I)
    {
        const double Theta = double(I) * (2.0 * FMath::PI) / double(CYL_SIDES);
        const double C = Radius * std::cos(Theta);
        const double S = Radius * std::sin(Theta);
        Points.Add(FVector(C, Height / 2.0, S));
        Points.Add(FVector(C, -Height / 2.0, S));
    }
    BodyHull(Points, Centre, Rot);
}

UStaticMeshComponent* FKXLevelBuilder::Box(const FVector& Size, const FVector& Centre,
                                           UMaterialInterface* Material, const FVector& Rot)
{
    UStaticMeshComponent* Shown = VisG(KX::BoxMesh(Size), Material, Centre, Rot, true);
    BodyBox(Size, Centre, Rot);
    return Shown;
}
