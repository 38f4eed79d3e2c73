#pragma once
// UTexture and UTexture2D: images that materials sample. A transient 2-D
// texture holds BGRA8 texels (top row first, no padding) and the mip chain
// its maker writes, on the CPU; the renderer uploads it at its first draw
// and again after UpdateResource. Game thread; owned by its outer (the
// transient package when none).
// - Mip level i is max(SizeX >> i, 1) x max(SizeY >> i, 1); the chain runs
//   down to 1 x 1. Levels never written are not sampled: the renderer uses
//   the written levels from 0 up to the first gap.
// - Sizes and byte lengths from outside are checked: CreateTransient refuses
//   sizes of zero, below zero or above MaxSize; SetMipData refuses a level
//   outside the chain and a byte length that is not that level's exact size.
// - SRGB, addressing and filter are read at upload: change them before the
//   first draw, or call UpdateResource.

#include "Core/Array.h"
#include "Core/Object.h"

enum EPixelFormat : uint8
{
    PF_Unknown,
    PF_B8G8R8A8,
};

enum TextureAddress : uint8
{
    TA_Wrap,
    TA_Clamp,
    TA_Mirror,
};

enum TextureFilter : uint8
{
    TF_Nearest,
    TF_Bilinear,
    TF_Trilinear,
    TF_Default, // trilinear
};

UCLASS()
class UTexture : public UObject
{
    GENERATED_BODY()

public:
    // Texels are colours (decoded from sRGB when sampled) or data (read as stored).
    bool SRGB = true;
    // Kept as data: transient textures are never streamed.
    bool NeverStream = false;
    TextureFilter Filter = TF_Default;

    // The CPU data or the settings changed: upload again at the next draw.
    void UpdateResource() { ++RenderRevision; }
    uint32 GetRenderRevision() const { return RenderRevision; }

private:
    uint32 RenderRevision = 1;
};

UCLASS()
class UTexture2D : public UTexture
{
    GENERATED_BODY()

public:
    static constexpr int32 MaxSize = 16384;

    // A texture of SizeX x SizeY texels in Format (only PF_B8G8R8A8); null
    // when refused. With Data, DataBytes must be the exact size of level 0,
    // which it fills; without, level 0 reads transparent black until written.
    static UTexture2D* CreateTransient(int32 SizeX, int32 SizeY, EPixelFormat Format = PF_B8G8R8A8,
                                       FName Name = NAME_None, const uint8* Data = nullptr,
                                       int64 DataBytes = 0);

    // Copies DataBytes bytes into mip level MipIndex and marks it written;
    // false, changing nothing, when refused.
    [[nodiscard]] bool SetMipData(int32 MipIndex, const uint8* Data, int64 DataBytes);
    // Bytes of a level (4 per texel); 0 outside the chain.
    int64 GetMipDataSize(int32 MipIndex) const;
    // The texels written to a level; null when it was never written.
    const TArray<uint8>* GetMipData(int32 MipIndex) const;
    bool IsMipWritten(int32 MipIndex) const;
    int32 GetMipSizeX(int32 MipIndex) const;
    int32 GetMipSizeY(int32 MipIndex) const;
    // Levels in the full chain; 0 for a texture that was never sized.
    int32 GetNumMips() const { return Mips.Num(); }

    int32 GetSizeX() const { return SizeX; }
    int32 GetSizeY() const { return SizeY; }
    EPixelFormat GetPixelFormat() const { return Format; }

    TextureAddress AddressX = TA_Wrap;
    TextureAddress AddressY = TA_Wrap;

private:
    struct FMip
    {
        TArray<uint8> Bytes;
        bool bWritten = false;
    };
    TArray<FMip> Mips;
    int32 SizeX = 0;
    int32 SizeY = 0;
    EPixelFormat Format = PF_Unknown;
};
