#pragma once
// The twenty base materials and the common material instances. Every surface
// of a battle is a dynamic instance of one base material (the shaders in
// Content/Materials/) with its parameters set in code; colours come in as
// sRGB and are handed to the materials linear. Game thread only; the
// dedicated server loads every base material and sets every parameter too,
// it only never compiles a shader.
// - BaseMaterial loads "/Game/Materials/<Name>.<Name>" once per kind and
//   keeps it in the root set; a missing asset gives the engine's default
//   material (kept the same way). When both fail the kind answers null and
//   is tried again on the next call. A kind outside the table answers null.
// - The makers always answer an instance owned by Outer (the default
//   material's when the base is missing): its parameter calls then do
//   nothing.
// - Vector parameters get the linear form of the colour, alpha unchanged;
//   MakeLit sets "Opacity" (the colour's alpha) for KX_LitTrans only.

#include "Core/Color.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

class UMaterialInstanceDynamic;
class UMaterialInterface;
class UObject;

namespace KX
{
// The kinds of base material; each value indexes MAT_NAMES.
enum EMat : int32
{
    KX_Lit,         // "Color", "Rough", "Metal", "Spec"
    KX_LitTwoSided, // as KX_Lit, back faces drawn
    KX_LitTrans,    // as KX_Lit, and "Opacity"
    KX_Unlit,       // "Color", "Glow"
    KX_UnlitTrans,  // "Color", "Glow", "Opacity"
    KX_Particle,    // soft round sprites: instance floats 0..2 colour, 3 opacity
    KX_Pbr,         // "Alb", "Nrm", "Rgh", "Tint", "Scale", "AlbMix"
    KX_Dirt,        // "Alb", "Nrm", "Rgh"
    KX_Grass,       // instance floats 0..2 colour, 3 a variation
    KX_Can,
    KX_Rug, // "Nap" (linear)
    KX_Water,
    KX_Print,
    KX_Shell, // "Color", used as given
    KX_Hide,  // "ColA", "ColB", "Seed"
    KX_Cabbage,
    KX_Ball,
    KX_Sky,      // "Pano" (sRGB), "Yaw" (radians)
    KX_LogWood,  // "Color"
    KX_Backdrop, // "Pano" (sRGB)
};

inline constexpr int32 MAT_COUNT = 20;

// Asset names, indexed by EMat.
inline constexpr const char* MAT_NAMES[] = {
    "KX_Lit",  "KX_LitTwoSided", "KX_LitTrans", "KX_Unlit", "KX_UnlitTrans", "KX_Particle", "KX_Pbr",
    "KX_Dirt", "KX_Grass",       "KX_Can",      "KX_Rug",   "KX_Water",      "KX_Print",    "KX_Shell",
    "KX_Hide", "KX_Cabbage",     "KX_Ball",     "KX_Sky",   "KX_LogWood",    "KX_Backdrop",
};
static_assert(sizeof(MAT_NAMES) / sizeof(MAT_NAMES[0]) == MAT_COUNT, "one asset name per kind");
static_assert(KX_Backdrop + 1 == MAT_COUNT, "the kinds and the count agree");

// "/Game/Materials/<Name>.<Name>"; empty outside the table.
FString MaterialPath(EMat Kind);

// The shared base material of a kind; see the contract above.
UMaterialInterface* BaseMaterial(EMat Kind);

// One sRGB component in linear form (double precision).
double SRGBToLinear(double C);
// Red, green and blue from sRGB to linear, alpha unchanged.
FLinearColor ToLinear(const FLinearColor& SRGB);

// A plain lit surface; Kind is one of the lit kinds.
UMaterialInstanceDynamic* MakeLit(UObject* Outer, const FLinearColor& Colour, float Rough, float Metal,
                                  float Spec, EMat Kind = KX_Lit);
// KX_UnlitTrans with "Opacity" when Opacity >= 0, else opaque KX_Unlit.
UMaterialInstanceDynamic* MakeUnlit(UObject* Outer, const FLinearColor& Colour, float Glow, float Opacity);
// The texture set Base ("brown_planks_05") on KX_Pbr, mapped by world
// position at Scale repeats per metre, tinted; bAlbMix shows the albedo
// texture, else the tint alone over the texture's relief.
UMaterialInstanceDynamic* MakePbr(UObject* Outer, const FString& Base, float Scale, const FLinearColor& Tint,
                                  bool bAlbMix);
// KX_Dirt with the texture set "burned_ground_01".
UMaterialInstanceDynamic* MakeDirt(UObject* Outer);

namespace Detail
{
// How BaseMaterial loads an asset path (the engine's StaticLoadObject for
// the material class unless replaced); tests replace it to watch or break
// loading. Setting it (null: the engine's again) forgets the loaded kinds.
using FMaterialLoader = UObject* (*)(const FString& AssetPath);
void SetMaterialLoader(FMaterialLoader Loader);
} // namespace Detail
} // namespace KX
