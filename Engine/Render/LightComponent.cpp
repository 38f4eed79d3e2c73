#include "Render/LightComponent.h"

#include <cmath>

IMPLEMENT_CLASS(ULightComponent, USceneComponent)
IMPLEMENT_CLASS(UPointLightComponent, ULightComponent)
IMPLEMENT_CLASS(UDirectionalLightComponent, ULightComponent)
IMPLEMENT_CLASS(ALight, AActor)
IMPLEMENT_CLASS(APointLight, ALight)
IMPLEMENT_CLASS(ADirectionalLight, ALight)

namespace
{
float NonNegative(float Value)
{
    return std::isfinite(Value) && Value > 0.0f ? Value : 0.0f;
}
} // namespace

void ULightComponent::SetIntensity(float NewIntensity)
{
    Intensity = NonNegative(NewIntensity);
}

void ULightComponent::SetLightColor(const FLinearColor& NewLightColor, bool bSRGB)
{
    LightColor = NewLightColor.ToFColor(bSRGB);
}

UPointLightComponent::UPointLightComponent()
{
    Intensity = 8.0f;
}

void UPointLightComponent::SetAttenuationRadius(float NewRadius)
{
    AttenuationRadius = NonNegative(NewRadius);
}

void UPointLightComponent::SetLightFalloffExponent(float NewExponent)
{
    LightFalloffExponent = NonNegative(NewExponent);
}

APointLight::APointLight()
{
    PointLightComponent = CreateDefaultSubobject<UPointLightComponent>("LightComponent0");
    LightComponent = PointLightComponent;
    SetRootComponent(PointLightComponent);
}

ADirectionalLight::ADirectionalLight()
{
    DirectionalLightComponent = CreateDefaultSubobject<UDirectionalLightComponent>("LightComponent0");
    LightComponent = DirectionalLightComponent;
    SetRootComponent(DirectionalLightComponent);
}
