// The twenty base materials and the material makers: every asset loads with
// the parameters the game sets, colours reach the materials linear, loading
// happens once and falls back to the engine's default material, and, where a
// GL context can be made, every base material's shader compiles and draws.

#include "Assets/KXMaterials.h"
#include "Assets/KXTextures.h"
#include "Korvex/Support/Offscreen.h"

#include "../../Engine/TestSupport.h"
#include "Core/Image.h"
#include "Core/Log.h"
#include "Core/Paths.h"
#include "Platform/PlatformWindow.h"
#include "Render/Material.h"
#include "Render/Renderer.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using KX::EMat;
using EType = EMaterialParameterType;

// The base materials come from the repository's content folder; every test
// starts with no kind loaded and the engine's loader.
class FMaterials : public testing::Test
{
protected:
    void SetUp() override
    {
        // The content folder has to be in place before the first BaseMaterial call, because the
        // materials' "/Game/" paths are resolved against it.
        FPaths::SetProjectContentDir(KXTest::SourceContentDir());
        // Passing null brings back the engine's loader and also drops the kinds kept so far. The
        // load counts below rely on that: a material kept from an earlier test would make them
        // come out too low.
        KX::Detail::SetMaterialLoader(nullptr);
    }
    void TearDown() override
    {
        // A test may have put in one of the counting loaders below, so the loader is reset even
        // when the test failed half way. Otherwise the next user of the materials would go through
        // it.
        KX::Detail::SetMaterialLoader(nullptr);
        FPaths::SetProjectContentDir(FString());
    }
};

// One parameter a base material must declare. Name and type are looked up together, so a scalar
// where a vector is expected counts as missing.
struct FParam
{
    const char* Name;
    EType Type;
};

// The facts expected of one base material. Each flag is compared with the loaded asset in both
// directions, so a false entry is as much a claim as a true one.
struct FKindRow
{
    EMat Kind;
    bool bTranslucent;
    bool bTwoSided;
    bool bUnlit;
    // The full list, not a selection: the number of declared parameters is compared too, so a new
    // parameter in an asset needs an entry here.
    std::vector<FParam> Params;
};

// Shared by the three lit kinds; the translucent one adds Opacity through With().
const std::vector<FParam> LitParams = {
    {"Color", EType::Vector}, {"Rough", EType::Scalar}, {"Metal", EType::Scalar}, {"Spec", EType::Scalar}};
// The three maps shared by KX_Pbr and KX_Dirt. The makers fill them from files ending in _diff,
// _nor_gl and _rough, in that order.
const std::vector<FParam> TextureSet = {
    {"Alb", EType::Texture}, {"Nrm", EType::Texture}, {"Rgh", EType::Texture}};

// Base is taken by value, so appending to it leaves the shared lists above untouched.
std::vector<FParam> With(std::vector<FParam> Base, const std::vector<FParam>& More)
{
    Base.insert(Base.end(), More.begin(), More.end());
    return Base;
}

const std::vector<FKindRow>& Kinds()
{
    // Built at the first call and kept after that. The order of the rows is free, since each names
    // its own kind, but there must be one for every kind: the size is compared with MAT_COUNT.
    static const std::vector<FKindRow> Rows = {
        {KX::KX_Lit, false, false, false, LitParams},
        {KX::KX_LitTwoSided, false, true, false, LitParams},
        {KX::KX_LitTrans, true, false, false, With(LitParams, {{"Opacity", EType::Scalar}})},
        {KX::KX_Unlit, false, false, true, {{"Color", EType::Vector}, {"Glow", EType::Scalar}}},
        {KX::KX_UnlitTrans,
         true,
         false,
         true,
         {{"Color", EType::Vector}, {"Glow", EType::Scalar}, {"Opacity", EType::Scalar}}},
        {KX::KX_Particle, true, true, false, {}},
        {KX::KX_Pbr, false, false, false,
         With(TextureSet, {{"Tint", EType::Vector}, {"Scale", EType::Scalar}, {"AlbMix", EType::Scalar}})},
        {KX::KX_Dirt, false, false, false, With(TextureSet, {{"Scale", EType::Scalar}})},
        {KX::KX_Grass, false, true, false, {}},
        {KX::KX_Can, false, false, false, {}},
        {KX::KX_Rug, false, false, false, {{"Nap", EType::Texture}}},
        {KX::KX_Water, false, false, false, {}},
        {KX::KX_Print, true, false, false, {}},
        {KX::KX_Shell, false, false, false, {{"Color", EType::Vector}}},
        {KX::KX_Hide,
         false,
         false,
         false,
         {{"ColA", EType::Vector}, {"ColB", EType::Vector}, {"Seed", EType::Scalar}}},
        {KX::KX_Cabbage, false, true, false, {}},
        {KX::KX_Ball, false, false, false, {}},
        {KX::KX_Sky, false, true, true, {{"Pano", EType::Texture}, {"Yaw", EType::Scalar}}},
        {KX::KX_LogWood, false, false, false, {{"Color", EType::Vector}}},
        {KX::KX_Backdrop, false, true, true, {{"Pano", EType::Texture}}},
    };
    return Rows;
}

float Scalar(const UMaterialInterface* Mat, const char* Name)
{
    // A value no test expects. When the lookup fails, the caller's own comparison fails as well
    // instead of matching a plausible zero. The check is an EXPECT because gtest's ASSERT macros
    // can only be used in functions returning void.
    float Value = -1234.0f;
    EXPECT_TRUE(Mat->GetScalarParameterValue(FName(Name), Value)) << Name;
    return Value;
}

FLinearColor Vector(const UMaterialInterface* Mat, const char* Name)
{
    // Negative components play the same part here, as no expected colour has any.
    FLinearColor Value(-1, -1, -1, -1);
    EXPECT_TRUE(Mat->GetVectorParameterValue(FName(Name), Value)) << Name;
    return Value;
}

UTexture* TextureOf(const UMaterialInterface* Mat, const char* Name)
{
    UTexture* Value = nullptr;
    EXPECT_TRUE(Mat->GetTextureParameterValue(FName(Name), Value)) << Name;
    return Value;
}

// Reports a missing parameter without failing the test, for checks that a parameter is absent.
bool HasScalar(const UMaterialInterface* Mat, const char* Name)
{
    float Value = 0.0f;
    return Mat->GetScalarParameterValue(FName(Name), Value);
}

// Loaders for the fallback paths, counting their calls.
int32 GLoads = 0;
// Counts and then loads as usual, so a test can tell a fresh load from a kept material.
UObject* CountingLoader(const FString& Path)
{
    ++GLoads;
    return StaticLoadObject(UMaterial::StaticClass(), nullptr, Path);
}
// Refuses the game's own assets but still loads the engine's, which leaves the default material as
// the only thing to be had.
UObject* OnlyDefaultLoader(const FString& Path)
{
    ++GLoads;
    return Path.StartsWith("/Game/") ? nullptr : StaticLoadObject(UMaterial::StaticClass(), nullptr, Path);
}
// Refuses the default material's path as well, so not even the fallback can be loaded.
UObject* NothingLoader(const FString&)
{
    ++GLoads;
    return nullptr;
}
} // namespace

TEST_F(FMaterials, EveryBaseMaterialLoadsByItsPathWithItsParameters)
{
    // Guards the table itself: a kind added to the enum without a row here stops the test at once.
    ASSERT_EQ(int32(Kinds().size()), KX::MAT_COUNT);
    for (const FKindRow& Row : Kinds())
    {
        const char* Name = KX::MAT_NAMES[Row.Kind];
        SCOPED_TRACE(Name);
        // The name is used twice, as package and as object: KX_Pbr gives
        // "/Game/Materials/KX_Pbr.KX_Pbr".
        EXPECT_EQ(KX::MaterialPath(Row.Kind), FString("/Game/Materials/") + Name + "." + Name);
        UMaterial* Base = Cast<UMaterial>(KX::BaseMaterial(Row.Kind));
        ASSERT_NE(Base, nullptr);
        // A missing asset does not give null but the default material, so the null check above is
        // not enough to show that the asset was found.
        EXPECT_NE(Base, UMaterial::GetDefaultMaterial());
        EXPECT_FALSE(Base->IsBroken());
        EXPECT_EQ(Base->GetName(), FString(Name));
        // Rooted objects are left alone by garbage collection, which the shared pointer needs as
        // it is handed out again on later calls.
        EXPECT_TRUE(Base->IsRooted());
        EXPECT_EQ(Base->GetBlendMode() == BLEND_Translucent, Row.bTranslucent);
        EXPECT_EQ(Base->IsTwoSided(), Row.bTwoSided);
        EXPECT_EQ(Base->GetShadingModel() == MSM_Unlit, Row.bUnlit);
        // The sky is the one kind drawn at far depth; the backdrop, otherwise alike in its flags,
        // is not.
        EXPECT_EQ(Base->IsFarDepth(), Row.Kind == KX::KX_Sky);
        // Equal counts together with the lookups below make the match exact: nothing missing and
        // nothing extra.
        EXPECT_EQ(Base->GetDefinition().Parameters.Num(), int32(Row.Params.size()));
        for (const FParam& Param : Row.Params)
            EXPECT_NE(Base->FindParameter(FName(Param.Name), Param.Type), nullptr) << Param.Name;
    }
}

TEST_F(FMaterials, KindsOutsideTheTableGiveNothing)
{
    // One below and one past the valid range, where indexing the name table would read outside it.
    // Null is the answer here, not the default material.
    EXPECT_EQ(KX::BaseMaterial(EMat(-1)), nullptr);
    EXPECT_EQ(KX::BaseMaterial(EMat(KX::MAT_COUNT)), nullptr);
    EXPECT_TRUE(KX::MaterialPath(EMat(KX::MAT_COUNT)).IsEmpty());
}

TEST_F(FMaterials, SRGBToLinearSwitchesCurvesAtTheToe)
{
    // The toe itself still belongs to the straight part: 0.04045 / 12.92 is about 0.00313. The
    // comparison is exact, so the same arithmetic in doubles is expected.
    EXPECT_EQ(KX::SRGBToLinear(0.04045), 0.04045 / 12.92);
    const double Above = KX::SRGBToLinear(0.04046);
    EXPECT_EQ(Above, std::pow((0.04046 + 0.055) / 1.055, 2.4));
    // The two curves all but meet here, both near 0.00313, so only an exact comparison can tell
    // which one was used.
    EXPECT_NE(Above, 0.04046 / 12.92);
    EXPECT_EQ(KX::SRGBToLinear(0.0), 0.0);
    EXPECT_EQ(KX::SRGBToLinear(1.0), 1.0);

    // Alpha is no colour and passes through as it is: 0.3 stays 0.3, while 0.5 becomes ((0.5 +
    // 0.055) / 1.055)^2.4, about 0.214.
    const FLinearColor Linear = KX::ToLinear(FLinearColor(0.5f, 1.0f, 0.0f, 0.3f));
    EXPECT_NEAR(Linear.R, 0.21404, 1e-5);
    EXPECT_EQ(Linear.G, 1.0f);
    EXPECT_EQ(Linear.B, 0.0f);
    EXPECT_EQ(Linear.A, 0.3f);
}

TEST_F(FMaterials, MakeLitLinearisesItsColourAndSetsOpacityOnlyWhenTranslucent)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    UObject* Outer = World.get();
    // The alpha matters: MakeLit uses it as the opacity of the translucent kind.
    const FLinearColor Grey(0.5f, 0.5f, 0.5f, 0.3f);

    UMaterialInstanceDynamic* Lit = KX::MakeLit(Outer, Grey, 0.4f, 0.1f, 0.6f);
    ASSERT_NE(Lit, nullptr);
    EXPECT_EQ(Lit->GetBaseMaterial(), KX::BaseMaterial(KX::KX_Lit)) << "KX_Lit unless told otherwise";
    EXPECT_EQ(Lit->GetOuter(), Outer);
    const FLinearColor Colour = Vector(Lit, "Color");
    EXPECT_NEAR(Colour.R, 0.2140, 1e-4);
    EXPECT_NEAR(Colour.G, 0.2140, 1e-4);
    EXPECT_NEAR(Colour.B, 0.2140, 1e-4);
    EXPECT_EQ(Colour.A, 0.3f);
    EXPECT_EQ(Scalar(Lit, "Rough"), 0.4f);
    EXPECT_EQ(Scalar(Lit, "Metal"), 0.1f);
    EXPECT_EQ(Scalar(Lit, "Spec"), 0.6f);
    // The opaque kind declares no Opacity, so the lookup fails instead of giving a default.
    EXPECT_FALSE(HasScalar(Lit, "Opacity"));

    UMaterialInstanceDynamic* Trans = KX::MakeLit(Outer, Grey, 0.4f, 0.1f, 0.6f, KX::KX_LitTrans);
    EXPECT_EQ(Trans->GetBaseMaterial(), KX::BaseMaterial(KX::KX_LitTrans));
    // Taken from the colour's alpha, without the curve applied to R, G and B.
    EXPECT_EQ(Scalar(Trans, "Opacity"), 0.3f);
    EXPECT_NEAR(Vector(Trans, "Color").R, 0.2140, 1e-4);

    UMaterialInstanceDynamic* TwoSided = KX::MakeLit(Outer, Grey, 0.4f, 0.1f, 0.6f, KX::KX_LitTwoSided);
    EXPECT_EQ(TwoSided->GetBaseMaterial(), KX::BaseMaterial(KX::KX_LitTwoSided));
    EXPECT_NEAR(Vector(TwoSided, "Color").R, 0.2140, 1e-4);
}

TEST_F(FMaterials, MakeUnlitPicksTheTranslucentKindForAnyOpacityFromZero)
{
    const FLinearColor Orange(1.0f, 0.8f, 0.35f, 1.0f);
    // Zero is a real opacity, fully faded, and must not be read as "none given". Only a negative
    // value asks for the opaque kind, as the second half shows.
    UMaterialInstanceDynamic* Faded = KX::MakeUnlit(nullptr, Orange, 4.0f, 0.0f);
    EXPECT_EQ(Faded->GetBaseMaterial(), KX::BaseMaterial(KX::KX_UnlitTrans));
    EXPECT_EQ(Scalar(Faded, "Opacity"), 0.0f) << "the material's default is 1";
    EXPECT_EQ(Scalar(Faded, "Glow"), 4.0f);
    EXPECT_NEAR(Vector(Faded, "Color").G, KX::SRGBToLinear(0.8), 1e-6);

    // Any negative value would do; it picks the kind and is not stored anywhere, since KX_Unlit
    // has no Opacity.
    UMaterialInstanceDynamic* Opaque = KX::MakeUnlit(nullptr, Orange, 4.0f, -0.5f);
    EXPECT_EQ(Opaque->GetBaseMaterial(), KX::BaseMaterial(KX::KX_Unlit));
    EXPECT_FALSE(HasScalar(Opaque, "Opacity"));
    EXPECT_EQ(Scalar(Opaque, "Glow"), 4.0f);
    EXPECT_NEAR(Vector(Opaque, "Color").B, KX::SRGBToLinear(0.35), 1e-6);
}

TEST_F(FMaterials, ABaseMaterialIsLoadedOnceAndShared)
{
    // The counter is shared by all tests and nothing resets it between them, so each test that
    // reads it starts by clearing it.
    GLoads = 0;
    KX::Detail::SetMaterialLoader(&CountingLoader);
    UMaterialInterface* First = KX::BaseMaterial(KX::KX_Shell);
    UMaterialInterface* Second = KX::BaseMaterial(KX::KX_Shell);
    EXPECT_EQ(GLoads, 1);
    EXPECT_EQ(First, Second);
    // Each call makes its own instance, so parameters set on one do not show on the other, but
    // both hang from a single loaded parent.
    UMaterialInstanceDynamic* A = KX::MakeLit(nullptr, FLinearColor::White, 0.5f, 0.0f, 0.5f);
    UMaterialInstanceDynamic* B = KX::MakeLit(nullptr, FLinearColor::White, 0.5f, 0.0f, 0.5f);
    EXPECT_NE(A, B);
    EXPECT_EQ(A->GetParent(), B->GetParent());
    // One load for KX_Shell and one for KX_Lit, although four requests were made.
    EXPECT_EQ(GLoads, 2);
}

TEST_F(FMaterials, AMissingAssetGivesTheDefaultMaterialWhoseInstancesIgnoreParameters)
{
    GLoads = 0;
    KX::Detail::SetMaterialLoader(&OnlyDefaultLoader);
    EXPECT_EQ(KX::BaseMaterial(KX::KX_Lit), UMaterial::GetDefaultMaterial());
    // Two tries for one request: first the kind's own path, which the loader refuses, then the
    // default material's.
    EXPECT_EQ(GLoads, 2);
    UMaterialInstanceDynamic* Lit = KX::MakeLit(nullptr, FLinearColor::White, 0.5f, 0.0f, 0.5f);
    EXPECT_EQ(Lit->GetBaseMaterial(), UMaterial::GetDefaultMaterial());
    FLinearColor Colour;
    // The default material has no Color, so what MakeLit set finds no parameter and the lookup
    // reports failure; the maker itself does not fail.
    EXPECT_FALSE(Lit->GetVectorParameterValue("Color", Colour));
    EXPECT_EQ(GLoads, 2) << "the fallback is kept like a loaded asset";
}

TEST_F(FMaterials, WhenBothLoadsFailTheMakersStillAnswerAndTheKindIsTriedAgain)
{
    GLoads = 0;
    KX::Detail::SetMaterialLoader(&NothingLoader);
    EXPECT_EQ(KX::BaseMaterial(KX::KX_Pbr), nullptr);
    // The asset and then the default material, both in vain.
    EXPECT_EQ(GLoads, 2);

    // The maker is given no base at all and must still return an instance, so callers can use the
    // result without a null check.
    UMaterialInstanceDynamic* Pbr = KX::MakePbr(nullptr, "nowhere", 0.1f, FLinearColor::White, true);
    ASSERT_NE(Pbr, nullptr);
    EXPECT_EQ(Pbr->GetBaseMaterial(), UMaterial::GetDefaultMaterial());
    EXPECT_NE(KX::MakeUnlit(nullptr, FLinearColor::White, 1.0f, 0.5f), nullptr);
    // The first request made 2 loads. With 2 more for each try, MakePbr brings the count to 4, and
    // only a further try by MakeUnlit takes it past that.
    EXPECT_GT(GLoads, 4) << "nothing was kept, so every call tried again";

    KX::Detail::SetMaterialLoader(&CountingLoader);
    EXPECT_EQ(KX::BaseMaterial(KX::KX_Pbr)->GetName(), FString("KX_Pbr"));
}

// Textures are looked up in the data folder of the content folder; the
// materials stay loaded from the repository's.
class FTexturedMaterials : public FMaterials
{
protected:
    void SetUp() override
    {
        FMaterials::SetUp();
        // Loads every kind while the content folder is still the repository's. They are kept from
        // here on, so moving the folder below changes only where textures are looked up.
        for (int32 Kind = 0; Kind < KX::MAT_COUNT; ++Kind)
            ASSERT_NE(KX::BaseMaterial(EMat(Kind)), nullptr);
        Dir = KXTest::MakeScratchDir();
        FPaths::SetProjectContentDir(FString(Dir.string() + "/"));
    }
    void TearDown() override
    {
        // The base class points the content folder away first, and only then is the scratch folder
        // removed.
        FMaterials::TearDown();
        KXTest::RemoveScratchDir(Dir);
    }
    // Writes a 2x2 picture with all 16 bytes, alpha included, set to Value. The bytes are PNG
    // whatever the name's ending says, so a ".jpg" written here only loads if the decoder goes by
    // content.
    void WritePng(const std::string& Name, uint8 Value)
    {
        TArray<uint8> Pixels;
        Pixels.SetNum(2 * 2 * 4);
        for (int32 I = 0; I < Pixels.Num(); ++I)
            Pixels[I] = Value;
        TArray<uint8> Png;
        ASSERT_TRUE(KXImage::EncodePng(2, 2, Pixels.GetData(), Pixels.Num(), ERGBFormat::BGRA, Png));
        // The length is passed explicitly because PNG data contains zero bytes, which would
        // otherwise end the string early.
        KXTest::WriteBytes(Dir / "Raw" / "textures" / Name,
                           std::string(reinterpret_cast<const char*>(Png.GetData()), size_t(Png.Num())));
    }
    fs::path Dir;
};

TEST_F(FTexturedMaterials, MakePbrAsksForTheSetsThreeFilesInTheirColourSpaces)
{
    // Only the colour map is written; the normal and roughness maps are left out on purpose to
    // reach the fallback.
    WritePng("kxtest_sand_diff.jpg", 200);
    UMaterialInstanceDynamic* Sand =
        KX::MakePbr(nullptr, "kxtest_sand", 0.2f, FLinearColor(1.5f, 1.42f, 0.5f, 0.7f), true);
    EXPECT_EQ(Sand->GetBaseMaterial(), KX::BaseMaterial(KX::KX_Pbr));

    UTexture2D* Alb = Cast<UTexture2D>(TextureOf(Sand, "Alb"));
    UTexture2D* Nrm = Cast<UTexture2D>(TextureOf(Sand, "Nrm"));
    UTexture2D* Rgh = Cast<UTexture2D>(TextureOf(Sand, "Rgh"));
    ASSERT_NE(Alb, nullptr);
    ASSERT_NE(Nrm, nullptr);
    ASSERT_NE(Rgh, nullptr);
    EXPECT_EQ(Alb->GetSizeX(), 2) << "the decoded picture";
    EXPECT_TRUE(Alb->SRGB);
    // Comparing pointers works because asking again for the same name and colour space returns the
    // same texture object. Colour maps are sRGB, the other two linear.
    EXPECT_EQ(Alb, KX::Texture("kxtest_sand_diff.jpg", true));
    EXPECT_EQ(Nrm, KX::Texture("kxtest_sand_nor_gl.jpg", false));
    EXPECT_EQ(Rgh, KX::Texture("kxtest_sand_rough.jpg", false));
    EXPECT_FALSE(Nrm->SRGB) << "the missing maps fall back to the flat normal";
    EXPECT_EQ(Nrm, Rgh);

    UMaterialInstanceDynamic* Coast = KX::MakePbr(nullptr, "coast_sand_01", 0.45f, FLinearColor::White, true);
    EXPECT_EQ(TextureOf(Coast, "Alb"), KX::Texture("coast_sand_01_diff.jpg", true));
    EXPECT_EQ(TextureOf(Coast, "Nrm"), KX::Texture("coast_sand_01_nor_gl.jpg", false));
    EXPECT_EQ(TextureOf(Coast, "Rgh"), KX::Texture("coast_sand_01_rough.jpg", false));

    const FLinearColor Tint = Vector(Sand, "Tint");
    // Tints above 1 are not clamped but follow the same curve: 1.5 becomes about 2.54.
    EXPECT_NEAR(Tint.R, KX::SRGBToLinear(1.5), 1e-5);
    EXPECT_NEAR(Tint.B, KX::SRGBToLinear(0.5), 1e-6);
    EXPECT_EQ(Tint.A, 0.7f);
    EXPECT_EQ(Scalar(Sand, "Scale"), 0.2f);
    // The last argument of MakePbr ends up here as 1 for true and 0 for false.
    EXPECT_EQ(Scalar(Sand, "AlbMix"), 1.0f);
    EXPECT_EQ(Scalar(KX::MakePbr(nullptr, "coast_sand_01", 0.2f, FLinearColor::White, false), "AlbMix"),
              0.0f);
}

TEST_F(FTexturedMaterials, MakeDirtSetsTheBurnedGroundSetAndNothingElse)
{
    UMaterialInstanceDynamic* Dirt = KX::MakeDirt(nullptr);
    EXPECT_EQ(Dirt->GetBaseMaterial(), KX::BaseMaterial(KX::KX_Dirt));
    UTexture* Alb = TextureOf(Dirt, "Alb");
    ASSERT_NE(Alb, nullptr);
    EXPECT_EQ(Alb, KX::Texture("burned_ground_01_diff.jpg", true));
    EXPECT_EQ(TextureOf(Dirt, "Nrm"), KX::Texture("burned_ground_01_nor_gl.jpg", false));
    EXPECT_EQ(TextureOf(Dirt, "Rgh"), KX::Texture("burned_ground_01_rough.jpg", false));
    EXPECT_TRUE(Alb->SRGB);
    // The two start from different values, so they cannot compare equal just because neither was
    // written.
    float Scale = 0.0f, BaseScale = 1.0f;
    ASSERT_TRUE(Dirt->GetScalarParameterValue("Scale", Scale));
    ASSERT_TRUE(Dirt->GetBaseMaterial()->GetScalarParameterValue("Scale", BaseScale));
    EXPECT_EQ(Scale, BaseScale) << "the dirt keeps its material's own scale";
}

// Where a GL context can be made (SDL's offscreen driver), every base
// material's shader is compiled by drawing a quad with it.
TEST_F(FMaterials, EveryBaseMaterialCompilesAndDraws)
{
    FPlatformWindowSettings Settings;
    Settings.Mode = EWindowMode::Offscreen;
    Settings.Width = 64;
    Settings.Height = 48;
    // Declared outside the block below, so the GL context outlives the world and renderer that use
    // it.
    auto Window = std::make_unique<FPlatformWindow>(Settings);
    if (!Window->HasContext())
        GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";

    std::vector<std::string> Notes;
    // Installed before anything is drawn, to catch messages from the first shader compile on. The
    // lambda holds a reference to Notes, so it must be taken out again before Notes goes away.
    KXLog::SetCapture([&Notes](const FString& Category, const FString& Text)
                      { Notes.push_back(Category.Std() + ": " + Text.Std()); });
    {
        // The block ends the world before the capture is removed, so messages from its shutdown
        // are collected too.
        std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
        FWorldRenderer* Renderer = KXRender::Install(*World, Window.get());
        ASSERT_NE(Renderer, nullptr);
        FRenderView View;
        Renderer->SetView(View);

        FMeshDescription Quad;
        // A square 100 units wide, 300 units along +X and facing back towards the origin, where
        // the default view is expected to see it.
        const FVector Corners[4] = {{300, -50, -50}, {300, 50, -50}, {300, 50, 50}, {300, -50, 50}};
        const FVector2D UVs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int32 I = 0; I < 4; ++I)
        {
            FMeshVertex Vertex;
            Vertex.Position = Corners[I];
            Vertex.Normal = FVector(-1, 0, 0);
            Vertex.UV0 = UVs[I];
            Quad.AddVertex(Vertex);
        }
        // Both triangles share the diagonal from corner 0 to corner 2 and are wound so that their
        // cross products point along -X, like the vertex normals. The other order would turn the
        // quad's back to the view for one-sided kinds.
        Quad.AddTriangle(0, 2, 1);
        Quad.AddTriangle(0, 3, 2);
        UStaticMesh* Mesh = NewObject<UStaticMesh>();
        Mesh->BuildFromMeshDescription(Quad);

        AActor* Host =
            World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity, FActorSpawnParameters());
        for (int32 Kind = 0; Kind < KX::MAT_COUNT; ++Kind)
        {
            // One component for each kind, all in the same place. What matters is that each is
            // submitted for drawing, not what the picture looks like.
            UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(Host);
            Component->SetStaticMesh(Mesh);
            // No parameters are set, so the shaders draw with the materials' own defaults.
            Component->SetMaterial(0, UMaterialInstanceDynamic::Create(KX::BaseMaterial(EMat(Kind)), Host));
            Component->RegisterComponent();
        }
        World->Tick(1.0f / 60.0f);
        // At least one draw for each kind. A lower count means a component was dropped before its
        // shader was used.
        EXPECT_GE(Renderer->GetStats().SceneDraws, KX::MAT_COUNT);
    }
    KXLog::SetCapture({});
    // Each note is "category: text", so the lower-case word "material" in either part fails the
    // test. Other log messages are let through.
    for (const std::string& Note : Notes)
        EXPECT_EQ(Note.find("material"), std::string::npos) << Note;
}
