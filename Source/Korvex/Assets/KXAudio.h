#pragma once
// FKXAudio: the sound player of one scene. Every sound of a battle starts
// here as a new audio component, owned by the player's host actor, that
// streams a shared sample buffer through a UKXSoundWave; the player keeps
// the components it started and stops one-shots 0.15 s after their
// pitch-scaled length. Game thread only; runs on every machine (a dedicated
// server plays into nothing). Positions in game metres, levels in decibels
// (applied as 10^(dB/20)), times in seconds of the player's own Clock.
// - Nothing starts before World and Host are set, nor for a null or empty
//   buffer: a missing sound is silence, and Start answers null.
// - Volume applies to sounds started after it changes; playing ones keep theirs.
// - File and Shot (the sample cache) are shared by every scene of the process.

#include "Assets/KXSounds.h"
#include "Core/Array.h"
#include "Core/Object.h"
#include "Core/Vector.h"

class AActor;
class UAudioComponent;
class USceneComponent;
class UWorld;

struct FKXAudio
{
    struct FPlaying
    {
        TWeakObjectPtr<UAudioComponent> Component; // null once the engine destroys it
        double EndTime = 0.0;                      // Clock time after which a one-shot stops
        bool bLoop = false;                        // a loop is never stopped by time
    };

    // A sound chosen by key, as PlayAt would play it.
    struct FPick
    {
        FKXPcmRef Pcm;
        double Db = 0.0;
        double Pitch = 1.0;
    };

    // The buffer of a sound name (case-insensitive): "#tick", "#clack" and
    // "#click" are synthesised, every other name is "sounds/<Name>.wav".
    // Made once per process and cached; never null (silence when missing).
    static FKXPcmRef File(const FString& Name);
    // A random recorded variant "<Weapon>_1" to "<Weapon>_3" of a weapon's report.
    static FKXPcmRef Shot(const FString& Weapon);

    // Plays Pcm at Db and Pitch: placed (heard at full level within Radius
    // metres, Radius/d at d metres) at Pos or following AttachTo, or without
    // position; from StartFraction (0..1) of the buffer; looping or a
    // one-shot. Answers the component, or null when nothing starts.
    UAudioComponent* Start(const FKXPcmRef& Pcm, double Db, double Pitch, bool bSpatial, const FVector& Pos,
                           double Radius, USceneComponent* AttachTo = nullptr, bool bLoop = false,
                           double StartFraction = 0.0);
    // The buffer, level and pitch of a one-shot by key, with the game's
    // variants and jitter (draws from KX::Rng: base pitch first).
    static FPick Pick(const FString& Key, double Db);
    // A placed one-shot chosen by key (Pick), heard within 46 m.
    void PlayAt(const FString& Key, const FVector& Pos, double Db);
    // Stops and destroys a component this player started; others are ignored.
    void Stop(UAudioComponent* Component);
    // Advances Clock and stops the one-shots whose time is up.
    void Step(double Dt);

    double Volume = 0.45;     // master factor: 0.45 × the Volume option / 10
    UWorld* World = nullptr;  // the world sounds play in; null until the scene is built
    AActor* Host = nullptr;   // outer of every component started
    TArray<FPlaying> Playing; // started and not yet stopped
    double Clock = 0.0;       // seconds of scene time
};
