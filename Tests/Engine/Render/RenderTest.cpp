// Rendered offscreen through SDL's offscreen driver, checked by pixel: where
// things appear, which side of them shows, who sees them, what their
// materials make of them, and what a screenshot delivers.

#include "RenderTestSupport.h"

#include "Canvas/CanvasDrawList.h"
#include "Core/Image.h"

#include <cstring>

namespace
{
using namespace KXRenderTest;

// The sum runs from 0 to 765, so this leaves a little room above pure black.
constexpr int32 Dark = 30; // brightness (R + G + B) below which a pixel counts as background

class FRenderTest : public FRenderFixture
{
};

UMaterialInterface* TestLit()
{
    return KXRender::LoadMaterial("/Game/Materials/KX_TestLit.KX_TestLit");
}

// A canvas tile over the pixels [X0, X1) x [0, H), in one colour.
FCanvasBatch Tile(float X0, float X1, const FCanvasImage* Image, float Alpha)
{
    FCanvasBatch Batch;
    Batch.Image = Image;
    const float H = float(ViewHeight);
    // Each row is x, y, u, v, going round from the top left corner, with y and v growing downward.
    const float Corners[4][4] = {{X0, 0, 0, 0}, {X1, 0, 1, 0}, {X1, H, 1, 1}, {X0, H, 0, 1}};
    for (const auto& Corner : Corners)
    {
        FCanvasVertex Vertex;
        Vertex.X = Corner[0];
        Vertex.Y = Corner[1];
        Vertex.U = Corner[2];
        Vertex.V = Corner[3];
        // Only alpha is set. The colour channels keep the vertex's defaults, so a tile without an
        // image comes out white.
        Vertex.A = Alpha;
        Batch.Vertices.Add(Vertex);
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    Batch.Indices = {0, 1, 2, 0, 2, 3};
    return Batch;
}

// A full-viewport white tile for the canvas pass.
FCanvasDrawList WhiteOverlay()
{
    FCanvasDrawList List;
    List.Batches.Add(Tile(0, float(ViewWidth), nullptr, 1.0f));
    return List;
}
} // namespace

TEST_F(FRenderTest, ALitBoxAppearsWhereItProjectsWithItsSunSideBrighter)
{
    // A 2 m box 6 m ahead, turned 45 degrees so two faces look at the camera;
    // the sun travels toward +Y and down, lighting the face on the left (-Y).
    AActor* Box = SpawnActor("Box");
    const FVector Centre(600, 0, 0);
    AddMesh(Box, BoxMesh(100.0), TestLit(), FTransform(FRotator(0, 45, 0), Centre));
    ADirectionalLight* Sun = World->SpawnActor<ADirectionalLight>(FVector::ZeroVector, FRotator(-30, 90, 0));
    Sun->GetLightComponent()->SetIntensity(3.0f);

    const FImage Image = Render();
    ASSERT_EQ(Image.Width, ViewWidth);
    // A face centre lies 100 from the box's centre along its normal. Turned by 45 degrees, that is
    // 100 * 0.7071 = 70.7 along both X and Y, so the two points below are the centres of the faces
    // turned to the camera.
    const double Half = 100.0 * 0.70710678;
    const FColor SunSide = Image.At(Project(Centre + FVector(-Half, -Half, 0)));
    const FColor ShadeSide = Image.At(Project(Centre + FVector(-Half, Half, 0)));
    // The sun is behind this face, so what lights it is the ambient light, and that must still
    // lift it clear of the background.
    EXPECT_GT(Brightness(ShadeSide), Dark) << Describe(ShadeSide);
    EXPECT_GT(Brightness(SunSide), Brightness(ShadeSide) + 60)
        << Describe(SunSide) << " vs " << Describe(ShadeSide);

    // Just inside and just outside its outline.
    EXPECT_GT(Brightness(Image.At(Project(Centre + FVector(-Half, -Half, 90)))), Dark);
    // The box ends at Z = 100, so 90 hits the face and 125 passes over it. Sideways its corners
    // reach Y = 141 at a depth of 600, a slope of 0.24, while 175 at a depth of 529 has a slope of
    // 0.33 and misses.
    EXPECT_LT(Brightness(Image.At(Project(Centre + FVector(-Half, -Half, 125)))), Dark);
    EXPECT_LT(Brightness(Image.At(Project(Centre + FVector(-Half, 175, 0)))), Dark);
    EXPECT_LT(Brightness(Image.At(Project(Centre + FVector(-Half, -175, 0)))), Dark);
}

TEST_F(FRenderTest, AOneSidedQuadShowsOnlyFromItsNormalsSide)
{
    struct FCase
    {
        bool bFlipProducer;
        FVector Scale;
        const char* Name;
    };
    // The visible side must not depend on how the triangles were produced: AddTriangleByRule
    // settles the order from the normals. A negative scale on one axis reverses the winding on
    // screen, which the renderer has to make up for.
    const FCase Cases[] = {
        {false, FVector(1, 1, 1), "producer order as written"},
        {true, FVector(1, 1, 1), "producer order reversed"},
        {false, FVector(1, -1, 1), "mirrored by its component"},
    };
    const FVector At(300, 0, 0);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        AActor* Holder = SpawnActor("Quad");
        AddMesh(Holder, FacingQuad(100.0, Case.bFlipProducer), Unlit(FLinearColor(1, 1, 1)),
                FTransform(FQuat::Identity, At, Case.Scale));

        FRenderView Front;
        SetView(Front);
        EXPECT_GT(Brightness(Render().At(ViewWidth / 2, ViewHeight / 2)), 300);

        // Stands 300 beyond the quad and looks back at it, so the same centre pixel now faces its
        // rear.
        FRenderView Behind;
        Behind.Location = FVector(600, 0, 0);
        Behind.Rotation = FRotator(0, 180, 0);
        SetView(Behind);
        EXPECT_LT(Brightness(Render().At(ViewWidth / 2, ViewHeight / 2)), Dark);
        // Every case puts its quad at the same place, so one left behind would show through in the
        // next case's pictures.
        Holder->Destroy();
    }
}

TEST_F(FRenderTest, OwnerOnlySeeAndOwnerNoSeeFollowTheViewsOwnerChain)
{
    // Ownership runs from Controller to Pawn to Weapon. The view belongs to Pawn, so a component
    // counts as the viewer's own if its actor is Pawn or is owned by it. Controller is above Pawn
    // in the chain and does not count.
    AActor* Controller = SpawnActor("Controller");
    AActor* Pawn = SpawnActor("Pawn", Controller);
    AActor* Weapon = SpawnActor("Weapon", Pawn);
    AActor* Stranger = SpawnActor("Stranger");
    FRenderView Eyes;
    Eyes.ViewActor = Pawn;
    SetView(Eyes);

    struct FCase
    {
        AActor* Owner;
        bool bOnlyOwnerSee;
        bool bOwnerNoSee;
        bool bSeen;
        const char* Name;
    };
    const FCase Cases[] = {
        {Stranger, false, false, true, "plain, a stranger's"},
        {Pawn, true, false, true, "owner-only, on the view actor"},
        {Weapon, true, false, true, "owner-only, on an actor the view actor owns"},
        {Stranger, true, false, false, "owner-only, a stranger's"},
        {Controller, true, false, false, "owner-only, on the view actor's owner"},
        {Pawn, false, true, false, "owner-no-see, on the view actor"},
        {Weapon, false, true, false, "owner-no-see, on an actor the view actor owns"},
        {Stranger, false, true, true, "owner-no-see, a stranger's"},
    };
    constexpr int32 Count = sizeof(Cases) / sizeof(Cases[0]);
    TArray<FVector> Places;
    for (int32 I = 0; I < Count; ++I)
    {
        // Centres the row on Y = 0 whatever the number of cases: eight quads stand from -315 to
        // 315. They are 60 wide and 90 apart, so no quad covers another's centre.
        const FVector At(400, (I - (Count - 1) * 0.5) * 90.0, 0);
        UStaticMeshComponent* Quad =
            AddMesh(Cases[I].Owner, FacingQuad(60.0), Unlit(FLinearColor(1, 1, 1)), FTransform(At));
        // Both flags are set after AddMesh has registered the component, so they have to take
        // effect on a component already in the world.
        Quad->SetOnlyOwnerSee(Cases[I].bOnlyOwnerSee);
        Quad->SetOwnerNoSee(Cases[I].bOwnerNoSee);
        Places.Add(At);
    }
    const FImage Image = Render();
    for (int32 I = 0; I < Count; ++I)
    {
        SCOPED_TRACE(Cases[I].Name);
        EXPECT_EQ(Brightness(Image.At(Project(Places[I]))) > 300, Cases[I].bSeen);
    }

    // Without a view actor nobody owns the view.
    SetView(FRenderView());
    const FImage Anyone = Render();
    for (int32 I = 0; I < Count; ++I)
    {
        SCOPED_TRACE(Cases[I].Name);
        // With no viewer to match, the four owner-only quads vanish, even those of Pawn and
        // Weapon, and the three owner-no-see quads all show, as does the plain one.
        EXPECT_EQ(Brightness(Anyone.At(Project(Places[I]))) > 300, !Cases[I].bOnlyOwnerSee);
    }
}

TEST_F(FRenderTest, AnInstancedComponentDrawsAllItsInstancesInOneDraw)
{
    AActor* Host = SpawnActor("Host");
    auto* Pool = NewObject<UInstancedStaticMeshComponent>(Host);
    Host->SetRootComponent(Pool);
    Pool->SetStaticMesh(FacingQuad(50.0));
    Pool->SetMaterial(0, Unlit(FLinearColor(1, 1, 1)));
    // Sets how many floats each instance carries, and comes before SetCustomData writes three of
    // them per instance.
    Pool->SetNumCustomDataFloats(3);
    Pool->RegisterComponent();
    const FLinearColor Tints[5] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}};
    TArray<FVector> Places;
    for (int32 I = 0; I < 5; ++I)
    {
        Places.Add(FVector(400, (I - 2) * 80.0, 0));
        Pool->AddInstance(FTransform(Places.Last()), true);
        Pool->SetCustomData(I, {Tints[I].R, Tints[I].G, Tints[I].B});
    }
    // One refresh after the loop covers all five instances and their custom data.
    Pool->MarkRenderStateDirty();

    const FImage Image = Render();
    // Five quads but one draw: the count would rise if instances were drawn one by one.
    EXPECT_EQ(Renderer->GetStats().SceneDraws, 1);
    for (int32 I = 0; I < 5; ++I)
    {
        SCOPED_TRACE(I);
        const FColor Pixel = Image.At(Project(Places[I]));
        // The material is white, so the tint comes from the custom floats alone. Each channel is
        // checked by itself; instance 3, for example, must have red and green but no blue.
        EXPECT_EQ(Pixel.R > 128, Tints[I].R > 0.5f) << Describe(Pixel);
        EXPECT_EQ(Pixel.G > 128, Tints[I].G > 0.5f) << Describe(Pixel);
        EXPECT_EQ(Pixel.B > 128, Tints[I].B > 0.5f) << Describe(Pixel);
    }

    // A move without a refresh shows after the one refresh that follows.
    const FTransform Parked(FQuat::Identity, FVector(0, 0, -100000), FVector(0.0001));
    // The fourth argument, false, holds back the refresh, so the next picture must still show
    // instance 0 where it was.
    ASSERT_TRUE(Pool->UpdateInstanceTransform(0, Parked, true, false, true));
    // Instance 0 is pure red, with a brightness of about 255 at most, so the limit of 300 used for
    // white quads would not fit here.
    EXPECT_GT(Brightness(Render().At(Project(Places[0]))), 100);
    Pool->MarkRenderStateDirty();
    EXPECT_LT(Brightness(Render().At(Project(Places[0]))), Dark);
}

TEST_F(FRenderTest, InputsAMaterialDoesNotGetReadTheirDefaults)
{
    // No vertex colours (white) and no instancing (custom floats 1) on the
    // left; an instanced copy with no custom floats on the right: the same
    // white as the colour asked for.
    AActor* Host = SpawnActor("Host");
    UMaterialInterface* White = Unlit(FLinearColor(1, 1, 1));
    AddMesh(Host, FacingQuad(60.0), White, FTransform(FVector(400, -60, 0)));
    auto* Pool = NewObject<UInstancedStaticMeshComponent>(Host);
    Pool->SetStaticMesh(FacingQuad(60.0));
    Pool->SetMaterial(0, White);
    // SetNumCustomDataFloats is not called on this pool, so its instance carries no custom values
    // for the material to read.
    Pool->RegisterComponent();
    Pool->AddInstance(FTransform(FVector(400, 60, 0)), true);

    const FImage Image = Render();
    const FColor Plain = Image.At(Project(FVector(400, -60, 0)));
    const FColor Instanced = Image.At(Project(FVector(400, 60, 0)));
    EXPECT_GT(Plain.R, 200);
    EXPECT_EQ(Plain.R, Plain.G);
    EXPECT_EQ(Plain.G, Plain.B);
    // Exact equality is meant: both quads use one unlit material, so any difference would come
    // from an input that was filled in differently.
    EXPECT_EQ(Plain, Instanced) << Describe(Plain) << " vs " << Describe(Instanced);
}

TEST_F(FRenderTest, AMaterialInstanceParameterChangeShowsAtTheNextFrame)
{
    AActor* Host = SpawnActor("Host");
    UMaterialInstanceDynamic* Material = Unlit(FLinearColor(1, 0, 0));
    AddMesh(Host, FacingQuad(100.0), Material, FTransform(FVector(300, 0, 0)));
    const int32 X = ViewWidth / 2, Y = ViewHeight / 2;

    FColor Pixel = Render().At(X, Y);
    EXPECT_TRUE(Pixel.R > 200 && Pixel.G < 30 && Pixel.B < 30) << Describe(Pixel);

    // Nothing is registered again or marked dirty; the renderer has to pick up the new value by
    // itself.
    Material->SetVectorParameterValue("Color", FLinearColor(0, 1, 0));
    Pixel = Render().At(X, Y);
    EXPECT_TRUE(Pixel.G > 200 && Pixel.R < 30 && Pixel.B < 30) << Describe(Pixel);

    // A texture parameter: a blue texture under a white colour.
    Material->SetVectorParameterValue("Color", FLinearColor(1, 1, 1));
    // Four pixels of a 2 x 2 texture in B, G, R, A byte order, so 255, 0, 0, 255 is opaque blue.
    // The colour had to go back to white first, because it multiplies the texture, and green times
    // blue would be black.
    TArray<uint8> Blue;
    for (int32 I = 0; I < 4; ++I)
        Blue.Append(TArray<uint8>{255, 0, 0, 255});
    UTexture2D* Texture =
        UTexture2D::CreateTransient(2, 2, PF_B8G8R8A8, NAME_None, Blue.GetData(), Blue.Num());
    Material->SetTextureParameterValue("Tex", Texture);
    Pixel = Render().At(X, Y);
    EXPECT_TRUE(Pixel.B > 200 && Pixel.R < 30 && Pixel.G < 30) << Describe(Pixel);
}

TEST_F(FRenderTest, ABrokenShaderDrawsAsTheDefaultMaterial)
{
    const KXTest::fs::path Dir = KXTest::MakeScratchDir();
    KXTest::WriteBytes(
        Dir / "Materials" / "KX_TestBroken.kxmat",
        "shading unlit\nsurface\nvoid Surface(inout FSurface S)\n{\n    S.Emissive = Nowhere;\n}\n");
    // The scratch directory is needed only while the file is loaded. The usual one is put back at
    // once, so that later loads find the game's materials.
    FPaths::SetProjectContentDir(FString(Dir.string() + "/"));
    UMaterial* Broken = KXRender::LoadMaterial("/Game/Materials/KX_TestBroken.KX_TestBroken");
    FPaths::SetProjectContentDir(SourceContentDir());
    ASSERT_NE(Broken, nullptr);
    ASSERT_FALSE(Broken->IsBroken()); // it parses; its code does not compile

    AActor* Host = SpawnActor("Host");
    AddMesh(Host, FacingQuad(60.0), UMaterial::GetDefaultMaterial(), FTransform(FVector(400, -90, 0)));
    // The quad uses an instance rather than the broken material itself, so the fallback must also
    // work through a parent.
    AddMesh(Host, FacingQuad(60.0), UMaterialInstanceDynamic::Create(Broken, Host),
            FTransform(FVector(400, 0, 0)));
    AddMesh(Host, FacingQuad(60.0), nullptr, FTransform(FVector(400, 90, 0)));
    // Listens from just before the frame, because the shader is compiled when it is first drawn
    // and not when the file is loaded.
    FNoteCapture Notes;
    const FImage Image = Render();

    const FColor Default = Image.At(Project(FVector(400, -90, 0)));
    // Without this check, three quads that failed to draw would compare equal as black.
    EXPECT_GT(Brightness(Default), Dark);
    EXPECT_EQ(Image.At(Project(FVector(400, 0, 0))), Default);
    EXPECT_EQ(Image.At(Project(FVector(400, 90, 0))), Default); // an empty slot
    EXPECT_TRUE(Notes.Contains("KX_TestBroken: shader did not compile"))
        << testing::PrintToString(Notes.Notes);
    // The undeclared name comes from the compiler's own message, so the note must pass that text
    // on.
    EXPECT_TRUE(Notes.Contains("Nowhere"));
    KXTest::RemoveScratchDir(Dir);
}

TEST_F(FRenderTest, APointLightLightsWithinItsRadiusOnly)
{
    AActor* Host = SpawnActor("Host");
    AddMesh(Host, FacingQuad(200.0), TestLit(), FTransform(FVector(400, 0, 0)));
    APointLight* Lamp = World->SpawnActor<APointLight>(FVector(300, 0, 0), FRotator::ZeroRotator);
    UPointLightComponent* Light = Lamp->PointLightComponent;
    // The falloff exponent set next applies only when the inverse-square law is off.
    Light->bUseInverseSquaredFalloff = false;
    Light->SetLightFalloffExponent(2.0f);
    Light->SetIntensity(8.0f * 3.1415927f);
    Light->SetAttenuationRadius(150.0f);
    const int32 X = ViewWidth / 2, Y = ViewHeight / 2;

    const int32 Lit = Brightness(Render().At(X, Y));
    // The lamp stands at X = 300 and the quad at X = 400. A radius of 150 reaches it and 90 does
    // not, not even at the centre, which is the quad's nearest point.
    Light->SetAttenuationRadius(90.0f); // the quad is 100 cm away
    const int32 Beyond = Brightness(Render().At(X, Y));
    // The radius goes back to 150 so that only the visibility flag can be what turns the light
    // off.
    Light->SetAttenuationRadius(150.0f);
    Light->SetVisibility(false);
    const int32 Hidden = Brightness(Render().At(X, Y));

    EXPECT_GT(Lit, Beyond + 100) << Lit << " vs " << Beyond;
    // Exact equality: past its radius the light must add nothing at all, not merely very little.
    EXPECT_EQ(Beyond, Hidden);
    EXPECT_GT(Hidden, Dark); // the ambient light alone
}

TEST_F(FRenderTest, AScreenshotDeliversTheFramesPixelsWithOrWithoutTheHUD)
{
    AActor* Host = SpawnActor("Host");
    AddMesh(Host, FacingQuad(100.0), Unlit(FLinearColor(1, 0, 0)), FTransform(FVector(300, 0, 0)));
    const FCanvasDrawList Overlay = WhiteOverlay();
    // The renderer is given a pointer, so Overlay must stay alive and unchanged until it is
    // replaced by null further down.
    Renderer->SetCanvasDrawList(&Overlay);

    FString NameDuringEvent;
    int32 Events = 0;
    // A second listener beside the one that Render adds and removes for itself. It captures locals
    // by reference and so must be removed before the test returns.
    const FDelegateHandle Handle = FScreenshotRequest::OnScreenshotCaptured().AddLambda(
        [&](int32, int32, const TArray<FColor>&)
        {
            NameDuringEvent = FScreenshotRequest::GetFilename();
            ++Events;
        });

    World->Tick(KXTest::FrameSeconds); // no request: no event
    EXPECT_EQ(Events, 0);

    const FImage Scene = Render(false);
    EXPECT_EQ(Events, 1);
    // The file name can still be read while the event runs, and the request is over once the tick
    // has returned.
    EXPECT_EQ(NameDuringEvent, "frame.png");
    EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
    ASSERT_EQ(Scene.Pixels.Num(), ViewWidth * ViewHeight);
    const FColor Centre = Scene.At(ViewWidth / 2, ViewHeight / 2);
    EXPECT_TRUE(Centre.R > 200 && Centre.G < 30) << Describe(Centre);
    // This corner lies outside the quad, so the white overlay would show here if the HUD had
    // slipped into the picture.
    EXPECT_LT(Brightness(Scene.At(2, 2)), Dark);
    for (const FColor& Pixel : Scene.Pixels)
        ASSERT_EQ(Pixel.A, 255);

    // The game writes the frame as a PNG; it decodes back to the same pixels.
    TArray<uint8> Png;
    // FColor is stored as B, G, R, A, so the pixels pass as raw bytes: 200 * 150 pixels at 4 bytes
    // each make 120000.
    ASSERT_TRUE(KXImage::EncodePng(Scene.Width, Scene.Height,
                                   reinterpret_cast<const uint8*>(Scene.Pixels.GetData()),
                                   int64(Scene.Pixels.Num()) * 4, ERGBFormat::BGRA, Png));
    KXImage::FImage Decoded;
    ASSERT_TRUE(KXImage::DecodePng(Png.GetData(), Png.Num(), ERGBFormat::BGRA, Decoded));
    ASSERT_EQ(Decoded.Width, Scene.Width);
    ASSERT_EQ(Decoded.Height, Scene.Height);
    EXPECT_EQ(0, std::memcmp(Decoded.Pixels.GetData(), Scene.Pixels.GetData(), Decoded.Pixels.Num()));

    const FImage WithHud = Render(true);
    // The overlay covers the whole picture, the corner and the red quad alike, so both points are
    // pure white.
    EXPECT_EQ(Brightness(WithHud.At(2, 2)), 3 * 255);
    EXPECT_EQ(Brightness(WithHud.At(ViewWidth / 2, ViewHeight / 2)), 3 * 255);

    // The picture is top row first: a quad up high shows in the top rows.
    Renderer->SetCanvasDrawList(nullptr);
    AddMesh(Host, FacingQuad(40.0), Unlit(FLinearColor(0, 0, 1)), FTransform(FVector(300, 0, 200)));
    const FImage Upright = Render();
    const FVector2D High = Project(FVector(300, 0, 200));
    // The quad must land in the top quarter, above row 37.5 of 150. If the rows came bottom first,
    // this position would read the background instead of blue.
    EXPECT_LT(High.Y, ViewHeight / 4.0);
    EXPECT_GT(Upright.At(High).B, 200);
    FScreenshotRequest::OnScreenshotCaptured().Remove(Handle);
}

TEST_F(FRenderTest, TheCanvasBlendsItsImagesOverTheSceneAsTheyStand)
{
    FCanvasImage Image;
    Image.Width = 2;
    Image.Height = 2;
    Image.Revision = 1;
    for (int32 I = 0; I < 4; ++I)
        Image.Bgra.Append(TArray<uint8>{200, 100, 50, 255});
    FCanvasDrawList List;
    // Covers columns 0 to 99 at half alpha over a black scene, so the bytes 200, 100, 50 should
    // come out as 100, 50, 25. The checks allow 1 for rounding.
    List.Batches.Add(Tile(0, ViewWidth / 2.0f, &Image, 0.5f));
    FCanvasBatch Malformed = Tile(ViewWidth / 2.0f, float(ViewWidth), nullptr, 1.0f);
    // The tile has vertices 0 to 3. One bad index drops the whole batch, including its two good
    // triangles, so the right half stays black and just one canvas draw is counted.
    Malformed.Indices.Add(7); // names no vertex: the batch draws nothing
    List.Batches.Add(Malformed);
    Renderer->SetCanvasDrawList(&List);

    const FImage Frame = Render(true);
    const FColor Left = Frame.At(ViewWidth / 4, ViewHeight / 2);
    EXPECT_NEAR(Left.B, 100, 1) << Describe(Left);
    EXPECT_NEAR(Left.G, 50, 1) << Describe(Left);
    EXPECT_NEAR(Left.R, 25, 1) << Describe(Left);
    EXPECT_EQ(Brightness(Frame.At(ViewWidth * 3 / 4, ViewHeight / 2)), 0);
    EXPECT_EQ(Renderer->GetStats().CanvasDraws, 1);

    // A new revision of the image is uploaded again.
    Image.Bgra = TArray<uint8>(std::vector<uint8>(16, 0));
    // Sets every fourth byte, the alpha, which makes the new image opaque black.
    for (int32 I = 0; I < 4; ++I)
        Image.Bgra[I * 4 + 3] = 255;
    // The batch still points at the same image object, so the revision number is what tells the
    // renderer that its bytes changed. With the old upload still in use, the pixel would sum to
    // 175 rather than 0.
    ++Image.Revision;
    EXPECT_EQ(Brightness(Render(true).At(ViewWidth / 4, ViewHeight / 2)), 0);
}

TEST_F(FRenderTest, TheMeshPositionTurnsWithItsComponent)
{
    // Red where the mesh's own y is positive, green elsewhere: turned half a
    // turn about the view axis, the quad shows its red half on the other side.
    const KXTest::fs::path Dir = KXTest::MakeScratchDir();
    KXTest::WriteBytes(
        Dir / "Materials" / "KX_TestMeshSide.kxmat",
        "shading unlit\nsurface\nvoid Surface(inout FSurface S)\n{\n"
        "    S.Emissive = S.MeshPosition.y > 0.0 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);\n}\n");
    // Swapped only for this load, then put back, since the tests' other materials live in the
    // source content.
    FPaths::SetProjectContentDir(FString(Dir.string() + "/"));
    UMaterial* Side = KXRender::LoadMaterial("/Game/Materials/KX_TestMeshSide.KX_TestMeshSide");
    FPaths::SetProjectContentDir(SourceContentDir());
    ASSERT_NE(Side, nullptr);

    AActor* Host = SpawnActor("Host");
    UStaticMeshComponent* Quad =
        AddMesh(Host, FacingQuad(100.0), UMaterialInstanceDynamic::Create(Side, Host),
                FTransform(FVector(400, 0, 0)));
    // The quad reaches from Y = -50 to 50, so Y = 30 lies well inside the half where the mesh's
    // own y is positive.
    const FVector Right(400, 30, 0);
    const FColor Upright = Render().At(Project(Right));
    EXPECT_TRUE(Upright.R > 200 && Upright.G < 30) << Describe(Upright);
    // A half turn about X maps y to -y, so the world point at Y = 30 now shows the mesh's y = -30
    // and turns green. A shader fed the world position would stay red. The normal lies along X and
    // is unchanged, so the quad still faces the camera.
    Quad->SetRelativeRotation(FQuat(FVector(1, 0, 0), 3.14159265358979));
    const FColor Turned = Render().At(Project(Right));
    EXPECT_TRUE(Turned.G > 200 && Turned.R < 30) << Describe(Turned);
    KXTest::RemoveScratchDir(Dir);
}
