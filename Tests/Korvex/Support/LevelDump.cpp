/*
 * Turns a built level into text, and hashes and compares such texts. DumpLevel makes one writer
 * and one dumper, walks the host's components, then the definition, the animals and the generator
 * state, and hands out the finished string. Each component is written from the general to the
 * specific: class and placement first, then whatever its casts reveal, down to meshes, materials
 * and instances. Materials are numbered as they are met, so the order of the walk is part of the
 * output and one dumper has to serve a whole dump. One FNV-1a routine serves mesh data, texels and
 * finished dumps.
 */
#include "Korvex/Support/LevelDump.h"

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Core/Paths.h"
#include "KXAnimal.h"
#include "KXScene.h"
#include "Korvex/Support/Offscreen.h"
#include "Levels/KXLevelBuilder.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"

#include <charconv>
#include <cstring>
#include <map>

namespace
{
// The standard 64-bit FNV-1a parameters. Changing either one changes every mesh and texture digest
// in a dump, and every hash pinned from one.
constexpr uint64 FNV_OFFSET = 0xcbf29ce484222325ull;
constexpr uint64 FNV_PRIME = 0x100000001b3ull;

// Hash is the running value, so buffers can be chained: passing the result of one call into the
// next equals hashing both buffers end to end. With zero bytes the value comes back unchanged. The
// multiplication wraps modulo 2^64, which unsigned arithmetic guarantees.
uint64 Fnv(uint64 Hash, const void* Data, size_t Bytes)
{
    const auto* P = static_cast<const unsigned char*>(Data);
    for (size_t I = 0; I < Bytes; ++I)
        Hash = (Hash ^ P[I]) * FNV_PRIME;
    return Hash;
}

// Appends text to the dump; every number exact.
class FWriter
{
public:
    std::string Out;

    void Line(const char* Text)
    {
        Out += Text;
        Out += '\n';
    }
    // Text and Raw add no separator, unlike the number writers below, so callers put any space
    // into their own strings.
    void Text(const FString& Text) { Out += Text.Std(); }
    void Raw(const char* Text) { Out += Text; }
    // Hex floats, independent of the locale.
    void Num(double V)
    {
        // Slot 0 holds a space and the digits start at slot 1, so each number brings its own
        // separator: 1.0 is appended as " 1p+0". The longest hex double needs well under 39
        // characters, so the conversion cannot run out of room.
        char Buffer[40] = {' '};
        const std::to_chars_result End =
            std::to_chars(Buffer + 1, Buffer + sizeof(Buffer), V, std::chars_format::hex);
        Out.append(Buffer, End.ptr);
    }
    void Int(int64 V)
    {
        // The longest int64 takes 20 characters with its sign, which fits behind the leading
        // space.
        char Buffer[24] = {' '};
        const std::to_chars_result End = std::to_chars(Buffer + 1, Buffer + sizeof(Buffer), V);
        Out.append(Buffer, End.ptr);
    }
    void Hex(uint64 V)
    {
        // At most 16 digits, with no prefix and no padding: 255 is appended as " ff".
        char Buffer[24] = {' '};
        const std::to_chars_result End = std::to_chars(Buffer + 1, Buffer + sizeof(Buffer), V, 16);
        Out.append(Buffer, End.ptr);
    }
    void Vec(const FVector& V)
    {
        Num(V.X);
        Num(V.Y);
        Num(V.Z);
    }
    void Color(const FLinearColor& C)
    {
        Num(C.R);
        Num(C.G);
        Num(C.B);
        Num(C.A);
    }
    // Ten numbers in a fixed order: location, quaternion X Y Z W, scale.
    void Xform(const FTransform& T)
    {
        const FQuat Q = T.GetRotation();
        Vec(T.GetLocation());
        Num(Q.X);
        Num(Q.Y);
        Num(Q.Z);
        Num(Q.W);
        Vec(T.GetScale3D());
    }
    void End() { Out += '\n'; }
};

// Every dump names materials by their first appearance and describes each once.
class FLevelDumper
{
public:
    explicit FLevelDumper(FWriter& InW) : W(InW)
    {
        // Turns the cache's key-to-mesh table round so a mesh can be looked up by pointer. Null
        // entries are left out, and if two keys share a mesh the first one visited is kept. The
        // table is taken once, so a mesh cached after this point is written as a digest.
        for (const auto& [Key, Mesh] : KX::MeshCache())
            if (Mesh)
                CacheKeys.emplace(Mesh, Key);
    }

    // All is the list that Each belongs to; the parent is written as its position there, because a
    // pointer would differ from run to run.
    void Component(const UActorComponent* Each, const TArray<UActorComponent*>& All)
    {
        W.Raw("component ");
        W.Text(Each->GetClass()->GetName());
        const auto* Scene = Cast<USceneComponent>(Each);
        // A component without a place in the scene has only its class to show.
        if (!Scene)
        {
            W.End();
            return;
        }
        W.Raw(" parent");
        W.Int(All.Find(const_cast<USceneComponent*>(Scene->GetAttachParent())));
        W.Raw(" at");
        W.Vec(Scene->GetRelativeLocation());
        const FRotator R = Scene->GetRelativeRotation();
        W.Num(R.Pitch);
        W.Num(R.Yaw);
        W.Num(R.Roll);
        W.Vec(Scene->GetRelativeScale3D());
        W.Raw(" visible");
        W.Int(Scene->GetVisibleFlag());
        W.Int(Scene->IsHiddenInGame());
        W.Int(int64(Scene->GetMobility()));
        W.End();
        if (const auto* Prim = Cast<UPrimitiveComponent>(Each))
            Primitive(Prim);
        if (const auto* Light = Cast<ULightComponent>(Each))
        {
            W.Raw("  light");
            W.Num(Light->GetIntensity());
            W.Color(Light->GetLightColor());
            W.End();
        }
    }

    // The casts are tried independently, not as alternatives, so a component that passes several
    // of them gets a block for each.
    void Primitive(const UPrimitiveComponent* Prim)
    {
        W.Raw("  shadow");
        W.Int(Prim->CastShadow);
        W.Raw(" collision");
        W.Int(int64(Prim->GetCollisionEnabled()));
        W.Int(int64(Prim->GetCollisionObjectType()));
        W.Raw(" ");
        // One digit per channel in channel order, run together without spaces. This reads
        // correctly only while response values stay within 0 to 9.
        for (int32 C = 0; C < ECC_MAX; ++C)
            W.Out += char('0' + int32(Prim->GetCollisionResponseToChannel(ECollisionChannel(C))));
        W.Raw(" nav");
        W.Int(Prim->CanEverAffectNavigation());
        W.Raw(" overlaps");
        W.Int(Prim->GetGenerateOverlapEvents());
        W.Raw(" owner");
        W.Int(Prim->bOnlyOwnerSee);
        W.Int(Prim->bOwnerNoSee);
        W.End();
        if (const auto* Mesh = Cast<UStaticMeshComponent>(Prim))
            MeshOf(Mesh);
        if (const auto* Many = Cast<UInstancedStaticMeshComponent>(Prim))
            Instances(Many);
        if (const auto* Box = Cast<UBoxComponent>(Prim))
        {
            W.Raw("  box");
            W.Vec(Box->GetUnscaledBoxExtent());
            W.End();
        }
        if (const auto* Ball = Cast<USphereComponent>(Prim))
        {
            W.Raw("  sphere");
            W.Num(Ball->GetUnscaledSphereRadius());
            W.End();
        }
        if (const auto* Hulls = Cast<UProceduralMeshComponent>(Prim))
            HullsOf(Hulls);
    }

    void MeshOf(const UStaticMeshComponent* Comp)
    {
        const UStaticMesh* Mesh = Comp->GetStaticMesh();
        W.Raw("  mesh ");
        // Searching with a null mesh is harmless, since the table holds no null keys.
        const auto Found = CacheKeys.find(Mesh);
        if (!Mesh)
            W.Raw("none");
        else if (Found != CacheKeys.end())
        {
            W.Raw("key ");
            W.Text(Found->second);
        }
        else
        {
            W.Raw("digest");
            const TArray<FPackedMeshVertex>& V = Mesh->GetRenderVertices();
            const TArray<uint32>& I = Mesh->GetRenderIndices();
            // Hashes the raw vertex bytes and carries the result on into the indices, so one
            // digest covers both. A change to the layout of FPackedMeshVertex therefore changes it
            // too.
            uint64 Hash = Fnv(FNV_OFFSET, V.GetData(), size_t(V.Num()) * sizeof(FPackedMeshVertex));
            Hash = Fnv(Hash, I.GetData(), size_t(I.Num()) * sizeof(uint32));
            W.Hex(Hash);
            W.Int(V.Num());
            W.Int(I.Num());
        }
        W.End();
        const int32 Slots = Comp->GetNumMaterials();
        for (int32 S = 0; S < Slots; ++S)
        {
            W.Raw("  slot");
            W.Int(S);
            Material(Comp->GetMaterial(S));
            W.End();
        }
    }

    // The first meeting writes a number and the full description, later ones the number alone.
    void Material(const UMaterialInterface* Mat)
    {
        if (!Mat)
        {
            W.Raw(" none");
            return;
        }
        const auto Known = MaterialIds.find(Mat);
        if (Known != MaterialIds.end())
        {
            W.Raw(" material");
            W.Int(Known->second);
            return;
        }
        // The count before insertion is the next free number: the first material gets 0, the
        // second 1.
        const int64 Id = int64(MaterialIds.size());
        MaterialIds.emplace(Mat, Id);
        W.Raw(" material");
        W.Int(Id);
        const UMaterial* Base = Mat->GetBaseMaterial();
        W.Raw(" base ");
        W.Text(Base ? Base->GetName() : FString("none"));
        if (!Base)
            return;
        // The base declares which parameters exist, but the values are asked of Mat itself, so an
        // instance's overrides show.
        for (const FMaterialParameter& P : Base->GetDefinition().Parameters)
        {
            W.Raw(" ");
            W.Text(P.Name.ToString());
            W.Raw("=");
            if (P.Type == EMaterialParameterType::Scalar)
            {
                float V = 0.0f;
                (void)Mat->GetScalarParameterValue(P.Name, V);
                W.Num(V);
            }
            else if (P.Type == EMaterialParameterType::Vector)
            {
                FLinearColor V;
                (void)Mat->GetVectorParameterValue(P.Name, V);
                W.Color(V);
            }
            else
                Texture(Mat, P.Name);
        }
    }

    // Writes "default" when there is no texture, the bare word "texture" when it is not a 2D one,
    // and otherwise adds size and digest.
    void Texture(const UMaterialInterface* Mat, FName Name)
    {
        UTexture* Tex = nullptr;
        (void)Mat->GetTextureParameterValue(Name, Tex);
        const auto* Tex2D = Cast<UTexture2D>(Tex);
        if (!Tex2D)
        {
            W.Raw(Tex ? "texture" : "default");
            return;
        }
        const TArray<uint8>* Texels = Tex2D->GetMipData(0);
        W.Raw("texture");
        W.Int(Tex2D->GetSizeX());
        W.Int(Tex2D->GetSizeY());
        // Covers only the top mip; 0 stands in when it has no data.
        W.Hex(Texels ? Fnv(FNV_OFFSET, Texels->GetData(), size_t(Texels->Num())) : 0);
    }

    void Instances(const UInstancedStaticMeshComponent* Many)
    {
        const int32 Floats = Many->GetCustomDataStride();
        const TArray<float>& Data = Many->GetCustomData();
        W.Raw("  instances");
        W.Int(Many->GetInstanceCount());
        W.Int(Floats);
        W.End();
        const TArray<FTransform>& Xforms = Many->GetInstanceTransforms();
        for (int32 I = 0; I < Xforms.Num(); ++I)
        {
            W.Raw("   ");
            W.Xform(Xforms[I]);
            W.Raw(" :");
            // Custom floats lie in one flat array, Floats per instance: with a stride of 3,
            // instance 2 owns entries 6 to 8. A stride of 0 leaves nothing after the colon.
            for (int32 F = 0; F < Floats; ++F)
                W.Num(Data[I * Floats + F]);
            W.End();
        }
    }

    // Points keep their stored order, so the same hull with its points reordered counts as a
    // difference.
    void HullsOf(const UProceduralMeshComponent* Comp)
    {
        const TArray<TArray<FVector>>& Hulls = Comp->GetCollisionConvexMeshes();
        W.Raw("  hulls");
        W.Int(Hulls.Num());
        W.End();
        for (const TArray<FVector>& Hull : Hulls)
        {
            W.Raw("   hull");
            W.Int(Hull.Num());
            for (const FVector& P : Hull)
                W.Vec(P);
            W.End();
        }
    }

    void Definition(const FKXLevelDef& D)
    {
        W.Line("definition");
        // Adds no space after the name. Numbers bring their own, so only names followed by text
        // end in one, such as "Intro ".
        auto Field = [this](const char* Name) { W.Raw(" "), W.Raw(Name); };
        // The count comes first, so an empty list still leaves a line with 0.
        auto Points = [this, &Field](const char* Name, const TArray<FVector>& List)
        {
            Field(Name);
            W.Int(List.Num());
            for (const FVector& P : List)
                W.Vec(P);
            W.End();
        };
        Field("Start");
        W.Vec(D.Start);
        W.End();
        Points("Posts", D.Posts);
        Field("ExcludedPosts");
        for (const int32 Slot : D.ExcludedPosts)
            W.Int(Slot);
        W.End();
        Field("PostWeapons");
        for (const FString& Key : D.PostWeapons)
            W.Text(" " + Key);
        W.End();
        Field("DefenderCount");
        W.Int(D.DefenderCount);
        W.End();
        Points("FallBackPosts", D.FallBackPosts);
        Field("FallBack");
        W.Int(D.FallBackAt);
        W.Int(D.bDefended);
        W.Num(D.FiringLine);
        W.End();
        Field("Objectives ");
        W.Text(D.FlankObjective + " | " + D.TakeObjective);
        W.End();
        Field("ParTime");
        W.Num(D.ParTime);
        W.End();
        Field("Road");
        W.Int(D.bRoad);
        W.Vec(D.RoadPoint);
        W.End();
        Field("Truck");
        W.Int(D.bTruckRoute);
        W.Vec(D.TruckFrom);
        W.Vec(D.TruckStop);
        W.Vec(D.TruckTo);
        W.End();
        for (const FKXTankSpot& Spot : D.TankSpots)
        {
            Field("TankSpot");
            W.Int(Spot.Team);
            W.Vec(Spot.Pos);
            W.Num(Spot.Yaw);
            W.End();
        }
        for (const FKXLandmark& Mark : D.Landmarks)
        {
            Field("Landmark ");
            W.Text(Mark.Name);
            W.Vec(Mark.Pos);
            W.Num(Mark.Radius);
            W.End();
        }
        Field("Intro ");
        W.Text(D.Intro);
        W.End();
        Field("Victory ");
        W.Text(D.Victory);
        W.End();
        Field("Sky ");
        W.Text(D.Sky);
        W.Num(D.SkyYaw);
        W.End();
        Field("Sun");
        W.Num(D.SunPitch);
        W.Num(D.SunYaw);
        W.Num(D.SunIntensity);
        W.End();
        Field("Fog");
        W.Int(D.bFog);
        W.Num(D.FogDensity);
        W.Color(D.FogColor);
        W.End();
        Field("Snow");
        W.Int(D.bSnow);
        W.End();
    }

    void Animals(const TArray<AKXAnimal*>& List)
    {
        W.Raw("animals");
        W.Int(List.Num());
        W.End();
        for (const AKXAnimal* Each : List)
        {
            // An empty entry keeps its line, so later animals stay in step with the count.
            if (!Each)
            {
                W.Line(" none");
                continue;
            }
            W.Raw(" animal");
            W.Int(Each->bHorse);
            W.Vec(Each->Pos);
            W.Num(Each->Yaw);
            W.Num(Each->Hp);
            W.End();
            // Parent positions here refer to the animal's own components, while material numbers
            // run on from the host's.
            for (const UActorComponent* Part : Each->GetComponents())
                Component(Part, Each->GetComponents());
        }
    }

private:
    // Held by reference, so the writer must outlive the dumper.
    FWriter& W;
    std::map<const UStaticMesh*, FString> CacheKeys;
    // Both maps are ordered by address but only searched, never walked, so addresses cannot affect
    // the text.
    std::map<const UMaterialInterface*, int64> MaterialIds;
};
} // namespace

std::string KXTest::DumpLevel(const AActor* Host, const FKXLevelDef& Def, const TArray<AKXAnimal*>& Animals,
                              const KX::FRng& Rng)
{
    FWriter W;
    FLevelDumper Dumper(W);
    if (Host)
    {
        const TArray<UActorComponent*>& All = Host->GetComponents();
        W.Raw("host");
        W.Int(All.Num());
        W.End();
        for (const UActorComponent* Each : All)
            Dumper.Component(Each, All);
    }
    else
        W.Line("no host");
    Dumper.Definition(Def);
    Dumper.Animals(Animals);
    // Comes last and exposes an extra or missing random draw even where no body moved.
    W.Raw("rng");
    W.Hex(Rng.State);
    W.Hex(Rng.Inc);
    W.End();
    // Out is a member, so without the move it would be copied.
    return std::move(W.Out);
}

std::string KXTest::DumpLevel(const FKXLevelBuilder& Builder)
{
    return DumpLevel(Builder.Host, Builder.Def, Builder.Animals, Builder.Rng);
}

uint64 KXTest::DumpHash(const std::string& Dump)
{
    return Fnv(FNV_OFFSET, Dump.data(), Dump.size());
}

std::string KXTest::FirstDifference(const std::string& A, const std::string& B)
{
    size_t Start = 0;
    int64 Line = 1;
    for (size_t I = 0; I < A.size() && I < B.size(); ++I)
    {
        if (A[I] != B[I])
        {
            // The minimum handles a last line without a newline, where find returns npos.
            const auto Cut = [Start](const std::string& S)
            { return S.substr(Start, std::min(S.find('\n', Start), S.size()) - Start); };
            return "line " + std::to_string(Line) + ":\n  " + Cut(A) + "\n  " + Cut(B);
        }
        if (A[I] == '\n')
        {
            Start = I + 1;
            ++Line;
        }
    }
    // No mismatch in the shared length means the shorter text is a prefix of the longer.
    if (A.size() != B.size())
        return "one dump ends at line " + std::to_string(Line);
    return std::string();
}

// The old folder is saved in the initialiser, before the body replaces it.
KXTest::FScopedShippedMaterials::FScopedShippedMaterials() : OldContent(FPaths::ProjectContentDir())
{
    FPaths::SetProjectContentDir(SourceContentDir());
    KX::Detail::SetMaterialLoader(nullptr);
}

// Each scope restores the folder it found, so nested scopes unwind correctly.
KXTest::FScopedShippedMaterials::~FScopedShippedMaterials()
{
    FPaths::SetProjectContentDir(OldContent);
    KX::Detail::SetMaterialLoader(nullptr);
}
