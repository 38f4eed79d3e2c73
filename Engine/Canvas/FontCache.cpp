/*
 * Turns code points into positioned bitmaps in one shared atlas and answers the metrics, kerning
 * and text sizes that go with them. Public calls reduce a font to a face index and a clamped size,
 * which form the keys of the glyph, metrics and kerning maps; a miss goes to FreeType, or to a
 * drawn box when no face answers. Glyph lookups, measuring included, may write to the atlas and
 * raise its revision. Running out of room only sets a flag, and BeginFrame acts on it, so it
 * belongs before a frame's first lookup.
 */
#include "Canvas/FontCache.h"

#include "Core/Log.h"
#include "Core/Paths.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
constexpr const char* BoldFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* RegularFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

constexpr int32 TypefaceCount = 2; // 0 Bold, 1 Regular
constexpr int32 MinFontSize = 1;
constexpr int32 MaxFontSize = 256;
constexpr int32 MaxOutlinePixels = 4;
constexpr int32 FirstAtlasSize = 1024; // texels a side
constexpr int32 LargestAtlasSize = 2048;
constexpr int32 GlyphPadding = 1;   // empty texels between glyphs, against bilinear bleeding
constexpr int32 WhiteBlockSize = 4; // texels a side, at the atlas's top left
constexpr uint32 ReplacementCharacter = 0xFFFD;
constexpr size_t MaxKerningPairs = 65536; // kept at once, over every size

int32 TypefaceIndex(FName Typeface)
{
    static const FName Regular("Regular");
    return Typeface == Regular ? 1 : 0;
}

int32 ClampSize(int32 Size)
{
    return std::clamp(Size, MinFontSize, MaxFontSize);
}

// Pixels per em at the engine's 96 dots an inch.
float EmPixels(int32 Size)
{
    // A point is 1/72 inch, so size 24 gives 24 · 96 / 72 = 32 pixels.
    return static_cast<float>(Size) * 96.0f / 72.0f;
}

bool IsBlank(uint32 CodePoint)
{
    return CodePoint == ' ' || CodePoint == 0xA0 || (CodePoint >= 0x2000 && CodePoint <= 0x200B) ||
           CodePoint == 0x202F || CodePoint == 0x205F || CodePoint == 0x3000;
}

// Face, size and the pair of code points: 1 + 9 + 21 + 21 bits.
uint64 KerningKey(int32 Face, int32 Size, uint32 Left, uint32 Right)
{
    return uint64(Left & 0x1FFFFF) | (uint64(Right & 0x1FFFFF) << 21) | (uint64(Size) << 42) |
           (uint64(Face) << 51);
}

uint64 GlyphKey(int32 Face, int32 Size, int32 Outline, uint32 CodePoint)
{
    // Code point in bits 0 to 20, size from 21, outline from 31, face from 35. The fields stay
    // apart because FindGlyph holds code points to 0x10FFFF, which fits 21 bits, and clamps size
    // to 256 and outline to 4. Raising those limits means checking the widths here and in
    // KerningKey.
    return uint64(CodePoint & 0x1FFFFF) | (uint64(Size) << 21) | (uint64(Outline) << 31) |
           (uint64(Face) << 35);
}

// A strip across the atlas, filled from left to right. Height includes the padding row and is
// fixed when the shelf opens. NextX only grows, so single glyphs are not freed; space returns when
// InitAtlas drops the shelves.
struct FShelf
{
    int32 Y = 0;
    int32 Height = 0;
    int32 NextX = 0;
};

// A coverage bitmap, top row first.
struct FBitmap
{
    int32 Width = 0;
    int32 Height = 0;
    std::vector<uint8> Coverage;
};

// Draws a hollow frame: texels within Stroke of an edge are opaque, the rest stay 0. The smallest
// box MakeBoxGlyph asks for, 3 × 4 with a stroke of 1, keeps a 1 × 2 hole.
FBitmap MakeBoxBitmap(int32 Width, int32 Height, int32 Stroke)
{
    FBitmap Box;
    Box.Width = Width;
    Box.Height = Height;
    Box.Coverage.assign(size_t(Width) * size_t(Height), 0);
    for (int32 Y = 0; Y < Height; ++Y)
        for (int32 X = 0; X < Width; ++X)
            if (X < Stroke || Y < Stroke || X >= Width - Stroke || Y >= Height - Stroke)
                Box.Coverage[size_t(Y) * size_t(Width) + size_t(X)] = 255;
    return Box;
}

// Grows a coverage bitmap by Radius pixels all round: each texel takes the
// largest coverage within a disc of that radius.
FBitmap Dilate(const FBitmap& Source, int32 Radius)
{
    FBitmap Out;
    Out.Width = Source.Width + 2 * Radius;
    Out.Height = Source.Height + 2 * Radius;
    Out.Coverage.assign(size_t(Out.Width) * size_t(Out.Height), 0);
    // The added Radius widens the disc a little. Radius 1 gives a reach of 2, so the diagonals (1
    // + 1) count and the disc is a full 3 × 3 square; radius 2 gives 6, which takes (2, 1) at 5
    // and leaves out (2, 2) at 8.
    const int32 Reach = Radius * Radius + Radius;
    for (int32 Y = 0; Y < Out.Height; ++Y)
        for (int32 X = 0; X < Out.Width; ++X)
        {
            uint8 Best = 0;
            for (int32 Dy = -Radius; Dy <= Radius; ++Dy)
                for (int32 Dx = -Radius; Dx <= Radius; ++Dx)
                {
                    if (Dx * Dx + Dy * Dy > Reach)
                        continue;
                    const int32 Sx = X - Radius + Dx;
                    const int32 Sy = Y - Radius + Dy;
                    if (Sx < 0 || Sy < 0 || Sx >= Source.Width || Sy >= Source.Height)
                        continue;
                    Best = std::max(Best, Source.Coverage[size_t(Sy) * size_t(Source.Width) + size_t(Sx)]);
                }
            Out.Coverage[size_t(Y) * size_t(Out.Width) + size_t(X)] = Best;
        }
    return Out;
}
} // namespace

// Metrics and Kerning depend only on face and size and so survive an atlas rebuild; Glyphs and
// Shelves describe positions in the current atlas and are dropped with it.
struct FCanvasFontCache::FImpl
{
    struct FFace
    {
        FString Path;
        FT_Face Face = nullptr;
        // Set on the first attempt, good or bad, so a font that cannot be read is neither reopened
        // nor logged on every lookup.
        bool bTried = false;
        // Size last set on Face; 0 means none, which no request matches since sizes are clamped to
        // at least 1.
        int32 CurrentSize = 0;
    };

    FT_Library Library = nullptr;
    bool bLibraryTried = false;
    FFace Faces[TypefaceCount];
    std::unordered_map<uint64, FCanvasGlyph> Glyphs;
    std::unordered_map<uint64, FCanvasFontMetrics> Metrics;
    // Kerning asked of FreeType once per pair and size: asking it sets the face's size.
    std::unordered_map<uint64, float> Kerning;
    FCanvasImage Atlas;
    std::vector<FShelf> Shelves;
    int32 NextShelfY = 0;
    bool bOverflow = false;
    // Counts on through InitAtlas and Reset, so a rebuilt atlas does not repeat a revision the
    // renderer has already uploaded.
    uint64 Revision = 0;
    FCanvasGlyph Unplaced; // handed out when the atlas ran out this frame

    FImpl()
    {
        Faces[0].Path = BoldFontFile;
        Faces[1].Path = RegularFontFile;
        InitAtlas(FirstAtlasSize);
    }

    ~FImpl() { CloseFaces(); }

    void CloseFaces()
    {
        for (FFace& Each : Faces)
        {
            // Faces go before the library, because FT_Done_FreeType frees the faces still open and
            // would leave these pointers dangling.
            if (Each.Face)
                FT_Done_Face(Each.Face);
            Each.Face = nullptr;
            Each.bTried = false;
            Each.CurrentSize = 0;
        }
        if (Library)
            FT_Done_FreeType(Library);
        Library = nullptr;
        bLibraryTried = false;
    }

    void InitAtlas(int32 Size)
    {
        Glyphs.clear();
        Shelves.clear();
        NextShelfY = 0;
        bOverflow = false;
        Atlas.Width = Size;
        Atlas.Height = Size;
        Atlas.Bgra.SetNum(Size * Size * 4);
        uint8* Texels = Atlas.Bgra.GetData();
        // Colour is white everywhere and only alpha carries coverage, so Place writes a single
        // byte per texel and filtering at a glyph's edge blends in no dark colour.
        for (int32 I = 0; I < Size * Size; ++I)
        {
            Texels[I * 4 + 0] = 255;
            Texels[I * 4 + 1] = 255;
            Texels[I * 4 + 2] = 255;
            Texels[I * 4 + 3] = 0;
        }
        int32 X = 0;
        int32 Y = 0;
        // The first allocation in an empty atlas lands at (0, 0), where GetWhiteU and GetWhiteV
        // expect the block.
        Allocate(WhiteBlockSize, WhiteBlockSize, X, Y);
        for (int32 Row = 0; Row < WhiteBlockSize; ++Row)
            for (int32 Col = 0; Col < WhiteBlockSize; ++Col)
                Texels[((Y + Row) * Size + X + Col) * 4 + 3] = 255;
        Atlas.Revision = ++Revision;
    }

    // Picks the lowest shelf that fits, or opens a new one below the last. On false the outputs
    // are untouched and no space is taken.
    bool Allocate(int32 Width, int32 Height, int32& OutX, int32& OutY)
    {
        const int32 NeedW = Width + GlyphPadding;
        const int32 NeedH = Height + GlyphPadding;
        FShelf* Best = nullptr;
        for (FShelf& Each : Shelves)
            if (Each.Height >= NeedH && Each.Height <= NeedH * 3 / 2 + 2 &&
                Each.NextX + NeedW <= Atlas.Width && (!Best || Each.Height < Best->Height))
                Best = &Each;
        if (!Best)
        {
            if (NeedW > Atlas.Width || NextShelfY + NeedH > Atlas.Height)
                return false;
            Shelves.push_back(FShelf{NextShelfY, NeedH, 0});
            NextShelfY += NeedH;
            Best = &Shelves.back();
        }
        OutX = Best->NextX;
        OutY = Best->Y;
        Best->NextX += NeedW;
        return true;
    }

    FFace* OpenFace(int32 Index)
    {
        FFace& Face = Faces[Index];
        if (Face.bTried)
            return Face.Face ? &Face : nullptr;
        Face.bTried = true;
        if (!bLibraryTried)
        {
            bLibraryTried = true;
            if (FT_Init_FreeType(&Library) != 0)
            {
                Library = nullptr;
                KXLog::Note("Canvas", "FreeType did not start: the box font stands in");
            }
        }
        if (!Library)
            return nullptr;
        // NOTE: FreeType opens the file itself and would wait on a FIFO: a regular file only.
        if (!FPaths::FileExists(Face.Path) || FT_New_Face(Library, *Face.Path, 0, &Face.Face) != 0 ||
            !Face.Face || FT_Select_Charmap(Face.Face, FT_ENCODING_UNICODE) != 0)
        {
            if (Face.Face)
                FT_Done_Face(Face.Face);
            Face.Face = nullptr;
            KXLog::Note("Canvas",
                        FString::Printf("Font %s could not be read: the box font stands in", *Face.Path));
            return nullptr;
        }
        return &Face;
    }

    // The face of Font at its size, or null for the box font.
    FFace* FaceAtSize(int32 Index, int32 Size)
    {
        FFace* Face = OpenFace(Index);
        if (!Face)
            return nullptr;
        if (Face->CurrentSize != Size)
        {
            // The height is in 1/64 points and a width of 0 means the same as the height: size 24
            // is passed as 1536 and gives 32 pixels per em. CurrentSize changes only on success,
            // so a failed size is asked for again.
            if (FT_Set_Char_Size(Face->Face, 0, FT_F26Dot6(Size) * 64, 96, 96) != 0)
                return nullptr;
            Face->CurrentSize = Size;
        }
        return Face;
    }

    FCanvasFontMetrics GetMetrics(int32 Index, int32 Size)
    {
        const uint64 Key = GlyphKey(Index, Size, 0, 0);
        if (auto Found = Metrics.find(Key); Found != Metrics.end())
            return Found->second;
        FCanvasFontMetrics Out;
        if (FFace* Face = FaceAtSize(Index, Size))
        {
            Out.Ascender = static_cast<float>(Face->Face->size->metrics.ascender) / 64.0f;
            Out.Descender = static_cast<float>(Face->Face->size->metrics.descender) / 64.0f;
        }
        else
        {
            // Box font at size 24: Em is 32, the ascender ceil(29.76) = 30 and the descender
            // -ceil(7.68) = -8, so LineHeight becomes 38.
            const float Em = EmPixels(Size);
            Out.Ascender = std::ceil(Em * 0.93f);
            Out.Descender = -std::ceil(Em * 0.24f);
        }
        Out.LineHeight = Out.Ascender - Out.Descender;
        Metrics.emplace(Key, Out);
        return Out;
    }

    // Writes a coverage bitmap into the atlas; false when it does not fit.
    bool Place(const FBitmap& Bitmap, FCanvasGlyph& Glyph)
    {
        Glyph.Width = Bitmap.Width;
        Glyph.Height = Bitmap.Height;
        // An empty bitmap, as for a space, counts as placed: it takes no atlas room, yet Find
        // caches it with its advance.
        if (Bitmap.Width <= 0 || Bitmap.Height <= 0)
        {
            Glyph.Width = 0;
            Glyph.Height = 0;
            return true;
        }
        if (!Allocate(Bitmap.Width, Bitmap.Height, Glyph.AtlasX, Glyph.AtlasY))
        {
            bOverflow = true;
            return false;
        }
        uint8* Texels = Atlas.Bgra.GetData();
        for (int32 Row = 0; Row < Bitmap.Height; ++Row)
            for (int32 Col = 0; Col < Bitmap.Width; ++Col)
                Texels[((Glyph.AtlasY + Row) * Atlas.Width + Glyph.AtlasX + Col) * 4 + 3] =
                    Bitmap.Coverage[size_t(Row) * size_t(Bitmap.Width) + size_t(Col)];
        Atlas.Revision = ++Revision;
        return true;
    }

    // Recovers a placed glyph's coverage from the atlas alpha, so Find can dilate it without
    // keeping bitmaps or rasterising again. The glyph must have been placed in the current atlas.
    FBitmap ReadBack(const FCanvasGlyph& Glyph) const
    {
        FBitmap Out;
        Out.Width = Glyph.Width;
        Out.Height = Glyph.Height;
        Out.Coverage.resize(size_t(Glyph.Width) * size_t(Glyph.Height));
        const uint8* Texels = Atlas.Bgra.GetData();
        for (int32 Row = 0; Row < Glyph.Height; ++Row)
            for (int32 Col = 0; Col < Glyph.Width; ++Col)
                Out.Coverage[size_t(Row) * size_t(Glyph.Width) + size_t(Col)] =
                    Texels[((Glyph.AtlasY + Row) * Atlas.Width + Glyph.AtlasX + Col) * 4 + 3];
        return Out;
    }

    void MakeBoxGlyph(int32 Size, bool bBlank, FCanvasGlyph& Glyph, FBitmap& Bitmap)
    {
        // At size 24 Em is 32: the box is 16 × 22 with a stroke of 2 and 2 pixels on each side, so
        // Advance is 20. The minimums keep a hollow box even at size 1. A blank gets the same
        // advance but no bitmap.
        const float Em = EmPixels(Size);
        const int32 Width = std::max(3, static_cast<int32>(std::lround(Em * 0.5f)));
        const int32 Height = std::max(4, static_cast<int32>(std::lround(Em * 0.7f)));
        const int32 Stroke = std::max(1, static_cast<int32>(std::lround(Em / 16.0f)));
        const int32 Side = std::max(1, static_cast<int32>(std::lround(Em * 0.06f)));
        Glyph.OffsetX = Side;
        Glyph.OffsetY = Height;
        Glyph.Advance = static_cast<float>(Width + 2 * Side);
        Glyph.bMissing = !bBlank;
        if (!bBlank)
            Bitmap = MakeBoxBitmap(Width, Height, Stroke);
    }

    // Rasterises the plain glyph; false when its bitmap did not fit.
    bool Rasterise(int32 Index, int32 Size, uint32 CodePoint, FCanvasGlyph& Glyph)
    {
        FBitmap Bitmap;
        FFace* Face = FaceAtSize(Index, Size);
        const FT_UInt GlyphIndex = Face ? FT_Get_Char_Index(Face->Face, CodePoint) : 0;
        if (!Face || GlyphIndex == 0 ||
            FT_Load_Glyph(Face->Face, GlyphIndex, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
        {
            MakeBoxGlyph(Size, IsBlank(CodePoint), Glyph, Bitmap);
            return Place(Bitmap, Glyph);
        }
        const FT_GlyphSlot Slot = Face->Face->glyph;
        const FT_Bitmap& Source = Slot->bitmap;
        // The slot belongs to the face and the next load overwrites it, so everything needed is
        // copied out here. The advance is in 1/64 pixels.
        Glyph.Advance = static_cast<float>(Slot->advance.x) / 64.0f;
        Glyph.OffsetX = Slot->bitmap_left;
        Glyph.OffsetY = Slot->bitmap_top;
        if (Source.width > 0 && Source.rows > 0)
        {
            if (Source.pixel_mode != FT_PIXEL_MODE_GRAY || !Source.buffer)
            {
                // Only 8-bit coverage can be copied below; for anything else the box also replaces
                // the advance and offsets just taken.
                MakeBoxGlyph(Size, false, Glyph, Bitmap);
                return Place(Bitmap, Glyph);
            }
            Bitmap.Width = static_cast<int32>(Source.width);
            Bitmap.Height = static_cast<int32>(Source.rows);
            Bitmap.Coverage.resize(size_t(Bitmap.Width) * size_t(Bitmap.Height));
            const int32 Pitch = Source.pitch;
            for (int32 Row = 0; Row < Bitmap.Height; ++Row)
            {
                // A negative pitch stores the bottom row first.
                const int32 StoredRow = Pitch >= 0 ? Row : Bitmap.Height - 1 - Row;
                const uint8* Line = Source.buffer + std::ptrdiff_t(StoredRow) * std::abs(Pitch);
                for (int32 Col = 0; Col < Bitmap.Width; ++Col)
                    Bitmap.Coverage[size_t(Row) * size_t(Bitmap.Width) + size_t(Col)] = Line[Col];
            }
        }
        return Place(Bitmap, Glyph);
    }

    // Returns the cached glyph or makes it. An outlined glyph is built from the plain one, which
    // is looked up first and so gets cached too. References into the unordered_map survive later
    // insertions but not InitAtlas.
    const FCanvasGlyph& Find(int32 Index, int32 Size, uint32 CodePoint, int32 Outline)
    {
        const uint64 Key = GlyphKey(Index, Size, Outline, CodePoint);
        if (auto Found = Glyphs.find(Key); Found != Glyphs.end())
            return Found->second;
        FCanvasGlyph Glyph;
        bool bPlaced = false;
        if (Outline <= 0)
            bPlaced = Rasterise(Index, Size, CodePoint, Glyph);
        else
        {
            const uint64 PlainKey = GlyphKey(Index, Size, 0, CodePoint);
            const FCanvasGlyph& Plain = Find(Index, Size, CodePoint, 0);
            // Find returns a glyph either way, so only the map tells a stored plain glyph from
            // Unplaced.
            if (Glyphs.find(PlainKey) == Glyphs.end())
                bPlaced = false; // the plain glyph itself did not fit
            else
            {
                Glyph = Plain;
                if (Plain.Width > 0)
                {
                    // The grown bitmap gains Outline on each side: with Outline 2, 10 × 12 becomes
                    // 14 × 16, and its top left corner moves 2 left and 2 up to stay centred on
                    // the plain glyph.
                    Glyph.OffsetX -= Outline;
                    Glyph.OffsetY += Outline;
                    bPlaced = Place(Dilate(ReadBack(Plain), Outline), Glyph);
                }
                else
                    bPlaced = true;
            }
        }
        if (!bPlaced)
        {
            // Not cached, so the glyph is tried anew on each lookup and can succeed once the atlas
            // is rebuilt. The object is shared: the next glyph that fails overwrites it. A plain
            // glyph keeps its Advance, so text measures the same without atlas room.
            Unplaced = Glyph;
            Unplaced.Width = 0;
            Unplaced.Height = 0;
            return Unplaced;
        }
        return Glyphs.emplace(Key, Glyph).first->second;
    }
};

FCanvasFontCache& FCanvasFontCache::Get()
{
    static FCanvasFontCache Cache;
    return Cache;
}

FCanvasFontCache::FCanvasFontCache() : Impl(std::make_unique<FImpl>()) {}

FCanvasFontCache::~FCanvasFontCache() = default;

void FCanvasFontCache::SetFontFile(FName Typeface, const FString& Path)
{
    const int32 Index = TypefaceIndex(Typeface);
    Impl->Faces[Index].Path = !Path.IsEmpty() ? Path : FString(Index == 0 ? BoldFontFile : RegularFontFile);
    // Drops the open face and everything derived from the old file; the new path is opened when
    // next needed.
    Reset();
}

bool FCanvasFontCache::HasFontFile(FName Typeface)
{
    return Impl->OpenFace(TypefaceIndex(Typeface)) != nullptr;
}

FCanvasFontMetrics FCanvasFontCache::GetMetrics(const FSlateFontInfo& Font)
{
    return Impl->GetMetrics(TypefaceIndex(Font.TypefaceFontName), ClampSize(Font.Size));
}

const FCanvasGlyph& FCanvasFontCache::FindGlyph(const FSlateFontInfo& Font, uint32 CodePoint,
                                                int32 OutlinePixels)
{
    if (CodePoint > 0x10FFFF)
        CodePoint = ReplacementCharacter;
    return Impl->Find(TypefaceIndex(Font.TypefaceFontName), ClampSize(Font.Size), CodePoint,
                      std::clamp(OutlinePixels, 0, MaxOutlinePixels));
}

float FCanvasFontCache::GetKerning(const FSlateFontInfo& Font, uint32 Left, uint32 Right)
{
    const int32 Index = TypefaceIndex(Font.TypefaceFontName);
    const int32 Size = ClampSize(Font.Size);
    const uint64 Key = KerningKey(Index, Size, Left, Right);
    if (auto Found = Impl->Kerning.find(Key); Found != Impl->Kerning.end())
        return Found->second;
    float Kern = 0.0f;
    FImpl::FFace* Face = Impl->FaceAtSize(Index, Size);
    if (Face && FT_HAS_KERNING(Face->Face))
    {
        const FT_UInt LeftIndex = FT_Get_Char_Index(Face->Face, Left);
        const FT_UInt RightIndex = FT_Get_Char_Index(Face->Face, Right);
        FT_Vector Delta{0, 0};
        // Delta is in 1/64 pixels, so -64 gives -1. A missing glyph or a failed call leaves 0, and
        // that is cached as well.
        if (LeftIndex != 0 && RightIndex != 0 &&
            FT_Get_Kerning(Face->Face, LeftIndex, RightIndex, FT_KERNING_DEFAULT, &Delta) == 0)
            Kern = static_cast<float>(Delta.x) / 64.0f;
    }
    if (Impl->Kerning.size() >= MaxKerningPairs)
        Impl->Kerning.clear(); // a flood of odd pairs must not grow without end
    Impl->Kerning.emplace(Key, Kern);
    return Kern;
}

FVector2D FCanvasFontCache::MeasureText(const FSlateFontInfo& Font, const FString& Text)
{
    if (Text.IsEmpty())
        return FVector2D::ZeroVector;
    TArray<uint32> CodePoints;
    DecodeUtf8(Text, CodePoints);
    double Widest = 0.0;
    double Pen = 0.0;
    int32 Lines = 1;
    uint32 Previous = 0;
    for (uint32 Each : CodePoints)
    {
        if (Each == '\n')
        {
            Widest = std::max(Widest, Pen);
            Pen = 0.0;
            Previous = 0;
            ++Lines;
            continue;
        }
        // Other control characters take no width and leave Previous alone, so the characters on
        // both sides are kerned together.
        if (Each < 0x20 || Each == 0x7F)
            continue;
        if (Previous)
            Pen += GetKerning(Font, Previous, Each);
        Pen += FindGlyph(Font, Each).Advance;
        Previous = Each;
    }
    // The last line has no newline to close it. A text that ends in a newline counts one more,
    // empty line in its height.
    Widest = std::max(Widest, Pen);
    return FVector2D(Widest, double(GetMetrics(Font).LineHeight) * Lines);
}

const FCanvasImage& FCanvasFontCache::GetAtlas() const
{
    return Impl->Atlas;
}

float FCanvasFontCache::GetWhiteU() const
{
    // Centre of the white block, so bilinear sampling blends white texels only: 2 / 1024 at first,
    // 2 / 2048 once grown. The value follows the atlas size, so it must be asked again after
    // BeginFrame or Reset.
    return (WhiteBlockSize * 0.5f) / static_cast<float>(Impl->Atlas.Width);
}

float FCanvasFontCache::GetWhiteV() const
{
    return (WhiteBlockSize * 0.5f) / static_cast<float>(Impl->Atlas.Height);
}

void FCanvasFontCache::BeginFrame()
{
    if (!Impl->bOverflow)
        return;
    // Width 1024 becomes 2048; at 2048 the size stays and the atlas is just emptied. Glyphs come
    // back as they are looked up.
    Impl->InitAtlas(std::min(LargestAtlasSize, Impl->Atlas.Width * 2));
}

// Unlike BeginFrame this also closes the faces, so the metrics and kerning taken from them go too,
// and the atlas returns to its first size.
void FCanvasFontCache::Reset()
{
    Impl->CloseFaces();
    Impl->Metrics.clear();
    Impl->Kerning.clear();
    Impl->InitAtlas(FirstAtlasSize);
}

void FCanvasFontCache::DecodeUtf8(const FString& Text, TArray<uint32>& OutCodePoints)
{
    OutCodePoints.Reset();
    const std::string& Bytes = Text.Std();
    const size_t Count = Bytes.size();
    size_t At = 0;
    while (At < Count)
    {
        const uint8 Lead = static_cast<uint8>(Bytes[At]);
        int32 Extra = 0;
        uint32 Value = 0;
        uint32 Smallest = 0;
        if (Lead < 0x80)
        {
            OutCodePoints.Add(Lead);
            ++At;
            continue;
        }
        if ((Lead & 0xE0) == 0xC0)
        {
            Extra = 1;
            Value = Lead & 0x1F;
            Smallest = 0x80;
        }
        else if ((Lead & 0xF0) == 0xE0)
        {
            Extra = 2;
            Value = Lead & 0x0F;
            Smallest = 0x800;
        }
        else if ((Lead & 0xF8) == 0xF0)
        {
            Extra = 3;
            Value = Lead & 0x07;
            Smallest = 0x10000;
        }
        // A stray continuation byte or a lead byte of 0xF8 and up matched no pattern and left
        // Extra at 0.
        bool bGood = Extra > 0;
        for (int32 I = 1; bGood && I <= Extra; ++I)
        {
            if (At + size_t(I) >= Count)
            {
                bGood = false;
                break;
            }
            const uint8 Next = static_cast<uint8>(Bytes[At + size_t(I)]);
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            if ((Next & 0xC0) != 0x80)
                bGood = false;
            else
                Value = (Value << 6) | (Next & 0x3F);
        }
        // Refuses overlong forms, values past the end of Unicode and surrogates, which UTF-8 may
        // not encode.
        if (bGood && (Value < Smallest || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)))
            bGood = false;
        if (!bGood)
        {
            OutCodePoints.Add(ReplacementCharacter);
            // Steps one byte only, so a good character right after the bad byte is kept: C0 41
            // yields U+FFFD and then 0x41, while C0 80 yields U+FFFD twice.
            ++At;
            continue;
        }
        OutCodePoints.Add(Value);
        At += size_t(Extra) + 1;
    }
}
