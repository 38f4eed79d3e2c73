#pragma once
// The engine's fonts. FSlateFontInfo names a typeface and an integer size in
// the engine's font unit: points at 96 dpi, so size S is about 4/3·S pixels
// high. FCoreStyle hands out the default font style; UFont is a font object
// (the engine's small, medium and large fonts). Client side, game thread.
// - Typeface "Regular" is DejaVu Sans, every other name DejaVu Sans Bold
//   (the engine's default bold font); when a font file cannot be read a
//   built-in box font stands in, every visible glyph a box.
// - Sizes are clamped into [1, 256] wherever they are drawn or measured.
// - Text measuring answers only while a game viewport exists: in a headless
//   run it reports itself unavailable, so that callers use their own estimate.

#include "Core/Name.h"
#include "Core/Object.h"
#include "Core/Vector2D.h"

struct FSlateFontInfo
{
    FName TypefaceFontName = FName("Bold");
    int32 Size = 24;

    FSlateFontInfo() = default;
    FSlateFontInfo(FName InTypefaceFontName, int32 InSize)
        : TypefaceFontName(InTypefaceFontName), Size(InSize)
    {
    }
    bool operator==(const FSlateFontInfo& Other) const
    {
        return TypefaceFontName == Other.TypefaceFontName && Size == Other.Size;
    }
};

class FCoreStyle
{
public:
    // The engine's default font in that typeface ("Bold", "Regular") and size.
    static FSlateFontInfo GetDefaultFontStyle(FName TypefaceFontName, int32 Size);
};

UCLASS()
class UFont : public UObject
{
    GENERATED_BODY()

public:
    const FSlateFontInfo& GetFontInfo() const { return FontInfo; }
    // Width and height in pixels of Text in this font (0 when measuring is unavailable).
    int32 GetStringSize(const FString& Text) const;
    int32 GetStringHeightSize(const FString& Text) const;
    // The line height in pixels.
    float GetMaxCharHeight() const;

    FSlateFontInfo FontInfo;
};

namespace KXCanvas
{
// The engine's fonts, made on first use and kept for the process.
UFont* GetSmallFont();
UFont* GetMediumFont();
UFont* GetLargeFont();

// A game viewport exists (a window, or a test's stand-in), so measuring answers.
bool IsTextMeasuringAvailable();
// The size in pixels of Text: the widest line's advance by the line height
// times the line count ("\n" starts a line); (0, 0) for an empty text. False
// with (0, 0) when measuring is unavailable.
[[nodiscard]] bool TryMeasureText(const FSlateFontInfo& Font, const FString& Text, FVector2D& OutSize);
// The same measure, whether or not a viewport exists (the canvas's own layout).
FVector2D MeasureTextAlways(const FSlateFontInfo& Font, const FString& Text);
} // namespace KXCanvas

// The engine's text measuring service, reached as
// FSlateApplication::Get().GetRenderer()->GetFontMeasureService().
class FSlateFontMeasure
{
public:
    // Pixels, scaled by FontScale; (0, 0) when measuring is unavailable.
    FVector2D Measure(const FString& Text, const FSlateFontInfo& Font, float FontScale = 1.0f) const;
    uint16 GetMaxCharacterHeight(const FSlateFontInfo& Font, float FontScale = 1.0f) const;
};

class FSlateRenderer
{
public:
    FSlateFontMeasure* GetFontMeasureService() { return &FontMeasure; }

private:
    FSlateFontMeasure FontMeasure;
};

// The interface application: it exists exactly while text measuring is
// available (IsInitialized); Get always answers, measuring zero without it.
class FSlateApplication
{
public:
    static bool IsInitialized() { return KXCanvas::IsTextMeasuringAvailable(); }
    static FSlateApplication& Get();
    FSlateRenderer* GetRenderer() { return &Renderer; }

private:
    FSlateRenderer Renderer;
};
