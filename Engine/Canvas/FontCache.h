#pragma once
// FCanvasFontCache: the process's glyph cache. Faces are opened through
// FreeType on first use, each glyph is rasterised once per font size (and
// once more per outline width) into one atlas image that the renderer
// uploads when its Revision changes. Client side, game thread.
// - A code point the font lacks is a box glyph (bMissing); without a font
//   file every visible glyph is such a box (the built-in box font).
// - The atlas starts at 1024 × 1024 and grows to 2048 × 2048. A glyph that
//   does not fit is drawn as nothing this frame, and at the next BeginFrame
//   the atlas grows, or at its largest starts empty, so that the texture
//   coordinates handed out within one frame never move.
// - The atlas's top left 4 × 4 texels are white: tiles and lines sample them.
// - Pointers to glyphs stay valid until the next BeginFrame or Reset.

#include "Canvas/CanvasDrawList.h"
#include "Canvas/Font.h"
#include "Core/String.h"

#include <memory>

struct FCanvasGlyph
{
    int32 AtlasX = 0; // texels of the bitmap in the atlas; Width 0: nothing to draw (a space)
    int32 AtlasY = 0;
    int32 Width = 0;
    int32 Height = 0;
    int32 OffsetX = 0;     // pixels from the pen to the bitmap's left edge
    int32 OffsetY = 0;     // pixels from the baseline up to the bitmap's top edge
    float Advance = 0.0f;  // pixels the pen moves on
    bool bMissing = false; // the font has no such glyph: a box is drawn
};

struct FCanvasFontMetrics
{
    float Ascender = 0.0f;   // pixels above the baseline
    float Descender = 0.0f;  // pixels below it, negative
    float LineHeight = 0.0f; // Ascender - Descender
};

class FCanvasFontCache
{
public:
    static FCanvasFontCache& Get();
    FCanvasFontCache();
    ~FCanvasFontCache();
    FCanvasFontCache(const FCanvasFontCache&) = delete;
    FCanvasFontCache& operator=(const FCanvasFontCache&) = delete;

    // Where a typeface's font file lies (empty: the engine's own DejaVu
    // file); forgets every glyph. Regular and Bold are the only typefaces.
    void SetFontFile(FName Typeface, const FString& Path);
    // The typeface's font file was read (false: the box font stands in).
    bool HasFontFile(FName Typeface);

    FCanvasFontMetrics GetMetrics(const FSlateFontInfo& Font);
    // The glyph of CodePoint; OutlinePixels > 0 gives its outline, the glyph
    // grown by that many pixels all round (capped at 4). Never null.
    const FCanvasGlyph& FindGlyph(const FSlateFontInfo& Font, uint32 CodePoint, int32 OutlinePixels = 0);
    // Pixels to add between two code points (usually 0 or negative).
    float GetKerning(const FSlateFontInfo& Font, uint32 Left, uint32 Right);
    // Pixels of Text's widest line by the line height times the line count.
    FVector2D MeasureText(const FSlateFontInfo& Font, const FString& Text);

    const FCanvasImage& GetAtlas() const;
    // Texture coordinates of a white texel.
    float GetWhiteU() const;
    float GetWhiteV() const;
    // At the start of each HUD pass: makes room when the last frame ran out.
    void BeginFrame();
    // Forgets every glyph and face; the font files stay set.
    void Reset();

    // Splits UTF-8 text into code points; a malformed byte reads as U+FFFD.
    static void DecodeUtf8(const FString& Text, TArray<uint32>& OutCodePoints);

private:
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
};
