/*
 * Decodes JPEG through TurboJPEG and PNG through libpng's simplified API, and encodes PNG through
 * libpng's row writer into a growing memory block. The free functions in KXImage do the work; the
 * wrapper classes only hold bytes and sizes between calls and pass them on. Both the decoders and
 * the wrappers' SetCompressed start with the same header readers, so a file is refused by the same
 * size limits on either route. Encoding has its own error path, a longjmp out of libpng, which is
 * why its sink and row writer are kept to plain C data.
 */
#include "Core/Image.h"

#include "Core/Log.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>
#include <turbojpeg.h>

namespace
{
constexpr uint8 PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8 JpegSignature[3] = {0xFF, 0xD8, 0xFF};
constexpr size_t PngFirstCapacity = 64 * 1024; // bytes; the sink doubles from here
constexpr int PngCompressionLevel = 6;         // zlib's default: size and speed balanced

// Data may be null and Size may be short, zero or negative: each gives false before memcmp reads a
// byte.
bool StartsWith(const void* Data, int64 Size, const uint8* Prefix, int64 PrefixSize)
{
    return Data && Size >= PrefixSize && std::memcmp(Data, Prefix, static_cast<size_t>(PrefixSize)) == 0;
}

// TurboJPEG takes sizes as unsigned long.
bool FitsJpegSize(int64 Size)
{
    // The sign is tested first, because a negative size cast to uint64 would become a huge
    // positive one.
    return Size > 0 && static_cast<uint64>(Size) <= ULONG_MAX;
}

// Swaps bytes 0 and 2 of each texel in place, so {1, 2, 3, 4} becomes {3, 2, 1, 4}. The swap is
// its own inverse and so serves both RGBA to BGRA and back.
void SwapRedBlue(TArray<uint8>& Pixels)
{
    uint8* Texel = Pixels.GetData();
    for (int32 I = 0; I + 3 < Pixels.Num(); I += 4)
        std::swap(Texel[I], Texel[I + 2]);
}

bool ReadJpegHeader(const void* Data, int64 Size, int32& OutWidth, int32& OutHeight)
{
    OutWidth = OutHeight = 0;
    if (!FitsJpegSize(Size) || !StartsWith(Data, Size, JpegSignature, sizeof(JpegSignature)))
        return false;
    tjhandle Handle = tjInitDecompress();
    if (!Handle)
        return false;
    int Width = 0, Height = 0, Subsampling = 0, ColourSpace = 0;
    const bool bRead =
        tjDecompressHeader3(Handle, static_cast<const unsigned char*>(Data), static_cast<unsigned long>(Size),
                            &Width, &Height, &Subsampling, &ColourSpace) == 0;
    // The handle is released before the result is judged, so the refusals below need no cleanup of
    // their own.
    tjDestroy(Handle);
    if (!bRead || !KXImage::IsDecodableSize(Width, Height))
        return false;
    OutWidth = Width;
    OutHeight = Height;
    return true;
}

// png_image reads its header without a jump of ours: the simplified API
// catches its own errors.
bool ReadPngHeader(const void* Data, int64 Size, png_image& Image)
{
    // libpng requires the struct to be zeroed and its version set before reading begins.
    std::memset(&Image, 0, sizeof(Image));
    Image.version = PNG_IMAGE_VERSION;
    if (!StartsWith(Data, Size, PngSignature, sizeof(PngSignature)) || static_cast<uint64>(Size) > SIZE_MAX)
        return false;
    if (!png_image_begin_read_from_memory(&Image, Data, static_cast<size_t>(Size)))
        return false;
    if (!KXImage::IsDecodableSize(Image.width, Image.height))
    {
        png_image_free(&Image);
        return false;
    }
    // On true the image still holds libpng's read state: the caller must finish the read or call
    // png_image_free.
    return true;
}

// Where the PNG encoder writes: plain C memory, so that the jump out of an
// error leaves nothing to destroy.
struct FPngSink
{
    uint8* Data;
    size_t Size;
    size_t Capacity;
    // Stays an empty string until OnPngError fills it; EncodePng tests its first character to
    // choose what to log.
    char Error[128];
};

// Called by libpng with each piece of the file. Growth doubles until the piece fits: with 60000
// bytes held in 65536, a piece of 200000 takes the capacity past 131072 to 262144, where 202144
// are free.
void WriteToSink(png_structp Png, png_bytep Bytes, png_size_t Count)
{
    FPngSink* Sink = static_cast<FPngSink*>(png_get_io_ptr(Png));
    if (Count > Sink->Capacity - Sink->Size)
    {
        size_t Capacity = std::max(Sink->Capacity, PngFirstCapacity);
        // Doubling stops at half of SIZE_MAX so that Capacity cannot wrap round to a small number;
        // the test after the loop then reports a piece that still does not fit.
        while (Count > Capacity - Sink->Size && Capacity < SIZE_MAX / 2)
            Capacity *= 2;
        if (Count > Capacity - Sink->Size)
            png_error(Png, "PNG output too large");
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // allocated. Sink->Data must keep pointing at it for EncodePng to free.
        void* Grown = std::realloc(Sink->Data, Capacity);
        if (!Grown)
            png_error(Png, "out of memory");
        Sink->Data = static_cast<uint8*>(Grown);
        Sink->Capacity = Capacity;
    }
    std::memcpy(Sink->Data + Sink->Size, Bytes, Count);
    Sink->Size += Count;
}

// There is nothing to flush in memory, but a null flush function would make libpng fall back on
// its stdio one, which takes the io pointer for a FILE.
void FlushSink(png_structp) {}

// libpng does not allow an error handler to return. The message is copied, cut to 127 characters,
// before the jump lands in WritePngRows, whose setjmp then yields 1.
[[noreturn]] void OnPngError(png_structp Png, png_const_charp Message)
{
    FPngSink* Sink = static_cast<FPngSink*>(png_get_error_ptr(Png));
    if (Sink)
        std::snprintf(Sink->Error, sizeof(Sink->Error), "%s", Message ? Message : "error");
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// NOTE: libpng reports errors by jumping back to the setjmp below. This
// frame holds no C++ object, and nothing between it and libpng does, so the
// jump never skips a destructor. Answers 1 when the whole file was written.
int WritePngRows(png_structp Png, png_infop Info, const uint8* Pixels, png_uint_32 Width, png_uint_32 Height,
                 int bBlueFirst)
{
    if (setjmp(png_jmpbuf(Png)))
        return 0;
    png_set_compression_level(Png, PngCompressionLevel);
    png_set_IHDR(Png, Info, Width, Height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    // Tells libpng that the rows arrive blue first, so it reorders them while writing; the file
    // itself is RGBA for either input order.
    if (bBlueFirst)
        png_set_bgr(Png);
    // Rows are Width * 4 bytes apart without padding: at width 100, row 3 starts at byte 1200.
    for (png_uint_32 Row = 0; Row < Height; ++Row)
        png_write_row(Png, Pixels + static_cast<size_t>(Row) * Width * 4);
    png_write_end(Png, nullptr);
    return 1;
}

// Holds either a compressed file or raw texels, not both: each setter calls Reset before storing
// its own kind. A refused setter therefore leaves the wrapper empty with size 0 × 0, and what it
// held before is gone.
class FImageWrapperBase : public IImageWrapper
{
public:
    bool SetRaw(const void* Raw, int64 Size, int32 InWidth, int32 InHeight, ERGBFormat InFormat,
                int32 BitDepth) override
    {
        Reset();
        // IsDecodableSize must come before the multiplications. It caps the pixel bytes at
        // 268435456, so the int32 product passed to SetNum below cannot overflow.
        if (!Raw || BitDepth != 8 || InFormat == ERGBFormat::Invalid ||
            !KXImage::IsDecodableSize(InWidth, InHeight) || Size < int64(InWidth) * InHeight * 4)
            return false;
        RawPixels.SetNum(InWidth * InHeight * 4);
        std::memcpy(RawPixels.GetData(), Raw, static_cast<size_t>(RawPixels.Num()));
        RawFormat = InFormat;
        Width = InWidth;
        Height = InHeight;
        return true;
    }
    bool GetRaw(ERGBFormat InFormat, int32 BitDepth, TArray<uint8>& OutRaw) override
    {
        OutRaw.Empty();
        if (BitDepth != 8 || InFormat == ERGBFormat::Invalid)
            return false;
        if (!RawPixels.IsEmpty())
        {
            OutRaw = RawPixels;
            // Only two valid orders exist, so a differing one means a red-blue swap. It is done on
            // the copy, leaving RawPixels matching RawFormat.
            if (InFormat != RawFormat)
                SwapRedBlue(OutRaw);
            return true;
        }
        // The decoded pixels are moved out to the caller and not kept, so each call on a
        // compressed image decodes again.
        KXImage::FImage Image;
        if (Compressed.IsEmpty() || !KXImage::Decode(Compressed.GetData(), Compressed.Num(), InFormat, Image))
            return false;
        OutRaw = std::move(Image.Pixels);
        return true;
    }
    TArray<uint8> GetCompressed() override
    {
        TArray<uint8> Out;
        // Only raw texels in a PNG wrapper are encoded; a JPEG wrapper, or one filled by
        // SetCompressed, gives an empty array. The result can be ignored because EncodePng empties
        // Out on failure.
        if (!RawPixels.IsEmpty() && GetFormat() == EImageFormat::PNG)
            (void)KXImage::EncodePng(Width, Height, RawPixels.GetData(), RawPixels.Num(), RawFormat, Out);
        return Out;
    }
    int32 GetWidth() const override { return Width; }
    int32 GetHeight() const override { return Height; }

protected:
    void Reset()
    {
        Compressed.Empty();
        RawPixels.Empty();
        Width = Height = 0;
    }
    // Size must be positive and at most INT32_MAX, which both SetCompressed overrides check first,
    // since the array counts in int32. Returns true so that they can return its result directly.
    bool KeepCompressed(const void* Data, int64 Size, int32 InWidth, int32 InHeight)
    {
        Compressed.SetNum(static_cast<int32>(Size));
        std::memcpy(Compressed.GetData(), Data, static_cast<size_t>(Size));
        Width = InWidth;
        Height = InHeight;
        return true;
    }

    TArray<uint8> Compressed;
    TArray<uint8> RawPixels;
    // Meaningful only while RawPixels is filled; Reset leaves it alone.
    ERGBFormat RawFormat = ERGBFormat::BGRA;
    int32 Width = 0;
    int32 Height = 0;
};

class FJpegImageWrapper final : public FImageWrapperBase
{
public:
    bool SetCompressed(const void* Data, int64 Size) override
    {
        Reset();
        int32 InWidth = 0, InHeight = 0;
        if (Size > INT32_MAX || !ReadJpegHeader(Data, Size, InWidth, InHeight))
            return false;
        return KeepCompressed(Data, Size, InWidth, InHeight);
    }
    EImageFormat GetFormat() const override { return EImageFormat::JPEG; }
};

class FPngImageWrapper final : public FImageWrapperBase
{
public:
    bool SetCompressed(const void* Data, int64 Size) override
    {
        Reset();
        png_image Image;
        if (Size > INT32_MAX || !ReadPngHeader(Data, Size, Image))
            return false;
        // Only the header was wanted, as GetRaw decodes from the kept bytes. Freeing drops
        // libpng's read state but leaves width and height readable for the next line.
        png_image_free(&Image);
        return KeepCompressed(Data, Size, static_cast<int32>(Image.width), static_cast<int32>(Image.height));
    }
    EImageFormat GetFormat() const override { return EImageFormat::PNG; }
};
} // namespace

// The sides are checked before the product, which keeps it far from int64 overflow. Both limits
// matter: 8192 × 8192 is exactly 256 MiB and passes, while 16384 × 16384 passes on its sides but
// needs 1 GiB and is refused.
bool KXImage::IsDecodableSize(int64 Width, int64 Height)
{
    return Width > 0 && Height > 0 && Width <= MaxSide && Height <= MaxSide &&
           Width * Height * 4 <= MaxPixelBytes;
}

EImageFormat KXImage::DetectFormat(const void* Data, int64 Size)
{
    if (StartsWith(Data, Size, PngSignature, sizeof(PngSignature)))
        return EImageFormat::PNG;
    if (StartsWith(Data, Size, JpegSignature, sizeof(JpegSignature)))
        return EImageFormat::JPEG;
    return EImageFormat::Invalid;
}

bool KXImage::DecodeJpeg(const void* Data, int64 Size, ERGBFormat Format, FImage& Out)
{
    Out = FImage{};
    int32 Width = 0, Height = 0;
    if (Format == ERGBFormat::Invalid || !ReadJpegHeader(Data, Size, Width, Height))
        return false;
    tjhandle Handle = tjInitDecompress();
    if (!Handle)
        return false;
    Out.Pixels.SetNum(Width * Height * 4);
    // A warning (a truncated file, a damaged stream) counts as failure, and
    // a progressive file may not have an absurd number of scans.
    const int Flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    const bool bDecoded =
        tjDecompress2(Handle, static_cast<const unsigned char*>(Data), static_cast<unsigned long>(Size),
                      Out.Pixels.GetData(), Width, Width * 4, Height,
                      Format == ERGBFormat::BGRA ? TJPF_BGRA : TJPF_RGBA, Flags) == 0;
    // The error text belongs to the handle, so it has to be read before tjDestroy.
    if (!bDecoded)
        KXLog::Note("Image", FString::Printf("JPEG not decoded: %s", tjGetErrorStr2(Handle)));
    tjDestroy(Handle);
    if (!bDecoded)
    {
        // Decoding may have filled some rows before it failed; they are dropped with the rest.
        Out = FImage{};
        return false;
    }
    Out.Width = Width;
    Out.Height = Height;
    Out.Format = Format;
    return true;
}

bool KXImage::DecodePng(const void* Data, int64 Size, ERGBFormat Format, FImage& Out)
{
    Out = FImage{};
    png_image Image;
    if (Format == ERGBFormat::Invalid || !ReadPngHeader(Data, Size, Image))
        return false;
    const int32 Width = static_cast<int32>(Image.width);
    const int32 Height = static_cast<int32>(Image.height);
    // Set between the header read and the finish, this makes libpng convert whatever the file
    // holds, such as grey, palette or 16-bit texels, to four 8-bit channels. A file without
    // transparency gets alpha 255.
    Image.format = Format == ERGBFormat::BGRA ? PNG_FORMAT_BGRA : PNG_FORMAT_RGBA;
    Out.Pixels.SetNum(Width * Height * 4);
    // The first null is a background colour, needed only when alpha is being removed; the last is
    // a colour map, needed only for palette output.
    if (!png_image_finish_read(&Image, nullptr, Out.Pixels.GetData(), Width * 4, nullptr))
    {
        KXLog::Note("Image", FString::Printf("PNG not decoded: %s", Image.message));
        png_image_free(&Image);
        Out = FImage{};
        return false;
    }
    png_image_free(&Image);
    Out.Width = Width;
    Out.Height = Height;
    Out.Format = Format;
    return true;
}

bool KXImage::Decode(const void* Data, int64 Size, ERGBFormat Format, FImage& Out)
{
    switch (DetectFormat(Data, Size))
    {
    case EImageFormat::JPEG:
        return DecodeJpeg(Data, Size, Format, Out);
    case EImageFormat::PNG:
        return DecodePng(Data, Size, Format, Out);
    case EImageFormat::Invalid:
        break;
    }
    // The decoders empty Out themselves, so only an unrecognised format needs it done here.
    Out = FImage{};
    return false;
}

bool KXImage::EncodePng(int32 Width, int32 Height, const uint8* Pixels, int64 PixelBytes, ERGBFormat Format,
                        TArray<uint8>& Out)
{
    Out.Empty();
    if (!Pixels || Format == ERGBFormat::Invalid || !IsDecodableSize(Width, Height) ||
        PixelBytes < int64(Width) * Height * 4)
        return false;
    // Lives in this frame, outside the one that libpng's jump returns to, so its block and message
    // survive an error.
    FPngSink Sink{nullptr, 0, 0, {0}};
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Sink, OnPngError, OnPngWarning);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    bool bWritten = false;
    if (Png && Info)
    {
        png_set_write_fn(Png, &Sink, WriteToSink, FlushSink);
        bWritten = WritePngRows(Png, Info, Pixels, static_cast<png_uint_32>(Width),
                                static_cast<png_uint_32>(Height), Format == ERGBFormat::BGRA ? 1 : 0) == 1;
    }
    // Releases libpng's structs whether or not writing succeeded; either may be null if its
    // creation failed.
    png_destroy_write_struct(Png ? &Png : nullptr, Info ? &Info : nullptr);
    if (bWritten && Sink.Size <= static_cast<size_t>(INT32_MAX))
    {
        Out.SetNum(static_cast<int32>(Sink.Size));
        std::memcpy(Out.GetData(), Sink.Data, Sink.Size);
    }
    else
    {
        bWritten = false;
        KXLog::Note("Image",
                    FString::Printf("PNG not encoded: %s", Sink.Error[0] ? Sink.Error : "no memory"));
    }
    // Reached on success and failure alike; the pointer is still null if nothing was written,
    // which free accepts.
    std::free(Sink.Data);
    return bWritten;
}

IImageWrapperModule& IImageWrapperModule::Get()
{
    // Built on the first call, which C++ makes thread-safe for a local static.
    static IImageWrapperModule Module;
    return Module;
}

EImageFormat IImageWrapperModule::DetectImageFormat(const void* Data, int64 Size) const
{
    return KXImage::DetectFormat(Data, Size);
}

std::shared_ptr<IImageWrapper> IImageWrapperModule::CreateImageWrapper(EImageFormat Format) const
{
    switch (Format)
    {
    case EImageFormat::JPEG:
        return std::make_shared<FJpegImageWrapper>();
    case EImageFormat::PNG:
        return std::make_shared<FPngImageWrapper>();
    case EImageFormat::Invalid:
        break;
    }
    return nullptr;
}

bool FImageUtils::PNGCompressImageArray(int32 Width, int32 Height, const TArray<FColor>& Pixels,
                                        TArray<uint8>& Out)
{
    // The cast below hands the colours over as raw bytes, so padding or a wider FColor would break
    // the texel layout.
    static_assert(sizeof(FColor) == 4, "FColor is four bytes B, G, R, A");
    // Widened to int64 so that large sides cannot overflow. Surplus colours are allowed: 2 × 2
    // with 5 colours encodes the first 4.
    if (int64(Width) * Height > Pixels.Num())
    {
        Out.Empty();
        return false;
    }
    return KXImage::EncodePng(Width, Height, reinterpret_cast<const uint8*>(Pixels.GetData()),
                              int64(Pixels.Num()) * 4, ERGBFormat::BGRA, Out);
}
