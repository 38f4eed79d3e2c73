// Walking, falling, crouching and jumping of the engine's character movement,
// with the AI soldier's and the person's own numbers.

#include "MovementFixture.h"

#include <cmath>

using namespace KXTest;

namespace
{
// Drives bodies over boxes in a physics world and checks where they end up. A test adds its blocks
// and bodies, pushes them with Walk or advances frames with Step, and then reads the feet, the
// velocity, the movement mode and the bodies' counts of landings and crouches. The climbing checks
// run from one table of cases, the rest are written out singly. Where a state may come and go
// within a run, such as a fall that ends in a landing, the test looks after every frame and
// remembers it.
enum class EObstacle
{
    Step,  // a block whose top is Size cm above the floor
    Slope, // a ramp rising at Size degrees
};

// Size is read by the kind of obstacle: centimetres for a step, degrees for a slope. Label becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct FClimbCase
{
    const char* Label;
    const FBodyTuning* Body;
    EObstacle Obstacle;
    double Size;
    bool bClimbs;
};

// Steps either side of the step height (30 cm soldier, 35 cm person) and
// slopes either side of the walkable angle (44.765° soldier, 52° person).
const FClimbCase ClimbCases[] = {
    {"SoldierStepsUp29cm", &Soldier, EObstacle::Step, 29.0, true},
    {"SoldierStopsAt31cm", &Soldier, EObstacle::Step, 31.0, false},
    {"PersonStepsUp34cm", &Person, EObstacle::Step, 34.0, true},
    {"PersonStopsAt36cm", &Person, EObstacle::Step, 36.0, false},
    {"SoldierWalksUp44Degrees", &Soldier, EObstacle::Slope, 44.0, true},
    {"SoldierStopsAt46Degrees", &Soldier, EObstacle::Slope, 46.0, false},
    {"PersonWalksUp51Degrees", &Person, EObstacle::Slope, 51.0, true},
    {"PersonStopsAt53Degrees", &Person, EObstacle::Slope, 53.0, false},
};

constexpr double ObstacleX = 150.0; // where the step or ramp begins, cm
} // namespace

class ClimbTest : public FMovementFixture, public testing::WithParamInterface<FClimbCase>
{
};

TEST_P(ClimbTest, ClimbsOnlyWhatItsStepHeightAndFloorAngleAllow)
{
    const FClimbCase& Case = GetParam();
    if (Case.Obstacle == EObstacle::Step)
    {
        AddBlock(FVector(ObstacleX + 1000.0, 0.0, Case.Size * 0.5), FVector(1000.0, 1000.0, Case.Size * 0.5));
    }
    else
    {
        // A long slab pitched up, its top face starting at the floor at ObstacleX.
        const FRotator Pitch(Case.Size, 0.0, 0.0);
        const FVector HalfExtent(1500.0, 1000.0, 50.0);
        const FVector Along = Pitch.RotateVector(FVector::ForwardVector);
        const FVector Up = Pitch.RotateVector(FVector::UpVector);
        // A block is placed by its centre. Half the length along the slope and half the thickness
        // down from the top face lead there from the wanted edge, so the ramp starts level with
        // the floor. Without the step down the top would lie 50 cm too high and its edge would
        // block the body.
        AddBlock(FVector(ObstacleX, 0.0, 0.0) + Along * HalfExtent.X - Up * HalfExtent.Z, HalfExtent, Pitch);
    }
    AMoveTestWalker* Body = AddBody(*Case.Body, FVector(0.0, 0.0, 0.0));

    Walk(Body, FVector::ForwardVector, 150); // 2.5 s
    const FVector Feet = FeetOf(Body);
    EXPECT_TRUE(Body->GetCharacterMovement()->IsMovingOnGround());
    if (Case.bClimbs)
    {
        EXPECT_GT(Feet.X, ObstacleX + 200.0);
        // On a slope the surface height is the distance past 150 times the tangent: at 44 degrees,
        // 200 cm in, about 193 cm. The capsule's round end touches the slope ahead of its lowest
        // point, so the feet hang a little above the surface, and the tolerance grows with the
        // radius.
        if (Case.Obstacle == EObstacle::Step)
            EXPECT_NEAR(Feet.Z, Case.Size, 3.0); // standing on top, the floor gap apart
        else
            EXPECT_NEAR(Feet.Z, (Feet.X - ObstacleX) * std::tan(FMath::DegreesToRadians(Case.Size)),
                        3.0 + Case.Body->Radius);
    }
    else
    {
        EXPECT_LT(Feet.X, ObstacleX);
        EXPECT_LT(Feet.Z, 15.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, ClimbTest, testing::ValuesIn(ClimbCases),
                         [](const testing::TestParamInfo<FClimbCase>& Info)
                         { return std::string(Info.param.Label); });

class CharacterMovementTest : public FMovementFixture
{
};

// The block for riser N has its front face at 200 + 30 N and its top at 20 (N + 1), so the last
// face is at 470 with the landing 200 cm high. The blocks reach far back and overlap, which leaves
// no gaps under the treads.
TEST_F(CharacterMovementTest, WalksUpAndDownStairsNarrowerThanItsCapsuleWithoutFalling)
{
    // Ten 20 cm risers with 30 cm treads, the top landing 200 cm up.
    for (int32 Riser = 0; Riser < 10; ++Riser)
        AddBlock(FVector(1200.0 + 30.0 * Riser, 0.0, 10.0 * (Riser + 1)),
                 FVector(1000.0, 500.0, 10.0 * (Riser + 1)));
    for (const float Speed : {150.0f, 460.0f})
    {
        SCOPED_TRACE(Speed);
        AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 0.0));
        Body->GetCharacterMovement()->MaxWalkSpeed = Speed;
        bool bFell = false;
        // The frame limit ends the loop if the body sticks. At 150 cm/s it moves 2.5 cm a frame,
        // so 400 frames cover 1000 cm, well past the 600 needed.
        for (int32 Frame = 0; Frame < 400 && FeetOf(Body).X < 600.0; ++Frame)
        {
            Walk(Body, FVector::ForwardVector, 1);
            bFell = bFell || Body->GetCharacterMovement()->IsFalling();
        }
        EXPECT_NEAR(FeetOf(Body).Z, 200.0, 3.0);
        for (int32 Frame = 0; Frame < 400 && FeetOf(Body).X > 0.0; ++Frame)
        {
            Walk(Body, -FVector::ForwardVector, 1);
            bFell = bFell || Body->GetCharacterMovement()->IsFalling();
        }
        EXPECT_NEAR(FeetOf(Body).Z, 0.0, 3.0);
        EXPECT_FALSE(bFell);
        Body->Destroy();
    }
}

TEST_F(CharacterMovementTest, SlidesAlongAWallItWalksInto)
{
    AddBlock(FVector(0.0, 250.0, 100.0), FVector(2000.0, 50.0, 100.0)); // its face at Y = 200
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 0.0));

    // The direction is cut to length 1, so about 0.71 of the 460 cm/s, some 325, runs along the
    // wall. That is why more than 250 is asked of X below, and 450 cm after two seconds.
    Walk(Body, FVector(1.0, 1.0, 0.0).GetSafeNormal(), 120);
    const FVector Feet = FeetOf(Body);
    EXPECT_LE(Feet.Y, 200.0 - Soldier.Radius + 0.5);
    EXPECT_GT(Feet.Y, 200.0 - Soldier.Radius - 2.0); // pressed against it
    EXPECT_GT(Feet.X, 450.0);                        // and sliding along it
    const FVector Velocity = Body->GetVelocity();
    EXPECT_GT(Velocity.X, 250.0);
    EXPECT_NEAR(Velocity.Y, 0.0, 1.0);
    EXPECT_TRUE(Body->GetCharacterMovement()->IsMovingOnGround());
}

TEST_F(CharacterMovementTest, WalksOffALedgeFallsAndLands)
{
    AddBlock(FVector(-500.0, 0.0, 75.0),
             FVector(500.0, 500.0, 75.0)); // a platform 150 cm high ending at X = 0
    AMoveTestWalker* Body = AddBody(Soldier, FVector(-100.0, 0.0, 150.0));
    UCharacterMovementComponent* Move = Body->GetCharacterMovement();

    bool bFell = false;
    for (int32 Frame = 0; Frame < 120; ++Frame)
    {
        Walk(Body, FVector::ForwardVector, 1);
        bFell = bFell || Move->IsFalling();
    }
    EXPECT_TRUE(bFell);
    EXPECT_EQ(Body->Landings, 1);
    EXPECT_TRUE(Move->IsMovingOnGround());
    EXPECT_NEAR(FeetOf(Body).Z, 0.0, 3.0);
    EXPECT_GT(FeetOf(Body).X, 100.0);
    EXPECT_EQ(Move->GetCurrentFloor().HitResult.GetActor(), Floor);
}

TEST_F(CharacterMovementTest, ACrouchedPersonStopsAtALedgeAndStandingWalksOff)
{
    AddBlock(FVector(-500.0, 0.0, 75.0), FVector(500.0, 500.0, 75.0)); // 150 cm high, ending at X = 0
    AMoveTestWalker* Body = AddBody(Person, FVector(-100.0, 0.0, 150.0));
    UCharacterMovementComponent* Move = Body->GetCharacterMovement();
    Body->Crouch();
    Walk(Body, FVector::ForwardVector, 90);
    EXPECT_TRUE(Move->IsMovingOnGround());
    EXPECT_TRUE(Move->IsCrouching());
    EXPECT_NEAR(FeetOf(Body).Z, 150.0, 3.0);
    EXPECT_LT(FeetOf(Body).X, 6.0); // its centre at the edge, within a frame's walk
    EXPECT_GT(FeetOf(Body).X, -10.0);

    Body->UnCrouch();
    Walk(Body, FVector::ForwardVector, 60);
    // One landing in all also shows that the crouched walk before it never came down from the
    // platform.
    EXPECT_EQ(Body->Landings, 1);
    EXPECT_NEAR(FeetOf(Body).Z, 0.0, 3.0);
}

TEST_F(CharacterMovementTest, CrouchKeepsTheFeetAndCannotStandUpUnderALowCeiling)
{
    // A crouched capsule is 104 cm high and passes under 140, while a standing one of 180 does not
    // fit.
    AddBlock(FVector(400.0, 0.0, 190.0), FVector(200.0, 500.0, 50.0)); // underside 140 cm up, X 200..600
    AMoveTestWalker* Body = AddBody(Person, FVector(0.0, 0.0, 0.0));
    UCharacterMovementComponent* Move = Body->GetCharacterMovement();
    UCapsuleComponent* Capsule = Body->GetCapsuleComponent();
    Step(5);
    const FVector StandingFeet = FeetOf(Body);
    const double StandingCentreZ = Capsule->GetComponentLocation().Z;

    Body->Crouch();
    Step();
    ASSERT_TRUE(Move->IsCrouching());
    EXPECT_TRUE(Body->bIsCrouched);
    EXPECT_DOUBLE_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 52.0);
    EXPECT_NEAR(FeetOf(Body).Z, StandingFeet.Z, 1e-6);
    // The half height goes from 90 to 52, so the centre must sink by the difference of 38 for the
    // feet to stay where they are.
    EXPECT_NEAR(Capsule->GetComponentLocation().Z, StandingCentreZ - 38.0, 1e-6);
    EXPECT_EQ(Body->CrouchStarts, 1);
    EXPECT_FLOAT_EQ(Body->StartAdjust, 38.0f);
    EXPECT_FLOAT_EQ(Body->StartScaledAdjust, 38.0f);
    EXPECT_NEAR(Body->GetMesh()->GetComponentLocation().Z, StandingCentreZ, 1e-6); // the mesh stays put
    EXPECT_FLOAT_EQ(Move->GetMaxSpeed(), Move->MaxWalkSpeedCrouched);

    // Crouched under the ceiling, standing up is refused for as long as it stays low.
    for (int32 Frame = 0; Frame < 240 && FeetOf(Body).X < 400.0; ++Frame)
        Walk(Body, FVector::ForwardVector, 1);
    ASSERT_GE(FeetOf(Body).X, 400.0);
    // Asked once only. The refused wish is kept, and the body rises further on without a second
    // call.
    Body->UnCrouch();
    Step(30);
    EXPECT_TRUE(Move->IsCrouching());
    EXPECT_DOUBLE_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 52.0);
    EXPECT_EQ(Body->CrouchEnds, 0);

    // Out from under it, the body stands at once.
    for (int32 Frame = 0; Frame < 240 && Move->IsCrouching(); ++Frame)
        Walk(Body, FVector::ForwardVector, 1);
    EXPECT_FALSE(Move->IsCrouching());
    EXPECT_GT(FeetOf(Body).X, 600.0 - Person.Radius);
    EXPECT_DOUBLE_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 90.0);
    EXPECT_EQ(Body->CrouchEnds, 1);
    EXPECT_FLOAT_EQ(Body->EndAdjust, 38.0f);
    EXPECT_NEAR(FeetOf(Body).Z, StandingFeet.Z, 0.6);
    EXPECT_FALSE(IsOverlapped(Body));
}

TEST_F(CharacterMovementTest, CrouchNeedsTheCapability)
{
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 0.0)); // soldiers never crouch
    Body->Crouch();
    Step(3);
    EXPECT_FALSE(Body->GetCharacterMovement()->IsCrouching());
    EXPECT_DOUBLE_EQ(Body->GetCapsuleComponent()->GetUnscaledCapsuleHalfHeight(), 90.0);
}

TEST_F(CharacterMovementTest, JumpsToTheHeightItsSpeedAndGravityGiveAndLands)
{
    AMoveTestWalker* Body = AddBody(Person, FVector(0.0, 0.0, 0.0));
    UCharacterMovementComponent* Move = Body->GetCharacterMovement();
    Step(5);
    const double StartZ = FeetOf(Body).Z;

    Body->Jump();
    Step();
    EXPECT_TRUE(Move->IsFalling());
    EXPECT_FALSE(Body->bPressedJump); // the wish is taken by the step
    Body->Jump();                     // in the air: no second jump
    double Apex = 0.0;
    for (int32 Frame = 0; Frame < 120 && Move->IsFalling(); ++Frame)
    {
        Step();
        Apex = std::max(Apex, FeetOf(Body).Z - StartZ);
    }
    const double Gravity = 980.0 * double(Person.GravityScale);
    // Speed squared over twice gravity: 672400 / (2 * 2200) is about 152.8. The half centimetre of
    // slack covers a true peak that falls between two frames. A second jump in the air would
    // overshoot it.
    EXPECT_NEAR(Apex, 820.0 * 820.0 / (2.0 * Gravity), 0.5); // 152.8 cm
    EXPECT_TRUE(Move->IsMovingOnGround());
    EXPECT_EQ(Body->Landings, 1);

    Body->Crouch();
    // The crouch needs a step of its own before the jump, or the body would still be standing when
    // it is asked to jump.
    Step();
    Body->Jump();
    Step();
    EXPECT_TRUE(Move->IsMovingOnGround()); // crouched: no jump
}

// A movement whose speed limit is its own, in every mode.
UCLASS()
class UMoveTestCappedMovement : public UCharacterMovementComponent
{
    GENERATED_BODY()

public:
    // The walking speed field and the movement mode are both left out of the answer, which lets a
    // test tell whether the movement code asks this method or reads the field.
    float GetMaxSpeed() const override { return 150.0f; }
};
IMPLEMENT_CLASS(UMoveTestCappedMovement, UCharacterMovementComponent)

UCLASS()
class AMoveTestCappedWalker : public AMoveTestWalker
{
    GENERATED_BODY()

public:
    AMoveTestCappedWalker() : AMoveTestWalker(UMoveTestCappedMovement::StaticClass()) {}
};
IMPLEMENT_CLASS(AMoveTestCappedWalker, AMoveTestWalker)

TEST_F(CharacterMovementTest, ASubclassSpeedLimitCapsWalkingAndFalling)
{
    AddBlock(FVector(-500.0, 0.0, 100.0), FVector(500.0, 500.0, 100.0)); // a 2 m drop at X = 0
    AMoveTestWalker* Capped = AddBody<AMoveTestCappedWalker>(Person, FVector(-300.0, 0.0, 200.0));
    AMoveTestWalker* Free = AddBody(Person, FVector(-300.0, 300.0, 200.0));
    // If the movement read this field rather than GetMaxSpeed, the capped body would rise well
    // above 150.
    Capped->GetCharacterMovement()->MaxWalkSpeed = 600.0f;

    double CappedTop = 0.0;
    double FreeTop = 0.0;
    bool bCappedFell = false;
    for (int32 Frame = 0; Frame < 150; ++Frame)
    {
        Capped->AddMovementInput(FVector::ForwardVector);
        Free->AddMovementInput(FVector::ForwardVector);
        Step();
        CappedTop = std::max(CappedTop, Capped->GetVelocity().Size2D());
        FreeTop = std::max(FreeTop, Free->GetVelocity().Size2D());
        bCappedFell = bCappedFell || Capped->GetCharacterMovement()->IsFalling();
    }
    // From 300 cm back the capped body takes about 2 s, or 120 of the 150 frames, to reach the
    // drop. Without a fall the test would say nothing about the air.
    EXPECT_TRUE(bCappedFell);
    EXPECT_LE(CappedTop, 150.0 * 1.0 + 1e-6);
    EXPECT_GT(CappedTop, 149.0);
    EXPECT_GT(FreeTop, 590.0);
}

TEST_F(CharacterMovementTest, MovesFromInputWithoutAControllerOnlyWhenAllowedTo)
{
    AMoveTestWalker* Soldierly = AddBody(Soldier, FVector(0.0, 0.0, 0.0));
    AMoveTestWalker* Idle = AddBody(Soldier, FVector(0.0, 300.0, 0.0));
    AMoveTestWalker* Possessed = AddBody(Soldier, FVector(0.0, 600.0, 0.0));
    // With this off, a body needs a controller to move. Idle has none and must stay, Possessed
    // gets one below and must go.
    Idle->GetCharacterMovement()->bRunPhysicsWithNoController = false;
    Possessed->GetCharacterMovement()->bRunPhysicsWithNoController = false;
    AController* Controller = World->SpawnActor<AController>();
    Controller->Possess(Possessed);
    // The character itself never ticks, as the game's bodies do not.
    for (ACharacter* Each : {static_cast<ACharacter*>(Soldierly), static_cast<ACharacter*>(Idle),
                             static_cast<ACharacter*>(Possessed)})
        Each->SetActorTickEnabled(false);

    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        for (ACharacter* Each : {static_cast<ACharacter*>(Soldierly), static_cast<ACharacter*>(Idle),
                                 static_cast<ACharacter*>(Possessed)})
            Each->AddMovementInput(FVector::ForwardVector, 1.0f, false);
        Step();
    }
    EXPECT_GT(FeetOf(Soldierly).X, 350.0); // about 460 cm/s after a short start
    EXPECT_GT(FeetOf(Possessed).X, 350.0);
    EXPECT_NEAR(FeetOf(Idle).X, 0.0, 1e-9);
    EXPECT_TRUE(Idle->GetPendingMovementInputVector().IsZero()); // taken each frame all the same
}

TEST_F(CharacterMovementTest, StopsWhileTheWorldIsPausedAndGoesOnAfter)
{
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 0.0));
    Walk(Body, FVector::ForwardVector, 20);
    const FVector Before = Body->GetActorLocation();
    const FVector VelocityBefore = Body->GetVelocity();
    World->SetPaused(true);
    // Input and frames go on during the pause. The velocity is kept, not zeroed, so the body picks
    // up where it was: ten frames at 460 cm/s are about 77 cm.
    Walk(Body, FVector::ForwardVector, 30);
    EXPECT_EQ(Body->GetActorLocation(), Before);
    EXPECT_EQ(Body->GetVelocity(), VelocityBefore);
    World->SetPaused(false);
    Walk(Body, FVector::ForwardVector, 10);
    EXPECT_GT(Body->GetActorLocation().X, Before.X + 50.0);
}

TEST_F(CharacterMovementTest, BrakesToAStopWithoutInput)
{
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 0.0));
    Walk(Body, FVector::ForwardVector, 60);
    EXPECT_NEAR(Body->GetVelocity().Size(), 460.0, 1.0);
    Step(20);
    // Exactly zero, not just small: braking has to end in a full stop, or the body would creep.
    EXPECT_TRUE(Body->GetVelocity().IsZero());
    const FVector Stopped = Body->GetActorLocation();
    Step(10);
    EXPECT_EQ(Body->GetActorLocation(), Stopped);
}

TEST_F(CharacterMovementTest, RefusesNonFiniteInputAndFrameTimes)
{
    AMoveTestWalker* Body = AddBody(Soldier, FVector(0.0, 0.0, 0.0));
    Step(3);
    const FVector Before = Body->GetActorLocation();
    Body->AddMovementInput(FVector(std::nan(""), 0.0, 0.0));
    Body->AddMovementInput(FVector::ForwardVector, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(Body->GetPendingMovementInputVector().IsZero());
    // Goes past the input check straight into the movement. NaN compares false with every number,
    // so a plain test for a time of zero or less would let it through.
    Body->GetCharacterMovement()->PerformMovement(std::numeric_limits<float>::quiet_NaN());
    Body->GetCharacterMovement()->MoveAutonomous(1.0f / 60.0f, 0, FVector(INFINITY, 0.0, 0.0));
    Step();
    // NaN is not equal even to itself, so a spoiled position would fail this too. The ordinary
    // step before it shows that nothing bad was kept for later.
    EXPECT_EQ(Body->GetActorLocation(), Before);
    EXPECT_TRUE(Body->GetVelocity().IsZero());
}
