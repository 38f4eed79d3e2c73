// The audio layer's costs: the mixer's share of one core at the device rate
// with a battle's worth of voices (target: under 5% for 48 voices), and the
// audio scene's work per game frame for the same voices.

#include "Audio/AudioComponent.h"
#include "Audio/AudioDevice.h"
#include "Audio/AudioMixer.h"
#include "Audio/AudioScene.h"
#include "Audio/SoundWaveProcedural.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr int32 DeviceRate = 48000;
constexpr int32 CallbackFrames = 512;
constexpr int32 SourceRate = 22050;

// A looping sample buffer streamed the way the game's own wave does it: byte copies into a zeroed block.
std::shared_ptr<const TArray<uint8>> MakeBuffer()
{
    auto Bytes = std::make_shared<TArray<uint8>>();
    Bytes->SetNum(SourceRate * 2); // one second
    for (int32 I = 0; I < SourceRate; ++I)
    {
        // The decay takes the amplitude from 12000 down to about 760 at the last sample, so the
        // value stays well inside int16.
        const int16 Sample = static_cast<int16>(12000.0 * std::sin(I * 0.05) * std::exp(-I / 8000.0));
        std::memcpy(Bytes->GetData() + 2 * I, &Sample, 2);
    }
    return Bytes;
}
} // namespace

// Each wave keeps its own cursor over a shared read-only buffer, so many voices play from one copy
// of the samples. Pcm must be set and not empty before the first call: with no bytes to copy, the
// loop below would never advance.
UCLASS()
class UBenchLoopWave : public USoundWaveProcedural
{
    GENERATED_BODY()

public:
    int32 OnGeneratePCMAudio(TArray<uint8>& OutAudio, int32 NumSamples) override
    {
        OutAudio.Empty();
        OutAudio.SetNum(NumSamples * 2);
        const int32 Total = NumSamples * 2;
        // A request may cross the end of the buffer, so it is filled in parts. With the cursor at
        // byte 44000 of 44100, a request for 512 samples (1024 bytes) copies 100 bytes, wraps to 0
        // and copies the other 924.
        for (int32 Copied = 0; Copied < Total;)
        {
            // Tested before the copy because a call can end with the cursor exactly at the end of
            // the buffer.
            if (Cursor >= Pcm->Num())
                Cursor = 0;
            const int32 Part = std::min(Total - Copied, Pcm->Num() - Cursor);
            std::memcpy(OutAudio.GetData() + Copied, Pcm->GetData() + Cursor, static_cast<size_t>(Part));
            Copied += Part;
            Cursor += Part;
        }
        return NumSamples;
    }

    std::shared_ptr<const TArray<uint8>> Pcm;
    int32 Cursor = 0;
};
IMPLEMENT_CLASS(UBenchLoopWave, USoundWaveProcedural)

static void BM_MixerVoices(benchmark::State& State)
{
    const int32 VoiceCount = static_cast<int32>(State.range(0));
    const std::shared_ptr<const TArray<uint8>> Buffer = MakeBuffer();
    FAudioMixer Mixer(DeviceRate);
    TArray<FAudioCommand> Commands;
    TArray<std::shared_ptr<FAudioSourceLink>> Links;
    for (int32 I = 0; I < VoiceCount; ++I)
    {
        UBenchLoopWave* Wave = NewObject<UBenchLoopWave>();
        Wave->Pcm = Buffer;
        // Spreads the starting points so the voices do not play in step. The modulo is taken in
        // samples and then doubled, which keeps the cursor on a 16-bit boundary: voice 23 starts
        // at sample 22931 - 22050 = 881, byte 1762.
        Wave->Cursor = 2 * ((I * 997) % SourceRate);
        Wave->SetSampleRate(SourceRate);
        Links.Add(std::make_shared<FAudioSourceLink>(Wave));
        Wave->AddVoiceLink(Links.Last());
        // Pitch runs from 0.92 to just under 1.08, and the gain below from 0.02 to about 0.45, so
        // no voice is silent.
        const float Pitch = 0.92f + 0.16f * static_cast<float>(I) / static_cast<float>(VoiceCount);
        const float Gain = 0.02f + 0.5f * static_cast<float>(I % 7) / 7.0f;
        Commands.Add(FAudioCommand{FAudioCommand::EKind::Start, Mixer.NewVoiceId(),
                                   FAudioVoiceParams{Gain, Gain * 0.6f, SourceRate, Pitch}, Links.Last()});
    }
    Mixer.Submit(Commands);
    TArray<float> Out;
    Out.SetNum(CallbackFrames * 2);
    // Taken after the set-up, so that making the waves and submitting the commands stays out of
    // CorePercent.
    const auto Start = std::chrono::steady_clock::now();
    for (auto _ : State)
    {
        Mixer.Render(Out.GetData(), CallbackFrames);
        // Nothing reads the mixed samples, so these two calls keep the compiler from dropping the
        // work.
        benchmark::DoNotOptimize(Out.GetData());
        benchmark::ClobberMemory();
    }
    // Time spent per second of sound, in percent: the share of one core.
    const double Spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // One callback is 512 / 48000 s, about 10.67 ms of sound; rendering it in 0.4 ms would give
    // 3.75 percent.
    const double Played = static_cast<double>(State.iterations()) * CallbackFrames / DeviceRate;
    State.counters["CorePercent"] = Played > 0.0 ? 100.0 * Spent / Played : 0.0;
    for (const std::shared_ptr<FAudioSourceLink>& Link : Links)
        Link->Detach();
}
BENCHMARK(BM_MixerVoices)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);

// The game thread's part: one Audio slot of a world with VoiceCount placed,
// moving sounds (listener, gains, pitch, the hand-over).
static void BM_SceneUpdate(benchmark::State& State)
{
    const int32 VoiceCount = static_cast<int32>(State.range(0));
    const std::shared_ptr<const TArray<uint8>> Buffer = MakeBuffer();
    FAudioDeviceSettings Settings;
    Settings.bNullDevice = true;
    std::unique_ptr<FAudioDevice> Device = FAudioDevice::Open(Settings);
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    FAudioScene* Scene = KXAudio::InstallWorldAudio(*World, *Device);
    AActor* Host = World->SpawnActor<AActor>();
    TArray<UAudioComponent*> Sounds;
    for (int32 I = 0; I < VoiceCount; ++I)
    {
        UAudioComponent* Sound = NewObject<UAudioComponent>(Host);
        UBenchLoopWave* Wave = NewObject<UBenchLoopWave>(Sound);
        Wave->Pcm = Buffer;
        Wave->SetSampleRate(SourceRate);
        Sound->SetSound(Wave);
        Sound->bOverrideAttenuation = true;
        Sound->AttenuationOverrides.DistanceAlgorithm = EAttenuationDistanceModel::Inverse;
        // 230000 units, far beyond the circle of radius 1000 on which the sounds move below.
        Sound->AttenuationOverrides.FalloffDistance = 46.0f * 5000.0f;
        Sound->RegisterComponent();
        Sound->Play();
        Sounds.Add(Sound);
    }
    double Time = 0.0;
    for (auto _ : State)
    {
        // A fixed step rather than the real clock, so the movement per iteration does not depend
        // on how fast the machine runs.
        Time += 1.0 / 60.0;
        // The sounds sit one radian apart in phase and move in every iteration; the cost of moving
        // them is part of the measured time.
        for (int32 I = 0; I < Sounds.Num(); ++I)
            Sounds[I]->SetWorldLocation(
                FVector(1000.0 * std::cos(Time + I), 1000.0 * std::sin(Time + I), 0.0));
        Scene->Update();
    }
    // The world goes while Device, which its audio was installed with, still exists. Scene, Host
    // and the pointers in Sounds must not be used after this.
    World.reset();
}
BENCHMARK(BM_SceneUpdate)->Arg(48)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
