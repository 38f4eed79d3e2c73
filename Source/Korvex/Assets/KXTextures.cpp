/*
 * Loads image files into textures whose smaller mip levels are computed on the processor. Texture
 * looks in its cache, then tries to decode the file, then takes a shared solid fallback, and
 * stores whichever it got, so a name is read from disk at most once. Decoded and solid pixels both
 * end in MakeTexture, which checks the buffer, fills level 0, derives each further level from the
 * one before through HalveMip, and roots the result. The caches are plain statics without a lock,
 * which is why calls must stay on one thread.
 */
#include "Assets/KXTextures.h"

#include "Battle/KXHelpers.h"
#include "Core/FileHelper.h"
#include "Core/Image.h"
#include "Core/Map.h"
#include "Render/Texture2D.h"

#include <algorithm>

namespace
{
constexpr int64 BytesPerTexel = 4;
constexpr int32 FallbackSide = 4;
constexpr const char* TextureFolder = "textures/";

// The fallback of a failed name: made on first need, shared afterwards.
UTexture2D* Fallback(bool bSRGB)
{
    static UTexture2D* White = nullptr;
    static UTexture2D* FlatNormal = nullptr;
    // A reference to the static itself, so the assignment below fills it. If making the fallback
    // failed, the slot stays null and the next call tries again.
    UTexture2D*& Slot = bSRGB ? White : FlatNormal;
    if (!Slot)
        Slot = bSRGB ? KX::SolidTexture(255, 255, 255, true) : KX::SolidTexture(128, 128, 255, false);
    return Slot;
}

// The file decoded through the image-wrapper module; null on any failure.
UTexture2D* Decode(const FString& Name, bool bSRGB)
{
    TArray<uint8> Bytes;
    if (!FFileHelper::LoadFileToArray(Bytes, KX::RawPath(FString(TextureFolder) + Name)) || Bytes.IsEmpty())
        return nullptr;
    IImageWrapperModule& Module = IImageWrapperModule::Get();
    const EImageFormat Format = Module.DetectImageFormat(Bytes.GetData(), Bytes.Num());
    const std::shared_ptr<IImageWrapper> Wrapper = Module.CreateImageWrapper(Format);
    if (!Wrapper || !Wrapper->SetCompressed(Bytes.GetData(), Bytes.Num()))
        return nullptr;
    TArray<uint8> Raw;
    // Asks for the same channel order and depth that MakeTexture uploads, so no swizzle is needed.
    if (!Wrapper->GetRaw(ERGBFormat::BGRA, 8, Raw))
        return nullptr;
    return KX::MakeTexture(Wrapper->GetWidth(), Wrapper->GetHeight(), Raw, bSRGB);
}
} // namespace

UTexture2D* KX::Texture(const FString& Name, bool bSRGB)
{
    static TMap<FString, UTexture2D*, FStringNoCaseKey> Cache;
    if (UTexture2D* const* Found = Cache.Find(Name))
        return *Found;
    // NOTE: an empty name would read the folder itself; it goes straight to
    // the fallback.
    UTexture2D* Made = Name.IsEmpty() ? nullptr : Decode(Name, bSRGB);
    if (!Made)
        Made = Fallback(bSRGB);
    Cache.Add(Name, Made);
    return Made;
}

UTexture2D* KX::MakeTexture(int32 Width, int32 Height, const TArray<uint8>& Pixels, bool bSRGB)
{
    if (Width <= 0 || Height <= 0 || Width > UTexture2D::MaxSize || Height > UTexture2D::MaxSize)
        return nullptr;
    // Widened before multiplying: 32768 x 32768 texels would take 2^32 bytes, more than an int32
    // holds.
    const int64 Level0Bytes = int64(Width) * Height * BytesPerTexel;
    if (int64(Pixels.Num()) != Level0Bytes)
        return nullptr;
    UTexture2D* Made = UTexture2D::CreateTransient(Width, Height, PF_B8G8R8A8);
    if (!Made)
        return nullptr;
    Made->SRGB = bSRGB;
    Made->NeverStream = true;
    Made->AddressX = TA_Wrap;
    Made->AddressY = TA_Wrap;
    Made->Filter = TF_Trilinear;
    if (!Made->SetMipData(0, Pixels.GetData(), Level0Bytes))
        return nullptr;

    TArray<uint8> Level = Pixels;
    int32 W = Width;
    int32 H = Height;
    // Runs until both sides are 1; the shorter side waits at 1. A 5 x 3 texture gets levels of 2 x
    // 1 and 1 x 1.
    for (int32 Mip = 1; W > 1 || H > 1; ++Mip)
    {
        // HalveMip needs the size of the level it reads, so W and H are halved only afterwards.
        Level = HalveMip(Level, W, H);
        W = std::max(W / 2, 1);
        H = std::max(H / 2, 1);
        if (!Made->SetMipData(Mip, Level.GetData(), Level.Num()))
            break; // the engine's chain ended: the levels written so far are drawn
    }
    // Comes after all levels and sampler settings are in place, since it creates the render
    // resource from them.
    Made->UpdateResource();
    Made->AddToRoot();
    return Made;
}

UTexture2D* KX::SolidTexture(uint8 R, uint8 G, uint8 B, bool bSRGB)
{
    TArray<uint8> Pixels;
    Pixels.SetNum(int32(FallbackSide * FallbackSide * BytesPerTexel));
    for (int32 I = 0; I < FallbackSide * FallbackSide; ++I)
    {
        // Blue comes first, to match the BGRA8 layout.
        Pixels[I * 4 + 0] = B;
        Pixels[I * 4 + 1] = G;
        Pixels[I * 4 + 2] = R;
        Pixels[I * 4 + 3] = 255;
    }
    return MakeTexture(FallbackSide, FallbackSide, Pixels, bSRGB);
}

TArray<uint8> KX::HalveMip(const TArray<uint8>& Level, int32 W, int32 H)
{
    TArray<uint8> Out;
    if (W <= 0 || H <= 0 || int64(Level.Num()) != int64(W) * H * BytesPerTexel)
        return Out;
    const int32 NW = std::max(W / 2, 1);
    const int32 NH = std::max(H / 2, 1);
    Out.SetNum(int32(int64(NW) * NH * BytesPerTexel));
    const uint8* Src = Level.GetData();
    for (int32 Y = 0; Y < NH; ++Y)
    {
        // The clamps matter only when a side is already 1: row 1 is then pulled back to row 0 and
        // the texel counts twice, so a 1-texel side keeps its value.
        const int64 Row0 = int64(std::min(2 * Y, H - 1)) * W;
        const int64 Row1 = int64(std::min(2 * Y + 1, H - 1)) * W;
        for (int32 X = 0; X < NW; ++X)
        {
            const int64 Col0 = std::min(2 * X, W - 1);
            const int64 Col1 = std::min(2 * X + 1, W - 1);
            const int64 Texels[4] = {Row0 + Col0, Row0 + Col1, Row1 + Col0, Row1 + Col1};
            for (int32 C = 0; C < 4; ++C)
            {
                // Starting at 2 rounds to nearest instead of down: 1, 1, 2, 2 sums to 8 and gives
                // 2. The largest sum, 1022, still gives 255.
                int32 Sum = 2;
                for (const int64 T : Texels)
                    Sum += Src[T * BytesPerTexel + C];
                Out[int32((int64(Y) * NW + X) * BytesPerTexel + C)] = uint8(Sum >> 2);
            }
        }
    }
    return Out;
}
