/*
 * Simulates a thrown grenade on the server and shows its motion on clients. Launch starts it from
 * the actor's current place, giving it a look, a mesh and a moving physics body. Each server tick
 * then copies the body's place and rotation into the replicated At and Turn, and a client's tick
 * eases its actor towards them instead of simulating.
 */
#include "KXGrenade.h"

#include "Assets/KXBasis.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "KXScene.h"
#include "Physics/PhysicalMaterial.h"
#include "Render/Material.h"
#include "World/PrimitiveComponent.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXGrenade, AActor)

namespace
{
constexpr double RADIUS_CM = 11.0;
constexpr float MASS_KG = 0.5f;
constexpr float ANGULAR_DAMPING = 1.5f;
constexpr float FRICTION = 1.0f;
constexpr float RESTITUTION = 0.3f;
constexpr double MESH_SCALE = 1.5;
constexpr double EASE_RATE = 20.0; // a client closes this share of the gap per second

bool IsFinite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}
bool IsFinite(const FRotator& R)
{
    return std::isfinite(R.Pitch) && std::isfinite(R.Yaw) && std::isfinite(R.Roll);
}
} // namespace

AKXGrenade::AKXGrenade()
{
    SetReplicates(true);
    bAlwaysRelevant = true;
    PrimaryActorTick.bCanEverTick = true;
    SetNetUpdateFrequency(30.0f);

    Body = CreateDefaultSubobject<USphereComponent>("Body");
    Body->SetSphereRadius(RADIUS_CM);
    Body->SetMobility(EComponentMobility::Movable);
    Body->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Body->SetCollisionObjectType(ECC_PhysicsBody);
    // The order matters: everything is ignored first, then the static world is made to block. The
    // other way round, the blanket call would wipe out the exception.
    Body->SetCollisionResponseToAllChannels(ECR_Ignore);
    Body->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
    // Continuous detection keeps a small, fast ball from passing through a thin wall between two
    // physics steps.
    Body->SetUseCCD(true);
    SetRootComponent(Body);
}

void AKXGrenade::Launch(const FVector& Velocity, int32 InLook)
{
    Look = InLook;
    At = GetActorLocation();
    Dress();

    UPhysicalMaterial* Material = NewObject<UPhysicalMaterial>(this);
    Material->Friction = FRICTION;
    Material->Restitution = RESTITUTION;
    Body->SetPhysMaterialOverride(Material);

    Body->SetSimulatePhysics(true);
    Body->SetMassOverrideInKg(NAME_None, MASS_KG);
    Body->SetAngularDamping(ANGULAR_DAMPING);
    Body->SetPhysicsLinearVelocity(KX::UEPoint(Velocity));
    // Three draws in the order of the engine axes X, Y, Z.
    const double U1 = KX::Rng().Uniform();
    const double U2 = KX::Rng().Uniform();
    const double U3 = KX::Rng().Uniform();
    // Each draw is centred on zero: up to 9 rad/s either way about X and Y and 3 about Z, with a
    // draw of 0.5 giving no spin.
    Body->SetPhysicsAngularVelocityInRadians(FVector(18.0 * U1 - 9.0, 18.0 * U2 - 9.0, 6.0 * U3 - 3.0));
}

void AKXGrenade::Dress()
{
    const UKXScene* Scene = KX::Sc(this);
    // A client may get here before Look has arrived or its scene is built. bDressed then stays
    // false, so its next tick tries again.
    if (bDressed || Look < 0 || !Scene || !Scene->bBuilt)
        return;
    bDressed = true;
    const int32 Side = Look == 0 ? 0 : 1;
    UStaticMesh* Mesh = KX::ModelMesh(Side == 0 ? FString("grenade_us") : FString("grenade_de"));
    const FTransform Xform(FQuat::Identity, FVector::ZeroVector, FVector(MESH_SCALE));
    KX::AddMesh(this, Body, Mesh, Scene->Mats[Side], Xform, true);
}

void AKXGrenade::Tick(float DeltaSeconds)
{
    AActor::Tick(DeltaSeconds);
    if (GetNetMode() == NM_Client)
    {
        Dress();
        const FVector Published = At;
        // A zero At is taken as not yet published, so the actor keeps its place rather than slide
        // towards the origin.
        if (Published.IsZero() || !IsFinite(Published) || !IsFinite(Turn) || !std::isfinite(DeltaSeconds))
            return;
        // At 60 frames a second this closes a third of the gap; from 0.05 s upwards it is 1 and
        // the actor jumps to the published place.
        const double A = std::min(1.0, EASE_RATE * double(DeltaSeconds));
        const FVector Here = GetActorLocation();
        FQuat Q = FQuat::Slerp_NotNormalized(GetActorQuat(), Turn.Quaternion(), A);
        if (Q.SizeSquared() < 1e-8)
            Q = FQuat::Identity;
        else
            Q.Normalize();
        SetActorLocationAndRotation(Here + A * (Published - Here), Q.Rotator());
        return;
    }
    const USceneComponent* Root = GetRootComponent();
    At = Root ? Root->GetComponentLocation() : FVector::ZeroVector;
    Turn = Root ? Root->GetComponentRotation() : FRotator::ZeroRotator;
}

void AKXGrenade::GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const
{
    AActor::GetLifetimeReplicatedProps(OutLifetimeProps);
    DOREPLIFETIME(AKXGrenade, Look);
    DOREPLIFETIME(AKXGrenade, At);
    DOREPLIFETIME(AKXGrenade, Turn);
}
