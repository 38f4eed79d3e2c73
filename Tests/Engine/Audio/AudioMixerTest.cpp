/*
 * Drives the mixer by hand, with no device or thread, so each output sample can be predicted.
 * Voices enter as Start commands carrying an id, gains, rate, pitch and a link to their wave;
 * Update commands change them by id, and detaching the link ends them. Submitted commands show
 * their effect in the next Render, which returns interleaved left and right samples. The tests
 * cover gain, resampling, unplayable values, gliding, detaching, the voice limit and queued audio.
 */
#include "Audio/AudioMixer.h"

#include "AudioTestWaves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KXAudioTest;

namespace
{
constexpr int32 DeviceRate = 48000;

// A mixer with no device: the test is the audio thread.
class FMixerFixture : public testing::Test
{
protected:
    // Levels are 16-bit samples, so the default 16384 comes out as 16384 / 32768 = 0.5 at full
    // gain.
    UTestToneWave* NewWave(int16 Level = 16384)
    {
        UTestToneWave* Wave = NewObject<UTestToneWave>();
        Wave->Level = Level;
        return Wave;
    }
    // Starts a voice of Wave and hands it to the mixer; answers the link.
    std::shared_ptr<FAudioSourceLink> Start(UTestToneWave* Wave, const FAudioVoiceParams& Params,
                                            uint32* OutId = nullptr)
    {
        // The link is shared by the mixer and the wave. Adding it to the wave is what lets
        // DetachFromVoices reach this voice later.
        std::shared_ptr<FAudioSourceLink> Link = std::make_shared<FAudioSourceLink>(Wave);
        Wave->AddVoiceLink(Link);
        FAudioCommand& Command = Commands.Emplace_GetRef();
        Command.Kind = FAudioCommand::EKind::Start;
        Command.Voice = Mixer.NewVoiceId();
        Command.Params = Params;
        Command.Source = Link;
        // The id is copied out before Submit, because Command refers to an element of the array
        // being handed over.
        if (OutId)
            *OutId = Command.Voice;
        Mixer.Submit(Commands);
        return Link;
    }
    // Changes a playing voice by its id. No source is given, so the voice keeps the link from its
    // Start.
    void Update(uint32 Id, const FAudioVoiceParams& Params)
    {
        FAudioCommand& Command = Commands.Emplace_GetRef();
        Command.Kind = FAudioCommand::EKind::Update;
        Command.Voice = Id;
        Command.Params = Params;
        Mixer.Submit(Commands);
    }
    static FAudioVoiceParams Params(float Left, float Right, int32 Rate = DeviceRate, float Pitch = 1.0f)
    {
        return FAudioVoiceParams{Left, Right, Rate, Pitch};
    }

    FAudioMixer Mixer{DeviceRate};
    TArray<FAudioCommand> Commands;
};
} // namespace

TEST_F(FMixerFixture, MixesEachVoiceAtItsEarGains)
{
    Start(NewWave(16384), Params(0.8f, 0.2f));
    Start(NewWave(-8192), Params(1.0f, 1.0f)); // a second voice adds: -0.25 in both ears
    const std::vector<float> Out = Render(Mixer, 256);
    // The left ear gets 0.4 - 0.25 = 0.15 and the right 0.1 - 0.25 = -0.15. The check begins at
    // frame 0, so a new voice must start at its full gains without a fade.
    for (int32 Frame = 0; Frame < 256; ++Frame)
    {
        ASSERT_NEAR(Out[2 * Frame], 0.5 * 0.8 - 0.25, 1e-6) << Frame;
        ASSERT_NEAR(Out[2 * Frame + 1], 0.5 * 0.2 - 0.25, 1e-6) << Frame;
    }
    EXPECT_EQ(Mixer.GetActiveVoiceCount(), 2);
}

TEST_F(FMixerFixture, ResamplesBySourceRateTimesPitch)
{
    struct FCase
    {
        int32 Rate;
        float Pitch;
        double SamplesPerSecond; // what one second of output takes from the wave
    };
    // The expected figure is rate times pitch, with the pitch held between 1/8 and 8: 11025 at 8
    // takes 88200 samples a second, and 8000 at 0.01 takes 8000 / 8 = 1000.
    const FCase Cases[] = {
        {22050, 1.0f, 22050}, {44100, 1.0f, 44100}, {24000, 2.0f, 48000},
        {48000, 0.5f, 24000}, {11025, 8.0f, 88200}, {22050, 100.0f, 22050 * 8.0}, // pitch clamped to 8
        {8000, 0.01f, 1000},                                                      // pitch clamped to 1/8
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Rate << " Hz at pitch " << Case.Pitch);
        UTestToneWave* Wave = NewWave();
        std::shared_ptr<FAudioSourceLink> Link = Start(Wave, Params(1.0f, 1.0f, Case.Rate, Case.Pitch));
        // 48000 / 480 = 100 blocks, which is one second of output. Any rounding of the position at
        // block edges would add up over them.
        for (int32 Block = 0; Block < DeviceRate / 480; ++Block)
            (void)Render(Mixer, 480);
        // The margin of three samples leaves room for the few read ahead for interpolation.
        EXPECT_NEAR(static_cast<double>(Wave->SamplesAsked.load()), Case.SamplesPerSecond, 3.0);
        // Ends this voice, so that earlier cases do not keep playing under the next one.
        Link->Detach();
    }
}

TEST_F(FMixerFixture, InterpolatesBetweenSamplesAcrossCalls)
{
    UTestToneWave* Wave = NewWave();
    Wave->RampStep = 64; // sample i = 64 · i
    // Half the device rate moves the source by 0.5 sample a frame, so every second frame falls
    // between two samples.
    Start(Wave, Params(1.0f, 1.0f, DeviceRate / 2, 1.0f));
    std::vector<float> Stereo;
    // Seven frames advance the source by 3.5 samples, so the fraction and the neighbouring samples
    // must carry over to the next call. Twenty calls give the 140 frames checked below.
    for (int32 Call = 0; Call < 20; ++Call) // odd-sized calls cross sample boundaries
    {
        const std::vector<float> Out = Render(Mixer, 7);
        Stereo.insert(Stereo.end(), Out.begin(), Out.end());
    }
    // Frame 3, for example, sits at position 1.5, halfway between samples 64 and 128, and must
    // give 96 / 32768.
    for (int32 Frame = 0; Frame < 140; ++Frame) // frame n sits at source position n / 2
        ASSERT_NEAR(Stereo[2 * Frame], 64.0 * Frame / 2.0 / 32768.0, 1e-6) << Frame;
}

TEST_F(FMixerFixture, UnplayableRatesAndPitchesAreSilentUntilMadeGood)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    struct FCase
    {
        const char* What;
        int32 Rate;
        float Pitch;
        float Gain;
        bool bWaveCalled; // silent by gain still plays on in time
    };
    // A bad rate or pitch leaves no usable step through the source, so the wave must not be asked
    // for samples. A bad gain only mutes the voice, and its wave is still read. The rates 999 and
    // 384001 probe just outside the accepted range.
    const FCase Cases[] = {
        {"rate 0", 0, 1.0f, 1.0f, false},
        {"negative rate", -22050, 1.0f, 1.0f, false},
        {"rate below 1000", 999, 1.0f, 1.0f, false},
        {"absurd rate", 384001, 1.0f, 1.0f, false},
        {"largest rate", std::numeric_limits<int32>::max(), 1.0f, 1.0f, false},
        {"pitch 0", 22050, 0.0f, 1.0f, false},
        {"negative pitch", 22050, -1.0f, 1.0f, false},
        {"NaN pitch", 22050, NaN, 1.0f, false},
        {"infinite pitch", 22050, Inf, 1.0f, false},
        {"NaN gain", 22050, 1.0f, NaN, true},
        {"negative gain", 22050, 1.0f, -2.0f, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        UTestToneWave* Wave = NewWave();
        uint32 Id = 0;
        std::shared_ptr<FAudioSourceLink> Link =
            Start(Wave, Params(Case.Gain, Case.Gain, Case.Rate, Case.Pitch), &Id);
        const std::vector<float> Out = Render(Mixer, 1024);
        // The comparison is exact, so a NaN leaking into the output fails too, as NaN equals
        // nothing.
        for (float Each : Out)
            ASSERT_EQ(Each, 0.0f);
        EXPECT_EQ(Wave->SamplesAsked.load() > 0, Case.bWaveCalled);

        // The same voice is repaired by its id: unplayable values must silence it without ending
        // it, and no NaN may linger in its gains.
        Update(Id, Params(1.0f, 1.0f, 22050, 1.0f));
        const FEars Ears = MeasureEars(Mixer);
        EXPECT_NEAR(Ears.Left, 0.5, 1e-6);
        EXPECT_NEAR(Ears.Right, 0.5, 1e-6);
        Link->Detach();
    }
    // Starts at -1 so that the final 0 proves the function wrote the step even though it refused
    // the rate.
    double Step = -1.0;
    EXPECT_FALSE(KXAudio::TryGetPlaybackStep(22050, 1.0f, 0, Step)); // no device rate: no division
    EXPECT_EQ(Step, 0.0);
}

TEST_F(FMixerFixture, GainChangesGlideOverOneCall)
{
    uint32 Id = 0;
    Start(NewWave(16384), Params(1.0f, 1.0f), &Id);
    (void)Render(Mixer, 100);
    // The left gain goes from 1 to 0 and the right from 1 to 0.5, spread over the 100 frames of
    // the next call.
    Update(Id, Params(0.0f, 0.5f));
    const std::vector<float> Glide = Render(Mixer, 100);
    // The first frame has already moved: its gain is 1 - 1/100 = 0.99. Frame 49 is the fiftieth
    // step, with gain 0.5, and frame 99 reaches the target exactly.
    EXPECT_NEAR(Glide[0], 0.5 * 0.99, 1e-5);     // one step of a hundred down
    EXPECT_NEAR(Glide[2 * 49], 0.5 * 0.5, 1e-5); // halfway
    EXPECT_NEAR(Glide[2 * 99], 0.0, 1e-6);       // there at the end
    EXPECT_NEAR(Glide[2 * 99 + 1], 0.25, 1e-6);
    // With no new command, the next call must hold the reached gains and not glide again.
    const std::vector<float> After = Render(Mixer, 100);
    EXPECT_NEAR(After[0], 0.0, 1e-6);
    EXPECT_NEAR(After[1], 0.25, 1e-6);
}

TEST_F(FMixerFixture, DetachedVoiceEndsAndItsWaveIsNotCalledAgain)
{
    UTestToneWave* Wave = NewWave();
    std::shared_ptr<FAudioSourceLink> Link = Start(Wave, Params(1.0f, 1.0f));
    (void)Render(Mixer, 64);
    // Kept so that the check after detaching shows that not one more sample was asked for.
    const int64 Asked = Wave->SamplesAsked.load();
    EXPECT_GT(Asked, 0);

    Wave->DetachFromVoices(); // what the wave's end does
    EXPECT_TRUE(Link->IsDetached());
    for (float Each : Render(Mixer, 64))
        ASSERT_EQ(Each, 0.0f);
    EXPECT_EQ(Wave->SamplesAsked.load(), Asked);
    EXPECT_EQ(Mixer.GetActiveVoiceCount(), 0);

    // A voice stopped before the mixer took it never plays.
    std::shared_ptr<FAudioSourceLink> Late = std::make_shared<FAudioSourceLink>(Wave);
    FAudioCommand& Command = Commands.Emplace_GetRef();
    Command.Kind = FAudioCommand::EKind::Start;
    Command.Voice = Mixer.NewVoiceId();
    Command.Params = Params(1.0f, 1.0f);
    // This link is not added to the wave, since the test detaches it itself between filling the
    // command and submitting it.
    Command.Source = Late;
    Late->Detach();
    Mixer.Submit(Commands);
    for (float Each : Render(Mixer, 64))
        ASSERT_EQ(Each, 0.0f);
}

TEST_F(FMixerFixture, StartsBeyondTheVoiceLimitAreDropped)
{
    // Each voice adds only 64 / 32768, about 0.002, which keeps the sum of all voices small. One
    // voice too many would still exceed the 1e-4 margin below.
    UTestToneWave* Wave = NewWave(64);
    TArray<std::shared_ptr<FAudioSourceLink>> Links;
    for (int32 I = 0; I < FAudioMixer::MaxVoices + 5; ++I)
        Links.Add(Start(Wave, Params(1.0f, 1.0f)));
    const std::vector<float> Out = Render(Mixer, 16);
    EXPECT_EQ(Mixer.GetActiveVoiceCount(), FAudioMixer::MaxVoices);
    EXPECT_NEAR(Out[0], FAudioMixer::MaxVoices * 64.0 / 32768.0, 1e-4);
    // One call detaches all the links made above, including those whose starts were dropped. The
    // mixer lets go of its voices during the next Render, so the count is read after it.
    Wave->DetachFromVoices();
    (void)Render(Mixer, 16);
    EXPECT_EQ(Mixer.GetActiveVoiceCount(), 0);
}

TEST(AudioMixer, QueuedSamplesPlayThenSilence)
{
    FAudioMixer Mixer(DeviceRate);
    USoundWaveProcedural* Wave = NewObject<USoundWaveProcedural>();
    Wave->SetSampleRate(DeviceRate);
    const uint8 Samples[] = {0x00, 0x40, 0x00, 0xC0, 0x01}; // 0.5, -0.5 and an odd byte that waits
    Wave->QueueAudio(Samples, sizeof(Samples));
    EXPECT_EQ(Wave->GetAvailableAudioByteCount(), 5);

    std::shared_ptr<FAudioSourceLink> Link = std::make_shared<FAudioSourceLink>(Wave);
    Wave->AddVoiceLink(Link);
    TArray<FAudioCommand> Commands;
    Commands.Add(
        FAudioCommand{FAudioCommand::EKind::Start, Mixer.NewVoiceId(), {1.0f, 1.0f, DeviceRate, 1.0f}, Link});
    Mixer.Submit(Commands);
    // The wave's rate equals the device's, so each frame takes exactly one sample. Five frames are
    // asked for but only two whole samples are queued; the rest must be silence.
    const std::vector<float> Out = Render(Mixer, 5);
    EXPECT_FLOAT_EQ(Out[0], 0.5f);
    EXPECT_FLOAT_EQ(Out[2], -0.5f);
    EXPECT_FLOAT_EQ(Out[4], 0.0f);
    // The two samples used four of the five bytes. The last one is half a sample and stays queued
    // until ResetAudio discards it.
    EXPECT_EQ(Wave->GetAvailableAudioByteCount(), 1);
    Wave->ResetAudio();
    EXPECT_EQ(Wave->GetAvailableAudioByteCount(), 0);
    Link->Detach();
}
