/*
 * Renders mixer output for the audio tests and makes the waves they play. A wave adds itself to a
 * shared set when built and leaves it when destroyed, both under one mutex; the generator looks
 * itself up there by address before it touches its own members, so a call into a freed wave is
 * counted and gives no samples.
 */
#include "AudioTestWaves.h"

IMPLEMENT_CLASS(UTestToneWave, USoundWaveProcedural)

std::mutex& KXAudioTest::LiveMutex()
{
    static std::mutex Mutex;
    return Mutex;
}

std::set<const void*>& KXAudioTest::LiveWaves()
{
    static std::set<const void*> Live;
    return Live;
}

std::atomic<int64>& KXAudioTest::CallsIntoFreedWaves()
{
    static std::atomic<int64> Count{0};
    return Count;
}

std::vector<float> KXAudioTest::Render(FAudioMixer& Mixer, int32 Frames)
{
    // The fill lies far outside normal levels, so a sample the mixer left unwritten stands out.
    std::vector<float> Out(static_cast<size_t>(Frames) * 2, -99.0f);
    Mixer.Render(Out.data(), Frames);
    return Out;
}

KXAudioTest::FEars KXAudioTest::MeasureEars(FAudioMixer& Mixer, int32 Frames)
{
    (void)Render(Mixer, Frames);
    const std::vector<float> Out = Render(Mixer, Frames);
    FEars Ears;
    for (int32 Frame = 0; Frame < Frames; ++Frame)
    {
        Ears.Left += Out[2 * Frame];
        Ears.Right += Out[2 * Frame + 1];
    }
    Ears.Left /= Frames;
    Ears.Right /= Frames;
    return Ears;
}

UTestToneWave::UTestToneWave()
{
    SetSampleRate(48000);
    std::lock_guard<std::mutex> Lock(KXAudioTest::LiveMutex());
    KXAudioTest::LiveWaves().insert(this);
}

UTestToneWave::~UTestToneWave()
{
    std::lock_guard<std::mutex> Lock(KXAudioTest::LiveMutex());
    KXAudioTest::LiveWaves().erase(this);
}

int32 UTestToneWave::OnGeneratePCMAudio(TArray<uint8>& OutAudio, int32 NumSamples)
{
    {
        std::lock_guard<std::mutex> Lock(KXAudioTest::LiveMutex());
        if (!KXAudioTest::LiveWaves().count(this))
        {
            ++KXAudioTest::CallsIntoFreedWaves();
            return 0;
        }
    }
    SamplesAsked += NumSamples;
    ++Calls;
    LastThread = std::this_thread::get_id();
    OutAudio.SetNum(NumSamples * 2);
    for (int32 I = 0; I < NumSamples; ++I)
    {
        // RampPosition carries on across calls: a step of 100 gives 0, 100, 200 and so on,
        // unbroken at block edges.
        const int16 Sample = RampStep != 0 ? static_cast<int16>(RampStep * RampPosition++) : Level;
        OutAudio[2 * I] = static_cast<uint8>(static_cast<uint16>(Sample) & 0xFF);
        OutAudio[2 * I + 1] = static_cast<uint8>(static_cast<uint16>(Sample) >> 8);
    }
    return NumSamples;
}
