#pragma once
// Waves the audio tests play: a steady level (a constant sample, so every
// gain reads straight off the output), or a ramp (sample i is Step · i) that
// shows the resampler's positions. Each counts what the mixer asked of it
// and on which thread, and keeps a register of living waves so that a call
// into a freed one is counted, not just undefined.

#include "Audio/AudioMixer.h"
#include "Audio/SoundWaveProcedural.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace KXAudioTest
{
// Waves alive now, and calls that reached a wave not among them.
std::mutex& LiveMutex();
std::set<const void*>& LiveWaves();
std::atomic<int64>& CallsIntoFreedWaves();

// Interleaved stereo of Frames frames.
std::vector<float> Render(FAudioMixer& Mixer, int32 Frames);
// Mean level of each ear over a block rendered after a settling block (gain glides end).
struct FEars
{
    double Left = 0.0;
    double Right = 0.0;
};
FEars MeasureEars(FAudioMixer& Mixer, int32 Frames = 480);
} // namespace KXAudioTest

UCLASS()
class UTestToneWave : public USoundWaveProcedural
{
    GENERATED_BODY()

public:
    UTestToneWave();
    ~UTestToneWave() override;
    int32 OnGeneratePCMAudio(TArray<uint8>& OutAudio, int32 NumSamples) override;

    int16 Level = 16384; // 0.5 of full scale
    int16 RampStep = 0;  // non-zero: a ramp instead of the level
    std::atomic<int64> SamplesAsked{0};
    std::atomic<int32> Calls{0};
    std::atomic<std::thread::id> LastThread{};

private:
    int32 RampPosition = 0;
};
