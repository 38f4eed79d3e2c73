// The AI soldier's fire: the burst-and-pause rhythm with the rules for
// pinned soldiers and rocket men, and the single shot with its aim, spread,
// trace, damage, effects and shown event. Server only; game metres,
// radians; ranges on the ground plane. Every random number comes from
// KX::Rng, one draw at a time in the order written.

#include "KXSoldier.h"

#include "Assets/KXAudio.h"
#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXAiWeapons.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXTank.h"
#include "Render/StaticMeshComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double NEAR_RANGE = 14.0;         // team battle: pinned soldiers nearer fire as usual
constexpr double TEAM_PINNED_HOLD = 0.1;    // team battle: chance a pinned soldier holds fire
constexpr double HOLD_VS_SOLDIER = 0.65;    // without a game instance
constexpr double HOLD_VS_PERSON = 0.325;    // without a game instance
constexpr double ROCKET_MIN_RANGE = 8.0;    // metres
constexpr double ROCKET_VS_SOLDIER = 26.0;  // a defending German's rocket at AI soldiers
constexpr double ROCKET_REFUSED_WAIT = 1.0; // seconds before a refused rocket man asks again
constexpr double FACING_LIMIT = 0.3;        // radians off the target a burst may start
constexpr double EYE_HEIGHT = 1.5;          // metres above the feet
constexpr double SHOT_LENGTH = 90.0;        // metres
constexpr double FLASH_SECONDS = 0.05;
constexpr double MOVING_SPREAD = 0.03;     // radians added above 1 m/s
constexpr double PIN_SPREAD_DEFAULT = 4.2; // without a game instance
constexpr double SUPPRESS_TEAM = 5.0;      // metres around the target
constexpr double SUPPRESS_CAMPAIGN = 16.0;
constexpr uint32 US_SHOT_MASK = KX::RAY_WORLD | KX::RAY_GERMAN | KX::RAY_VEHICLE;
constexpr uint32 DE_SHOT_MASK = KX::RAY_WORLD | KX::RAY_US_AI | KX::RAY_US_PERSON | KX::RAY_VEHICLE;
const FLinearColor BACK_BLAST(0.8f, 0.8f, 0.78f, 1.0f);

const FKXAiWeapon& RowOf(const AKXSoldier& Soldier)
{
    // WeaponRow is used when it has been set; otherwise the row is looked up by the weapon's key
    // on each call.
    return Soldier.WeaponRow ? *Soldier.WeaponRow : *KX::AiWeapon(Soldier.Weapon);
}

bool IsDefended(const UKXScene* Scene)
{
    return Scene && Scene->Def.bDefended;
}
} // namespace

// BurstLeft tells the two states apart. Below 1 he pauses, and PauseTimer must run out and the
// hold, rocket and facing rules pass before a new burst is set up. From 1 up he fires, one
// FireOnce at most per call.
void AKXSoldier::Combat(double Dt)
{
    const AActor* Enemy = Target.Get();
    if (!Enemy)
    {
        // Losing the target drops the rest of the burst without setting a new pause, so a new
        // target can be engaged as soon as the rules below allow.
        BurstLeft = 0;
        return;
    }
    // Neither timer runs during WindUp, and a burst under way keeps its remaining shots.
    if (WindUp > 0.0)
        return;
    const FKXAiWeapon& Row = RowOf(*this);

    if (BurstLeft < 1)
    {
        PauseTimer -= Dt;
        if (PauseTimer > 0.0)
            return;
        const AKXGameMode* Director = AKXGameMode::Inst;
        const UKXGameInstance* Instance = Director ? Director->Gi : nullptr;
        const AKXGameState* State = KX::GS(this);
        const bool bTeamBattle = State && State->bTeamBattle;
        const FVector F = Feet();
        const FVector T = KX::PosOf(Enemy);
        const double Range = KX::GroundDist(F, T);
        const bool bAtPerson = Cast<AKXPlayer>(Enemy) != nullptr;

        // A pinned rocket man holds without a draw; others hold by chance. With PinHold() at 0.4
        // in the campaign, that is 0.5 against a soldier (the floor) and 0.2 against a player.
        if (PinnedTime > 0.0 && !(bTeamBattle && Range < NEAR_RANGE))
        {
            bool bHold = Row.bRocket;
            if (!bHold)
            {
                double Chance = TEAM_PINNED_HOLD;
                if (!bTeamBattle && !bAtPerson)
                    Chance = Instance ? std::max(Instance->PinHold(), 0.5) : HOLD_VS_SOLDIER;
                else if (!bTeamBattle)
                    Chance = Instance ? Instance->PinHold() * 0.5 : HOLD_VS_PERSON;
                bHold = KX::Rng().Uniform() < Chance;
            }
            if (bHold)
            {
                PauseTimer = 0.8 + 0.8 * KX::Rng().Uniform();
                return;
            }
        }
        // The far limit concerns AI soldiers only: on a defended level a German still fires at
        // players and tanks beyond 26 m.
        if (Row.bRocket &&
            (Range < ROCKET_MIN_RANGE ||
             (Team != 0 && IsDefended(KX::Sc(this)) && Cast<AKXSoldier>(Enemy) && Range > ROCKET_VS_SOLDIER)))
        {
            PauseTimer = ROCKET_REFUSED_WAIT;
            return;
        }
        if (Range >= 0.1)
        {
            // Yaw 0 faces -Z, so forward is (-sin, -cos) and Dot is the cosine of the angle to the
            // target. The clamp keeps a rounded 1.0000001 from turning acos into NaN. Failing here
            // sets no pause, so all the rules, with the pinned draw, are run again next call.
            const double Dot = (-std::sin(Yaw) * (T.X - F.X) - std::cos(Yaw) * (T.Z - F.Z)) / Range;
            if (std::acos(std::clamp(Dot, -1.0, 1.0)) >= FACING_LIMIT)
                return; // his movement turns him first
        }
        BurstLeft = Row.BurstMin;
        // Both ends are included: 3 to 5 gives 3 plus 0, 1 or 2. The test also keeps the modulus
        // from being zero, and equal limits use up no random number.
        if (Row.BurstMax > Row.BurstMin)
            BurstLeft += int32(KX::Rng().Next() % uint32(Row.BurstMax - Row.BurstMin + 1));
        // The first shot falls on the next call, since this one returns.
        ShotTimer = 0.0;
        return;
    }

    ShotTimer -= Dt;
    if (ShotTimer > 0.0)
        return;
    // FireOnce must run before the count drops, because its machine-gun test compares BurstLeft
    // with this shot still included.
    FireOnce();
    BurstLeft -= 1;
    // The timer is set, not added to, so overshoot is lost: an interval of 0.1 s with steps of
    // 0.03 s fires every fourth step, 0.12 s apart.
    ShotTimer = Row.Interval;
    if (BurstLeft == 0)
        PauseTimer = Row.PauseMin + (Row.PauseMax - Row.PauseMin) * KX::Rng().Uniform();
}

void AKXSoldier::FireOnce()
{
    AActor* Enemy = Target.Get();
    if (!Enemy)
        return;
    AKXGameMode* Director = AKXGameMode::Inst;
    UKXScene* Scene = KX::Sc(this);
    AKXGameState* State = KX::GS(this);
    const UKXGameInstance* Instance = Director ? Director->Gi : nullptr;
    const FKXAiWeapon& Row = RowOf(*this);
    const bool bTeamBattle = State && State->bTeamBattle;
    const bool bDefended = IsDefended(Scene);
    const bool bAiSide = Director && Team == Director->AiSide;

    Figure.SetFiring(true);
    if (Director)
        Director->SinceCombat = 0.0;

    const FVector F = Feet();
    // Bullets are traced from the eye E, while the tracer, sounds and rocket start at the muzzle
    // M.
    const FVector E = F + FVector(0.0, EYE_HEIGHT, 0.0);
    const FVector M = Figure.MuzzleG();
    const FVector T = KX::PosOf(Enemy);
    const double Range = KX::GroundDist(F, T);
    const AKXSoldier* AtSoldier = Cast<AKXSoldier>(Enemy);
    const AKXPlayer* AtPerson = Cast<AKXPlayer>(Enemy);
    const bool bAtCoveredHolder = AtSoldier && AtSoldier->IsCoveredHolder(F);
    auto ShowFlash = [this]()
    {
        if (Figure.Flash)
            Figure.Flash->SetVisibility(true, true);
        Figure.FlashTime = FLASH_SECONDS;
    };

    if (Row.bRocket)
    {
        // For rockets Sigma is metres of scatter at the target, not an angle. A German firing at a
        // soldier 21 m away on a defended level gets 0.8 * 1.5 = 1.2.
        double Sigma = 0.8;
        if (AtSoldier && bDefended)
            Sigma = Team == 0 ? (bAtCoveredHolder ? 2.6 : 0.8) : 0.8 * std::max(1.0, Range / 14.0);
        // Each draw has its own statement because C++ leaves the evaluation order of function
        // arguments open.
        const double N1 = KX::Rng().Gauss();
        const double N2 = KX::Rng().Gauss();
        FVector P(T.X + Sigma * N1, T.Y + 0.5, T.Z + Sigma * N2);
        if (Cast<AKXTank>(Enemy))
            P.Y += 0.9;
        if (Director)
        {
            Director->FireRocket(this, Team, M, P);
            Director->OnRocketFired(this);
        }
        ShowFlash();
        if (Scene)
        {
            Scene->Audio.PlayAt("rocket", M, 7.0);
            // (sin, cos) of Yaw is the reverse of his facing, which puts the dust 1.6 m behind the
            // muzzle.
            Scene->Fx.Dust(M + FVector(std::sin(Yaw), 0.0, std::cos(Yaw)) * 1.6, BACK_BLAST, 1.4, 6);
        }
    }
    else
    {
        // One draw serves whichever height band applies: 0.8 to 1.4 m normally, 1.2 to 1.6 m at a
        // covered holder in team battle, 0.4 to 0.9 m at a crouched player.
        const double U = KX::Rng().Uniform();
        double H = 0.8 + 0.6 * U;
        if (bTeamBattle && Team == 0 && bDefended && bAtCoveredHolder)
            H = 1.2 + 0.4 * U;
        else if (AtPerson && AtPerson->bCrouched)
            H = 0.4 + 0.5 * U;

        double Sigma = Row.Spread;
        const FVector Own = GetVelocity();
        // GetVelocity is in engine axes and centimetres, hence X, Y and the division. The addition
        // comes before the factors, so they enlarge it too.
        if (std::hypot(Own.X, Own.Y) / 100.0 > 1.0)
            Sigma += MOVING_SPREAD;
        if (AtPerson)
            Sigma *= 1.15;
        if (bWounded)
            Sigma *= 1.6;
        if (PinnedTime > 0.0)
        {
            if (bTeamBattle)
                Sigma *= Range >= NEAR_RANGE ? 1.15 : 1.0;
            else
            {
                // With S at 4.2 the factor is 1.96 against a player, and 4.2 * 1.5 = 6.3 against a
                // soldier 30 m away.
                const double S = Instance ? Instance->PinSpread() : PIN_SPREAD_DEFAULT;
                Sigma *= AtPerson ? 1.0 + (S - 1.0) * 0.3 : std::max(S, 3.2) * std::max(1.0, Range / 20.0);
            }
        }
        if (Team == 0 && AtSoldier && bDefended && Director)
        {
            // Suppression centres on the target's position and comes before the trace, so a miss
            // suppresses as well.
            Director->Suppress(T, bTeamBattle ? SUPPRESS_TEAM : SUPPRESS_CAMPAIGN);
            if (bAtCoveredHolder)
            {
                Sigma *= bTeamBattle ? 1.5 : 6.0;
                Director->OnPinnedFire(this);
            }
        }
        if (bAiSide && Instance)
            Sigma *= Instance->EnemySpread();

        const FVector D0 = (FVector(T.X, T.Y + H, T.Z) - E).GetSafeNormal(1e-8);
        const double N1 = KX::Rng().Gauss();
        const double N2 = KX::Rng().Gauss();
        const double N3 = KX::Rng().Gauss();
        // Height scatters 0.6 times as much as the ground axes. A Sigma of 0.05 at 20 m means
        // roughly 1 m sideways and 0.6 m up or down.
        const FVector D = (D0 + FVector(Sigma * N1, 0.6 * Sigma * N2, Sigma * N3)).GetSafeNormal(1e-8);
        const KX::FRayHit Hit =
            KX::Ray(GetWorld(), E, E + D * SHOT_LENGTH, Team == 0 ? US_SHOT_MASK : DE_SHOT_MASK, this);
        const FVector End = Hit.bHit ? Hit.Point : E + D * SHOT_LENGTH;
        if (Hit.bHit)
        {
            // The 1.1 goes by whom he aimed at, not by what the bullet struck.
            const double Damage =
                Row.Damage * ((bAiSide && Instance) ? Instance->EnemyDmg() : 1.0) * (AtPerson ? 1.1 : 1.0);
            // Hurt must stay first in the condition: behind the Scene test, a missing scene would
            // skip the damage as well as the dirt.
            if (!KX::Hurt(Hit.Actor, Damage, Hit.Point, this) && Scene)
            {
                Scene->Fx.Puff(Hit.Point, Hit.Normal, KX::DIRT, 4);
                Scene->Fx.Dust(Hit.Point, KX::DIRT, 0.6, 3);
            }
        }
        if (Scene)
            Scene->Fx.Tracer(M, End);
        ShowFlash();
        if (Scene)
            Scene->Audio.PlayAt(Weapon, M, 8.0);
        // BurstLeft passes BurstMin once in a completed burst, not always on its first shot: with
        // a minimum of 5, a burst of 7 reports on its third.
        if (Weapon.Equals("mg42", ESearchCase::IgnoreCase) && BurstLeft == Row.BurstMin && Director)
            Director->OnMgFire(this);

        ++ShotCount;
        const bool bPing = Weapon.Equals("garand", ESearchCase::IgnoreCase) && ShotCount % 8 == 0;
        if (bPing && Scene)
            Scene->Audio.PlayAt("ping", M, -4.0);
        if (State)
        {
            FKXShown Shot;
            Shot.Kind = EKXShown::Shot;
            Shot.Who = this;
            Shot.B = KX::UEPoint(End);
            // The end kind and the ping flag share one byte, so ShotEnd's values must keep clear
            // of the Ping bit.
            Shot.N = uint8((Hit.bHit ? AKXGameMode::ShotEnd(Hit.Actor) : KXShot::Nothing) |
                           (bPing ? KXShot::Ping : 0));
            State->Shown.Add(Shot);
        }
    }

    // Bullets and rockets both reach this, hit or miss, and the alert carries the shooter's own
    // position.
    if (Team == 0 && Director)
        Director->AlertEnemies(F);
}
