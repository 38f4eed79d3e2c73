// The game's textures: mip chains made on the processor, the white and
// flat-normal fallbacks, the name cache, and real JPEG files decoded from a
// scratch data folder.

#include "Assets/KXTextures.h"

#include "../../Engine/TestSupport.h"
#include "Core/Image.h"
#include "Core/Paths.h"
#include "Render/Texture2D.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <turbojpeg.h>

namespace
{
namespace fs = std::filesystem;

// BGRA texels, one value per texel in every channel but alpha (255).
TArray<uint8> Grey(int32 W, int32 H, const std::vector<uint8>& Values)
{
    TArray<uint8> Out;
    Out.SetNum(W * H * 4);
    for (int32 I = 0; I < W * H; ++I)
    {
        // With no values given each texel takes its own index, which wraps after 255. Otherwise
        // Values needs at least W * H entries, since nothing checks its length here.
        const uint8 V = Values.empty() ? uint8(I) : Values[size_t(I)];
        Out[I * 4 + 0] = V;
        Out[I * 4 + 1] = V;
        Out[I * 4 + 2] = V;
        Out[I * 4 + 3] = 255;
    }
    return Out;
}

// A JPEG of Width x Height: the left half pure red, the right half pure
// blue, full chroma resolution so the colours stay clean.
std::string MakeJpeg(int32 Width, int32 Height)
{
    // The buffer starts black, so setting one byte of each texel is enough: offset 0 is red in the
    // left half and offset 2 is blue in the right.
    std::vector<unsigned char> Rgb(size_t(Width * Height * 3), 0);
    for (int32 Y = 0; Y < Height; ++Y)
        for (int32 X = 0; X < Width; ++X)
            Rgb[size_t((Y * Width + X) * 3 + (X < Width / 2 ? 0 : 2))] = 255;
    tjhandle Handle = tjInitCompress();
    // A null buffer lets the library allocate the output itself, which is why it has to be
    // released with tjFree.
    unsigned char* Jpeg = nullptr;
    unsigned long JpegSize = 0;
    const int Result = tjCompress2(Handle, Rgb.data(), Width, Width * 3, Height, TJPF_RGB, &Jpeg, &JpegSize,
                                   TJSAMP_444, 95, 0);
    std::string Out;
    // A failed encode leaves the string empty. The bytes are copied before the library's buffer is
    // freed.
    if (Result == 0)
        Out.assign(reinterpret_cast<const char*>(Jpeg), JpegSize);
    tjFree(Jpeg);
    tjDestroy(Handle);
    return Out;
}

// Channels are given in the order they are stored, blue first. A missing level or one that is not
// 64 bytes, 4 x 4 texels, counts as not solid.
bool IsSolid(const UTexture2D* Texture, uint8 B, uint8 G, uint8 R)
{
    const TArray<uint8>* Texels = Texture->GetMipData(0);
    if (!Texels || Texels->Num() != 4 * 4 * 4)
        return false;
    for (int32 I = 0; I < 16; ++I)
        if ((*Texels)[I * 4] != B || (*Texels)[I * 4 + 1] != G || (*Texels)[I * 4 + 2] != R ||
            (*Texels)[I * 4 + 3] != 255)
            return false;
    return true;
}

// A scratch data folder as the content folder: files go to Raw/textures/.
class FTextureFiles : public KXTest::FScratchContentTest
{
protected:
    // Each test uses file names of its own, so a name cached by one cannot answer for another. A
    // file has to be written before its name is first asked for, except where a test is about
    // arriving late.
    void Write(const std::string& Name, const std::string& Bytes)
    {
        KXTest::WriteBytes(Dir / "Raw" / "textures" / Name, Bytes);
    }
};
} // namespace

TEST(KXTextureMips, ChainHalvesDownToOneTexel)
{
    struct FCase
    {
        int32 W, H;
        std::vector<std::pair<int32, int32>> Levels;
    };
    // Each side halves on its own, rounds down and stops at 1, and the chain ends when both are 1.
    // So 5 x 3 goes to 2 x 1, and 1 x 8 has four levels because the longer side sets the count.
    const FCase Cases[] = {
        {4, 4, {{4, 4}, {2, 2}, {1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {1, 8, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {1, 1, {{1, 1}}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::to_string(Case.W) + "x" + std::to_string(Case.H));
        UTexture2D* Texture = KX::MakeTexture(Case.W, Case.H, Grey(Case.W, Case.H, {}), true);
        ASSERT_NE(Texture, nullptr);
        ASSERT_EQ(Texture->GetNumMips(), int32(Case.Levels.size()));
        for (int32 Mip = 0; Mip < Texture->GetNumMips(); ++Mip)
        {
            EXPECT_EQ(Texture->GetMipSizeX(Mip), Case.Levels[size_t(Mip)].first);
            EXPECT_EQ(Texture->GetMipSizeY(Mip), Case.Levels[size_t(Mip)].second);
            EXPECT_TRUE(Texture->IsMipWritten(Mip)) << "level " << Mip;
        }
    }
}

TEST(KXTextureMips, AveragesRoundHalvesUp)
{
    struct FCase
    {
        std::vector<uint8> Four;
        uint8 Expected;
    };
    // Each result is (sum + 2) >> 2. A sum of 2 gives 4 >> 2 = 1, so a half goes up, while a sum
    // of 1 gives 3 >> 2 = 0. 10 + 11 + 12 + 14 is 47 and gives 49 >> 2 = 12. Four times 255 makes
    // 1020, so the sum needs more than a byte.
    const FCase Cases[] = {
        {{0, 1, 1, 1}, 1},           {{0, 0, 1, 1}, 1},      {{0, 0, 0, 1}, 0},
        {{255, 255, 255, 255}, 255}, {{10, 11, 12, 14}, 12},
    };
    for (const FCase& Case : Cases)
    {
        const TArray<uint8> Half = KX::HalveMip(Grey(2, 2, Case.Four), 2, 2);
        ASSERT_EQ(Half.Num(), 4);
        EXPECT_EQ(Half[2], Case.Expected)
            << int(Case.Four[0]) << int(Case.Four[1]) << int(Case.Four[2]) << int(Case.Four[3]);
        // Alpha is averaged like the colours, and four opaque texels have to stay fully opaque.
        EXPECT_EQ(Half[3], 255);
    }
}

TEST(KXTextureMips, OddLastColumnAndRowAreNotSampled)
{
    // 5 x 3: only the fifth column and the third row are bright.
    std::vector<uint8> Values(15, 0);
    // Level 1 is 2 x 1, and its texel X reads columns 2X and 2X + 1 of rows 0 and 1. That covers
    // columns 0 to 3, so the bright column 4 and row 2 must leave no trace.
    for (int32 Y = 0; Y < 3; ++Y)
        Values[size_t(Y * 5 + 4)] = 255;
    for (int32 X = 0; X < 5; ++X)
        Values[size_t(2 * 5 + X)] = 255;
    UTexture2D* Texture = KX::MakeTexture(5, 3, Grey(5, 3, Values), false);
    ASSERT_NE(Texture, nullptr);
    const TArray<uint8>* Level1 = Texture->GetMipData(1);
    ASSERT_NE(Level1, nullptr);
    ASSERT_EQ(Level1->Num(), 2 * 1 * 4);
    for (int32 I = 0; I < 2; ++I)
        EXPECT_EQ((*Level1)[I * 4], 0) << "texel " << I;
}

TEST(KXTextureMips, OneColumnLevelsClampToTheLastColumn)
{
    // A 1 x 2 level averages its only column twice with each row: (a+a+b+b+2)>>2.
    const TArray<uint8> Half = KX::HalveMip(Grey(1, 2, {10, 21}), 1, 2);
    ASSERT_EQ(Half.Num(), 4);
    // (10 + 10 + 21 + 21 + 2) >> 2 is 64 >> 2, which is 16.
    EXPECT_EQ(Half[0], 16);
    // The buffer holds 16 bytes where 2 x 3 texels need 24, so the result is empty and nothing is
    // read past the end.
    EXPECT_TRUE(KX::HalveMip(Grey(2, 2, {}), 2, 3).IsEmpty()) << "a level whose buffer does not match";
}

TEST(KXMakeTexture, RefusesBadSizesAndBuffers)
{
    struct FCase
    {
        const char* What;
        int32 W, H;
        int32 Bytes;
    };
    // Several buffers match the product of their sides, so a length check alone would let them in.
    // -4 * -4 * 4 is 64, and 65536 * 65536 wraps to 0 in 32 bits, the size of the empty buffer.
    // The sides therefore have to be checked one by one before they are multiplied. The last two
    // rows are one byte off the 64 that 4 x 4 needs.
    const FCase Cases[] = {
        {"zero width", 0, 4, 0},
        {"zero height", 4, 0, 0},
        {"negative width", -4, 4, 64},
        {"negative both (positive product)", -4, -4, 64},
        {"above the largest side", UTexture2D::MaxSize + 1, 1, (UTexture2D::MaxSize + 1) * 4},
        {"a product that overflows 32 bits", 65536, 65536, 0},
        {"largest int32 sides", INT32_MAX, INT32_MAX, 16},
        {"short buffer", 4, 4, 63},
        {"long buffer", 4, 4, 65},
    };
    for (const FCase& Case : Cases)
    {
        TArray<uint8> Pixels;
        Pixels.SetNum(Case.Bytes);
        EXPECT_EQ(KX::MakeTexture(Case.W, Case.H, Pixels, true), nullptr) << Case.What;
    }
}

TEST(KXMakeTexture, SetsTheSamplingAndKeepsTheTexture)
{
    UTexture2D* Texture = KX::MakeTexture(2, 2, Grey(2, 2, {1, 2, 3, 4}), false);
    ASSERT_NE(Texture, nullptr);
    EXPECT_FALSE(Texture->SRGB);
    EXPECT_TRUE(Texture->NeverStream);
    EXPECT_EQ(Texture->AddressX, TA_Wrap);
    EXPECT_EQ(Texture->AddressY, TA_Wrap);
    EXPECT_EQ(Texture->Filter, TF_Trilinear);
    // Rooting keeps the texture from garbage collection, even when no other object refers to it.
    EXPECT_TRUE(Texture->IsRooted());
    EXPECT_EQ(Texture->GetPixelFormat(), PF_B8G8R8A8);
    EXPECT_TRUE(KX::MakeTexture(2, 2, Grey(2, 2, {}), true)->SRGB);
}

TEST_F(FTextureFiles, MissingFilesFallBackToSharedWhiteAndFlatNormal)
{
    // The flag does two jobs: it sets the colour space and picks the fallback, white for colour
    // and a flat normal for data.
    UTexture2D* Colour = KX::Texture("missing_a_diff.jpg", true);
    UTexture2D* Data = KX::Texture("missing_a_nor_gl.jpg", false);
    ASSERT_NE(Colour, nullptr);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Colour->GetSizeX(), 4);
    EXPECT_EQ(Colour->GetSizeY(), 4);
    EXPECT_TRUE(Colour->SRGB);
    EXPECT_FALSE(Data->SRGB);
    EXPECT_TRUE(IsSolid(Colour, 255, 255, 255));
    EXPECT_TRUE(IsSolid(Data, 255, 128, 128)) << "blue 255, green 128, red 128";
    // 4 x 4, 2 x 2 and 1 x 1: the fallbacks carry a full mip chain like any other texture.
    EXPECT_EQ(Colour->GetNumMips(), 3);
    EXPECT_TRUE(Colour->IsRooted());

    // Every failed name shares the one fallback of its kind.
    EXPECT_EQ(KX::Texture("missing_b_diff.jpg", true), Colour);
    // A roughness map gets the flat normal too, since the choice rests on the flag and not on the
    // name.
    EXPECT_EQ(KX::Texture("missing_b_rough.jpg", false), Data);
}

TEST_F(FTextureFiles, AFailedNameIsNotReadAgain)
{
    UTexture2D* First = KX::Texture("late_diff.jpg", true);
    Write("late_diff.jpg", MakeJpeg(8, 8));
    EXPECT_EQ(KX::Texture("late_diff.jpg", true), First) << "the file appeared after the first request";
    // Width 4 is the fallback's; the file written late is 8 wide.
    EXPECT_EQ(First->GetSizeX(), 4);
}

TEST_F(FTextureFiles, EmptyNameGivesTheFallbackWithoutReadingTheFolder)
{
    // The folder itself exists and holds a picture; an empty name must not
    // resolve to anything in it.
    Write("any.jpg", MakeJpeg(8, 8));
    UTexture2D* Texture = KX::Texture("", true);
    ASSERT_NE(Texture, nullptr);
    // The same pointer as for a missing file, so the empty name led to the shared white texture
    // and not to the picture in the folder.
    EXPECT_EQ(Texture, KX::Texture("missing_c_diff.jpg", true));
}

TEST_F(FTextureFiles, DecodesARealJpegWithItsSizeAndChannelOrder)
{
    const std::string Jpeg = MakeJpeg(16, 8);
    // Stops here if the encoder failed, so that an empty file is not mistaken for a decoding
    // error.
    ASSERT_FALSE(Jpeg.empty());
    Write("redblue_diff.jpg", Jpeg);
    UTexture2D* Texture = KX::Texture("redblue_diff.jpg", true);
    ASSERT_NE(Texture, nullptr);
    EXPECT_EQ(Texture->GetSizeX(), 16);
    EXPECT_EQ(Texture->GetSizeY(), 8);
    EXPECT_TRUE(Texture->SRGB);
    ASSERT_EQ(Texture->GetNumMips(), 5); // 16x8, 8x4, 4x2, 2x1, 1x1

    const TArray<uint8>& Texels = *Texture->GetMipData(0);
    // Rows are 16 texels of four bytes, so At(2, 4, 2) reads byte (4 * 16 + 2) * 4 + 2 = 266, the
    // red of a texel in the left half. JPEG is lossy, so the colours are checked against bounds,
    // while alpha, which JPEG does not store, has to be exact.
    const auto At = [&Texels](int32 X, int32 Y, int32 C) { return int32(Texels[(Y * 16 + X) * 4 + C]); };
    // Left: red, stored blue-green-red-alpha.
    EXPECT_GT(At(2, 4, 2), 220);
    EXPECT_LT(At(2, 4, 0), 35);
    EXPECT_LT(At(2, 4, 1), 35);
    EXPECT_EQ(At(2, 4, 3), 255);
    // Right: blue.
    EXPECT_GT(At(13, 4, 0), 220);
    EXPECT_LT(At(13, 4, 2), 35);

    // The last level averages both halves.
    const TArray<uint8>& Last = *Texture->GetMipData(4);
    // Half red and half blue average to about 128 in each channel. That shows the stored bytes are
    // averaged directly, even for an sRGB texture; averaging in linear light would give about 188.
    EXPECT_NEAR(Last[0], 128, 12);
    EXPECT_NEAR(Last[2], 128, 12);
}

TEST_F(FTextureFiles, NamesIgnoreCaseAndKeepTheirFirstColourSpace)
{
    Write("Mixed_Case.jpg", MakeJpeg(8, 4));
    UTexture2D* First = KX::Texture("Mixed_Case.jpg", true);
    // A width of 8 shows that the file was really read, since the fallback is 4 wide.
    ASSERT_EQ(First->GetSizeX(), 8);
    // The second request asks for linear data but gets the first texture, still sRGB. One file
    // cannot be had in both colour spaces under one name.
    EXPECT_EQ(KX::Texture("MIXED_case.JPG", false), First);
    EXPECT_TRUE(First->SRGB);
}

TEST_F(FTextureFiles, BrokenFilesFallBack)
{
    const std::string Jpeg = MakeJpeg(8, 8);
    struct FCase
    {
        const char* Name;
        std::string Bytes;
    };
    // Half a JPEG still has a readable header and part of its picture, and it has to be refused as
    // a whole. The other three hold no usable header at all.
    const FCase Cases[] = {
        {"cut_rough.jpg", Jpeg.substr(0, Jpeg.size() / 2)},
        {"noise_rough.jpg", std::string(64, 'x')},
        {"empty_rough.jpg", std::string()},
        {"header_only_rough.jpg", Jpeg.substr(0, 3)},
    };
    // Taken from a name with no file, this is the shared fallback that each broken file has to
    // return.
    UTexture2D* Flat = KX::Texture("missing_d_rough.jpg", false);
    for (const FCase& Case : Cases)
    {
        Write(Case.Name, Case.Bytes);
        EXPECT_EQ(KX::Texture(Case.Name, false), Flat) << Case.Name;
    }
}

TEST_F(FTextureFiles, AcceptsAnyFormatTheImageModuleKnows)
{
    TArray<uint8> Png;
    const TArray<uint8> Pixels = Grey(3, 2, {0, 50, 100, 150, 200, 250});
    ASSERT_TRUE(KXImage::EncodePng(3, 2, Pixels.GetData(), Pixels.Num(), ERGBFormat::BGRA, Png));
    // The name ends in .jpg but the bytes are a PNG, so the format has to be found from the
    // content.
    Write("png_inside_diff.jpg",
          std::string(reinterpret_cast<const char*>(Png.GetData()), size_t(Png.Num())));
    UTexture2D* Texture = KX::Texture("png_inside_diff.jpg", true);
    ASSERT_EQ(Texture->GetSizeX(), 3);
    // Texel 5 is the last one, at column 2 of row 1. PNG is lossless, so its blue byte has to be
    // exactly 250.
    EXPECT_EQ((*Texture->GetMipData(0))[5 * 4], 250);
}
