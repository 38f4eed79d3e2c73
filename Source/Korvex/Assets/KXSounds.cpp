#include "Assets/KXSounds.h"

#include "Assets/KXAudio.h"
#include "Battle/KXHelpers.h"
#include "Core/FileHelper.h"
#include "Core/Map.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr int32 SYNTH_RATE = 22050;     // Hz of the synthesised sounds
constexpr double SYNTH_SCALE = 30000.0; // full-scale value of a sample at |v| = 1
constexpr int64 WAV_MIN_SIZE = 44;      // bytes of the smallest file read
constexpr int64 WAV_FIRST_CHUNK = 12;   // after "RIFF", its size and "WAVE"
constexpr double TWO_PI = 2.0 * std::numbers::pi;

enum class ESynth : uint8
{
    Tick,
    Clack,
    Click,
};

struct FSynthRow
{
    const char* Name;
    ESynth Kind;
    int32 Samples; // length at SYNTH_RATE
};

constexpr FSynthRow SYNTH_ROWS[] = {
    {"#tick", ESynth::Tick, 1764},   // 0.08 s: a high ping with a burst of noise
    {"#clack", ESynth::Clack, 6615}, // 0.3 s: two low knocks
    {"#click", ESynth::Click, 1102}, // 0.05 s: a short high click
};

// The process-wide cache: sound name (any letter case) to its buffer.
TMap<FString, FKXPcmRef, FStringNoCaseKey>& PcmCache()
{
    static TMap<FString, FKXPcmRef, FStringNoCaseKey> Cache;
    return Cache;
}

uint16 ReadU16(const uint8* At)
{
    return static_cast<uint16>(At[0] | (At[1] << 8));
}

uint32 ReadU32(const uint8* At)
{
    return static_cast<uint32>(At[0]) | (static_cast<uint32>(At[1]) << 8) |
           (static_cast<uint32>(At[2]) << 16) | (static_cast<uint32>(At[3]) << 24);
}

bool IsChunk(const uint8* At, const char (&Id)[5])
{
    return At[0] == Id[0] && At[1] == Id[1] && At[2] == Id[2] && At[3] == Id[3];
}

// The samples of one "data" chunk, first channel only.
void CopyFirstChannel(const uint8* Data, int64 Usable, int32 Channels, TArray<uint8>& Out)
{
    if (Channels == 1)
    {
        const int64 Even = Usable & ~int64(1);
        Out.SetNum(static_cast<int32>(Even));
        std::copy(Data, Data + Even, Out.GetData());
        return;
    }
    const int64 FrameBytes = 2 * int64(Channels);
    const int64 Frames = Usable / FrameBytes;
    Out.SetNum(static_cast<int32>(Frames * 2));
    for (int64 Frame = 0; Frame < Frames; ++Frame)
    {
        Out[static_cast<int32>(2 * Frame)] = Data[Frame * FrameBytes];
        Out[static_cast<int32>(2 * Frame + 1)] = Data[Frame * FrameBytes + 1];
    }
}

double SynthValue(ESynth Kind, double T)
{
    switch (Kind)
    {
    case ESynth::Tick:
    {
        const double U = KX::Rng().Uniform();
        return 0.6 * std::sin(TWO_PI * 1500.0 * T) * std::exp(-70.0 * T) +
               (0.6 * U - 0.3) * std::exp(-120.0 * T);
    }
    case ESynth::Clack:
        return 0.7 * std::sin(TWO_PI * 320.0 * T) * std::exp(-22.0 * T) +
               0.4 * std::sin(TWO_PI * 870.0 * T) * std::exp(-35.0 * T);
    case ESynth::Click:
        return 0.5 * std::sin(TWO_PI * 2400.0 * T) * std::exp(-110.0 * T);
    }
    return 0.0;
}

FKXPcm LoadWav(const FString& Name)
{
    TArray<uint8> Bytes;
    if (!FFileHelper::LoadFileToArray(Bytes, KX::RawPath(FString::Printf("sounds/%s.wav", *Name))))
        return FKXPcm{};
    return KX::DecodeWav(Bytes);
}
} // namespace

FKXPcm KX::DecodeWav(const uint8* Bytes, int64 Size)
{
    FKXPcm Out;
    if (!Bytes || Size < WAV_MIN_SIZE)
        return Out;

    int32 Channels = 1;
    int32 Bits = 16;
    // NOTE: offsets are 64-bit and a chunk size at most 2^32 - 1, so a huge
    // size moves the walk past the end instead of wrapping around.
    for (int64 Header = WAV_FIRST_CHUNK; Header + 8 <= Size;)
    {
        const uint8* Id = Bytes + Header;
        const int64 ChunkSize = ReadU32(Bytes + Header + 4);
        const int64 DataStart = Header + 8;
        const uint8* Data = Bytes + DataStart;
        if (IsChunk(Id, "fmt ") && ChunkSize >= 16 && DataStart + 16 <= Size)
        {
            Channels = std::max<int32>(1, ReadU16(Data + 2));
            Out.SampleRate = static_cast<int32>(ReadU32(Data + 4));
            Bits = ReadU16(Data + 14);
        }
        else if (IsChunk(Id, "data"))
        {
            const int64 Usable = std::min(ChunkSize, Size - DataStart);
            if (Bits == 16 && Usable >= 1)
                CopyFirstChannel(Data, Usable, Channels, Out.Data);
            break;
        }
        Header = DataStart + ChunkSize + (ChunkSize & 1);
    }

    // A rate of 0, a negative one or one far beyond any recording would make
    // the sound's length meaningless and the mixer silent: refuse the file.
    if (Out.SampleRate < MIN_WAV_RATE || Out.SampleRate > MAX_WAV_RATE)
        return FKXPcm{};
    return Out;
}

bool KX::TrySynthesise(const FString& Name, FKXPcm& Out)
{
    for (const FSynthRow& Row : SYNTH_ROWS)
    {
        if (!Name.Equals(Row.Name, ESearchCase::IgnoreCase))
            continue;
        Out.SampleRate = SYNTH_RATE;
        Out.Data.SetNum(Row.Samples * 2);
        for (int32 I = 0; I < Row.Samples; ++I)
        {
            const double V = std::clamp(SynthValue(Row.Kind, I / double(SYNTH_RATE)), -1.0, 1.0);
            const int16 Sample = static_cast<int16>(V * SYNTH_SCALE); // truncates toward zero
            const uint16 Bits = static_cast<uint16>(Sample);
            Out.Data[2 * I] = static_cast<uint8>(Bits & 0xff);
            Out.Data[2 * I + 1] = static_cast<uint8>(Bits >> 8);
        }
        return true;
    }
    return false;
}

FKXPcmRef FKXAudio::File(const FString& Name)
{
    TMap<FString, FKXPcmRef, FStringNoCaseKey>& Cache = PcmCache();
    if (const FKXPcmRef* Found = Cache.Find(Name))
        return *Found;
    FKXPcm Made;
    if (!KX::TrySynthesise(Name, Made))
        Made = LoadWav(Name);
    return Cache.Add(Name, std::make_shared<const FKXPcm>(std::move(Made)));
}

FKXPcmRef FKXAudio::Shot(const FString& Weapon)
{
    const uint32 Variant = KX::Rng().Below(3) + 1;
    return File(FString::Printf("%s_%u", *Weapon, Variant));
}
