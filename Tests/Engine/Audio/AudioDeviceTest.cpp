/*
 * Checks how an audio device opens, and that its audio thread and the game thread can share waves.
 * A device without a driver falls back to a null one whose mixer nobody drives; SDL's dummy driver
 * gives a mixer driven by a thread of its own. The threaded tests install the device in a world,
 * play tones through components and tick once to hand the voices over. After that they can only
 * poll atomic counters, since mixing happens in real time.
 */
#include "Audio/AudioDevice.h"

#include "Audio/AudioComponent.h"
#include "Audio/AudioScene.h"

#include "AudioTestWaves.h"
#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace KXAudioTest;

namespace
{
// Waits (a real device runs in real time) until Done, for at most a few seconds.
bool WaitFor(const std::function<bool()>& Done)
{
    // The steady clock is unaffected by changes to the system time. Done is asked before the
    // deadline is checked, so a condition that already holds succeeds at once.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Done())
    {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The sound is set and the component registered before Play. The returned wave belongs to the
// component, so the pointer is good only while the host's world lives.
UTestToneWave* PlayTone(AActor* Host)
{
    UAudioComponent* Sound = NewObject<UAudioComponent>(Host);
    UTestToneWave* Wave = NewObject<UTestToneWave>(Sound);
    Wave->SetSampleRate(22050);
    Sound->SetSound(Wave);
    Sound->RegisterComponent();
    Sound->Play();
    return Wave;
}
} // namespace

TEST(AudioDevice, NullDeviceWhenAskedOrWhenNoDriverOpens)
{
    FAudioDeviceSettings Settings;
    Settings.bNullDevice = true;
    Settings.SampleRate = 44100;
    std::unique_ptr<FAudioDevice> Asked = FAudioDevice::Open(Settings);
    ASSERT_TRUE(Asked);
    EXPECT_TRUE(Asked->IsNullDevice());
    EXPECT_FALSE(Asked->GetMixer().IsDriven());
    EXPECT_EQ(Asked->GetSampleRate(), 44100);

    KXTest::FScopedEnv Driver("SDL_AUDIODRIVER", "no-such-driver");
    std::unique_ptr<FAudioDevice> Missing = FAudioDevice::Open();
    ASSERT_TRUE(Missing);
    EXPECT_TRUE(Missing->IsNullDevice());

    // Settings still asks for the null device, so only the rate is being tested here.
    Settings.SampleRate = 0; // an impossible rate falls back
    EXPECT_EQ(FAudioDevice::Open(Settings)->GetSampleRate(), 48000);
}

// SDL's dummy driver runs a real audio thread with no sound card.
class FDummyDeviceFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        Device = FAudioDevice::Open();
        if (Device->IsNullDevice())
            GTEST_SKIP() << "SDL's dummy audio driver did not open";
    }
    void TearDown() override { Device.reset(); }

    // Built with the fixture, so the variable is already set when SetUp opens the device.
    KXTest::FScopedEnv Driver{"SDL_AUDIODRIVER", "dummy"};
    std::unique_ptr<FAudioDevice> Device;
};

TEST_F(FDummyDeviceFixture, MixesOnSdlsAudioThread)
{
    EXPECT_TRUE(Device->GetMixer().IsDriven());
    EXPECT_GT(Device->GetSampleRate(), 0);
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    KXAudio::InstallWorldAudio(*World, *Device);
    UTestToneWave* Wave = PlayTone(World->SpawnActor<AActor>());
    World->Tick(1.0f / 60.0f); // the Audio slot hands the voice over
    ASSERT_TRUE(WaitFor([&] { return Wave->Calls.load() > 0; }));
    EXPECT_NE(Wave->LastThread.load(), std::this_thread::get_id());
    World.reset();
}

TEST_F(FDummyDeviceFixture, WorldsEndingWhileTheThreadMixesNeverCallAFreedWave)
{
    // The counter is shared by the whole process, so the test compares against its starting value.
    const int64 FreedCallsBefore = CallsIntoFreedWaves().load();
    for (int32 Round = 0; Round < 8; ++Round)
    {
        std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
        KXAudio::InstallWorldAudio(*World, *Device);
        AActor* Host = World->SpawnActor<AActor>();
        TArray<UTestToneWave*> Waves;
        for (int32 I = 0; I < 16; ++I)
            Waves.Add(PlayTone(Host));
        World->Tick(1.0f / 60.0f);
        // Waiting for the last tone to be called makes sure the audio thread is already mixing
        // this world's voices when they are torn down.
        ASSERT_TRUE(WaitFor([&] { return Waves.Last()->Calls.load() > 0; }));
        if (Round % 2 == 1)
            Host->Destroy(); // stopped through the components first, half the time
        World.reset();       // everything freed on this thread while the device keeps mixing
    }
    // Voices are dropped by the audio thread at a later mix, so the count is polled. The
    // freed-call counter is compared only after that.
    EXPECT_TRUE(WaitFor([&] { return Device->GetMixer().GetActiveVoiceCount() == 0; }));
    EXPECT_EQ(CallsIntoFreedWaves().load(), FreedCallsBefore);
}
