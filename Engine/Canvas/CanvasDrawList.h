#pragma once
// What the HUD's canvas hands the renderer each frame: triangles in viewport
// pixels (x right, y down, origin top left), each batch drawn with one
// texture in the order added, alpha-blended, no depth. Colours are drawn as
// they stand (no sRGB encode). Built on the game thread during DrawHUD,
// drawn by the renderer after the 3-D scene; emptied at the start of each
// HUD pass.

#include "Core/Array.h"
#include "Core/CoreTypes.h"

// A CPU-side image the canvas draws from: the glyph atlas (coverage in
// alpha, white colour) or a plain white texel for tiles and lines. The
// renderer re-uploads it when Revision changes.
struct FCanvasImage
{
    int32 Width = 0;
    int32 Height = 0;
    TArray<uint8> Bgra; // Width * Height * 4 bytes, top row first
    uint64 Revision = 0;
};

struct FCanvasVertex
{
    float X = 0.0f, Y = 0.0f; // viewport pixels
    float U = 0.0f, V = 0.0f; // 0..1 over the image
    float R = 1.0f, G = 1.0f, B = 1.0f, A = 1.0f;
};

struct FCanvasBatch
{
    const FCanvasImage* Image = nullptr; // null: plain colour
    TArray<FCanvasVertex> Vertices;
    TArray<uint32> Indices; // triangles
};

struct FCanvasDrawList
{
    TArray<FCanvasBatch> Batches;

    // Empties the list; the batches' storage waits for the next frame's
    // batches, so that a steady HUD allocates nothing frame after frame.
    void Reset();
    // A new, empty batch at the end, drawing Image.
    FCanvasBatch& AddBatch(const FCanvasImage* Image);

private:
    TArray<FCanvasBatch> Spare;
};
