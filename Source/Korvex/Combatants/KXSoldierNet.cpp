// An AI soldier on a remote client (AKXSoldier): set up once from what has
// been replicated, then only presented: heading, walk, footsteps and the
// fall. No soldier logic runs on a client.

#include "Assets/KXAudio.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXAiWeapons.h"
#include "KXScene.h"
#include "KXSoldier.h"

#include <cmath>

namespace
{
constexpr double PI = 3.14159265358979323846;
} // namespace

bool AKXSoldier::NetSetup()
{
    if (bFigureBuilt)
        return true;
    UKXScene* Scene = KX::Sc(this);
    if (Weapon.IsEmpty() || !Scene || !Scene->bBuilt)
        return false;
    // A key the weapon table does not know (a hostile server's, perhaps not
    // even a file name) shows the side's default figure, so no new model is
    // ever looked up by a name the server made up.
    WeaponRow = KX::AiWeapon(Weapon);
    if (!KX::IsSafeKey(Weapon) || !Weapon.Equals(WeaponRow->Key, ESearchCase::IgnoreCase))
    {
        Weapon = Team != 0 ? "g43" : "garand";
        WeaponRow = KX::AiWeapon(Weapon);
    }
    BuildFigure();
    if (!Scene->Soldiers.Contains(this))
        Scene->Soldiers.Add(this);
    TArray<AKXSoldier*>& Side = Scene->TeamSoldiers[Team != 0 ? 1 : 0];
    if (!Side.Contains(this))
        Side.Add(this);
    if (bWounded)
        OnRep_Wounded();
    if (!bAlive)
        Fall();
    return true;
}

void AKXSoldier::RemoteStep(double Dt)
{
    if (const USceneComponent* Root = GetRootComponent())
        Yaw = -Root->GetComponentRotation().Yaw * PI / 180.0;
    if (!bAlive)
    {
        StepFall(Dt);
        return;
    }
    const FVector Velocity = GetVelocity();
    const double Speed = std::sqrt(Velocity.X * Velocity.X + Velocity.Y * Velocity.Y) / 100.0;
    Figure.Animate(Dt, Speed, bAiming);
    if (!Figure.bStepped)
        return;
    UKXScene* Scene = KX::Sc(this);
    if (!Scene)
        return;
    const int32 Step = int32(KX::Rng().Next() % 7u) + 1;
    const double LevelU = KX::Rng().Uniform();
    const double PitchU = KX::Rng().Uniform();
    Scene->Audio.Start(FKXAudio::File(FString::Printf("step_%d", Step)), -19.0 + 6.0 * LevelU,
                       0.9 + 0.22 * PitchU, true, Feet(), 3.0);
}
