#pragma once
// What the HUD draws on its canvas: filled tiles, text and lines, each a
// small value the HUD fills in and hands to UCanvas::DrawItem. Positions and
// sizes are viewport pixels (x right, y down, origin top left); colours are
// drawn as they stand (no sRGB encode). Client side, game thread.
// - Opaque items draw with alpha 1; every other blend mode is alpha-blended.
// - Text: "\n" starts a line one line height lower; control characters are
//   skipped; the shadow (when on) is drawn first, then the outline (when on),
//   then the text itself. A glyph the font lacks is a box.
// - A tile of zero size, a line of zero length or a non-finite coordinate
//   draws nothing.
// - Describe answers what the item stands for (FCanvasItemRecord), which a
//   canvas keeps only while a test has asked it to record.

#include "Canvas/Font.h"
#include "Core/Color.h"
#include "Core/String.h"
#include "Core/Vector2D.h"

#include <optional>

class UCanvas;
class UFont;

enum ESimpleElementBlendMode : uint8
{
    SE_BLEND_Opaque,
    SE_BLEND_Masked,
    SE_BLEND_Translucent,
    SE_BLEND_Additive, // drawn alpha-blended: the canvas has no additive pass
};

enum class ECanvasItemKind : uint8
{
    Tile,
    Text,
    Line,
};

// One item as it was handed to a canvas, for tests that check a layout
// rather than triangles. Pixels, as the items have them.
struct FCanvasItemRecord
{
    ECanvasItemKind Kind = ECanvasItemKind::Tile;
    FVector2D Position = FVector2D::ZeroVector; // tile: top left; line: start; text: top left as drawn
    FVector2D Extent = FVector2D::ZeroVector;   // tile: size; line: end; text: its drawn size
    FString Text;                               // text only
    int32 FontSize = 0;                         // text only: the font's size (points at 96 dpi)
    float Thickness = 0.0f;                     // line only
    FLinearColor Color = FLinearColor::White;
    ESimpleElementBlendMode BlendMode = SE_BLEND_Opaque;
};

class FCanvasItem
{
public:
    explicit FCanvasItem(const FVector2D& InPosition) : Position(InPosition) {}
    virtual ~FCanvasItem() = default;

    virtual void Draw(UCanvas& Canvas) = 0;
    // What the item stands for; a text's drawn size and place are those of its last Draw.
    virtual FCanvasItemRecord Describe() const = 0;
    void SetColor(const FLinearColor& InColor) { Color = InColor; }

    FVector2D Position;
    FLinearColor Color = FLinearColor::White;
    ESimpleElementBlendMode BlendMode = SE_BLEND_Opaque;

protected:
    // The colour the vertices get under the blend mode.
    FLinearColor VertexColor(const FLinearColor& Tint) const;
    // The kind, position, colour and blend of a record.
    FCanvasItemRecord Record(ECanvasItemKind Kind) const;
};

class FCanvasTileItem : public FCanvasItem
{
public:
    FCanvasTileItem(const FVector2D& InPosition, const FVector2D& InSize, const FLinearColor& InColor)
        : FCanvasItem(InPosition), Size(InSize)
    {
        Color = InColor;
    }
    void Draw(UCanvas& Canvas) override;
    FCanvasItemRecord Describe() const override;

    FVector2D Size;
};

class FCanvasLineItem : public FCanvasItem
{
public:
    FCanvasLineItem(const FVector2D& InPosition, const FVector2D& InEndPos)
        : FCanvasItem(InPosition), EndPos(InEndPos)
    {
    }
    void Draw(UCanvas& Canvas) override;
    FCanvasItemRecord Describe() const override;

    FVector2D EndPos;
    float LineThickness = 0.0f; // pixels; 1 when 0 or less
};

struct FFontRenderInfo
{
    bool bClipText = false;
    bool bEnableShadow = false;
};

class FCanvasTextItem : public FCanvasItem
{
public:
    FCanvasTextItem(const FVector2D& InPosition, const FString& InText, const UFont* InFont,
                    const FLinearColor& InColor);
    FCanvasTextItem(const FVector2D& InPosition, const FString& InText, const FSlateFontInfo& InFontInfo,
                    const FLinearColor& InColor, const UFont* InFont = nullptr);
    void Draw(UCanvas& Canvas) override;
    FCanvasItemRecord Describe() const override;

    void EnableShadow(const FLinearColor& InColor, const FVector2D& InOffset = FVector2D(1.0, 1.0));
    void DisableShadow() { FontRenderInfo.bEnableShadow = false; }
    // The font drawn: the font info when set, else the font object's, else
    // the engine's large font.
    FSlateFontInfo GetFontInfo() const;
    // Pixels the outline grows each glyph by at this item's font size.
    int32 GetOutlinePixels() const;

    FString Text;
    const UFont* Font = nullptr;
    std::optional<FSlateFontInfo> SlateFontInfo;
    bool bOutlined = false;
    FLinearColor OutlineColor = FLinearColor::Black;
    bool bCentreX = false; // Position is the middle of the text, not its left edge
    bool bCentreY = false;
    FVector2D Scale = FVector2D(1.0, 1.0);
    FVector2D ShadowOffset = FVector2D(1.0, 1.0);
    FLinearColor ShadowColor = FLinearColor::Black;
    FFontRenderInfo FontRenderInfo;
    // The size of the text drawn last, in pixels, and its top left corner (set by Draw).
    FVector2D DrawnSize = FVector2D::ZeroVector;
    FVector2D DrawnOrigin = FVector2D::ZeroVector;
};
