#pragma once
// Materials: UMaterialInterface (what a mesh slot draws with), UMaterial (a
// base material: a shader with declared parameters, read from a text file
// under Content/Materials/, see its README) and UMaterialInstanceDynamic (a
// base material with parameter values of its own). All CPU-side: a base
// material's shader is compiled at its first draw. Game thread; base
// materials are kept for the whole process, instances belong to their outer.
// - "/Game/Materials/KX_Lit.KX_Lit" finds the base material KX_Lit in
//   "<content>/Materials/KX_Lit.kxmat"; the object's name is the asset's name.
// - "/Engine/EngineMaterials/DefaultMaterial.DefaultMaterial" is the engine's
//   default material, built in and always there.
// - A file that does not parse, or a shader that does not compile, draws as
//   the default material; the error goes to the diagnostic sink.
// - Parameter values are set at any time by name; names the base material
//   does not declare (with that type) are ignored.

#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/Object.h"

class UMaterial;
class UTexture;

enum EBlendMode : uint8
{
    BLEND_Opaque,
    BLEND_Translucent, // alpha-blended, no depth write, drawn after the opaque, unsorted
};

enum EMaterialShadingModel : uint8
{
    MSM_DefaultLit, // the engine lights the surface (sun, ambient, point lights)
    MSM_Unlit,      // the surface's emissive colour as it stands
};

enum class EMaterialParameterType : uint8
{
    Scalar,
    Vector,
    Texture,
};

// What a texture parameter samples until one is set.
enum class EDefaultTexture : uint8
{
    White,      // (1, 1, 1, 1)
    Black,      // (0, 0, 0, 1)
    FlatNormal, // (0.5, 0.5, 1, 1)
};

struct FMaterialParameter
{
    FName Name;
    EMaterialParameterType Type = EMaterialParameterType::Scalar;
    float Scalar = 0.0f;
    FLinearColor Vector = FLinearColor::Black;
    EDefaultTexture Texture = EDefaultTexture::White;
};

// The parsed text of a base material.
struct FMaterialDefinition
{
    static constexpr int32 MaxValueParameters = 32; // scalars and vectors together
    static constexpr int32 MaxTextureParameters = 8;

    EBlendMode BlendMode = BLEND_Opaque;
    bool bTwoSided = false;
    EMaterialShadingModel ShadingModel = MSM_DefaultLit;
    // Drawn at the far depth behind everything, never clipped by the far
    // plane and casting no shadow (the sky sphere).
    bool bFarDepth = false;
    TArray<FMaterialParameter> Parameters;
    FString SurfaceCode;        // GLSL defining void Surface(inout FSurface S)
    int32 SurfaceFirstLine = 1; // the file's line number of the code's first line
};

namespace KXRender
{
// Reads the base-material text format; false with the first error (and its
// line) when the text is not a material.
[[nodiscard]] bool TryParseMaterial(const FString& Text, FMaterialDefinition& Out, FString& OutError);
// The base material at an asset path; null when there is no such file. Kept
// once loaded; a path that failed is tried again on the next call.
UMaterial* LoadMaterial(const FString& AssetPath);
} // namespace KXRender

// The engine's object loader, for the one kind of asset it loads by path:
// null unless Class is UMaterial (or one of its bases) and the path names one.
UObject* StaticLoadObject(UClass* Class, UObject* Outer, const FString& Name);
template <typename T> T* LoadObject(UObject* Outer, const FString& Name)
{
    return Cast<T>(StaticLoadObject(T::StaticClass(), Outer, Name));
}

UCLASS()
class UMaterialInterface : public UObject
{
    GENERATED_BODY()

public:
    // The base material at the root of this material; null when its chain is
    // broken (a parent gone), which draws the default material.
    virtual UMaterial* GetBaseMaterial() const { return nullptr; }
    UMaterial* GetMaterial() const { return GetBaseMaterial(); }

    // The value this material draws a declared parameter with (its own, its
    // parent's, or the base material's default); false for an undeclared name.
    virtual bool GetScalarParameterValue(FName Name, float& OutValue) const;
    virtual bool GetVectorParameterValue(FName Name, FLinearColor& OutValue) const;
    // OutValue is null while the parameter samples its default texture.
    virtual bool GetTextureParameterValue(FName Name, UTexture*& OutValue) const;
};

UCLASS()
class UMaterial : public UMaterialInterface
{
    GENERATED_BODY()

public:
    // The built-in default material: lit, opaque, one-sided, mid grey.
    static UMaterial* GetDefaultMaterial();
    // Makes a base material from a definition (loading and tests).
    static UMaterial* CreateFromDefinition(FName Name, const FMaterialDefinition& Definition);
    // A base material whose file did not parse: it draws as the default
    // material and declares no parameters.
    static UMaterial* CreateBroken(FName Name);

    UMaterial* GetBaseMaterial() const override { return const_cast<UMaterial*>(this); }
    bool GetScalarParameterValue(FName Name, float& OutValue) const override;
    bool GetVectorParameterValue(FName Name, FLinearColor& OutValue) const override;
    bool GetTextureParameterValue(FName Name, UTexture*& OutValue) const override;

    const FMaterialDefinition& GetDefinition() const { return Definition; }
    EBlendMode GetBlendMode() const { return Definition.BlendMode; }
    bool IsTwoSided() const { return Definition.bTwoSided; }
    EMaterialShadingModel GetShadingModel() const { return Definition.ShadingModel; }
    bool IsFarDepth() const { return Definition.bFarDepth; }
    const FMaterialParameter* FindParameter(FName Name, EMaterialParameterType Type) const;
    bool IsBroken() const { return bBroken; }

private:
    FMaterialDefinition Definition;
    bool bBroken = false;
};

// A base material (or another instance) with parameter values of its own.
UCLASS()
class UMaterialInstance : public UMaterialInterface
{
    GENERATED_BODY()

public:
    UMaterialInterface* GetParent() const { return Parent.Get(); }
    UMaterial* GetBaseMaterial() const override;
    bool GetScalarParameterValue(FName Name, float& OutValue) const override;
    bool GetVectorParameterValue(FName Name, FLinearColor& OutValue) const override;
    bool GetTextureParameterValue(FName Name, UTexture*& OutValue) const override;

protected:
    bool Declares(FName Name, EMaterialParameterType Type) const;

    TWeakObjectPtr<UMaterialInterface> Parent;
    TArray<FName> ScalarNames;
    TArray<float> ScalarValues;
    TArray<FName> VectorNames;
    TArray<FLinearColor> VectorValues;
    TArray<FName> TextureNames;
    TArray<TWeakObjectPtr<UTexture>> TextureValues;
};

UCLASS()
class UMaterialInstanceDynamic : public UMaterialInstance
{
    GENERATED_BODY()

public:
    // An instance of Parent (the default material when null) owned by Outer
    // (the transient package when null).
    static UMaterialInstanceDynamic* Create(UMaterialInterface* ParentMaterial, UObject* InOuter,
                                            FName Name = NAME_None);

    void SetScalarParameterValue(FName Name, float Value);
    void SetVectorParameterValue(FName Name, const FLinearColor& Value);
    void SetTextureParameterValue(FName Name, UTexture* Value);
};
