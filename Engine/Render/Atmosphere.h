#pragma once
// The atmosphere of a world: exponential height fog and the post-process
// volume, as components and spawnable actors. Owned by their actor; the
// client's renderer reads them every frame, so every change shows at the
// next frame, and a dedicated server keeps them as data. Centimetres.
// - Fog density at height h is FogDensity / 1000 per centimetre times
//   2^(-FogHeightFalloff / 1000 * (h - the component's height)); the fog
//   over a view ray is 1 - 2^(-its integral), capped at FogMaxOpacity and
//   starting StartDistance from the camera. The inscattering colour is a
//   linear colour the fog tends toward.
// - Post-processing: the first enabled unbound volume applies everywhere;
//   bounded volumes are kept as data. Only settings with their bOverride_
//   flag on apply. Saturation, contrast and exposure bias are drawn; bloom
//   and ambient occlusion are kept as data.
// - Non-finite values given to a setter are refused; the old value stays.

#include "Core/Color.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"

UCLASS()
class UExponentialHeightFogComponent : public USceneComponent
{
    GENERATED_BODY()

public:
    void SetFogDensity(float Value);
    void SetFogHeightFalloff(float Value);
    void SetFogInscatteringColor(const FLinearColor& Value);
    void SetFogMaxOpacity(float Value);
    void SetStartDistance(float Value);

    float FogDensity = 0.02f;      // clamped to 0..10
    float FogHeightFalloff = 0.2f; // clamped to 0.001..2
    FLinearColor FogInscatteringColor = FLinearColor(0.447f, 0.638f, 1.0f, 1.0f);
    float FogMaxOpacity = 1.0f; // 0..1
    float StartDistance = 0.0f; // centimetres, not negative
};

UCLASS()
class AExponentialHeightFog : public AActor
{
    GENERATED_BODY()

public:
    AExponentialHeightFog();
    UExponentialHeightFogComponent* GetComponent() const { return Component; }

private:
    UExponentialHeightFogComponent* Component = nullptr;
};

// The settings a post-process volume overrides. Colours hold a multiplier
// per channel in RGB and one for all three in A.
struct FPostProcessSettings
{
    bool bOverride_ColorSaturation = false;
    bool bOverride_ColorContrast = false;
    bool bOverride_AutoExposureBias = false;
    bool bOverride_BloomIntensity = false;
    bool bOverride_AmbientOcclusionIntensity = false;
    bool bOverride_AmbientOcclusionRadius = false;

    FLinearColor ColorSaturation = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f); // 0: grey
    FLinearColor ColorContrast = FLinearColor(1.0f, 1.0f, 1.0f, 1.0f);   // about mid grey
    float AutoExposureBias = 0.0f;                                       // stops
    float BloomIntensity = 0.675f;                                       // kept as data
    float AmbientOcclusionIntensity = 0.5f;                              // kept as data
    float AmbientOcclusionRadius = 200.0f;                               // centimetres, kept as data
};

UCLASS()
class APostProcessVolume : public AActor
{
    GENERATED_BODY()

public:
    APostProcessVolume();

    FPostProcessSettings Settings;
    bool bUnbound = false; // applies everywhere
    bool bEnabled = true;
    float BlendWeight = 1.0f; // kept as data: the volume applies in full
    float Priority = 0.0f;    // kept as data
};
