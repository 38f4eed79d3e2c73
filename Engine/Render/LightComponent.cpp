/*
 * Stores light settings and reduces the visible sky to a few numbers that give its light for a
 * surface normal. A recapture walks the world's static meshes, finds those with a far-depth
 * material and adds each one's panorama to a running sum. The sums are then scaled into
 * Irradiance, which Evaluate turns into a colour. Nothing here recaptures by itself, so a changed
 * sky shows in the irradiance only after the next RecaptureSky call.
 */
#include "Render/LightComponent.h"

#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(ULightComponent, USceneComponent)
IMPLEMENT_CLASS(UPointLightComponent, ULightComponent)
IMPLEMENT_CLASS(UDirectionalLightComponent, ULightComponent)
IMPLEMENT_CLASS(ALight, AActor)
IMPLEMENT_CLASS(APointLight, ALight)
IMPLEMENT_CLASS(ADirectionalLight, ALight)
IMPLEMENT_CLASS(USkyLightComponent, ULightComponent)
IMPLEMENT_CLASS(ASkyLight, ALight)

namespace
{
constexpr int32 MaxCaptureWidth = 128; // texels across the panorama mip the capture reads
constexpr double Y00 = 0.282095;       // the constant spherical harmonic
constexpr double Y1 = 0.488603;        // the linear ones, times the direction's axis

// Unlike the fog setters, this replaces a bad value instead of keeping the old one: NaN, infinity
// and negatives all become 0, so an infinite attenuation radius is stored as 0.
float NonNegative(float Value)
{
    return std::isfinite(Value) && Value > 0.0f ? Value : 0.0f;
}

// The radiance sums of one sky: band 0 in C, band 1 per axis in G.
struct FSkySums
{
    double C[3] = {0, 0, 0};
    double G[3][3] = {};

    // Direction must be a unit vector and Linear must be linear light; SolidAngle weights the
    // sample by the share of the sphere it covers.
    void Add(const FVector& Direction, const double Linear[3], double SolidAngle)
    {
        const double Axis[3] = {Direction.X, Direction.Y, Direction.Z};
        for (int32 Ch = 0; Ch < 3; ++Ch)
        {
            C[Ch] += Linear[Ch] * Y00 * SolidAngle;
            for (int32 A = 0; A < 3; ++A)
                G[A][Ch] += Linear[Ch] * Y1 * Axis[A] * SolidAngle;
        }
    }
};

// The sums need linear light, so sRGB bytes are decoded before they are added: byte 128 gives
// about 0.216, not 0.502.
double DecodeChannel(uint8 Byte, bool bSRGB)
{
    const double V = Byte / 255.0;
    if (!bSRGB)
        return V;
    return V <= 0.04045 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
}

// Adds an equirectangular panorama (or a uniform colour when Texture has no
// pixels) over the whole sphere.
void AddPanorama(FSkySums& Sums, const UTexture2D* Texture, const FLinearColor& Uniform, bool bLowerBlack,
                 double Turn)
{
    // Takes the first level no wider than 128 texels, passing over levels whose bytes are
    // incomplete. With a full 2048-wide chain that is level 4. If none is small enough, the last
    // usable level stays chosen; if none is usable, Mip stays -1 and a 32 x 16 grid of the uniform
    // colour is summed.
    int32 Mip = -1;
    if (Texture)
        for (int32 Each = 0; Each < Texture->GetNumMips(); ++Each)
        {
            const TArray<uint8>* Data = Texture->GetMipData(Each);
            if (!Data || int64(Data->Num()) < Texture->GetMipDataSize(Each))
                continue;
            Mip = Each;
            if (Texture->GetMipSizeX(Each) <= MaxCaptureWidth)
                break;
        }
    const int32 Width = Mip >= 0 ? Texture->GetMipSizeX(Mip) : 32;
    const int32 Height = Mip >= 0 ? Texture->GetMipSizeY(Mip) : 16;
    const TArray<uint8>* Data = Mip >= 0 ? Texture->GetMipData(Mip) : nullptr;
    // A large level read at every Step-th texel (a chain without its small levels).
    const int32 Step = std::max(1, Width / MaxCaptureWidth);
    // Rounds up so that a remainder still gets a sample. A lone 2048-wide level has Step 16 and
    // 128 columns; a 200-wide one has Step 1 and all 200.
    const int32 Columns = (Width + Step - 1) / Step;
    const int32 Rows = (Height + Step - 1) / Step;
    const double Pi = 3.14159265358979;
    for (int32 Row = 0; Row < Rows; ++Row)
    {
        const double Elevation = Pi * 0.5 - Pi * (Row + 0.5) / Rows;
        // Rows shrink toward the poles, hence the cosine. Without it the zenith would count far
        // too much. The weights of all cells add up to about 4 pi.
        const double SolidAngle = (2.0 * Pi / Columns) * (Pi / Rows) * std::cos(Elevation);
        // Skipped rows add nothing, which equals black, while the scale applied later stays that
        // of a full sphere.
        if (bLowerBlack && Elevation < 0.0)
            continue;
        const int32 Y = std::min(Row * Step, Height - 1);
        for (int32 Column = 0; Column < Columns; ++Column)
        {
            // -X at u = 0, +X mid-picture, before the material's turn.
            const double Azimuth = 2.0 * Pi * (Column + 0.5) / Columns - Pi + Turn;
            const FVector Direction(std::cos(Elevation) * std::cos(Azimuth),
                                    std::cos(Elevation) * std::sin(Azimuth), std::sin(Elevation));
            double Linear[3] = {Uniform.R, Uniform.G, Uniform.B};
            if (Data)
            {
                const int32 X = std::min(Column * Step, Width - 1);
                // The index is 64-bit so that a large level cannot overflow it. Texel[2 - Ch]
                // turns the BGRA bytes into R, G, B order.
                const uint8* Texel = &(*Data)[(int64(Y) * Width + X) * 4]; // BGRA
                for (int32 Ch = 0; Ch < 3; ++Ch)
                    Linear[Ch] = DecodeChannel(Texel[2 - Ch], Texture->SRGB);
            }
            Sums.Add(Direction, Linear, SolidAngle);
        }
    }
}

// The texture a sky material shows: its first texture parameter.
bool FindSkyTexture(const UMaterialInterface& Material, const UMaterial& Base, const UTexture2D*& OutTexture,
                    FLinearColor& OutUniform)
{
    // Base supplies the list of parameters, Material the value, so an instance's own texture wins.
    // A flat-normal default counts as white, as does a material with no texture parameter.
    for (const FMaterialParameter& Each : Base.GetDefinition().Parameters)
        if (Each.Type == EMaterialParameterType::Texture)
        {
            UTexture* Texture = nullptr;
            (void)Material.GetTextureParameterValue(Each.Name, Texture);
            OutTexture = Cast<UTexture2D>(Texture);
            OutUniform = Each.Texture == EDefaultTexture::Black ? FLinearColor::Black : FLinearColor::White;
            return true;
        }
    OutTexture = nullptr;
    OutUniform = FLinearColor::White;
    return true;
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
    // Replaces the default of pi that ULightComponent gives.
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

FLinearColor FSkyIrradiance::Evaluate(const FVector& Normal) const
{
    const double Axis[3] = {Normal.X, Normal.Y, Normal.Z};
    double Out[3] = {Constant.R, Constant.G, Constant.B};
    for (int32 A = 0; A < 3; ++A)
    {
        Out[0] += Gradient[A].R * Axis[A];
        Out[1] += Gradient[A].G * Axis[A];
        Out[2] += Gradient[A].B * Axis[A];
    }
    // A linear fit can dip below zero on the side away from a bright sky: a constant of 0.2 with a
    // gradient of 0.5 gives -0.3 for the opposite normal, which becomes 0.
    return FLinearColor(float(std::max(Out[0], 0.0)), float(std::max(Out[1], 0.0)),
                        float(std::max(Out[2], 0.0)), 1.0f);
}

USkyLightComponent::USkyLightComponent()
{
    Intensity = 1.0f;
}

void USkyLightComponent::RecaptureSky()
{
    // Counts calls, including those that find no world or no sky.
    ++Captures;
    FSkySums Sums;
    int32 Skies = 0;
    if (UWorld* World = GetWorld())
        for (TComponentIterator<UStaticMeshComponent> It(World); It; ++It)
        {
            const UStaticMesh* Mesh = It->GetStaticMesh();
            if (!Mesh || !It->ShouldRender())
                continue;
            for (const FStaticMeshSection& Section : Mesh->GetSections())
            {
                const UMaterialInterface* Material = It->GetMaterial(Section.MaterialSlot);
                const UMaterial* Base = Material ? Material->GetBaseMaterial() : nullptr;
                if (!Base || !Base->IsFarDepth() || Base->IsBroken())
                    continue;
                const UTexture2D* Texture = nullptr;
                FLinearColor Uniform;
                (void)FindSkyTexture(*Material, *Base, Texture, Uniform);
                float Turn = 0.0f; // stays 0 where the material declares no turn
                (void)Material->GetScalarParameterValue("Yaw", Turn);
                AddPanorama(Sums, Texture, Uniform, bLowerHemisphereIsBlack, double(Turn));
                ++Skies;
                // One sky section is enough for a component; further sections would count the same
                // sky again and shift the average.
                break;
            }
        }
    // Irradiance over pi: band 0 scaled by pi / pi, band 1 by (2 pi / 3) / pi.
    const double Share = Skies > 0 ? 1.0 / Skies : 0.0;
    // Several skies are averaged, not added. A white sky over the whole sphere gives a constant of
    // 1. With the lower half black, the constant and the Z gradient are both about 0.5, so a
    // normal pointing up receives 1 and one pointing down 0.
    Irradiance.Constant = FLinearColor(float(Sums.C[0] * Y00 * Share), float(Sums.C[1] * Y00 * Share),
                                       float(Sums.C[2] * Y00 * Share), 1.0f);
    for (int32 A = 0; A < 3; ++A)
    {
        const double K = Y1 * 2.0 / 3.0 * Share;
        Irradiance.Gradient[A] =
            FLinearColor(float(Sums.G[A][0] * K), float(Sums.G[A][1] * K), float(Sums.G[A][2] * K), 1.0f);
    }
    // Set even when no sky was found, so black counts as a real capture.
    Irradiance.bCaptured = true;
}

APointLight::APointLight()
{
    PointLightComponent = CreateDefaultSubobject<UPointLightComponent>("LightComponent0");
    // The base class's pointer and the typed one name the same component. Both must be set, or
    // GetLightComponent on an ALight would answer null.
    LightComponent = PointLightComponent;
    SetRootComponent(PointLightComponent);
}

ADirectionalLight::ADirectionalLight()
{
    DirectionalLightComponent = CreateDefaultSubobject<UDirectionalLightComponent>("LightComponent0");
    LightComponent = DirectionalLightComponent;
    SetRootComponent(DirectionalLightComponent);
}

ASkyLight::ASkyLight()
{
    SkyLightComponent = CreateDefaultSubobject<USkyLightComponent>("SkyLightComponent0");
    // ASkyLight's GetLightComponent hides the one in ALight, and this keeps both answering the
    // same object.
    LightComponent = SkyLightComponent;
    SetRootComponent(SkyLightComponent);
}
