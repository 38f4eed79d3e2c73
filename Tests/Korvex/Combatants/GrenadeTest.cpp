// The thrown grenade: its launch in engine units with a bounded spin, the
// client's easing toward the published pose, and the body bouncing and
// coming to rest on the ground under the server's physics.

#include "KXGrenade.h"

#include "Assets/KXBasis.h"
#include "CombatantWorld.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

// Plays the server's part by writing a look and a pose straight into the grenade, so the easing
// can be tested without a network.
struct FKXGrenadeProbe
{
    static void Publish(AKXGrenade* G, int32 Look, const FVector& At, const FRotator& Turn)
    {
        G->Look = Look;
        G->At = At;
        G->Turn = Turn;
    }
};

namespace
{
using KXGrenadeTest = KXTest::FCombatantWorld;

// Takes game metres. AlwaysSpawn keeps an overlap at the spawn point from moving or refusing the
// grenade.
AKXGrenade* SpawnAt(UWorld* World, const FVector& GameM)
{
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    return World->SpawnActor<AKXGrenade>(KX::UEPoint(GameM), FRotator(0.0, 0.0, 0.0), Params);
}
} // namespace

TEST_F(KXGrenadeTest, LaunchGivesEngineVelocityBoundedSpinAndThePublishedPose)
{
    // The spin is random, so one throw would say little about its bounds; the look alternates
    // between 0 and 1.
    for (int32 Throw = 0; Throw < 40; ++Throw)
    {
        AKXGrenade* G = SpawnAt(World.get(), FVector(1.0, 2.0, 3.0));
        G->Launch(FVector(4.0, 6.37, -9.0), Throw % 2);
        EXPECT_EQ(G->GetLook(), Throw % 2);
        // Launch publishes the pose itself: no tick has run yet.
        EXPECT_TRUE(KXTest::Near(G->GetAt(), KX::UEPoint(FVector(1.0, 2.0, 3.0))));
        // Engine X is game -z, Y is game x and Z is game y, each times 100: (4, 6.37, -9) m/s
        // becomes (900, 400, 637) cm/s.
        EXPECT_TRUE(KXTest::Near(G->Body->GetPhysicsLinearVelocity(), FVector(900.0, 400.0, 637.0), 1e-3));
        const FVector Spin = G->Body->GetPhysicsAngularVelocityInRadians();
        EXPECT_LE(std::abs(Spin.X), 9.0);
        EXPECT_LE(std::abs(Spin.Y), 9.0);
        EXPECT_LE(std::abs(Spin.Z), 3.0);
        EXPECT_TRUE(G->Body->IsSimulatingPhysics());
        G->Destroy();
    }
}

TEST_F(KXGrenadeTest, AClientEasesTowardThePublishedPoseAndWaitsForTheFirst)
{
    World->SetNetMode(NM_Client);
    struct FCase
    {
        double Dt;
        double Share; // of the gap closed in one frame
    };
    // The share is 20 times the frame time, capped at 1: 1/60 s closes a third of the gap, 1/20 s
    // all of it, and 0.2 s would give 4 and overshoot without the cap.
    const FCase Cases[] = {{1.0 / 60.0, 1.0 / 3.0}, {1.0 / 20.0, 1.0}, {0.2, 1.0}};
    for (const FCase& Case : Cases)
    {
        AKXGrenade* G = SpawnAt(World.get(), FVector(0.0, 0.0, 0.0));
        // Nothing published yet: the copy stays where it is.
        G->Tick(float(Case.Dt));
        // Easing toward an unpublished pose would drag the copy to a meaningless place.
        EXPECT_TRUE(KXTest::Near(G->GetActorLocation(), FVector::ZeroVector));
        FKXGrenadeProbe::Publish(G, 1, FVector(300.0, 0.0, 0.0), FRotator(0.0, 90.0, 0.0));
        G->Tick(float(Case.Dt));
        // A third of the 300 cm gap is 100 cm.
        EXPECT_NEAR(G->GetActorLocation().X, 300.0 * Case.Share, 1e-3);
        if (Case.Share == 1.0)
        {
            EXPECT_NEAR(G->GetActorRotation().Yaw, 90.0, 1e-3);
        }
        // A non-finite pose is ignored.
        const FVector Was = G->GetActorLocation();
        // Once a NaN got into the location, every later easing step would keep it.
        FKXGrenadeProbe::Publish(G, 1, FVector(NAN, 0.0, 0.0), FRotator(0.0, 0.0, 0.0));
        G->Tick(float(Case.Dt));
        EXPECT_TRUE(KXTest::Near(G->GetActorLocation(), Was));
        G->Destroy();
    }
}

TEST_F(KXGrenadeTest, AGrenadeOnTheGroundBouncesByAboutAThirdAndComesToRest)
{
    AActor* Host = World->SpawnActor<AActor>();
    UBoxComponent* Ground = NewObject<UBoxComponent>(Host, nullptr, FName("Ground"));
    Host->SetRootComponent(Ground);
    // The centre at -50 with a half height of 50 puts the top face at exactly z = 0.
    Ground->SetWorldTransform(FTransform(FVector(0.0, 0.0, -50.0)));
    Ground->SetBoxExtent(FVector(5000.0, 5000.0, 50.0));
    Ground->SetCollisionObjectType(ECC_WorldStatic);
    Ground->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
    Ground->SetCollisionResponseToAllChannels(ECR_Block);
    // Registered last, so that its body is made with the size and collision settings above.
    Ground->RegisterComponent();

    AKXGrenade* G = SpawnAt(World.get(), FVector(0.0, 1.5, 0.0));
    G->Launch(FVector(0.0, -3.0, 0.0), 0);
    double Impact = 0.0;
    double Rebound = 0.0;
    // The launch speed of 3 m/s downward in engine units, so the first frame already has a valid
    // predecessor.
    double LastVz = -300.0;
    for (int32 Frame = 0; Frame < 360; ++Frame)
    {
        World->Tick(1.0f / 60.0f);
        const double Vz = G->Body->GetPhysicsLinearVelocity().Z;
        // Catches only the first change from falling to rising; once Rebound is set, later bounces
        // are ignored. Impact is the speed one frame before, slightly below the true one, which
        // the tolerance absorbs.
        if (Rebound == 0.0 && LastVz < 0.0 && Vz > 0.0)
        {
            Impact = -LastVz;
            Rebound = Vz;
        }
        LastVz = Vz;
    }
    // Proves that a bounce was seen and guards the division below.
    ASSERT_GT(Impact, 0.0);
    EXPECT_NEAR(Rebound / Impact, 0.3, 0.08);
    // At rest on the ground, the published pose with it.
    EXPECT_LT(G->Body->GetPhysicsLinearVelocity().Size(), 5.0);
    // The actor's origin rests about 11 cm above the ground's top face, not on it.
    EXPECT_NEAR(G->GetActorLocation().Z, 11.0, 2.0);
    EXPECT_TRUE(KXTest::Near(G->GetAt(), G->GetActorLocation(), 0.1));
}
