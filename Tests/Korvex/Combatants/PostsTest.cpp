/*
 * Checks how a level's defenders are dealt to their posts: the seed read from the command line,
 * the shuffle, the holders sent to the second line, the step into cover and the extra slots. The
 * fixture tests write posts, walls and tank spots into the scene, then let KX_PickPosts fill a
 * list, mostly through a helper that first puts the seed on the command line. The command line is
 * shared by the whole process, so the fixture saves it and puts it back. Random outcomes are
 * mostly tested by looping over seeds and checking rules that must hold for each of them.
 */
#include "Combatants/KXPosts.h"

#include "Combatants/KXNavGrid.h"
#include "Core/CommandLine.h"
#include "Korvex/Combatants/CombatantWorld.h"
#include "Korvex/Support/FixtureLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
class KXPostsTest : public KXTest::FCombatantWorld
{
protected:
    void SetUp() override
    {
        FCombatantWorld::SetUp();
        OldCommandLine = FCommandLine::Get();
        FCommandLine::Set("kxseed=1");
        // A fresh definition drops whatever was there before; the test without posts relies on the
        // list starting empty.
        Scene->Def = FKXLevelDef();
        Scene->Grids[0].Build(nullptr, false); // open ground
    }
    void TearDown() override
    {
        FCommandLine::Set(OldCommandLine);
        FCombatantWorld::TearDown();
    }

    // Blocks every soldier-grid cell whose centre lies in the rectangle.
    void Block(double X0, double Z0, double X1, double Z1)
    {
        FKXNavGrid& Grid = Scene->Grids[0];
        for (int32 Cell = 0; Cell < FKXNavGrid::CellCount; ++Cell)
        {
            // CentreOf gives a 2D point whose Y is the game's z. Since centres alone count, a
            // rectangle thinner than the cell spacing can fall between two rows and block nothing.
            const FVector2D C = FKXNavGrid::CentreOf(Cell);
            if (C.X >= X0 && C.X <= X1 && C.Y >= Z0 && C.Y <= Z1)
                Grid.Blocked[Cell] = 1;
        }
    }
    // N posts in a row 10 m apart at z = 0, held by the first Held slots.
    void RowOfPosts(int32 N, int32 Held)
    {
        // Eight posts run from x = -40 to x = 30. Each has its own x, so tests can tell posts
        // apart by x alone. The second line lies at z = -30 and never equals a post of the row.
        Scene->Def.Posts.Reset();
        for (int32 I = 0; I < N; ++I)
            Scene->Def.Posts.Add(FVector(-40.0 + 10.0 * I, 0.5, 0.0));
        Scene->Def.DefenderCount = Held;
        Scene->Def.FallBackPosts = {FVector(-20.0, 0.0, -30.0), FVector(20.0, 0.0, -30.0)};
    }
    TArray<FKXGermanPost> Pick(int32 Seed, int32 Wanted = 0)
    {
        FCommandLine::Set(FString::Printf("-nomenu kxseed=%d", Seed));
        TArray<FKXGermanPost> Out;
        // If KX_PickPosts appended instead of replacing, this stale entry would make each count in
        // the tests one too high.
        Out.Add(FKXGermanPost{FVector(1.0, 2.0, 3.0), true}); // replaced
        KX_PickPosts(Scene, Wanted, Out);
        return Out;
    }
    // Compares positions exactly, so it works just where a second-line post is left unmoved, as on
    // open ground.
    bool IsSecondLine(const FVector& P) const { return Scene->Def.FallBackPosts.Contains(P); }

    FString OldCommandLine;
};

// Order and hold flags count as well as positions, because a slot's index decides which soldier
// gets the post.
bool SamePosts(const TArray<FKXGermanPost>& A, const TArray<FKXGermanPost>& B)
{
    if (A.Num() != B.Num())
        return false;
    for (int32 I = 0; I < A.Num(); ++I)
        if (A[I].Pos != B[I].Pos || A[I].bHold != B[I].bHold)
            return false;
    return true;
}

// Leaves out Y, which is height in game coordinates, so posts and tank spots are compared on the
// ground plane.
double Distance2D(const FVector& A, const FVector& B)
{
    return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Z - B.Z) * (A.Z - B.Z));
}
} // namespace

TEST(KXPostsSeedTest, ReadsASigned32BitSeedAndTreatsAnythingElseAsAbsent)
{
    struct FCase
    {
        const char* CommandLine;
        bool bPresent;
        uint64 Seed;
    };
    // Negative seeds are sign-extended to 64 bits, so -1 becomes all ones. Both ends of the signed
    // 32-bit range are accepted, while 2147483648, one past the top, counts as absent and is
    // neither clamped nor wrapped.
    const FCase Cases[] = {
        {"kxseed=5", true, 5},
        {"-nomenu KXSEED=12 -team=1", true, 12},
        {"kxseed=-1", true, 0xffffffffffffffffull},
        {"kxseed=-2147483648", true, 0xffffffff80000000ull},
        {"kxseed=2147483647", true, 2147483647ull},
        {"kxseed=2147483648", false, 0},
        {"kxseed=99999999999", false, 0},
        {"kxseed=7x", false, 0},
        {"kxseed=", false, 0},
        {"-kxfixed", false, 0},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.CommandLine);
        const std::optional<uint64> Seed = KX_SeedSwitch(C.CommandLine);
        // ASSERT leaves the test on a mismatch, so the optional is never read while empty.
        ASSERT_EQ(Seed.has_value(), C.bPresent);
        if (C.bPresent)
        {
            EXPECT_EQ(*Seed, C.Seed);
        }
    }
}

TEST_F(KXPostsTest, OneSeedGivesOneListAndEveryPostOnce)
{
    RowOfPosts(8, 8);
    // With a wall 1 m to the +z side of the row, the moves into cover must repeat for a seed too,
    // and not just the shuffle.
    Block(-50.0, 1.0, 50.0, 1.5); // a long wall before every post
    const TArray<FKXGermanPost> First = Pick(77);
    EXPECT_TRUE(SamePosts(Pick(77), First));
    ASSERT_EQ(First.Num(), 8);
    // One differing seed out of five is enough; asking it of each seed could fail on a chance
    // match.
    bool bAnyDiffers = false;
    for (int32 Seed = 1; Seed < 6; ++Seed)
        bAnyDiffers = bAnyDiffers || !SamePosts(Pick(Seed), First);
    EXPECT_TRUE(bAnyDiffers);
}

TEST_F(KXPostsTest, OnlyAGarrisonOfSixOrMoreLosesZeroToTwoHoldersToTheSecondLine)
{
    // Five is the largest garrison that keeps all its holders, six the smallest that may lose
    // some.
    for (const int32 Held : {5, 6, 8})
    {
        SCOPED_TRACE(testing::Message() << Held << " holders");
        RowOfPosts(8, Held);
        // These are slot numbers: the holders of slots 0 and 2 must not be sent to the second
        // line.
        Scene->Def.ExcludedPosts = {0, 2};
        std::set<int32> MovedCounts;
        for (int32 Seed = 0; Seed < 60; ++Seed)
        {
            const TArray<FKXGermanPost> Posts = Pick(Seed);
            ASSERT_EQ(Posts.Num(), 8);
            int32 Moved = 0;
            std::set<double> Seen;
            for (int32 I = 0; I < Posts.Num(); ++I)
            {
                if (IsSecondLine(Posts[I].Pos))
                {
                    ++Moved;
                    EXPECT_LT(I, Held);
                    EXPECT_FALSE(Scene->Def.ExcludedPosts.Contains(I)) << "slot " << I;
                    EXPECT_FALSE(Posts[I].bHold);
                    continue;
                }
                EXPECT_EQ(Posts[I].bHold, I < Held);
                Seen.insert(Posts[I].Pos.X); // open ground: every post stays where it is
            }
            // A post dealt twice would shrink the set. With two holders moved, six different x
            // values must remain.
            EXPECT_EQ(int32(Seen.size()), 8 - Moved);
            MovedCounts.insert(Moved);
        }
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        // The sets must match exactly, so 60 seeds have to bring up each allowed count and no
        // other.
        EXPECT_EQ(MovedCounts, Held > 5 ? (std::set<int32>{0, 1, 2}) : (std::set<int32>{0}));
    }
}

TEST_F(KXPostsTest, APostMovesIntoCoverTowardTheStartAndStaysWhereThereIsNone)
{
    // Post 0 has a wall 1.5 m before it (toward the start, +z), post 1 only
    // one behind it, and a tank spot keeps spots on the wall's left away.
    Scene->Def.Posts = {FVector(0.0, 0.5, 20.0), FVector(30.0, 0.5, 20.0)};
    Scene->Def.DefenderCount = 2;
    Scene->Def.TankSpots = {FKXTankSpot{1, FVector(-6.0, 0.0, 20.0), 0.0}};
    Block(-4.0, 21.5, 4.0, 21.9);
    Block(26.0, 16.3, 34.0, 16.7);
    const FKXNavGrid& Grid = Scene->Grids[0];
    for (int32 Seed = 0; Seed < 12; ++Seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << Seed);
        const TArray<FKXGermanPost> Posts = Pick(Seed);
        ASSERT_EQ(Posts.Num(), 2);
        // The shuffle can put either post first. The covered one moves at most 7 m from x = 0, so
        // x = 15, halfway to the other, tells them apart.
        const int32 Covered = Posts[0].Pos.X < 15.0 ? 0 : 1;
        const FVector P = Posts[Covered].Pos;
        EXPECT_TRUE(Grid.IsFreeAt(P.X, P.Z));
        // From z = 20 the segment ends at z = 22.5 and so crosses the wall at 21.5 to 21.9.
        EXPECT_FALSE(Grid.IsSegmentFree(FVector2D(P.X, P.Z), FVector2D(P.X, P.Z + 2.5)));
        EXPECT_LE(std::abs(P.X), 7.0);
        EXPECT_LE(std::abs(P.Z - 20.0), 2.5);
        EXPECT_DOUBLE_EQ(P.Y, 0.5);
        // The tank spot is at x = -6. On the line z = 20, a spot at x = -1 would be 5 m away and
        // too near, while x = 0 is just far enough.
        EXPECT_GE(Distance2D(P, Scene->Def.TankSpots[0].Pos), 6.0);
        // The wall behind this post gives no cover toward +z, so the position must be unchanged to
        // the last digit.
        EXPECT_EQ(Posts[1 - Covered].Pos, FVector(30.0, 0.5, 20.0));
    }
}

TEST_F(KXPostsTest, ARefinedPostKeepsApartFromThePostsPlacedBeforeIt)
{
    // The posts lie 2 m, 1.4 m and 3.2 m apart, all under the 3.5 m limit, so a refined post
    // cannot ignore its neighbours.
    Scene->Def.Posts = {FVector(0.0, 0.0, 20.0), FVector(2.0, 0.0, 20.0), FVector(-1.0, 0.0, 19.0)};
    Scene->Def.DefenderCount = 3;
    Block(-10.0, 21.5, 10.0, 21.9);
    int32 Checked = 0;
    for (int32 Seed = 0; Seed < 12; ++Seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << Seed);
        const TArray<FKXGermanPost> Posts = Pick(Seed);
        ASSERT_EQ(Posts.Num(), 3);
        for (int32 I = 1; I < 3; ++I)
        {
            if (Scene->Def.Posts.Contains(Posts[I].Pos))
                continue; // kept where it was: no distance to keep
            for (int32 J = 0; J < I; ++J)
            {
                EXPECT_GE(Distance2D(Posts[I].Pos, Posts[J].Pos), 3.5) << I << " from " << J;
                ++Checked;
            }
        }
    }
    // Each seed gives at most three comparisons, 36 in all. Without this count the test would pass
    // even if no post ever moved.
    EXPECT_GT(Checked, 12);
}

TEST_F(KXPostsTest, ATeamBattleFillsExtraSlotsFromTheSecondLineThenThePosts)
{
    // Five holders are too few to lose one to the second line, so both second-line posts stay free
    // for slots 6 and 7.
    RowOfPosts(6, 5);
    std::set<double> FirstExtra;
    for (int32 Seed = 0; Seed < 10; ++Seed)
    {
        const TArray<FKXGermanPost> Posts = Pick(Seed, 8);
        ASSERT_EQ(Posts.Num(), 8);
        EXPECT_TRUE(IsSecondLine(Posts[6].Pos));
        EXPECT_TRUE(IsSecondLine(Posts[7].Pos));
        EXPECT_NE(Posts[6].Pos, Posts[7].Pos);
        EXPECT_FALSE(Posts[6].bHold || Posts[7].bHold);
        FirstExtra.insert(Posts[6].Pos.X);
    }
    EXPECT_EQ(FirstExtra.size(), 2u); // both orders come up

    Scene->Def.FallBackPosts.Reset();
    const TArray<FKXGermanPost> Repeated = Pick(3, 8);
    ASSERT_EQ(Repeated.Num(), 8);
    EXPECT_EQ(Repeated[6].Pos, Scene->Def.Posts[0]); // the level's order, not the shuffle
    EXPECT_EQ(Repeated[7].Pos, Scene->Def.Posts[1]);
    EXPECT_TRUE(Repeated[6].bHold && Repeated[7].bHold);
}

TEST_F(KXPostsTest, WithoutPostsOnlyTheSecondLineIsPlacedAndNothingBreaks)
{
    Scene->Def.FallBackPosts = {FVector(-4.0, 0.0, 8.0), FVector(4.0, 0.0, 8.0)};
    // Eight are wanted but two places exist: second-line posts are not repeated to fill the rest.
    const TArray<FKXGermanPost> Posts = Pick(9, 8);
    ASSERT_EQ(Posts.Num(), 2);
    EXPECT_TRUE(IsSecondLine(Posts[0].Pos) && IsSecondLine(Posts[1].Pos));
    EXPECT_FALSE(Posts[0].bHold);

    Scene->Def.FallBackPosts.Reset();
    EXPECT_TRUE(Pick(9, 8).IsEmpty());
    // The list starts with one entry to show that a null scene still empties it.
    TArray<FKXGermanPost> None = {FKXGermanPost()};
    KX_PickPosts(nullptr, 8, None);
    EXPECT_TRUE(None.IsEmpty());
}

TEST_F(KXPostsTest, BeforeTheGridIsBuiltThePostsAreOnlyShuffled)
{
    RowOfPosts(8, 8);
    Scene->Grids[0] = FKXNavGrid();
    FCommandLine::Set("kxseed=oops"); // the clock seeds the stream
    TArray<FKXGermanPost> Posts;
    KX_PickPosts(Scene, 0, Posts);
    ASSERT_EQ(Posts.Num(), 8);
    std::set<double> Seen;
    for (const FKXGermanPost& Each : Posts)
    {
        // Eight holders would be enough for a move to the second line, yet without a built grid
        // none is moved.
        EXPECT_TRUE(Scene->Def.Posts.Contains(Each.Pos));
        EXPECT_TRUE(Each.bHold);
        Seen.insert(Each.Pos.X);
    }
    EXPECT_EQ(Seen.size(), 8u);
}

TEST_F(KXPostsTest, OnTheFixtureLevelThePostsBesideTheCratesTakeTheirCover)
{
    KXTest::FScopedFixtureLevel Fixture;
    Scene->Build(0);
    // SetUp's grid knew no world and was open ground; it is built again here, after the scene, so
    // that the crates block cells.
    Scene->Grids[0].Build(World.get(), false);
    const FKXNavGrid& Grid = Scene->Grids[0];
    for (int32 Seed : {3, 4})
    {
        SCOPED_TRACE(testing::Message() << "seed " << Seed);
        const TArray<FKXGermanPost> Posts = Pick(Seed);
        ASSERT_EQ(Posts.Num(), 3);
        for (const FKXGermanPost& Each : Posts)
        {
            EXPECT_TRUE(Each.bHold);
            const FVector2D At(Each.Pos.X, Each.Pos.Z);
            EXPECT_TRUE(Grid.IsFreeAt(At.X, At.Y));
            if (std::abs(Each.Pos.X) < 4.0) // the middle post: its tower stands behind it
            {
                EXPECT_EQ(Each.Pos, KXTest::Fixture::Posts[1]);
                continue;
            }
            // A crate stands about 2 m before each outer post, toward the start.
            const FVector2D Toward = FVector2D(Scene->Def.Start.X - At.X, Scene->Def.Start.Z - At.Y);
            // Scales the direction to a 2.5 m step: for a start 3 m and 4 m away the length is 5,
            // and the step is 1.5 m by 2 m.
            const double Length = std::sqrt(Toward.X * Toward.X + Toward.Y * Toward.Y);
            EXPECT_FALSE(Grid.IsSegmentFree(At, At + Toward * (2.5 / Length)));
        }
    }
}
