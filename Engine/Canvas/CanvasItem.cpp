/*
 * Turns tiles, lines and text into quads for UCanvas::AddQuad. Tiles and lines sample the atlas's
 * white texel, so their colour comes from the vertices alone, while DrawTextRun places one quad
 * for each visible glyph. A text item settles its size and origin once in Draw, then runs over the
 * same code points for shadow, outline and fill. Describe reads back what Draw stored, so for text
 * it has to come after.
 */
#include "Canvas/CanvasItem.h"

#include "Canvas/Canvas.h"
#include "Canvas/FontCache.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float OutlineEmFraction = 1.0f / 24.0f; // the outline grows glyphs by this much of their em

FCanvasVertex MakeVertex(double X, double Y, float U, float V, const FLinearColor& Color)
{
    return FCanvasVertex{
        static_cast<float>(X), static_cast<float>(Y), U, V, Color.R, Color.G, Color.B, Color.A};
}

// Draws Text once in one colour with its first line's top at Origin.
void DrawTextRun(UCanvas& Canvas, const FSlateFontInfo& Font, const TArray<uint32>& CodePoints,
                 const FVector2D& Origin, const FVector2D& Scale, const FLinearColor& Color, int32 Outline)
{
    FCanvasFontCache& Cache = FCanvasFontCache::Get();
    const FCanvasFontMetrics Metrics = Cache.GetMetrics(Font);
    const FCanvasImage& Atlas = Cache.GetAtlas();
    const float InvW = 1.0f / static_cast<float>(Atlas.Width);
    const float InvH = 1.0f / static_cast<float>(Atlas.Height);
    double Pen = 0.0;
    int32 Line = 0;
    uint32 Previous = 0;
    for (uint32 Each : CodePoints)
    {
        if (Each == '\n')
        {
            ++Line;
            Pen = 0.0;
            Previous = 0;
            continue;
        }
        if (Each < 0x20 || Each == 0x7F)
            continue;
        // Kerning needs a left neighbour, so Previous is 0 at the start of a line. Skipped control
        // characters leave it alone, and the pair on either side of them is still kerned.
        if (Previous)
            Pen += Cache.GetKerning(Font, Previous, Each);
        const FCanvasGlyph& Glyph = Cache.FindGlyph(Font, Each, Outline);
        // A glyph without pixels, such as a space, adds no quad but still moves the pen below.
        if (Glyph.Width > 0)
        {
            // Whole pixels for the pen and the baseline keep the glyphs sharp.
            const double BaseX = std::floor(Origin.X + Pen * Scale.X + 0.5);
            const double BaseY =
                std::floor(Origin.Y + (Line * double(Metrics.LineHeight) + Metrics.Ascender) * Scale.Y + 0.5);
            // OffsetY is measured upwards from the baseline while y runs down the screen, hence
            // the minus sign for the top edge.
            const double X0 = BaseX + Glyph.OffsetX * Scale.X;
            const double Y0 = BaseY - Glyph.OffsetY * Scale.Y;
            const double X1 = X0 + Glyph.Width * Scale.X;
            const double Y1 = Y0 + Glyph.Height * Scale.Y;
            const float U0 = static_cast<float>(Glyph.AtlasX) * InvW;
            const float V0 = static_cast<float>(Glyph.AtlasY) * InvH;
            const float U1 = static_cast<float>(Glyph.AtlasX + Glyph.Width) * InvW;
            const float V1 = static_cast<float>(Glyph.AtlasY + Glyph.Height) * InvH;
            Canvas.AddQuad(MakeVertex(X0, Y0, U0, V0, Color), MakeVertex(X1, Y0, U1, V0, Color),
                           MakeVertex(X1, Y1, U1, V1, Color), MakeVertex(X0, Y1, U0, V1, Color));
        }
        // The pen stays in unscaled font pixels; Scale is applied once, when BaseX is worked out.
        Pen += Glyph.Advance;
        Previous = Each;
    }
}
} // namespace

// Opaque overrides the alpha of whatever tint is passed, so a text item's shadow and outline
// colours become solid along with its fill.
FLinearColor FCanvasItem::VertexColor(const FLinearColor& Tint) const
{
    FLinearColor Out = Tint;
    if (BlendMode == SE_BLEND_Opaque)
        Out.A = 1.0f;
    return Out;
}

FCanvasItemRecord FCanvasItem::Record(ECanvasItemKind Kind) const
{
    FCanvasItemRecord Out;
    Out.Kind = Kind;
    Out.Position = Position;
    Out.Color = Color;
    Out.BlendMode = BlendMode;
    return Out;
}

void FCanvasTileItem::Draw(UCanvas& Canvas)
{
    // Negative sizes pass and extend the tile left or up from Position. A NaN size passes too,
    // since it differs from 0, and is dropped by AddQuad's finite check.
    if (!(Size.X != 0.0 && Size.Y != 0.0))
        return;
    const FCanvasFontCache& Cache = FCanvasFontCache::Get();
    const float U = Cache.GetWhiteU();
    const float V = Cache.GetWhiteV();
    const FLinearColor Tint = VertexColor(Color);
    const double X0 = Position.X;
    const double Y0 = Position.Y;
    const double X1 = Position.X + Size.X;
    const double Y1 = Position.Y + Size.Y;
    Canvas.AddQuad(MakeVertex(X0, Y0, U, V, Tint), MakeVertex(X1, Y0, U, V, Tint),
                   MakeVertex(X1, Y1, U, V, Tint), MakeVertex(X0, Y1, U, V, Tint));
}

FCanvasItemRecord FCanvasTileItem::Describe() const
{
    FCanvasItemRecord Out = Record(ECanvasItemKind::Tile);
    Out.Extent = Size;
    return Out;
}

void FCanvasLineItem::Draw(UCanvas& Canvas)
{
    const FVector2D Along = EndPos - Position;
    const double Length = Along.Size();
    // Written as a negated comparison so that a NaN length also returns here, before the division
    // by Length.
    if (!(Length > 0.0) || !std::isfinite(Length))
        return;
    const double Half = (LineThickness > 0.0f ? double(LineThickness) : 1.0) * 0.5;
    // Along turned by a quarter and scaled to half the thickness. A line from (0, 0) to (10, 0)
    // with thickness 4 gives Side (0, 2), so the quad spans y from -2 to 2.
    const FVector2D Side = FVector2D(-Along.Y, Along.X) * (Half / Length);
    const FCanvasFontCache& Cache = FCanvasFontCache::Get();
    const float U = Cache.GetWhiteU();
    const float V = Cache.GetWhiteV();
    const FLinearColor Tint = VertexColor(Color);
    const FVector2D A = Position + Side;
    const FVector2D B = EndPos + Side;
    const FVector2D C = EndPos - Side;
    const FVector2D D = Position - Side;
    Canvas.AddQuad(MakeVertex(A.X, A.Y, U, V, Tint), MakeVertex(B.X, B.Y, U, V, Tint),
                   MakeVertex(C.X, C.Y, U, V, Tint), MakeVertex(D.X, D.Y, U, V, Tint));
}

FCanvasItemRecord FCanvasLineItem::Describe() const
{
    FCanvasItemRecord Out = Record(ECanvasItemKind::Line);
    Out.Extent = EndPos;
    Out.Thickness = LineThickness;
    return Out;
}

FCanvasTextItem::FCanvasTextItem(const FVector2D& InPosition, const FString& InText, const UFont* InFont,
                                 const FLinearColor& InColor)
    : FCanvasItem(InPosition), Text(InText), Font(InFont)
{
    Color = InColor;
    BlendMode = SE_BLEND_Translucent;
}

FCanvasTextItem::FCanvasTextItem(const FVector2D& InPosition, const FString& InText,
                                 const FSlateFontInfo& InFontInfo, const FLinearColor& InColor,
                                 const UFont* InFont)
    : FCanvasItem(InPosition), Text(InText), Font(InFont), SlateFontInfo(InFontInfo)
{
    Color = InColor;
    BlendMode = SE_BLEND_Translucent;
}

void FCanvasTextItem::EnableShadow(const FLinearColor& InColor, const FVector2D& InOffset)
{
    FontRenderInfo.bEnableShadow = true;
    ShadowColor = InColor;
    ShadowOffset = InOffset;
}

FSlateFontInfo FCanvasTextItem::GetFontInfo() const
{
    if (SlateFontInfo)
        return *SlateFontInfo;
    return (Font ? Font : KXCanvas::GetLargeFont())->GetFontInfo();
}

int32 FCanvasTextItem::GetOutlinePixels() const
{
    // Points become pixels at 96 dpi: size 36 is an em of 48 and an outline of 2 pixels. The
    // result is held to 1..4, so small text keeps a visible outline. Scale plays no part here.
    const float Em = static_cast<float>(std::clamp(GetFontInfo().Size, 1, 256)) * 96.0f / 72.0f;
    return std::clamp(static_cast<int32>(std::lround(Em * OutlineEmFraction)), 1, 4);
}

FCanvasItemRecord FCanvasTextItem::Describe() const
{
    FCanvasItemRecord Out = Record(ECanvasItemKind::Text);
    // Replaces the Position that Record copied, which for centred text is the middle rather than
    // the corner.
    Out.Position = DrawnOrigin;
    Out.Extent = DrawnSize;
    Out.Text = Text;
    Out.FontSize = GetFontInfo().Size;
    return Out;
}

void FCanvasTextItem::Draw(UCanvas& Canvas)
{
    // Set before the empty-text return, so that an item whose text was cleared does not report the
    // size of its earlier draw.
    DrawnSize = FVector2D::ZeroVector;
    DrawnOrigin = Position;
    if (Text.IsEmpty())
        return;
    const FSlateFontInfo Info = GetFontInfo();
    TArray<uint32> CodePoints;
    FCanvasFontCache::DecodeUtf8(Text, CodePoints);
    // The size covers the plain text only; shadow and outline are not counted, so turning them on
    // does not shift centred text. A width of 100 centred on x 400 starts at 350.
    DrawnSize = FCanvasFontCache::Get().MeasureText(Info, Text) * Scale;
    FVector2D Origin = Position;
    if (bCentreX)
        Origin.X -= DrawnSize.X * 0.5;
    if (bCentreY)
        Origin.Y -= DrawnSize.Y * 0.5;
    DrawnOrigin = Origin;
    // Later runs cover earlier ones, so the fill must come last. The shadow is cast by the plain
    // glyphs, without the outline's growth.
    if (FontRenderInfo.bEnableShadow)
        DrawTextRun(Canvas, Info, CodePoints, Origin + ShadowOffset, Scale, VertexColor(ShadowColor), 0);
    if (bOutlined)
        DrawTextRun(Canvas, Info, CodePoints, Origin, Scale, VertexColor(OutlineColor), GetOutlinePixels());
    DrawTextRun(Canvas, Info, CodePoints, Origin, Scale, VertexColor(Color), 0);
}
