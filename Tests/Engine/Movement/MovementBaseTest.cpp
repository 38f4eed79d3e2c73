// Riding moving bases, being pushed out of bodies moved into the capsule, and
// the movement leaving disabled and attached characters alone.

#include "MovementFixture.h"

using namespace KXTest;

// Each test places a box and a tuned character through the fixture, runs a few frames so the
// character settles, then moves the box or the character by hand and steps the world once per
// move. The box is moved before the step, so the character's movement meets it already in its new
// place. Results are read back from the actor transforms, the movement base and the movement mode.
// The deck uses a channel that the tuned capsules block, as they do the floor's.
class MovementBaseTest : public FMovementFixture
{
protected:
    // A vehicle-like deck 1 m off the floor (nothing under the rider but it).
    AMoveTestBlock* AddDeck(const FVector& Centre)
    {
        return AddBlock(Centre, FVector(300.0, 300.0, 20.0), FRotator::ZeroRotator, ECC_GameTraceChannel3);
    }
};

TEST_F(MovementBaseTest, RidesAMovingAndTurningPlatform)
{
    AMoveTestBlock* Deck = AddDeck(FVector(0.0, 0.0, 80.0)); // top at 100 cm
    AMoveTestWalker* Body = AddBody(Soldier, FVector(100.0, 50.0, 100.0));
    Step(3);
    ASSERT_EQ(Body->GetMovementBase(), Deck->Box);
    // Taken after settling, so the check at the end doesn't depend on the small height at which
    // the capsule comes to rest.
    const FVector LocalOnDeck = Deck->GetActorTransform().InverseTransformPosition(Body->GetActorLocation());
    const double StartYaw = Body->GetActorRotation().Yaw;

    // 120 cm/s forward and 30°/s, moved by the game before each frame.
    for (int32 Frame = 1; Frame <= 120; ++Frame)
    {
        Deck->SetActorLocationAndRotation(FVector(2.0 * Frame, 0.0, 80.0), FRotator(0.0, 0.5 * Frame, 0.0));
        Step();
    }
    EXPECT_TRUE(Body->GetCharacterMovement()->IsMovingOnGround());
    EXPECT_EQ(Body->GetMovementBase(), Deck->Box);
    // The rider must orbit the deck's centre as well as slide with it: about (100, 50) on the deck
    // turned by 60° is (6.7, 111.6), plus 240 cm of travel gives (246.7, 111.6).
    EXPECT_TRUE(
        Near(Body->GetActorLocation(), Deck->GetActorTransform().TransformPosition(LocalOnDeck), 0.5));
    EXPECT_NEAR(FRotator::NormalizeAxis(Body->GetActorRotation().Yaw - StartYaw), 60.0, 1e-6);
}

TEST_F(MovementBaseTest, ACharacterThatRefusesBasesIsNotCarried)
{
    AMoveTestBlock* Deck = AddDeck(FVector(0.0, 0.0, 80.0));
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 100.0));
    // Set before the first step, so SetBase already passes on null when the body first finds the
    // deck.
    Body->bRefuseBases = true;
    Step(3);
    EXPECT_EQ(Body->GetMovementBase(), nullptr);
    const FVector Start = Body->GetActorLocation();
    for (int32 Frame = 1; Frame <= 60; ++Frame)
    {
        Deck->SetActorLocation(FVector(2.0 * Frame, 0.0, 80.0));
        Step();
    }
    // The deck ends 120 cm along but reaches 300 cm each way, so it is still under the body, which
    // has not simply dropped off its edge.
    EXPECT_NEAR(Body->GetActorLocation().X, Start.X, 1e-6);
    EXPECT_NEAR(Body->GetActorLocation().Y, Start.Y, 1e-6);
}

TEST_F(MovementBaseTest, KeepsTheDecksSpeedWhenJumpingOff)
{
    AMoveTestBlock* Deck = AddDeck(FVector(0.0, 0.0, 80.0));
    AMoveTestWalker* Body = AddBody(Person, FVector(0.0, 0.0, 100.0));
    Step(3);
    for (int32 Frame = 1; Frame <= 30; ++Frame)
    {
        Deck->SetActorLocation(FVector(4.0 * Frame, 0.0, 80.0)); // 240 cm/s
        if (Frame == 30)
            Body->Jump();
        Step();
    }
    EXPECT_TRUE(Body->GetCharacterMovement()->IsFalling());
    EXPECT_EQ(Body->GetMovementBase(), nullptr);
    EXPECT_NEAR(Body->GetVelocity().X, 240.0, 1e-3); // the frame time is a float
}

namespace
{
struct FIntrusionCase
{
    const char* Label;
    FVector Offset; // of the box's centre from the capsule's centre, cm
    FVector HalfExtent;
};
// The soldier's capsule has radius 36 and half height 90. The side box reaches within 5 cm of its
// axis, the head box comes down to 70 cm above its centre, and the leg box stops 20 cm from the
// axis, so each one cuts into it.
const FIntrusionCase IntrusionCases[] = {
    {"FromTheSide", FVector(55.0, 0.0, 0.0), FVector(50.0, 50.0, 50.0)},
    {"OntoTheHead", FVector(0.0, 10.0, 110.0), FVector(60.0, 60.0, 40.0)},
    {"AroundTheLegs", FVector(0.0, 60.0, -40.0), FVector(40.0, 40.0, 40.0)},
};
} // namespace

TEST_F(MovementBaseTest, IsPushedOutOfABoxTeleportedIntoIt)
{
    for (const FIntrusionCase& Case : IntrusionCases)
    {
        SCOPED_TRACE(Case.Label);
        // The case's index spaces the bodies 1000 cm apart, since earlier bodies and crates stay
        // in the world.
        const FVector Feet(1000.0 * (&Case - IntrusionCases), 3000.0, 0.0);
        AMoveTestWalker* Body = AddBody(Soldier, Feet);
        Step(3);
        // Spawned well below the floor, then teleported at full size without a sweep, so nothing
        // stops it short of the capsule.
        AMoveTestBlock* Crate = AddBlock(Feet + FVector(0.0, 0.0, -500.0), Case.HalfExtent,
                                         FRotator::ZeroRotator, ECC_GameTraceChannel3);
        Crate->SetActorLocation(Body->GetActorLocation() + Case.Offset, false, nullptr,
                                ETeleportType::TeleportPhysics);
        // Without a real overlap at the start, the check after stepping would pass for nothing.
        ASSERT_TRUE(IsOverlapped(Body));
        Step(3);
        EXPECT_FALSE(IsOverlapped(Body));
        EXPECT_LT(FVector::Dist2D(FeetOf(Body), Feet), 150.0); // pushed aside, not flung
    }
}

TEST_F(MovementBaseTest, ADisabledCharacterStaysWhereItIsPut)
{
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 0.0));
    UCharacterMovementComponent* Move = Body->GetCharacterMovement();
    // Gives the body speed, so the zero velocity checked below is a real change.
    Walk(Body, FVector::ForwardVector, 20);
    Move->StopMovementImmediately();
    Move->DisableMovement();
    EXPECT_EQ(Move->MovementMode, MOVE_None);
    EXPECT_TRUE(Body->GetVelocity().IsZero());

    // Put in mid-air, as the game seats a rider: no fall, no input.
    const FVector Seat(500.0, 0.0, 300.0);
    Body->SetActorLocation(Seat, false, nullptr, ETeleportType::TeleportPhysics);
    Walk(Body, FVector::ForwardVector, 30);
    // Compared exactly, so even one frame of gravity or input would show.
    EXPECT_EQ(Body->GetActorLocation(), Seat);

    // Back to falling, it drops to the floor.
    Move->SetMovementMode(MOVE_Falling);
    Step(60);
    EXPECT_TRUE(Move->IsMovingOnGround());
    EXPECT_NEAR(FeetOf(Body).Z, 0.0, 3.0);
}

TEST_F(MovementBaseTest, AnAttachedCharacterIsCarriedAndNotMoved)
{
    AMoveTestBlock* Truck = AddDeck(FVector(0.0, 0.0, 300.0)); // high in the air
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 320.0));
    Body->GetCapsuleComponent()->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    ASSERT_TRUE(Body->AttachToActor(Truck, FAttachmentTransformRules::KeepWorldTransform));
    // The deck's top is at 320, so the capsule's centre is at 410 and its relative height is 410 -
    // 300 = 110 cm.
    const FVector Local = Body->GetRootComponent()->GetRelativeLocation();
    for (int32 Frame = 1; Frame <= 60; ++Frame)
    {
        Truck->SetActorLocation(FVector(3.0 * Frame, 0.0, 300.0));
        // Sideways input across the truck's path would show up as a change in the relative
        // location if the movement acted on it.
        Body->AddMovementInput(FVector::RightVector);
        Step();
    }
    EXPECT_EQ(Body->GetRootComponent()->GetRelativeLocation(), Local);
    EXPECT_TRUE(Near(Body->GetActorLocation(), Truck->GetActorLocation() + Local, 1e-9));
    EXPECT_EQ(Body->GetCharacterMovement()->MovementMode, MOVE_Walking); // never fell
}
