/*
 * Loads the shared base materials on demand and builds the dynamic instances that surfaces use. A
 * maker picks a kind, Instance asks BaseMaterial for it, and BaseMaterial answers from its cache
 * or sends the path from MaterialPath to the current loader. Loader and cache are unlocked
 * statics, so calls must stay on one thread. Colours pass through ToLinear before they become
 * parameters.
 */
#include "Assets/KXMaterials.h"

#include "Assets/KXTextures.h"
#include "Render/Material.h"
#include "Render/Texture2D.h"

#include <cmath>

namespace
{
constexpr const char* MaterialFolder = "/Game/Materials/";
constexpr const char* DefaultMaterialPath = "/Engine/EngineMaterials/DefaultMaterial.DefaultMaterial";
constexpr double SRGBToe = 0.04045; // at and below: the linear segment of the sRGB curve
constexpr const char* DirtSet = "burned_ground_01";

UObject* EngineLoader(const FString& AssetPath)
{
    return StaticLoadObject(UMaterial::StaticClass(), nullptr, AssetPath);
}

KX::Detail::FMaterialLoader& Loader()
{
    // Built on first use, so it is ready even while other statics are still being set up.
    // SetMaterialLoader assigns through the returned reference.
    static KX::Detail::FMaterialLoader Current = &EngineLoader;
    return Current;
}

// Built: one loaded base material per kind, empty until its first success.
UMaterialInterface** Built()
{
    static UMaterialInterface* Table[KX::MAT_COUNT] = {};
    return Table;
}

bool IsKind(KX::EMat Kind)
{
    // An EMat can hold a cast integer; this test keeps MAT_NAMES and the cache from being indexed
    // outside 0 to 19.
    return int32(Kind) >= 0 && int32(Kind) < KX::MAT_COUNT;
}

UMaterialInstanceDynamic* Instance(UObject* Outer, KX::EMat Kind)
{
    // A null base (both loads failed, or no such kind) gives an instance of
    // the engine's default material, which ignores every parameter.
    return UMaterialInstanceDynamic::Create(KX::BaseMaterial(Kind), Outer);
}

void SetTextureSet(UMaterialInstanceDynamic* Mat, const FString& Base)
{
    Mat->SetTextureParameterValue("Alb", KX::Texture(Base + "_diff.jpg", true));
    Mat->SetTextureParameterValue("Nrm", KX::Texture(Base + "_nor_gl.jpg", false));
    Mat->SetTextureParameterValue("Rgh", KX::Texture(Base + "_rough.jpg", false));
}
} // namespace

FString KX::MaterialPath(EMat Kind)
{
    if (!IsKind(Kind))
        return FString();
    const FString Name(MAT_NAMES[Kind]);
    return FString(MaterialFolder) + Name + "." + Name;
}

UMaterialInterface* KX::BaseMaterial(EMat Kind)
{
    if (!IsKind(Kind))
        return nullptr;
    // A reference into the table: assigning Slot below fills the cache for later calls.
    UMaterialInterface*& Slot = Built()[Kind];
    if (Slot)
        return Slot;
    UMaterialInterface* Loaded = Cast<UMaterialInterface>(Loader()(MaterialPath(Kind)));
    if (!Loaded)
        Loaded = Cast<UMaterialInterface>(Loader()(FString(DefaultMaterialPath)));
    if (Loaded)
    {
        // The garbage collector does not see the raw pointer in the static table, so the material
        // is rooted to keep it alive. The default material takes the same slot, so a missing asset
        // is not looked up on every call.
        Loaded->AddToRoot();
        Slot = Loaded;
    }
    return Loaded;
}

double KX::SRGBToLinear(double C)
{
    // 0.04 lies on the linear segment and gives about 0.0031; 0.5 takes the power curve and gives
    // about 0.214. Values above 1 are not clamped.
    return C <= SRGBToe ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}

FLinearColor KX::ToLinear(const FLinearColor& SRGB)
{
    return FLinearColor(float(SRGBToLinear(SRGB.R)), float(SRGBToLinear(SRGB.G)), float(SRGBToLinear(SRGB.B)),
                        SRGB.A);
}

UMaterialInstanceDynamic* KX::MakeLit(UObject* Outer, const FLinearColor& Colour, float Rough, float Metal,
                                      float Spec, EMat Kind)
{
    UMaterialInstanceDynamic* Mat = Instance(Outer, Kind);
    Mat->SetVectorParameterValue("Color", ToLinear(Colour));
    Mat->SetScalarParameterValue("Rough", Rough);
    Mat->SetScalarParameterValue("Metal", Metal);
    Mat->SetScalarParameterValue("Spec", Spec);
    if (Kind == KX_LitTrans)
        Mat->SetScalarParameterValue("Opacity", Colour.A);
    return Mat;
}

UMaterialInstanceDynamic* KX::MakeUnlit(UObject* Outer, const FLinearColor& Colour, float Glow, float Opacity)
{
    // An Opacity of 0 still picks the translucent kind; a negative one, such as -1, picks the
    // opaque kind and is not passed on.
    const bool bTranslucent = Opacity >= 0.0f;
    UMaterialInstanceDynamic* Mat = Instance(Outer, bTranslucent ? KX_UnlitTrans : KX_Unlit);
    Mat->SetVectorParameterValue("Color", ToLinear(Colour));
    Mat->SetScalarParameterValue("Glow", Glow);
    if (bTranslucent)
        Mat->SetScalarParameterValue("Opacity", Opacity);
    return Mat;
}

UMaterialInstanceDynamic* KX::MakePbr(UObject* Outer, const FString& Base, float Scale,
                                      const FLinearColor& Tint, bool bAlbMix)
{
    UMaterialInstanceDynamic* Mat = Instance(Outer, KX_Pbr);
    SetTextureSet(Mat, Base);
    Mat->SetVectorParameterValue("Tint", ToLinear(Tint));
    Mat->SetScalarParameterValue("Scale", Scale);
    Mat->SetScalarParameterValue("AlbMix", bAlbMix ? 1.0f : 0.0f);
    return Mat;
}

UMaterialInstanceDynamic* KX::MakeDirt(UObject* Outer)
{
    UMaterialInstanceDynamic* Mat = Instance(Outer, KX_Dirt);
    SetTextureSet(Mat, DirtSet);
    return Mat;
}

void KX::Detail::SetMaterialLoader(FMaterialLoader NewLoader)
{
    Loader() = NewLoader ? NewLoader : &EngineLoader;
    // A filled slot would answer before the new loader is asked, so all slots are emptied.
    for (int32 I = 0; I < MAT_COUNT; ++I)
        Built()[I] = nullptr;
}
