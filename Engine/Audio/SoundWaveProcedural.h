#pragma once
// USoundWaveProcedural: a wave whose samples are made while it plays. The
// mixer asks it, on the audio thread, for the next NumSamples mono signed
// 16-bit samples through OnGeneratePCMAudio; a game class overrides that
// call, or pushes samples from the game thread with QueueAudio and leaves
// the default, which plays what was queued and silence after it.
// - OnGeneratePCMAudio runs on the audio thread only, never at the same
//   time for one wave; it writes 2 bytes a sample into OutAudio and answers
//   how many samples it made. Fewer bytes or samples than asked are padded
//   with silence; the voice never ends by itself.
// - A wave is called only while a voice plays it. Stopping or destroying the
//   component, ending the world, marking the wave as garbage or destroying
//   it detaches it from every voice first: once that returns, the audio
//   thread never calls it again (it waits for a call in progress).
// - QueueAudio and ResetAudio may be called from any thread.

#include "Audio/SoundWave.h"

#include <memory>
#include <mutex>
#include <vector>

class FAudioSourceLink;

UCLASS()
class USoundWaveProcedural : public USoundWave
{
    GENERATED_BODY()

public:
    USoundWaveProcedural();
    ~USoundWaveProcedural() override;

    // Audio thread: fills OutAudio with NumSamples samples (2 bytes each,
    // little-endian) and answers how many it made.
    virtual int32 OnGeneratePCMAudio(TArray<uint8>& OutAudio, int32 NumSamples);

    // Samples for the default OnGeneratePCMAudio to play; odd trailing bytes wait for their pair.
    void QueueAudio(const uint8* AudioData, int32 AudioDataSize);
    void ResetAudio();
    int32 GetAvailableAudioByteCount() const;

    // The mixer's side (audio thread): NumSamples into Out, silence past
    // what OnGeneratePCMAudio made. Scratch is the caller's reusable buffer.
    void GeneratePCMData(int16* Out, int32 NumSamples, TArray<uint8>& Scratch);
    // Game thread: a voice now plays this wave through Link.
    void AddVoiceLink(const std::shared_ptr<FAudioSourceLink>& Link);
    // Game thread: no voice calls this wave any more.
    void DetachFromVoices();

protected:
    void OnMarkedAsGarbage() override;

private:
    TArray<std::weak_ptr<FAudioSourceLink>> VoiceLinks; // game thread
    mutable std::mutex QueueMutex;
    std::vector<uint8> Queued;
    size_t QueuedStart = 0; // bytes already played from Queued
};
