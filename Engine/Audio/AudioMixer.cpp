/*
 * Turns queued commands into voices and adds their resampled samples to a stereo buffer. Submit
 * appends to Inbox under a lock; the rendering side swaps Inbox with Working, applies the batch to
 * a fixed set of slots, and MixVoice then pulls samples through each voice's source link. Stopping
 * does not go through the queue: a detached link is noticed while mixing or in DropEndedVoices,
 * and the slot is freed. Voices and Working have no lock, so Render and ApplyPendingCommands must
 * not run at the same time.
 */
#include "Audio/AudioMixer.h"

#include "Audio/SoundWaveProcedural.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32 MinDeviceRate = 8000;
constexpr int32 MaxDeviceRate = 384000;
constexpr int32 FallbackDeviceRate = 48000;
constexpr double MinStep = 1.0 / 4096.0;
// A sample of 16384 becomes 0.5, and -32768 becomes exactly -1.
constexpr float SampleScale = 1.0f / 32768.0f; // 16-bit sample to [-1, 1)
} // namespace

// One playing voice. Window holds source samples from the current integer
// position on: Window[0] is at position 0, the play head at Frac in [0, 1).
struct FAudioMixer::FVoice
{
    bool bInUse = false;
    uint32 Id = 0;
    std::shared_ptr<FAudioSourceLink> Source;
    // Kept as submitted; MixVoice checks and clamps the values each time it uses them.
    FAudioVoiceParams Target;
    float GainLeft = 0.0f; // where the glide stands
    float GainRight = 0.0f;
    double Frac = 0.0;
    TArray<float> Window;
    TArray<int16> Fetched;
    TArray<uint8> Scratch; // the wave's OutAudio
};

bool FAudioSourceLink::Generate(int16* Out, int32 NumSamples, TArray<uint8>& Scratch)
{
    // Held through the call into the wave, so that Detach cannot return while samples are being
    // generated.
    std::lock_guard<std::mutex> Lock(Mutex);
    if (!Wave)
        return false;
    Wave->GeneratePCMData(Out, NumSamples, Scratch);
    return true;
}

void FAudioSourceLink::Detach()
{
    // The flag goes up before the lock is taken, so the mixer can see the end without waiting.
    // Taking the lock then waits out a running Generate before the pointer is cleared.
    bDetached.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> Lock(Mutex);
    Wave = nullptr;
}

bool KXAudio::TryGetPlaybackStep(int32 SourceRate, float Pitch, int32 DeviceRate, double& OutStep)
{
    OutStep = 0.0;
    if (SourceRate < MinSourceRate || SourceRate > MaxSourceRate || DeviceRate < MinDeviceRate ||
        DeviceRate > MaxDeviceRate)
        return false;
    if (!std::isfinite(Pitch) || Pitch <= 0.0f)
        return false;
    const double Clamped = std::clamp(static_cast<double>(Pitch), double(MinPitch), double(MaxPitch));
    // At pitch 2, a 44100 Hz source on a 48000 Hz device steps 1.8375 samples a frame. A 384000 Hz
    // source at pitch 8 would step 64 and is held to 16.
    OutStep = std::clamp(SourceRate * Clamped / DeviceRate, MinStep, MaxStep);
    return true;
}

float KXAudio::SanitizeGain(float Gain)
{
    return Gain > 0.0f ? std::min(Gain, MaxGain) : 0.0f; // NaN compares false
}

FAudioMixer::FAudioMixer(int32 DeviceRate)
    : SampleRate(DeviceRate >= MinDeviceRate && DeviceRate <= MaxDeviceRate ? DeviceRate
                                                                            : FallbackDeviceRate),
      Voices(new FVoice[MaxVoices])
{
    // Both arrays are reserved because TakeCommands swaps their storage.
    Inbox.Reserve(MaxVoices);
    Working.Reserve(MaxVoices);
}

// Defined here because FVoice is incomplete in the header and the array's deleter needs the full
// type.
FAudioMixer::~FAudioMixer() = default;

void FAudioMixer::Submit(TArray<FAudioCommand>& Commands)
{
    if (Commands.IsEmpty())
        return;
    {
        std::lock_guard<std::mutex> Lock(InboxMutex);
        // Appends behind any batch not yet taken, so a voice's Start stays ahead of its Updates.
        for (FAudioCommand& Each : Commands)
            Inbox.Add(std::move(Each));
    }
    Commands.Empty();
}

void FAudioMixer::Render(float* OutStereo, int32 Frames)
{
    if (!OutStereo || Frames <= 0)
        return;
    // Voices add to the buffer, so it must start at zero; with no voices it stays silent.
    std::memset(OutStereo, 0, sizeof(float) * 2 * static_cast<size_t>(Frames));
    TakeCommands();
    for (int32 Done = 0; Done < Frames;)
    {
        // Blocks bound how much a voice fetches at once. A call for 2500 frames runs as 1024, 1024
        // and 452, and a gain change is complete after the first of them.
        const int32 Block = std::min(MaxBlockFrames, Frames - Done);
        for (int32 Slot = 0; Slot < MaxVoices; ++Slot)
        {
            FVoice& Voice = Voices[Slot];
            if (Voice.bInUse && !MixVoice(Voice, OutStereo + 2 * Done, Block))
            {
                Voice.bInUse = false;
                Voice.Source.reset();
            }
        }
        Done += Block;
    }
    // Catches voices detached after their last block was mixed, and publishes the new count.
    DropEndedVoices();
}

void FAudioMixer::ApplyPendingCommands()
{
    TakeCommands();
    DropEndedVoices();
}

void FAudioMixer::TakeCommands()
{
    {
        // Only tries the lock, so the audio thread does not wait for the game thread. Commands are
        // applied after the lock is released.
        std::unique_lock<std::mutex> Lock(InboxMutex, std::try_to_lock);
        if (!Lock.owns_lock() || Inbox.IsEmpty())
            return; // the game thread is handing over: next call
        std::swap(Inbox, Working);
    }
    for (FAudioCommand& Each : Working)
        ApplyCommand(Each);
    Working.Empty(); // keeps its storage: the next swap hands it back
}

void FAudioMixer::ApplyCommand(FAudioCommand& Command)
{
    if (Command.Kind == FAudioCommand::EKind::Start)
    {
        // A sound stopped before its Start arrived takes no slot.
        if (!Command.Source || Command.Source->IsDetached())
            return;
        for (int32 Slot = 0; Slot < MaxVoices; ++Slot)
        {
            FVoice& Voice = Voices[Slot];
            if (Voice.bInUse)
                continue;
            Voice.bInUse = true;
            Voice.Id = Command.Voice;
            Voice.Source = std::move(Command.Source);
            Voice.Target = Command.Params;
            Voice.GainLeft =
                KXAudio::SanitizeGain(Command.Params.GainLeft); // a new voice starts at its level
            Voice.GainRight = KXAudio::SanitizeGain(Command.Params.GainRight);
            // The slot may have held another voice: leftover samples or a fractional position
            // would leak into this one.
            Voice.Frac = 0.0;
            Voice.Window.Empty();
            return;
        }
        return; // every slot plays: this voice stays silent
    }
    // An Update whose voice has ended or was never given a slot matches nothing and is ignored.
    for (int32 Slot = 0; Slot < MaxVoices; ++Slot)
        if (Voices[Slot].bInUse && Voices[Slot].Id == Command.Voice)
        {
            Voices[Slot].Target = Command.Params;
            return;
        }
}

void FAudioMixer::DropEndedVoices()
{
    int32 Active = 0;
    for (int32 Slot = 0; Slot < MaxVoices; ++Slot)
    {
        FVoice& Voice = Voices[Slot];
        if (!Voice.bInUse)
            continue;
        if (Voice.Source->IsDetached())
        {
            Voice.bInUse = false;
            Voice.Source.reset();
            continue;
        }
        ++Active;
    }
    ActiveVoices.store(Active, std::memory_order_relaxed);
}

bool FAudioMixer::MixVoice(FVoice& Voice, float* OutStereo, int32 Frames)
{
    if (Voice.Source->IsDetached())
        return false;
    const float TargetLeft = KXAudio::SanitizeGain(Voice.Target.GainLeft);
    const float TargetRight = KXAudio::SanitizeGain(Voice.Target.GainRight);
    double Step = 0.0;
    if (!KXAudio::TryGetPlaybackStep(Voice.Target.SourceRate, Voice.Target.Pitch, SampleRate, Step))
    {
        // Silent and standing still; it picks up from here with good values.
        Voice.GainLeft = TargetLeft;
        Voice.GainRight = TargetRight;
        return true;
    }

    // Samples needed: the last frame reads Window[floor(LastPos) + 1], and
    // after the block the sample at floor(EndPos) must be there for the next.
    const double LastPos = Voice.Frac + (Frames - 1) * Step;
    const double EndPos = Voice.Frac + Frames * Step;
    // With Frac 0, 4 frames and a step of 4, the last frame reads up to Window[13] but the next
    // block starts at 16, so 17 samples are needed. With Frac 0.5 and a step of 1.5, both terms
    // give 7.
    const int32 Need = std::max(static_cast<int32>(LastPos) + 2, static_cast<int32>(EndPos) + 1);
    if (Voice.Window.Num() < Need)
    {
        const int32 More = Need - Voice.Window.Num();
        Voice.Fetched.SetNum(More);
        // The window grows only after this succeeds, so it holds no unfilled samples if the link
        // was detached meanwhile.
        if (!Voice.Source->Generate(Voice.Fetched.GetData(), More, Voice.Scratch))
            return false;
        const int32 First = Voice.Window.Num();
        Voice.Window.SetNum(Need);
        float* Into = Voice.Window.GetData() + First;
        const int16* From = Voice.Fetched.GetData();
        for (int32 I = 0; I < More; ++I)
            Into[I] = From[I] * SampleScale;
    }

    const float* Window = Voice.Window.GetData();
    float Left = Voice.GainLeft;
    float Right = Voice.GainRight;
    const float LeftDelta = (TargetLeft - Left) / Frames;
    const float RightDelta = (TargetRight - Right) / Frames;
    // A voice silent at both ends of the block skips the mixing but still consumes its samples
    // below, so it keeps its place in time.
    if (Left > 0.0f || Right > 0.0f || TargetLeft > 0.0f || TargetRight > 0.0f)
        for (int32 Frame = 0; Frame < Frames; ++Frame)
        {
            const double Pos = Voice.Frac + Frame * Step;
            const int32 Index = static_cast<int32>(Pos);
            const float Weight = static_cast<float>(Pos - Index);
            const float Sample = Window[Index] + (Window[Index + 1] - Window[Index]) * Weight;
            // Stepped before use, so the last frame lands on the target: from 0 to 1 over 4 frames
            // gives 0.25, 0.5, 0.75, 1.
            Left += LeftDelta;
            Right += RightDelta;
            OutStereo[2 * Frame] += Sample * Left;
            OutStereo[2 * Frame + 1] += Sample * Right;
        }
    // Set outright, so rounding from the repeated additions does not carry into the next block.
    Voice.GainLeft = TargetLeft;
    Voice.GainRight = TargetRight;

    const int32 Consumed = static_cast<int32>(EndPos);
    // Need is at least Consumed + 1, so one or more samples remain. In the 1.5-step case 6 of 7
    // go, Frac is 0.5 again and the next block fetches 6.
    Voice.Window.RemoveAt(0, Consumed);
    Voice.Frac = EndPos - Consumed;
    return true;
}
