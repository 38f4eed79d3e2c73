/*
 * Collects the quads of one HUD pass into the draw list given to BeginDrawing, and measures text
 * through the shared font cache. DrawItem lets the item draw itself, which comes back here as
 * AddQuad calls; those append to the last batch or open a new one. DrawList doubles as the flag
 * for a live pass, so drawing must sit between BeginDrawing and EndDrawing.
 */
#include "Canvas/Canvas.h"

#include "Canvas/CanvasItem.h"
#include "Canvas/Font.h"
#include "Canvas/FontCache.h"

#include <cmath>
#include <utility>

IMPLEMENT_CLASS(UCanvas, UObject)

namespace
{
bool IsFinite(const FCanvasVertex& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.U) && std::isfinite(V.V) &&
           std::isfinite(V.R) && std::isfinite(V.G) && std::isfinite(V.B) && std::isfinite(V.A);
}

const FSlateFontInfo& FontOrLarge(const UFont* Font)
{
    return (Font ? Font : KXCanvas::GetLargeFont())->GetFontInfo();
}
} // namespace

void FCanvasDrawList::Reset()
{
    for (FCanvasBatch& Each : Batches)
    {
        // Moving the arrays and then calling Reset on them empties the batch but hands its storage
        // to Spare, where AddBatch picks it up again.
        FCanvasBatch& Kept = Spare.Emplace_GetRef();
        Kept.Vertices = std::move(Each.Vertices);
        Kept.Indices = std::move(Each.Indices);
        Kept.Vertices.Reset();
        Kept.Indices.Reset();
    }
    Batches.Reset();
}

FCanvasBatch& FCanvasDrawList::AddBatch(const FCanvasImage* Image)
{
    FCanvasBatch& Added = Batches.Emplace_GetRef();
    Added.Image = Image;
    if (!Spare.IsEmpty())
    {
        Added.Vertices = std::move(Spare.Last().Vertices);
        Added.Indices = std::move(Spare.Last().Indices);
        Spare.Pop();
    }
    return Added;
}

void UCanvas::DrawItem(FCanvasItem& Item)
{
    if (!IsDrawing())
        return;
    Item.Draw(*this);
    // Describe must follow Draw, because a text item works out its drawn origin and size only
    // while drawing.
    if (ItemRecord)
        ItemRecord->Add(Item.Describe());
}

void UCanvas::DrawItem(FCanvasItem& Item, const FVector2D& InPosition)
{
    Item.Position = InPosition;
    DrawItem(Item);
}

void UCanvas::DrawItem(FCanvasItem& Item, float X, float Y)
{
    DrawItem(Item, FVector2D(X, Y));
}

void UCanvas::StrLen(const UFont* Font, const FString& Text, float& XL, float& YL) const
{
    TextSize(Font, Text, XL, YL);
}

void UCanvas::TextSize(const UFont* Font, const FString& Text, float& XL, float& YL, float ScaleX,
                       float ScaleY) const
{
    const FVector2D Size = MeasureText(FontOrLarge(Font), Text);
    XL = static_cast<float>(Size.X) * ScaleX;
    YL = static_cast<float>(Size.Y) * ScaleY;
}

FVector2D UCanvas::MeasureText(const FSlateFontInfo& Font, const FString& Text) const
{
    return FCanvasFontCache::Get().MeasureText(Font, Text);
}

void UCanvas::AddQuad(const FCanvasVertex& A, const FCanvasVertex& B, const FCanvasVertex& C,
                      const FCanvasVertex& D)
{
    if (!DrawList || !IsFinite(A) || !IsFinite(B) || !IsFinite(C) || !IsFinite(D))
        return;
    // A batch has a single texture, so quads can share the last one only if it also draws the
    // atlas.
    const FCanvasImage* Atlas = &FCanvasFontCache::Get().GetAtlas();
    if (DrawList->Batches.IsEmpty() || DrawList->Batches.Last().Image != Atlas)
        DrawList->AddBatch(Atlas);
    FCanvasBatch& Batch = DrawList->Batches.Last();
    // Indices count from the start of the batch. With 4 vertices already there, the new quad gets
    // 4, 5, 6 and 4, 6, 7, two triangles sharing the diagonal from A to C.
    const uint32 First = static_cast<uint32>(Batch.Vertices.Num());
    Batch.Vertices.Add(A);
    Batch.Vertices.Add(B);
    Batch.Vertices.Add(C);
    Batch.Vertices.Add(D);
    for (uint32 Corner : {0u, 1u, 2u, 0u, 2u, 3u})
        Batch.Indices.Add(First + Corner);
}

void UCanvas::BeginDrawing(int32 Width, int32 Height, FCanvasDrawList& List)
{
    DrawList = &List;
    SizeX = Width;
    SizeY = Height;
    ClipX = static_cast<float>(Width);
    ClipY = static_cast<float>(Height);
}

void UCanvas::EndDrawing()
{
    // Only the list is dropped; the sizes keep the values of the last pass.
    DrawList = nullptr;
}
