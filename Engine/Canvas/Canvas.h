#pragma once
// UCanvas: the HUD's drawing surface for one frame. It is live only during
// the HUD pass (AHUD::DrawHUD), where it turns items into triangles of the
// frame's FCanvasDrawList for the renderer to draw after the 3-D scene; it
// rasterises nothing itself but glyphs into the font atlas. Client side,
// game thread; owned by the world's FCanvasFrame.
// - ClipX and ClipY are the viewport's size in pixels.
// - Outside a pass DrawItem draws nothing.
// - Every item samples the font atlas (tiles and lines its white texels), so
//   a HUD is normally one batch.
// - ItemRecord (tests only; null in the game): while set, every item handed
//   to DrawItem during a pass is also described there, in drawing order,
//   whether or not it left any triangles (a tile of zero size too).

#include "Canvas/CanvasDrawList.h"
#include "Canvas/CanvasItem.h"
#include "Core/Object.h"
#include "Core/Vector2D.h"

class UFont;
struct FSlateFontInfo;

UCLASS()
class UCanvas : public UObject
{
    GENERATED_BODY()

public:
    void DrawItem(FCanvasItem& Item);
    // Draws Item at InPosition (which becomes the item's position).
    void DrawItem(FCanvasItem& Item, const FVector2D& InPosition);
    void DrawItem(FCanvasItem& Item, float X, float Y);

    // Text measured in pixels in Font (the engine's large font when null).
    void StrLen(const UFont* Font, const FString& Text, float& XL, float& YL) const;
    void TextSize(const UFont* Font, const FString& Text, float& XL, float& YL, float ScaleX = 1.0f,
                  float ScaleY = 1.0f) const;
    FVector2D MeasureText(const FSlateFontInfo& Font, const FString& Text) const;

    // Appends one quad sampling the atlas, corners in order around it (either
    // way round: the canvas is drawn without culling). Skipped outside a pass
    // or with a non-finite corner.
    void AddQuad(const FCanvasVertex& A, const FCanvasVertex& B, const FCanvasVertex& C,
                 const FCanvasVertex& D);

    // The engine's side: a pass of Width × Height pixels into List.
    void BeginDrawing(int32 Width, int32 Height, FCanvasDrawList& List);
    void EndDrawing();
    bool IsDrawing() const { return DrawList != nullptr; }

    float ClipX = 0.0f;
    float ClipY = 0.0f;
    int32 SizeX = 0;
    int32 SizeY = 0;
    TArray<FCanvasItemRecord>* ItemRecord = nullptr;

private:
    FCanvasDrawList* DrawList = nullptr;
};
