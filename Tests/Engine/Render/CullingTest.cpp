// Culling changes no pixel: a small yard drawn with culling off and on from
// several views; instances and components that move in and out of view;
// a cluster of casters across two shadow cascades; a pool that writes its
// instances every frame. Rendered offscreen and checked by pixel.

#include "RenderTestSupport.h"

#include "Core/FileHelper.h"
#include "Core/Image.h"
#include "Render/Atmosphere.h"
#include "Render/RenderDevice.h"

#include <cstdlib>
#include <random>

namespace
{
using namespace KXRenderTest;

constexpr int32 Dark = 30;           // brightness (R + G + B) below which a pixel counts as background
constexpr double YardHalf = 3000.0;  // centimetres
constexpr int32 GrassPerPatch = 300; // instances in each of the grass components

UMaterialInterface* Lit(const FLinearColor& Color)
{
    UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(
        KXRender::LoadMaterial("/Game/Materials/KX_TestLit.KX_TestLit"), nullptr);
    Instance->SetVectorParameterValue("Color", Color);
    return Instance;
}

UMaterialInterface* Blended()
{
    return KXRender::LoadMaterial("/Game/Materials/KX_UnlitTrans.KX_UnlitTrans");
}

UStaticMesh* GroundMesh(double Size)
{
    FMeshDescription Description;
    AddQuad(Description, FVector::ZeroVector, FVector::UpVector, Size);
    return MakeMesh(Description);
}

// The pixels differing between two pictures of one size.
int32 CountDifferences(const FImage& A, const FImage& B)
{
    if (A.Width != B.Width || A.Height != B.Height)
        return -1;
    int32 Count = 0;
    for (int32 I = 0; I < A.Pixels.Num(); ++I)
        Count += A.Pixels[I] != B.Pixels[I] ? 1 : 0;
    return Count;
}

int32 TotalTriangles(const FRenderStats& Stats)
{
    int32 Sum = Stats.Triangles;
    for (int32 Each : Stats.CascadeTriangles)
        Sum += Each;
    return Sum;
}

class FCullingTest : public FRenderFixture
{
protected:
    FImage RenderWith(bool bCulling, FRenderStats* OutStats = nullptr)
    {
        Renderer->GetSettings().bCulling = bCulling;
        FImage Image = Render();
        if (OutStats)
            *OutStats = Renderer->GetStats();
        return Image;
    }

    UInstancedStaticMeshComponent* AddPool(AActor* Owner, UStaticMesh* Mesh, UMaterialInterface* Material,
                                           int32 CustomFloats = 0)
    {
        auto* Pool = NewObject<UInstancedStaticMeshComponent>(Owner);
        Pool->SetStaticMesh(Mesh);
        Pool->SetMaterial(0, Material);
        Pool->SetNumCustomDataFloats(CustomFloats);
        Pool->RegisterComponent();
        return Pool;
    }

    ADirectionalLight* AddSun(const FRotator& Direction, int32 Cascades, float Distance)
    {
        ADirectionalLight* Sun = World->SpawnActor<ADirectionalLight>(FVector::ZeroVector, Direction);
        Sun->GetComponent()->SetIntensity(3.0f);
        Sun->GetComponent()->SetDynamicShadowDistanceMovableLight(Distance);
        Sun->GetComponent()->SetDynamicShadowCascades(Cascades);
        Sun->GetComponent()->SetCascadeDistributionExponent(1.0f);
        return Sun;
    }

    // A yard 60 m across: ground tiles, walls, grass and grit scattered in
    // instanced components with their own colours, a blended pool whose
    // sprites overlap in two cells, a prop only its owner sees and one its owner does not
    // see (the view's actor, which still casts), the sun with four
    // cascades, fog and the sky.
    void BuildYard()
    {
        std::mt19937 Rng(5);
        std::uniform_real_distribution<double> Across(-YardHalf, YardHalf);
        std::uniform_real_distribution<double> Unit(0.0, 1.0);
        AActor* Host = SpawnActor("Yard");
        for (int32 I = 0; I < 16; ++I)
            AddMesh(Host, GroundMesh(1500.0), Lit(FLinearColor(0.2f, 0.3f, 0.1f)),
                    FTransform(FVector(-2250.0 + (I % 4) * 1500.0, -2250.0 + (I / 4) * 1500.0, 0)));
        for (int32 I = 0; I < 12; ++I)
            AddMesh(Host, BoxMesh(80.0), Lit(FLinearColor(0.6f, 0.5f, 0.4f)),
                    FTransform(FRotator(0, Unit(Rng) * 90.0, 0), FVector(Across(Rng), Across(Rng), 80.0),
                               FVector(2.0, 0.3, 1.5)));
        for (int32 K = 0; K < 4; ++K)
        {
            UInstancedStaticMeshComponent* Grass =
                AddPool(Host, BoxMesh(4.0), Lit(FLinearColor(0.8f, 0.8f, 0.8f)), 3);
            Grass->SetCastShadow(K % 2 == 0);
            TArray<FTransform> Places;
            for (int32 I = 0; I < GrassPerPatch; ++I)
                Places.Add(FTransform(FRotator(0, Unit(Rng) * 360.0, 0),
                                      FVector(Across(Rng), Across(Rng), 12.0),
                                      FVector(1.0, 1.0, 3.0 + Unit(Rng) * 3.0)));
            Grass->AddInstances(Places, false, true);
            for (int32 I = 0; I < GrassPerPatch; ++I)
                Grass->SetCustomData(I, {float(Unit(Rng)), float(Unit(Rng)), float(Unit(Rng))});
            Grass->MarkRenderStateDirty();
        }
        UInstancedStaticMeshComponent* Sprites = AddPool(Host, FacingQuad(120.0), Blended(), 4);
        Sprites->SetCastShadow(false);
        for (int32 I = 0; I < 40; ++I)
        {
            Sprites->AddInstance( // alternately near and far: drawn in any other order, they blend otherwise
                FTransform(FVector(-1500.0 + (I % 2) * 500.0 + I * 5.0, (I % 5) * 30.0 - 60.0, 150.0)), true);
            Sprites->SetCustomData(I, {float(I % 2), float(I % 3) * 0.5f, 1.0f, 0.5f});
        }
        Sprites->MarkRenderStateDirty();

        Viewer = SpawnActor("Viewer");
        AddMesh(SpawnActor("Mine", Viewer), BoxMesh(60.0), Lit(FLinearColor(1, 0, 0)),
                FTransform(FVector(-1800, 300, 60)))
            ->SetOnlyOwnerSee(true);
        AddMesh(Viewer, BoxMesh(60.0), Lit(FLinearColor(0, 0, 1)), FTransform(FVector(-1900, -200, 200)))
            ->SetOwnerNoSee(true);
        AddMesh(Host, BoxMesh(100.0),
                UMaterialInstanceDynamic::Create(
                    KXRender::LoadMaterial("/Game/Materials/KX_TestSky.KX_TestSky"), nullptr),
                FTransform(FQuat::Identity, FVector::ZeroVector, FVector(4000.0)))
            ->SetCastShadow(false);

        AddSun(FRotator(-58, 32, 0), 4, 11000.0f);
        AExponentialHeightFog* Fog =
            World->SpawnActor<AExponentialHeightFog>(FVector::ZeroVector, FRotator::ZeroRotator);
        Fog->GetComponent()->SetFogDensity(0.11f);
        Fog->GetComponent()->SetFogHeightFalloff(0.001f);
        Fog->GetComponent()->SetFogMaxOpacity(0.9f);
    }

    // With KX_PICTURE_DIR set, the picture goes there as Name.png.
    static void Keep(const FImage& Image, const std::string& Name)
    {
        const char* Dir = std::getenv("KX_PICTURE_DIR");
        TArray<uint8> Png;
        if (Dir && KXImage::EncodePng(Image.Width, Image.Height,
                                      reinterpret_cast<const uint8*>(Image.Pixels.GetData()),
                                      int64(Image.Pixels.Num()) * 4, ERGBFormat::BGRA, Png))
            (void)FFileHelper::SaveArrayToFile(Png,
                                               FString((std::string(Dir) + "/" + Name + ".png").c_str()));
    }

    AActor* Viewer = nullptr;
};
} // namespace

TEST_F(FCullingTest, CullingChangesNoPixelFromAnyView)
{
    BuildYard();
    struct FCase
    {
        const char* Name;
        FVector Location;
        FRotator Rotation;
        bool bLeavesOutMost; // most of the yard lies outside this view
    };
    const FCase Cases[] = {
        {"inside_the_field", FVector(-2000, 0, 170), FRotator(-8, 0, 0), false},
        {"edge_looking_out", FVector(2700, 500, 170), FRotator(-5, 20, 0), true},
        {"looking_down", FVector(-1700, 0, 1200), FRotator(-80, 0, 0), true},
        {"through_the_sprites", FVector(-1900, 0, 150), FRotator(0, 0, 0), false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FRenderView Each;
        Each.Location = Case.Location;
        Each.Rotation = Case.Rotation;
        Each.ViewActor = Viewer;
        SetView(Each);
        FRenderStats Off, On;
        const FImage Unculled = RenderWith(false, &Off);
        const FImage Culled = RenderWith(true, &On);
        Keep(Culled, std::string("culling_") + Case.Name);
        ASSERT_EQ(Culled.Pixels.Num(), ViewWidth * ViewHeight);
        EXPECT_EQ(CountDifferences(Unculled, Culled), 0);
        EXPECT_LT(TotalTriangles(On), TotalTriangles(Off));
        if (Case.bLeavesOutMost)
        {
            EXPECT_LT(TotalTriangles(On) * 2, TotalTriangles(Off))
                << TotalTriangles(On) << " of " << TotalTriangles(Off);
        }
    }
}

TEST_F(FCullingTest, WhatMovesIntoViewIsDrawnAndWhatMovesOutIsNot)
{
    AActor* Host = SpawnActor("Host");
    UInstancedStaticMeshComponent* Pool = AddPool(Host, FacingQuad(60.0), Unlit(FLinearColor(1, 1, 1)));
    const FVector Ahead(400, 0, 0), Elsewhere(400, 120, 0), Behind(-400, 0, 0);
    Pool->AddInstance(FTransform(Ahead), true);
    Pool->AddInstance(FTransform(Behind), true);
    UStaticMeshComponent* Prop =
        AddMesh(Host, FacingQuad(60.0), Unlit(FLinearColor(1, 1, 1)), FTransform(FVector(400, -120, 0)));

    FImage Image = Render();
    EXPECT_GT(Brightness(Image.At(Project(Ahead))), 300);
    EXPECT_EQ(Renderer->GetStats().Triangles, 2 + 2); // one instance and the prop

    // The instance ahead leaves, the one behind comes in beside it; the
    // writes reach the screen with the refresh that follows them.
    ASSERT_TRUE(Pool->UpdateInstanceTransform(0, FTransform(Behind), true));
    ASSERT_TRUE(Pool->UpdateInstanceTransform(1, FTransform(Elsewhere), true));
    Pool->MarkRenderStateDirty();
    Image = Render();
    EXPECT_LT(Brightness(Image.At(Project(Ahead))), Dark);
    EXPECT_GT(Brightness(Image.At(Project(Elsewhere))), 300);
    EXPECT_EQ(Renderer->GetStats().Triangles, 2 + 2);

    // A component moved behind the view, then back, in the frame it moves.
    Prop->SetWorldLocation(FVector(-400, -120, 0));
    Image = Render();
    EXPECT_EQ(Renderer->GetStats().Triangles, 2);
    Pool->SetWorldLocation(FVector(-1000, 0, 0)); // the whole pool goes behind
    Prop->SetWorldLocation(FVector(400, -120, 0));
    Image = Render();
    EXPECT_GT(Brightness(Image.At(Project(FVector(400, -120, 0)))), 300);
    EXPECT_LT(Brightness(Image.At(Project(Elsewhere))), Dark);
    EXPECT_EQ(Renderer->GetStats().Triangles, 2);
}

TEST_F(FCullingTest, AClusterAcrossTwoCascadesCastsIntoBoth)
{
    // Two cascades meeting 10 m ahead; a short fence of posts from 7 to
    // 10.75 m, one cluster whose middle lies in the first cascade, under a
    // sun almost overhead: its shadow falls on the ground in both cascades,
    // whatever the culling.
    FRenderView Level;
    Level.Location = FVector(0, 0, 100);
    SetView(Level);
    AActor* Host = SpawnActor("Host");
    AddMesh(Host, GroundMesh(8000.0), Lit(FLinearColor(0.5f, 0.5f, 0.5f)),
            FTransform(FVector(2000, 0, -100)));
    UInstancedStaticMeshComponent* Fence = AddPool(Host, BoxMesh(10.0), Lit(FLinearColor(0.5f, 0.5f, 0.5f)));
    for (int32 I = 0; I <= 12; ++I)
        Fence->AddInstance(
            FTransform(FQuat::Identity, FVector(850.0 + I * 25.0, 0, 200.0), FVector(1.3, 4, 1)), true);
    AddSun(FRotator(-89, 0, 0), 2, 2000.0f);

    FSceneFrame Frame;
    Renderer->CollectFrame(View, ViewWidth, ViewHeight, Frame);
    ASSERT_EQ(Frame.Cascades, 2);
    const FShadowCaster* Caster =
        Frame.Casters.FindByPredicate([Fence](const FShadowCaster& Each) { return Each.Instances == Fence; });
    ASSERT_NE(Caster, nullptr);
    EXPECT_EQ(Caster->CascadeMask, 3u);
    ASSERT_EQ(Caster->Clusters->Clusters.Num(), 1);

    const FImage Culled = RenderWith(true);
    Keep(Culled, "culling_across_cascades");
    EXPECT_EQ(CountDifferences(RenderWith(false), Culled), 0);
    for (const double X : {900.0, 1100.0}) // one in each cascade
    {
        SCOPED_TRACE(X);
        const int32 Shadowed = Brightness(Culled.At(Project(FVector(X, 0, -100))));
        const int32 InSun = Brightness(Culled.At(Project(FVector(X, 150, -100))));
        EXPECT_GT(InSun, Shadowed + 40) << InSun << " vs " << Shadowed;
    }
}

TEST_F(FCullingTest, APoolWrittenEveryFrameShowsWhatItWroteThatFrame)
{
    // As the effects do: every slot written each frame in world space with
    // one refresh, unused slots parked far below, colours in custom floats.
    AActor* Host = SpawnActor("Effects");
    UInstancedStaticMeshComponent* Pool = AddPool(Host, FacingQuad(40.0), Blended(), 4);
    Pool->SetCastShadow(false);
    const FTransform Parked(FQuat::Identity, FVector(0, 0, -100000), FVector(0.0001));
    constexpr int32 Slots = 100;
    TArray<FTransform> Places;
    Places.Init(Parked, Slots);
    Pool->AddInstances(Places, false, true);
    const FVector Spots[3] = {FVector(400, -100, 0), FVector(400, 100, 30), FVector(400, 0, -40)};
    for (int32 Frame = 0; Frame < 3; ++Frame)
    {
        SCOPED_TRACE(Frame);
        Places.Init(Parked, Slots);
        Places[Frame * 37] = FTransform(Spots[Frame]); // a different slot every frame
        for (int32 I = 0; I < Slots; ++I)
            Pool->SetCustomData(I, {1.0f, 1.0f, 1.0f, 1.0f});
        ASSERT_TRUE(Pool->BatchUpdateInstancesTransforms(0, Places, true, true, true));
        const FImage Image = RenderWith(true);
        EXPECT_GT(Brightness(Image.At(Project(Spots[Frame]))), 300);
        if (Frame > 0)
        {
            EXPECT_LT(Brightness(Image.At(Project(Spots[Frame - 1]))), Dark);
        }
        EXPECT_EQ(Renderer->GetStats().Triangles, 2); // the parked slots are left out
    }
}
