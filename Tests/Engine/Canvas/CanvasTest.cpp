// The HUD's canvas: text laid out inside its measured box with DejaVu Sans
// Bold (non-ASCII glyphs included, a glyph the font lacks as a box, the box
// font when the file is missing), tile and line geometry, the drawing order
// of shadow, outline and text, the atlas running full, UTF-8 decoding, text
// measuring that reports itself unavailable without a viewport, and the
// world's HUD pass.

#include "Canvas/Canvas.h"

#include "Canvas/CanvasFrame.h"
#include "Canvas/CanvasItem.h"
#include "Canvas/Font.h"
#include "Canvas/FontCache.h"
#include "Canvas/GameViewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr const char* Quotes = "\xE2\x80\x9C"  // “
                               "\xE2\x80\x9D"  // ”
                               "\xE2\x80\x94"  // —
                               "\xC2\xB7"      // ·
                               "\xE2\x80\xA0"  // †
                               "\xE2\x80\xA6"; // …
constexpr uint32 Ideograph = 0x4E2D;           // 中: no glyph in DejaVu Sans

// Starts inside out, with each minimum at the largest double and each maximum at the lowest, so
// the first Add sets all four. With nothing added it stays inside out, and a check that it lies
// within a box passes.
struct FBounds
{
    double MinX = std::numeric_limits<double>::max();
    double MinY = std::numeric_limits<double>::max();
    double MaxX = std::numeric_limits<double>::lowest();
    double MaxY = std::numeric_limits<double>::lowest();
    void Add(const FCanvasVertex& V)
    {
        MinX = std::min(MinX, double(V.X));
        MinY = std::min(MinY, double(V.Y));
        MaxX = std::max(MaxX, double(V.X));
        MaxY = std::max(MaxY, double(V.Y));
    }
};

// The quads of a draw list, four vertices each, in drawing order.
std::vector<const FCanvasVertex*> Quads(const FCanvasDrawList& List)
{
    std::vector<const FCanvasVertex*> Out;
    // The pointers go to the first vertex of each quad inside the list's own arrays, so they hold
    // until the list is reset or drawn into again. Vertices left over after the last group of four
    // are skipped.
    for (const FCanvasBatch& Batch : List.Batches)
        for (int32 I = 0; I + 3 < Batch.Vertices.Num(); I += 4)
            Out.push_back(&Batch.Vertices[I]);
    return Out;
}

// Reads the alpha byte, the fourth of each BGRA texel, with rows stored one after another: in an
// atlas 1024 wide, texel (2, 1) is at byte (1024 + 2) * 4 + 3 = 4107. X and Y must lie inside the
// atlas.
uint8 AtlasCoverage(int32 X, int32 Y)
{
    const FCanvasImage& Atlas = FCanvasFontCache::Get().GetAtlas();
    return Atlas.Bgra[(Y * Atlas.Width + X) * 4 + 3];
}

// A canvas in a pass over a 1600 × 900 viewport, the glyph cache fresh.
class CanvasTest : public testing::Test
{
protected:
    // The glyph cache and the size provider are shared by the whole process, so each test starts
    // from an empty cache. The provider is passed by address and must be unset before Viewport
    // goes, which TearDown does.
    void SetUp() override
    {
        FCanvasFontCache::Get().Reset();
        KXViewport::SetSizeProvider(&Viewport);
        Canvas = NewObject<UCanvas>();
        Canvas->BeginDrawing(1600, 900, List);
    }
    // The font file setting is also shared, and one test points it at a missing path; setting it
    // here keeps that from reaching later tests.
    void TearDown() override
    {
        Canvas->EndDrawing();
        KXViewport::SetSizeProvider(nullptr);
        FCanvasFontCache::Get().SetFontFile("Bold", FString());
    }
    FCanvasTextItem PlainText(const FString& Text, int32 Size, const FVector2D& At) const
    {
        return FCanvasTextItem(At, Text, FCoreStyle::GetDefaultFontStyle("Bold", Size), FLinearColor::White);
    }

    FFixedViewportSize Viewport{1600, 900};
    FCanvasDrawList List;
    UCanvas* Canvas = nullptr;
};
} // namespace

TEST_F(CanvasTest, TextIsDrawnInsideItsMeasuredBox)
{
    // Without the file every glyph would be a box, and the size bounds below are about the real
    // font.
    ASSERT_TRUE(FCanvasFontCache::Get().HasFontFile("Bold"));
    struct FCase
    {
        FString Text;
        int32 Size;
        int32 Lines;
    };
    const FCase Cases[] = {{"ABCD", 15, 1},
                           {FString("Korvex ") + Quotes + " 1/2", 24, 1},
                           {"HEALTH\n\nRELOADING", 46, 3},
                           {FString(Quotes) + "\nSQUAD ORDER", 9, 2}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Text.Std());
        List.Reset();
        const FVector2D At(100.3, 50.6);
        FCanvasTextItem Item = PlainText(Case.Text, Case.Size, At);
        Canvas->DrawItem(Item);
        const FVector2D Box = Canvas->MeasureText(*Item.SlateFontInfo, Case.Text);
        EXPECT_EQ(Item.DrawnSize, Box);

        // Points at 96 dpi: a line is the font's ascent and descent, a little over 4/3 of the size.
        const double LineHeight = Box.Y / Case.Lines;
        // For size 15 the em is 15 * 4 / 3 = 20 pixels, and a line must be more than 22 and at
        // most 26 high.
        EXPECT_GT(LineHeight, 1.10 * Case.Size * 4.0 / 3.0);
        EXPECT_LE(LineHeight, 1.3 * Case.Size * 4.0 / 3.0);

        FBounds Drawn;
        for (const FCanvasVertex* Quad : Quads(List))
            for (int32 Corner = 0; Corner < 4; ++Corner)
                Drawn.Add(Quad[Corner]);
        // With no vertices the four bounds checks after this would pass on the inside-out box, so
        // an empty list has to stop the test here.
        ASSERT_FALSE(List.Batches.IsEmpty());
        EXPECT_GE(Drawn.MinX, At.X - 1.0);
        EXPECT_GE(Drawn.MinY, At.Y - 1.0);
        EXPECT_LE(Drawn.MaxX, At.X + Box.X + 1.0);
        EXPECT_LE(Drawn.MaxY, At.Y + Box.Y + 1.0);
        // The ink fills the box: the last line reaches down into the bottom line.
        EXPECT_GT(Drawn.MaxX - Drawn.MinX, 0.8 * Box.X);
        EXPECT_GT(Drawn.MaxY, At.Y + Box.Y - LineHeight);
    }
}

TEST_F(CanvasTest, NonAsciiGlyphsAreTheFontsOwnInTheAtlas)
{
    const FSlateFontInfo Font = FCoreStyle::GetDefaultFontStyle("Bold", 24);
    TArray<uint32> CodePoints;
    FCanvasFontCache::DecodeUtf8(Quotes, CodePoints);
    ASSERT_EQ(CodePoints.Num(), 6);
    FCanvasTextItem Item = PlainText(Quotes, 24, FVector2D(10.0, 10.0));
    Canvas->DrawItem(Item);
    EXPECT_EQ(Quads(List).size(), 6u);
    for (uint32 Each : CodePoints)
    {
        SCOPED_TRACE(Each);
        const FCanvasGlyph& Glyph = FCanvasFontCache::Get().FindGlyph(Font, Each);
        EXPECT_FALSE(Glyph.bMissing);
        ASSERT_GT(Glyph.Width, 0);
        int32 Inked = 0;
        for (int32 Y = 0; Y < Glyph.Height; ++Y)
            for (int32 X = 0; X < Glyph.Width; ++X)
                Inked += AtlasCoverage(Glyph.AtlasX + X, Glyph.AtlasY + Y) > 128;
        EXPECT_GT(Inked, 3);
    }
}

TEST_F(CanvasTest, AGlyphTheFontLacksIsDrawnAsABox)
{
    const FSlateFontInfo Font = FCoreStyle::GetDefaultFontStyle("Bold", 30);
    const FCanvasGlyph Box = FCanvasFontCache::Get().FindGlyph(Font, Ideograph);
    EXPECT_TRUE(Box.bMissing);
    ASSERT_GT(Box.Width, 4);
    ASSERT_GT(Box.Height, 4);
    // Two opposite corners are solid and the middle is empty: a hollow frame. The size checks
    // above keep the middle clear of the border.
    EXPECT_EQ(AtlasCoverage(Box.AtlasX, Box.AtlasY), 255);
    EXPECT_EQ(AtlasCoverage(Box.AtlasX + Box.Width - 1, Box.AtlasY + Box.Height - 1), 255);
    EXPECT_EQ(AtlasCoverage(Box.AtlasX + Box.Width / 2, Box.AtlasY + Box.Height / 2), 0);

    // Between two letters it takes its own place and samples the box.
    FCanvasTextItem Item = PlainText("a\xE4\xB8\xAD"
                                     "b",
                                     30, FVector2D(0.0, 0.0));
    // The literal above is split before the b because a hex escape takes in every hex digit that
    // follows, and b is one.
    Canvas->DrawItem(Item);
    const std::vector<const FCanvasVertex*> Drawn = Quads(List);
    ASSERT_EQ(Drawn.size(), 3u);
    const FCanvasImage& Atlas = FCanvasFontCache::Get().GetAtlas();
    // Vertex 0 is the quad's top left, and its texture coordinates are the texel position divided
    // by the atlas size.
    EXPECT_FLOAT_EQ(Drawn[1][0].U, float(Box.AtlasX) / float(Atlas.Width));
    EXPECT_FLOAT_EQ(Drawn[1][0].V, float(Box.AtlasY) / float(Atlas.Height));
    EXPECT_GT(Drawn[1][0].X, Drawn[0][1].X - 1.0f);
    EXPECT_GT(Drawn[2][0].X, Drawn[1][1].X - 1.0f);
}

TEST_F(CanvasTest, WithoutTheFontFileEveryGlyphIsABox)
{
    FCanvasFontCache::Get().SetFontFile("Bold", "/nonexistent/KorvexMissingFont.ttf");
    EXPECT_FALSE(FCanvasFontCache::Get().HasFontFile("Bold"));
    const FSlateFontInfo Font = FCoreStyle::GetDefaultFontStyle("Bold", 20);
    EXPECT_TRUE(FCanvasFontCache::Get().FindGlyph(Font, 'A').bMissing);
    // A space has no pixels to place but still moves the pen, box font or not.
    const FCanvasGlyph& Space = FCanvasFontCache::Get().FindGlyph(Font, ' ');
    EXPECT_EQ(Space.Width, 0);
    EXPECT_GT(Space.Advance, 0.0f);

    FCanvasTextItem Item = PlainText("HP 35", 20, FVector2D(5.0, 5.0));
    Canvas->DrawItem(Item);
    EXPECT_EQ(Quads(List).size(), 4u); // the space draws nothing
    EXPECT_GT(Item.DrawnSize.X, 0.0);
    EXPECT_GT(Item.DrawnSize.Y, 20.0);
}

TEST_F(CanvasTest, TilesAndLinesMakeTheirQuads)
{
    const FCanvasFontCache& Cache = FCanvasFontCache::Get();
    const FLinearColor Shade(0.2f, 0.4f, 0.6f, 0.55f);
    FCanvasTileItem Tile(FVector2D(10.0, 20.0), FVector2D(30.0, 40.0), Shade);
    Tile.BlendMode = SE_BLEND_Translucent;
    Canvas->DrawItem(Tile);
    FCanvasTileItem Solid(FVector2D(0.0, 0.0), FVector2D(2.0, 2.0), Shade); // opaque by default
    Canvas->DrawItem(Solid);
    FCanvasLineItem Line(FVector2D(0.0, 0.0), FVector2D(10.0, 0.0));
    Line.LineThickness = 2.5f;
    Line.SetColor(FLinearColor(1.0f, 0.25f, 0.2f, 1.0f));
    Canvas->DrawItem(Line);
    FCanvasLineItem Hairline(FVector2D(5.0, 5.0), FVector2D(5.0, 9.0));
    Canvas->DrawItem(Hairline);
    // From here on the items have no area or no valid position: a line without length, a tile
    // without width and a tile at NaN. None may add vertices, which leaves four items and 16
    // vertices.
    FCanvasLineItem Point(FVector2D(3.0, 3.0), FVector2D(3.0, 3.0));
    Canvas->DrawItem(Point);
    FCanvasTileItem Flat(FVector2D(3.0, 3.0), FVector2D(0.0, 7.0), Shade);
    Canvas->DrawItem(Flat);
    FCanvasTileItem Broken(FVector2D(std::nan(""), 3.0), FVector2D(4.0, 7.0), Shade);
    Canvas->DrawItem(Broken);

    // Tiles and lines sample white texels in the glyph atlas, so they share one image with the
    // glyphs and need no batch break.
    ASSERT_EQ(List.Batches.Num(), 1); // one image for everything
    const FCanvasBatch& Batch = List.Batches[0];
    EXPECT_EQ(Batch.Image, &Cache.GetAtlas());
    ASSERT_EQ(Batch.Vertices.Num(), 16);
    struct FExpect
    {
        float X, Y;
    };
    // A line runs along from its start to its end and back on the other side, offset by half the
    // thickness at right angles: for the direction (1, 0) the first side is at (0, +1.25), and for
    // (0, 1) at (-0.5, 0).
    const FExpect Corners[16] = {{10, 20},   {40, 20},    {40, 60},     {10, 60},    // the tile
                                 {0, 0},     {2, 0},      {2, 2},       {0, 2},      // the opaque tile
                                 {0, 1.25f}, {10, 1.25f}, {10, -1.25f}, {0, -1.25f}, // 2.5 thick
                                 {4.5f, 5},  {4.5f, 9},   {5.5f, 9},    {5.5f, 5}};  // 1 thick
    for (int32 I = 0; I < 16; ++I)
    {
        SCOPED_TRACE(I);
        EXPECT_FLOAT_EQ(Batch.Vertices[I].X, Corners[I].X);
        EXPECT_FLOAT_EQ(Batch.Vertices[I].Y, Corners[I].Y);
        EXPECT_FLOAT_EQ(Batch.Vertices[I].U, Cache.GetWhiteU());
        EXPECT_FLOAT_EQ(Batch.Vertices[I].V, Cache.GetWhiteV());
    }
    // Colours as they stand; an opaque item draws with alpha 1.
    EXPECT_EQ(Batch.Vertices[0].R, 0.2f);
    EXPECT_EQ(Batch.Vertices[0].G, 0.4f);
    EXPECT_EQ(Batch.Vertices[0].B, 0.6f);
    EXPECT_EQ(Batch.Vertices[0].A, 0.55f);
    // Vertex 4 opens the second tile, which has the same Shade with alpha 0.55 but kept the opaque
    // blend mode.
    EXPECT_EQ(Batch.Vertices[4].A, 1.0f);
    EXPECT_EQ(Batch.Vertices[8].G, 0.25f);
    // Each quad is two triangles over its own four vertices: index 7 is entry 1 of the second
    // quad, 1 + 4 = 5.
    const uint32 TwoTriangles[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(Batch.Indices.Num(), 24);
    for (int32 I = 0; I < 24; ++I)
        EXPECT_EQ(Batch.Indices[I], TwoTriangles[I % 6] + uint32(I / 6) * 4);
    // The white texels the tiles sample.
    const int32 WhiteX = int32(Cache.GetWhiteU() * float(Cache.GetAtlas().Width));
    const int32 WhiteY = int32(Cache.GetWhiteV() * float(Cache.GetAtlas().Height));
    // Both this texel and its neighbour up and to the left must be solid, so that a filtered read
    // near the sample point stays white.
    EXPECT_EQ(AtlasCoverage(WhiteX, WhiteY), 255);
    EXPECT_EQ(AtlasCoverage(WhiteX - 1, WhiteY - 1), 255);
}

TEST_F(CanvasTest, ShadowThenOutlineThenTextInTheirColours)
{
    const FLinearColor Cream(1.0f, 1.0f, 0.8f, 0.5f);
    FCanvasTextItem Item = PlainText("Hi", 30, FVector2D(100.0, 100.0));
    Item.SetColor(Cream);
    Item.bOutlined = true;
    // The outline and shadow alphas are both scaled by the text's own 0.5, which gives the values
    // checked below: 0.85 * 0.5 = 0.425 and 0.6 * 0.5 = 0.3.
    Item.OutlineColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.85f * Cream.A);
    Item.EnableShadow(FLinearColor(0.0f, 0.0f, 0.0f, 0.6f * Cream.A), FVector2D(1.5, 1.5));
    Canvas->DrawItem(Item);
    const std::vector<const FCanvasVertex*> Drawn = Quads(List);
    // Two letters in three passes. Each pass covers the whole text before the next begins, so
    // quads 0 and 1 are shadow, 2 and 3 outline, 4 and 5 fill, and no outline covers a neighbour's
    // fill.
    ASSERT_EQ(Drawn.size(), 6u);
    const int32 Grow = Item.GetOutlinePixels();
    EXPECT_GE(Grow, 1);
    for (int32 Glyph = 0; Glyph < 2; ++Glyph)
    {
        SCOPED_TRACE(Glyph);
        const FCanvasVertex* Shadow = Drawn[Glyph];
        const FCanvasVertex* Outline = Drawn[2 + Glyph];
        const FCanvasVertex* Fill = Drawn[4 + Glyph];
        EXPECT_FLOAT_EQ(Shadow[0].A, 0.3f);
        EXPECT_FLOAT_EQ(Outline[0].A, 0.425f);
        EXPECT_EQ(Fill[0].B, 0.8f);
        EXPECT_EQ(Fill[0].A, 0.5f);
        // The shadow is the glyph moved down and right by about the offset.
        EXPECT_NEAR(Shadow[0].X - Fill[0].X, 1.5f, 0.51f);
        // The extra half pixel is for quads that snap to whole pixels: an offset of 1.5 may come
        // out as 1 or 2.
        EXPECT_NEAR(Shadow[0].Y - Fill[0].Y, 1.5f, 0.51f);
        EXPECT_FLOAT_EQ(Shadow[2].X - Shadow[0].X, Fill[2].X - Fill[0].X);
        // The outline is the glyph grown all round.
        EXPECT_FLOAT_EQ(Outline[0].X, Fill[0].X - float(Grow));
        EXPECT_FLOAT_EQ(Outline[0].Y, Fill[0].Y - float(Grow));
        EXPECT_FLOAT_EQ(Outline[2].X, Fill[2].X + float(Grow));
        EXPECT_FLOAT_EQ(Outline[2].Y, Fill[2].Y + float(Grow));
    }
}

TEST_F(CanvasTest, CentringPlacesTheMeasuredBoxAroundThePosition)
{
    FCanvasTextItem Item = PlainText("Joining the battle\xE2\x80\xA6", 30, FVector2D(800.0, 410.0));
    Item.bCentreX = true;
    Item.bCentreY = true;
    Canvas->DrawItem(Item);
    FBounds Drawn;
    for (const FCanvasVertex* Quad : Quads(List))
        for (int32 Corner = 0; Corner < 4; ++Corner)
            Drawn.Add(Quad[Corner]);
    // The measured box is centred, not the ink, and the two differ by the space at the sides of
    // the first and last glyph; hence the 3 pixels.
    EXPECT_NEAR((Drawn.MinX + Drawn.MaxX) * 0.5, 800.0, 3.0);
    EXPECT_GE(Drawn.MinY, 410.0 - Item.DrawnSize.Y * 0.5 - 1.0);
    EXPECT_LE(Drawn.MaxY, 410.0 + Item.DrawnSize.Y * 0.5 + 1.0);
}

TEST_F(CanvasTest, AFullAtlasDrawsNothingUntilTheNextFrameMakesRoom)
{
    FCanvasFontCache& Cache = FCanvasFontCache::Get();
    // 256 points are about 341 pixels, so an atlas 1024 wide has no room for all 26 letters.
    const FSlateFontInfo Huge = FCoreStyle::GetDefaultFontStyle("Bold", 256);
    int32 Unplaced = 0;
    // A glyph that found no room is reported with Width 0 but keeps its advance.
    for (uint32 Letter = 'A'; Letter <= 'Z'; ++Letter)
        Unplaced += Cache.FindGlyph(Huge, Letter).Width == 0;
    ASSERT_GT(Unplaced, 0);
    EXPECT_EQ(Cache.GetAtlas().Width, 1024);
    const float AdvanceOfZ = Cache.FindGlyph(Huge, 'Z').Advance;
    EXPECT_GT(AdvanceOfZ, 100.0f); // measuring still knows the glyph

    const uint64 Before = Cache.GetAtlas().Revision;
    // The atlas grows here and not inside FindGlyph: texture coordinates are divided by the atlas
    // size, so growing in mid-frame would spoil quads already in the list.
    Cache.BeginFrame();
    EXPECT_EQ(Cache.GetAtlas().Width, 2048);
    // A new revision tells whoever holds a copy of the image that it has changed.
    EXPECT_NE(Cache.GetAtlas().Revision, Before);
    EXPECT_GT(Cache.FindGlyph(Huge, 'Z').Width, 0);
    EXPECT_EQ(Cache.FindGlyph(Huge, 'Z').Advance, AdvanceOfZ);
}

TEST(CanvasUtf8Test, DecodesTextAndReplacesMalformedBytes)
{
    struct FCase
    {
        const char* Bytes;
        std::vector<uint32> CodePoints;
    };
    // A malformed sequence gives one U+FFFD for each of its bytes, as decoding resumes at the very
    // next byte. So E2 80 with no third byte gives two, and F4 90 80 80, which would be 0x110000,
    // gives four.
    const FCase Cases[] = {
        {"Ab", {'A', 'b'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x80\x9C", {0x201C}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\x80z", {0xFFFD, 'z'}},                               // a lone continuation byte
        {"\xE2\x80", {0xFFFD, 0xFFFD}},                         // cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                         // an overlong '/'
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},             // a surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}}, // past U+10FFFF
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Bytes);
        TArray<uint32> Out;
        FCanvasFontCache::DecodeUtf8(Case.Bytes, Out);
        EXPECT_EQ(std::vector<uint32>(Out.GetData(), Out.GetData() + Out.Num()), Case.CodePoints);
    }
}

TEST(CanvasMeasureTest, MeasuringIsUnavailableWithoutAViewport)
{
    const FSlateFontInfo Font = FCoreStyle::GetDefaultFontStyle("Bold", 15);
    KXViewport::SetSizeProvider(nullptr);
    // Starts at (1, 1) so the check below shows that a failed measurement writes zero and does not
    // leave the old value.
    FVector2D Size(1.0, 1.0);
    EXPECT_FALSE(FSlateApplication::IsInitialized());
    EXPECT_FALSE(KXCanvas::TryMeasureText(Font, "ABCD", Size));
    EXPECT_EQ(Size, FVector2D::ZeroVector);
    EXPECT_EQ(FSlateApplication::Get().GetRenderer()->GetFontMeasureService()->Measure("ABCD", Font),
              FVector2D::ZeroVector);
    EXPECT_EQ(KXCanvas::GetLargeFont()->GetStringSize("ABCD"), 0);

    const FFixedViewportSize Window(1280, 720);
    KXViewport::SetSizeProvider(&Window);
    EXPECT_TRUE(FSlateApplication::IsInitialized());
    ASSERT_TRUE(KXCanvas::TryMeasureText(Font, "ABCD", Size));
    EXPECT_GT(Size.X, 30.0);
    EXPECT_LT(Size.X, 70.0);
    EXPECT_EQ(FSlateApplication::Get().GetRenderer()->GetFontMeasureService()->Measure("ABCD", Font, 2.0f),
              Size * 2.0);
    EXPECT_EQ(KXCanvas::MeasureTextAlways(Font, ""), FVector2D::ZeroVector);

    // A zero in one dimension is enough to count as no viewport.
    const FFixedViewportSize Collapsed(0, 720); // a minimised window
    KXViewport::SetSizeProvider(&Collapsed);
    EXPECT_FALSE(FSlateApplication::IsInitialized());
    KXViewport::SetSizeProvider(nullptr);
}

TEST(CanvasFrameTest, APassHasACanvasOnlyWithAViewportAndStartsEmpty)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    FCanvasFrame& Frame = FCanvasFrame::FindOrAdd(*World);
    EXPECT_EQ(&FCanvasFrame::FindOrAdd(*World), &Frame);

    KXViewport::SetSizeProvider(nullptr);
    EXPECT_EQ(Frame.BeginPass(*World), nullptr);
    Frame.EndPass();

    const FFixedViewportSize Window(1280, 720);
    KXViewport::SetSizeProvider(&Window);
    UCanvas* Canvas = Frame.BeginPass(*World);
    ASSERT_NE(Canvas, nullptr);
    EXPECT_EQ(Canvas->ClipX, 1280.0f);
    EXPECT_EQ(Canvas->ClipY, 720.0f);
    FCanvasTileItem Tile(FVector2D(1.0, 1.0), FVector2D(5.0, 5.0), FLinearColor::White);
    Canvas->DrawItem(Tile);
    Frame.EndPass();
    EXPECT_EQ(Frame.GetDrawList().Batches.Num(), 1);
    EXPECT_EQ(Frame.GetWidth(), 1280);

    Canvas->DrawItem(Tile); // after the pass: nothing
    EXPECT_EQ(Frame.GetDrawList().Batches[0].Vertices.Num(), 4);
    // A second pass hands back the same canvas and empties the draw list, so what the last pass
    // drew can be read until then.
    EXPECT_EQ(Frame.BeginPass(*World), Canvas);
    EXPECT_TRUE(Frame.GetDrawList().Batches.IsEmpty());
    Frame.EndPass();
    KXViewport::SetSizeProvider(nullptr);
    World->EndWorld(EEndPlayReason::Quit);
}

TEST(CanvasFrameTest, ARecordedPassDescribesEachItemItWasHanded)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    FCanvasFrame& Frame = FCanvasFrame::FindOrAdd(*World);
    const FFixedViewportSize Window(800, 600);
    KXViewport::SetSizeProvider(&Window);
    TArray<FCanvasItemRecord> Record;
    Record.Add(FCanvasItemRecord{}); // left over: the pass starts the record afresh
    // The caller owns the record and the frame is given its address, so recording is turned off
    // below before Record goes.
    Frame.SetItemRecord(&Record);

    UCanvas* Canvas = Frame.BeginPass(*World);
    ASSERT_NE(Canvas, nullptr);
    EXPECT_TRUE(Record.IsEmpty());
    const FLinearColor Half(0.2f, 0.4f, 0.6f, 0.5f);
    FCanvasTileItem Tile(FVector2D(10.0, 20.0), FVector2D(30.0, 0.0),
                         Half); // zero height: recorded all the same
    Tile.BlendMode = SE_BLEND_Translucent;
    Canvas->DrawItem(Tile);
    FCanvasLineItem Line(FVector2D(1.0, 2.0), FVector2D(50.0, 60.0));
    Line.LineThickness = 2.5f;
    Canvas->DrawItem(Line);
    const char* Text = "GRENADES \xC2\xB7 3";
    FCanvasTextItem Centred(FVector2D(400.0, 100.0), Text, FCoreStyle::GetDefaultFontStyle("Bold", 15), Half);
    Centred.bCentreX = true;
    Canvas->DrawItem(Centred);
    Frame.EndPass();
    Canvas->DrawItem(Tile); // outside the pass: neither drawn nor recorded

    // One record for each item handed over in the pass, not for each quad: the flat tile counts
    // though it has no area.
    ASSERT_EQ(Record.Num(), 3);
    EXPECT_EQ(Record[0].Kind, ECanvasItemKind::Tile);
    EXPECT_EQ(Record[0].Position, FVector2D(10.0, 20.0));
    EXPECT_EQ(Record[0].Extent, FVector2D(30.0, 0.0));
    EXPECT_EQ(Record[0].Color, Half);
    EXPECT_EQ(Record[0].BlendMode, SE_BLEND_Translucent);
    EXPECT_EQ(Record[1].Kind, ECanvasItemKind::Line);
    // For a line Extent is the end point, not a size; for a tile it is the size.
    EXPECT_EQ(Record[1].Extent, FVector2D(50.0, 60.0));
    EXPECT_EQ(Record[1].Thickness, 2.5f);
    EXPECT_EQ(Record[1].BlendMode, SE_BLEND_Opaque);
    const FVector2D Size = Canvas->MeasureText(FCoreStyle::GetDefaultFontStyle("Bold", 15), Text);
    EXPECT_EQ(Record[2].Kind, ECanvasItemKind::Text);
    EXPECT_EQ(Record[2].Text, FString(Text));
    EXPECT_EQ(Record[2].FontSize, 15);
    EXPECT_EQ(Record[2].Extent, Size);
    // The recorded position is the top left after centring, so it has moved by half the measured
    // width; Y is untouched because bCentreY is off.
    EXPECT_EQ(Record[2].Position, FVector2D(400.0 - Size.X / 2.0, 100.0)); // where it was drawn
    EXPECT_EQ(Record[2].BlendMode, SE_BLEND_Translucent);

    Frame.SetItemRecord(nullptr);
    Frame.BeginPass(*World);
    Frame.EndPass();
    // Had the frame still held the record, BeginPass would have emptied it and this would be 0.
    EXPECT_EQ(Record.Num(), 3); // no longer kept
    KXViewport::SetSizeProvider(nullptr);
    World->EndWorld(EEndPlayReason::Quit);
}
