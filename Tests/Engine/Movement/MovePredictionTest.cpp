// The seam the network layer saves, sends and replays moves through: one
// step is a function of the state, the frame time, the acceleration and the
// packed move flags.

#include "MovementFixture.h"

#include <vector>

using namespace KXTest;

// A game's movement with a sprint wish carried as the first custom flag.
UCLASS()
class UMoveTestSprintMovement : public UCharacterMovementComponent
{
    GENERATED_BODY()

public:
    float GetMaxSpeed() const override
    {
        if (bWantsSprint && IsMovingOnGround() && !IsCrouching())
            return 950.0f;
        return UCharacterMovementComponent::GetMaxSpeed();
    }
    uint8 GetCompressedFlags() const override
    {
        return UCharacterMovementComponent::GetCompressedFlags() |
               (bWantsSprint ? FCharacterMoveFlags::FLAG_Custom_0 : 0);
    }
    void UpdateFromCompressedFlags(uint8 Flags) override
    {
        UCharacterMovementComponent::UpdateFromCompressedFlags(Flags);
        bWantsSprint = (Flags & FCharacterMoveFlags::FLAG_Custom_0) != 0;
    }
    bool bWantsSprint = false;
};
IMPLEMENT_CLASS(UMoveTestSprintMovement, UCharacterMovementComponent)

UCLASS()
class AMoveTestSprinter : public AMoveTestWalker
{
    GENERATED_BODY()

public:
    AMoveTestSprinter() : AMoveTestWalker(UMoveTestSprintMovement::StaticClass()) {}
    UMoveTestSprintMovement* Sprint() const
    {
        return static_cast<UMoveTestSprintMovement*>(GetCharacterMovement());
    }
};
IMPLEMENT_CLASS(AMoveTestSprinter, AMoveTestWalker)

namespace
{
// One frame of a person's wishes.
struct FWish
{
    FVector Direction;
    bool bJump;
    bool bCrouch;
    bool bSprint;
};

FWish WishAt(int32 Frame)
{
    const double Turn = 0.02 * Frame;
    return FWish{FVector(std::cos(Turn), std::sin(Turn), 0.0), Frame == 20 || Frame == 140,
                 Frame >= 60 && Frame < 100, Frame >= 100};
}

// A second world of the same layout, for the replaying side.
std::unique_ptr<UWorld> MakeReplayWorld(AMoveTestSprinter*& OutBody)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    KXPhysics::Install(*World);
    World->BeginPlay();
    AMoveTestBlock* Floor = World->SpawnActor<AMoveTestBlock>(FTransform(FVector(0.0, 0.0, -50.0)));
    Floor->Box->SetBoxExtent(FVector(20000.0, 20000.0, 50.0));
    AMoveTestBlock* Step = World->SpawnActor<AMoveTestBlock>(FTransform(FVector(400.0, 200.0, 10.0)));
    Step->Box->SetBoxExtent(FVector(100.0, 300.0, 10.0));
    OutBody = World->SpawnActor<AMoveTestSprinter>(FTransform(FVector(0.0, 0.0, Person.HalfHeight)));
    ApplyTuning(*OutBody, Person);
    OutBody->GetCharacterMovement()->bWaitForMoves = true; // moved only by replayed moves
    return World;
}
} // namespace

class MovePredictionTest : public FMovementFixture
{
};

TEST_F(MovePredictionTest, FlagsPackTheEngineBitsAndTheFirstTwoCustomBits)
{
    EXPECT_EQ(FCharacterMoveFlags::Pack(false, false), 0x00);
    EXPECT_EQ(FCharacterMoveFlags::Pack(true, false), 0x01);
    EXPECT_EQ(FCharacterMoveFlags::Pack(false, true), 0x02);
    EXPECT_EQ(FCharacterMoveFlags::Pack(false, false, true, false), 0x10);
    EXPECT_EQ(FCharacterMoveFlags::Pack(true, true, true, true), 0x33);

    AMoveTestSprinter* Body = AddBody<AMoveTestSprinter>(Person, FVector(0.0, 0.0, 0.0));
    UMoveTestSprintMovement* Move = Body->Sprint();
    Move->UpdateFromCompressedFlags(0x13);
    EXPECT_TRUE(Body->bPressedJump);
    EXPECT_TRUE(Move->bWantsToCrouch);
    EXPECT_TRUE(Move->bWantsSprint);
    EXPECT_EQ(Move->GetCompressedFlags(), 0x13);
    Move->UpdateFromCompressedFlags(0x00);
    EXPECT_FALSE(Body->bPressedJump || Move->bWantsToCrouch || Move->bWantsSprint);
}

TEST_F(MovePredictionTest, ReplayedMovesRetraceTheLiveMovesExactly)
{
    // Live: the body moved by its own input and wishes, as on the owning machine.
    AddBlock(FVector(400.0, 200.0, 10.0), FVector(100.0, 300.0, 10.0));
    AMoveTestSprinter* Live = AddBody<AMoveTestSprinter>(Person, FVector(0.0, 0.0, 0.0));
    AMoveTestSprinter* Replayed = nullptr;
    const std::unique_ptr<UWorld> ReplayWorld = MakeReplayWorld(Replayed);

    bool bSprinted = false;
    bool bCrouched = false;
    bool bJumped = false;
    for (int32 Frame = 0; Frame < 180; ++Frame)
    {
        const FWish Wish = WishAt(Frame);
        Live->AddMovementInput(Wish.Direction);
        if (Wish.bJump)
            Live->Jump();
        if (Wish.bCrouch)
            Live->Crouch();
        else
            Live->UnCrouch();
        Live->Sprint()->bWantsSprint = Wish.bSprint;
        const uint8 Flags = Live->Sprint()->GetCompressedFlags(); // what a saved move records
        EXPECT_EQ(Flags, FCharacterMoveFlags::Pack(Wish.bJump, Wish.bCrouch, Wish.bSprint));
        Step();

        // Replayed: the same move as the network carries it.
        const FVector Accel = Live->GetCharacterMovement()->GetCurrentAcceleration();
        Replayed->GetCharacterMovement()->MoveAutonomous(FrameSeconds, Flags, Accel);
        ReplayWorld->Tick(FrameSeconds);

        ASSERT_EQ(Live->GetActorLocation(), Replayed->GetActorLocation()) << "frame " << Frame;
        ASSERT_EQ(Live->GetVelocity(), Replayed->GetVelocity()) << "frame " << Frame;
        ASSERT_EQ(Live->bIsCrouched, Replayed->bIsCrouched) << "frame " << Frame;
        bSprinted = bSprinted || Live->GetVelocity().Size2D() > 700.0;
        bCrouched = bCrouched || Live->bIsCrouched;
        bJumped = bJumped || Live->GetCharacterMovement()->IsFalling();
    }
    EXPECT_TRUE(bSprinted && bCrouched && bJumped); // the moves used every wish
}
