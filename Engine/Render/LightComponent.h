#pragma once
// Light components and the light actors that carry them: many point lights
// (no shadows) and a directional sun. Owned by their actor; the client's
// renderer reads them every frame, so every setter takes effect at the next
// frame. Units: centimetres, intensities in the engine's light units (the
// game passes its values times pi).
// - The light colour is kept as 8-bit sRGB: SetLightColor quantises, and
//   GetLightColor answers the linear colour of those bytes.
// - A point light with inverse-squared falloff off fades as
//   (1 - (d / AttenuationRadius)^2)^LightFalloffExponent and is gone at the
//   radius; with it on, as 1 / (d in metres)^2, windowed to the radius.
// - A directional light shines along its component's forward (X) axis.
// - Hidden or invisible lights, and lights of intensity 0, light nothing.
// - A sky light lights from all around with what the sky shows: its
//   irradiance is taken from the world's far-depth (sky) primitives when
//   RecaptureSky runs, and kept until the next recapture. Before the first
//   capture the renderer's own ambient light stands in for it.

#include "Core/Color.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"

UCLASS()
class ULightComponent : public USceneComponent
{
    GENERATED_BODY()

public:
    void SetIntensity(float NewIntensity);
    float GetIntensity() const { return Intensity; }
    // With bSRGB the colour is encoded to sRGB bytes; without, its linear
    // values are stored unencoded (and still read back as sRGB).
    void SetLightColor(const FLinearColor& NewLightColor, bool bSRGB = true);
    FLinearColor GetLightColor() const { return FLinearColor(LightColor); }
    void SetCastShadows(bool bNewValue) { CastShadows = bNewValue; }
    void SetAffectsWorld(bool bNewValue) { bAffectsWorld = bNewValue; }
    // Kept for the game's calls: the renderer reads the light every frame.
    void MarkRenderStateDirty() {}

    float Intensity = 3.1415927f; // negative and NaN values read 0
    FColor LightColor = FColor::White;
    bool CastShadows = true;
    bool bAffectsWorld = true;
};

UCLASS()
class UPointLightComponent : public ULightComponent
{
    GENERATED_BODY()

public:
    UPointLightComponent();

    void SetAttenuationRadius(float NewRadius);
    void SetLightFalloffExponent(float NewExponent);
    void SetSourceRadius(float NewRadius) { SourceRadius = NewRadius; }

    float AttenuationRadius = 1000.0f; // centimetres
    bool bUseInverseSquaredFalloff = true;
    float LightFalloffExponent = 8.0f;
    float SourceRadius = 0.0f; // kept as data
};

UCLASS()
class UDirectionalLightComponent : public ULightComponent
{
    GENERATED_BODY()

public:
    // The unit direction the light travels.
    FVector GetDirection() const { return GetForwardVector(); }

    // Shadow settings, kept for the shadow pass.
    void SetDynamicShadowDistanceMovableLight(float Value) { DynamicShadowDistanceMovableLight = Value; }
    void SetDynamicShadowCascades(int32 Value) { DynamicShadowCascades = Value; }
    void SetCascadeDistributionExponent(float Value) { CascadeDistributionExponent = Value; }
    void SetLightSourceAngle(float Value) { LightSourceAngle = Value; }

    float DynamicShadowDistanceMovableLight = 20000.0f; // centimetres
    int32 DynamicShadowCascades = 3;
    float CascadeDistributionExponent = 3.0f;
    float LightSourceAngle = 0.5357f; // degrees
};

enum ESkyLightSourceType : uint8
{
    SLS_CapturedScene,    // what the sky primitives show
    SLS_SpecifiedCubemap, // kept as data: captured like the scene
};

// Light from all around as a linear function of the surface normal (the
// first two bands of spherical harmonics, already convolved with the cosine
// and divided by pi): a lit surface of albedo a receives a * Evaluate(N).
struct FSkyIrradiance
{
    FLinearColor Constant = FLinearColor::Black;
    FLinearColor Gradient[3] = {FLinearColor::Black, FLinearColor::Black, FLinearColor::Black}; // per X, Y, Z
    bool bCaptured = false;

    FLinearColor Evaluate(const FVector& Normal) const;
};

UCLASS()
class USkyLightComponent : public ULightComponent
{
    GENERATED_BODY()

public:
    USkyLightComponent();

    // Takes the irradiance from the sky now: the panorama of every visible
    // primitive drawn with a far-depth material in this component's world
    // (the material's first texture parameter, read as an equirectangular
    // image: top row at the zenith, u = 0 toward -X, 0.5 toward +X, 0.75
    // toward +Y, turned about the vertical by the material's scalar "Yaw" in
    // radians when it declares one, as the sky draws it). A sky without pixels
    // counts as its parameter's default (white or black); no sky at all
    // captures black. CPU only, so it runs headless too.
    void RecaptureSky();
    const FSkyIrradiance& GetIrradiance() const { return Irradiance; }
    int32 GetCaptureCount() const { return Captures; }
    // Takes effect at the next recapture.
    void SetLowerHemisphereIsBlack(bool bNewValue) { bLowerHemisphereIsBlack = bNewValue; }

    ESkyLightSourceType SourceType = SLS_CapturedScene;
    bool bLowerHemisphereIsBlack = true;

private:
    FSkyIrradiance Irradiance;
    int32 Captures = 0;
};

// An actor that is a light; its light component is its root.
UCLASS()
class ALight : public AActor
{
    GENERATED_BODY()

public:
    ULightComponent* GetLightComponent() const { return LightComponent; }

protected:
    ULightComponent* LightComponent = nullptr;
};

UCLASS()
class APointLight : public ALight
{
    GENERATED_BODY()

public:
    APointLight();
    UPointLightComponent* PointLightComponent = nullptr;
};

UCLASS()
class ADirectionalLight : public ALight
{
    GENERATED_BODY()

public:
    ADirectionalLight();
    UDirectionalLightComponent* GetComponent() const { return DirectionalLightComponent; }

private:
    UDirectionalLightComponent* DirectionalLightComponent = nullptr;
};

UCLASS()
class ASkyLight : public ALight
{
    GENERATED_BODY()

public:
    ASkyLight();
    USkyLightComponent* GetLightComponent() const { return SkyLightComponent; }

private:
    USkyLightComponent* SkyLightComponent = nullptr;
};
