/*
 * Gives UFont objects and the text measuring services one common path into the font cache. Size
 * queries go through TryMeasureText, which asks for a viewport first and only then hands over to
 * MeasureTextAlways, so without a viewport callers get zeros. The line height from
 * UFont::GetMaxCharHeight and the direct call to MeasureTextAlways skip that check. The three
 * engine fonts are built from the table rows on first request.
 */
#include "Canvas/Font.h"

#include "Canvas/FontCache.h"
#include "Canvas/GameViewport.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UFont, UObject)

namespace
{
// The engine's font objects: typeface and size.
struct FEngineFontRow
{
    const char* Name;
    int32 Size; // points at 96 dpi
};
constexpr FEngineFontRow SmallFontRow{"SmallFont", 10};
constexpr FEngineFontRow MediumFontRow{"MediumFont", 14};
constexpr FEngineFontRow LargeFontRow{"LargeFont", 18};

UFont* MakeEngineFont(const FEngineFontRow& Row)
{
    UFont* Font = NewObject<UFont>(nullptr, nullptr, FName(Row.Name));
    Font->FontInfo = FSlateFontInfo(FName("Bold"), Row.Size);
    // The accessors below keep the bare pointer in a static, so the object is rooted to live as
    // long as they do.
    Font->AddToRoot();
    return Font;
}
} // namespace

FSlateFontInfo FCoreStyle::GetDefaultFontStyle(FName TypefaceFontName, int32 Size)
{
    return FSlateFontInfo(TypefaceFontName, Size);
}

int32 UFont::GetStringSize(const FString& Text) const
{
    FVector2D Size;
    // Rounds up so that the text fits in the whole pixels reported: 41.2 gives 42.
    return KXCanvas::TryMeasureText(FontInfo, Text, Size) ? static_cast<int32>(std::ceil(Size.X)) : 0;
}

int32 UFont::GetStringHeightSize(const FString& Text) const
{
    FVector2D Size;
    return KXCanvas::TryMeasureText(FontInfo, Text, Size) ? static_cast<int32>(std::ceil(Size.Y)) : 0;
}

float UFont::GetMaxCharHeight() const
{
    return FCanvasFontCache::Get().GetMetrics(FontInfo).LineHeight;
}

UFont* KXCanvas::GetSmallFont()
{
    static UFont* const Font = MakeEngineFont(SmallFontRow);
    return Font;
}

UFont* KXCanvas::GetMediumFont()
{
    static UFont* const Font = MakeEngineFont(MediumFontRow);
    return Font;
}

UFont* KXCanvas::GetLargeFont()
{
    static UFont* const Font = MakeEngineFont(LargeFontRow);
    return Font;
}

bool KXCanvas::IsTextMeasuringAvailable()
{
    return KXViewport::HasViewport();
}

bool KXCanvas::TryMeasureText(const FSlateFontInfo& Font, const FString& Text, FVector2D& OutSize)
{
    if (!IsTextMeasuringAvailable())
    {
        OutSize = FVector2D::ZeroVector;
        return false;
    }
    OutSize = MeasureTextAlways(Font, Text);
    return true;
}

FVector2D KXCanvas::MeasureTextAlways(const FSlateFontInfo& Font, const FString& Text)
{
    return FCanvasFontCache::Get().MeasureText(Font, Text);
}

FVector2D FSlateFontMeasure::Measure(const FString& Text, const FSlateFontInfo& Font, float FontScale) const
{
    FVector2D Size;
    if (!KXCanvas::TryMeasureText(Font, Text, Size))
        return FVector2D::ZeroVector;
    // Scales the finished measure; the glyphs are still those of the unscaled size.
    return Size * double(FontScale);
}

uint16 FSlateFontMeasure::GetMaxCharacterHeight(const FSlateFontInfo& Font, float FontScale) const
{
    if (!KXCanvas::IsTextMeasuringAvailable())
        return 0;
    const double Height = double(FCanvasFontCache::Get().GetMetrics(Font).LineHeight) * FontScale;
    // Clamped before the cast, because converting a double outside uint16's range is undefined. A
    // line height of 38 at scale 1.5 gives 57.
    return static_cast<uint16>(std::clamp(std::ceil(Height), 0.0, 65535.0));
}

FSlateApplication& FSlateApplication::Get()
{
    static FSlateApplication Application;
    return Application;
}
