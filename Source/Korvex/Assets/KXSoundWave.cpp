#include "KXSoundWave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

IMPLEMENT_CLASS(UKXSoundWave, USoundWaveProcedural)

namespace
{
constexpr int32 DEFAULT_RATE = 22050;     // Hz of a wave without a buffer
constexpr float LONG_DURATION = 10000.0f; // seconds: the engine takes every wave as long
constexpr int32 MAX_SAMPLES_PER_CALL = 0x3fffffff;

// Bytes of whole samples in a buffer (an odd trailing byte is no sample).
int32 SampleBytes(const FKXPcm& Pcm)
{
    return Pcm.Data.Num() & ~1;
}
} // namespace

UKXSoundWave* UKXSoundWave::Make(UObject* Outer, FKXPcmRef InPcm, bool bInLoop, double StartFraction)
{
    UKXSoundWave* Wave = NewObject<UKXSoundWave>(Outer);
    if (!Wave)
        return nullptr;
    Wave->Pcm = std::move(InPcm);
    Wave->bLoop = bInLoop;

    const int32 Samples = Wave->Pcm ? Wave->Pcm->Data.Num() / 2 : 0;
    // NOTE: clamp the fraction before converting: a NaN or huge value must
    // not reach the float-to-integer conversion.
    const double Fraction = std::isnan(StartFraction) ? 0.0 : std::clamp(StartFraction, 0.0, 1.0);
    const int32 First = Samples < 2 ? 0 : std::min(static_cast<int32>(Samples * Fraction), Samples - 1);
    Wave->Cursor = 2 * First;

    Wave->SetSampleRate(Wave->Pcm ? Wave->Pcm->SampleRate : DEFAULT_RATE);
    Wave->NumChannels = 1;
    Wave->Duration = LONG_DURATION;
    Wave->SoundGroup = SOUNDGROUP_Default;
    Wave->bLooping = false; // the wave loops itself
    return Wave;
}

int32 UKXSoundWave::OnGeneratePCMAudio(TArray<uint8>& OutAudio, int32 NumSamples)
{
    // The byte count must fit an int32; the mixer asks for far fewer.
    const int32 Total = 2 * std::clamp(NumSamples, 0, MAX_SAMPLES_PER_CALL);
    OutAudio.Empty();
    OutAudio.SetNum(Total);
    if (!Pcm || Pcm->Data.Num() < 2 || Total == 0)
        return NumSamples;

    const uint8* Data = Pcm->Data.GetData();
    const int32 End = SampleBytes(*Pcm);
    if (Cursor < 0 || Cursor > End)
        Cursor = End;
    for (int32 Copied = 0; Copied < Total;)
    {
        if (Cursor >= End)
        {
            if (!bLoop)
                break; // the rest stays silent
            Cursor = 0;
        }
        const int32 Count = std::min(Total - Copied, End - Cursor);
        std::memcpy(OutAudio.GetData() + Copied, Data + Cursor, static_cast<size_t>(Count));
        Copied += Count;
        Cursor += Count;
    }
    return NumSamples;
}
