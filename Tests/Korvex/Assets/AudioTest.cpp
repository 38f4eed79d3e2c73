// The sound player and the procedural sound wave: end times and upkeep of
// the playing list, the key table of PlayAt, the components' level, pitch
// and placement, the sample callback, and what the mixer finally hears.

#include "Assets/KXAudio.h"
#include "Assets/KXSounds.h"
#include "Audio/AudioComponent.h"
#include "Audio/AudioDevice.h"
#include "Audio/AudioMixer.h"
#include "Audio/AudioScene.h"
#include "Battle/KXHelpers.h"
#include "KXSoundWave.h"
#include "World/Actor.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Stands for broken input below: a NaN pitch, start fraction or frame time.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// A buffer of Samples samples, each Value (or 1, 2, 3 ... with bRamp).
FKXPcmRef MakePcm(int32 Samples, int32 Rate = 22050, int16 Value = 0, bool bRamp = false)
{
    // Samples are 16-bit mono, stored low byte first. A Value of 16384 (0x4000) becomes the bytes
    // 0x00, 0x40. The ramp starts at 1, so that a delivered sample can't be mistaken for the zeros
    // of silence.
    auto Pcm = std::make_shared<FKXPcm>();
    Pcm->SampleRate = Rate;
    Pcm->Data.SetNum(2 * Samples);
    for (int32 I = 0; I < Samples; ++I)
    {
        const uint16 Bits = uint16(bRamp ? int16(I + 1) : Value);
        Pcm->Data[2 * I] = uint8(Bits & 0xff);
        Pcm->Data[2 * I + 1] = uint8(Bits >> 8);
    }
    return Pcm;
}

// The reverse of the packing in MakePcm. The bound on I + 1 leaves out an odd last byte instead of
// reading past the end.
std::vector<int16> Samples(const TArray<uint8>& Bytes)
{
    std::vector<int16> Out;
    for (int32 I = 0; I + 1 < Bytes.Num(); I += 2)
        Out.push_back(int16(uint16(Bytes[I]) | (uint16(Bytes[I + 1]) << 8)));
    return Out;
}

// Calls the wave's sample callback once and decodes what it wrote. Calls on the same wave continue
// from its cursor, so consecutive results show how playback runs on from one block to the next.
std::vector<int16> Generate(UKXSoundWave& Wave, int32 NumSamples, int32* OutAnswer = nullptr)
{
    TArray<uint8> Out;
    Out.SetNum(7); // stale bytes the call must drop
    const int32 Answer = Wave.OnGeneratePCMAudio(Out, NumSamples);
    if (OutAnswer)
        *OutAnswer = Answer;
    // The callback must resize the array to exactly two bytes per sample, whatever it held before;
    // with 0 samples asked for, the seven stale bytes must be gone.
    EXPECT_EQ(Out.Num(), 2 * std::max(0, NumSamples));
    return Samples(Out);
}

// A headless world with an audio scene on a null device, a host actor and
// a player over them; the test renders the mixer by hand.
class FKXAudioTest : public testing::Test
{
protected:
    // The scene is installed over both the world and the device, so those two come first. Audio
    // gets its World and Host last; without either of them, Start returns null.
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        FAudioDeviceSettings Settings;
        Settings.bNullDevice = true;
        Device = FAudioDevice::Open(Settings);
        Scene = KXAudio::InstallWorldAudio(*World, *Device);
        Host = KX::SpawnHost(World.get(), FVector(0, 0, 0), 0.0);
        Audio.World = World.get();
        Audio.Host = Host;
    }
    // The world goes before the device that its audio was installed over. Left to the destructor,
    // members would go in reverse order of declaration, the device first.
    void TearDown() override
    {
        World.reset();
        Device.reset();
    }

    // An unplaced sound at 0 dB that plays once. The arguments of Start are, in order: samples,
    // decibels, pitch, placed or not, game position, radius in metres, component to attach to,
    // loop, and start fraction.
    UAudioComponent* StartOneShot(const FKXPcmRef& Pcm, double Pitch = 1.0, double Fraction = 0.0)
    {
        return Audio.Start(Pcm, 0.0, Pitch, false, FVector(0, 0, 0), 1.0, nullptr, false, Fraction);
    }
    // Gives null both for a null component and for a sound of another class.
    static UKXSoundWave* WaveOf(const UAudioComponent* Component)
    {
        return Component ? Cast<UKXSoundWave>(Component->GetSound()) : nullptr;
    }
    // Mean level of each ear once the mixer's gain glide has settled.
    std::pair<double, double> Hear()
    {
        // The tests in this fixture never tick the world, so the scene is brought up to date by
        // hand before the mixer renders.
        Scene->Update();
        std::vector<float> Block(2 * 480);
        Device->GetMixer().Render(Block.data(), 480); // settles the glide
        Device->GetMixer().Render(Block.data(), 480);
        double Left = 0.0, Right = 0.0;
        for (int32 I = 0; I < 480; ++I)
        {
            // The block interleaves the ears, left at even places and right at odd ones. A plain
            // mean measures the level only because the test sound is constant; a wave swinging
            // around zero would average out to nothing.
            Left += Block[2 * I];
            Right += Block[2 * I + 1];
        }
        return {Left / 480.0, Right / 480.0};
    }

    std::unique_ptr<UWorld> World;
    std::unique_ptr<FAudioDevice> Device;
    FAudioScene* Scene = nullptr;
    AActor* Host = nullptr;
    FKXAudio Audio;
};
} // namespace

TEST_F(FKXAudioTest, StartsNothingWithoutWorldHostOrSamples)
{
    const FKXPcmRef Pcm = MakePcm(100);
    FKXAudio Unbuilt; // as before the first battle
    EXPECT_EQ(Unbuilt.Volume, 0.45);
    EXPECT_EQ(Unbuilt.Start(Pcm, 0, 1, false, FVector(0, 0, 0), 1), nullptr);
    // A world alone is not enough, as the host is still null.
    Unbuilt.World = World.get();
    EXPECT_EQ(Unbuilt.Start(Pcm, 0, 1, false, FVector(0, 0, 0), 1), nullptr);

    // One byte is half a 16-bit sample, so this buffer counts as empty although its array is not.
    auto OneByte = std::make_shared<FKXPcm>();
    OneByte->Data.SetNum(1);
    EXPECT_EQ(StartOneShot(nullptr), nullptr);
    EXPECT_EQ(StartOneShot(std::make_shared<FKXPcm>()), nullptr);
    EXPECT_EQ(StartOneShot(OneByte), nullptr);
    // A refused start must leave neither a record in the list nor a voice in the scene.
    EXPECT_TRUE(Audio.Playing.IsEmpty());
    EXPECT_EQ(Scene->GetVoiceCount(), 0);

    // Audio.Host still points at the actor here, so Start has to check that the host is alive and
    // not just that the pointer is set.
    Host->Destroy();
    EXPECT_EQ(StartOneShot(Pcm), nullptr);
}

TEST_F(FKXAudioTest, OneShotEndsAFixedTailAfterItsPitchScaledLength)
{
    const struct
    {
        const char* Name;
        int32 Samples;
        int32 Rate;
        double Pitch;
        double Fraction;
        double End; // seconds after the clock at the start
    } Cases[] = {
        {"one second at pitch 1", 22050, 22050, 1.0, 0.0, 1.15},
        {"pitch 2 from half way", 22050, 22050, 2.0, 0.5, 0.40},
        {"a sub-second sound keeps its length", 11025, 22050, 1.0, 0.0, 0.65},
        {"a short sound at another rate", 4410, 44100, 1.0, 0.0, 0.25},
        {"a pitch of 0 is taken as 0.05", 2205, 22050, 0.0, 0.0, 2.15},
        {"a negative pitch too", 2205, 22050, -3.0, 0.0, 2.15},
        {"a NaN pitch too", 2205, 22050, Nan, 0.0, 2.15},
        {"from the very end", 22050, 22050, 1.0, 1.0, 0.15},
        {"a NaN fraction starts at the beginning", 22050, 22050, 1.0, Nan, 1.15},
        {"no sample rate has no length", 22050, 0, 1.0, 0.0, 0.15},
    };
    // A clock other than zero shows that the end time counts from the moment of the start.
    Audio.Clock = 3.0;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ASSERT_NE(StartOneShot(MakePcm(Case.Samples, Case.Rate), Case.Pitch, Case.Fraction), nullptr);
        // A start appends its record, and no Step runs in this loop, so the last record belongs to
        // the current case.
        const FKXAudio::FPlaying& Record = Audio.Playing.Last();
        EXPECT_NEAR(Record.EndTime, 3.0 + Case.End, 1e-12);
        EXPECT_FALSE(Record.bLoop);
    }
}

TEST_F(FKXAudioTest, StepStopsOneShotsOnTimeAndKeepsLoops)
{
    const FKXPcmRef Tenth = MakePcm(2205); // 0.1 s: ends at 0.25
    UAudioComponent* Shot = StartOneShot(Tenth);
    UAudioComponent* Loop = Audio.Start(Tenth, 0, 1, false, FVector(0, 0, 0), 1, nullptr, true);
    ASSERT_NE(Shot, nullptr);
    ASSERT_NE(Loop, nullptr);
    EXPECT_TRUE(Shot->IsPlaying());
    EXPECT_TRUE(Shot->IsRegistered());

    Audio.Step(0.125);
    EXPECT_EQ(Audio.Playing.Num(), 2);
    // Steps of 0.125 are exact in binary, so the clock reads exactly 0.25 and the test pins the
    // boundary: a sound whose end time has been reached is stopped, not kept for another frame.
    Audio.Step(0.125); // exactly at the end time
    EXPECT_EQ(Audio.Clock, 0.25);
    ASSERT_EQ(Audio.Playing.Num(), 1);
    EXPECT_EQ(Audio.Playing[0].Component.Get(), Loop);
    EXPECT_FALSE(IsValid(Shot));
    EXPECT_FALSE(Shot->IsPlaying());

    // Far beyond the buffer's 0.1 s, the loop still plays, so the end time must not apply to
    // looping records.
    Audio.Step(1000.0);
    EXPECT_EQ(Audio.Playing.Num(), 1);
    EXPECT_TRUE(Loop->IsPlaying());

    // Added to the clock, a NaN would stay there for good, and since comparisons with NaN are
    // false, no one-shot would reach its end time again.
    Audio.Step(Nan); // a broken frame time leaves the clock alone
    EXPECT_EQ(Audio.Clock, 1000.25);

    // The record's component reads as gone once destroyed, and the next Step drops the record even
    // with a frame time of 0.
    Loop->DestroyComponent(); // gone by other hands: just forgotten
    Audio.Step(0.0);
    EXPECT_TRUE(Audio.Playing.IsEmpty());
}

TEST_F(FKXAudioTest, StopEndsOnlyTheSoundsItTracks)
{
    const FKXPcmRef Pcm = MakePcm(2205);
    UAudioComponent* First = Audio.Start(Pcm, 0, 1, false, FVector(0, 0, 0), 1, nullptr, true);
    UAudioComponent* Second = StartOneShot(Pcm);
    UAudioComponent* Third = StartOneShot(Pcm);

    // Removal swaps in the last record: First, Second, Third becomes Third, Second. The list
    // therefore doesn't keep the order of starting, and an index into it doesn't survive a Stop.
    Audio.Stop(First);
    EXPECT_FALSE(IsValid(First));
    ASSERT_EQ(Audio.Playing.Num(), 2); // the last record moved into the freed place
    EXPECT_EQ(Audio.Playing[0].Component.Get(), Third);
    EXPECT_EQ(Audio.Playing[1].Component.Get(), Second);

    // This component sits on the same host and plays, but has no record in Playing, so Stop must
    // leave it alone.
    UAudioComponent* Stranger = NewObject<UAudioComponent>(Host);
    Stranger->RegisterComponent();
    Stranger->Play();
    Audio.Stop(Stranger);
    Audio.Stop(nullptr);
    Audio.Stop(First); // already stopped
    EXPECT_TRUE(IsValid(Stranger));
    EXPECT_TRUE(Stranger->IsPlaying());
    EXPECT_EQ(Audio.Playing.Num(), 2);
}

// The gain is 10^(dB / 20), so 20 dB gives a factor of 10 and, at volume 0.45, a multiplier of
// 4.5. The comparison is exact: both factors are narrowed to float before they are multiplied, as
// rounding only the product could change the last bit.
TEST_F(FKXAudioTest, LevelIsDecibelsTimesMasterVolumeInSinglePrecision)
{
    const FKXPcmRef Pcm = MakePcm(100);
    const struct
    {
        double Db;
        double Volume;
    } Cases[] = {{0, 0.45}, {20, 0.45}, {-6, 0.45}, {-20, 1.0}, {8, 0.0}, {3.5, 0.27}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Db);
        Audio.Volume = Case.Volume;
        UAudioComponent* Component = Audio.Start(Pcm, Case.Db, 1.25, false, FVector(0, 0, 0), 1);
        ASSERT_NE(Component, nullptr);
        EXPECT_EQ(Component->VolumeMultiplier, float(std::pow(10.0, Case.Db / 20.0)) * float(Case.Volume));
        EXPECT_EQ(Component->PitchMultiplier, 1.25f);
    }
}

TEST_F(FKXAudioTest, PlacedSoundsFadeByInverseDistanceBeyondTheirRadius)
{
    const FKXPcmRef Pcm = MakePcm(100);
    UAudioComponent* Placed = Audio.Start(Pcm, 0, 1, true, FVector(1, 2, 3), 14);
    ASSERT_NE(Placed, nullptr);
    EXPECT_TRUE(Placed->bAllowSpatialization);
    EXPECT_TRUE(Placed->bOverrideAttenuation);
    EXPECT_FALSE(Placed->bAutoActivate);
    EXPECT_FALSE(Placed->bAutoDestroy);
    EXPECT_EQ(Placed->GetOuter(), Host);
    const FSoundAttenuationSettings& Settings = Placed->AttenuationOverrides;
    EXPECT_TRUE(Settings.bAttenuate);
    EXPECT_TRUE(Settings.bSpatialize);
    EXPECT_EQ(Settings.DistanceAlgorithm, EAttenuationDistanceModel::Inverse);
    EXPECT_EQ(Settings.AttenuationShape, EAttenuationShape::Sphere);
    EXPECT_EQ(Settings.AttenuationShapeExtents.X, 1.0);
    // The falloff distance is 5000 times the radius in metres, here 14 * 5000, which is fifty
    // times the radius in centimetres.
    EXPECT_EQ(Settings.FalloffDistance, 70000.0f);
    // Engine X is minus game Z, engine Y is game X and engine Z is game Y, each times 100.
    const FVector At = Placed->GetComponentLocation(); // game (1, 2, 3) m in engine cm
    EXPECT_NEAR(At.X, -300.0, 1e-9);
    EXPECT_NEAR(At.Y, 100.0, 1e-9);
    EXPECT_NEAR(At.Z, 200.0, 1e-9);
    // Full level inside the radius, R / d beyond it.
    EXPECT_FLOAT_EQ(KXAudio::DistanceGain(Settings, 1000.0), 1.0f);
    // The radius of 14 m is 1400 cm, so at 2800 cm the gain is 1400 / 2800 = 0.5.
    EXPECT_FLOAT_EQ(KXAudio::DistanceGain(Settings, 2800.0), 0.5f);

    UAudioComponent* Flat = Audio.Start(Pcm, 0, 1, false, FVector(1, 2, 3), 14);
    ASSERT_NE(Flat, nullptr);
    EXPECT_FALSE(Flat->bAllowSpatialization);
}

TEST_F(FKXAudioTest, AttachedSoundFollowsItsComponent)
{
    AActor* Walker = KX::SpawnHost(World.get(), FVector(2, 0, 0), 0.0);
    USceneComponent* Root = Walker->GetRootComponent();
    // With a parent given, the position (50, 50, 50) is ignored: the sound sits at the walker,
    // whose game X of 2 m is engine Y 200.
    UAudioComponent* Voice = Audio.Start(MakePcm(100), 1, 1, true, FVector(50, 50, 50), 6, Root);
    ASSERT_NE(Voice, nullptr);
    EXPECT_EQ(Voice->GetAttachParent(), Root);
    EXPECT_NEAR(Voice->GetComponentLocation().Y, 200.0, 1e-9);
    Walker->SetActorLocation(FVector(0, 700, 0));
    EXPECT_NEAR(Voice->GetComponentLocation().Y, 700.0, 1e-9);
}

TEST_F(FKXAudioTest, TheMixerHearsTheLevelAndTheDistance)
{
    // Takes the default master volume of 0.45 out of the expected levels.
    Audio.Volume = 1.0;
    const FKXPcmRef Loud = MakePcm(48000, 48000, 16384); // a steady half of full scale
    UAudioComponent* Flat = Audio.Start(Loud, 0, 1, false, FVector(0, 0, 0), 1, nullptr, true);
    ASSERT_NE(Flat, nullptr);
    auto [Left, Right] = Hear();
    EXPECT_NEAR(Left, 0.5, 1e-3);
    EXPECT_NEAR(Right, 0.5, 1e-3);
    // A loop never ends by itself and would add its level to the next measurement.
    Audio.Stop(Flat);

    // 8 m straight ahead of the listener (engine +X) with a radius of 2 m:
    // a quarter of the level, alike in both ears.
    ASSERT_NE(Audio.Start(Loud, -6, 1, true, FVector(0, 0, -8), 2, nullptr, true), nullptr);
    std::tie(Left, Right) = Hear();
    // Half of full scale, times 2 m / 8 m, times about 0.501 for -6 dB, gives roughly 0.063.
    const double Expected = 0.5 * 0.25 * double(float(std::pow(10.0, -6.0 / 20.0)));
    EXPECT_NEAR(Left, Expected, 1e-3);
    EXPECT_NEAR(Right, Expected, 1e-3);
}

// The master volume is read when a sound starts; neither changing it nor a Step touches the
// multiplier of a sound already playing.
TEST_F(FKXAudioTest, VolumeChangeLeavesAPlayingLoopAlone)
{
    UAudioComponent* Engine = Audio.Start(MakePcm(100), -8, 0.9, true, FVector(0, 0, 0), 12, nullptr, true);
    ASSERT_NE(Engine, nullptr);
    const float Before = Engine->VolumeMultiplier;
    Audio.Volume = 0.0;
    Audio.Step(1.0 / 60.0);
    EXPECT_EQ(Engine->VolumeMultiplier, Before);
    // Had the level been 0 from the start, the comparison above would prove nothing.
    EXPECT_NE(Before, 0.0f);
}

TEST_F(FKXAudioTest, PickFollowsTheKeyTable)
{
    // Keys match whatever their case. Some take a numbered variant, some a leading #, boom has a
    // file of another name, and a key without a rule, such as bazooka, is used as the file name
    // itself.
    const struct
    {
        const char* Key;
        const char* File; // %u: the variant drawn
        uint32 Variants;  // 0: no variant
        double PitchHi;   // 0: no pitch factor or level offset
        double DbSpread;
    } Cases[] = {
        {"garand", "garand_%u", 3, 1.04, 1.5},
        {"MP40", "MP40_%u", 3, 1.04, 1.5},
        {"cannon", "cannon_%u", 3, 1.04, 1.5},
        {"Step", "step_%u", 7, 1.12, 3.0},
        {"boom", "explosion", 0, 0, 0},
        {"TICK", "#TICK", 0, 0, 0},
        {"clack", "#clack", 0, 0, 0},
        {"click", "#click", 0, 0, 0},
        {"ping", "ping", 0, 0, 0},
        {"bazooka", "bazooka", 0, 0, 0},
    };
    // Asked for ahead of the loop, so that those draws can't fall inside a case and upset the
    // comparison of generator states.
    FKXAudio::File("#tick"); // made once per run, with noise drawn from KX::Rng
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Key);
        // A copy of the generator predicts the draws without advancing the real one. Their order
        // is part of what is tested: base pitch, variant, pitch factor, level offset.
        KX::FRng Expected = KX::Rng();
        double Pitch = Expected.Range(0.92, 1.08);
        uint32 Variant = 0;
        // Below(3) gives 0 to 2, and the files count from 1.
        if (Case.Variants > 0)
            Variant = Expected.Below(Case.Variants) + 1;
        double Db = 4.0;
        if (Case.PitchHi > 0)
        {
            Pitch *= Expected.Range(1.0 / Case.PitchHi, Case.PitchHi);
            Db += Expected.Range(-Case.DbSpread, Case.DbSpread);
        }
        const FKXAudio::FPick Pick = FKXAudio::Pick(Case.Key, 4.0);
        EXPECT_EQ(Pick.Pcm, FKXAudio::File(FString::Printf(Case.File, Variant)));
        EXPECT_EQ(Pick.Db, Db);
        EXPECT_EQ(Pick.Pitch, Pitch);
        // Equal states mean that Pick made the same number of draws; one more or fewer would shift
        // every later random result.
        EXPECT_EQ(KX::Rng().State, Expected.State); // no other draw
    }
    EXPECT_EQ(1.0 / 1.04, 0.9615384615384615);
    EXPECT_EQ(1.0 / 1.12, 0.8928571428571428);
}

TEST_F(FKXAudioTest, PlayAtStartsAPlacedOneShotWithinFortySixMetres)
{
    Audio.Clock = 2.0;
    FKXAudio::File("#tick");
    // Copied after the tick sound exists, so that the next draw is the pitch that PlayAt will use.
    KX::FRng Expected = KX::Rng();
    const double Pitch = Expected.Range(0.92, 1.08);
    Audio.PlayAt("TICK", FVector(0, 0, -5), 2.0);
    ASSERT_EQ(Audio.Playing.Num(), 1);
    UAudioComponent* Tick = Audio.Playing[0].Component.Get();
    ASSERT_NE(Tick, nullptr);
    ASSERT_NE(WaveOf(Tick), nullptr);
    // The key was given in capitals and yields the buffer of the lower-case name, so the file
    // lookup ignores case too.
    EXPECT_EQ(WaveOf(Tick)->Pcm, FKXAudio::File("#tick"));
    EXPECT_EQ(Tick->AttenuationOverrides.FalloffDistance, 46.0f * 5000.0f);
    EXPECT_EQ(Tick->PitchMultiplier, float(Pitch));
    EXPECT_NEAR(Tick->GetComponentLocation().X, 500.0, 1e-9);
    // The tick is 1764 samples at 22050 per second, 0.08 s, which the drawn pitch shortens or
    // stretches before the tail of 0.15 s is added.
    EXPECT_NEAR(Audio.Playing[0].EndTime, 2.0 + (1764.0 / 22050.0) / Pitch + 0.15, 1e-12);

    Audio.PlayAt("kxaudio_missing", FVector(0, 0, 0), 0.0); // silence: nothing starts
    EXPECT_EQ(Audio.Playing.Num(), 1);
}

// Cursor is a byte offset, so it must be even, or playback would mix the halves of neighbouring
// samples. Half of 3 samples is 1.5, cut to sample 1, byte 2. Fractions of 1 and above stop at the
// last sample, byte 18 of 20, and negative or NaN ones start at 0.
TEST(KXSoundWave, MakeStartsAtAWholeSampleInsideTheBuffer)
{
    const struct
    {
        int32 Samples;
        double Fraction;
        int32 Cursor;
    } Cases[] = {
        {10, 0.0, 0}, {10, 0.5, 10},   {10, 0.99, 18}, {10, 1.0, 18}, {10, 7.0, 18}, {10, -1, 0},
        {10, Nan, 0}, {10, 1e300, 18}, {1, 0.9, 0},    {0, 0.5, 0},   {3, 0.5, 2},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Samples << " samples from " << Case.Fraction);
        UKXSoundWave* Wave = UKXSoundWave::Make(nullptr, MakePcm(Case.Samples, 16000), true, Case.Fraction);
        ASSERT_NE(Wave, nullptr);
        EXPECT_EQ(Wave->Cursor, Case.Cursor);
        EXPECT_TRUE(Wave->bLoop);
        EXPECT_EQ(Wave->GetSampleRate(), 16000);
        EXPECT_EQ(Wave->NumChannels, 1);
        // The duration is the same for each buffer length, even for an empty one, so it says
        // nothing about when the sound ends.
        EXPECT_EQ(Wave->Duration, 10000.0f);
        EXPECT_EQ(Wave->SoundGroup, SOUNDGROUP_Default);
        // The wave repeats its samples itself under bLoop, while the engine's own looping flag
        // stays off.
        EXPECT_FALSE(Wave->bLooping);
    }
    // Without a buffer there is no rate to take over, so the wave reports 22050.
    UKXSoundWave* Bare = UKXSoundWave::Make(nullptr, nullptr, false, 0.5);
    EXPECT_EQ(Bare->GetSampleRate(), 22050);
    EXPECT_EQ(Bare->Cursor, 0);
    EXPECT_EQ(FindClass("/Script/Korvex.KXSoundWave"), UKXSoundWave::StaticClass());
}

// Half of four samples puts the cursor at the third, leaving 3 and 4 to deliver. The answer is
// still the full count asked for, so the wave never signals its own end; stopping a one-shot is up
// to FKXAudio::Step.
TEST(KXSoundWave, OneShotDeliversTheRestThenZerosAndTheFullCount)
{
    UKXSoundWave* Wave = UKXSoundWave::Make(nullptr, MakePcm(4, 22050, 0, true), false, 0.5);
    int32 Answer = 0;
    EXPECT_EQ(Generate(*Wave, 5, &Answer), (std::vector<int16>{3, 4, 0, 0, 0}));
    EXPECT_EQ(Answer, 5);
    EXPECT_EQ(Generate(*Wave, 3, &Answer), (std::vector<int16>{0, 0, 0}));
    EXPECT_EQ(Answer, 3);
}

TEST(KXSoundWave, LoopDeliversTailThenHeadInOneCall)
{
    UKXSoundWave* Wave = UKXSoundWave::Make(nullptr, MakePcm(4, 22050, 0, true), true, 0.75);
    EXPECT_EQ(Generate(*Wave, 6), (std::vector<int16>{4, 1, 2, 3, 4, 1}));
    // Eleven samples from a buffer of four wrap more than once within a single call, carrying on
    // at 2 because the call before ended on 1.
    EXPECT_EQ(Generate(*Wave, 11), (std::vector<int16>{2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(Generate(*Wave, 1), (std::vector<int16>{1}));
}

TEST(KXSoundWave, SilenceWithoutSamples)
{
    auto OneByte = std::make_shared<FKXPcm>();
    OneByte->Data.SetNum(1);
    // The waves are set to loop, the harder case: going back to the start of a buffer without a
    // whole sample makes no progress, so the callback must fill with zeros instead.
    for (const FKXPcmRef& Pcm : {FKXPcmRef(), FKXPcmRef(std::make_shared<FKXPcm>()), FKXPcmRef(OneByte)})
    {
        UKXSoundWave* Wave = UKXSoundWave::Make(nullptr, Pcm, true, 0.0);
        int32 Answer = 0;
        EXPECT_EQ(Generate(*Wave, 4, &Answer), (std::vector<int16>{0, 0, 0, 0}));
        EXPECT_EQ(Answer, 4);
    }
    UKXSoundWave* Wave = UKXSoundWave::Make(nullptr, MakePcm(4, 22050, 0, true), true, 0.0);
    int32 Answer = -1;
    // A request for no samples empties the output and leaves the cursor where it was.
    EXPECT_TRUE(Generate(*Wave, 0, &Answer).empty());
    EXPECT_EQ(Answer, 0);
    EXPECT_EQ(Wave->Cursor, 0);
}
