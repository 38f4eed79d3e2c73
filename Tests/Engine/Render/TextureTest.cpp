// Transient textures: size and byte-length refusals and the mip chain.
// Headless.

#include "RenderTestSupport.h"

#include <limits>

TEST(Texture2D, RefusesSizesThatAreZeroNegativeOrTooLarge)
{
    struct FCase
    {
        int32 X, Y;
        EPixelFormat Format;
    };
    // Each row breaks one rule while the rest of it is acceptable. The int32 extremes matter
    // because a byte count worked out in 32 bits would overflow before any comparison: the largest
    // value times 4 does not fit. The last row has a good size and is refused for its format.
    const FCase Cases[] = {
        {0, 4, PF_B8G8R8A8},
        {4, 0, PF_B8G8R8A8},
        {-1, 4, PF_B8G8R8A8},
        {4, std::numeric_limits<int32>::min(), PF_B8G8R8A8},
        {UTexture2D::MaxSize + 1, 1, PF_B8G8R8A8},
        {1, std::numeric_limits<int32>::max(), PF_B8G8R8A8},
        {4, 4, PF_Unknown},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.X << " x " << Case.Y);
        EXPECT_EQ(UTexture2D::CreateTransient(Case.X, Case.Y, Case.Format), nullptr);
    }
    // The limit itself is allowed, which pins the refusal above to MaxSize + 1 and not to MaxSize.
    EXPECT_NE(UTexture2D::CreateTransient(UTexture2D::MaxSize, 1), nullptr);
}

TEST(Texture2D, RefusesMipDataOfTheWrongLength)
{
    UTexture2D* Texture = UTexture2D::CreateTransient(5, 3);
    ASSERT_NE(Texture, nullptr);
    // Level 0 is 5 x 3 texels of 4 bytes, 60 in all. The same buffer later feeds smaller levels,
    // which read a prefix of it.
    const TArray<uint8> Bytes(std::vector<uint8>(5 * 3 * 4, 7));
    const int64 Exact = 5 * 3 * 4;
    struct FCase
    {
        int32 Mip;
        int64 Length;
        const uint8* Data;
    };
    // The length must match the level exactly. The chain is 5x3, 2x1, 1x1, so mip 3 is one past
    // the end although 4 bytes would suit a single texel. Mip 1 takes 8 bytes, so level 0's 60 are
    // refused there.
    const FCase Refused[] = {
        {0, 0, Bytes.GetData()},
        {0, -1, Bytes.GetData()},
        {0, -Exact, Bytes.GetData()},
        {0, Exact - 1, Bytes.GetData()},
        {0, Exact + 1, Bytes.GetData()},
        {0, std::numeric_limits<int64>::max(), Bytes.GetData()},
        {0, Exact, nullptr},
        {-1, Exact, Bytes.GetData()},
        {3, 4, Bytes.GetData()},
        {1, Exact, Bytes.GetData()},
    };
    // Refused data must leave the revision alone, so it is read before the loop and compared after
    // it.
    const uint32 Revision = Texture->GetRenderRevision();
    for (const FCase& Case : Refused)
    {
        SCOPED_TRACE(testing::Message() << "mip " << Case.Mip << ", " << Case.Length << " bytes");
        EXPECT_FALSE(Texture->SetMipData(Case.Mip, Case.Data, Case.Length));
    }
    EXPECT_FALSE(Texture->IsMipWritten(0));
    EXPECT_EQ(Texture->GetRenderRevision(), Revision);

    EXPECT_TRUE(Texture->SetMipData(0, Bytes.GetData(), Exact));
    EXPECT_TRUE(Texture->SetMipData(1, Bytes.GetData(), 2 * 1 * 4));
    EXPECT_TRUE(Texture->IsMipWritten(1));
    EXPECT_NE(Texture->GetRenderRevision(), Revision);
    EXPECT_EQ((*Texture->GetMipData(0))[Exact - 1], 7);

    // A 2 x 2 texture needs 16 bytes. With 15 the creation fails as a whole and gives no texture,
    // not an unfilled one.
    EXPECT_EQ(UTexture2D::CreateTransient(2, 2, PF_B8G8R8A8, NAME_None, Bytes.GetData(), 15), nullptr);
    UTexture2D* Filled = UTexture2D::CreateTransient(2, 2, PF_B8G8R8A8, NAME_None, Bytes.GetData(), 16);
    ASSERT_NE(Filled, nullptr);
    EXPECT_TRUE(Filled->IsMipWritten(0));
}

TEST(Texture2D, TheChainHalvesEachSideDownToOneTexel)
{
    struct FCase
    {
        int32 X, Y;
        TArray<std::pair<int32, int32>> Levels;
    };
    // Halving rounds down and a side stops at 1: 5 x 3 becomes 2 x 1, then 1 x 1. For 8 x 1 the
    // width goes on shrinking while the height stays 1, giving four levels.
    const FCase Cases[] = {
        {4, 4, {{4, 4}, {2, 2}, {1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {1, 1, {{1, 1}}},
        {8, 1, {{8, 1}, {4, 1}, {2, 1}, {1, 1}}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.X << " x " << Case.Y);
        UTexture2D* Texture = UTexture2D::CreateTransient(Case.X, Case.Y);
        ASSERT_NE(Texture, nullptr);
        // The loop below indexes Levels by mip, so a wrong count has to end the test here.
        ASSERT_EQ(Texture->GetNumMips(), Case.Levels.Num());
        for (int32 Mip = 0; Mip < Case.Levels.Num(); ++Mip)
        {
            EXPECT_EQ(Texture->GetMipSizeX(Mip), Case.Levels[Mip].first);
            EXPECT_EQ(Texture->GetMipSizeY(Mip), Case.Levels[Mip].second);
        }
    }
}
