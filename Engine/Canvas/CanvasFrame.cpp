/*
 * Runs one world's HUD pass around its canvas and draw list. BeginPass closes a pass left open,
 * empties the list and only then looks for a viewport, so a null answer still leaves an empty list
 * and a raised PassCount. EndPass may be called without a pass.
 */
#include "Canvas/CanvasFrame.h"

#include "Canvas/Canvas.h"
#include "Canvas/FontCache.h"
#include "Canvas/GameViewport.h"

FCanvasFrame& FCanvasFrame::FindOrAdd(UWorld& World)
{
    if (FCanvasFrame* Found = World.FindService<FCanvasFrame>())
        return *Found;
    return *World.AddService(std::make_unique<FCanvasFrame>());
}

const FCanvasFrame* FCanvasFrame::Find(const UWorld& World)
{
    return World.FindService<FCanvasFrame>();
}

UCanvas* FCanvasFrame::BeginPass(UWorld& World)
{
    EndPass();
    DrawList.Reset();
    if (ItemRecord)
        ItemRecord->Reset();
    ++PassCount;
    if (!KXViewport::TryGetSize(Width, Height) || World.IsTearingDown())
        return nullptr;
    // The canvas is made on the first pass that has a viewport, then reused until it stops being
    // valid.
    if (!IsValid(Canvas))
        Canvas = NewObject<UCanvas>(&World, nullptr, FName("HUDCanvas"));
    if (!Canvas)
        return nullptr;
    FCanvasFontCache::Get().BeginFrame();
    Canvas->ItemRecord = ItemRecord;
    Canvas->BeginDrawing(Width, Height, DrawList);
    bInPass = true;
    return Canvas;
}

void FCanvasFrame::EndPass()
{
    if (bInPass && IsValid(Canvas))
    {
        Canvas->EndDrawing();
        Canvas->ItemRecord = nullptr;
    }
    bInPass = false;
}

void FCanvasFrame::OnWorldEnding(UWorld& World)
{
    (void)World;
    EndPass();
    DrawList.Reset();
    Canvas = nullptr;
}
