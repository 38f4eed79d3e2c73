#include "Assets/KXModels.h"

#include "Assets/KXMesh.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Core/FileHelper.h"
#include "Core/Json.h"

#include <bit>

namespace
{
constexpr uint64 HEADER_BYTES = 8;  // V and I, two 32-bit counts
constexpr uint64 POINT_BYTES = 12;  // three 32-bit floats
constexpr uint64 VERTEX_BYTES = 24; // a position and a normal
constexpr uint64 INDEX_BYTES = 4;   // one 32-bit index
// The most a model file may declare: far above any model of the game (a few
// thousand vertices), low enough that the largest file (about 19 MB) costs
// no more than a couple of hundred MB once built into a static mesh. A file
// that declares more, or is longer than the largest well-formed one, is the box.
constexpr uint64 MAX_MODEL_VERTICES = uint64(1) << 19;      // 524,288
constexpr uint64 MAX_MODEL_INDICES = 3 * (uint64(1) << 19); // 1,572,864: as many triangles as vertices
constexpr uint64 MAX_MODEL_FILE_BYTES =
    HEADER_BYTES + VERTEX_BYTES * MAX_MODEL_VERTICES + INDEX_BYTES * MAX_MODEL_INDICES;
constexpr double FALLBACK_SIZE_M = 0.4; // edge of the box that stands in for a missing model

// Little-endian 32-bit word at Offset; the caller has checked the length.
uint32 ReadWord(const TArray<uint8>& Bytes, uint64 Offset)
{
    const uint8* At = Bytes.GetData() + Offset;
    return static_cast<uint32>(At[0]) | (static_cast<uint32>(At[1]) << 8) |
           (static_cast<uint32>(At[2]) << 16) | (static_cast<uint32>(At[3]) << 24);
}

float ReadFloat(const TArray<uint8>& Bytes, uint64 Offset)
{
    return std::bit_cast<float>(ReadWord(Bytes, Offset));
}

FKXModelInfo ReadRecord(const FJsonObject& Entry)
{
    FKXModelInfo Record;
    if (const TArray<FJsonValue>* Muzzle = Entry.GetArrayField("muzzle"))
    {
        // An element that is not a number reads 0.
        if (Muzzle->Num() > 2)
            Record.Muzzle =
                FVector((*Muzzle)[0].AsNumber(), (*Muzzle)[1].AsNumber(), (*Muzzle)[2].AsNumber());
    }
    double Head = 0.0;
    if (Entry.TryGetNumberField("head", Head))
        Record.Head = Head;
    return Record;
}
} // namespace

namespace KX
{
UStaticMesh* ModelMesh(const FString& Name)
{
    return CachedMesh(
        "model_" + Name, [&Name]() { return LoadModelFile(Name); }, 1.0f);
}

const FKXModelInfo& ModelInfo(const FString& Name)
{
    static const FKXModelInfo Zero;
    static FModelInfoTable Info;
    static bool bLoaded = false;
    if (!bLoaded)
    {
        bLoaded = true; // before reading: a failed read is never retried
        FString Text;
        if (FFileHelper::LoadFileToString(Text, RawPath("models/poses.json")))
            Info = ReadPoseTable(Text);
    }
    const FKXModelInfo* Found = Info.Find(Name);
    return Found ? *Found : Zero;
}

FKXMesh LoadModelFile(const FString& Name)
{
    TArray<uint8> Bytes;
    const bool bRead =
        FFileHelper::LoadFileToArray(Bytes, RawPath("models/" + Name + ".mesh"), int64(MAX_MODEL_FILE_BYTES));
    const uint64 Size = static_cast<uint64>(Bytes.Num());
    if (!bRead || Size < HEADER_BYTES)
        return MeshBox(FVector(FALLBACK_SIZE_M, FALLBACK_SIZE_M, FALLBACK_SIZE_M));

    // Counts taken as unsigned and summed in 64 bits: a negative or huge count
    // asks for more bytes than any file holds.
    const uint64 V = ReadWord(Bytes, 0);
    const uint64 I = ReadWord(Bytes, 4);
    if (V > MAX_MODEL_VERTICES || I > MAX_MODEL_INDICES ||
        Size < HEADER_BYTES + VERTEX_BYTES * V + INDEX_BYTES * I)
        return MeshBox(FVector(FALLBACK_SIZE_M, FALLBACK_SIZE_M, FALLBACK_SIZE_M));

    FKXMesh Mesh;
    const uint64 NormalsAt = HEADER_BYTES + POINT_BYTES * V;
    const uint64 IndicesAt = HEADER_BYTES + VERTEX_BYTES * V;
    Mesh.Positions.Reserve(static_cast<int32>(V));
    Mesh.Normals.Reserve(static_cast<int32>(V));
    Mesh.Indices.Reserve(static_cast<int32>(I));
    for (uint64 K = 0; K < V; ++K)
    {
        const uint64 P = HEADER_BYTES + POINT_BYTES * K;
        const uint64 N = NormalsAt + POINT_BYTES * K;
        Mesh.Positions.Add(FKXVec3f(ReadFloat(Bytes, P), ReadFloat(Bytes, P + 4), ReadFloat(Bytes, P + 8)));
        Mesh.Normals.Add(FKXVec3f(ReadFloat(Bytes, N), ReadFloat(Bytes, N + 4), ReadFloat(Bytes, N + 8)));
    }
    for (uint64 K = 0; K < I; ++K)
        Mesh.Indices.Add(static_cast<int32>(ReadWord(Bytes, IndicesAt + INDEX_BYTES * K)));
    return Mesh;
}

FModelInfoTable ReadPoseTable(const FString& Text)
{
    FModelInfoTable Table;
    FJsonValue Root;
    if (!FJsonReader::Parse(Text, Root) || !Root.IsObject())
        return Table;
    // File order: a later member whose name differs only in letter case
    // replaces the earlier record.
    for (const FJsonObject::FMember& Member : Root.AsObject())
        if (Member.Value.IsObject())
            Table.Add(Member.Key, ReadRecord(Member.Value.AsObject()));
    return Table;
}
} // namespace KX
