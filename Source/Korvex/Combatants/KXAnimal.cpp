/*
 * Runs a horse or cow that stands on the battlefield, takes damage and falls over when killed.
 * Setup has to come first, since Step does nothing without the mesh it adds. Hurt starts a short
 * wobble or calls Topple, and Step, which must be called from outside because the actor's own tick
 * is off, plays out the motion through Roll. A kill is also marked in the game state, as bits
 * indexed by the animal's place in the scene's list.
 */
#include "KXAnimal.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXScene.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXAnimal, AActor)

namespace
{
constexpr double PI = 3.14159265358979323846;
constexpr double HORSE_HP = 90.0;
constexpr double COW_HP = 120.0;
constexpr double BOX_HALF_LENGTH_M = 1.15; // forward, standing or fallen
constexpr double BOX_FORWARD_M = 0.15;     // box centre ahead of the ground point
constexpr double HORSE_HEIGHT_M = 1.75;    // standing box height
constexpr double COW_HEIGHT_M = 1.5;
constexpr double STANDING_HALF_WIDTH_M = 0.45;
constexpr double HORSE_FALLEN_WIDTH_M = 1.6; // fallen box width
constexpr double COW_FALLEN_WIDTH_M = 1.3;
constexpr double FALLEN_HALF_HEIGHT_M = 0.4;
constexpr double TOPPLE_S = 0.5;      // the fall onto its side
constexpr double TOPPLE_LIFT_M = 0.4; // the mesh rises as it rolls, to lie on the ground
constexpr double WOBBLE_IN_S = 0.05;  // to the peak roll
constexpr double WOBBLE_OUT_S = 0.2;  // back upright
constexpr int32 MASK_BITS = 32;       // animals beyond these have no bit in the game state
const FLinearColor KILL_NOTE(1.0f, 0.75f, 0.55f, 1.0f);
} // namespace

AKXAnimal::AKXAnimal()
{
    PrimaryActorTick.bCanEverTick = false;
    SetActorTickEnabled(false);

    USceneComponent* Root = CreateDefaultSubobject<USceneComponent>("Root");
    Root->SetMobility(EComponentMobility::Movable);
    SetRootComponent(Root);

    Box = CreateDefaultSubobject<UBoxComponent>("Box");
    Box->SetupAttachment(Root);
    Box->SetMobility(EComponentMobility::Movable);
    Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Box->SetCollisionObjectType(ECC_WorldStatic);
    Box->SetCollisionResponseToAllChannels(ECR_Block);
    Box->SetCanEverAffectNavigation(false);
}

void AKXAnimal::Setup(const FString& Name, UMaterialInterface* Material, const FVector& Point, double InYaw)
{
    bHorse = Name.StartsWith("horse", ESearchCase::IgnoreCase);
    Hp = bHorse ? HORSE_HP : COW_HP;
    Pos = Point;
    Yaw = InYaw;
    SetActorLocationAndRotation(KX::UEPoint(Point), FRotator(0.0, -Yaw * 180.0 / PI, 0.0));

    Mesh = KX::AddMesh(this, GetRootComponent(), KX::ModelMesh(Name), Material, FTransform::Identity, true);

    if (Box)
    {
        const double H = bHorse ? HORSE_HEIGHT_M : COW_HEIGHT_M;
        // Extents are half sizes in centimetres, and raising the centre by the half height puts
        // the bottom of the box on the ground. A horse gets 115 by 45 by 87.5.
        Box->SetBoxExtent(FVector(BOX_HALF_LENGTH_M, STANDING_HALF_WIDTH_M, H / 2.0) * 100.0);
        Box->SetRelativeLocation(FVector(BOX_FORWARD_M, 0.0, H / 2.0) * 100.0);
    }
}

void AKXAnimal::Step(double Dt)
{
    if (!Mesh)
        return;
    if (ToppleTime >= 0.0 && ToppleTime < TOPPLE_S)
    {
        // Clamped so that the last step lands on exactly P = 1; after that neither motion runs and
        // the animal stays down.
        ToppleTime = std::min(ToppleTime + Dt, TOPPLE_S);
        const double P = ToppleTime / TOPPLE_S;
        Roll(ToppleSide * (PI / 2.0) * KX::Bounce(P), TOPPLE_LIFT_M * P);
        return;
    }
    if (WobbleTime < 0.0)
        return;
    WobbleTime += Dt;
    double Theta = 0.0;
    // The roll grows to its peak in 0.05 s and fades over the next 0.2 s, so at 0.15 s half the
    // peak is left.
    if (WobbleTime < WOBBLE_IN_S)
        Theta = Wobble * WobbleTime / WOBBLE_IN_S;
    else if (WobbleTime < WOBBLE_IN_S + WOBBLE_OUT_S)
        Theta = Wobble * (1.0 - (WobbleTime - WOBBLE_IN_S) / WOBBLE_OUT_S);
    else
        WobbleTime = -1.0;
    Roll(Theta, Mesh->GetRelativeLocation().Z / 100.0);
}

void AKXAnimal::Roll(double Theta, double LiftM)
{
    Mesh->SetRelativeLocation(FVector(0.0, 0.0, LiftM * 100.0));
    // A roll about the X axis; the quaternion takes half the angle.
    Mesh->SetRelativeRotation(FQuat(std::sin(Theta / 2.0), 0.0, 0.0, std::cos(Theta / 2.0)));
}

void AKXAnimal::Hurt(double Amount, const FVector& At, AActor* Instigator)
{
    if (!bAlive || !AKXGameMode::Inst)
        return;
    Hp -= Amount;
    UKXScene* Scene = KX::Sc(this);
    if (Scene)
        Scene->Audio.PlayAt("tick", At, 2.0);

    if (Hp > 0.0)
    {
        WobbleTime = 0.0;
        Wobble = -0.07 + 0.14 * KX::Rng().Uniform();
        return;
    }

    double Side = 1.0;
    // Drawn before the branch, so a kill uses one random number here whether or not an instigator
    // decides the side.
    const double U = KX::Rng().Uniform();
    if (Instigator)
    {
        const FVector I = KX::PosOf(Instigator);
        // Side is 1 when the instigator stands to the animal's right, which at Yaw 0 is towards
        // +X; the fallen box then lies on the opposite side.
        Side = std::cos(Yaw) * (I.X - Pos.X) > std::sin(Yaw) * (I.Z - Pos.Z) ? 1.0 : -1.0;
    }
    else
        Side = U < 0.5 ? 1.0 : -1.0;
    Topple(Side);

    AKXGameState* State = KX::GS(this);
    if (Scene && State)
    {
        const int32 Index = Scene->Animals.Find(this);
        // Shifting a 32-bit value by 32 or more is undefined, so later animals fall without a bit.
        // Index 3 sets the value 8.
        if (Index >= 0 && Index < MASK_BITS)
        {
            State->AnimalsDown |= 1u << Index;
            if (Side < 0.0)
                State->AnimalsLeft |= 1u << Index;
        }
    }
    if (Scene && !(State && State->bOver))
        Scene->Say(FString::Printf("A %s has been killed", bHorse ? "horse" : "cow"), 2.5, KILL_NOTE);
}

void AKXAnimal::Topple(double Side)
{
    bAlive = false;
    ToppleSide = Side;
    ToppleTime = 0.0;
    // Cancels a running wobble, which would otherwise resume after the fall and roll the body
    // upright again.
    WobbleTime = -1.0;

    if (Box)
    {
        const double W = bHorse ? HORSE_FALLEN_WIDTH_M : COW_FALLEN_WIDTH_M;
        Box->SetBoxExtent(FVector(BOX_HALF_LENGTH_M, W / 2.0, FALLEN_HALF_HEIGHT_M) * 100.0);
        // Shifts the box by half its width so that one edge stays on the animal's centre line: a
        // horse with Side 1 covers 0 to -160 cm.
        Box->SetRelativeLocation(FVector(BOX_FORWARD_M, -Side * W / 2.0, FALLEN_HALF_HEIGHT_M) * 100.0);
    }
    if (UKXScene* Scene = KX::Sc(this))
    {
        Scene->Audio.PlayAt("clack", Pos, 4.0);
        Scene->Fx.Dust(Pos + FVector(0.0, 0.3, 0.0), KX::DIRT, 1.8, 10);
    }
}
