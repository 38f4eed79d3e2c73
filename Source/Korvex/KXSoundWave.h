#pragma once
// UKXSoundWave: the game's procedural sound wave. It streams one shared,
// immutable sample buffer (FKXPcm) from a starting point, looping it or
// falling silent at its end. Made by the sound player (FKXAudio::Start) with
// the audio component that plays it as its outer; its samples are pulled by
// the engine's mixer on the audio thread. Client side; on a dedicated server
// it exists but is never heard.
// - Make sets everything before playback; afterwards only the audio thread
//   touches Cursor, and nothing writes to the buffer, so no lock is taken.
// - OnGeneratePCMAudio always answers the full count asked: the wave never
//   ends by itself (the player stops one-shots by time); past the end of a
//   buffer that does not loop it delivers zeros.
// - A null or shorter than one-sample buffer plays silence.

#include "Assets/KXSounds.h"
#include "Audio/SoundWaveProcedural.h"

UCLASS()
class UKXSoundWave : public USoundWaveProcedural
{
    GENERATED_BODY()

public:
    // A wave over InPcm owned by Outer, starting at the sample that lies
    // StartFraction (0..1, clamped; NaN counts as 0) into the buffer and never
    // past its last sample.
    static UKXSoundWave* Make(UObject* Outer, FKXPcmRef InPcm, bool bInLoop, double StartFraction);

    // Audio thread: NumSamples samples (2 bytes each) into OutAudio.
    int32 OnGeneratePCMAudio(TArray<uint8>& OutAudio, int32 NumSamples) override;

    FKXPcmRef Pcm;      // the samples streamed; shared with the cache
    int32 Cursor = 0;   // byte offset of the next sample to deliver
    bool bLoop = false; // wrap to the start at the end
};
