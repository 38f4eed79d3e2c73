// The sun's shadows, the sky light, height fog, the post-process volume and
// the sky drawn at the far depth: rendered offscreen and checked by pixel,
// plus the settings their components keep.

#include "RenderTestSupport.h"

#include "Render/Atmosphere.h"

#include <cmath>

namespace
{
using namespace KXRenderTest;

constexpr int32 Dark = 30; // brightness (R + G + B) below which a pixel counts as background

UMaterialInterface* TestLit()
{
    return KXRender::LoadMaterial("/Game/Materials/KX_TestLit.KX_TestLit");
}

UMaterialInstanceDynamic* Sky(const FLinearColor& Color, UTexture2D* Pano = nullptr)
{
    UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(
        KXRender::LoadMaterial("/Game/Materials/KX_TestSky.KX_TestSky"), nullptr);
    Instance->SetVectorParameterValue("Color", Color);
    if (Pano)
        Instance->SetTextureParameterValue("Pano", Pano);
    return Instance;
}

// A square of ground facing up.
UStaticMesh* GroundMesh(double Size)
{
    FMeshDescription Description;
    AddQuad(Description, FVector::ZeroVector, FVector::UpVector, Size);
    return MakeMesh(Description);
}

class FAtmosphereTest : public FRenderFixture
{
protected:
    // A box 2 m across, 6 m ahead, turned so that two faces look at the
    // camera; a sun travelling toward +Y and down lights the left one.
    void AddBoxAndSun()
    {
        AddMesh(SpawnActor("Box"), BoxMesh(100.0), TestLit(), FTransform(FRotator(0, 45, 0), BoxCentre));
        ADirectionalLight* Sun =
            World->SpawnActor<ADirectionalLight>(FVector::ZeroVector, FRotator(-30, 90, 0));
        Sun->GetComponent()->SetIntensity(3.0f);
    }
    FColor AwayFace(const FImage& Image) const
    {
        const double Half = 100.0 * 0.70710678;
        return Image.At(Project(BoxCentre + FVector(-Half, Half, 0)));
    }

    const FVector BoxCentre = FVector(600, 0, 0);
};

TEST_F(FAtmosphereTest, ABoxCastsTheSunsShadowOntoTheGround)
{
    // The camera looks down on a ground plane with a 1 m box on it; the sun
    // travels toward +Y and down at 45 degrees, so the shadow falls on +Y.
    FRenderView Above;
    Above.Location = FVector(0, 0, 300);
    Above.Rotation = FRotator(-30, 0, 0);
    SetView(Above);
    AActor* Props = SpawnActor("Props");
    AddMesh(Props, GroundMesh(4000.0), TestLit(), FTransform(FVector(800, 0, -50)));
    UStaticMeshComponent* Box = AddMesh(Props, BoxMesh(50.0), TestLit(), FTransform(FVector(800, 0, 0)));
    ADirectionalLight* Sun = World->SpawnActor<ADirectionalLight>(FVector::ZeroVector, FRotator(-45, 90, 0));
    Sun->GetComponent()->SetIntensity(3.0f);
    Sun->GetComponent()->SetDynamicShadowDistanceMovableLight(11000.0f);
    Sun->GetComponent()->SetDynamicShadowCascades(4);

    const FVector InShadow(800, 110, -50);
    const FVector InSun(800, -110, -50);
    FImage Image = Render();
    ASSERT_EQ(Image.Width, ViewWidth);
    const int32 Shadowed = Brightness(Image.At(Project(InShadow)));
    const int32 Lit = Brightness(Image.At(Project(InSun)));
    EXPECT_GT(Lit, Shadowed + 60) << Lit << " vs " << Shadowed;
    EXPECT_GT(Renderer->GetStats().ShadowDraws, 0);

    // A box that casts no shadow leaves the ground lit.
    Box->SetCastShadow(false);
    Image = Render();
    EXPECT_NEAR(Brightness(Image.At(Project(InShadow))), Lit, 12);
}

TEST_F(FAtmosphereTest, TheSkyLightBrightensTheFaceTurnedAwayFromTheSun)
{
    Renderer->GetSettings().Ambient = FLinearColor::Black;
    AddBoxAndSun();
    const int32 Unlit = Brightness(AwayFace(Render()));

    AddMesh(SpawnActor("SkyHost"), BoxMesh(400000.0), Sky(FLinearColor(1, 1, 1)), FTransform::Identity);
    ASkyLight* Light = World->SpawnActor<ASkyLight>(FVector::ZeroVector, FRotator::ZeroRotator);
    const int32 BeforeCapture = Brightness(AwayFace(Render()));
    Light->GetLightComponent()->RecaptureSky();
    const int32 Captured = Brightness(AwayFace(Render()));

    EXPECT_LT(Unlit, Dark);
    EXPECT_EQ(BeforeCapture, Unlit); // the settings' ambient stands in until the first capture
    EXPECT_GT(Captured, Unlit + 100) << Captured << " vs " << Unlit;
}

TEST_F(FAtmosphereTest, FogThickensWithDistance)
{
    // Black walls at 10 m and 50 m, side by side; white fog.
    AActor* Walls = SpawnActor("Walls");
    AddMesh(Walls, FacingQuad(2000.0), Unlit(FLinearColor::Black), FTransform(FVector(1000, -1000, 0)));
    AddMesh(Walls, FacingQuad(20000.0), Unlit(FLinearColor::Black), FTransform(FVector(5000, 10000, 0)));
    const FVector Near(1000, -300, 0), Far(5000, 1500, 0);
    EXPECT_LT(Brightness(Render().At(Project(Near))), Dark);

    AExponentialHeightFog* Fog =
        World->SpawnActor<AExponentialHeightFog>(FVector::ZeroVector, FRotator::ZeroRotator);
    Fog->GetComponent()->SetFogDensity(0.5f);
    Fog->GetComponent()->SetFogHeightFalloff(0.001f);
    Fog->GetComponent()->SetFogInscatteringColor(FLinearColor::White);
    const FImage Image = Render();
    const int32 NearFog = Brightness(Image.At(Project(Near)));
    const int32 FarFog = Brightness(Image.At(Project(Far)));
    EXPECT_GT(NearFog, Dark);
    EXPECT_GT(FarFog, NearFog + 60) << FarFog << " vs " << NearFog;

    Fog->GetComponent()->SetFogMaxOpacity(0.0f);
    EXPECT_LT(Brightness(Render().At(Project(Far))), Dark);
}

TEST_F(FAtmosphereTest, AnUnboundVolumeGradesThePictureABoundedOneDoesNot)
{
    AddMesh(SpawnActor("Wall"), FacingQuad(1000.0), Unlit(FLinearColor(0.8f, 0.1f, 0.05f)),
            FTransform(FVector(300, 0, 0)));
    const FColor Before = Render().At(ViewWidth / 2, ViewHeight / 2);
    EXPECT_GT(int32(Before.R), int32(Before.G) + 80) << Describe(Before);

    APostProcessVolume* Volume =
        World->SpawnActor<APostProcessVolume>(FVector::ZeroVector, FRotator::ZeroRotator);
    Volume->bUnbound = true;
    Volume->Settings.bOverride_ColorSaturation = true;
    Volume->Settings.ColorSaturation = FLinearColor(0, 0, 0, 1);
    const FColor Grey = Render().At(ViewWidth / 2, ViewHeight / 2);
    EXPECT_GT(Brightness(Grey), Dark);
    EXPECT_NEAR(Grey.R, Grey.G, 1) << Describe(Grey);
    EXPECT_NEAR(Grey.G, Grey.B, 1) << Describe(Grey);

    // Exposure bias darkens.
    Volume->Settings.bOverride_AutoExposureBias = true;
    Volume->Settings.AutoExposureBias = -2.0f;
    EXPECT_LT(Brightness(Render().At(ViewWidth / 2, ViewHeight / 2)), Brightness(Grey) - 60);

    // A bounded volume does not apply.
    Volume->bUnbound = false;
    EXPECT_EQ(Render().At(ViewWidth / 2, ViewHeight / 2), Before);
}

TEST_F(FAtmosphereTest, TheSkyIsDrawnBehindEverythingAndNotClippedByTheFarPlane)
{
    // A 4 km sky, a red wall at 5 m on the left and a green one at 20 m on
    // the right, with the far plane at 10 m.
    Renderer->GetSettings().FarClipPlane = 1000.0f;
    AActor* Scene = SpawnActor("Scene");
    AddMesh(Scene, BoxMesh(400000.0), Sky(FLinearColor(0.1f, 0.2f, 1.0f)), FTransform::Identity);
    AddMesh(Scene, FacingQuad(300.0), Unlit(FLinearColor(1, 0, 0)), FTransform(FVector(500, -200, 0)));
    AddMesh(Scene, FacingQuad(1200.0), Unlit(FLinearColor(0, 1, 0)), FTransform(FVector(2000, 800, 0)));

    const FImage Image = Render();
    const FColor Red = Image.At(Project(FVector(500, -200, 0)));
    const FColor Clipped = Image.At(Project(FVector(2000, 800, 0)));
    const FColor Open = Image.At(ViewWidth / 2, 5);
    EXPECT_GT(Red.R, 200) << Describe(Red);
    EXPECT_LT(Red.B, 60) << Describe(Red);
    for (const FColor& Sky : {Clipped, Open})
    {
        EXPECT_GT(Sky.B, 200) << Describe(Sky);
        EXPECT_LT(Sky.G, 200) << Describe(Sky);
    }
    EXPECT_EQ(Clipped, Open);
}

// Headless: a world with no renderer, the materials from the source tree.
class FHeadlessAtmosphere : public testing::Test
{
protected:
    void SetUp() override { FPaths::SetProjectContentDir(SourceContentDir()); }
    void TearDown() override
    {
        World.reset();
        FPaths::SetProjectContentDir(FString());
    }
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
};

// The settings kept as set.
TEST_F(FHeadlessAtmosphere, ActorsCarryTheirComponentsAndKeepTheirSettings)
{
    AExponentialHeightFog* Fog =
        World->SpawnActor<AExponentialHeightFog>(FVector::ZeroVector, FRotator::ZeroRotator);
    ASkyLight* Light = World->SpawnActor<ASkyLight>(FVector::ZeroVector, FRotator::ZeroRotator);
    APostProcessVolume* Volume =
        World->SpawnActor<APostProcessVolume>(FVector::ZeroVector, FRotator::ZeroRotator);
    ASSERT_TRUE(Fog && Light && Volume);
    ASSERT_TRUE(Fog->GetComponent() && Light->GetLightComponent());
    EXPECT_EQ(Fog->GetRootComponent(), Fog->GetComponent());
    EXPECT_EQ(Light->GetRootComponent(), Light->GetLightComponent());
    EXPECT_NE(Volume->GetRootComponent(), nullptr);

    UExponentialHeightFogComponent& F = *Fog->GetComponent();
    F.SetFogDensity(0.11f);
    F.SetFogHeightFalloff(0.001f);
    F.SetFogInscatteringColor(FLinearColor(0.3f, 0.4f, 0.3f, 1.0f));
    F.SetFogMaxOpacity(0.9f);
    F.SetFogDensity(NAN);     // refused
    F.SetFogMaxOpacity(3.0f); // clamped
    EXPECT_FLOAT_EQ(F.FogDensity, 0.11f);
    EXPECT_FLOAT_EQ(F.FogHeightFalloff, 0.001f);
    EXPECT_FLOAT_EQ(F.FogInscatteringColor.G, 0.4f);
    EXPECT_FLOAT_EQ(F.FogMaxOpacity, 1.0f);

    FPostProcessSettings& P = Volume->Settings;
    P.bOverride_BloomIntensity = true;
    P.BloomIntensity = 0.4f;
    P.bOverride_AmbientOcclusionIntensity = true;
    P.AmbientOcclusionIntensity = 0.8f;
    P.bOverride_AmbientOcclusionRadius = true;
    P.AmbientOcclusionRadius = 120.0f;
    World->Tick(KXTest::FrameSeconds);
    EXPECT_FLOAT_EQ(Volume->Settings.BloomIntensity, 0.4f);
    EXPECT_FLOAT_EQ(Volume->Settings.AmbientOcclusionRadius, 120.0f);
    EXPECT_FLOAT_EQ(Light->GetLightComponent()->GetIntensity(), 1.0f);
    EXPECT_FALSE(Light->GetLightComponent()->GetIrradiance().bCaptured);
}

// A panorama bright above the horizon and black below lights upward faces
// and leaves downward ones dark; bLowerHemisphereIsBlack has nothing to take.
TEST_F(FHeadlessAtmosphere, TheSkyLightTakesItsIrradianceFromThePanorama)
{
    constexpr int32 W = 16, H = 8;
    TArray<uint8> Texels;
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const uint8 V = Y < H / 2 ? 255 : 0;
            Texels.Append({V, V, V, 255});
        }
    UTexture2D* Pano =
        UTexture2D::CreateTransient(W, H, PF_B8G8R8A8, NAME_None, Texels.GetData(), Texels.Num());
    ASSERT_NE(Pano, nullptr);
    AActor* Host =
        World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity, KXTest::Named("Sky"));
    UStaticMeshComponent* Sphere = NewObject<UStaticMeshComponent>(Host);
    Sphere->SetStaticMesh(BoxMesh(400000.0));
    Sphere->SetMaterial(0, Sky(FLinearColor::White, Pano));
    Sphere->RegisterComponent();
    ASkyLight* Light = World->SpawnActor<ASkyLight>(FVector::ZeroVector, FRotator::ZeroRotator);

    for (bool bLowerBlack : {false, true})
    {
        SCOPED_TRACE(bLowerBlack ? "lower hemisphere black" : "lower hemisphere as shown");
        Light->GetLightComponent()->bLowerHemisphereIsBlack = bLowerBlack;
        Light->GetLightComponent()->RecaptureSky();
        const FSkyIrradiance& Sky = Light->GetLightComponent()->GetIrradiance();
        EXPECT_TRUE(Sky.bCaptured);
        const float Up = Sky.Evaluate(FVector::UpVector).G;
        const float Side = Sky.Evaluate(FVector::ForwardVector).G;
        const float Down = Sky.Evaluate(-FVector::UpVector).G;
        EXPECT_NEAR(Side, 0.5f, 0.05f); // half the sphere is white
        EXPECT_GT(Up, 0.85f);
        EXPECT_LT(Down, 0.15f);
    }
    EXPECT_EQ(Light->GetLightComponent()->GetCaptureCount(), 2);
}
// The sky's own turn turns what the sky light takes from it: a panorama lit
// on its -Y half lights -Y faces, and turned by pi, +Y faces.
TEST_F(FHeadlessAtmosphere, TheSkyLightTurnsWithTheSkysYaw)
{
    constexpr int32 W = 16, H = 8;
    TArray<uint8> Texels;
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const uint8 V = X < W / 2 ? 255 : 0; // u below 0.5: azimuths from -X through -Y
            Texels.Append({V, V, V, 255});
        }
    UTexture2D* Pano =
        UTexture2D::CreateTransient(W, H, PF_B8G8R8A8, NAME_None, Texels.GetData(), Texels.Num());
    ASSERT_NE(Pano, nullptr);
    UMaterialInstanceDynamic* Turned =
        UMaterialInstanceDynamic::Create(KXRender::LoadMaterial("/Game/Materials/KX_Sky.KX_Sky"), nullptr);
    ASSERT_NE(Turned, nullptr);
    Turned->SetTextureParameterValue("Pano", Pano);
    AActor* Host =
        World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity, KXTest::Named("Sky"));
    UStaticMeshComponent* Sphere = NewObject<UStaticMeshComponent>(Host);
    Sphere->SetStaticMesh(BoxMesh(400000.0));
    Sphere->SetMaterial(0, Turned);
    Sphere->RegisterComponent();
    ASkyLight* Light = World->SpawnActor<ASkyLight>(FVector::ZeroVector, FRotator::ZeroRotator);
    Light->GetLightComponent()->bLowerHemisphereIsBlack = false;

    for (const float Yaw : {0.0f, 3.14159265f})
    {
        SCOPED_TRACE(Yaw);
        Turned->SetScalarParameterValue("Yaw", Yaw);
        Light->GetLightComponent()->RecaptureSky();
        const FSkyIrradiance& Sky = Light->GetLightComponent()->GetIrradiance();
        const float Left = Sky.Evaluate(-FVector::RightVector).G;
        const float Right = Sky.Evaluate(FVector::RightVector).G;
        if (Yaw == 0.0f)
            EXPECT_GT(Left, Right + 0.5f);
        else
            EXPECT_GT(Right, Left + 0.5f);
    }
}

// Shadow casters are placed by their bounds; parked pool instances (far
// below at a scale of 0.0001) must not stretch them.
TEST_F(FHeadlessAtmosphere, ParkedInstancesAreLeftOutOfTheInstanceBounds)
{
    AActor* Host =
        World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity, KXTest::Named("Pool"));
    UInstancedStaticMeshComponent* Pool = NewObject<UInstancedStaticMeshComponent>(Host);
    const FTransform Parked(FQuat::Identity, FVector(0, 0, -100000), FVector(0.0001, 0.0001, 0.0001));
    Pool->AddInstance(Parked);
    FVector Centre;
    double Radius = 0.0;
    EXPECT_FALSE(Pool->GetInstanceBounds(FVector::ZeroVector, 10.0, Centre, Radius));

    Pool->AddInstance(FTransform(FQuat::Identity, FVector(500, 0, 0), FVector(2, 2, 2)));
    Pool->AddInstance(FTransform(FQuat::Identity, FVector(-500, 0, 0)));
    ASSERT_TRUE(Pool->GetInstanceBounds(FVector::ZeroVector, 10.0, Centre, Radius));
    EXPECT_NEAR(Centre.X, 5.0, 1e-6); // between -510 and 520
    EXPECT_NEAR(Centre.Z, 0.0, 1e-6);
    EXPECT_LT(Radius, 600.0);
}
} // namespace
