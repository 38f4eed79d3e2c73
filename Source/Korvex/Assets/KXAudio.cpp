/*
 * Chooses, starts and retires the sounds of a scene. PlayAt turns a key into a buffer, level and
 * pitch through Pick and passes them to Start, which builds a component and records it in Playing
 * with the Clock time at which it should end. Step moves Clock on and removes what has run out,
 * while Stop removes one component at once. Clock moves only in Step, so a scene that isn't
 * stepped never retires its one-shots.
 */
#include "Assets/KXAudio.h"

#include "Assets/KXBasis.h"
#include "Audio/AudioComponent.h"
#include "Battle/KXHelpers.h"
#include "KXSoundWave.h"
#include "World/Actor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double TAIL_SECONDS = 0.15;   // slack after a one-shot's pitch-scaled length
constexpr double MIN_END_PITCH = 0.05;  // divisor floor of the length: a pitch of 0 still ends
constexpr double PLAY_AT_RADIUS = 46.0; // metres of full level of a PlayAt sound
constexpr double CM_PER_M = 100.0;
constexpr double FALLOFF_PER_RADIUS = 50.0; // × Radius × CM_PER_M: the inverse model's falloff
constexpr float SPHERE_EXTENT_CM = 1.0f;

// Keys that get a recorded variant from Shot and the weapon jitter. Any key in none of the lists
// here is taken by Pick as a file name, apart from "step" and "boom".
constexpr const char* WEAPON_KEYS[] = {"garand", "g43", "bar", "thompson", "mp40", "stg44", "mg42", "cannon"};
constexpr const char* SYNTH_KEYS[] = {"tick", "clack", "click"};
constexpr int32 STEP_VARIANTS = 7;

// Level and pitch jitter of a one-shot row (the pitch factor is drawn first).
struct FJitter
{
    double PitchHi;  // factor in [1 / PitchHi, PitchHi)
    double DbSpread; // level offset in [-DbSpread, DbSpread)
};
constexpr FJitter WEAPON_JITTER = {1.04, 1.5};
constexpr FJitter STEP_JITTER = {1.12, 3.0};

bool IsOneOf(const FString& Key, const auto& Keys)
{
    for (const char* Each : Keys)
        if (Key.Equals(Each, ESearchCase::IgnoreCase))
            return true;
    return false;
}

// Changes the pick in place: pitch is multiplied, level is added. With Pick's base of 0.92 to
// 1.08, a weapon ends up between about 0.885 and 1.123.
void Jitter(const FJitter& Row, FKXAudio::FPick& Pick)
{
    Pick.Pitch *= KX::Rng().Range(1.0 / Row.PitchHi, Row.PitchHi);
    Pick.Db += KX::Rng().Range(-Row.DbSpread, Row.DbSpread);
}

// The buffer's length in seconds, in floating point (a sub-second sound
// must not round down to nothing).
double LengthSeconds(const FKXPcm& Pcm)
{
    // Guards the division below. A buffer without a usable rate counts as having no length.
    if (Pcm.SampleRate < 1)
        return 0.0;
    // Two entries of Data count as one sample, and an odd leftover is dropped. 4410 entries at a
    // rate of 22050 give 0.1 s.
    return double(Pcm.Data.Num() / 2) / double(Pcm.SampleRate);
}

void StopAndDestroy(UAudioComponent* Component)
{
    Component->Stop();
    Component->DestroyComponent();
}

void MakePlaced(UAudioComponent& Component, double RadiusM)
{
    FSoundAttenuationSettings Settings;
    Settings.bAttenuate = true;
    Settings.bSpatialize = true;
    Settings.DistanceAlgorithm = EAttenuationDistanceModel::Inverse;
    Settings.AttenuationShape = EAttenuationShape::Sphere;
    Settings.AttenuationShapeExtents = FVector(SPHERE_EXTENT_CM, 0.0, 0.0);
    // A radius of 46 m gives 46 × 50 × 100 = 230000 cm of falloff.
    Settings.FalloffDistance = static_cast<float>(RadiusM * FALLOFF_PER_RADIUS * CM_PER_M);
    Component.AttenuationOverrides = Settings;
    Component.bAllowSpatialization = true;
    Component.bOverrideAttenuation = true;
}
} // namespace

UAudioComponent* FKXAudio::Start(const FKXPcmRef& Pcm, double Db, double Pitch, bool bSpatial,
                                 const FVector& Pos, double Radius, USceneComponent* AttachTo, bool bLoop,
                                 double StartFraction)
{
    if (!World || !IsValid(Host) || !Pcm || Pcm->Data.Num() < 2)
        return nullptr;
    UAudioComponent* Component = NewObject<UAudioComponent>(Host);
    if (!Component)
        return nullptr;
    // Registering must not start the sound before it is set up, and a finished component must stay
    // until Step or Stop removes it together with its record.
    Component->bAutoActivate = false;
    Component->bAutoDestroy = false;
    Component->SetSound(UKXSoundWave::Make(Component, Pcm, bLoop, StartFraction));
    // Decibels become a linear factor, then the master volume is applied: -6 dB at 0.45 gives
    // about 0.501 × 0.45 = 0.226.
    Component->SetVolumeMultiplier(static_cast<float>(std::pow(10.0, Db / 20.0)) *
                                   static_cast<float>(Volume));
    Component->SetPitchMultiplier(static_cast<float>(Pitch));

    if (bSpatial)
    {
        MakePlaced(*Component, Radius);
        // AttachTo wins over Pos. The relative transform is kept and was never set, so the sound
        // sits at the parent's origin and Pos is ignored.
        if (IsValid(AttachTo))
            Component->AttachToComponent(AttachTo, FAttachmentTransformRules::KeepRelativeTransform);
        else
            Component->SetWorldLocation(KX::UEPoint(Pos));
    }
    else
    {
        Component->bAllowSpatialization = false;
    }
    Component->RegisterComponent();
    Component->Play(0.0f);

    // NOTE: a NaN pitch or fraction would give a NaN end time, which no
    // clock ever reaches: the one-shot would never be stopped.
    const double Fraction = std::isnan(StartFraction) ? 0.0 : std::clamp(StartFraction, 0.0, 1.0);
    // The comparison is false for NaN, so a NaN pitch takes the floor as well.
    const double EndPitch = Pitch >= MIN_END_PITCH ? Pitch : MIN_END_PITCH;
    FPlaying& Record = Playing.Emplace_GetRef();
    Record.Component = Component;
    // Only the part still to be played counts. A 2 s buffer started at 0.25 with pitch 1.5 needs
    // 0.75 × 2 / 1.5 = 1 s, so it ends 1.15 s from now.
    Record.EndTime = Clock + (1.0 - Fraction) * LengthSeconds(*Pcm) / EndPitch + TAIL_SECONDS;
    Record.bLoop = bLoop;
    return Component;
}

FKXAudio::FPick FKXAudio::Pick(const FString& Key, double Db)
{
    FPick Out;
    Out.Db = Db;
    // Drawn for every key, before any variant or jitter, so the order of random draws stays the
    // same. Moving it would change every later draw from the shared generator.
    Out.Pitch = KX::Rng().Range(0.92, 1.08);
    if (IsOneOf(Key, WEAPON_KEYS))
    {
        Out.Pcm = Shot(Key);
        Jitter(WEAPON_JITTER, Out);
    }
    else if (Key.Equals("step", ESearchCase::IgnoreCase))
    {
        // Below counts from 0 and the files from 1, giving step_1 to step_7.
        Out.Pcm = File(FString::Printf("step_%u", KX::Rng().Below(STEP_VARIANTS) + 1));
        Jitter(STEP_JITTER, Out);
    }
    else if (Key.Equals("boom", ESearchCase::IgnoreCase))
    {
        Out.Pcm = File("explosion");
    }
    else if (IsOneOf(Key, SYNTH_KEYS))
    {
        Out.Pcm = File("#" + Key);
    }
    else
    {
        Out.Pcm = File(Key);
    }
    return Out;
}

void FKXAudio::PlayAt(const FString& Key, const FVector& Pos, double Db)
{
    const FPick Chosen = Pick(Key, Db);
    Start(Chosen.Pcm, Chosen.Db, Chosen.Pitch, true, Pos, PLAY_AT_RADIUS);
}

void FKXAudio::Stop(UAudioComponent* Component)
{
    if (!Component)
        return;
    // Walks backwards because RemoveAtSwap fills the gap with the last record, which has already
    // been looked at.
    for (int32 Index = Playing.Num() - 1; Index >= 0; --Index)
    {
        if (Playing[Index].Component.Get() != Component)
            continue;
        StopAndDestroy(Component);
        Playing.RemoveAtSwap(Index);
    }
}

void FKXAudio::Step(double Dt)
{
    if (std::isfinite(Dt)) // a broken frame time must not stall every end time
        Clock += Dt;
    for (int32 Index = Playing.Num() - 1; Index >= 0; --Index)
    {
        FPlaying& Record = Playing[Index];
        UAudioComponent* Component = Record.Component.Get();
        // The engine destroyed the component by itself, so only the record is left to drop. This
        // covers loops too, which the time test below never removes.
        if (!Component)
        {
            Playing.RemoveAtSwap(Index);
            continue;
        }
        if (!Record.bLoop && Clock >= Record.EndTime)
        {
            StopAndDestroy(Component);
            Playing.RemoveAtSwap(Index);
        }
    }
}
