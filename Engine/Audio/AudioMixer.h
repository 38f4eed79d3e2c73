#pragma once
// FAudioMixer: the voices that play, mixed to interleaved stereo float at the
// device's rate. Owned (shared) by the audio device and the worlds' audio
// scenes. Two sides:
// - The game thread hands over commands (start a voice, change its gains,
//   pitch or source rate) in one batch a frame with Submit: one short lock,
//   never held while mixing.
// - Render runs on the audio thread (the device's callback), or on whichever
//   one thread a null device mixes on. It takes the waiting batch if the
//   lock is free (otherwise at its next call), pulls each voice's samples
//   from its wave through the voice's source link, resamples them linearly
//   by source rate × pitch / device rate and adds them with per-ear gains
//   that glide over one call, so changes do not click.
// - A voice ends when its source link is detached (stop, destroy); the mixer
//   never frees a wave: it holds the link, the wave's owner holds the wave.
// - Bad values never divide by zero: a source rate outside 1000..384000 Hz,
//   a pitch that is NaN, infinite, zero or negative plays silence (the wave
//   is not called and does not advance); other pitches are clamped to
//   [1/8, 8] and the step to at most 16 source samples an output frame;
//   gains that are NaN or negative are 0, above 16 are 16.
// - At most MaxVoices voices; a start beyond that is dropped (silent).

#include "Core/Array.h"
#include "Core/CoreTypes.h"

#include <atomic>
#include <memory>
#include <mutex>

class USoundWaveProcedural;

// The one way from the audio thread to a wave. Shared by the voice (audio
// thread) and the component that started it (game thread).
class FAudioSourceLink
{
public:
    explicit FAudioSourceLink(USoundWaveProcedural* InWave) : Wave(InWave) {}

    // Audio thread: the wave's next NumSamples samples into Out; false
    // (Out untouched) once detached.
    bool Generate(int16* Out, int32 NumSamples, TArray<uint8>& Scratch);
    // Any thread but the audio thread: after this returns the wave is never
    // called through this link again. Waits for a call in progress.
    void Detach();
    bool IsDetached() const { return bDetached.load(std::memory_order_acquire); }

private:
    std::mutex Mutex;
    USoundWaveProcedural* Wave = nullptr;
    std::atomic<bool> bDetached{false};
};

// What the game thread sets for one voice.
struct FAudioVoiceParams
{
    float GainLeft = 0.0f;
    float GainRight = 0.0f;
    int32 SourceRate = 0; // Hz
    float Pitch = 1.0f;

    bool operator==(const FAudioVoiceParams& Other) const = default;
};

struct FAudioCommand
{
    enum class EKind : uint8
    {
        Start,  // a new voice of Source
        Update, // new Params for Voice
    };
    EKind Kind = EKind::Update;
    uint32 Voice = 0;
    FAudioVoiceParams Params;
    std::shared_ptr<FAudioSourceLink> Source; // Start only
};

namespace KXAudio
{
inline constexpr int32 MinSourceRate = 1000;
inline constexpr int32 MaxSourceRate = 384000;
inline constexpr float MinPitch = 0.125f;
inline constexpr float MaxPitch = 8.0f;
inline constexpr double MaxStep = 16.0; // source samples per output frame
inline constexpr float MaxGain = 16.0f;

// Source samples per output frame, or false when the voice must be silent.
[[nodiscard]] bool TryGetPlaybackStep(int32 SourceRate, float Pitch, int32 DeviceRate, double& OutStep);
float SanitizeGain(float Gain);
} // namespace KXAudio

class FAudioMixer
{
public:
    static constexpr int32 MaxVoices = 256;
    static constexpr int32 MaxBlockFrames = 1024; // frames mixed per pass

    // DeviceRate outside 8000..384000 Hz is taken as 48000.
    explicit FAudioMixer(int32 DeviceRate);
    ~FAudioMixer();
    FAudioMixer(const FAudioMixer&) = delete;
    FAudioMixer& operator=(const FAudioMixer&) = delete;

    int32 GetSampleRate() const { return SampleRate; }

    // Game thread: takes every command (Commands is left empty).
    void Submit(TArray<FAudioCommand>& Commands);
    // A new voice id, distinct for the mixer's life (game thread).
    uint32 NewVoiceId() { return ++LastVoiceId; }

    // Audio thread: Frames frames of interleaved stereo into OutStereo.
    void Render(float* OutStereo, int32 Frames);
    // When nothing renders (a null device nobody reads): applies waiting
    // commands and drops ended voices, so that nothing piles up.
    void ApplyPendingCommands();

    // Whether a device's thread calls Render; set by the device.
    bool IsDriven() const { return bDriven.load(std::memory_order_acquire); }
    void SetDriven(bool bInDriven) { bDriven.store(bInDriven, std::memory_order_release); }
    // Voices the mixer held after its last pass (any thread, for tests).
    int32 GetActiveVoiceCount() const { return ActiveVoices.load(std::memory_order_relaxed); }

private:
    struct FVoice;

    void TakeCommands();
    void ApplyCommand(FAudioCommand& Command);
    void DropEndedVoices();
    // False when the voice ended (its source is detached).
    bool MixVoice(FVoice& Voice, float* OutStereo, int32 Frames);

    int32 SampleRate = 48000;
    uint32 LastVoiceId = 0;
    std::mutex InboxMutex;
    TArray<FAudioCommand> Inbox;      // game thread fills, under InboxMutex
    TArray<FAudioCommand> Working;    // audio thread only
    std::unique_ptr<FVoice[]> Voices; // MaxVoices slots, made once; audio thread only
    std::atomic<bool> bDriven{false};
    std::atomic<int32> ActiveVoices{0};
};
