#pragma once
// FKXPcm: one decoded sound, mono signed 16-bit little-endian samples at its
// own rate, immutable once made and shared by pointer between the game
// thread (which starts sounds) and the audio thread (which streams them).
// Buffers come from FKXAudio::File and FKXAudio::Shot (KXAudio.h): the
// synthesised clicks "#tick", "#clack" and "#click", or "sounds/<name>.wav"
// under the raw data folder, each made once per process and cached.
// - An empty Data is silence: the fallback for a missing, short, broken or
//   unsupported file. Nothing here reports an error.
// - The helpers below are the pure halves of loading, for the cache and tests.

#include "Core/Array.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

#include <memory>

struct FKXPcm
{
    TArray<uint8> Data;       // one channel, 2 bytes a sample, little-endian
    int32 SampleRate = 22050; // samples per second
};

// A shared, read-only buffer; its reference count is atomic, so the audio
// thread may hold it while the game thread drops its own.
using FKXPcmRef = std::shared_ptr<const FKXPcm>;

namespace KX
{
// Playable sample rates of a WAV file (Hz); any other rate decodes as silence.
inline constexpr int32 MIN_WAV_RATE = 1000;
inline constexpr int32 MAX_WAV_RATE = 384000;

// Decodes a whole WAV file held in memory: the first channel of 16-bit
// samples. A file under 44 bytes, without a "data" chunk, not 16 bits a
// sample or of an unplayable rate gives the empty buffer.
FKXPcm DecodeWav(const uint8* Bytes, int64 Size);
inline FKXPcm DecodeWav(const TArray<uint8>& Bytes)
{
    return DecodeWav(Bytes.GetData(), Bytes.Num());
}

// True for the names synthesised in code ("#tick", "#clack", "#click", any
// letter case); Out then holds the sound. "#tick" draws its noise from KX::Rng.
[[nodiscard]] bool TrySynthesise(const FString& Name, FKXPcm& Out);
} // namespace KX
