#pragma once
// USoundBase and USoundWave: a sound an audio component plays. A wave
// carries its format: mono 16-bit samples at its own sample rate, which the
// mixer resamples to the device's. Made and changed on the game thread;
// owned by its outer (the audio component that plays it, as a rule). Client
// side; on a dedicated server sounds exist but nothing is heard.
// - SampleRate is read when a voice starts and every audio frame after; a
//   rate outside 1000..384000 Hz plays silence.
// - NumChannels, Duration, SoundGroup and bLooping are kept as data: every
//   wave is mixed as mono, and the mixer never ends a voice by itself.

#include "Core/Object.h"

enum ESoundGroup : uint8
{
    SOUNDGROUP_Default,
    SOUNDGROUP_Effects,
    SOUNDGROUP_UI,
    SOUNDGROUP_Music,
    SOUNDGROUP_Voice,
};

UCLASS()
class USoundBase : public UObject
{
    GENERATED_BODY()

public:
    // Seconds; a procedural sound reports what its maker set.
    virtual float GetDuration() const { return 0.0f; }
};

UCLASS()
class USoundWave : public USoundBase
{
    GENERATED_BODY()

public:
    float GetDuration() const override { return Duration; }
    void SetSampleRate(int32 InSampleRate) { SampleRate = InSampleRate; }
    int32 GetSampleRate() const { return SampleRate; }

    int32 SampleRate = 44100; // samples per second of the wave itself
    int32 NumChannels = 1;
    float Duration = 0.0f; // seconds
    ESoundGroup SoundGroup = SOUNDGROUP_Default;
    bool bLooping = false;
};
