#pragma once
// The game's photographic textures: JPEG files under the data folder's
// "textures/", decoded once per run into BGRA8 engine textures that carry
// their whole mip chain, made on the processor by 2x2 averaging. Every
// texture made here is kept in the root set for the whole process. Game
// thread only; the dedicated server makes them too (no GPU is needed).
// - Texture never answers null in practice: a missing, empty-named or
//   undecodable file gives a shared 4x4 fallback, opaque white when sRGB was
//   asked, else the flat normal (128, 128, 255); the failure is remembered.
// - The cache is keyed by the name alone, ignoring case: the colour-space
//   flag of the first request holds for every later one.
// - MakeTexture refuses (null) sizes of zero or below, above the engine's
//   largest texture, and a pixel buffer that is not Width x Height x 4 bytes.
// - Mip level i+1 averages level i's texels at columns min(2x, w-1),
//   min(2x+1, w-1) and rows min(2y, h-1), min(2y+1, h-1) per channel as
//   (a + b + c + d + 2) >> 2; an odd last column or row is not sampled.

#include "Core/Array.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

class UTexture2D;

namespace KX
{
// The file "textures/<Name>" decoded, or its fallback. Name includes the
// extension; bSRGB says whether the texels are colours or data.
UTexture2D* Texture(const FString& Name, bool bSRGB);

// A new transient texture of Width x Height texels from BGRA8 Pixels (rows
// from the top), with a full mip chain, wrapped and trilinear; null when
// refused.
UTexture2D* MakeTexture(int32 Width, int32 Height, const TArray<uint8>& Pixels, bool bSRGB);

// A new 4x4 texture whose every texel is (R, G, B, 255).
UTexture2D* SolidTexture(uint8 R, uint8 G, uint8 B, bool bSRGB);

// The next mip level of a W x H BGRA8 level (internal to MakeTexture, open
// for its tests): max(W/2, 1) x max(H/2, 1) texels.
TArray<uint8> HalveMip(const TArray<uint8>& Level, int32 W, int32 H);
} // namespace KX
