// Base materials by asset path, the text format, the default material and
// dynamic instances with their parameters. Headless: no shader is compiled.

#include "RenderTestSupport.h"

namespace
{
constexpr const char* TestLit = "/Game/Materials/KX_TestLit.KX_TestLit";

// The content directory is set through a static call and so outlives any one test object. Each
// test of this fixture starts from the source tree's content, and TearDown clears the setting so
// that the next test does not inherit it.
class FMaterialTest : public testing::Test
{
protected:
    void SetUp() override { FPaths::SetProjectContentDir(KXRenderTest::SourceContentDir()); }
    void TearDown() override { FPaths::SetProjectContentDir(FString()); }
};
} // namespace

TEST_F(FMaterialTest, FindsABaseMaterialByItsAssetPathWithItsSettingsAndName)
{
    UMaterial* Lit = KXRender::LoadMaterial(TestLit);
    ASSERT_NE(Lit, nullptr);
    EXPECT_EQ(Lit->GetName(), "KX_TestLit");
    // A base material answers itself here, while an instance answers the material at the root of
    // its parents, so callers can ask either kind the same question.
    EXPECT_EQ(Lit->GetBaseMaterial(), Lit);
    EXPECT_EQ(Lit->GetBlendMode(), BLEND_Opaque);
    EXPECT_EQ(Lit->GetShadingModel(), MSM_DefaultLit);
    EXPECT_FALSE(Lit->IsTwoSided());
    EXPECT_FALSE(Lit->IsBroken());
    // Starts at a value the material does not declare, so 0.8 can come only from the lookup.
    float Rough = 0.0f;
    EXPECT_TRUE(Lit->GetScalarParameterValue("Rough", Rough));
    EXPECT_FLOAT_EQ(Rough, 0.8f);

    // Loaded once, whichever spelling of the path asks.
    EXPECT_EQ(KXRender::LoadMaterial("/Game/Materials/KX_TestLit"), Lit);
    // Comparing pointers shows that one object is shared: the object name after the dot may be
    // left out, and letter case does not count.
    EXPECT_EQ(KXRender::LoadMaterial("/game/materials/kx_testlit.KX_TESTLIT"), Lit);
    EXPECT_EQ(LoadObject<UMaterialInterface>(nullptr, TestLit), Lit);
}

// Each refusal is a null result, unlike a file that exists but does not parse, which loads as a
// broken material.
TEST_F(FMaterialTest, RefusesPathsThatNameNoMaterial)
{
    struct FCase
    {
        const char* Path;
        const char* Why;
    };
    // Several paths are wrong in one respect only. The one with ".." would lead back to a real
    // file, so it is the step out of the folder that is refused, and the "/Elsewhere/" one has a
    // good asset name under a wrong root.
    const FCase Cases[] = {
        {"/Game/Materials/KX_Missing.KX_Missing", "no such file"},
        {"/Game/Materials/KX_TestLit.KX_Other", "object name differs from the asset"},
        {"/Game/Materials/../Materials/KX_TestLit", "leaves its folder"},
        {"/Game/", "names nothing"},
        {"/Elsewhere/KX_TestLit.KX_TestLit", "outside the game's content"},
        {"", "empty"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        EXPECT_EQ(KXRender::LoadMaterial(Case.Path), nullptr);
    }
    // The loader loads materials only.
    EXPECT_EQ(StaticLoadObject(UTexture2D::StaticClass(), nullptr, TestLit), nullptr);
    // The same path succeeds when the class fits, so the null above comes from the class asked for
    // and not from the path.
    EXPECT_NE(StaticLoadObject(UMaterial::StaticClass(), nullptr, TestLit), nullptr);
}

TEST_F(FMaterialTest, TheDefaultMaterialIsAlwaysThere)
{
    // Replaces the directory the fixture has just set with one that does not exist, so the default
    // material has to be found without the project's content. TearDown clears this value too.
    FPaths::SetProjectContentDir("/nonexistent/");
    UMaterial* Default = KXRender::LoadMaterial("/Engine/EngineMaterials/DefaultMaterial.DefaultMaterial");
    ASSERT_NE(Default, nullptr);
    EXPECT_EQ(Default, UMaterial::GetDefaultMaterial());
    EXPECT_EQ(Default->GetName(), "DefaultMaterial");
    EXPECT_EQ(Default->GetShadingModel(), MSM_DefaultLit);
    EXPECT_FALSE(Default->IsBroken());
}

// Needs no fixture, because the parser takes its text from memory and touches no content
// directory.
TEST(MaterialFormat, ReadsEverySettingAndParameterKind)
{
    const char* Text = "# a comment\n"
                       "blend translucent\n"
                       "sided two\n"
                       "shading unlit\n"
                       "\n"
                       "scalar Glow 4\n"
                       "vector Tint 0.5 0.25 1\n"
                       "texture Nrm normal\n"
                       "texture Alb\n"
                       "surface\n"
                       "void Surface(inout FSurface S) { S.Emissive = Tint.rgb * Glow; }\n";
    FMaterialDefinition Definition;
    FString Error;
    ASSERT_TRUE(KXRender::TryParseMaterial(Text, Definition, Error)) << Error.Std();
    EXPECT_EQ(Definition.BlendMode, BLEND_Translucent);
    EXPECT_TRUE(Definition.bTwoSided);
    EXPECT_EQ(Definition.ShadingModel, MSM_Unlit);
    ASSERT_EQ(Definition.Parameters.Num(), 4);
    EXPECT_FLOAT_EQ(Definition.Parameters[0].Scalar, 4.0f);
    // The text gives three numbers, 0.5 0.25 1, and the fourth component, alpha, is filled in as
    // 1.
    EXPECT_EQ(Definition.Parameters[1].Vector, FLinearColor(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(Definition.Parameters[2].Texture, EDefaultTexture::FlatNormal);
    // "texture Alb" names no default, and White is what it gets; "texture Nrm normal" asks for the
    // flat normal by word.
    EXPECT_EQ(Definition.Parameters[3].Texture, EDefaultTexture::White);
    EXPECT_EQ(Definition.SurfaceFirstLine, 11);
    EXPECT_TRUE(Definition.SurfaceCode.Contains("Tint.rgb * Glow"));
}

TEST(MaterialFormat, RefusesMalformedTextAtItsLine)
{
    struct FCase
    {
        const char* Text;
        const char* Line;
    };
    const FCase Cases[] = {
        {"blend additive\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 1:"},
        {"scalar Rough\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 1:"},
        {"scalar Rough 0.5\nscalar rough 1\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 2:"},
        {"vector Color 1 x 1\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 1:"},
        {"scalar Big inf\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 1:"},
        {"\nscalar KX_Mine 1\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 2:"},
        {"scalar 2fast 1\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 1:"},
        {"texture Alb grey\nsurface\nvoid Surface(inout FSurface S) {}\n", "line 1:"},
        {"texture A\ntexture B\ntexture C\ntexture D\ntexture E\ntexture F\ntexture G\ntexture H\ntexture I\n"
         "surface\nvoid Surface(inout FSurface S) {}\n",
         "line 9:"},
        {"shading lit\n", "line 1:"},
        {"surface\nvoid Other() {}\n", "line 1:"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Text);
        // Made anew for each case, so nothing parsed from one text can affect the next.
        FMaterialDefinition Definition;
        FString Error;
        EXPECT_FALSE(KXRender::TryParseMaterial(Case.Text, Definition, Error));
        EXPECT_TRUE(Error.StartsWith(Case.Line)) << Error.Std();
    }
}

TEST(MaterialFormat, AFileThatDoesNotParseLoadsAsABrokenMaterial)
{
    const KXTest::fs::path Dir = KXTest::MakeScratchDir();
    // "sideways" is no blend mode, so the parse fails on the first line although the file itself
    // is found.
    KXTest::WriteBytes(Dir / "Materials" / "KX_Bad.kxmat", "blend sideways\nsurface\n");
    FPaths::SetProjectContentDir(FString(Dir.string() + "/"));
    // Must be in place before the load, because the note is written while the file is being read.
    KXRenderTest::FNoteCapture Notes;

    UMaterial* Bad = KXRender::LoadMaterial("/Game/Materials/KX_Bad.KX_Bad");
    // A bad file still gives an object, with its name and a broken flag, so a caller that only
    // checks for null goes on with a material it can hold.
    ASSERT_NE(Bad, nullptr);
    EXPECT_TRUE(Bad->IsBroken());
    EXPECT_EQ(Bad->GetName(), "KX_Bad");
    EXPECT_TRUE(Notes.Contains("KX_Bad")) << testing::PrintToString(Notes.Notes);
    FPaths::SetProjectContentDir(FString());
    KXTest::RemoveScratchDir(Dir);
}

TEST_F(FMaterialTest, InstancesSetDeclaredParametersAndIgnoreTheRest)
{
    UMaterial* Lit = KXRender::LoadMaterial(TestLit);
    UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(Lit, nullptr);
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->GetBaseMaterial(), Lit);
    EXPECT_EQ(Instance->GetBaseMaterial()->GetName(), "KX_TestLit");

    Instance->SetVectorParameterValue("Color", FLinearColor(1, 0, 0, 1));
    // The three calls from here on each miss in another way: wrong kind, unknown name, and a
    // texture for a scalar. None of them reports failure to the caller; the reads below show that
    // they changed nothing.
    Instance->SetScalarParameterValue("Color", 3.0f); // declared as a vector
    Instance->SetScalarParameterValue("Nope", 1.0f);
    Instance->SetTextureParameterValue("Rough", nullptr);

    FLinearColor Color;
    ASSERT_TRUE(Instance->GetVectorParameterValue("Color", Color));
    EXPECT_EQ(Color, FLinearColor(1, 0, 0, 1));
    float Value = 0.0f;
    // A read must match the declared kind as well as the name, so a vector cannot be read as a
    // scalar.
    EXPECT_FALSE(Instance->GetScalarParameterValue("Color", Value));
    EXPECT_FALSE(Instance->GetScalarParameterValue("Nope", Value));
    // The rejected texture call left "Rough" alone, so the instance still answers the 0.8 of its
    // base material.
    ASSERT_TRUE(Instance->GetScalarParameterValue("Rough", Value));
    EXPECT_FLOAT_EQ(Value, 0.8f);
    // The base material keeps its defaults.
    ASSERT_TRUE(Lit->GetVectorParameterValue("Color", Color));
    EXPECT_EQ(Color, FLinearColor(0.5f, 0.5f, 0.5f, 1.0f));
}

TEST_F(FMaterialTest, AnInstanceOfAnInstanceInheritsAndOverrides)
{
    UMaterialInstanceDynamic* Parent =
        UMaterialInstanceDynamic::Create(KXRender::LoadMaterial(TestLit), nullptr);
    Parent->SetScalarParameterValue("Rough", 0.1f);
    Parent->SetVectorParameterValue("Color", FLinearColor(0, 1, 0, 1));
    UMaterialInstanceDynamic* Child = UMaterialInstanceDynamic::Create(Parent, nullptr);
    // Only "Rough" is set on the child. It reads its own 0.2 over the parent's 0.1, while "Color"
    // is not set here and is found one step up, in the parent.
    Child->SetScalarParameterValue("Rough", 0.2f);

    float Rough = 0.0f;
    FLinearColor Color;
    ASSERT_TRUE(Child->GetScalarParameterValue("Rough", Rough));
    ASSERT_TRUE(Child->GetVectorParameterValue("Color", Color));
    EXPECT_FLOAT_EQ(Rough, 0.2f);
    EXPECT_EQ(Color, FLinearColor(0, 1, 0, 1));
    // The lookup goes past the parent instance to the material at the root.
    EXPECT_EQ(Child->GetBaseMaterial()->GetName(), "KX_TestLit");
}

TEST_F(FMaterialTest, TextureParametersFollowTheTexturesLife)
{
    UMaterialInstanceDynamic* Instance =
        UMaterialInstanceDynamic::Create(KXRender::LoadMaterial("/Game/Materials/KX_TestUnlit"), nullptr);
    UTexture* Out = nullptr;
    // True says that the parameter is declared; the texture it yields may still be null, so
    // callers have to check both.
    ASSERT_TRUE(Instance->GetTextureParameterValue("Tex", Out));
    EXPECT_EQ(Out, nullptr); // the default texture

    AActor* Holder = NewObject<AActor>();
    UTexture2D* Texture = NewObject<UTexture2D>(Holder);
    Instance->SetTextureParameterValue("Tex", Texture);
    ASSERT_TRUE(Instance->GetTextureParameterValue("Tex", Out));
    EXPECT_EQ(Out, Texture);
    // The parameter is still set to this texture, but once it is garbage the read answers null
    // again, as if none had been set, and still returns true.
    Texture->MarkAsGarbage();
    ASSERT_TRUE(Instance->GetTextureParameterValue("Tex", Out));
    EXPECT_EQ(Out, nullptr);
}

TEST(MaterialInstance, AnInstanceWithoutParentDrawsTheDefaultMaterial)
{
    UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(nullptr, nullptr);
    EXPECT_EQ(Instance->GetBaseMaterial(), UMaterial::GetDefaultMaterial());
    // With no parent given, the default material decides which parameters exist. It declares no
    // "Anything", so the value is dropped and the read below fails.
    Instance->SetScalarParameterValue("Anything", 1.0f);
    float Value = 0.0f;
    EXPECT_FALSE(Instance->GetScalarParameterValue("Anything", Value));
}
