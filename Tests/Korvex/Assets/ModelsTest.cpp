// Model mesh files and the pose table: whole files, short and absurd ones
// falling back to the box, the mesh cache, and the pose table's records.

#include "Assets/KXModels.h"

#include "Assets/KXMesh.h"
#include "Assets/KXStaticMesh.h"
#include "Core/Paths.h"
#include "Render/StaticMesh.h"

#include "Engine/TestSupport.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Packs Value as four bytes with the lowest first, whatever the host's own byte order, so 3
// becomes 03 00 00 00. The string has a fixed length of 4, so zero bytes stay in it.
std::string Word(uint32 Value)
{
    std::string Out(4, '\0');
    for (int32 K = 0; K < 4; ++K)
        Out[size_t(K)] = char((Value >> (8 * K)) & 0xFFu);
    return Out;
}

// A model file: the two counts as given, then the floats and the indices.
std::string MeshBytes(uint32 V, uint32 I, const std::vector<float>& Floats, const std::vector<int32>& Indices)
{
    // The counts come from the arguments and are not derived from the vectors, which lets a test
    // declare more or fewer elements than the file holds.
    std::string Out = Word(V) + Word(I);
    // The bit pattern is written unchanged, so a float read back can be compared exactly instead
    // of with a tolerance.
    for (float Each : Floats)
        Out += Word(std::bit_cast<uint32>(Each));
    for (int32 Each : Indices)
        Out += Word(static_cast<uint32>(Each));
    return Out;
}

// One triangle: three positions, then three normals (all up), then 0, 2, 1.
const std::vector<float> TRIANGLE_FLOATS = {0.0f, 0.0f, 0.0f, 1.5f, -0.25f, 2.0f, -3.0f, 0.5f, 1e-3f,
                                            0.0f, 1.0f, 0.0f, 0.0f, 1.0f,   0.0f, 0.6f,  0.8f, 0.0f};
const std::vector<int32> TRIANGLE_INDICES = {0, 2, 1};

// The smallest useful whole file: 8 bytes of counts, 3 * 24 of vertices and 3 * 4 of indices make
// 92 bytes, and cutting even one leaves it short.
std::string TriangleFile()
{
    return MeshBytes(3, 3, TRIANGLE_FLOATS, TRIANGLE_INDICES);
}

// Rebuilds the 0.4 box and compares positions, normals and indices exactly. UVs and colours are
// not compared, so a difference there would go unnoticed.
bool IsFallbackBox(const FKXMesh& Mesh)
{
    const FKXMesh Box = KX::MeshBox(FVector(0.4, 0.4, 0.4));
    return Mesh.Positions == Box.Positions && Mesh.Normals == Box.Normals && Mesh.Indices == Box.Indices;
}

// Puts model files and the pose table under Raw/models in the scratch directory Dir, which comes
// from the base fixture, so each test decides which files the loader can find.
class FModelFilesTest : public KXTest::FScratchContentTest
{
protected:
    fs::path ModelPath(const std::string& Name) const { return Dir / "Raw" / "models" / (Name + ".mesh"); }
    void WriteModel(const std::string& Name, const std::string& Bytes) const
    {
        KXTest::WriteBytes(ModelPath(Name), Bytes);
    }
    void WritePoseTable(const std::string& Text) const
    {
        KXTest::WriteBytes(Dir / "Raw" / "models" / "poses.json", Text);
    }

    // Name is also the file name, so it has to be valid as one. A Vertices of 0 is a real result,
    // an empty mesh, and must not be confused with the fallback at -1.
    struct FSizeCase
    {
        const char* Name;
        std::string Bytes;
        int32 Vertices; // -1: the fallback box
    };
    // Each case written, loaded and removed again (some files are large).
    void ExpectSizeCases(const std::vector<FSizeCase>& Cases) const
    {
        for (const FSizeCase& Case : Cases)
        {
            SCOPED_TRACE(Case.Name);
            WriteModel(Case.Name, Case.Bytes);
            // Loads through LoadModelFile and not ModelMesh, because ModelMesh keeps what it has
            // read for the rest of the process, and some of these meshes are large.
            const FKXMesh Mesh = KX::LoadModelFile(Case.Name);
            if (Case.Vertices < 0)
                EXPECT_TRUE(IsFallbackBox(Mesh));
            else
            {
                EXPECT_EQ(Mesh.Positions.Num(), Case.Vertices);
                EXPECT_FALSE(IsFallbackBox(Mesh));
            }
            fs::remove(ModelPath(Case.Name));
        }
    }
};

TEST_F(FModelFilesTest, ReadsAWholeFileAndIgnoresTrailingBytes)
{
    // The 14 extra bytes make the file longer than its counts need, which must not count as a
    // mismatch.
    WriteModel("tri", TriangleFile() + "trailing bytes");
    const FKXMesh Mesh = KX::LoadModelFile("tri");

    // The counts are asserted, not just expected, because the loop below indexes both arrays.
    ASSERT_EQ(Mesh.Positions.Num(), 3);
    ASSERT_EQ(Mesh.Normals.Num(), 3);
    for (int32 K = 0; K < 3; ++K)
    {
        // Positions fill floats 0 to 8 and normals 9 to 17. For K = 2 the position starts at 6 and
        // the normal at 15, which is (0.6, 0.8, 0), so a reader that mixed up the normals would be
        // caught.
        const size_t P = size_t(3 * K);
        const size_t N = size_t(9 + 3 * K);
        EXPECT_EQ(Mesh.Positions[K],
                  FKXVec3f(TRIANGLE_FLOATS[P], TRIANGLE_FLOATS[P + 1], TRIANGLE_FLOATS[P + 2]));
        EXPECT_EQ(Mesh.Normals[K],
                  FKXVec3f(TRIANGLE_FLOATS[N], TRIANGLE_FLOATS[N + 1], TRIANGLE_FLOATS[N + 2]));
    }
    // The order 0, 2, 1 comes back as stored: the reader does not flip the winding.
    EXPECT_EQ(Mesh.Indices, TArray<int32>({0, 2, 1}));
    EXPECT_TRUE(Mesh.UV0.IsEmpty());
    EXPECT_TRUE(Mesh.UV1.IsEmpty());
    EXPECT_TRUE(Mesh.Colors.IsEmpty());
    EXPECT_FALSE(Mesh.bColors);
}

TEST_F(FModelFilesTest, IndicesAreCopiedUncheckedAndNegativeOnesSurvive)
{
    // Bad indices are the static-mesh build's to drop, not the reader's.
    WriteModel("bad_index", MeshBytes(3, 6, TRIANGLE_FLOATS, {0, 1, 2, 0, 7, -1}));
    // With three vertices, 7 is out of range, and -1 is stored as FFFFFFFF and has to come back as
    // -1.
    EXPECT_EQ(KX::LoadModelFile("bad_index").Indices, TArray<int32>({0, 1, 2, 0, 7, -1}));
}

// The size test: at least 8 + 24 V + 4 I bytes, with V and I read as unsigned
// and summed in 64 bits, so no count can wrap the sum into a small one.
TEST_F(FModelFilesTest, AcceptsOnlyFilesAsLongAsTheirCounts)
{
    const std::string Whole = TriangleFile();
    // The padding gives a wrong size test the chance to pass. Read as signed, a vertex count of -1
    // would need 8 - 24 bytes, which any file has. With 32-bit wrapping, the two wrap cases would
    // need only 8 and 16 bytes, and their files hold 72. Both counts at their largest need about
    // 1.2 * 10^11 bytes, far inside 64 bits.
    ExpectSizeCases({
        {"exact_length", Whole, 3},
        {"one_byte_short", Whole.substr(0, Whole.size() - 1), -1},
        {"empty_counts", MeshBytes(0, 0, {}, {}), 0},
        {"shorter_than_counts", Word(0) + "abc", -1},
        {"no_bytes", "", -1},
        {"vertex_count_minus_one", MeshBytes(0xFFFFFFFFu, 0, TRIANGLE_FLOATS, {}) + std::string(4096, '\0'),
         -1},
        {"index_count_minus_one", MeshBytes(0, 0xFFFFFFFFu, {}, {}) + std::string(4096, '\0'), -1},
        // 4 * 2^30 is 2^32: zero in 32-bit arithmetic.
        {"index_count_wraps_32_bits", MeshBytes(0, 0x40000000u, {}, {}) + std::string(64, '\0'), -1},
        // 24 * 0x0AAAAAAB is 2^32 + 8: eight in 32-bit arithmetic.
        {"vertex_count_wraps_32_bits", MeshBytes(0x0AAAAAABu, 0, {}, {}) + std::string(64, '\0'), -1},
        // Both counts at their largest: the 64-bit sum cannot overflow.
        {"both_counts_huge", MeshBytes(0xFFFFFFFFu, 0xFFFFFFFFu, {}, {}), -1},
    });
}

// A hostile file whose counts fit its length: what it may declare is bounded
// before anything is built from it.
TEST_F(FModelFilesTest, AFileDeclaringMoreThanAModelMayHoldIsTheBox)
{
    // The limits are 524,288 vertices and 1,572,864 indices, so the largest whole model takes 8 +
    // 12,582,912 + 6,291,456 = 18,874,376 bytes.
    constexpr uint32 MaxVertices = 1u << 19;
    constexpr uint32 MaxIndices = 3u << 19;
    // Fills the payload with zeros to exactly the declared length, so the length test passes and
    // only the limits can refuse the file. The counts are widened before multiplying.
    auto Sized = [](uint32 V, uint32 I)
    { return Word(V) + Word(I) + std::string(24 * size_t(V) + 4 * size_t(I), '\0'); };
    // Each limit is tried at its last accepted value and one past it. The last case has small
    // counts but 18,874,460 bytes, 84 more than the largest whole model, so its length alone must
    // bring the box.
    ExpectSizeCases({
        {"most_vertices", Sized(MaxVertices, 0), int32(MaxVertices)},
        {"one_vertex_too_many", Sized(MaxVertices + 1, 0), -1},
        {"most_indices", Sized(3, MaxIndices), 3},
        {"one_index_too_many", Sized(3, MaxIndices + 1), -1},
        {"longer_than_any_model",
         Sized(3, 3) + std::string(24 * size_t(MaxVertices) + 4 * size_t(MaxIndices), '\0'), -1},
    });
}

TEST_F(FModelFilesTest, MissingFileIsTheBox)
{
    EXPECT_TRUE(IsFallbackBox(KX::LoadModelFile("no_such_model")));
    // A directory with a model's file name exists on disk but has no bytes to read, so it must end
    // as the box too.
    fs::create_directories(ModelPath("a_folder"));
    EXPECT_TRUE(IsFallbackBox(KX::LoadModelFile("a_folder")));
}

// The cache outlives a single test, so the model name here must not be loaded through ModelMesh by
// another test in the same process.
TEST_F(FModelFilesTest, ModelMeshIsCachedUnderAnyLetterCase)
{
    WriteModel("cache_tri", TriangleFile());
    UStaticMesh* First = KX::ModelMesh("cache_tri");
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->GetNumVertices(), 3);
    EXPECT_EQ(First->GetNumTriangles(), 1);
    // The shared cache holds the mesh under the model's name with "model_" in front.
    EXPECT_EQ(KX::FindCachedMesh("model_cache_tri"), First);

    // Read once: the file going away changes nothing for either spelling.
    fs::remove(ModelPath("cache_tri"));
    EXPECT_EQ(KX::ModelMesh("cache_tri"), First);
    EXPECT_EQ(KX::ModelMesh("CACHE_Tri"), First);
}

TEST_F(FModelFilesTest, MissingModelStaysABoxForTheRun)
{
    UStaticMesh* Box = KX::ModelMesh("late_model");
    ASSERT_NE(Box, nullptr);
    // A box has four vertices and two triangles on each of its six faces, so that every face can
    // have its own normals: 24 and 12.
    EXPECT_EQ(Box->GetNumVertices(), 24);
    EXPECT_EQ(Box->GetNumTriangles(), 12);
    const double HalfCm = 20.0; // the 0.4 m cube centred on the origin
    EXPECT_NEAR(Box->GetBoundsMin().X, -HalfCm, 1e-3);
    EXPECT_NEAR(Box->GetBoundsMax().Z, HalfCm, 1e-3);

    WriteModel("late_model", TriangleFile());
    // The fallback is cached like a real model, so a file that appears later is not picked up. The
    // vertex count is checked again because the same pointer could still hold rebuilt contents.
    EXPECT_EQ(KX::ModelMesh("late_model"), Box);
    EXPECT_EQ(Box->GetNumVertices(), 24);
}

TEST(FPoseTableTest, ReadsMuzzleAndHeadPerModel)
{
    const KX::FModelInfoTable Table = KX::ReadPoseTable(R"({
        "us_garand_aim": {"muzzle": [0.1, 1.25, -0.75], "head": 1.6},
        "two_elements":  {"muzzle": [1, 2], "head": 0.5},
        "four_elements": {"muzzle": [1, 2, 3, 4]},
        "head_only":     {"head": 1.5},
        "not_numbers":   {"muzzle": ["x", null, 4], "head": "2"},
        "muzzle_object": {"muzzle": {"x": 1, "y": 2, "z": 3}},
        "a_number":      3,
        "an_array":      [1, 2, 3],
        "empty":         {}
    })");

    struct FCase
    {
        const char* Name;
        FVector Muzzle;
        double Head;
    };
    // Muzzle elements are read one by one: "x" and null become 0 while the 4 beside them is kept.
    // Fewer than three elements zero the whole muzzle, and a fourth is ignored. A head given as a
    // string counts as 0.
    const FCase Cases[] = {
        {"us_garand_aim", FVector(0.1, 1.25, -0.75), 1.6}, {"US_Garand_AIM", FVector(0.1, 1.25, -0.75), 1.6},
        {"two_elements", FVector::ZeroVector, 0.5},        {"four_elements", FVector(1.0, 2.0, 3.0), 0.0},
        {"head_only", FVector::ZeroVector, 1.5},           {"not_numbers", FVector(0.0, 0.0, 4.0), 0.0},
        {"muzzle_object", FVector::ZeroVector, 0.0},       {"empty", FVector::ZeroVector, 0.0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FKXModelInfo* Found = Table.Find(Case.Name);
        ASSERT_NE(Found, nullptr);
        // Exact comparison requires the numbers to stay doubles all the way: 0.1 stored as a float
        // would differ.
        EXPECT_EQ(Found->Muzzle, Case.Muzzle);
        EXPECT_EQ(Found->Head, Case.Head);
    }
    EXPECT_EQ(Table.Find("a_number"), nullptr);
    EXPECT_EQ(Table.Find("an_array"), nullptr);
    // Of the nine names in the text, the two whose value is not an object get no record. The empty
    // object does get one, filled with zeros.
    EXPECT_EQ(Table.Num(), 7);
}

TEST(FPoseTableTest, LaterNameInAnotherCaseReplacesTheEarlierInFileOrder)
{
    const KX::FModelInfoTable Table = KX::ReadPoseTable(R"({
        "turret": {"muzzle": [1, 1, 1]},
        "de_mp40_aim": {"head": 1},
        "TURRET": {"muzzle": [2, 2, 2]},
        "Turret": {"muzzle": [3, 3, 3], "head": 7},
        "de_mp40_AIM": {"head": 2}
    })");
    ASSERT_EQ(Table.Num(), 2);
    // A replaced record keeps the place of its first appearance, so turret stays ahead of
    // de_mp40_aim although its last value comes later in the text.
    EXPECT_EQ(Table.GetKeys(), TArray<FString>({"turret", "de_mp40_aim"}));
    EXPECT_EQ(Table.Find("turret")->Muzzle, FVector(3.0, 3.0, 3.0));
    EXPECT_EQ(Table.Find("turret")->Head, 7.0);
    EXPECT_EQ(Table.Find("DE_MP40_aim")->Head, 2.0);
}

TEST(FPoseTableTest, TextThatIsNotAnObjectGivesNoRecords)
{
    // The third text is cut off before its closing brace. Its inner record is complete, but
    // nothing may be kept from text that does not parse as a whole.
    for (const char* Text : {"", "[{\"muzzle\": [1, 2, 3]}]", "{\"a\": {\"head\": 1}", "42", "not json"})
    {
        SCOPED_TRACE(Text);
        EXPECT_EQ(KX::ReadPoseTable(Text).Num(), 0);
    }
}

// The table is read on the first call of the process; that call is made in a
// fresh process of its own so that no earlier test has made it already.
TEST_F(FModelFilesTest, ModelInfoReadsTheTableOnceForTheRun)
{
    // In this style the child process starts the test program afresh and runs this test from its
    // beginning, so the table written below is in place before the child's first ModelInfo call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WritePoseTable(R"({"de_g43_kneel": {"muzzle": [0.2, 0.9, -0.8], "head": 1.1}})");
    // The second lookup, in other letters and after the file is gone, must return the same record
    // by address, and unknown names must share one zero record. The result travels in the exit
    // code. _Exit need not flush streams, hence the explicit flush, and the empty pattern accepts
    // whatever was printed.
    EXPECT_EXIT(
        {
            const FKXModelInfo& First = KX::ModelInfo("de_g43_kneel");
            fs::remove(Dir / "Raw" / "models" / "poses.json");
            const FKXModelInfo& Again = KX::ModelInfo("DE_G43_KNEEL");
            const FKXModelInfo& Unknown = KX::ModelInfo("no_such_model");
            const bool bOk = First.Muzzle == FVector(0.2, 0.9, -0.8) && First.Head == 1.1 &&
                             &Again == &First && Unknown.Muzzle == FVector::ZeroVector &&
                             Unknown.Head == 0.0 && &KX::ModelInfo("another_unknown") == &Unknown;
            std::fprintf(stderr, "muzzle (%g, %g, %g) head %g, same record %d, unknown zero %d\n",
                         First.Muzzle.X, First.Muzzle.Y, First.Muzzle.Z, First.Head, int(&Again == &First),
                         int(Unknown.Muzzle == FVector::ZeroVector && Unknown.Head == 0.0));
            std::fflush(stderr);
            std::_Exit(bOk ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FModelFilesTest, ModelInfoWithoutATableAnswersZeros)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first lookup finds no table and settles the answer for the process. It has to run in a
    // child, because any earlier lookup in this process would already have settled it.
    EXPECT_EXIT(
        {
            const FKXModelInfo& Before = KX::ModelInfo("us_garand_ready");
            // Not retried: a table that appears later is never read.
            WritePoseTable(R"({"us_garand_ready": {"muzzle": [1, 2, 3]}})");
            const FKXModelInfo& After = KX::ModelInfo("us_garand_ready");
            const bool bOk = Before.Muzzle == FVector::ZeroVector && After.Muzzle == FVector::ZeroVector;
            std::_Exit(bOk ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
} // namespace
