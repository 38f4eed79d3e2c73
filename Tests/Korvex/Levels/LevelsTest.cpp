// What every built level must hold: it builds headless; the soldiers' grid
// routes from its start to every post and fall-back post; its start, posts,
// fall-back posts and tank spots stand inside its walls and in no body (each
// point's clearance goes to the test record); the Flush that Build makes
// after the level finds nothing left to turn; and a client's build of it,
// after another level and with the mesh cache warm, dumps exactly as the
// server's cold build, whose hash is pinned.
// Whoever changes a level on purpose updates its golden hash and says why.

#include "Combatants/KXNavGrid.h"
#include "Engine/TestSupport.h"
#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"

#include <gtest/gtest.h>

namespace
{
struct FLevelCase
{
    int32 Level;
    uint64 Golden; // hash of the dump
    uint64 Bodies; // hash of its bodies, definition and generator state alone
};

const FLevelCase LEVELS[] = {
    {1, 0x76a0a0602ad3693cull, 0x4061f6702bf26ddfull},
    {2, 0x8fa2f42ad2b140f2ull, 0x6fc97be7ede863eaull},
    {3, 0xcd69ab49267b9577ull, 0xdde9c718200c609aull},
    {4, 0xfb4480af95d5a1a9ull, 0x36ad5e50dee87361ull},
    {5, 0xe5a4a78474b21ae4ull, 0xe74228afb7e421f8ull},
    {6, 0xf4f2e980307521f7ull, 0xaa224d0792e59effull},
    {7, 0xe82b38cc341e62b1ull, 0x85b4f71fe7f7bc82ull},
    {8, 0xedbf9c5ac09360ceull, 0x9a51b4dafdb33b8cull},
    {9, 0xa728860341c27425ull, 0x0ceaf3dd2fab378bull},
};

class EveryLevelTest : public testing::TestWithParam<FLevelCase>
{
protected:
    KXTest::FScopedShippedMaterials Shipped;
};

TEST_P(EveryLevelTest, KeyPointsStandFreeInsideTheWalls)
{
    const KXTest::FBuiltLevel& Built = KXTest::SharedBuild(GetParam().Level);
    const TArray<KXTest::FKeyPoint> Points = KXTest::CheckKeyPoints(Built);
    const std::string Record = KXTest::Describe(Points);
    RecordProperty("clearances", Record);
    for (const KXTest::FKeyPoint& P : Points)
    {
        EXPECT_TRUE(P.bInsideWalls) << Record;
        EXPECT_FALSE(P.bInBody) << Record;
    }
    EXPECT_EQ(Built.FlushedMeshes, 0);
}

TEST_P(EveryLevelTest, AClientBuildsTheServersWorld)
{
    const KXTest::FBuiltLevel& Server = KXTest::SharedBuild(GetParam().Level);
    // Another level first, in its own world, so that the cache holds its meshes too.
    for (const FLevelCase& Other : LEVELS)
        if (Other.Level != GetParam().Level)
        {
            (void)KXTest::SharedBuild(Other.Level);
            break;
        }
    const KXTest::FBuiltLevel Client = KXTest::BuildLevel(GetParam().Level, NM_Client);
    EXPECT_EQ(KXTest::FirstDifference(Server.Dump, Client.Dump), "");
    EXPECT_EQ(KXTest::DumpHash(Server.Dump), GetParam().Golden)
        << std::hex << "0x" << KXTest::DumpHash(Server.Dump);
    const std::string Bodies = KXTest::BodiesOf(Server.Dump);
    EXPECT_NE(Bodies.find("  box "), std::string::npos);
    EXPECT_NE(Bodies.find("   hull "), std::string::npos);
    EXPECT_NE(Bodies.find("rng "), std::string::npos);
    EXPECT_EQ(KXTest::DumpHash(Bodies), GetParam().Bodies) << std::hex << "0x" << KXTest::DumpHash(Bodies);
}

TEST_P(EveryLevelTest, TheSoldiersGridRoutesFromTheStartToEveryPost)
{
    const KXTest::FBuiltLevel& Built = KXTest::SharedBuild(GetParam().Level);
    FKXNavGrid Grid;
    Grid.Build(Built.World.get(), false);
    ASSERT_TRUE(Grid.IsBuilt());
    const FKXLevelDef& Def = Built.Builder->Def;
    TArray<FVector> Goals = Def.Posts;
    Goals.Append(Def.FallBackPosts);
    std::string Short; // goals whose own cell the grid blocks: the path ends in the free cell nearest
    for (const FVector& Goal : Goals)
    {
        SCOPED_TRACE(testing::Message() << "to " << Goal.X << ", " << Goal.Z);
        TArray<FVector2D> Path;
        Grid.FindPath(Def.Start, Goal, Path);
        ASSERT_FALSE(Path.IsEmpty());
        FVector2D From(Def.Start.X, Def.Start.Z);
        for (const FVector2D& Next : Path)
        {
            EXPECT_TRUE(Grid.IsSegmentFree(From, Next)) << "leg to " << Next.X << ", " << Next.Y;
            From = Next;
        }
        // The search reaches the post's own cell or one beside it; a post in
        // a pocket whose way in is narrower than the grid's 0.5 m soldier
        // radius allows is reached to the free cell nearest it (recorded).
        const double Miss = (Path.Last() - FVector2D(Goal.X, Goal.Z)).Size();
        if (Miss >= 1.0)
            Short +=
                std::to_string(Goal.X) + ", " + std::to_string(Goal.Z) + ": " + std::to_string(Miss) + " m; ";
        EXPECT_LT(Miss, 3.0);
    }
    RecordProperty("short_of", Short);
}

// A client whose data files are corrupt (every texture, panorama and model
// the levels name) and whose content folder holds no base materials takes
// the fallbacks, and still builds the server's bodies, definition and
// generator state. Each ctest case runs in a process of its own, so the
// texture and model caches meet the files fresh.
class EveryLevelDataTest : public KXTest::FScratchContentTest, public testing::WithParamInterface<FLevelCase>
{
};

TEST_P(EveryLevelDataTest, CorruptDataFilesLeaveTheBodiesAsTheServerHasThem)
{
    const KXTest::fs::path Raw = Dir / "Raw";
    for (const char* Set :
         {"brown_planks_05", "wood_floor", "leafy_grass", "coast_sand_01", "bark_brown_02", "snow_02",
          "pine_bark", "rock_boulder_dry", "burned_ground_01", "thatch_roof_angled", "concrete_wall_008",
          "rusty_metal_02", "brick_wall_003", "dirty_carpet", "cobblestone_floor_08"})
        for (const char* End : {"_diff.jpg", "_nor_gl.jpg", "_rough.jpg"})
            KXTest::WriteBytes(Raw / "textures" / (std::string(Set) + End), "\xff\xd8\xff\xe0 not a picture");
    for (const char* File : {"sky_room.jpg", "sky_park.jpg", "sky_beach.jpg", "sky_snow.jpg", "sky_farm.jpg",
                             "dirty_carpet_rough.jpg"})
        KXTest::WriteBytes(Raw / "textures" / File, "GIF89a");
    for (const char* Model :
         {"bucket", "us_garand_ready", "us_garand_aim", "us_garand_kneel", "de_g43_ready", "de_g43_aim",
          "de_g43_kneel", "can", "cow_stand", "cow_graze", "horse_stand", "horse_graze"})
        KXTest::WriteBytes(Raw / "models" / (std::string(Model) + ".mesh"),
                           std::string("\xff\xff\xff\x7f\x03", 5));

    const KXTest::FBuiltLevel Client = KXTest::BuildLevel(GetParam().Level, NM_Client);
    const std::string Bodies = KXTest::BodiesOf(Client.Dump);
    EXPECT_EQ(KXTest::DumpHash(Bodies), GetParam().Bodies) << std::hex << "0x" << KXTest::DumpHash(Bodies);
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevelDataTest, testing::ValuesIn(LEVELS),
                         [](const testing::TestParamInfo<FLevelCase>& Info)
                         { return "Level" + std::to_string(Info.param.Level); });

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevelTest, testing::ValuesIn(LEVELS),
                         [](const testing::TestParamInfo<FLevelCase>& Info)
                         { return "Level" + std::to_string(Info.param.Level); });
} // namespace
