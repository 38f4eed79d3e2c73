// AI grenade throws: the range and friendly gates, the side's cooldown, the
// release 0.28 s into the wind-up and a thrower who dies before it.

#include "KXGrenade.h"

#include "AiWorld.h"

#include <gtest/gtest.h>

namespace
{
// Makes Germans who are ready to throw and steps them by hand, so that each gate and timer can be
// tested by itself.
class KXSoldierGrenadeTest : public KXTest::FAiWorld
{
protected:
    void SetUp() override
    {
        FAiWorld::SetUp();
        State->bActive = true;
    }
    // With his own timer run out, the next Step throws unless the range, a person of his side or
    // the side's cooldown forbids it. The think timer of 99 s outlasts each run here, which is
    // about a second long.
    AKXSoldier* ReadyGerman(const FVector& Feet, AActor* Target)
    {
        AKXSoldier* German = AddSoldier(1, "g43", Feet);
        German->Grenades = 2;
        German->NadeTimer = 0.0;
        German->Target = Target;
        German->ThinkTimer = 99.0; // keeps its target
        return German;
    }
};
} // namespace

TEST_F(KXSoldierGrenadeTest, ThrowsOnlyBetween9And26MetresAndNeverNearAnOwnPerson)
{
    struct FCase
    {
        double Range;
        bool bFriendNear;
        bool bThrows;
    };
    // Both limits belong to the range: 9.0 m and 26.0 m throw, a tenth of a metre outside does
    // not. In the last case the range is fine, and the person 3 m from the target is what forbids
    // it.
    const FCase Cases[] = {{8.9, false, false},
                           {9.0, false, true},
                           {26.0, false, true},
                           {26.1, false, false},
                           {15.0, true, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Range << " m, friend " << Case.bFriendNear);
        // A throw in the case before starts the side's cooldown, which would block this case
        // whatever its range.
        Director->NadeWait[1] = 0.0;
        AKXSoldier* American = AddSoldier(0, "garand", FVector(0.0, 0.0, -Case.Range));
        AKXPlayer* Friend = Case.bFriendNear ? AddPerson(1, FVector(3.0, 0.0, -Case.Range)) : nullptr;
        if (Friend)
            Friend->bAlive = false; // dead or alive, he counts
        AKXSoldier* German = ReadyGerman(FVector(0.0, 0.0, 0.0), American);
        German->Step(1.0 / 60.0);
        EXPECT_EQ(German->WindUp > 0.0, Case.bThrows);
        // The grenade is taken from his stock when the wind-up begins, not at the release.
        EXPECT_EQ(German->Grenades, Case.bThrows ? 1 : 2);
        if (!Case.bThrows)
        {
            EXPECT_DOUBLE_EQ(German->NadeTimer, 2.0);
        }
        American->Destroy();
        German->Destroy();
        if (Friend)
        {
            // Taken off the list by hand, because even a dead person counts and would go on
            // blocking later cases.
            Scene->Players.Remove(Friend);
            Friend->Destroy();
        }
    }
}

TEST_F(KXSoldierGrenadeTest, OneOfTwoReadyGermansThrowsAndTheGrenadeLeavesAfter028Seconds)
{
    AKXSoldier* American = AddSoldier(0, "garand", FVector(0.0, 0.0, -15.0));
    AKXSoldier* First = ReadyGerman(FVector(0.0, 0.0, 0.0), American);
    AKXSoldier* Second = ReadyGerman(FVector(3.0, 0.0, 0.0), American);
    First->Step(1.0 / 60.0);
    Second->Step(1.0 / 60.0);
    EXPECT_GT(First->WindUp, 0.0);
    // Both were ready, but the first throw started the side's shared cooldown before the second
    // soldier's step.
    EXPECT_DOUBLE_EQ(Second->WindUp, 0.0);
    EXPECT_GE(Director->NadeWait[1], 5.0);
    EXPECT_LT(Director->NadeWait[1], 9.0);
    EXPECT_GE(First->NadeTimer, 12.0);
    EXPECT_LT(First->NadeTimer, 22.0);

    int32 ReleasedAt = -1;
    for (int32 Frame = 1; Frame <= 30 && ReleasedAt < 0; ++Frame)
    {
        First->Step(1.0 / 60.0);
        if (Director->Grenades.Num() > 0)
            ReleasedAt = Frame;
    }
    // At 60 frames a second 0.28 s is 16.8 frames, so the grenade leaves on the 17th.
    EXPECT_EQ(ReleasedAt, 17) << "0.28 s after the wind-up began";
    ASSERT_EQ(Director->Grenades.Num(), 1);
    EXPECT_EQ(Director->Grenades[0].Team, 1);
    EXPECT_EQ(Director->Grenades[0].Grenade->GetLook(), 1);
}

TEST_F(KXSoldierGrenadeTest, AThrowerWhoDiesWindingUpReleasesNothing)
{
    AKXSoldier* American = AddSoldier(0, "garand", FVector(0.0, 0.0, -15.0));
    AKXSoldier* German = ReadyGerman(FVector(0.0, 0.0, 0.0), American);
    German->Step(1.0 / 60.0);
    ASSERT_GT(German->WindUp, 0.0);
    German->Hurt(500.0, German->Feet(), nullptr);
    // One second of steps, well past the 0.28 s at which a living thrower would let go.
    for (int32 Frame = 0; Frame < 60; ++Frame)
        German->Step(1.0 / 60.0);
    EXPECT_TRUE(Director->Grenades.IsEmpty());
    // The grenade of the broken-off throw stays spent.
    EXPECT_EQ(German->Grenades, 1);
}

TEST_F(KXSoldierGrenadeTest, OnFlatGroundTheGrenadeFirstLandsAtItsAimPlusTheDrawnError)
{
    AddGround();
    AKXSoldier* American = AddSoldier(0, "garand", FVector(4.0, 0.0, -16.0));
    AKXSoldier* German = ReadyGerman(FVector(0.0, 0.0, 0.0), American);
    German->Step(1.0 / 60.0);
    ASSERT_GT(German->WindUp, 0.0);
    for (int32 Frame = 0; Frame < 30 && Director->Grenades.IsEmpty(); ++Frame)
        German->Step(1.0 / 60.0);
    ASSERT_EQ(Director->Grenades.Num(), 1);
    AKXGrenade* G = Director->Grenades[0].Grenade.Get();
    const FVector O = KX::GamePoint(G->GetActorLocation());
    // Engine velocity is in centimetres per second; dividing by 100 gives metres, to match O and
    // the aim.
    const FVector V = KX::GameDir(G->Body->GetPhysicsLinearVelocity()) / 100.0;
    // The drawn error is what the velocity holds beyond the flight to the aim.
    const FVector Aim = German->NadeAim;
    const FVector Error((V.X - (Aim.X - O.X) / 1.3) * 1.3, 0.0, (V.Z - (Aim.Z - O.Z) / 1.3) * 1.3);
    // The flight takes 1.3 s, and 8.281 is half of 9.8 times 1.3 squared, the fall in that time.
    // The upward speed makes up for it, so the grenade is at aim height after 1.3 s. No error is
    // drawn for the height.
    EXPECT_NEAR(V.Y, (Aim.Y - O.Y + 8.281) / 1.3, 1e-6);
    double LandedAt = -1.0;
    FVector Landed = FVector::ZeroVector;
    // Starts positive so that the first frame cannot be mistaken for a bounce.
    double WasVz = 1.0;
    for (int32 Frame = 1; Frame <= 120 && LandedAt < 0.0; ++Frame)
    {
        World->Tick(1.0f / 60.0f);
        const FVector P = KX::GamePoint(G->GetActorLocation());
        const double Vz = G->Body->GetPhysicsLinearVelocity().Z;
        // The first landing is the frame in which the vertical speed turns from falling to level
        // or rising. This is the engine's Z, which points up, unlike the game's z.
        const bool bBounced = WasVz < 0.0 && Vz >= 0.0;
        WasVz = Vz;
        if (bBounced)
        {
            LandedAt = Frame / 60.0;
            Landed = P;
        }
    }
    EXPECT_NEAR(LandedAt, 1.3, 0.1);
    // Half a metre of slack, since the position is read at the end of the frame in which the
    // bounce shows, not at the moment of contact.
    EXPECT_NEAR(Landed.X, Aim.X + Error.X, 0.5);
    EXPECT_NEAR(Landed.Z, Aim.Z + Error.Z, 0.5);
}
