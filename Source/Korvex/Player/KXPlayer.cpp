#include "KXPlayer.h"

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Framework/CameraComponent.h"
#include "KXGameMode.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>

IMPLEMENT_CLASS(AKXPlayer, ACharacter)

namespace
{
constexpr double CAPSULE_RADIUS_CM = 38.0;
constexpr double CAPSULE_HALF_HEIGHT_CM = 90.0;
constexpr double EYE_ABOVE_CENTRE_CM = 72.0;
constexpr double RED_FLASH_STEP = 0.45; // added by each hit
constexpr double RED_FLASH_MAX = 0.8;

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
} // namespace

AKXPlayer::AKXPlayer()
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
    Equip(WeaponKey);
    Mag = WeaponRow->Mag;
    Reserve = WeaponRow->bLauncher ? WeaponRow->Reserve - WeaponRow->Mag : 2 * WeaponRow->Reserve;
}

void AKXPlayer::Equip(const FString& WeaponKey)
{
    Weapon = WeaponKey;
    WeaponRow = &KX::PlayerWeapon(WeaponKey);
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
