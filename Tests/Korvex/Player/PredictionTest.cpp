// The person's movement prediction: the sprint and aim wishes ride each
// saved move as the first two custom flags, keep moves apart and come back
// for a replay.

#include "Korvex/Player/PersonWorld.h"

#include <gtest/gtest.h>

namespace
{
class PredictionTest : public KXTest::FPersonWorld
{
protected:
    void SetUp() override
    {
        FPersonWorld::SetUp();
        MakeWorld(NM_Standalone);
    }
    FSavedMovePtr MoveWith(bool bSprint, bool bAim)
    {
        Move->bWantsSprint = bSprint;
        Move->bAiming = bAim;
        FNetworkPredictionData_Client_Character* Data = Move->GetPredictionData_Client();
        FSavedMovePtr Saved = Data->CreateSavedMove();
        Saved->SetMoveFor(Body, 1.0f / 60.0f, FVector(100.0, 0.0, 0.0), *Data);
        Saved->PostUpdate(Body);
        return Saved;
    }
};

TEST_F(PredictionTest, TheWishesRoundTripAsFlagsSixteenAndThirtyTwo)
{
    const struct
    {
        bool bSprint, bAim;
        uint8 Bits;
    } Cases[] = {{false, false, 0x00}, {true, false, 0x10}, {false, true, 0x20}, {true, true, 0x30}};
    for (const auto& Case : Cases)
    {
        const uint8 Flags = MoveWith(Case.bSprint, Case.bAim)->GetCompressedFlags();
        EXPECT_EQ(Flags & 0x30, Case.Bits);
        Move->bWantsSprint = !Case.bSprint;
        Move->bAiming = !Case.bAim;
        Move->UpdateFromCompressedFlags(Flags); // as the server reads a move
        EXPECT_EQ(Move->bWantsSprint, Case.bSprint);
        EXPECT_EQ(Move->bAiming, Case.bAim);
    }
    // The engine's own bits stay its own.
    Move->UpdateFromCompressedFlags(FCharacterMoveFlags::FLAG_WantsToCrouch);
    EXPECT_FALSE(Move->bWantsSprint || Move->bAiming);
}

TEST_F(PredictionTest, MovesThatDifferOnlyInAimStayApartAndReplaysUseTheirOwnWishes)
{
    const FSavedMovePtr Plain = MoveWith(false, false);
    const FSavedMovePtr Same = MoveWith(false, false);
    const FSavedMovePtr Aimed = MoveWith(false, true);
    const FSavedMovePtr Sprint = MoveWith(true, false);
    EXPECT_TRUE(Plain->CanCombineWith(Same, Body, 1.0f));
    EXPECT_FALSE(Plain->CanCombineWith(Aimed, Body, 1.0f));
    EXPECT_FALSE(Plain->CanCombineWith(Sprint, Body, 1.0f));

    // The player aims now; a replay of the sprint move sprints as it did.
    Move->bWantsSprint = false;
    Move->bAiming = true;
    Sprint->PrepMoveFor(Body);
    EXPECT_TRUE(Move->bWantsSprint);
    EXPECT_FALSE(Move->bAiming);
    // A cleared move carries no wish.
    Sprint->Clear();
    EXPECT_EQ(Sprint->GetCompressedFlags() & 0x30, 0);
}
} // namespace
