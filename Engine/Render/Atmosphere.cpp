/*
 * Holds the fog setters, which keep the old value when given a non-finite one, and the
 * constructors that give each actor its root component. The fields are public, so only writes that
 * go through the setters are held to the ranges.
 */
#include "Render/Atmosphere.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UExponentialHeightFogComponent, USceneComponent)
IMPLEMENT_CLASS(AExponentialHeightFog, AActor)
IMPLEMENT_CLASS(APostProcessVolume, AActor)

namespace
{
constexpr float MaxFogDensity = 10.0f;
constexpr float MinHeightFalloff = 0.001f;
constexpr float MaxHeightFalloff = 2.0f;

void SetClamped(float& Field, float Value, float Low, float High)
{
    // std::clamp would let a NaN through, because its comparisons are all false. A density of 50
    // is stored as 10, a falloff of 0 as 0.001.
    if (std::isfinite(Value))
        Field = std::clamp(Value, Low, High);
}
} // namespace

void UExponentialHeightFogComponent::SetFogDensity(float Value)
{
    SetClamped(FogDensity, Value, 0.0f, MaxFogDensity);
}

void UExponentialHeightFogComponent::SetFogHeightFalloff(float Value)
{
    SetClamped(FogHeightFalloff, Value, MinHeightFalloff, MaxHeightFalloff);
}

void UExponentialHeightFogComponent::SetFogInscatteringColor(const FLinearColor& Value)
{
    // One non-finite channel refuses the whole colour; finite values are not clamped.
    if (std::isfinite(Value.R) && std::isfinite(Value.G) && std::isfinite(Value.B) && std::isfinite(Value.A))
        FogInscatteringColor = Value;
}

void UExponentialHeightFogComponent::SetFogMaxOpacity(float Value)
{
    SetClamped(FogMaxOpacity, Value, 0.0f, 1.0f);
}

void UExponentialHeightFogComponent::SetStartDistance(float Value)
{
    SetClamped(StartDistance, Value, 0.0f, 1.0e7f);
}

AExponentialHeightFog::AExponentialHeightFog()
{
    Component = CreateDefaultSubobject<UExponentialHeightFogComponent>("HeightFogComponent0");
    SetRootComponent(Component);
}

APostProcessVolume::APostProcessVolume()
{
    SetRootComponent(CreateDefaultSubobject<USceneComponent>("RootComponent0"));
}
