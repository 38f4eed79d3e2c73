// What every built level must hold: it builds headless; its start, posts,
// fall-back posts and tank spots stand inside its walls and in no body (each
// point's clearance goes to the test record); the Flush that Build makes
// after the level finds nothing left to turn; and a client's build of it,
// after another level and with the mesh cache warm, dumps exactly as the
// server's cold build, whose hash is pinned.
// Whoever changes a level on purpose updates its golden hash and says why.

#include "Korvex/Support/LevelCheck.h"
#include "Korvex/Support/LevelDump.h"

#include <gtest/gtest.h>

namespace
{
struct FLevelCase
{
    int32 Level;
    uint64 Golden; // hash of the dump
};

const FLevelCase LEVELS[] = {
    {1, 0x76a0a0602ad3693cull},
    {4, 0xfb4480af95d5a1a9ull},
    {5, 0xe5a4a78474b21ae4ull},
    {6, 0xf4f2e980307521f7ull},
    {7, 0xe82b38cc341e62b1ull},
    {8, 0xedbf9c5ac09360ceull},
    {9, 0xa728860341c27425ull},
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
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevelTest, testing::ValuesIn(LEVELS),
                         [](const testing::TestParamInfo<FLevelCase>& Info)
                         { return "Level" + std::to_string(Info.param.Level); });
} // namespace
