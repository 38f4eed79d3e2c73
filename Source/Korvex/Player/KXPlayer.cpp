#include "KXPlayer.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXAiWeapons.h"
#include "Core/CommandLine.h"
#include "Framework/CameraComponent.h"
#include "KXAnimal.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayerController.h"
#include "KXPlayerMove.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"
#include "World/RemoteCall.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(AKXPlayer, ACharacter)

namespace
{
constexpr double CAPSULE_RADIUS_CM = 38.0;
constexpr double CAPSULE_HALF_HEIGHT_CM = 90.0;
constexpr double EYE_ABOVE_CENTRE_CM = 72.0;
constexpr double RED_FLASH_STEP = 0.45; // added by each hit
constexpr double RED_FLASH_MAX = 0.8;
constexpr double PI = 3.14159265358979323846;
constexpr double VIEW_FLASH_RADIUS_M = 0.07;
constexpr double VIEW_FLASH_STRETCH = 2.2; // along the barrel
const FLinearColor VIEW_LIGHT_COLOR(1.0f, 0.8f, 0.4f, 1.0f);
constexpr double VIEW_LIGHT_INTENSITY = 3.0;
constexpr double VIEW_LIGHT_RADIUS_M = 9.0;
const FVector GRENADE_IN_HAND_CM(3.0, 0.0, 3.0); // forward and up of the arm root
constexpr double FALL_SECONDS = 0.45;
constexpr double FALL_END = 0.5;     // the fall timer stops here
constexpr double FALL_LIFT_M = 0.16; // the fallen figure ends this much higher
constexpr double FLOAT_AFTER_SECONDS = 1.4;
constexpr double EYE_STANDING_M = 1.62;   // above the feet
constexpr double EYE_CROUCH_DROP_M = 0.7; // to 0.92 m crouched
constexpr double MAX_PITCH = 1.45;
constexpr double REGEN_AFTER_SECONDS = 8.0;
constexpr double REGEN_PER_SECOND = 3.0;
constexpr double STEP_EVERY_M = 3.4;
constexpr double TANK_REACH_M = 6.5;
constexpr double TRUCK_REACH_M = 8.0;
constexpr double SHOT_RANGE_M = 200.0;
constexpr double SUPPRESS_RADIUS_M = 5.0;
constexpr double MAX_KICK_OVER = 0.2; // the kick never exceeds the recoil plus this
constexpr double VIEW_FLASH_SECONDS = 0.04;
constexpr double FIGURE_FLASH_SECONDS = 0.05;
constexpr double FIRING_POSE_SECONDS = 1.2;
constexpr double HEAD_STANDING_M = 1.48; // above the feet a hit is a head hit
constexpr double HEAD_CROUCHED_M = 0.95;
constexpr double KILL_MARKER_SECONDS = 0.25;
constexpr double HIT_MARKER_SECONDS = 0.1;
// What a person's bullets can hit: the world, the other side's bodies, vehicles.
constexpr uint32 AMERICAN_SHOT_MASK = KX::RAY_WORLD | KX::RAY_GERMAN | KX::RAY_VEHICLE;
constexpr uint32 GERMAN_SHOT_MASK = KX::RAY_WORLD | KX::RAY_US_AI | KX::RAY_US_PERSON | KX::RAY_VEHICLE;
const FLinearColor BACK_BLAST(0.8f, 0.8f, 0.78f, 1.0f);

// "kxgod": read once per process.
bool IsGodMode()
{
    static const bool bGod = FParse::Param(FCommandLine::Get(), "kxgod");
    return bGod;
}

ECollisionChannel ChannelOfSide(int32 Side)
{
    return Side != 0 ? ECC_GameTraceChannel2 : ECC_GameTraceChannel4;
}

// The index of a side's tables (0 the Americans, 1 the Germans).
int32 SideIndex(int32 Side)
{
    return Side != 0 ? 1 : 0;
}

// The third-person figure for a side and a weapon, keys compared ignoring case.
FString FigureOf(int32 Side, const FString& WeaponKey)
{
    const auto Is = [&WeaponKey](const char* Key) { return WeaponKey.Equals(Key, ESearchCase::IgnoreCase); };
    const bool bGerman = Side != 0;
    if (Is("garand") || Is("g43"))
        return bGerman ? "de_g43" : "us_garand";
    if (Is("bazooka") || Is("schreck"))
        return bGerman ? "de_schreck" : "us_bazooka";
    if (Is("stg44"))
        return bGerman ? "de_stg44" : "us_bar";
    if (Is("bar") || Is("mg42"))
        return bGerman ? "de_mg42" : "us_bar";
    return bGerman ? "de_mp40" : "us_bar";
}

// The AI row of a figure's weapon: the figure name without its side prefix.
const FKXAiWeapon& FigureWeapon(const FString& FigureName)
{
    return *KX::AiWeapon(FigureName.Mid(3));
}

// A figure with a standing firing pose aims standing; any other kneels.
FString StandingPose(const FString& FigureName)
{
    return FigureWeapon(FigureName).bKneelChance ? "aim" : "kneel";
}

// A movable scene frame of Owner under Parent at a relative engine offset.
USceneComponent* MakeFrame(AActor* Owner, USceneComponent* Parent, const FVector& OffsetCm)
{
    USceneComponent* Frame = NewObject<USceneComponent>(Owner);
    Frame->SetMobility(EComponentMobility::Movable);
    if (Parent)
        Frame->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
    Frame->SetRelativeTransform(FTransform(FQuat::Identity, OffsetCm, FVector::OneVector));
    Frame->RegisterComponent();
    return Frame;
}

// The once-per-process test switches of the step; read on first use.
struct FStepSwitches
{
    bool bRead = false;
    bool bCrouch = false; // "kxcrouch": crouched all the time
    bool bDrive = false;  // "kxdrive": into the first own tank at the first chance; cleared then
    bool bBoard = false;  // "kxboard": aboard the truck whenever it may be boarded
};

FStepSwitches& StepSwitches()
{
    static FStepSwitches Switches;
    if (!Switches.bRead)
    {
        const char* Cmd = FCommandLine::Get();
        Switches.bRead = true;
        Switches.bCrouch = FParse::Param(Cmd, "kxcrouch");
        Switches.bDrive = FParse::Param(Cmd, "kxdrive");
        Switches.bBoard = FParse::Param(Cmd, "kxboard");
    }
    return Switches;
}

// A uniform draw of the shared generator, taken into a local by the caller
// so that the order of draws is the order of the statements.
double Draw()
{
    return KX::Rng().Uniform();
}

// A Gaussian deviation of deviation Sigma from two uniform draws.
double Deviation(double Sigma, double U1, double U2)
{
    return Sigma * std::sqrt(-2.0 * std::log(std::max(U1, 1e-9))) * std::cos(2.0 * PI * U2);
}

// Normalised the game's safe way: exactly unit stays, below 1e-8 squared is zero.
FVector SafeUnit(const FVector& V)
{
    const double LengthSq = V.SizeSquared();
    if (LengthSq == 1.0)
        return V;
    if (LengthSq < 1e-8)
        return FVector::ZeroVector;
    return V / std::sqrt(LengthSq);
}

double MoveToward(double Value, double Target, double MaxStep)
{
    if (std::abs(Target - Value) <= MaxStep)
        return Target;
    return Value < Target ? Value + MaxStep : Value - MaxStep;
}
} // namespace

void KXTest::ResetPersonSwitches()
{
    StepSwitches() = FStepSwitches();
}

AKXPlayer::AKXPlayer() : ACharacter(UKXPlayerMove::StaticClass())
{
    NetUpdateFrequency = 60.0f;
    bAlwaysRelevant = true;
    bReplicates = true;
    PrimaryActorTick.bCanEverTick = false;
    bUseControllerRotationPitch = false;
    bUseControllerRotationYaw = false;
    bUseControllerRotationRoll = false;

    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
    {
        Capsule->SetCapsuleSize(CAPSULE_RADIUS_CM, CAPSULE_HALF_HEIGHT_CM);
        Capsule->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Capsule->SetCollisionObjectType(ChannelOfSide(0));
        Capsule->SetCollisionResponseToAllChannels(ECR_Ignore);
        Capsule->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
        Capsule->SetCollisionResponseToChannel(ECC_GameTraceChannel3, ECR_Block);
        Capsule->SetCanEverAffectNavigation(false);
    }
    if (USceneComponent* Anchor = GetMesh())
        Anchor->PrimaryComponentTick.bCanEverTick = false;
    if (UCharacterMovementComponent* Move = GetCharacterMovement())
    {
        Move->JumpZVelocity = 820.0f;
        Move->MaxAcceleration = 7000.0f;
        Move->BrakingDecelerationWalking = 5000.0f;
        Move->GroundFriction = 8.0f;
        Move->AirControl = 0.35f;
        Move->GravityScale = 2.2449f;
        Move->MaxStepHeight = 35.0f;
        Move->SetWalkableFloorAngle(52.0f);
        Move->bOrientRotationToMovement = false;
    }
    Cam = CreateDefaultSubobject<UCameraComponent>("Cam");
    Cam->SetupAttachment(GetCapsuleComponent());
    Cam->SetRelativeLocation(FVector(0.0, 0.0, EYE_ABOVE_CENTRE_CM));
    Cam->SetFieldOfView(100.0f);
    Cam->bUsePawnControlRotation = false;
}

void AKXPlayer::EndPlay(EEndPlayReason::Type Reason)
{
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Players.Remove(this);
    ACharacter::EndPlay(Reason);
}

void AKXPlayer::SetBase(UPrimitiveComponent* NewBase, FName BoneName, bool bNotifyActor)
{
    const bool bNetworked = GetNetMode() != NM_Standalone;
    ACharacter::SetBase(bNetworked ? nullptr : NewBase, BoneName, bNotifyActor);
}

void AKXPlayer::OnEndCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust)
{
    ACharacter::OnEndCrouch(HalfHeightAdjust, ScaledHalfHeightAdjust);
    bCrouched = false;
    if (Cam)
        Cam->SetRelativeLocation(Cam->GetRelativeLocation() - FVector(0.0, 0.0, HalfHeightAdjust));
}

void AKXPlayer::OnStartCrouch(float HalfHeightAdjust, float ScaledHalfHeightAdjust)
{
    ACharacter::OnStartCrouch(HalfHeightAdjust, ScaledHalfHeightAdjust);
    bCrouched = true;
    if (Cam)
        Cam->SetRelativeLocation(Cam->GetRelativeLocation() + FVector(0.0, 0.0, HalfHeightAdjust));
}

void AKXPlayer::Setup(int32 Side, const FString& WeaponKey)
{
    bSetUp = true;
    Team = Side;
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionObjectType(ChannelOfSide(Side));

    UKXScene* Scene = KX::Sc(this);
    UMaterialInterface* BodyMat = Scene ? Scene->Mats[SideIndex(Team)] : nullptr;
    BuildViewmodel(BodyMat, Scene ? Scene->Fx.FlashMat : nullptr);

    const FString FigureName = FigureOf(Team, WeaponKey);
    Figure.Build(this, GetMesh(), FVector(0.0, -CAPSULE_HALF_HEIGHT_CM / 100.0, 0.0), BodyMat,
                 Scene ? Scene->Fx.FlashMat : nullptr, FigureName, StandingPose(FigureName), false);
    for (UStaticMeshComponent* Part : {Figure.ReadyMesh, Figure.PoseMesh, Figure.Flash})
        if (Part)
            Part->SetOwnerNoSee(true);

    Equip(WeaponKey);
    Mag = WeaponRow->Mag;
    Reserve = WeaponRow->bLauncher ? WeaponRow->Reserve - WeaponRow->Mag : 2 * WeaponRow->Reserve;
}

void AKXPlayer::BuildViewmodel(UMaterialInterface* BodyMat, UMaterialInterface* FlashMat)
{
    USceneComponent* Eye = Cam ? static_cast<USceneComponent*>(Cam) : GetRootComponent();
    ViewRoot = MakeFrame(this, Eye, KX::UEPoint(KX::VIEW_HIP));
    ViewGun = KX::AddMesh(this, ViewRoot, KX::ModelMesh("viewmodel"), BodyMat, FTransform::Identity);
    ViewHands = KX::AddMesh(this, ViewRoot, KX::ModelMesh("vm_g43_hands"), BodyMat, FTransform::Identity);
    ViewFlash = KX::AddMesh(this, ViewRoot, KX::SphereMesh(VIEW_FLASH_RADIUS_M, 12, 6), FlashMat,
                            FTransform::Identity, false);
    ViewLight = KX::AddLight(this, ViewFlash, VIEW_LIGHT_COLOR, VIEW_LIGHT_INTENSITY, VIEW_LIGHT_RADIUS_M,
                             FVector::ZeroVector);

    ArmRoot = MakeFrame(this, Eye, FVector::ZeroVector);
    UStaticMeshComponent* Arm =
        KX::AddMesh(this, ArmRoot, KX::ModelMesh("vm_arm"), BodyMat, FTransform::Identity);
    ViewGrenade = KX::AddMesh(this, ArmRoot, KX::ModelMesh(Team != 0 ? "grenade_de" : "grenade_us"), BodyMat,
                              FTransform(FQuat::Identity, GRENADE_IN_HAND_CM, FVector::OneVector));
    ViewOffset = KX::VIEW_HIP;

    for (UStaticMeshComponent* Part : {ViewHands, ViewFlash})
        if (Part)
            Part->SetVisibility(false);
    if (ViewLight)
        ViewLight->SetVisibility(false);
    if (ArmRoot)
        ArmRoot->SetVisibility(false, true);
    for (UStaticMeshComponent* Part : {ViewGun, ViewHands, ViewFlash, Arm, ViewGrenade})
        if (Part)
            Part->SetOnlyOwnerSee(true);
}

void AKXPlayer::Equip(const FString& WeaponKey)
{
    Weapon = WeaponKey;
    WeaponRow = &KX::PlayerWeapon(WeaponKey);
    const UKXScene* Scene = KX::Sc(this);
    const bool bGerman = WeaponRow->Side != 0;
    if (ViewGun)
    {
        ViewGun->SetStaticMesh(KX::ModelMesh(WeaponRow->Viewmodel));
        // A German gun keeps the German colour whoever carries it.
        if (Scene && Scene->Mats[bGerman ? 1 : SideIndex(Team)])
            ViewGun->SetMaterial(0, Scene->Mats[bGerman ? 1 : SideIndex(Team)]);
    }
    if (ViewHands)
    {
        ViewHands->SetVisibility(bGerman);
        if (bGerman)
        {
            ViewHands->SetStaticMesh(KX::ModelMesh(WeaponRow->Viewmodel + "_hands"));
            if (Scene && Scene->Mats[SideIndex(Team)])
                ViewHands->SetMaterial(0, Scene->Mats[SideIndex(Team)]);
        }
    }
    Muzzle = KX::ModelInfo(WeaponRow->Viewmodel).Muzzle;
    if (ViewFlash)
    {
        KX::FBasis Stretched;
        Stretched.Z = FVector(0.0, 0.0, VIEW_FLASH_STRETCH);
        ViewFlash->SetRelativeTransform(Stretched.ToUE(Muzzle));
    }
}

FVector AKXPlayer::Feet() const
{
    const UCapsuleComponent* Capsule = GetCapsuleComponent();
    const double HalfM = Capsule ? Capsule->GetUnscaledCapsuleHalfHeight() / 100.0 : 0.9;
    return KX::GamePoint(GetActorLocation()) - FVector(0.0, HalfM, 0.0);
}

void AKXPlayer::SetYaw(double InYaw)
{
    Yaw = InYaw;
    SetActorRotation(FRotator(0.0, -InYaw * 180.0 / 3.14159265358979323846, 0.0));
}

void AKXPlayer::Say(const FString& Text, double Seconds, const FLinearColor& Color)
{
    AKXPlayerController* PC = GetController<AKXPlayerController>();
    if (!PC)
        return;
    if (PC->IsLocalController())
    {
        PC->NoteText = Text;
        PC->NoteColor = Color;
        PC->NoteTime = Seconds;
    }
    else
        PC->ClientNote(Text, float(Seconds), Color);
}

bool AKXPlayer::KeyDown(const FKey& Key) const
{
    const AKXPlayerController* PC = GetController<AKXPlayerController>();
    return PC && PC->KeyDown(Key);
}

bool AKXPlayer::KeyPressed(const FKey& Key) const
{
    const AKXPlayerController* PC = GetController<AKXPlayerController>();
    return PC && PC->KeyPressed(Key);
}

void AKXPlayer::Hurt(double Amount, const FVector& Point, AActor* Instigator)
{
    (void)Point;
    if (!bAlive || bSheltered || !AKXGameMode::Inst || IsGodMode())
        return;
    Hp -= Amount;
    SinceHurt = 0.0;
    Shake = 1.0;
    if (AKXPlayerController* PC = GetController<AKXPlayerController>())
        PC->RedFlash = std::min(PC->RedFlash + RED_FLASH_STEP, RED_FLASH_MAX);
    if (Hp > 0.0)
        return;
    Hp = 0.0;
    bAlive = false;
    Fall();
    if (AKXGameMode::Inst)
        AKXGameMode::Inst->OnPlayerDied(this, Instigator);
}

void AKXPlayer::Fall()
{
    // No ray sees a dead person: his capsule becomes a plain pawn.
    if (UCapsuleComponent* Capsule = GetCapsuleComponent())
        Capsule->SetCollisionObjectType(ECC_Pawn);
    FallTime = 0.0;
}

void AKXPlayer::ServerStep(double Dt)
{
    // The server's step of a networked person: regeneration, view, weapon and death timers.
    (void)Dt;
}

void AKXPlayer::Step(double Dt)
{
    StepBody(Dt);
    if (!bAlive)
    {
        StepDead(Dt);
        return;
    }
    if (Tank && !IsValid(Tank))
        Tank = nullptr;
    if (Truck && !IsValid(Truck))
        Truck = nullptr;
    if (Tank)
    {
        StepDriving(Dt);
        return;
    }
    if (Truck)
    {
        StepRiding();
        return;
    }
    Regenerate(Dt);

    // Keys that move or act count only while the battle is live.
    const AKXGameState* State = KX::GS(this);
    const bool bLive = State && State->bActive;
    const auto Held = [this, bLive](const FKey& Key) { return bLive && KeyDown(Key) ? 1.0 : 0.0; };
    const double Right = Held(EKeys::D) - Held(EKeys::A);
    const double Back = Held(EKeys::S) - Held(EKeys::W);
    const bool bAimWanted = bLive && KeyDown(EKeys::RightMouseButton) && ReloadLeft <= 0.0;
    UKXPlayerMove* Move = Cast<UKXPlayerMove>(GetCharacterMovement());
    const bool bOnGround = Move && Move->IsMovingOnGround();

    // Crouching, and the eye easing between 1.62 m and 0.92 m above the feet.
    if (bLive && KeyPressed(EKeys::C))
        bCrouchToggle = !bCrouchToggle;
    if (bLive && (bCrouchToggle || StepSwitches().bCrouch || KeyDown(EKeys::LeftControl) ||
                  KeyDown(EKeys::RightControl)))
        Crouch();
    else
        UnCrouch();
    const double EyeTarget = bCrouched ? 1.0 : 0.0;
    if ((EyeTarget - CrouchBlend) * (EyeTarget - CrouchBlend) < 1e-8)
        CrouchBlend = EyeTarget;
    else
        CrouchBlend += std::clamp(12.0 * Dt, 0.0, 1.0) * (EyeTarget - CrouchBlend);
    const UCapsuleComponent* Capsule = GetCapsuleComponent();
    const double HalfCm = Capsule ? Capsule->GetUnscaledCapsuleHalfHeight() : CAPSULE_HALF_HEIGHT_CM;
    if (Cam)
        Cam->SetRelativeLocation(
            FVector(0.0, 0.0, (EYE_STANDING_M - EYE_CROUCH_DROP_M * CrouchBlend) * 100.0 - HalfCm));

    // Sprint only straight on or diagonally forward, neither aiming nor crouched.
    const bool bSprint =
        (KeyDown(EKeys::LeftShift) || KeyDown(EKeys::RightShift)) && Back < 0.0 && !bAimWanted && !bCrouched;
    if (Move)
    {
        Move->bWantsSprint = bSprint;
        Move->bAiming = bAimWanted;
    }
    if (GetNetMode() == NM_Client)
        if (AController* Owner = GetController())
            Owner->SetControlRotation(
                FRotator(FMath::RadiansToDegrees(Pitch), FMath::RadiansToDegrees(-Yaw), 0.0));

    if (std::abs(Right) > 0.0001 || std::abs(Back) > 0.0001)
    {
        const double S = std::sin(Yaw);
        const double C = std::cos(Yaw);
        const FVector Walk = SafeUnit(FVector(Right * C + Back * S, 0.0, Back * C - Right * S));
        AddMovementInput(KX::UEDir(Walk), 1.0f, false);
    }

    if (!bLive)
        StopJumping();
    else if (KeyPressed(EKeys::SpaceBar) && bCrouched)
        bCrouchToggle = false; // stands up instead of jumping
    else if (KeyPressed(EKeys::SpaceBar))
        Jump();
    else if (!KeyDown(EKeys::SpaceBar))
        StopJumping();

    const FVector Velocity = GetVelocity();
    const double Speed = std::sqrt(Velocity.X * Velocity.X + Velocity.Y * Velocity.Y) / 100.0;
    StepFootsteps(Dt, Speed, bOnGround);

    FireWait -= Dt;
    if (ReloadLeft > 0.0)
    {
        ReloadLeft -= Dt;
        if (ReloadLeft <= 0.0)
        {
            ReloadLeft = 0.0;
            const int32 Moved = std::max(0, std::min(WeaponRow->Mag - Mag, Reserve));
            Reserve -= Moved;
            Mag += Moved;
        }
    }
    else if (bLive && !(GetNetMode() == NM_Client && State->bOver))
    {
        if (StepActions(Dt, bSprint, Speed))
            return;
    }
    StepView(Dt, bAimWanted, bSprint, Speed, bOnGround);
}

void AKXPlayer::StepBody(double Dt)
{
    if (!bAlive)
    {
        if (FallTime < 0.0 || FallTime >= FALL_END)
            return;
        const double T = std::min((FallTime + Dt) / FALL_SECONDS, 1.0);
        Figure.Pitch = -(PI / 2.0) * KX::Bounce(T);
        Figure.Lift = FALL_LIFT_M * T;
        Figure.Apply(0.0);
        return;
    }
    if (!Figure.Root)
        return;
    SinceShot += Dt;
    if (Tank && !IsValid(Tank))
        Tank = nullptr;
    const bool bShown = Tank == nullptr;
    if (Figure.Root->IsVisible() != bShown)
    {
        Figure.Root->SetVisibility(bShown);
        if (Figure.ReadyMesh)
            Figure.ReadyMesh->SetVisibility(bShown && !Figure.bFiring);
        if (Figure.PoseMesh)
            Figure.PoseMesh->SetVisibility(bShown && Figure.bFiring);
    }
    if (Tank)
        return;

    FString FigureName = FigureOf(Team, Weapon);
    const FKXAiWeapon& Row = FigureWeapon(FigureName);
    FString Pose;
    if (!bCrouched)
    {
        Figure.bHoldPose = false;
        Pose = Row.bKneelChance ? "aim" : "kneel";
    }
    else
    {
        // A weapon without a kneeling pose kneels as the side's rifleman.
        if (!Row.bKneeling)
            FigureName = FigureOf(Team, "garand");
        Figure.bHoldPose = true;
        Pose = "kneel";
    }
    Figure.SetFigure(FigureName, Pose);
    double Speed = 0.0;
    if (!Truck)
    {
        const FVector Velocity = GetVelocity();
        Speed = std::sqrt(Velocity.X * Velocity.X + Velocity.Y * Velocity.Y) / 100.0;
    }
    const bool bFiring = Row.bKneelChance && (SinceShot < FIRING_POSE_SECONDS || Aim > 0.5 || bGunUp);
    Figure.Animate(Dt, Speed, bFiring);
}

void AKXPlayer::Look(double Dx, double Dy)
{
    // A non-finite movement never reaches the view: one NaN would poison every later shot.
    if (!std::isfinite(Dx) || !std::isfinite(Dy))
        return;
    if (bAlive)
    {
        const double K = 1.0 - 0.45 * Aim;
        const double NewYaw = Yaw - K * Dx;
        if (std::isfinite(NewYaw))
            Yaw = NewYaw;
        Pitch = std::clamp(Pitch + K * Dy, -MAX_PITCH, MAX_PITCH);
        SetYaw(Yaw);
        return;
    }
    const double NewDeadYaw = DeadYaw - Dx;
    if (std::isfinite(NewDeadYaw))
        DeadYaw = NewDeadYaw;
    Pitch = std::clamp(Pitch + Dy, bFloating ? -1.5 : -1.2, MAX_PITCH);
    if (bFloating && std::abs(Dx) + std::abs(Dy) > 0.002)
        bFloatLook = true;
}

void AKXPlayer::Shoot(double Speed)
{
    const KX::FPlayerWeaponRow& Row = *WeaponRow;
    UKXScene* Scene = KX::Sc(this);
    const bool bNetClient = GetNetMode() == NM_Client;
    --Mag;
    FireWait = Row.Interval;
    const double Spread = ShotSpread(Speed);

    const FVector AimDir = Cam ? KX::GameDir(Cam->GetForwardVector()) : KX::NEG_Z_AXIS;
    const FVector Eye = Cam ? KX::GamePoint(Cam->GetComponentLocation()) : Feet();
    FVector Dir;
    if (bNetClient)
        Dir = Stray(AimDir, Spread, Ammo.Seed, ShotsSent + 1); // the number the server gives this shot
    else
    {
        const double U1 = Draw();
        const double U2 = Draw();
        const double U3 = Draw();
        const double U4 = Draw();
        const FVector RightDir = Cam ? KX::GameDir(Cam->GetRightVector()) : KX::X_AXIS;
        const FVector UpDir = Cam ? KX::GameDir(Cam->GetUpVector()) : KX::UP;
        Dir = SafeUnit(AimDir + RightDir * Deviation(Spread, U1, U2) + UpDir * Deviation(Spread, U3, U4));
    }
    FVector End = Eye + Dir * SHOT_RANGE_M;
    const FVector MuzzleAt =
        ViewRoot ? KX::GamePoint(ViewRoot->GetComponentTransform().TransformPosition(KX::UEPoint(Muzzle)))
                 : Eye;
    const KX::FRayHit Hit =
        KX::Ray(GetWorld(), Eye, End, Team != 0 ? GERMAN_SHOT_MASK : AMERICAN_SHOT_MASK, this);
    if (Hit.bHit)
        End = Hit.Point;

    if (Row.bLauncher)
    {
        if (Scene)
        {
            Scene->Audio.PlayAt("rocket", Eye, 7.0);
            Scene->Fx.Dust(Eye - AimDir * 1.4, BACK_BLAST, 1.4, 6);
        }
    }
    else
    {
        if (Hit.bHit)
            HitWith(Hit, bNetClient);
        ++ShotsFired;
        // An American's shot that strikes anything on a defended level pins the Germans near it.
        if (!bNetClient && Team == 0 && Hit.bHit && Scene && Scene->Def.bDefended && AKXGameMode::Inst)
            AKXGameMode::Inst->Suppress(End, SUPPRESS_RADIUS_M);
        if (Scene)
        {
            Scene->Fx.Tracer(MuzzleAt, End);
            const FKXPcmRef Report = FKXAudio::Shot(Weapon);
            const double LevelU = Draw();
            const double PitchU = Draw();
            Scene->Audio.Start(Report, 9.0 + (3.0 * LevelU - 1.5), 0.9615385 + 0.0784615 * PitchU, false, Eye,
                               1.0);
        }
    }

    if (ViewFlash)
        ViewFlash->SetVisibility(true);
    if (ViewLight)
        ViewLight->SetVisibility(true);
    FlashLeft = VIEW_FLASH_SECONDS;
    SinceShot = 0.0;
    if (Figure.Flash)
        Figure.Flash->SetVisibility(true);
    Figure.FlashTime = FIGURE_FLASH_SECONDS;

    if (Weapon.Equals("garand", ESearchCase::IgnoreCase) && Mag <= 0 && Scene)
        Scene->Audio.PlayAt("ping", Eye, -4.0); // the empty clip flies out

    Kick = std::min(Kick + Row.Recoil, Row.Recoil + MAX_KICK_OVER);
    Pitch = std::min(Pitch + 0.007 * (1.0 - 0.4 * Aim), MAX_PITCH);
    const double YawU = Draw();
    SetYaw(Yaw + 0.006 * YawU - 0.003);

    if (bNetClient)
        SendShot(Eye, AimDir, Spread);
    else if (AKXGameMode* Director = AKXGameMode::Inst)
    {
        // A German's shot is heard where the Americans stand.
        FVector Heard = Feet();
        if (Team != 0)
            if (const AActor* Nearest = Director->NearestTarget(1, Heard))
                Heard = KX::PosOf(Nearest);
        Director->AlertEnemies(Heard);
        Director->SinceCombat = 0.0;
    }
    if (Mag <= 0 && Reserve > 0)
        StartReload();
}

double AKXPlayer::ShotSpread(double Speed) const
{
    double Spread = WeaponRow->Spread + Aim * (WeaponRow->AimSpread - WeaponRow->Spread);
    if (bCrouched)
        Spread *= 0.65;
    if (Speed > 4.0)
        Spread += 0.012;
    const UCharacterMovementComponent* Move = GetCharacterMovement();
    if (!Move || !Move->IsMovingOnGround())
        Spread += 0.02;
    return Spread;
}

FVector AKXPlayer::Stray(const FVector& Dir, double Spread, int32 Seed, int32 Shot)
{
    // Unsigned arithmetic: the seed may be negative and the sum wraps.
    const uint32 Mixed = uint32(Seed) + 7919u * uint32(Shot);
    KX::FRng Generator(uint64(Mixed) * 0x9E3779B97F4A7C15ull);
    const double U1 = Generator.Uniform();
    const double U2 = Generator.Uniform();
    const double U3 = Generator.Uniform();
    const double U4 = Generator.Uniform();
    FVector RightDir = FVector::CrossProduct(Dir, KX::UP);
    if (RightDir.SizeSquared() < 1e-6)
        RightDir = KX::X_AXIS;
    else
        RightDir = RightDir.GetSafeNormal();
    const FVector UpDir = FVector::CrossProduct(RightDir, Dir);
    return SafeUnit(Dir + RightDir * Deviation(Spread, U1, U2) + UpDir * Deviation(Spread, U3, U4));
}

void AKXPlayer::SendShot(const FVector& From, const FVector& Dir, double Spread)
{
    const AKXPlayerController* PC = GetController<AKXPlayerController>();
    const double When = PC ? PC->SeenTime() : 0.0;
    ++ShotsSent;
    ServerFire(FVector_NetQuantize100(KX::UEPoint(From)), FVector_NetQuantizeNormal(Dir), float(Spread),
               When);
}

void AKXPlayer::Hitmarker(bool bKill)
{
    AKXPlayerController* PC = GetController<AKXPlayerController>();
    if (!PC)
        return;
    if (!PC->IsLocalController())
    {
        PC->ClientHit(bKill);
        return;
    }
    PC->bHitKill = bKill;
    PC->HitTime = bKill ? KILL_MARKER_SECONDS : HIT_MARKER_SECONDS;
}

void AKXPlayer::StartReload()
{
    ReloadLeft = WeaponRow->Reload;
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clack", Cam ? KX::GamePoint(Cam->GetComponentLocation()) : Feet(), -6.0);
    if (GetNetMode() == NM_Client)
        ServerReload();
}

void AKXPlayer::ServerFire(const FVector_NetQuantize100& FromUE, const FVector_NetQuantizeNormal& InDir,
                           float Claimed, double When)
{
    KX_SEND_REMOTE(ServerFire, FromUE, InDir, Claimed, When);
}

void AKXPlayer::ServerReload()
{
    KX_SEND_REMOTE(ServerReload);
}

void AKXPlayer::ServerReload_Implementation()
{
    // The server checks and starts a client's reload here.
}

void AKXPlayer::ServerFire_Implementation(const FVector_NetQuantize100& FromUE,
                                          const FVector_NetQuantizeNormal& InDir, float Claimed, double When)
{
    // The server checks a client's shot, redraws its spread and resolves it here.
    (void)FromUE;
    (void)InDir;
    (void)Claimed;
    (void)When;
}

void AKXPlayer::StepRiding()
{
    if (!Cam)
        return;
    Cam->SetRelativeRotation(FRotator(FMath::RadiansToDegrees(Pitch), 0.0, 0.0));
    Cam->SetRelativeLocation(FVector(0.0, 0.0, EYE_ABOVE_CENTRE_CM));
}

void AKXPlayer::Regenerate(double Dt)
{
    SinceHurt += Dt;
    if (SinceHurt > REGEN_AFTER_SECONDS && Hp < 100.0)
        Hp = std::min(Hp + REGEN_PER_SECOND * Dt, 100.0);
}

void AKXPlayer::StepFootsteps(double Dt, double Speed, bool bOnGround)
{
    if (!bOnGround)
        return;
    StepDist += Speed * Dt;
    if (StepDist <= STEP_EVERY_M)
        return;
    StepDist = 0.0;
    const uint32 Variant = KX::Rng().Below(7) + 1;
    const double LevelU = Draw();
    const double PitchU = Draw();
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.Start(FKXAudio::File(FString::Printf("step_%u", Variant)), -18.0 + (6.0 * LevelU - 3.0),
                           0.9 + 0.22 * PitchU, false, Feet(), 1.0);
}

bool AKXPlayer::StepActions(double Dt, bool bSprint, double Speed)
{
    UKXScene* Scene = KX::Sc(this);
    const FVector At = Feet();
    const auto Across = [&At](const FVector& P) { return std::hypot(P.X - At.X, P.Z - At.Z); };

    // The last own live tank of the list within reach is the one E climbs into.
    TankInReach = nullptr;
    if (Scene)
        for (AKXTank* Each : Scene->Tanks)
            if (IsValid(Each) && Each->Team == Team && Each->bAlive && Across(Each->Pos) < TANK_REACH_M)
                TankInReach = Each;

    FStepSwitches& Switches = StepSwitches();
    if (Switches.bDrive && Scene)
        for (AKXTank* Each : Scene->Tanks)
            if (IsValid(Each) && Each->Team == Team && Each->bAlive)
            {
                Switches.bDrive = false;
                Mount(Each);
                return true;
            }

    AKXTruck* Ride = Scene && IsValid(Scene->Truck) ? Scene->Truck : nullptr;
    const bool bBoardable = Ride && Ride->State == 1 && !Ride->bArrival;
    bNearTruck = bBoardable && Across(Ride->Pos) < TRUCK_REACH_M;
    if (bBoardable && ThrowTime <= 0.0 && (Switches.bBoard || (bNearTruck && KeyPressed(EKeys::E))))
    {
        Board(Ride);
        return true;
    }
    if (LootTarget && !IsValid(LootTarget))
        LootTarget = nullptr;
    if (TankInReach && !LootTarget && !bNearTruck && KeyPressed(EKeys::E) && ThrowTime <= 0.0)
    {
        Mount(TankInReach);
        return true;
    }
    Loot(Dt);

    // A button still held from before a vehicle does not fire.
    const bool bPress = KeyPressed(EKeys::LeftMouseButton);
    bool bTrigger = false;
    if (bPress)
        bTrigger = bTriggerHeld = true;
    else if (KeyDown(EKeys::LeftMouseButton))
        bTrigger = bTriggerHeld;
    else
        bTriggerHeld = false;

    if (KeyPressed(EKeys::R) && Mag < WeaponRow->Mag && Reserve > 0)
        StartReload();
    else if (bTrigger && FireWait <= 0.0 && !bSprint && ThrowTime <= 0.0)
    {
        if (Mag < 1)
        {
            if (bPress && Scene)
                Scene->Audio.PlayAt("click", Cam ? KX::GamePoint(Cam->GetComponentLocation()) : At, 0.0);
            if (Reserve > 0)
                StartReload();
        }
        else if (bPress || WeaponRow->bAuto)
            Shoot(Speed);
    }
    if (KeyPressed(EKeys::G) && Grenades > 0 && ThrowTime <= 0.0)
        StartThrow();
    return false;
}

void AKXPlayer::StepView(double Dt, bool bAimWanted, bool bSprint, double Speed, bool bOnGround)
{
    Aim = MoveToward(Aim, bAimWanted ? 1.0 : 0.0, 7.0 * Dt);
    Kick += std::clamp(12.0 * Dt, 0.0, 1.0) * (0.0 - Kick);
    Shake = MoveToward(Shake, 0.0, 2.5 * Dt);
    if (Cam)
    {
        const double ViewPitch = Pitch + 0.25 * Kick + 0.06 * Shake * std::sin(45.0 * SinceHurt);
        const double ViewRoll = 0.07 * Shake * std::sin(37.0 * SinceHurt);
        Cam->SetRelativeRotation(
            FRotator(FMath::RadiansToDegrees(ViewPitch), 0.0, FMath::RadiansToDegrees(ViewRoll)));
    }
    SetFieldOfView();

    // The viewmodel: hip to sights, walking bob, recoil, the reload's dip, the sprint's turn.
    if (Speed > 0.5 && bOnGround)
        BobPhase += 1.5 * Speed * Dt;
    const FVector Hip = KX::VIEW_HIP;
    const FVector Sights = KX::VIEW_AIMED;
    const double BobK = 1.0 - 0.85 * Aim;
    FVector Target(Hip.X + Aim * (Sights.X - Hip.X) + 0.012 * std::sin(BobPhase) * BobK,
                   Hip.Y + Aim * (Sights.Y - Hip.Y) + 0.012 * std::abs(std::cos(BobPhase)) * BobK,
                   Hip.Z + Aim * (Sights.Z - Hip.Z) + 0.35 * Kick);
    if (ReloadLeft > 0.0)
        Target.Y += 0.22 * std::sin(-PI * std::clamp(ReloadLeft / WeaponRow->Reload, 0.0, 1.0));
    double TurnTarget = 0.0;
    if (bSprint)
    {
        Target += FVector(-0.05, -0.05, 0.05);
        TurnTarget = 0.5;
    }
    ViewOffset += (Target - ViewOffset) * std::min(18.0 * Dt, 1.0);
    ViewKick = 0.5 * Kick;
    AnimateThrow(Dt);
    ViewTurn += std::min(10.0 * Dt, 1.0) * (TurnTarget - ViewTurn);
    if (ViewRoot)
        ViewRoot->SetRelativeLocationAndRotation(
            KX::UEPoint(ViewOffset),
            FRotator(FMath::RadiansToDegrees(ViewKick), FMath::RadiansToDegrees(-ViewTurn), 0.0));
    StepFlash(Dt);
}

void AKXPlayer::StepFlash(double Dt)
{
    if (FlashLeft <= 0.0)
        return;
    FlashLeft -= Dt;
    if (FlashLeft > 0.0)
        return;
    if (ViewFlash)
        ViewFlash->SetVisibility(false);
    if (ViewLight)
        ViewLight->SetVisibility(false);
}

void AKXPlayer::SetFieldOfView()
{
    if (!Cam)
        return;
    int32 Width = 0;
    int32 Height = 0;
    if (const APlayerController* PC = GetController<APlayerController>())
        PC->GetViewportSize(Width, Height);
    const double Aspect = Width > 1 && Height > 1 ? double(Width) / double(Height) : 16.0 / 9.0;
    const double Vertical = FMath::DegreesToRadians(72.0 - 26.0 * Aim);
    Cam->SetFieldOfView(float(FMath::RadiansToDegrees(2.0 * std::atan(Aspect * std::tan(Vertical / 2.0)))));
}

void AKXPlayer::HitWith(const KX::FRayHit& Hit, bool bNetClient)
{
    UKXScene* Scene = KX::Sc(this);
    const auto Impact = [Scene, &Hit]()
    {
        if (!Scene)
            return;
        Scene->Fx.Puff(Hit.Point, Hit.Normal, KX::DIRT, 5);
        Scene->Fx.Dust(Hit.Point, KX::DIRT, 0.7, 4);
    };
    AKXSoldier* Soldier = Cast<AKXSoldier>(Hit.Actor);
    AKXPlayer* Person = Cast<AKXPlayer>(Hit.Actor);
    if (bNetClient)
    {
        // The server decides what a body took; the world shows its dirt at once.
        if (!Soldier && !Person && !Cast<AKXAnimal>(Hit.Actor))
            Impact();
        return;
    }
    const KX::FPlayerWeaponRow& Row = *WeaponRow;
    if (Soldier)
    {
        ++Hits;
        const bool bHead = Hit.Point.Y - Soldier->Feet().Y > HEAD_STANDING_M - 0.38 * Soldier->Figure.Kneel;
        Soldier->Hurt(bHead ? Row.HeadDamage : Row.BodyDamage, Hit.Point, this);
        Hitmarker(!Soldier->bAlive);
        return;
    }
    if (Person)
    {
        ++Hits;
        const bool bHead =
            Hit.Point.Y - Person->Feet().Y > (Person->bCrouched ? HEAD_CROUCHED_M : HEAD_STANDING_M);
        Person->Hurt(bHead ? Row.HeadDamage : Row.BodyDamage, Hit.Point, this);
        Hitmarker(!Person->bAlive);
        return;
    }
    if (!KX::Hurt(Hit.Actor, Row.BodyDamage, Hit.Point, this))
        Impact();
}

void AKXPlayer::StepDead(double Dt)
{
    DeadTime += Dt;
    FallTime = std::min(FallTime + Dt, FALL_END);
    const AKXGameState* State = KX::GS(this);
    if (State && State->bTeamBattle && DeadTime > FLOAT_AFTER_SECONDS)
    {
        StepFloat(Dt);
        return;
    }
    if (!Cam)
        return;
    // The death camera drops to 0.45 m in 0.5 s, rolling over, and levels out again.
    const double M = 2.0 * FallTime;
    const double U = std::clamp((DeadTime - 0.9) / 0.9, 0.0, 1.0);
    const double Roll = 1.2 * M * (1.0 - U * U * (3.0 - 2.0 * U));
    const UCapsuleComponent* Capsule = GetCapsuleComponent();
    const double HalfCm = Capsule ? Capsule->GetUnscaledCapsuleHalfHeight() : CAPSULE_HALF_HEIGHT_CM;
    Cam->SetRelativeRotation(FRotator(FMath::RadiansToDegrees(Pitch), FMath::RadiansToDegrees(-DeadYaw),
                                      FMath::RadiansToDegrees(Roll)));
    Cam->SetRelativeLocation(FVector(0.0, 0.0, (EYE_STANDING_M - 1.17 * KX::Bounce(M)) * 100.0 - HalfCm));
}

void AKXPlayer::StepFloat(double Dt)
{
    // The floating spectator camera of a dead person in a team battle glides and flies here.
    (void)Dt;
}

void AKXPlayer::StepDriving(double Dt)
{
    // The driver's keys, camera and guns step the tank here.
    (void)Dt;
}

void AKXPlayer::Loot(double Dt)
{
    // The scan for a dead soldier's weapon and the E swap run here.
    (void)Dt;
}

void AKXPlayer::Mount(AKXTank* InTank)
{
    // Climbing into an own tank starts here.
    (void)InTank;
}

void AKXPlayer::Board(AKXTruck* InTruck)
{
    // Climbing aboard the truck starts here.
    (void)InTruck;
}

void AKXPlayer::Alight(const FVector& AtFeet, double AtYaw)
{
    // Getting off the truck happens here.
    (void)AtFeet;
    (void)AtYaw;
}

void AKXPlayer::StartThrow()
{
    // A grenade throw starts here.
}

void AKXPlayer::AnimateThrow(double Dt)
{
    // The throwing arm's swing and the grenade's release step here.
    (void)Dt;
}

IMPLEMENT_REMOTE_CALL(AKXPlayer, ServerFire, Server, true)
IMPLEMENT_REMOTE_CALL(AKXPlayer, ServerReload, Server, true)
