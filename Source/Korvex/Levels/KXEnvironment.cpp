// The sky, sun, sky light, fog and post-processing of a built level, read
// from the scene's copy of the level definition.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Assets/KXTextures.h"
#include "Battle/KXHelpers.h"
#include "KXScene.h"
#include "Render/Atmosphere.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/Texture2D.h"
#include "World/World.h"

namespace
{
constexpr double PI_D = 3.14159265358979323846;
constexpr double DEG = PI_D / 180.0;

constexpr double SKY_RADIUS_M = 4000.0; // the unit sky sphere is scaled to this
constexpr int32 SKY_SEGMENTS = 48;
constexpr int32 SKY_RINGS = 24;

const FLinearColor SUN_COLOR(1.0f, 0.97f, 0.9f, 1.0f); // sRGB
constexpr float SUN_SHADOW_DISTANCE = 11000.0f;        // centimetres
constexpr int32 SUN_CASCADES = 4;
constexpr float SUN_CASCADE_EXPONENT = 3.0f;
constexpr float SUN_SOURCE_ANGLE = 1.5f; // degrees

// Multiplies the level's fog density before it reaches the engine: the forest's 0.011 becomes
// 0.11.
constexpr double FOG_DENSITY_SCALE = 10.0;
constexpr float FOG_HEIGHT_FALLOFF = 0.001f;
constexpr float FOG_MAX_OPACITY = 0.9f;

// The game direction the sun's light travels for a pitch and yaw in degrees:
// the forward (-Z) axis of the Euler angles (pitch, yaw, 0).
FVector SunDirection(double PitchDeg, double YawDeg)
{
    // Euler takes radians, hence DEG. At pitch 0 and yaw 0 the light travels along game -Z.
    return KX::FBasis::Euler(FVector(PitchDeg * DEG, YawDeg * DEG, 0.0)).Z * -1.0;
}

void SetUpSun(UWorld* World, const FKXLevelDef& Def)
{
    ADirectionalLight* Sun = World->SpawnActor<ADirectionalLight>();
    if (!Sun)
        return;
    // Mobility comes first, since the movable shadow distance set below applies to a movable
    // light.
    if (USceneComponent* Root = Sun->GetRootComponent())
        Root->SetMobility(EComponentMobility::Movable);
    // A directional light shines along its actor's forward axis, so the game direction is
    // converted to engine axes and the actor turned to face it.
    Sun->SetActorRotation(KX::UEDir(SunDirection(Def.SunPitch, Def.SunYaw)).ToOrientationQuat());
    UDirectionalLightComponent* Light = Cast<UDirectionalLightComponent>(Sun->GetLightComponent());
    if (!Light)
        return;
    Light->SetIntensity(float(Def.SunIntensity * PI_D));
    // SUN_COLOR is made linear here, and the true flag has the setter encode it as sRGB again for
    // storage. Dropping one of the two conversions would shift the tint.
    Light->SetLightColor(KX::ToLinear(SUN_COLOR), true);
    Light->SetCastShadows(true);
    Light->SetDynamicShadowDistanceMovableLight(SUN_SHADOW_DISTANCE);
    Light->SetDynamicShadowCascades(SUN_CASCADES);
    Light->SetCascadeDistributionExponent(SUN_CASCADE_EXPONENT);
    Light->SetLightSourceAngle(SUN_SOURCE_ANGLE);
    Light->MarkRenderStateDirty();
}

ASkyLight* SetUpSkyLight(UWorld* World)
{
    ASkyLight* Sky = World->SpawnActor<ASkyLight>();
    if (!Sky)
        return nullptr;
    if (USkyLightComponent* Light = Sky->GetLightComponent())
    {
        Light->SetMobility(EComponentMobility::Movable);
        Light->SourceType = SLS_CapturedScene;
        Light->SetLowerHemisphereIsBlack(false);
        Light->SetIntensity(1.0f);
        // The capture is requested last, once the source and the lower hemisphere are set, so that
        // it is asked for with these settings.
        Light->RecaptureSky();
    }
    return Sky;
}

void SetUpFog(UWorld* World, const FKXLevelDef& Def)
{
    AExponentialHeightFog* Fog = World->SpawnActor<AExponentialHeightFog>();
    // A failed spawn and an actor without a component end the same way, with no fog settings
    // applied.
    UExponentialHeightFogComponent* Component = Fog ? Fog->GetComponent() : nullptr;
    if (!Component)
        return;
    Component->SetFogDensity(float(Def.FogDensity * FOG_DENSITY_SCALE));
    Component->SetFogHeightFalloff(FOG_HEIGHT_FALLOFF);
    Component->SetFogInscatteringColor(KX::ToLinear(Def.FogColor));
    Component->SetFogMaxOpacity(FOG_MAX_OPACITY);
}

void SetUpPost(UWorld* World)
{
    APostProcessVolume* Post = World->SpawnActor<APostProcessVolume>();
    if (!Post)
        return;
    // Unbound, the volume acts on the whole world, so it needs no size or position.
    Post->bUnbound = true;
    FPostProcessSettings& S = Post->Settings;
    // A value in these settings counts only when its bOverride flag is set, so the two lines of a
    // pair must stay together.
    S.bOverride_ColorSaturation = true;
    S.ColorSaturation = FLinearColor(0.95f, 0.95f, 0.95f, 1.0f);
    S.bOverride_ColorContrast = true;
    S.ColorContrast = FLinearColor(1.08f, 1.08f, 1.08f, 1.0f);
    S.bOverride_AutoExposureBias = true;
    // In stops: 2 to the power -0.7 is about 0.62, so the picture is exposed at roughly 62
    // percent.
    S.AutoExposureBias = -0.7f;
    S.bOverride_BloomIntensity = true;
    S.BloomIntensity = 0.4f;
    S.bOverride_AmbientOcclusionIntensity = true;
    S.AmbientOcclusionIntensity = 0.8f;
    S.bOverride_AmbientOcclusionRadius = true;
    S.AmbientOcclusionRadius = 120.0f; // centimetres
}
} // namespace

void UKXScene::BuildEnvironment()
{
    UWorld* World = GetWorld();
    if (!World)
        return;

    EnvHost = KX::SpawnHost(World, FVector::ZeroVector, 0.0);
    // Without a host the sky sphere is skipped, but the sun, sky light and post-processing are
    // still set up, and the fog if the level has it.
    if (EnvHost)
    {
        UMaterialInstanceDynamic* SkyMat =
            UMaterialInstanceDynamic::Create(KX::BaseMaterial(KX::KX_Sky), EnvHost);
        SkyMat->SetTextureParameterValue("Pano", KX::Texture(Def.Sky, true));
        SkyMat->SetScalarParameterValue("Yaw", float(Def.SkyYaw));
        const FVector Scale(SKY_RADIUS_M, SKY_RADIUS_M, SKY_RADIUS_M);
        KX::AddMesh(EnvHost, nullptr, KX::SphereMesh(1.0, SKY_SEGMENTS, SKY_RINGS), SkyMat,
                    FTransform(FQuat::Identity, FVector::ZeroVector, Scale), false);
    }

    SetUpSun(World, Def);
    // SkyLight becomes null when the spawn fails. The sun, fog and post-processing actors are not
    // stored in a member here.
    SkyLight = SetUpSkyLight(World);
    if (Def.bFog)
        SetUpFog(World, Def);
    SetUpPost(World);
}
