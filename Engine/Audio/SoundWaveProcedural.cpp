/*
 * Keeps a byte queue that the game pushes into and the audio thread drains, and turns whatever
 * OnGeneratePCMAudio answers into a full block of samples. The mixer comes in through
 * GeneratePCMData, which calls that virtual and fills the rest of the block with zeros. QueueMutex
 * guards Queued and QueuedStart together. VoiceLinks has no lock because it stays on the game
 * thread, where the links are detached before the wave goes.
 */
#include "Audio/SoundWaveProcedural.h"

#include "Audio/AudioMixer.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_CLASS(USoundBase, UObject)
IMPLEMENT_CLASS(USoundWave, USoundBase)
IMPLEMENT_CLASS(USoundWaveProcedural, USoundWave)

USoundWaveProcedural::USoundWaveProcedural() {}

USoundWaveProcedural::~USoundWaveProcedural()
{
    // NOTE: a derived class is already gone here; the component and the
    // world's audio scene detach their voices before that can happen. This
    // is the last guard for waves freed some other way.
    DetachFromVoices();
}

int32 USoundWaveProcedural::OnGeneratePCMAudio(TArray<uint8>& OutAudio, int32 NumSamples)
{
    OutAudio.Empty();
    if (NumSamples <= 0)
        return 0;
    std::lock_guard<std::mutex> Lock(QueueMutex);
    // Whole samples only: with 5 bytes queued this is 2, and the fifth byte stays queued until
    // QueueAudio brings its other half.
    const size_t Available = (Queued.size() - QueuedStart) / 2;
    const size_t Samples = std::min(Available, static_cast<size_t>(NumSamples));
    OutAudio.SetNum(static_cast<int32>(Samples * 2));
    if (Samples > 0)
        std::memcpy(OutAudio.GetData(), Queued.data() + QueuedStart, Samples * 2);
    QueuedStart += Samples * 2;
    if (QueuedStart == Queued.size())
    {
        Queued.clear();
        QueuedStart = 0;
    }
    return static_cast<int32>(Samples);
}

void USoundWaveProcedural::QueueAudio(const uint8* AudioData, int32 AudioDataSize)
{
    if (!AudioData || AudioDataSize <= 0)
        return;
    std::lock_guard<std::mutex> Lock(QueueMutex);
    // Played bytes are erased only once they make up at least half the buffer, so an erase never
    // moves more bytes than it drops: with 600 of 1000 played, 400 move.
    if (QueuedStart > 0 && QueuedStart * 2 >= Queued.size()) // keep the buffer from creeping forward
    {
        Queued.erase(Queued.begin(), Queued.begin() + static_cast<std::ptrdiff_t>(QueuedStart));
        QueuedStart = 0;
    }
    Queued.insert(Queued.end(), AudioData, AudioData + AudioDataSize);
}

void USoundWaveProcedural::ResetAudio()
{
    std::lock_guard<std::mutex> Lock(QueueMutex);
    Queued.clear();
    QueuedStart = 0;
}

int32 USoundWaveProcedural::GetAvailableAudioByteCount() const
{
    std::lock_guard<std::mutex> Lock(QueueMutex);
    return static_cast<int32>(std::min<size_t>(Queued.size() - QueuedStart, INT32_MAX));
}

void USoundWaveProcedural::GeneratePCMData(int16* Out, int32 NumSamples, TArray<uint8>& Scratch)
{
    if (!Out || NumSamples <= 0)
        return;
    const int32 Made = OnGeneratePCMAudio(Scratch, NumSamples);
    // An override's count is held to the bytes it really wrote and to the room in Out: 512 claimed
    // with 600 bytes written gives 300 samples.
    const int32 Samples = std::clamp(std::min(Made, Scratch.Num() / 2), 0, NumSamples);
    const uint8* Bytes = Scratch.GetData();
    for (int32 I = 0; I < Samples; ++I) // little-endian, whatever the machine
        Out[I] = static_cast<int16>(static_cast<uint16>(Bytes[2 * I]) |
                                    (static_cast<uint16>(Bytes[2 * I + 1]) << 8));
    std::fill(Out + Samples, Out + NumSamples, int16(0));
}

void USoundWaveProcedural::AddVoiceLink(const std::shared_ptr<FAudioSourceLink>& Link)
{
    VoiceLinks.RemoveAll([](const std::weak_ptr<FAudioSourceLink>& Each) { return Each.expired(); });
    VoiceLinks.Add(Link);
}

void USoundWaveProcedural::DetachFromVoices()
{
    for (const std::weak_ptr<FAudioSourceLink>& Each : VoiceLinks)
        if (std::shared_ptr<FAudioSourceLink> Link = Each.lock())
            Link->Detach();
    VoiceLinks.Empty();
}

void USoundWaveProcedural::OnMarkedAsGarbage()
{
    DetachFromVoices();
    USoundWave::OnMarkedAsGarbage();
}
