// Sound samples: WAV decoding (first channel, broken files as silence), the
// synthesised clicks, and the process-wide cache behind FKXAudio::File.

#include "Assets/KXAudio.h"
#include "Assets/KXSounds.h"
#include "Battle/KXHelpers.h"
#include "Core/Paths.h"

#include "Engine/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Low byte first, as RIFF stores its numbers: 22050 is 0x5622 and becomes 0x22, 0x56. Bits above
// the sixteenth are dropped, so rates and sizes go through U32. The braces list two characters, so
// a zero byte is still part of the string.
std::string U16(uint32 Value)
{
    return std::string{char(Value & 0xff), char((Value >> 8) & 0xff)};
}
// Low half first, which keeps the four bytes little-endian: 44100 is 0xAC44 and becomes 44 AC 00
// 00.
std::string U32(uint32 Value)
{
    return U16(Value & 0xffff) + U16(Value >> 16);
}
// Size, when given, replaces the true length in the chunk's header only. The body stays as passed
// and gets no pad byte, which lets a test claim 1000 bytes and supply six.
std::string Chunk(const char* Id, const std::string& Body, std::optional<uint32> Size = std::nullopt)
{
    // Exactly four characters are copied from Id, so a shorter tag has to carry its own blank, as
    // "fmt " does.
    std::string Out = std::string(Id, 4) + U32(Size.value_or(uint32(Body.size()))) + Body;
    if (!Size && Body.size() % 2 == 1)
        Out += '\0'; // the pad byte of an odd chunk
    return Out;
}
// Byte rate and block align are worked out for two-byte samples whatever Bits says, so the 8 and
// 24 bit cases differ from a good header in the Bits field and not in those two.
std::string Fmt(uint32 Channels, uint32 Rate, uint32 Bits)
{
    // Format tag, channels, rate, byte rate, block align, bits.
    return Chunk("fmt ", U16(1) + U16(Channels) + U32(Rate) + U32(Rate * Channels * 2) + U16(Channels * 2) +
                             U16(Bits));
}
// The RIFF size counts the four letters of "WAVE" and the chunks, but not the eight bytes before
// them.
std::string Riff(const std::string& Chunks)
{
    return "RIFF" + U32(uint32(4 + Chunks.size())) + "WAVE" + Chunks;
}
std::string Bytes(std::initializer_list<int> Values)
{
    std::string Out;
    for (int Each : Values)
        Out += char(Each);
    return Out;
}

// The length goes along with the pointer, so zero bytes inside the file do not end it. An empty
// string still has a non-null pointer here, which is why the null case is tested by a direct call.
FKXPcm Decode(const std::string& File)
{
    return KX::DecodeWav(reinterpret_cast<const uint8*>(File.data()), int64(File.size()));
}
std::vector<uint8> DataOf(const FKXPcm& Pcm)
{
    return std::vector<uint8>(Pcm.Data.GetData(), Pcm.Data.GetData() + Pcm.Data.Num());
}
std::vector<uint8> AsBytes(const std::string& Text)
{
    return std::vector<uint8>(Text.begin(), Text.end());
}
// Index counts samples, not bytes. The two bytes are joined unsigned and only then read as int16,
// so FF FF comes back as -1.
int16 SampleAt(const FKXPcm& Pcm, int32 Index)
{
    return int16(uint16(Pcm.Data[2 * Index]) | (uint16(Pcm.Data[2 * Index + 1]) << 8));
}

// Four 16-bit samples in Eight and five in Ten. As stereo, Ten is two whole frames of four bytes
// and half a frame over.
const std::string Eight = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
const std::string Ten = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
} // namespace

TEST(KXWav, DecodesTheFirstChannelOfEverySixteenBitLayout)
{
    // A frame is two bytes for each channel and its first two bytes are kept: three channels make
    // frames of six, so 12 bytes leave 1, 2 and 7, 8. The seven-byte LIST body is followed by a
    // pad byte, and a walk that forgot it would miss the data chunk. A fmt chunk after the data
    // changes nothing, not even through its 8 bits. One of 14 bytes is below the 16 that the
    // fields need, so the defaults of mono and 22050 stand.
    const struct
    {
        const char* Name;
        std::string File;
        std::vector<uint8> Data;
        int32 Rate;
    } Cases[] = {
        {"mono at its own rate", Riff(Fmt(1, 44100, 16) + Chunk("data", Eight)), AsBytes(Eight), 44100},
        {"stereo keeps the left sample of each whole frame", Riff(Fmt(2, 22050, 16) + Chunk("data", Ten)),
         AsBytes(Bytes({1, 2, 5, 6})), 22050},
        {"three channels",
         Riff(Fmt(3, 8000, 16) + Chunk("data", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))),
         AsBytes(Bytes({1, 2, 7, 8})), 8000},
        {"no channels counts as one", Riff(Fmt(0, 22050, 16) + Chunk("data", Eight)), AsBytes(Eight), 22050},
        {"an odd mono size keeps one byte fewer",
         Riff(Fmt(1, 22050, 16) + Chunk("data", Bytes({1, 2, 3, 4, 5}))), AsBytes(Bytes({1, 2, 3, 4})),
         22050},
        {"a size past the end is cut at the end",
         Riff(Fmt(1, 22050, 16) + Chunk("data", Bytes({1, 2, 3, 4, 5, 6}), 1000)),
         AsBytes(Bytes({1, 2, 3, 4, 5, 6})), 22050},
        {"a LIST chunk between", Riff(Fmt(1, 16000, 16) + Chunk("LIST", "INFOabc") + Chunk("data", Eight)),
         AsBytes(Eight), 16000},
        {"data before fmt is mono at 22050",
         Riff(Chunk("data", Eight + Bytes({0, 0, 0, 0, 0, 0, 0, 0})) + Fmt(2, 44100, 8)),
         AsBytes(Eight + Bytes({0, 0, 0, 0, 0, 0, 0, 0})), 22050},
        {"a short fmt is skipped",
         Riff(Chunk("fmt ", std::string(14, '\x09')) + Chunk("data", Eight + Eight)), AsBytes(Eight + Eight),
         22050},
        {"only the first data chunk counts",
         Riff(Fmt(1, 22050, 16) + Chunk("data", Eight) + Chunk("data", Bytes({9, 9, 9, 9}))), AsBytes(Eight),
         22050},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FKXPcm Pcm = Decode(Case.File);
        EXPECT_EQ(DataOf(Pcm), Case.Data);
        EXPECT_EQ(Pcm.SampleRate, Case.Rate);
    }
}

TEST(KXWav, BrokenFilesDecodeAsSilence)
{
    // This is 12 bytes of RIFF header, 24 of fmt and 16 of data, 52 in all. A cut at 43 ends
    // inside the size field of the data chunk, before the first sample.
    const std::string Good = Riff(Fmt(1, 22050, 16) + Chunk("data", Eight));
    // A plausible rate survives even when the samples are refused, as 11025 and 48000 show. An
    // implausible one is replaced by 22050 and costs the file its samples too. 0xfffffff0 is -16
    // when read as int32, and a chunk size of 0xffffffff would wrap a 32-bit offset if it were
    // simply added.
    const struct
    {
        const char* Name;
        std::string File;
        int32 Rate; // of the empty buffer
    } Cases[] = {
        {"43 bytes, though the header is whole", Good.substr(0, 43), 22050},
        {"empty", std::string(), 22050},
        {"8 bits a sample", Riff(Fmt(1, 11025, 8) + Chunk("data", Eight + Eight)), 11025},
        {"24 bits a sample", Riff(Fmt(1, 48000, 24) + Chunk("data", Eight + Eight)), 48000},
        {"no data chunk", Riff(Fmt(1, 22050, 16) + Chunk("LIST", std::string(20, 'x'))), 22050},
        {"a huge chunk size ends the walk",
         Riff(Fmt(1, 22050, 16) + Chunk("LIST", "abcd", 0xffffffffu) + Chunk("data", Eight)), 22050},
        {"a data chunk of no bytes", Riff(Fmt(1, 22050, 16) + Chunk("LIST", Eight) + Chunk("data", "", 0)),
         22050},
        {"a sample rate of 0", Riff(Fmt(1, 0, 16) + Chunk("data", Eight)), 22050},
        {"a sample rate below any recording", Riff(Fmt(1, 999, 16) + Chunk("data", Eight)), 22050},
        {"an absurd sample rate", Riff(Fmt(1, 50000000, 16) + Chunk("data", Eight)), 22050},
        {"a rate that reads negative", Riff(Fmt(1, 0xfffffff0u, 16) + Chunk("data", Eight)), 22050},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FKXPcm Pcm = Decode(Case.File);
        EXPECT_EQ(Pcm.Data.Num(), 0);
        EXPECT_EQ(Pcm.SampleRate, Case.Rate);
    }
    // A null pointer has to give silence whatever size comes with it.
    EXPECT_EQ(KX::DecodeWav(nullptr, 100).Data.Num(), 0);
}

TEST(KXSynth, MakesTheThreeClicksAtTheirLengths)
{
    // At 22050 samples a second these are 0.08, 0.3 and 0.05 seconds. The last comes to 1102.5
    // samples and is cut to 1102. The mixed case of the names shows that lookup ignores it.
    const struct
    {
        const char* Name;
        int32 Samples;
    } Cases[] = {{"#tick", 1764}, {"#CLACK", 6615}, {"#Click", 1102}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FKXPcm Pcm;
        ASSERT_TRUE(KX::TrySynthesise(Case.Name, Pcm));
        EXPECT_EQ(Pcm.Data.Num(), 2 * Case.Samples);
        EXPECT_EQ(Pcm.SampleRate, 22050);
    }
    FKXPcm None;
    // An unknown name is refused, and so is a known one without its leading '#'.
    EXPECT_FALSE(KX::TrySynthesise("#tock", None));
    EXPECT_FALSE(KX::TrySynthesise("tick", None));
}

TEST(KXSynth, SamplesAreTruncatedLittleEndianValues)
{
    const double TwoPi = 2.0 * std::numbers::pi;
    FKXPcm Clack;
    ASSERT_TRUE(KX::TrySynthesise("#clack", Clack));
    EXPECT_EQ(SampleAt(Clack, 0), 0); // sin 0
    // At sample 7 both sines are well away from zero, so either one missing would show: V is about
    // 0.80, which puts the sample near 24100.
    const double T = 7.0 / 22050.0;
    const double V = 0.7 * std::sin(TwoPi * 320.0 * T) * std::exp(-22.0 * T) +
                     0.4 * std::sin(TwoPi * 870.0 * T) * std::exp(-35.0 * T);
    EXPECT_EQ(SampleAt(Clack, 7), int16(std::trunc(V * 30000.0)));

    // The click's late samples are small negatives too: truncation goes toward zero.
    FKXPcm Click;
    ASSERT_TRUE(KX::TrySynthesise("#click", Click));
    // Samples 5, 6 and 400 are negative, which tells cutting toward zero from rounding down.
    // Sample 1 is positive.
    for (int32 I : {1, 5, 6, 400})
    {
        SCOPED_TRACE(I);
        const double Ti = I / 22050.0;
        const double Vi = 0.5 * std::sin(TwoPi * 2400.0 * Ti) * std::exp(-110.0 * Ti);
        EXPECT_EQ(SampleAt(Click, I), int16(std::trunc(Vi * 30000.0)));
    }

    // The tick's noise is one KX::Rng draw a sample.
    KX::FRng Expected = KX::Rng();
    FKXPcm Tick;
    ASSERT_TRUE(KX::TrySynthesise("#tick", Tick));
    for (int32 I = 0; I < 3; ++I)
    {
        const double Ti = I / 22050.0;
        const double U = Expected.Uniform();
        const double Vi = 0.6 * std::sin(TwoPi * 1500.0 * Ti) * std::exp(-70.0 * Ti) +
                          (0.6 * U - 0.3) * std::exp(-120.0 * Ti);
        EXPECT_EQ(SampleAt(Tick, I), int16(std::trunc(Vi * 30000.0)));
    }
    // Steps the copy over the other 1761 samples. Equal states at the end show that the tick took
    // exactly 1764 draws, so a change in that number would shift everything drawn after it.
    for (int32 I = 3; I < 1764; ++I)
        Expected.Next();
    EXPECT_EQ(KX::Rng().State, Expected.State);
}

// The sample cache over a scratch content folder. The cache lives for the
// process, so every name here is used by this file alone.
class FKXSoundFilesTest : public KXTest::FScratchContentTest
{
protected:
    // Name may hold a folder, as "voice/..." does. The file is 16-bit mono, so an even number of
    // sample bytes comes back unchanged.
    void WriteSound(const std::string& Name, const std::string& Samples, uint32 Rate = 22050) const
    {
        KXTest::WriteBytes(Dir / "Raw" / "sounds" / (Name + ".wav"),
                           Riff(Fmt(1, Rate, 16) + Chunk("data", Samples)));
    }
};

TEST_F(FKXSoundFilesTest, ReadsEachNameOnceIgnoringCase)
{
    WriteSound("kxsamples_gong", Eight, 11025);
    const FKXPcmRef First = FKXAudio::File("kxsamples_gong");
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(DataOf(*First), AsBytes(Eight));
    EXPECT_EQ(First->SampleRate, 11025);

    WriteSound("kxsamples_gong", Ten); // not read again this run
    // The references themselves are compared, so an equal copy would not pass. The file now holds
    // other samples at another rate, which First must not pick up.
    EXPECT_EQ(FKXAudio::File("KXSAMPLES_Gong"), First);
    EXPECT_EQ(FKXAudio::File("#Tick"), FKXAudio::File("#tick"));
}

TEST_F(FKXSoundFilesTest, MissingFileIsCachedSilence)
{
    const FKXPcmRef Missing = FKXAudio::File("kxsamples_nowhere");
    ASSERT_NE(Missing, nullptr);
    EXPECT_EQ(Missing->Data.Num(), 0);
    EXPECT_EQ(Missing->SampleRate, 22050);

    WriteSound("kxsamples_nowhere", Eight); // arrives too late for this run
    EXPECT_EQ(FKXAudio::File("kxsamples_nowhere"), Missing);
    EXPECT_EQ(FKXAudio::File("kxsamples_nowhere")->Data.Num(), 0);
}

TEST_F(FKXSoundFilesTest, VoiceClipsAreReadFromTheirFolder)
{
    // The slash in the name is taken as a folder below Raw/sounds.
    WriteSound("voice/us3_kxsamples", Ten);
    EXPECT_EQ(DataOf(*FKXAudio::File("voice/us3_kxsamples")), AsBytes(Ten));
}

TEST_F(FKXSoundFilesTest, ShotPicksOneOfThreeVariants)
{
    // Variant N is 2 * N bytes long, so the length alone tells which one was played.
    for (int32 N = 1; N <= 3; ++N)
        WriteSound("kxsamplesgun_" + std::to_string(N), std::string(size_t(2 * N), char(N)));
    for (int32 Round = 0; Round < 6; ++Round)
    {
        // Copied anew each round, because Shot moves the shared generator on. The variant is one
        // draw below 3, plus one.
        KX::FRng Expected = KX::Rng();
        const uint32 Variant = Expected.Below(3) + 1;
        const FKXPcmRef Shot = FKXAudio::Shot("kxsamplesgun");
        EXPECT_EQ(Shot, FKXAudio::File(FString::Printf("kxsamplesgun_%u", Variant)));
        EXPECT_EQ(Shot->Data.Num(), int32(2 * Variant));
        // One draw for each shot and none for File, or the two states would part.
        EXPECT_EQ(KX::Rng().State, Expected.State);
    }
}
