#pragma once
// Image files in memory: JPEG and PNG decoding to 8-bit pixels, PNG encoding,
// in the shape of an image-wrapper module (detect the format from the bytes,
// make a wrapper for it, hand it the bytes, ask for raw pixels). Pixels are
// rows from the top, 4 bytes a texel, no padding. Stateless; any thread.
// - Decoding reads the header first and refuses a side of 0 or above
//   KXImage::MaxSide, or more than KXImage::MaxPixelBytes of pixels, before
//   anything is allocated for the pixels.
// - A corrupt or truncated file, a format that is not known, or a size or
//   bit depth that is not supported decodes to nothing (false, output empty).
// - PNG encoding takes BGRA8 or RGBA8 pixels and writes the file to memory;
//   it fails (false, output empty) on a zero or oversized image, a short
//   pixel buffer or any error of the encoder.
// - Nothing is logged except a short note in the diagnostic sink.

#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/CoreTypes.h"

#include <memory>

enum class EImageFormat : int8
{
    Invalid = -1,
    PNG,
    JPEG,
};

// The byte order of a raw texel.
enum class ERGBFormat : int8
{
    Invalid = -1,
    RGBA,
    BGRA,
};

namespace KXImage
{
inline constexpr int32 MaxSide = 16384;                  // texels, either side
inline constexpr int64 MaxPixelBytes = int64(256) << 20; // 256 MiB of decoded pixels

// A decoded image: Width × Height texels of 4 bytes each in Format's order.
struct FImage
{
    int32 Width = 0;
    int32 Height = 0;
    ERGBFormat Format = ERGBFormat::BGRA;
    TArray<uint8> Pixels;
};

// Whether Width × Height texels of 4 bytes fit the decoding limits.
bool IsDecodableSize(int64 Width, int64 Height);
EImageFormat DetectFormat(const void* Data, int64 Size);

// Decoders: false, with Out emptied, on any failure.
bool DecodeJpeg(const void* Data, int64 Size, ERGBFormat Format, FImage& Out);
bool DecodePng(const void* Data, int64 Size, ERGBFormat Format, FImage& Out);
// Any known format, detected from the bytes.
bool Decode(const void* Data, int64 Size, ERGBFormat Format, FImage& Out);

// Encodes Width × Height texels (4 bytes each, in Format's order) as an
// 8-bit RGBA PNG. False, with Out emptied, on failure.
bool EncodePng(int32 Width, int32 Height, const uint8* Pixels, int64 PixelBytes, ERGBFormat Format,
               TArray<uint8>& Out);
} // namespace KXImage

// One image in one format: compressed bytes in, raw pixels out (decoding), or
// raw pixels in, compressed bytes out (encoding). Made by the module below.
class IImageWrapper
{
public:
    virtual ~IImageWrapper() = default;

    // Keeps a copy of the file's bytes and reads its header: false for a
    // file that is not of this format, or whose size is refused.
    virtual bool SetCompressed(const void* Data, int64 Size) = 0;
    // Keeps a copy of Width × Height raw texels of 4 bytes (BitDepth 8).
    virtual bool SetRaw(const void* Raw, int64 Size, int32 Width, int32 Height, ERGBFormat Format,
                        int32 BitDepth) = 0;
    // Decodes the compressed bytes (or hands back the raw ones) as 8-bit
    // texels in Format's order; false, OutRaw emptied, on any failure.
    virtual bool GetRaw(ERGBFormat Format, int32 BitDepth, TArray<uint8>& OutRaw) = 0;
    // Encodes the raw texels; empty when there are none or encoding failed.
    virtual TArray<uint8> GetCompressed() = 0;
    virtual int32 GetWidth() const = 0;
    virtual int32 GetHeight() const = 0;
    virtual EImageFormat GetFormat() const = 0;
};

// The image-wrapper module: one per process, always loaded.
class IImageWrapperModule
{
public:
    static IImageWrapperModule& Get();

    EImageFormat DetectImageFormat(const void* Data, int64 Size) const;
    // Null for EImageFormat::Invalid.
    std::shared_ptr<IImageWrapper> CreateImageWrapper(EImageFormat Format) const;
};

// Screenshot helpers.
struct FImageUtils
{
    // Width × Height colours (rows from the top) as a PNG file in Out.
    static bool PNGCompressImageArray(int32 Width, int32 Height, const TArray<FColor>& Pixels,
                                      TArray<uint8>& Out);
};
