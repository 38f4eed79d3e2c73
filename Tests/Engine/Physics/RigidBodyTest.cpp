// Rigid bodies as the grenade uses them: falling under gravity, bouncing by
// the combined restitution, the pose written back each frame, the step
// stopping while paused, response filtering between bodies, velocities,
// damping and continuous collision.

#include "PhysicsFixture.h"

#include "Physics/PhysicalMaterial.h"
#include "World/Actor.h"

#include <algorithm>

using namespace KXTest;

namespace
{
// Runs simulated spheres against static boxes and checks where they come to rest and how fast they
// move. SetUp puts down a floor whose top is at Z 0, so a ball of radius 11 settles with its
// centre at 11, and on top of a box at the box's top plus 11. AddBall makes the usual simulated
// ball, MakeMaterial gives it a surface and BounceRatio measures its rebound. Time passes only
// through Step, at 60 frames to the second, so state set between steps shows its effect in the
// next ones.
class RigidBodyTest : public FPhysicsFixture
{
protected:
    void SetUp() override
    {
        FPhysicsFixture::SetUp();
        Ground = AddBox("Ground", FVector(0, 0, -50), FVector(5000, 5000, 50));
    }

    // A grenade-like ball: 11 cm, 0.5 kg, blocking only world-static bodies.
    USphereComponent* AddBall(const char* Name, const FVector& At, UPhysicalMaterial* Material = nullptr)
    {
        USphereComponent* Ball = AddSphere(Name, At, 11, ECC_PhysicsBody);
        // Order matters: this call overwrites the response to every channel, so the world-static
        // block has to come after it or the ball would fall through the floor.
        Ball->SetCollisionResponseToAllChannels(ECR_Ignore);
        Ball->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Block);
        Ball->SetUseCCD(true);
        if (Material)
            Ball->SetPhysMaterialOverride(Material);
        Ball->SetSimulatePhysics(true);
        Ball->SetMassOverrideInKg(NAME_None, 0.5f);
        Ball->SetAngularDamping(1.5f);
        return Ball;
    }
    UPhysicalMaterial* MakeMaterial(float Friction, float Restitution,
                                    EFrictionCombineMode::Type Mode = EFrictionCombineMode::Average)
    {
        UPhysicalMaterial* Material = NewObject<UPhysicalMaterial>(World.get());
        Material->Friction = Friction;
        Material->Restitution = Restitution;
        Material->RestitutionCombineMode = Mode;
        return Material;
    }
    // Drops (or throws down) the ball from 200 cm: the rebound speed over
    // the impact speed.
    double BounceRatio(USphereComponent* Ball, double ThrowSpeed)
    {
        // A throw speed of 0 makes this a plain drop from rest.
        Ball->SetPhysicsLinearVelocity(FVector(0, 0, -ThrowSpeed));
        // From v² = u² + 2gh, where h is the 189 cm the centre travels before the ball touches. A
        // drop gives about 609 cm/s, a throw at 2500 about 2573.
        const double ImpactSpeed = std::sqrt(ThrowSpeed * ThrowSpeed + 2.0 * 980.0 * (200.0 - 11.0));
        double Rebound = 0.0;
        bool bLanded = false;
        // A drop takes about 0.62 s, or 37 frames, to land, so 90 frames also cover the rise after
        // a 0.7 bounce. A ball that never turns upward gives a ratio of 0.
        for (int32 Frame = 0; Frame < 90; ++Frame)
        {
            Step();
            const double Vz = Ball->GetPhysicsLinearVelocity().Z;
            // The flag stays set after the first upward speed. Without it the negative speed of
            // the initial fall would end the loop on the first frame.
            bLanded = bLanded || Vz > 0.0;
            if (bLanded)
                Rebound = std::max(Rebound, Vz);
            // Falling again after the bounce means the top has been passed. Stopping here keeps
            // later bounces out of the result.
            if (bLanded && Vz < 0.0)
                break;
        }
        return Rebound / ImpactSpeed;
    }

    UBoxComponent* Ground = nullptr;
};
} // namespace

TEST_F(RigidBodyTest, BallFallsUnderGravityAndItsPoseGoesBackToTheComponent)
{
    USphereComponent* Ball = AddBall("Grenade", FVector(0, 0, 1000));
    EXPECT_EQ(Scene->GetSimulatedBodyCount(), 1);
    Step(30); // half a second of free fall
    // Half a second at 980 cm/s² gives 490 cm/s, and the drop checked next is 122.5 cm, to a
    // height of 877.5.
    EXPECT_NEAR(Ball->GetPhysicsLinearVelocity().Z, -490.0, 5.0);
    EXPECT_NEAR(Ball->GetComponentLocation().Z, 1000.0 - 0.5 * 980.0 * 0.25, 3.0);
    EXPECT_TRUE(Near(Ball->GetOwner()->GetActorLocation(), Ball->GetComponentLocation()));
    Step(240);
    EXPECT_NEAR(Ball->GetComponentLocation().Z, 11.0, 0.5); // at rest on the ground
}

TEST_F(RigidBodyTest, BallReboundsByTheCombinedRestitution)
{
    // The ground has no material: the default (restitution 0.3, average).
    struct FCase
    {
        const char* What;
        float Restitution;
        EFrictionCombineMode::Type Mode;
        // When false the ball gets no material, and the Restitution and Mode of that row are not
        // used.
        bool bMaterial;
        double ThrowSpeed; // cm/s, downwards
        double Ratio;
    };
    // With the ground at 0.3, a ball of 0.7 averages to (0.7 + 0.3) / 2 = 0.5, while min gives 0.3
    // and max 0.7. The ball's min or max is expected to win over the ground's default average.
    const FCase Cases[] = {
        {"grenade's own 0.3", 0.3f, EFrictionCombineMode::Average, true, 0.0, 0.3},
        {"thrown hard (continuous collision)", 0.3f, EFrictionCombineMode::Average, true, 2500.0, 0.3},
        {"no material", 0.0f, EFrictionCombineMode::Average, false, 0.0, 0.3},
        {"0.7 averaged", 0.7f, EFrictionCombineMode::Average, true, 0.0, 0.5},
        {"0.7 by min", 0.7f, EFrictionCombineMode::Min, true, 0.0, 0.3},
        {"0.7 by max", 0.7f, EFrictionCombineMode::Max, true, 0.0, 0.7},
    };
    double X = 0.0;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        USphereComponent* Ball =
            AddBall(Case.What, FVector(X, 0, 200),
                    Case.bMaterial ? MakeMaterial(1.0f, Case.Restitution, Case.Mode) : nullptr);
        EXPECT_NEAR(BounceRatio(Ball, Case.ThrowSpeed), Case.Ratio, 0.03);
        Ball->GetOwner()->Destroy();
        // The next ball lands on a patch of floor 500 cm along; the last one, at X 2500, is still
        // well inside the floor's 5000 half-width.
        X += 500.0;
    }
}

TEST_F(RigidBodyTest, SimulationStopsWhileTheWorldIsPaused)
{
    USphereComponent* Ball = AddBall("Grenade", FVector(0, 0, 1000));
    Step(5);
    // Taken after five frames, when the ball is already moving, so a pause that let it coast would
    // show.
    const FVector Before = Ball->GetComponentLocation();
    World->SetPaused(true);
    Step(20);
    EXPECT_TRUE(Near(Ball->GetComponentLocation(), Before));
    World->SetPaused(false);
    Step(1);
    EXPECT_LT(Ball->GetComponentLocation().Z, Before.Z);
}

TEST_F(RigidBodyTest, BodiesBlockEachOtherOnlyWhenEachBlocksTheOther)
{
    // A pawn-type table stands over the ground; the grenade ignores pawns
    // and falls through, a ball that blocks everything lands on it.
    AddBox("Table", FVector(0, 0, 100), FVector(300, 300, 10), FRotator::ZeroRotator, ECC_Pawn);
    USphereComponent* Grenade = AddBall("Grenade", FVector(-100, 0, 300));
    USphereComponent* Ball = AddBall("Ball", FVector(100, 0, 300));
    // Changed after simulation has begun, so the new responses must reach the live body. The
    // table's top is at 110, which puts this ball at 121.
    Ball->SetCollisionResponseToAllChannels(ECR_Block);
    Step(180);
    EXPECT_NEAR(Grenade->GetComponentLocation().Z, 11.0, 0.5);
    EXPECT_NEAR(Ball->GetComponentLocation().Z, 121.0, 0.5);
    // The table stops blocking physics bodies: the ball drops too.
    UBoxComponent* Table =
        Cast<UBoxComponent>(Ray(FVector(200, 200, 500), FVector(200, 200, 0), 1u << ECC_Pawn).GetComponent());
    ASSERT_NE(Table, nullptr);
    // The ball still blocks everything; one side ignoring the other is enough to end the contact.
    Table->SetCollisionResponseToChannel(ECC_PhysicsBody, ECR_Ignore);
    Step(120);
    EXPECT_NEAR(Ball->GetComponentLocation().Z, 11.0, 0.5);
}

TEST_F(RigidBodyTest, BallFallsWhenWhatItRestsOnGoesAway)
{
    UBoxComponent* Crate = AddBox("Crate", FVector(0, 0, 50), FVector(50, 50, 50));
    UBoxComponent* Shelf = AddBox("Shelf", FVector(500, 0, 50), FVector(50, 50, 50));
    USphereComponent* OnCrate = AddBall("OnCrate", FVector(0, 0, 200));
    USphereComponent* OnShelf = AddBall("OnShelf", FVector(500, 0, 200));
    Step(240); // long enough to fall asleep
    EXPECT_NEAR(OnCrate->GetComponentLocation().Z, 111.0, 0.5);
    Crate->GetOwner()->Destroy();
    // The shelf's top drops from 100 to 50, so its ball should follow down to 61 rather than hang
    // at 111.
    Shelf->SetWorldLocation(FVector(500, 0, 0)); // sinks halfway into the ground
    Step(120);
    EXPECT_NEAR(OnCrate->GetComponentLocation().Z, 11.0, 0.5);
    EXPECT_NEAR(OnShelf->GetComponentLocation().Z, 61.0, 0.5);
    // An actor that turns its collision off lets go at once.
    Shelf->GetOwner()->SetActorEnableCollision(false);
    OnShelf->SetPhysicsLinearVelocity(FVector(0, 0, -1));
    Step(120);
    EXPECT_NEAR(OnShelf->GetComponentLocation().Z, 11.0, 0.5);
}

TEST_F(RigidBodyTest, VelocitiesAreKeptUntilTheBodySimulatesAndThenLive)
{
    USphereComponent* Ball = AddSphere("Ball", FVector(0, 0, 500), 11, ECC_PhysicsBody);
    Ball->SetEnableGravity(false);
    // Set before simulation starts: the value must read back now and then carry the body once it
    // simulates.
    Ball->SetPhysicsLinearVelocity(FVector(100, 0, 0));
    Ball->SetPhysicsAngularVelocityInDegrees(FVector(0, 0, 180));
    EXPECT_TRUE(Near(Ball->GetPhysicsLinearVelocity(), FVector(100, 0, 0)));
    Ball->SetSimulatePhysics(true);
    Ball->SetLinearDamping(0.0f);
    Step(60);
    EXPECT_NEAR(Ball->GetComponentLocation().X, 100.0, 1.0);
    EXPECT_NEAR(Ball->GetComponentLocation().Z, 500.0, 1e-3);
    EXPECT_TRUE(Near(Ball->GetPhysicsAngularVelocityInRadians(), FVector(0, 0, FMath::PI), 1e-4));
    // The final true adds to the current velocity instead of replacing it, so X stays at 100.
    Ball->SetPhysicsLinearVelocity(FVector(0, 50, 0), true);
    EXPECT_TRUE(Near(Ball->GetPhysicsLinearVelocity(), FVector(100, 50, 0), 1e-3));
    // The final true makes the impulse a change of velocity, so 10 adds 10 cm/s whatever the mass.
    Ball->AddImpulse(FVector(0, 0, 10), NAME_None, true);
    EXPECT_TRUE(Near(Ball->GetPhysicsLinearVelocity(), FVector(100, 50, 10), 1e-3));

    // A teleport keeps the velocity unless it resets physics.
    Ball->SetWorldLocation(FVector(0, 0, 800), false, nullptr, ETeleportType::TeleportPhysics);
    Step(1);
    EXPECT_NEAR(Ball->GetComponentLocation().Z, 800.0 + 10.0 / 60.0, 0.05);
    Ball->SetWorldLocation(FVector(0, 0, 800), false, nullptr, ETeleportType::ResetPhysics);
    EXPECT_TRUE(Ball->GetPhysicsLinearVelocity().IsNearlyZero(1e-6));
    Ball->SetSimulatePhysics(false);
    EXPECT_TRUE(Ball->GetPhysicsLinearVelocity().IsZero());
    EXPECT_EQ(Scene->GetSimulatedBodyCount(), 0);
}

TEST_F(RigidBodyTest, AngularDampingSlowsTheSpinAsTheEngineRuleSays)
{
    USphereComponent* Ball = AddBall("Grenade", FVector(0, 0, 500));
    // With gravity on, the ball would drop 490 cm in this second and touch the floor, and the
    // contact could alter the spin.
    Ball->SetEnableGravity(false);
    Ball->SetPhysicsAngularVelocityInRadians(FVector(9, 0, 0));
    Step(60);
    // AddBall's damping of 1.5 over one second leaves 9 × 0.223, about 2.01 rad/s.
    EXPECT_NEAR(Ball->GetPhysicsAngularVelocityInRadians().X, 9.0 * std::exp(-1.5), 0.05);
}

TEST_F(RigidBodyTest, FastBallWithContinuousCollisionStopsAtAThinWall)
{
    // The wall is 2 cm thick and the ball 22 cm wide, so they overlap along only 24 cm of travel.
    // Checking positions 50 cm apart could step right over that.
    AddBox("Wall", FVector(300, 0, 500), FVector(1, 500, 500));
    USphereComponent* Ball = AddBall("Grenade", FVector(0, 0, 500));
    Ball->SetEnableGravity(false);
    Ball->SetPhysicsLinearVelocity(FVector(6000, 0, 0)); // 50 cm a substep
    Step(30);
    EXPECT_LT(Ball->GetComponentLocation().X, 300.0);
}
