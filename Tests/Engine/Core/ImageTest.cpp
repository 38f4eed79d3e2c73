/*
 * Checks PNG and JPEG coding against libpng and TurboJPEG used directly, so that a mistake shared
 * by the engine's encoder and decoder cannot cancel out. Helpers build pixels and JPEG files in
 * memory; the engine's functions and wrapper objects then work on them, and on cut, garbled or
 * resized copies. PNG is lossless and compared byte for byte, while JPEG colours are compared
 * within a tolerance at points away from the border between the two halves. Several tests fill an
 * output first, to show that a failing call empties it.
 */
#include "Core/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

namespace
{
// A small picture with a different value in every byte, alpha included.
std::vector<uint8> MakePattern(int32 Width, int32 Height)
{
    // Four bytes per texel and no row padding: 7 × 5 gives 140 bytes.
    std::vector<uint8> Pixels(static_cast<size_t>(Width * Height * 4));
    // The factor 37 is odd, so values repeat only after 256 bytes and swapped channels show up.
    // The first texel is 11, 48, 85, 122.
    for (size_t I = 0; I < Pixels.size(); ++I)
        Pixels[I] = static_cast<uint8>((I * 37 + 11) & 0xFF);
    return Pixels;
}

// Decodes a PNG with libpng itself, independently of the engine's decoder.
bool ReadPngWithLibpng(const TArray<uint8>& File, int LibpngFormat, int32& OutWidth, int32& OutHeight,
                       std::vector<uint8>& OutPixels)
{
    png_image Image;
    // libpng expects the control structure zeroed and its version set before the first call.
    std::memset(&Image, 0, sizeof(Image));
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&Image, File.GetData(), static_cast<size_t>(File.Num())))
        return false;
    // The format has to be set between the two reads: the first one fills in width and height, and
    // both PNG_IMAGE_SIZE and the finishing read depend on the chosen format.
    Image.format = static_cast<png_uint_32>(LibpngFormat);
    OutWidth = static_cast<int32>(Image.width);
    OutHeight = static_cast<int32>(Image.height);
    OutPixels.resize(PNG_IMAGE_SIZE(Image));
    // A row stride of 0 means tightly packed rows, top row first, which matches the layout of
    // MakePattern.
    const bool bRead = png_image_finish_read(&Image, nullptr, OutPixels.data(), 0, nullptr) != 0;
    png_image_free(&Image);
    return bRead;
}

// A JPEG made with TurboJPEG's compressor: left half one colour, right half
// another (R, G, B), full chroma resolution so that the colours stay clean.
std::vector<uint8> MakeJpeg(int32 Width, int32 Height, const uint8 Left[3], const uint8 Right[3])
{
    std::vector<uint8> Rgb(static_cast<size_t>(Width * Height * 3));
    // With a width of 32, columns 0 to 15 take Left and 16 to 31 take Right. The border falls on a
    // multiple of the 8-texel JPEG block, so no block mixes the two colours.
    for (int32 Y = 0; Y < Height; ++Y)
        for (int32 X = 0; X < Width; ++X)
            std::memcpy(&Rgb[static_cast<size_t>((Y * Width + X) * 3)], X < Width / 2 ? Left : Right, 3);
    tjhandle Handle = tjInitCompress();
    // A null buffer with no flags lets TurboJPEG allocate the output, so it is given back with
    // tjFree rather than delete.
    unsigned char* Jpeg = nullptr;
    unsigned long JpegSize = 0;
    const int Result = tjCompress2(Handle, Rgb.data(), Width, Width * 3, Height, TJPF_RGB, &Jpeg, &JpegSize,
                                   TJSAMP_444, 95, 0);
    std::vector<uint8> Out;
    // A failed compression returns an empty vector, which SetUp turns into a failed assertion.
    if (Result == 0)
        Out.assign(Jpeg, Jpeg + JpegSize);
    tjFree(Jpeg);
    tjDestroy(Handle);
    return Out;
}

// Rewrites the frame header's size of a baseline JPEG.
bool PatchJpegSize(std::vector<uint8>& Jpeg, uint16 Width, uint16 Height)
{
    // The search starts behind the two-byte start marker and stops at the first FF C0. A two-byte
    // length and one precision byte follow that marker, so the height sits at offsets 5 and 6 and
    // the width at 7 and 8, high byte first: a height of 4097 is written as 10 01 in hex.
    for (size_t I = 2; I + 9 < Jpeg.size(); ++I)
        if (Jpeg[I] == 0xFF && Jpeg[I + 1] == 0xC0)
        {
            Jpeg[I + 5] = static_cast<uint8>(Height >> 8);
            Jpeg[I + 6] = static_cast<uint8>(Height & 0xFF);
            Jpeg[I + 7] = static_cast<uint8>(Width >> 8);
            Jpeg[I + 8] = static_cast<uint8>(Width & 0xFF);
            return true;
        }
    return false;
}

constexpr uint8 Brick[3] = {200, 60, 30};
constexpr uint8 Sky[3] = {40, 110, 220};

class FJpegFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        Jpeg = MakeJpeg(Width, Height, Brick, Sky);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on Jpeg
        // having content.
        ASSERT_FALSE(Jpeg.empty());
    }
    // The channel at (X, Y) of a decoded 4-byte image.
    static int Channel(const KXImage::FImage& Image, int32 X, int32 Y, int32 C)
    {
        // Rows are packed from the top: in a 32-wide image the texel (2, 2) starts at byte (2 * 32
        // + 2) * 4 = 264.
        return Image.Pixels[(Y * Image.Width + X) * 4 + C];
    }

    static constexpr int32 Width = 32;
    static constexpr int32 Height = 16;
    std::vector<uint8> Jpeg;
};
} // namespace

TEST(ImagePng, EncodedPixelsDecodeBackUnchanged)
{
    struct FCase
    {
        ERGBFormat Order;
        int LibpngFormat;
    };
    // Each byte order is paired with the libpng format of the same memory layout, so the bytes
    // read back compare directly with the source.
    const FCase Cases[] = {{ERGBFormat::BGRA, PNG_FORMAT_BGRA}, {ERGBFormat::RGBA, PNG_FORMAT_RGBA}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Order == ERGBFormat::BGRA ? "BGRA" : "RGBA");
        // Unequal sides would expose a swapped width and height.
        const std::vector<uint8> Pixels = MakePattern(7, 5);
        TArray<uint8> File;
        ASSERT_TRUE(
            KXImage::EncodePng(7, 5, Pixels.data(), static_cast<int64>(Pixels.size()), Case.Order, File));
        EXPECT_EQ(KXImage::DetectFormat(File.GetData(), File.Num()), EImageFormat::PNG);

        int32 Width = 0, Height = 0;
        std::vector<uint8> Back;
        ASSERT_TRUE(ReadPngWithLibpng(File, Case.LibpngFormat, Width, Height, Back));
        EXPECT_EQ(Width, 7);
        EXPECT_EQ(Height, 5);
        EXPECT_EQ(Back, Pixels);

        KXImage::FImage Decoded; // and the engine's own decoder agrees
        ASSERT_TRUE(KXImage::DecodePng(File.GetData(), File.Num(), Case.Order, Decoded));
        EXPECT_EQ(
            std::vector<uint8>(Decoded.Pixels.GetData(), Decoded.Pixels.GetData() + Decoded.Pixels.Num()),
            Pixels);
    }
}

TEST(ImagePng, ScreenshotColoursKeepTheirChannels)
{
    const TArray<FColor> Pixels = {FColor(255, 0, 0), FColor(0, 255, 0), FColor(0, 0, 255),
                                   FColor(10, 20, 30, 40)};
    TArray<uint8> File;
    ASSERT_TRUE(FImageUtils::PNGCompressImageArray(2, 2, Pixels, File));
    int32 Width = 0, Height = 0;
    std::vector<uint8> Rgba;
    ASSERT_TRUE(ReadPngWithLibpng(File, PNG_FORMAT_RGBA, Width, Height, Rgba));
    // In R, G, B, A order: the three colours built without an alpha come out opaque, and the
    // fourth keeps its 40.
    const std::vector<uint8> Expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40};
    EXPECT_EQ(Rgba, Expected);

    TArray<uint8> Short;
    // 3 × 2 asks for 6 texels while the array holds 4, so the size has to be checked before any
    // texel is read.
    EXPECT_FALSE(FImageUtils::PNGCompressImageArray(3, 2, Pixels, Short));
    EXPECT_TRUE(Short.IsEmpty());
}

TEST(ImagePng, EncodingRefusesImpossibleImages)
{
    const std::vector<uint8> Pixels = MakePattern(4, 4);
    struct FCase
    {
        const char* What;
        int32 Width;
        int32 Height;
        int64 Bytes;
        ERGBFormat Order;
        const uint8* Data;
    };
    // Each row breaks one rule and keeps the others. 4 × 4 texels need 64 bytes, so 63 is one
    // short; the too wide image claims a huge byte count, so that only the limit on the side can
    // refuse it.
    const FCase Cases[] = {
        {"zero width", 0, 4, 64, ERGBFormat::BGRA, Pixels.data()},
        {"negative height", 4, -1, 64, ERGBFormat::BGRA, Pixels.data()},
        {"too wide", KXImage::MaxSide + 1, 1, int64(1) << 40, ERGBFormat::BGRA, Pixels.data()},
        {"short buffer", 4, 4, 63, ERGBFormat::BGRA, Pixels.data()},
        {"no pixels", 4, 4, 64, ERGBFormat::BGRA, nullptr},
        {"no byte order", 4, 4, 64, ERGBFormat::Invalid, Pixels.data()},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // The old content must be gone after a refusal, so a caller cannot mistake it for a fresh
        // file.
        TArray<uint8> File = {1, 2, 3};
        EXPECT_FALSE(KXImage::EncodePng(Case.Width, Case.Height, Case.Data, Case.Bytes, Case.Order, File));
        EXPECT_TRUE(File.IsEmpty());
    }
}

TEST_F(FJpegFixture, DecodesToTopDownBgraCloseToTheSource)
{
    KXImage::FImage Image;
    ASSERT_TRUE(KXImage::DecodeJpeg(Jpeg.data(), static_cast<int64>(Jpeg.size()), ERGBFormat::BGRA, Image));
    ASSERT_EQ(Image.Width, Width);
    ASSERT_EQ(Image.Height, Height);
    ASSERT_EQ(Image.Pixels.Num(), Width * Height * 4);
    // The columns 2, 29, 5 and 26 lie in both halves and keep clear of the border at column 16.
    const int32 Probes[][2] = {{2, 2}, {Width - 3, Height - 3}, {5, Height - 2}, {Width - 6, 1}};
    for (const auto& Probe : Probes)
    {
        const uint8* Expected = Probe[0] < Width / 2 ? Brick : Sky;
        SCOPED_TRACE(testing::Message() << "texel " << Probe[0] << "," << Probe[1]);
        // Expected is stored as R, G, B and the image as B, G, R, A, so the indices run in
        // opposite directions. The tolerance of 6 allows for lossy coding; alpha is exact, because
        // JPEG carries none and the decoder fills in 255.
        EXPECT_NEAR(Channel(Image, Probe[0], Probe[1], 0), Expected[2], 6); // blue first
        EXPECT_NEAR(Channel(Image, Probe[0], Probe[1], 1), Expected[1], 6);
        EXPECT_NEAR(Channel(Image, Probe[0], Probe[1], 2), Expected[0], 6);
        EXPECT_EQ(Channel(Image, Probe[0], Probe[1], 3), 255);
    }

    KXImage::FImage Rgba;
    // Decode is not told the file format, so it has to recognise the JPEG from its bytes.
    ASSERT_TRUE(KXImage::Decode(Jpeg.data(), static_cast<int64>(Jpeg.size()), ERGBFormat::RGBA, Rgba));
    EXPECT_EQ(Rgba.Format, ERGBFormat::RGBA);
    EXPECT_NEAR(Channel(Rgba, 2, 2, 0), Brick[0], 6);
    EXPECT_NEAR(Channel(Rgba, 2, 2, 2), Brick[2], 6);
}

TEST_F(FJpegFixture, DamagedFilesDecodeToNothing)
{
    std::vector<uint8> Garbage(Jpeg.size());
    // A fixed sequence, 7, 138, 13 and so on, so that a failure repeats on the next run.
    for (size_t I = 0; I < Garbage.size(); ++I)
        Garbage[I] = static_cast<uint8>(I * 131 + 7);
    std::vector<uint8> GarbageAfterSignature = Garbage;
    // These three bytes are how a JPEG file begins, so a check of the signature alone would let
    // the garbage through.
    std::memcpy(GarbageAfterSignature.data(), "\xFF\xD8\xFF", 3);

    struct FCase
    {
        const char* What;
        const uint8* Data;
        int64 Size;
    };
    // Cutting 8 bytes removes the end marker and a little image data, so a decoder that only warns
    // about a short file must still report failure. The null row claims 100 bytes and the negative
    // size comes with a valid pointer, so each tests one argument on its own.
    const FCase Cases[] = {
        {"truncated to half", Jpeg.data(), static_cast<int64>(Jpeg.size() / 2)},
        {"header only", Jpeg.data(), 40},
        {"last bytes cut", Jpeg.data(), static_cast<int64>(Jpeg.size()) - 8},
        {"garbage", Garbage.data(), static_cast<int64>(Garbage.size())},
        {"garbage behind a JPEG signature", GarbageAfterSignature.data(), static_cast<int64>(Garbage.size())},
        {"empty", Jpeg.data(), 0},
        {"negative size", Jpeg.data(), -5},
        {"null", nullptr, 100},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        KXImage::FImage Image;
        // A stale width shows whether a failed decode resets the image or leaves old values
        // behind.
        Image.Width = 9;
        EXPECT_FALSE(KXImage::DecodeJpeg(Case.Data, Case.Size, ERGBFormat::BGRA, Image));
        EXPECT_EQ(Image.Width, 0);
        EXPECT_EQ(Image.Height, 0);
        EXPECT_TRUE(Image.Pixels.IsEmpty());
        EXPECT_FALSE(KXImage::Decode(Case.Data, Case.Size, ERGBFormat::BGRA, Image));
    }
}

TEST_F(FJpegFixture, OversizedHeaderIsRefusedBeforeDecoding)
{
    struct FCase
    {
        uint16 Width;
        uint16 Height;
        bool bAccepted;
    };
    // 16384 × 4096 texels are exactly 256 MiB; 16384 × 4097 are over, and
    // so is a side of 16385.
    const FCase Cases[] = {
        {16384, 4096, true}, {16384, 4097, false}, {16385, 1, false}, {60000, 60000, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Width << " x " << Case.Height);
        // Each case patches its own copy. Only the header changes and the image data still belongs
        // to 32 × 16 texels, so the accepted case is asked for its width but not decoded.
        std::vector<uint8> Patched = Jpeg;
        ASSERT_TRUE(PatchJpegSize(Patched, Case.Width, Case.Height));
        std::shared_ptr<IImageWrapper> Wrapper =
            IImageWrapperModule::Get().CreateImageWrapper(EImageFormat::JPEG);
        ASSERT_TRUE(Wrapper);
        EXPECT_EQ(Wrapper->SetCompressed(Patched.data(), static_cast<int64>(Patched.size())), Case.bAccepted);
        if (Case.bAccepted)
            EXPECT_EQ(Wrapper->GetWidth(), Case.Width);
        else
        {
            KXImage::FImage Image;
            EXPECT_FALSE(KXImage::DecodeJpeg(Patched.data(), static_cast<int64>(Patched.size()),
                                             ERGBFormat::BGRA, Image));
            EXPECT_EQ(Wrapper->GetWidth(), 0);
        }
    }
    EXPECT_TRUE(KXImage::IsDecodableSize(1, 1));
    EXPECT_FALSE(KXImage::IsDecodableSize(0, 1));
    // The product of -4 and -4 is positive, so a check of the area alone would accept it; the
    // sides have to be tested too.
    EXPECT_FALSE(KXImage::IsDecodableSize(-4, -4));
}

TEST_F(FJpegFixture, WrapperDetectsDecodesAndRefuses)
{
    IImageWrapperModule& Module = IImageWrapperModule::Get();
    const int64 Size = static_cast<int64>(Jpeg.size());
    ASSERT_EQ(Module.DetectImageFormat(Jpeg.data(), Size), EImageFormat::JPEG);
    std::shared_ptr<IImageWrapper> Wrapper = Module.CreateImageWrapper(EImageFormat::JPEG);
    ASSERT_TRUE(Wrapper && Wrapper->SetCompressed(Jpeg.data(), Size));
    EXPECT_EQ(Wrapper->GetWidth(), Width);
    EXPECT_EQ(Wrapper->GetHeight(), Height);
    TArray<uint8> Raw;
    ASSERT_TRUE(Wrapper->GetRaw(ERGBFormat::BGRA, 8, Raw));
    EXPECT_EQ(Raw.Num(), Width * Height * 4);
    // The last argument is the bit depth per channel. Raw still holds the 8-bit result here, so
    // the empty array below shows that a refused depth clears it.
    EXPECT_FALSE(Wrapper->GetRaw(ERGBFormat::BGRA, 16, Raw));
    EXPECT_TRUE(Raw.IsEmpty());
    EXPECT_TRUE(Wrapper->GetCompressed().IsEmpty()); // JPEG is read only

    // A PNG wrapper refuses JPEG bytes; unknown bytes make no wrapper.
    EXPECT_FALSE(Module.CreateImageWrapper(EImageFormat::PNG)->SetCompressed(Jpeg.data(), Size));
    const uint8 Text[] = "not an image at all";
    EXPECT_EQ(Module.DetectImageFormat(Text, sizeof(Text)), EImageFormat::Invalid);
    EXPECT_EQ(Module.CreateImageWrapper(EImageFormat::Invalid), nullptr);
}

TEST(ImagePng, WrapperEncodesRawPixelsAndReadsThemBack)
{
    IImageWrapperModule& Module = IImageWrapperModule::Get();
    const std::vector<uint8> Pixels = MakePattern(3, 6);
    std::shared_ptr<IImageWrapper> Writer = Module.CreateImageWrapper(EImageFormat::PNG);
    // The pixels go in as RGBA and are read back as BGRA below, so the round trip also covers the
    // channel swap.
    ASSERT_TRUE(Writer->SetRaw(Pixels.data(), static_cast<int64>(Pixels.size()), 3, 6, ERGBFormat::RGBA, 8));
    const TArray<uint8> File = Writer->GetCompressed();
    ASSERT_FALSE(File.IsEmpty());

    std::shared_ptr<IImageWrapper> Reader =
        Module.CreateImageWrapper(Module.DetectImageFormat(File.GetData(), File.Num()));
    ASSERT_TRUE(Reader && Reader->SetCompressed(File.GetData(), File.Num()));
    EXPECT_EQ(Reader->GetWidth(), 3);
    EXPECT_EQ(Reader->GetHeight(), 6);
    TArray<uint8> Bgra;
    ASSERT_TRUE(Reader->GetRaw(ERGBFormat::BGRA, 8, Bgra));
    ASSERT_EQ(Bgra.Num(), 3 * 6 * 4);
    // One step per texel: bytes 0 and 2 trade places and alpha stays at 3. The first texel, 11,
    // 48, 85, 122, becomes 85, 48, 11, 122.
    for (int32 I = 0; I < Bgra.Num(); I += 4)
    {
        EXPECT_EQ(Bgra[I], Pixels[I + 2]);
        EXPECT_EQ(Bgra[I + 2], Pixels[I]);
        EXPECT_EQ(Bgra[I + 3], Pixels[I + 3]);
    }

    TArray<uint8> Truncated = File;
    Truncated.SetNum(File.Num() / 2); // into the image data
    KXImage::FImage Image;
    EXPECT_FALSE(KXImage::DecodePng(Truncated.GetData(), Truncated.Num(), ERGBFormat::BGRA, Image));
    EXPECT_TRUE(Image.Pixels.IsEmpty());
}
