#pragma once
// FCanvasFrame: one world's HUD pass. It owns the world's canvas and the
// frame's draw list, which the HUD slot rebuilds every frame and the
// renderer draws after the 3-D scene in the render slot of the same frame.
// Client side, game thread; a world service, made by the HUD slot on first
// use and ended with the world.
// - BeginPass empties the list; it answers the canvas, live until EndPass,
//   sized to the game viewport, or null when there is no viewport (a
//   headless run, a dedicated server), and then the list stays empty.
// - The list stays as built until the next BeginPass: the renderer reads it
//   (and the font atlas its batches point at) any time in between.
// - SetItemRecord (tests only): each pass empties the record and has the
//   canvas describe every item into it (UCanvas::ItemRecord).

#include "Canvas/CanvasDrawList.h"
#include "Canvas/CanvasItem.h"
#include "World/World.h"

class UCanvas;

class FCanvasFrame : public FWorldService
{
public:
    static FCanvasFrame& FindOrAdd(UWorld& World);
    // The world's pass, or null when its HUD has never drawn.
    static const FCanvasFrame* Find(const UWorld& World);

    UCanvas* BeginPass(UWorld& World);
    void EndPass();
    bool IsInPass() const { return bInPass; }

    const FCanvasDrawList& GetDrawList() const { return DrawList; }
    // Not owned: whoever sets it clears it (null) before it goes.
    void SetItemRecord(TArray<FCanvasItemRecord>* Record) { ItemRecord = Record; }
    // The viewport size the list was built for (0 when none).
    int32 GetWidth() const { return Width; }
    int32 GetHeight() const { return Height; }
    // How many passes have run: the renderer can tell a fresh list.
    uint64 GetPassCount() const { return PassCount; }

    void OnWorldEnding(UWorld& World) override;

private:
    UCanvas* Canvas = nullptr;
    FCanvasDrawList DrawList;
    TArray<FCanvasItemRecord>* ItemRecord = nullptr;
    int32 Width = 0;
    int32 Height = 0;
    uint64 PassCount = 0;
    bool bInPass = false;
};
