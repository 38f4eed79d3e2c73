// The HUD's canvas in the frame: live only while DrawHUD runs, sized to the
// game viewport, null when nothing can be drawn; what DrawHUD draws is the
// frame's draw list for the renderer, rebuilt every frame.

#include "Framework/HUD.h"

#include "Canvas/Canvas.h"
#include "Canvas/CanvasFrame.h"
#include "Canvas/CanvasItem.h"
#include "Canvas/GameViewport.h"
#include "Engine/WorldFixture.h"
#include "Framework/Controller.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"

using namespace KXTest;

// Draws one tile per frame and remembers the canvas it was given.
UCLASS()
class ACanvasTestHUD : public AHUD
{
    GENERATED_BODY()

public:
    void DrawHUD() override
    {
        AHUD::DrawHUD();
        ++Draws;
        SeenCanvas = Canvas;
        if (!Canvas)
            return;
        SeenClip = FVector2D(Canvas->ClipX, Canvas->ClipY);
        FCanvasTileItem Tile(FVector2D(10.0, 10.0), FVector2D(20.0, 20.0),
                             FLinearColor(0.75f, 0.0f, 0.0f, 0.18f));
        Tile.BlendMode = SE_BLEND_Translucent;
        Canvas->DrawItem(Tile);
    }
    int32 Draws = 0;
    UCanvas* SeenCanvas = nullptr;
    FVector2D SeenClip;
};
IMPLEMENT_CLASS(ACanvasTestHUD, AHUD)

UCLASS()
class ACanvasTestGameMode : public AGameModeBase
{
    GENERATED_BODY()

public:
    ACanvasTestGameMode() { HUDClass = ACanvasTestHUD::StaticClass(); }
};
IMPLEMENT_CLASS(ACanvasTestGameMode, AGameModeBase)

namespace
{
class HUDCanvasTest : public FWorldFixture
{
protected:
    void SetUp() override
    {
        FWorldFixture::SetUp();
        KXEngine::InstallViewHandlers(*World);
        KXEngine::StartPlay(*World, ACanvasTestGameMode::StaticClass());
        APlayerController* Controller = KXEngine::LoginLocalPlayer(*World);
        ASSERT_NE(Controller, nullptr);
        HUD = Cast<ACanvasTestHUD>(Controller->GetHUD());
        ASSERT_NE(HUD, nullptr);
    }
    void TearDown() override
    {
        KXViewport::SetSizeProvider(nullptr);
        FWorldFixture::TearDown();
    }
    int32 ListedVertices() const
    {
        const FCanvasFrame* Frame = FCanvasFrame::Find(*World);
        int32 Count = 0;
        if (Frame)
            for (const FCanvasBatch& Each : Frame->GetDrawList().Batches)
                Count += Each.Vertices.Num();
        return Count;
    }

    ACanvasTestHUD* HUD = nullptr;
};
} // namespace

TEST_F(HUDCanvasTest, TheCanvasIsLiveOnlyWhileDrawHUDRuns)
{
    const FFixedViewportSize Window(1280, 720);
    KXViewport::SetSizeProvider(&Window);
    Step();
    EXPECT_EQ(HUD->Draws, 1);
    ASSERT_NE(HUD->SeenCanvas, nullptr);
    EXPECT_EQ(HUD->SeenClip, FVector2D(1280.0, 720.0));
    EXPECT_EQ(HUD->Canvas, nullptr); // gone again once the HUD slot is over
    EXPECT_FALSE(HUD->SeenCanvas->IsDrawing());
    EXPECT_EQ(ListedVertices(), 4);

    // Drawing on a canvas kept past its pass adds nothing to the frame.
    FCanvasTileItem Late(FVector2D(0.0, 0.0), FVector2D(5.0, 5.0), FLinearColor::White);
    HUD->SeenCanvas->DrawItem(Late);
    EXPECT_EQ(ListedVertices(), 4);

    // Each frame's list replaces the last; paused, the HUD still draws.
    World->SetPaused(true);
    Step(2);
    EXPECT_EQ(HUD->Draws, 3);
    EXPECT_EQ(ListedVertices(), 4);
}

TEST_F(HUDCanvasTest, WithoutAViewportDrawHUDRunsWithNoCanvas)
{
    KXViewport::SetSizeProvider(nullptr);
    Step();
    EXPECT_EQ(HUD->Draws, 1);
    EXPECT_EQ(HUD->SeenCanvas, nullptr);
    EXPECT_EQ(ListedVertices(), 0);

    // A window that opens later gets the HUD drawn; when it goes, the list empties.
    const FFixedViewportSize Window(800, 600);
    KXViewport::SetSizeProvider(&Window);
    Step();
    EXPECT_NE(HUD->SeenCanvas, nullptr);
    EXPECT_EQ(ListedVertices(), 4);
    KXViewport::SetSizeProvider(nullptr);
    Step();
    EXPECT_EQ(HUD->SeenCanvas, nullptr);
    EXPECT_EQ(ListedVertices(), 0);
}
