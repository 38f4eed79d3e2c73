// The environment of a built level: the sky sphere, the sun's direction and
// settings, the sky light captured once, the height fog only when asked (its
// density and linear colour), and the unbound post-process volume.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Core/Paths.h"
#include "Korvex/Support/Offscreen.h"
#include "KXScene.h"
#include "Render/Atmosphere.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMeshComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Each test works on a fresh world: it writes settings into the scene's Def, calls
// BuildEnvironment, then gathers the resulting actors by type with this helper and reads their
// components. The settings must be written before the build. The sun's direction is converted back
// to game axes before it is compared, so the expected vectors are in the game's own frame. One
// test builds several worlds in turn and fetches the scene again for each.
template <typename T> TArray<T*> ActorsOf(UWorld* World)
{
    TArray<T*> Out;
    for (TActorIterator<T> It(World); It; ++It)
        Out.Add(*It);
    return Out;
}

class EnvironmentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FPaths::SetProjectContentDir(KXTest::SourceContentDir()); // the shipped base materials
        // Cleared before the world exists, so that a loader set by an earlier test cannot serve
        // this one.
        KX::Detail::SetMaterialLoader(nullptr);
        World = UWorld::CreateWorld(FWorldInit{});
        Scene = World->GetSubsystem<UKXScene>();
        // A fatal failure in SetUp makes the framework skip the test body, so no test dereferences
        // a null scene.
        ASSERT_NE(Scene, nullptr);
    }
    void TearDown() override
    {
        // The world goes first, while the loader and content directory it was built with are still
        // in place. Scene dangles from here on and must not be used.
        World.reset();
        KX::Detail::SetMaterialLoader(nullptr);
        FPaths::SetProjectContentDir(FString());
    }
    // The direction the sun's light travels, in game axes.
    FVector SunDirection()
    {
        const TArray<ADirectionalLight*> Suns = ActorsOf<ADirectionalLight>(World.get());
        // Not an assertion, because the fatal macros cannot be used in a function that returns a
        // value. With no sun the zero vector comes back and the callers' comparisons fail.
        EXPECT_EQ(Suns.Num(), 1);
        return Suns.IsEmpty() ? FVector::ZeroVector : KX::GameDir(Suns[0]->GetComponent()->GetDirection());
    }

    std::unique_ptr<UWorld> World;
    // Not owned: it belongs to World and must be fetched again whenever World is replaced.
    UKXScene* Scene = nullptr;
};

TEST_F(EnvironmentTest, BuildsSkySunSkyLightAndPostWithoutFog)
{
    Scene->Def.SkyYaw = 3.14159;
    Scene->BuildEnvironment();

    // The default sun stands high toward +x and +z; its light falls toward -x, -z.
    const FVector D = SunDirection();
    // With pitch -58 and yaw 32 the direction is -cos(58)·sin(32) = -0.281 in x, -sin(58) = -0.848
    // in y and -cos(58)·cos(32) = -0.449 in z.
    EXPECT_NEAR(D.X, -0.281, 1e-3);
    EXPECT_NEAR(D.Y, -0.848, 1e-3);
    EXPECT_NEAR(D.Z, -0.449, 1e-3);
    const UDirectionalLightComponent* Sun = ActorsOf<ADirectionalLight>(World.get())[0]->GetComponent();
    // The definition's intensity of 0.85 reaches the light multiplied by pi, about 2.67.
    EXPECT_NEAR(Sun->GetIntensity(), 0.85 * 3.14159265, 1e-5);
    EXPECT_TRUE(Sun->CastShadows);
    EXPECT_EQ(Sun->DynamicShadowDistanceMovableLight, 11000.0f);
    EXPECT_EQ(Sun->DynamicShadowCascades, 4);
    EXPECT_EQ(Sun->LightSourceAngle, 1.5f);
    EXPECT_EQ(Sun->LightColor.R, 255); // (1, 0.97, 0.9) sRGB, kept as sRGB bytes
    // 0.97 × 255 is 247.35 and 0.9 × 255 is 229.5, so the tolerance of 1 accepts either way of
    // rounding.
    EXPECT_NEAR(Sun->LightColor.G, 247, 1);
    EXPECT_NEAR(Sun->LightColor.B, 230, 1);

    ASSERT_NE(Scene->SkyLight, nullptr);
    const USkyLightComponent* Sky = Scene->SkyLight->GetLightComponent();
    EXPECT_EQ(Sky->GetCaptureCount(), 1);
    EXPECT_FALSE(Sky->bLowerHemisphereIsBlack);
    EXPECT_EQ(Sky->SourceType, SLS_CapturedScene);

    EXPECT_TRUE(ActorsOf<AExponentialHeightFog>(World.get()).IsEmpty());

    const TArray<APostProcessVolume*> Posts = ActorsOf<APostProcessVolume>(World.get());
    ASSERT_EQ(Posts.Num(), 1);
    EXPECT_TRUE(Posts[0]->bUnbound);
    const FPostProcessSettings& S = Posts[0]->Settings;
    // A post-process value takes effect only when its override flag is set, so the values below
    // would mean nothing without these.
    EXPECT_TRUE(S.bOverride_ColorSaturation && S.bOverride_ColorContrast && S.bOverride_AutoExposureBias &&
                S.bOverride_BloomIntensity && S.bOverride_AmbientOcclusionIntensity &&
                S.bOverride_AmbientOcclusionRadius);
    EXPECT_EQ(S.ColorSaturation, FLinearColor(0.95f, 0.95f, 0.95f, 1.0f));
    EXPECT_EQ(S.ColorContrast, FLinearColor(1.08f, 1.08f, 1.08f, 1.0f));
    EXPECT_EQ(S.AutoExposureBias, -0.7f);
    EXPECT_EQ(S.AmbientOcclusionRadius, 120.0f);

    // The sky sphere: 4000 m, no shadow, the level's yaw on its material.
    ASSERT_NE(Scene->EnvHost, nullptr);
    const UStaticMeshComponent* Sphere = Scene->EnvHost->FindComponentByClass<UStaticMeshComponent>();
    ASSERT_NE(Sphere, nullptr);
    EXPECT_EQ(Sphere->GetRelativeScale3D(), FVector(4000.0, 4000.0, 4000.0));
    EXPECT_FALSE(Sphere->CastShadow);
    float Yaw = 0.0f;
    ASSERT_TRUE(Sphere->GetMaterial(0)->GetScalarParameterValue("Yaw", Yaw));
    // The setting is a double and the material parameter a float, so the comparison allows for the
    // narrowing.
    EXPECT_FLOAT_EQ(Yaw, 3.14159f);
    UTexture* Pano = nullptr;
    EXPECT_TRUE(Sphere->GetMaterial(0)->GetTextureParameterValue("Pano", Pano));
    EXPECT_NE(Pano, nullptr); // the white fallback when no panorama ships
}

TEST_F(EnvironmentTest, FogWhenAskedWithScaledDensityAndLinearColour)
{
    Scene->Def.bFog = true;
    Scene->Def.FogDensity = 0.011;
    Scene->Def.FogColor = FLinearColor(0.5f, 0.6f, 0.7f, 0.8f);
    Scene->BuildEnvironment();

    const TArray<AExponentialHeightFog*> Fogs = ActorsOf<AExponentialHeightFog>(World.get());
    ASSERT_EQ(Fogs.Num(), 1);
    const UExponentialHeightFogComponent* Fog = Fogs[0]->GetComponent();
    // The density is scaled by ten on the way to the component: 0.011 becomes 0.11.
    EXPECT_FLOAT_EQ(Fog->FogDensity, 0.11f);
    EXPECT_FLOAT_EQ(Fog->FogHeightFalloff, 0.001f);
    EXPECT_FLOAT_EQ(Fog->FogMaxOpacity, 0.9f);
    // The sRGB curve turns 0.5, 0.6 and 0.7 into 0.2140, 0.3185 and 0.4479. Colours passed on
    // unconverted would miss by far more than the tolerance.
    EXPECT_NEAR(Fog->FogInscatteringColor.R, 0.2140, 1e-4);
    EXPECT_NEAR(Fog->FogInscatteringColor.G, 0.3185, 1e-4);
    EXPECT_NEAR(Fog->FogInscatteringColor.B, 0.4479, 1e-4);
    // Alpha is not a colour channel and passes through unconverted.
    EXPECT_FLOAT_EQ(Fog->FogInscatteringColor.A, 0.8f);
}

TEST_F(EnvironmentTest, SunFollowsPitchAndYaw)
{
    // Axis-aligned cases, so a swapped axis or a wrong sign shows up as a whole unit rather than a
    // small error.
    const struct
    {
        double Pitch;
        double Yaw;
        FVector Expected;
    } Cases[] = {
        {0.0, 0.0, FVector(0.0, 0.0, -1.0)},   // horizontal, along -z
        {0.0, 90.0, FVector(-1.0, 0.0, 0.0)},  // turned toward -x
        {-90.0, 0.0, FVector(0.0, -1.0, 0.0)}, // straight down
    };
    for (const auto& Case : Cases)
    {
        // Packs both angles into one number for the failure message: the three cases print as 0,
        // 90 and -90000.
        SCOPED_TRACE(Case.Yaw + 1000.0 * Case.Pitch);
        // A new world per case keeps the sun count at one, as SunDirection expects. The assignment
        // destroys the previous world, so Scene is invalid until the next line.
        World = UWorld::CreateWorld(FWorldInit{});
        Scene = World->GetSubsystem<UKXScene>();
        Scene->Def.SunPitch = Case.Pitch;
        Scene->Def.SunYaw = Case.Yaw;
        Scene->BuildEnvironment();
        const FVector D = SunDirection();
        // The tolerance is needed because the cosine of 90 degrees comes out as a tiny number, not
        // zero.
        EXPECT_NEAR(D.X, Case.Expected.X, 1e-6);
        EXPECT_NEAR(D.Y, Case.Expected.Y, 1e-6);
        EXPECT_NEAR(D.Z, Case.Expected.Z, 1e-6);
        EXPECT_EQ(Scene->SkyLight->GetLightComponent()->GetCaptureCount(), 1);
    }
}
} // namespace
