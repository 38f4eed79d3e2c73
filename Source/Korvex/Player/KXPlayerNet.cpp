// A person (AKXPlayer) across the network: what of the body replicates,
// the client's reactions to it, and a client's set-up and presentation of a
// replicated person. The owner's counts follow the server's ammunition
// record less what the owner has sent that the server has not yet processed.

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Framework/CameraComponent.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"

#include <cmath>

namespace
{
constexpr double PI = 3.14159265358979323846;
constexpr double SWAP_DIP_M = 0.35;
constexpr double SWAP_FIRE_LOCK = 0.3;
constexpr double RED_FLASH_STEP = 0.45;
constexpr double RED_FLASH_MAX = 0.8;
constexpr double FALL_END = 0.5;

// Shots or throws sent that the server has not yet counted; the counts wrap.
int32 InFlight(int32 Sent, int32 Processed)
{
    return std::max(0, int32(uint32(Sent) - uint32(Processed)));
}
} // namespace

void AKXPlayer::GetLifetimeReplicatedProps(TArray<FLifetimeProperty>& OutLifetimeProps) const
{
    ACharacter::GetLifetimeReplicatedProps(OutLifetimeProps);
    DOREPLIFETIME(AKXPlayer, Team);
    DOREPLIFETIME_WITH_NOTIFY(AKXPlayer, Weapon, OnRep_Weapon);
    DOREPLIFETIME(AKXPlayer, Nick);
    DOREPLIFETIME_WITH_NOTIFY(AKXPlayer, Hp, OnRep_Hp);
    DOREPLIFETIME_WITH_NOTIFY(AKXPlayer, bAlive, OnRep_Alive);
    DOREPLIFETIME(AKXPlayer, bGunUp);
    DOREPLIFETIME_CONDITION_NOTIFY(AKXPlayer, Ammo, COND_OwnerOnly, OnRep_Ammo);
}

void AKXPlayer::OnRep_Weapon()
{
    if (!bSetUp)
        return;
    Equip(Weapon);
    ReloadLeft = 0.0;
    FireWait = SWAP_FIRE_LOCK;
    ViewOffset.Y -= SWAP_DIP_M;
    if (UKXScene* Scene = KX::Sc(this))
        Scene->Audio.PlayAt("clack", Feet() + FVector(0.0, 1.2, 0.0), -4.0);
}

void AKXPlayer::OnRep_Hp(double Was)
{
    if (!bSetUp || !(Was > Hp))
        return;
    SinceHurt = 0.0;
    Shake = 1.0;
    Figure.Flinch = 1.0;
    if (!IsLocallyControlled())
        return;
    if (UKXScene* Scene = KX::Sc(this))
    {
        const FVector Eye = Cam ? KX::GamePoint(Cam->GetComponentLocation()) : Feet();
        Scene->Audio.PlayAt("clack", Eye, 3.0);
        Scene->Audio.PlayAt("tick", Eye, 6.0);
    }
    if (AKXPlayerController* PC = GetController<AKXPlayerController>())
        PC->RedFlash = std::min(PC->RedFlash + RED_FLASH_STEP, RED_FLASH_MAX);
}

void AKXPlayer::OnRep_Alive()
{
    if (bSetUp && !bAlive)
        Fall();
}

void AKXPlayer::OnRep_Ammo()
{
    if (!bSetUp || Ammo.Shot < 0)
        return;
    Mag = std::max(0, Ammo.Mag - InFlight(ShotsSent, Ammo.Shot));
    Reserve = Ammo.Reserve;
    Grenades = std::max(0, Ammo.Grenades - InFlight(ThrowsSent, Ammo.Throw));
    EnemyGrenades = std::min(Ammo.Cap, Grenades);
}

bool AKXPlayer::NetSetup()
{
    if (bSetUp)
        return true;
    UKXScene* Scene = KX::Sc(this);
    if (Weapon.IsEmpty() || !Scene || !Scene->bBuilt)
        return false;
    // The weapon key arrived from the server: Setup falls back to the default
    // row and figure for a key it does not know.
    Setup(Team, Weapon);
    Yaw = -GetActorRotation().Yaw * PI / 180.0;
    if (!Scene->Players.Contains(this))
        Scene->Players.Add(this);
    OnRep_Ammo();
    if (!bAlive)
        Fall();
    return true;
}

void AKXPlayer::RemoteStep(double Dt)
{
    Yaw = -GetActorRotation().Yaw * PI / 180.0;
    StepBody(Dt);
    if (!bAlive)
    {
        DeadTime += Dt;
        FallTime = std::min(FallTime + Dt, FALL_END);
        return;
    }
    if (!Figure.bStepped)
        return;
    UKXScene* Scene = KX::Sc(this);
    if (!Scene)
        return;
    const int32 Step = int32(KX::Rng().Next() % 7u) + 1;
    const double LevelU = KX::Rng().Uniform();
    const double PitchU = KX::Rng().Uniform();
    Scene->Audio.Start(FKXAudio::File(FString::Printf("step_%d", Step)), -17.0 + 6.0 * LevelU,
                       0.9 + 0.22 * PitchU, true, Feet(), 3.0);
}
