/*
 * Turns material text files into UMaterial objects and lets instances override their parameters. A
 * load resolves the asset path to a file, parses its settings and parameters, keeps the rest as
 * shader code and remembers the result by file. A file that is too large or does not parse still
 * yields a material, marked broken, with the reason in the log. Parameter reads start at an
 * instance and climb its parents to the base material's defaults, while writes are accepted only
 * for parameters the base declares.
 */
#include "Render/Material.h"

#include "Core/FileHelper.h"
#include "Core/Log.h"
#include "Core/Map.h"
#include "Core/Paths.h"
#include "Render/Texture2D.h"

#include <cmath>

IMPLEMENT_CLASS(UMaterialInterface, UObject)
IMPLEMENT_CLASS(UMaterial, UMaterialInterface)
IMPLEMENT_CLASS(UMaterialInstance, UMaterialInterface)
IMPLEMENT_CLASS(UMaterialInstanceDynamic, UMaterialInstance)

namespace
{
constexpr const char* DefaultMaterialPath = "/Engine/EngineMaterials/DefaultMaterial";
constexpr const char* GamePrefix = "/Game/";
constexpr const char* MaterialExtension = ".kxmat";
constexpr int64 MaxMaterialFileBytes = 256 * 1024;
constexpr int32 MaxParameterNameLength = 64;

// This goes through the same parser as the files, so an edit here must keep to the format or the
// check in GetDefaultMaterial fails.
constexpr const char* DefaultMaterialText =
    R"(# The engine's default material: lit, opaque, one-sided, mid grey.
surface
void Surface(inout FSurface S)
{
    S.BaseColor = vec3(0.5);
}
)";

// Splits at spaces and tabs. Runs of them produce no empty tokens, so the token counts tested by
// the parsers are exact.
TArray<FString> Tokenize(const FString& Line)
{
    TArray<FString> Out;
    FString Current;
    for (int32 I = 0; I < Line.Len(); ++I)
    {
        const char C = Line[I];
        if (C == ' ' || C == '\t')
        {
            if (!Current.IsEmpty())
                Out.Add(Current);
            Current.Empty();
        }
        else
            Current.AppendChar(C);
    }
    if (!Current.IsEmpty())
        Out.Add(Current);
    return Out;
}

// Parameter names also have to work as names in the shader, so only ASCII letters, digits and
// underscores pass, with no digit first: "Tint2" is accepted, "2Tint" is not.
bool IsIdentifier(const FString& Name)
{
    if (Name.IsEmpty() || Name.Len() > MaxParameterNameLength)
        return false;
    for (int32 I = 0; I < Name.Len(); ++I)
    {
        const char C = Name[I];
        const bool bLetter = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_';
        const bool bDigit = C >= '0' && C <= '9';
        if (!bLetter && !(bDigit && I > 0))
            return false;
    }
    // The engine's own names in the shader.
    return !Name.StartsWith("KX_") && !Name.StartsWith("gl_");
}

// Out is left untouched on failure, and infinities and NaN count as failures.
bool TryNumber(const FString& Text, float& Out)
{
    const std::optional<double> Value = Text.TryToDouble();
    if (!Value || !std::isfinite(*Value))
        return false;
    Out = float(*Value);
    return true;
}

// Carries the output, the error text and the current line through the parse helpers. Line must be
// set before a helper runs, since Fail puts it in the message.
struct FParseState
{
    FMaterialDefinition& Out;
    FString& Error;
    int32 Line = 0;

    bool Fail(const FString& Why)
    {
        Error = FString::Printf("line %d: %s", Line, *Why);
        return false;
    }
};

// Needs exactly two tokens, which the caller ensures. The value is tested together with the key,
// so a known key with a wrong value, such as "sided three", also ends in the error. A repeated
// setting overwrites the earlier one.
bool ParseChoice(FParseState& State, const TArray<FString>& Tokens)
{
    const FString& Key = Tokens[0];
    const FString& Value = Tokens[1];
    auto Is = [&Value](const char* Word) { return Value.Equals(Word, ESearchCase::IgnoreCase); };
    if (Key.Equals("blend", ESearchCase::IgnoreCase) && (Is("opaque") || Is("translucent")))
        State.Out.BlendMode = Is("opaque") ? BLEND_Opaque : BLEND_Translucent;
    else if (Key.Equals("sided", ESearchCase::IgnoreCase) && (Is("one") || Is("two")))
        State.Out.bTwoSided = Is("two");
    else if (Key.Equals("shading", ESearchCase::IgnoreCase) && (Is("lit") || Is("unlit")))
        State.Out.ShadingModel = Is("lit") ? MSM_DefaultLit : MSM_Unlit;
    else if (Key.Equals("depth", ESearchCase::IgnoreCase) && (Is("scene") || Is("far")))
        State.Out.bFarDepth = Is("far");
    else
        return State.Fail("unknown setting \"" + Key + " " + Value + "\"");
    return true;
}

bool ParseParameter(FParseState& State, const TArray<FString>& Tokens)
{
    const FString& Kind = Tokens[0];
    const FString& Name = Tokens[1];
    if (!IsIdentifier(Name))
        return State.Fail("\"" + Name + "\" is not a parameter name");
    // Names are unique across all three kinds, so a scalar and a texture cannot share one.
    for (const FMaterialParameter& Each : State.Out.Parameters)
        if (Each.Name == FName(Name))
            return State.Fail("parameter \"" + Name + "\" is declared twice");

    FMaterialParameter Parameter;
    Parameter.Name = FName(Name);
    if (Kind.Equals("scalar", ESearchCase::IgnoreCase))
    {
        Parameter.Type = EMaterialParameterType::Scalar;
        if (Tokens.Num() != 3 || !TryNumber(Tokens[2], Parameter.Scalar))
            return State.Fail("a scalar takes one number");
    }
    else if (Kind.Equals("vector", ESearchCase::IgnoreCase))
    {
        Parameter.Type = EMaterialParameterType::Vector;
        // Alpha stays 1 when only three numbers are given. The count includes the kind and the
        // name, so three numbers make 5 tokens and four make 6, and token 2 goes into V[0].
        float V[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (Tokens.Num() != 5 && Tokens.Num() != 6)
            return State.Fail("a vector takes three or four numbers");
        for (int32 I = 2; I < Tokens.Num(); ++I)
            if (!TryNumber(Tokens[I], V[I - 2]))
                return State.Fail("\"" + Tokens[I] + "\" is not a number");
        Parameter.Vector = FLinearColor(V[0], V[1], V[2], V[3]);
    }
    else if (Kind.Equals("texture", ESearchCase::IgnoreCase))
    {
        Parameter.Type = EMaterialParameterType::Texture;
        // The default may be left out: "texture Sky" means the same as "texture Sky white".
        const FString Default = Tokens.Num() >= 3 ? Tokens[2] : FString("white");
        if (Tokens.Num() > 3)
            return State.Fail("a texture takes one default: white, black or normal");
        if (Default.Equals("white", ESearchCase::IgnoreCase))
            Parameter.Texture = EDefaultTexture::White;
        else if (Default.Equals("black", ESearchCase::IgnoreCase))
            Parameter.Texture = EDefaultTexture::Black;
        else if (Default.Equals("normal", ESearchCase::IgnoreCase))
            Parameter.Texture = EDefaultTexture::FlatNormal;
        else
            return State.Fail("a texture takes white, black or normal");
    }
    else
        return State.Fail("unknown line \"" + Kind + "\"");

    // Textures and values have separate limits. The new parameter is not in the list yet, so
    // reaching a limit already means there is no room.
    int32 Textures = 0;
    for (const FMaterialParameter& Each : State.Out.Parameters)
        Textures += Each.Type == EMaterialParameterType::Texture ? 1 : 0;
    const bool bTexture = Parameter.Type == EMaterialParameterType::Texture;
    if (bTexture && Textures >= FMaterialDefinition::MaxTextureParameters)
        return State.Fail("too many textures");
    if (!bTexture && State.Out.Parameters.Num() - Textures >= FMaterialDefinition::MaxValueParameters)
        return State.Fail("too many parameters");
    State.Out.Parameters.Add(Parameter);
    return true;
}

// "/Game/Materials/KX_Lit.KX_Lit" or "/Game/Materials/KX_Lit": the file, or
// false for a path outside the game's content.
bool TryResolveGamePath(const FString& AssetPath, FString& OutFile)
{
    // Anything outside /Game/ is refused here, which is why the engine's default material has to
    // be recognised before this is called.
    if (!AssetPath.StartsWith(GamePrefix, ESearchCase::IgnoreCase))
        return false;
    FString Package = AssetPath.RightChop(FString(GamePrefix).Len());
    FString Object;
    FString Left, Right;
    if (Package.Split(".", &Left, &Right))
    {
        Package = Left;
        Object = Right;
    }
    TArray<FString> Parts;
    // Empty pieces have to survive the split so that a doubled or trailing slash is refused below.
    Package.ParseIntoArray(Parts, "/", false);
    if (Parts.IsEmpty())
        return false;
    // Refusing dot segments and backslashes keeps the path from climbing out of the content
    // directory.
    for (const FString& Part : Parts)
        if (Part.IsEmpty() || Part == "." || Part == ".." || Part.Contains("\\"))
            return false;
    // The part after the dot must repeat the file's name, in any case: "Materials/KX_Lit.KX_Lit"
    // passes, "Materials/KX_Lit.Other" does not.
    if (!Object.IsEmpty() && !Object.Equals(Parts.Last(), ESearchCase::IgnoreCase))
        return false;
    OutFile = FPaths::ProjectContentDir() + Package + MaterialExtension;
    return true;
}

bool IsDefaultMaterialPath(const FString& AssetPath)
{
    FString Package = AssetPath, Object;
    FString Left, Right;
    if (AssetPath.Split(".", &Left, &Right))
    {
        Package = Left;
        Object = Right;
    }
    return Package.Equals(DefaultMaterialPath, ESearchCase::IgnoreCase) &&
           (Object.IsEmpty() || Object.Equals("DefaultMaterial", ESearchCase::IgnoreCase));
}

// Null means the file could not be read; a file that was read but is unusable gives a broken
// material instead. LoadMaterial relies on the difference, as it remembers only the latter.
UMaterial* ReadMaterialFile(const FString& File)
{
    TArray<uint8> Bytes;
    if (!FFileHelper::LoadFileToArray(Bytes, File))
        return nullptr;
    // The asset's own spelling, whatever case the path was asked in.
    const FString Name = FPaths::GetBaseFilename(FPaths::FindCaseInsensitive(File));
    if (Bytes.Num() > MaxMaterialFileBytes)
    {
        KXLog::Note("Render", "material " + Name + ": file too large");
        return UMaterial::CreateBroken(FName(Name));
    }
    // The length is passed explicitly because the file's bytes carry no terminating zero.
    const FString Text(std::string(reinterpret_cast<const char*>(Bytes.GetData()), size_t(Bytes.Num())));
    FMaterialDefinition Definition;
    FString Error;
    if (!KXRender::TryParseMaterial(Text, Definition, Error))
    {
        KXLog::Note("Render", "material " + Name + ": " + Error);
        return UMaterial::CreateBroken(FName(Name));
    }
    return UMaterial::CreateFromDefinition(FName(Name), Definition);
}
} // namespace

// Reads settings and parameters line by line up to a "surface" line and takes all that follows as
// code. Returns true only once that line is found. On failure Out may hold what was parsed so far,
// so callers must not use it; OutError is written only on failure.
bool KXRender::TryParseMaterial(const FString& Text, FMaterialDefinition& Out, FString& OutError)
{
    Out = FMaterialDefinition();
    FParseState State{Out, OutError};
    TArray<FString> Lines;
    // Blank lines must stay in the array, or the line numbers in errors and in SurfaceFirstLine
    // would drift.
    Text.ParseIntoArray(Lines, "\n", false);
    int32 LastSetting = 1;
    for (int32 I = 0; I < Lines.Num(); ++I)
    {
        State.Line = I + 1;
        FString Line = Lines[I].TrimStartAndEnd();
        if (Line.IsEmpty() || Line.StartsWith("#") || Line.StartsWith("//"))
            continue;
        LastSetting = I + 1;
        if (Line.Equals("surface", ESearchCase::IgnoreCase))
        {
            // The code is copied untrimmed, with its comments and blank lines, so its line count
            // matches the file.
            for (int32 Code = I + 1; Code < Lines.Num(); ++Code)
                Out.SurfaceCode += Lines[Code] + "\n";
            Out.SurfaceFirstLine = I + 2;
            if (!Out.SurfaceCode.Contains("Surface", ESearchCase::CaseSensitive))
                return State.Fail("the surface code defines no Surface function");
            return true;
        }
        const TArray<FString> Tokens = Tokenize(Line);
        // Two tokens make a setting, except for a texture, whose default is optional. Longer lines
        // are parameters.
        if (Tokens.Num() == 2 && !Tokens[0].Equals("texture", ESearchCase::IgnoreCase))
        {
            if (!ParseChoice(State, Tokens))
                return false;
        }
        else if (Tokens.Num() >= 2)
        {
            if (!ParseParameter(State, Tokens))
                return false;
        }
        else
            return State.Fail("unknown line \"" + Line + "\"");
    }
    State.Line = LastSetting;
    return State.Fail("no \"surface\" line");
}

UMaterial* KXRender::LoadMaterial(const FString& AssetPath)
{
    if (IsDefaultMaterialPath(AssetPath))
        return UMaterial::GetDefaultMaterial();
    FString File;
    if (!TryResolveGamePath(AssetPath, File))
        return nullptr;
    // The key ignores case, so different spellings of a path share one material. The plain
    // pointers stay valid because CreateFromDefinition roots each material. A broken one is kept
    // too, so its error is logged once; a file that could not be read is tried again at the next
    // call.
    static TMap<FString, UMaterial*, FStringNoCaseKey> Loaded;
    if (UMaterial* const* Found = Loaded.Find(File))
        return *Found;
    UMaterial* Material = ReadMaterialFile(File);
    if (Material)
        Loaded.Add(File, Material);
    return Material;
}

UObject* StaticLoadObject(UClass* Class, UObject* Outer, const FString& Name)
{
    (void)Outer;
    // Only a UMaterial can come out of a load, so the requested class must be UMaterial or one of
    // its bases. Asking for UMaterialInstance gives null without touching the disk; a null Class
    // accepts any.
    if (Class && !UMaterial::StaticClass()->IsChildOf(Class))
        return nullptr;
    return KXRender::LoadMaterial(Name);
}

bool UMaterialInterface::GetScalarParameterValue(FName Name, float& OutValue) const
{
    const UMaterial* Base = GetBaseMaterial();
    return Base && Base->GetScalarParameterValue(Name, OutValue);
}

bool UMaterialInterface::GetVectorParameterValue(FName Name, FLinearColor& OutValue) const
{
    const UMaterial* Base = GetBaseMaterial();
    return Base && Base->GetVectorParameterValue(Name, OutValue);
}

bool UMaterialInterface::GetTextureParameterValue(FName Name, UTexture*& OutValue) const
{
    const UMaterial* Base = GetBaseMaterial();
    return Base && Base->GetTextureParameterValue(Name, OutValue);
}

UMaterial* UMaterial::GetDefaultMaterial()
{
    static UMaterial* Default = nullptr;
    if (!Default)
    {
        FMaterialDefinition Definition;
        FString Error;
        // Parsed outside check() so that the parse still runs if check compiles to nothing.
        const bool bParsed = KXRender::TryParseMaterial(DefaultMaterialText, Definition, Error);
        check(bParsed);
        (void)bParsed;
        Default = CreateFromDefinition(FName("DefaultMaterial"), Definition);
    }
    return Default;
}

UMaterial* UMaterial::CreateFromDefinition(FName Name, const FMaterialDefinition& InDefinition)
{
    UMaterial* Material = NewObject<UMaterial>(nullptr, nullptr, Name);
    Material->Definition = InDefinition;
    // Rooting keeps the garbage collector away, since the static pointers that hold these
    // materials are invisible to it. Nothing here removes the root again.
    Material->AddToRoot();
    return Material;
}

// Gives the caller a real object rather than null. RecaptureSky passes over such materials.
UMaterial* UMaterial::CreateBroken(FName Name)
{
    UMaterial* Material = CreateFromDefinition(Name, FMaterialDefinition());
    Material->bBroken = true;
    return Material;
}

bool UMaterial::GetScalarParameterValue(FName Name, float& OutValue) const
{
    const FMaterialParameter* Found = FindParameter(Name, EMaterialParameterType::Scalar);
    if (Found)
        OutValue = Found->Scalar;
    return Found != nullptr;
}

bool UMaterial::GetVectorParameterValue(FName Name, FLinearColor& OutValue) const
{
    const FMaterialParameter* Found = FindParameter(Name, EMaterialParameterType::Vector);
    if (Found)
        OutValue = Found->Vector;
    return Found != nullptr;
}

bool UMaterial::GetTextureParameterValue(FName Name, UTexture*& OutValue) const
{
    const FMaterialParameter* Found = FindParameter(Name, EMaterialParameterType::Texture);
    // A declared texture answers true with a null pointer, as a base material holds only the kind
    // of default. Callers such as FindSkyTexture must handle that null and look up the default
    // themselves.
    if (Found)
        OutValue = nullptr;
    return Found != nullptr;
}

// The type has to match as well as the name, so asking for a texture's name as a scalar finds
// nothing. The result points into Definition and is not a copy.
const FMaterialParameter* UMaterial::FindParameter(FName Name, EMaterialParameterType Type) const
{
    return Definition.Parameters.FindByPredicate([Name, Type](const FMaterialParameter& Each)
                                                 { return Each.Name == Name && Each.Type == Type; });
}

// Climbs through any number of instances; a missing parent anywhere on the way gives null.
UMaterial* UMaterialInstance::GetBaseMaterial() const
{
    const UMaterialInterface* Up = Parent.Get();
    return Up ? Up->GetBaseMaterial() : nullptr;
}

bool UMaterialInstance::GetScalarParameterValue(FName Name, float& OutValue) const
{
    // Names and values are parallel arrays joined by index. If the parent holds 0.3 and this
    // instance 0.8, the answer is 0.8; without an entry here it is 0.3, and without either it is
    // the base's default.
    const int32 Index = ScalarNames.Find(Name);
    if (Index != INDEX_NONE)
    {
        OutValue = ScalarValues[Index];
        return true;
    }
    const UMaterialInterface* Up = Parent.Get();
    return Up && Up->GetScalarParameterValue(Name, OutValue);
}

bool UMaterialInstance::GetVectorParameterValue(FName Name, FLinearColor& OutValue) const
{
    const int32 Index = VectorNames.Find(Name);
    if (Index != INDEX_NONE)
    {
        OutValue = VectorValues[Index];
        return true;
    }
    const UMaterialInterface* Up = Parent.Get();
    return Up && Up->GetVectorParameterValue(Name, OutValue);
}

bool UMaterialInstance::GetTextureParameterValue(FName Name, UTexture*& OutValue) const
{
    const int32 Index = TextureNames.Find(Name);
    // An override whose texture is null or has been destroyed is passed over, and the parent
    // answers instead.
    if (Index != INDEX_NONE && TextureValues[Index].IsValid())
    {
        OutValue = TextureValues[Index].Get();
        return true;
    }
    const UMaterialInterface* Up = Parent.Get();
    return Up && Up->GetTextureParameterValue(Name, OutValue);
}

// Asks the base material rather than the parent, since instances cannot add parameters. With no
// base, nothing is declared and every set is ignored.
bool UMaterialInstance::Declares(FName Name, EMaterialParameterType Type) const
{
    const UMaterial* Base = GetBaseMaterial();
    return Base && Base->FindParameter(Name, Type);
}

UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* ParentMaterial,
                                                           UObject* InOuter, FName Name)
{
    UMaterialInstanceDynamic* Instance = NewObject<UMaterialInstanceDynamic>(InOuter, nullptr, Name);
    // The parent may itself be an instance. A null one becomes the default material, which
    // declares no parameters, so sets on such an instance do nothing.
    Instance->Parent = ParentMaterial ? ParentMaterial : UMaterial::GetDefaultMaterial();
    return Instance;
}

void UMaterialInstanceDynamic::SetScalarParameterValue(FName Name, float Value)
{
    // An undeclared name is dropped silently; the caller gets no sign of it.
    if (!Declares(Name, EMaterialParameterType::Scalar))
        return;
    const int32 Index = ScalarNames.Find(Name);
    if (Index != INDEX_NONE)
        ScalarValues[Index] = Value;
    else
    {
        // Both arrays must grow together, or the indices used by the getters would no longer
        // match.
        ScalarNames.Add(Name);
        ScalarValues.Add(Value);
    }
}

void UMaterialInstanceDynamic::SetVectorParameterValue(FName Name, const FLinearColor& Value)
{
    if (!Declares(Name, EMaterialParameterType::Vector))
        return;
    const int32 Index = VectorNames.Find(Name);
    if (Index != INDEX_NONE)
        VectorValues[Index] = Value;
    else
    {
        VectorNames.Add(Name);
        VectorValues.Add(Value);
    }
}

void UMaterialInstanceDynamic::SetTextureParameterValue(FName Name, UTexture* Value)
{
    if (!Declares(Name, EMaterialParameterType::Texture))
        return;
    const int32 Index = TextureNames.Find(Name);
    // Setting null keeps the entry but makes reads fall through to the parent, which serves to
    // undo an override.
    if (Index != INDEX_NONE)
        TextureValues[Index] = Value;
    else
    {
        TextureNames.Add(Name);
        // Held weakly, so an override does not keep its texture alive; the owner has to.
        TextureValues.Add(TWeakObjectPtr<UTexture>(Value));
    }
}
