/*
 * Plays sounds through a world's audio scene on a null device and checks the level that reaches
 * each ear. Most tests place a component with PlayAt, then call Hear or IsSilent, which step the
 * world first, so that changes on the game side reach the mixer, and then render by hand. The test
 * wave gives a constant 0.5, so a measured level divided by 0.5 is the gain left by distance, pan
 * and volume together. The last test runs a world without an audio scene and checks the
 * component's own state.
 */
#include "Audio/AudioComponent.h"
#include "Audio/AudioDevice.h"
#include "Audio/AudioScene.h"

#include "AudioTestWaves.h"
#include "Engine/WorldFixture.h"

#include <gtest/gtest.h>

using namespace KXAudioTest;

namespace
{
constexpr double Level = 0.5; // the test waves' steady sample

// A headless world with an audio scene on a null device; the test renders
// the mixer by hand after stepping the world's frame.
class FAudioSceneFixture : public KXTest::FWorldFixture
{
protected:
    void SetUp() override
    {
        FWorldFixture::SetUp();
        FAudioDeviceSettings Settings;
        Settings.bNullDevice = true;
        Device = FAudioDevice::Open(Settings);
        // The callback holds this, so the fixture must outlive the world. While it returns false
        // the scene keeps the listener it has, which lets a test call SetListener and have it last
        // through the step.
        Scene = KXAudio::InstallWorldAudio(*World, *Device,
                                           [this](UWorld&, FAudioListener& Out)
                                           {
                                               if (!bListenerFromSource)
                                                   return false;
                                               Out = SourceListener;
                                               return true;
                                           });
        Host = Spawn<AActor>("Host");
    }
    void TearDown() override
    {
        // The world goes first because its scene was installed on the device and its sounds may
        // still be playing there. A test may have reset World already; a second reset then does
        // nothing.
        World.reset();
        Device.reset();
        FWorldFixture::TearDown();
    }

    // A placed one-shot as the game makes it: full level within RadiusM
    // metres, inverse fall-off beyond, at Where (cm).
    UAudioComponent* PlayAt(const FVector& Where, double RadiusM, UTestToneWave** OutWave = nullptr)
    {
        UAudioComponent* Sound = NewObject<UAudioComponent>(Host);
        Sound->bAutoActivate = false;
        UTestToneWave* Wave = NewObject<UTestToneWave>(Sound);
        Wave->SetSampleRate(22050);
        Sound->SetSound(Wave);
        FSoundAttenuationSettings& Attenuation = Sound->AttenuationOverrides;
        Attenuation.bAttenuate = true;
        Attenuation.bSpatialize = true;
        Attenuation.DistanceAlgorithm = EAttenuationDistanceModel::Inverse;
        Attenuation.AttenuationShape = EAttenuationShape::Sphere;
        Attenuation.AttenuationShapeExtents = FVector(1.0, 0.0, 0.0);
        // Full level reaches to a fiftieth of FalloffDistance: for a radius of 2 m this is 10000
        // cm, and the falloff test finds full level up to 200 cm and half of it at 400 cm.
        Attenuation.FalloffDistance = static_cast<float>(RadiusM * 50.0 * 100.0);
        Sound->bAllowSpatialization = true;
        Sound->bOverrideAttenuation = true;
        Sound->SetWorldLocation(Where);
        Sound->RegisterComponent();
        Sound->Play(0.0f);
        if (OutWave)
            *OutWave = Wave;
        return Sound;
    }
    // Steps the world, then measures over two blocks of 480 frames, the first of which lets gain
    // glides end. A change made just before the call is therefore fully in the result.
    FEars Hear()
    {
        Step();
        return MeasureEars(Device->GetMixer());
    }
    // Compares with exact zero and renders no settling block, so a voice that fades out after the
    // step would fail it.
    bool IsSilent()
    {
        Step();
        for (float Each : Render(Device->GetMixer(), 256))
            if (Each != 0.0f)
                return false;
        return true;
    }

    std::unique_ptr<FAudioDevice> Device;
    FAudioScene* Scene = nullptr;
    AActor* Host = nullptr;
    bool bListenerFromSource = false;
    FAudioListener SourceListener;
};
} // namespace

TEST_F(FAudioSceneFixture, InverseFalloffGivesFullLevelWithinRadiusThenRadiusOverDistance)
{
    // The expected gain is 1 up to the radius and radius / distance past it: at 10 m, 2 / 10 =
    // 0.2, a level of 0.1 in each ear. At 400 m the curve still holds, with no cut to silence.
    constexpr double RadiusM = 2.0;
    struct FCase
    {
        double DistanceM;
        double Gain;
    };
    const FCase Cases[] = {{0.0, 1.0},  {0.5, 1.0},   {2.0, 1.0},    {4.0, 0.5},
                           {10.0, 0.2}, {40.0, 0.05}, {400.0, 0.005}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.DistanceM << " m");
        UAudioComponent* Sound = PlayAt(FVector(Case.DistanceM * 100.0, 0.0, 0.0), RadiusM); // straight ahead
        const FEars Ears = Hear();
        EXPECT_NEAR(Ears.Left, Level * Case.Gain, 1e-5);
        EXPECT_NEAR(Ears.Right, Level * Case.Gain, 1e-5);
        Sound->Stop();
    }
    EXPECT_TRUE(IsSilent());
}

TEST_F(FAudioSceneFixture, PansTowardTheSourcesSideOfTheListener)
{
    struct FCase
    {
        const char* What;
        double ListenerYaw;
        FVector Source;
        double Left;
        double Right;
    };
    const double Far = KXAudio::FarEarFloor;
    // X is ahead, Y to the right and Z up. A yaw of 90 turns the listener toward +Y, so a source
    // at +X is then on the left.
    const FCase Cases[] = {
        {"to the right", 0.0, FVector(0.0, 1000.0, 0.0), Far, 1.0},
        {"to the left", 0.0, FVector(0.0, -1000.0, 0.0), 1.0, Far},
        {"ahead", 0.0, FVector(1000.0, 0.0, 0.0), 1.0, 1.0},
        {"behind", 0.0, FVector(-1000.0, 0.0, 0.0), 1.0, 1.0},
        {"above", 0.0, FVector(0.0, 0.0, 1000.0), 1.0, 1.0},
        {"ahead of a listener turned right", 90.0, FVector(0.0, 1000.0, 0.0), 1.0, 1.0},
        {"left of a listener turned right", 90.0, FVector(1000.0, 0.0, 0.0), 1.0, Far},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        Scene->SetListener(FAudioListener{FVector::ZeroVector, FRotator(0.0, Case.ListenerYaw, 0.0)});
        UAudioComponent* Sound = PlayAt(Case.Source, 20.0); // within the radius: only the pan counts
        const FEars Ears = Hear();
        EXPECT_NEAR(Ears.Left, Level * Case.Left, 1e-5);
        EXPECT_NEAR(Ears.Right, Level * Case.Right, 1e-5);
        Sound->Stop();
    }

    // Half way to the side: the far ear between full and its floor.
    Scene->SetListener(FAudioListener{});
    PlayAt(FVector(1000.0, 1000.0, 0.0), 20.0);
    const FEars Ears = Hear();
    EXPECT_NEAR(Ears.Right, Level, 1e-5);
    EXPECT_GT(Ears.Left, Level * Far);
    EXPECT_LT(Ears.Left, Level * 0.9);
}

TEST_F(FAudioSceneFixture, UnplacedSoundsPlayAtTheirVolumeInBothEars)
{
    UAudioComponent* Sound = PlayAt(FVector(100000.0, 5000.0, 0.0), 1.0); // far away and to the right
    // Changed after Play, and picked up by the step inside Hear. Turning it off drops distance as
    // well as pan: placed, the sound would have a gain near 1 m / 1000 m = 0.001.
    Sound->bAllowSpatialization = false;
    FEars Ears = Hear();
    EXPECT_NEAR(Ears.Left, Level, 1e-5);
    EXPECT_NEAR(Ears.Right, Level, 1e-5);

    Sound->bAllowSpatialization = true;
    Sound->bOverrideAttenuation = false; // no attenuation settings at all
    Ears = Hear();
    EXPECT_NEAR(Ears.Left, Level, 1e-5);
    EXPECT_NEAR(Ears.Right, Level, 1e-5);
}

TEST_F(FAudioSceneFixture, VolumeAndPitchChangeWhilePlaying)
{
    UTestToneWave* Wave = nullptr;
    UAudioComponent* Sound = PlayAt(FVector::ZeroVector, 1.0, &Wave);
    EXPECT_NEAR(Hear().Left, Level, 1e-5);

    Sound->SetVolumeMultiplier(0.25f);
    EXPECT_NEAR(Hear().Right, Level * 0.25, 1e-5);
    Sound->VolumeMultiplier = 2.0f; // the field itself, as the game may write it
    EXPECT_NEAR(Hear().Right, Level * 2.0, 1e-5);

    // A second of output takes the wave's rate times the pitch in samples.
    const auto SamplesForOneSecond = [&]()
    {
        // The step carries a new pitch to the voice before the count starts, so the samples
        // counted belong to one pitch.
        Step();
        const int64 Before = Wave->SamplesAsked.load();
        for (int32 Block = 0; Block < Device->GetSampleRate() / 480; ++Block)
            (void)Render(Device->GetMixer(), 480);
        return static_cast<double>(Wave->SamplesAsked.load() - Before);
    };
    EXPECT_NEAR(SamplesForOneSecond(), 22050.0, 3.0);
    Sound->SetPitchMultiplier(2.0f);
    EXPECT_NEAR(SamplesForOneSecond(), 44100.0, 3.0);
    Sound->SetPitchMultiplier(0.0f); // a stopped tape: silence, and the wave stands still
    EXPECT_EQ(SamplesForOneSecond(), 0.0);
    EXPECT_TRUE(IsSilent());
    EXPECT_TRUE(Sound->IsPlaying());
}

TEST_F(FAudioSceneFixture, FollowsTheComponentItIsAttachedTo)
{
    AActor* Truck = Spawn<AActor>("Truck");
    USceneComponent* Body = NewObject<USceneComponent>(Truck);
    Truck->SetRootComponent(Body);
    Body->RegisterComponent();
    Truck->SetActorLocation(FVector(1000.0, 0.0, 0.0));

    UAudioComponent* Engine = PlayAt(FVector::ZeroVector, 2.0);
    // Snapping puts the sound at Body's place, so from here its distance comes from the truck
    // alone: 2 m / 10 m = 0.2.
    Engine->AttachToComponent(Body, FAttachmentTransformRules::SnapToTargetNotIncludingScale);
    EXPECT_NEAR(Hear().Left, Level * 0.2, 1e-5); // 10 m away

    Truck->SetActorLocation(FVector(400.0, 0.0, 0.0));
    EXPECT_NEAR(Hear().Left, Level * 0.5, 1e-5); // 4 m away

    Truck->SetActorLocation(FVector(0.0, 400.0, 0.0)); // now on the right
    const FEars Ears = Hear();
    EXPECT_NEAR(Ears.Right, Level * 0.5, 1e-5);
    EXPECT_LT(Ears.Left, Ears.Right);
}

TEST_F(FAudioSceneFixture, ListenerFollowsItsSourceEachFrame)
{
    PlayAt(FVector(0.0, 1000.0, 0.0), 2.0); // 10 m to the right of the origin
    bListenerFromSource = true;
    // Facing -X, the listener has +Y on its left. The sound is 1000 - 600 = 400 cm away, a gain of
    // 2 / 4 = 0.5, and the right ear has the far-ear floor on top of that.
    SourceListener =
        FAudioListener{FVector(0.0, 600.0, 0.0), FRotator(0.0, 180.0, 0.0)}; // 4 m away, turned round
    const FEars Ears = Hear();
    EXPECT_TRUE(KXTest::Near(Scene->GetListener().Location, SourceListener.Location));
    EXPECT_NEAR(Ears.Left, Level * 0.5, 1e-5); // turned round, the sound is on the left
    EXPECT_NEAR(Ears.Right, Level * 0.5 * KXAudio::FarEarFloor, 1e-5);

    bListenerFromSource = false; // no view this frame: the last listener stays
    // Back at the default listener the sound would be 10 m off to the right and the left ear far
    // below this level.
    EXPECT_NEAR(Hear().Left, Level * 0.5, 1e-5);
}

TEST_F(FAudioSceneFixture, StopAndDestroyEndTheVoice)
{
    UTestToneWave* Wave = nullptr;
    UAudioComponent* Sound = PlayAt(FVector::ZeroVector, 1.0, &Wave);
    EXPECT_TRUE(Sound->IsPlaying());
    EXPECT_GT(Hear().Left, 0.0);

    Sound->Stop();
    EXPECT_FALSE(Sound->IsPlaying());
    // Read after Stop and before any render, so an equal count below shows that the mixer asked
    // the wave for nothing more.
    const int64 Asked = Wave->SamplesAsked.load();
    EXPECT_TRUE(IsSilent());
    EXPECT_EQ(Wave->SamplesAsked.load(), Asked);
    EXPECT_EQ(Scene->GetVoiceCount(), 0);

    Sound->Play(); // plays again from the start
    EXPECT_TRUE(Sound->IsPlaying());
    EXPECT_NEAR(Hear().Left, Level, 1e-5);

    UTestToneWave* Other = NewObject<UTestToneWave>(Sound);
    Other->Level = 8192;
    Other->SetSampleRate(22050);
    Sound->SetSound(Other); // a playing component restarts with the new sound
    EXPECT_TRUE(Sound->IsPlaying());
    // 8192 / 32768 = 0.25. Were the old wave still playing, the two would add up to 0.75.
    EXPECT_NEAR(Hear().Left, 0.25, 1e-5);

    Sound->DestroyComponent();
    EXPECT_FALSE(Sound->IsPlaying());
    EXPECT_TRUE(IsSilent());

    PlayAt(FVector::ZeroVector, 1.0);
    PlayAt(FVector::ZeroVector, 1.0);
    EXPECT_NEAR(Hear().Left, 2.0 * Level, 1e-5);
    Host->Destroy(); // takes its components with it
    EXPECT_TRUE(IsSilent());
    EXPECT_EQ(Scene->GetVoiceCount(), 0);
    EXPECT_EQ(Device->GetMixer().GetActiveVoiceCount(), 0);
}

TEST_F(FAudioSceneFixture, WaveThatDiesWhilePlayingIsNeverCalledAgain)
{
    UTestToneWave* Wave = nullptr;
    UAudioComponent* Sound = PlayAt(FVector::ZeroVector, 1.0, &Wave);
    EXPECT_GT(Hear().Left, 0.0);
    // A mark, not a delete: the wave's counter is read again below.
    Wave->MarkAsGarbage();
    const int64 Asked = Wave->SamplesAsked.load();
    EXPECT_TRUE(IsSilent());
    EXPECT_EQ(Wave->SamplesAsked.load(), Asked);
    EXPECT_TRUE(Sound->IsPlaying()); // the component still says so until stopped
}

TEST_F(FAudioSceneFixture, WorldEndingWhileSoundsPlayFreesWavesSafely)
{
    for (int32 I = 0; I < 12; ++I)
        PlayAt(FVector(100.0 * I, 0.0, 0.0), 5.0);
    EXPECT_GT(Hear().Left, 0.0);
    // The count is shared by the whole test process, so the test compares it with its own starting
    // value and not with zero.
    const int64 FreedCallsBefore = CallsIntoFreedWaves().load();

    World.reset(); // ends the world and frees every actor, component and wave
    FAudioMixer& Mixer = Device->GetMixer();
    // Rendered directly, as IsSilent would step a world that is gone. ASSERT stops at the first
    // bad sample instead of reporting up to 1024.
    for (float Each : Render(Mixer, 512))
        ASSERT_EQ(Each, 0.0f);
    EXPECT_EQ(Mixer.GetActiveVoiceCount(), 0);
    EXPECT_EQ(CallsIntoFreedWaves().load(), FreedCallsBefore);
}

TEST(AudioComponent, PlaysIntoNothingInAWorldWithoutAudio)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    AActor* Host = World->SpawnActor<AActor>();
    UAudioComponent* Sound = NewObject<UAudioComponent>(Host);
    Sound->SetSound(NewObject<UTestToneWave>(Sound));
    Sound->RegisterComponent();
    Sound->Play();
    EXPECT_TRUE(Sound->IsPlaying());
    World->Tick(1.0f / 60.0f);
    Sound->Stop();
    EXPECT_FALSE(Sound->IsPlaying());
    Sound->SetSound(nullptr);
    Sound->Play(); // nothing to play: no voice, no crash
    // Play sets the state even with no sound set: IsPlaying does not tell whether a voice exists.
    EXPECT_TRUE(Sound->IsPlaying());
}
