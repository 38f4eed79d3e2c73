#include "KXTank.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "KXScene.h"
#include "Audio/AudioComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

IMPLEMENT_CLASS(AKXTank, AActor)

namespace
{
constexpr double PI = 3.14159265358979323846;
constexpr double HULL_ABOVE_GROUND_M = 1.0; // the actor's location is the hull centre
const FVector HULL_HALF_CM(320.0, 160.0, 100.0);
const FVector TURRET_HALF_CM(130.0, 110.0, 50.0);
constexpr double TURRET_ABOVE_HULL_CM = 140.0;
const FRotator MODEL_TURN(0.0, -90.0, 0.0); // a model's +x to the tank's forward
const FLinearColor SPARK_COLOUR(1.0f, 0.85f, 0.5f, 1.0f);
constexpr double SPARK_CLANG_CHANCE = 0.35;

struct FTankSide
{
    const char* Stem;
    const char* Name;
    const char* Label;
    FVector Pivot;      // tank frame, metres
    double EnginePitch; // of the engine loop at rest
};
const FTankSide TANK_SIDES[2] = {
    {"tank_us", "Sherman", "M4 \xC2\xB7 75 mm", FVector(0.0, 1.97, -0.3), 0.9},
    {"tank_de", "Panzer IV", "Pz IV \xC2\xB7 75 mm", FVector(0.0, 1.67, -0.2), 0.8},
};

// Body box: query and physics on the vehicle channel, blocking only the bodies.
void SetVehicleCollision(UBoxComponent* Box)
{
    Box->SetMobility(EComponentMobility::Movable);
    Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Box->SetCollisionObjectType(ECC_GameTraceChannel3);
    Box->SetCollisionResponseToAllChannels(ECR_Ignore);
    Box->SetCollisionResponseToChannel(ECC_GameTraceChannel1, ECR_Block);
    Box->SetCollisionResponseToChannel(ECC_GameTraceChannel2, ECR_Block);
    Box->SetCollisionResponseToChannel(ECC_GameTraceChannel4, ECR_Block);
    Box->SetCanEverAffectNavigation(false);
}
} // namespace

AKXTank::AKXTank()
{
    PrimaryActorTick.bCanEverTick = false;
    SetActorTickEnabled(false);

    Hull = CreateDefaultSubobject<UBoxComponent>("Hull");
    Hull->SetBoxExtent(HULL_HALF_CM);
    SetVehicleCollision(Hull);
    SetRootComponent(Hull);

    UBoxComponent* Armour = CreateDefaultSubobject<UBoxComponent>("TurretArmour");
    Armour->SetupAttachment(Hull);
    Armour->SetBoxExtent(TURRET_HALF_CM);
    Armour->SetRelativeLocation(FVector(0.0, 0.0, TURRET_ABOVE_HULL_CM));
    SetVehicleCollision(Armour);
}

void AKXTank::Setup(int32 InTeam, const FVector& At, double InYaw)
{
    Team = InTeam;
    const FTankSide& Side = TANK_SIDES[Team != 0 ? 1 : 0];
    const FString Stem = Side.Stem;
    TankName = Side.Name;
    TankLabel = Side.Label;
    Pivot = Side.Pivot;

    Pos = FVector(At.X, 0.0, At.Z);
    Yaw = InYaw;
    SetActorLocationAndRotation(KX::UEPoint(Pos + FVector(0.0, HULL_ABOVE_GROUND_M, 0.0)),
                                FRotator(0.0, -Yaw * 180.0 / PI, 0.0));

    Body = NewObject<USceneComponent>(this, USceneComponent::StaticClass(), "Body");
    Body->SetMobility(EComponentMobility::Movable);
    Body->AttachToComponent(Hull ? static_cast<USceneComponent*>(Hull) : GetRootComponent(),
                            FAttachmentTransformRules::KeepRelativeTransform);
    Body->SetRelativeLocation(FVector(0.0, 0.0, -100.0 * HULL_ABOVE_GROUND_M));
    Body->RegisterComponent();

    UKXScene* Scene = KX::Sc(this);
    UMaterialInterface* Mat = Scene ? Scene->Mats[Team != 0 ? 1 : 0] : nullptr;
    const FTransform ModelXform(MODEL_TURN, FVector::ZeroVector);
    HullMesh = KX::AddMesh(this, Body, KX::ModelMesh(Stem + "_hull"), Mat, ModelXform, true);

    TurretPivot = NewObject<USceneComponent>(this, USceneComponent::StaticClass(), "TurretPivot");
    TurretPivot->SetMobility(EComponentMobility::Movable);
    TurretPivot->AttachToComponent(Body, FAttachmentTransformRules::KeepRelativeTransform);
    TurretPivot->SetRelativeLocation(KX::UEPoint(Pivot));
    TurretPivot->RegisterComponent();
    TurretMesh = KX::AddMesh(this, TurretPivot, KX::ModelMesh(Stem + "_turret"), Mat, ModelXform, true);

    const FVector M = KX::ModelInfo(Stem + "_turret").Muzzle;
    Muzzle = FVector(0.0, M.Y, -M.X);

    Agent.Grid = Scene ? &Scene->Grids[1] : nullptr;
    Agent.WaypointRadius = 2.0;
    Agent.ArriveRadius = 3.0;

    if (Scene)
        EngineSound = Scene->Audio.Start(FKXAudio::File("engine"), -8.0, Side.EnginePitch, true, Pos, 12.0,
                                         Hull, true, KX::Rng().Uniform());
}

void AKXTank::Step(double Dt)
{
    // The computer driver or the crew, the drive, the turret and the guns step here.
    (void)Dt;
}

void AKXTank::TakeHit(double Amount, const FVector& At, AActor* By)
{
    // The tank's damage and death come with its gunnery.
    (void)Amount;
    (void)At;
    (void)By;
}

void AKXTank::Spark(const FVector& At)
{
    UKXScene* Scene = KX::Sc(this);
    if (!Scene)
        return;
    const FVector N = (At - Pos).GetSafeNormal(1e-8);
    Scene->Fx.Puff(At, N + FVector(0.0, 1.0, 0.0), SPARK_COLOUR, 3);
    if (KX::Rng().Uniform() < SPARK_CLANG_CHANCE)
        Scene->Audio.PlayAt("clang", At, -6.0);
}
