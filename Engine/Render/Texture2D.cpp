/*
 * Builds BGRA8 textures in CPU memory and fills their mip levels with checked copies. Creation
 * sizes the whole chain but gives no level any bytes until a write reaches it. Writes and reads
 * take their sizes from the same per-level arithmetic, and each accepted write bumps the render
 * revision that calls for a new upload.
 */
#include "Render/Texture2D.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_CLASS(UTexture, UObject)
IMPLEMENT_CLASS(UTexture2D, UTexture)

namespace
{
constexpr int64 BytesPerTexel = 4;

// Counts halvings of the longer side until it reaches 1. For 5 x 3 it goes 5, 2, 1, so three
// levels: 5 x 3, 2 x 1 and 1 x 1.
int32 CountMips(int32 SizeX, int32 SizeY)
{
    int32 Count = 1;
    for (int32 Largest = std::max(SizeX, SizeY); Largest > 1; Largest >>= 1)
        ++Count;
    return Count;
}
} // namespace

UTexture2D* UTexture2D::CreateTransient(int32 InSizeX, int32 InSizeY, EPixelFormat InFormat, FName Name,
                                        const uint8* Data, int64 DataBytes)
{
    // With both sides capped at 16384, level 0 takes at most 2^30 bytes, which is what lets
    // SetMipData narrow the size to int32.
    if (InSizeX <= 0 || InSizeY <= 0 || InSizeX > MaxSize || InSizeY > MaxSize || InFormat != PF_B8G8R8A8)
        return nullptr;
    if (Data && DataBytes != int64(InSizeX) * InSizeY * BytesPerTexel)
        return nullptr;
    UTexture2D* Texture = NewObject<UTexture2D>(nullptr, nullptr, Name);
    Texture->SizeX = InSizeX;
    Texture->SizeY = InSizeY;
    Texture->Format = InFormat;
    Texture->Mips.SetNum(CountMips(InSizeX, InSizeY));
    if (Data)
        (void)Texture->SetMipData(0, Data, DataBytes);
    return Texture;
}

bool UTexture2D::SetMipData(int32 MipIndex, const uint8* Data, int64 DataBytes)
{
    const int64 Expected = GetMipDataSize(MipIndex);
    if (!Data || Expected <= 0 || DataBytes != Expected)
        return false;
    FMip& Mip = Mips[MipIndex];
    Mip.Bytes.SetNum(int32(Expected));
    std::memcpy(Mip.Bytes.GetData(), Data, size_t(Expected));
    Mip.bWritten = true;
    UpdateResource();
    return true;
}

int64 UTexture2D::GetMipDataSize(int32 MipIndex) const
{
    if (!Mips.IsValidIndex(MipIndex))
        return 0;
    return int64(GetMipSizeX(MipIndex)) * GetMipSizeY(MipIndex) * BytesPerTexel;
}

const TArray<uint8>* UTexture2D::GetMipData(int32 MipIndex) const
{
    return IsMipWritten(MipIndex) ? &Mips[MipIndex].Bytes : nullptr;
}

bool UTexture2D::IsMipWritten(int32 MipIndex) const
{
    return Mips.IsValidIndex(MipIndex) && Mips[MipIndex].bWritten;
}

int32 UTexture2D::GetMipSizeX(int32 MipIndex) const
{
    // The index check also keeps the shift count within range; the floor of 1 holds the shorter
    // side once it has shifted down to 0.
    return Mips.IsValidIndex(MipIndex) ? std::max(SizeX >> MipIndex, 1) : 0;
}

int32 UTexture2D::GetMipSizeY(int32 MipIndex) const
{
    return Mips.IsValidIndex(MipIndex) ? std::max(SizeY >> MipIndex, 1) : 0;
}
