// AI grenade throws: the range and friendly gates, the side's cooldown, the
// release 0.28 s into the wind-up and a thrower who dies before it.

#include "KXGrenade.h"

#include "AiWorld.h"

#include <gtest/gtest.h>

namespace
{
class KXSoldierGrenadeTest : public KXTest::FAiWorld
{
protected:
    void SetUp() override
    {
        FAiWorld::SetUp();
        State->bActive = true;
    }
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
    const FCase Cases[] = {{8.9, false, false},
                           {9.0, false, true},
                           {26.0, false, true},
                           {26.1, false, false},
                           {15.0, true, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Range << " m, friend " << Case.bFriendNear);
        Director->NadeWait[1] = 0.0;
        AKXSoldier* American = AddSoldier(0, "garand", FVector(0.0, 0.0, -Case.Range));
        AKXPlayer* Friend = Case.bFriendNear ? AddPerson(1, FVector(3.0, 0.0, -Case.Range)) : nullptr;
        if (Friend)
            Friend->bAlive = false; // dead or alive, he counts
        AKXSoldier* German = ReadyGerman(FVector(0.0, 0.0, 0.0), American);
        German->Step(1.0 / 60.0);
        EXPECT_EQ(German->WindUp > 0.0, Case.bThrows);
        EXPECT_EQ(German->Grenades, Case.bThrows ? 1 : 2);
        if (!Case.bThrows)
        {
            EXPECT_DOUBLE_EQ(German->NadeTimer, 2.0);
        }
        American->Destroy();
        German->Destroy();
        if (Friend)
        {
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
    for (int32 Frame = 0; Frame < 60; ++Frame)
        German->Step(1.0 / 60.0);
    EXPECT_TRUE(Director->Grenades.IsEmpty());
    EXPECT_EQ(German->Grenades, 1);
}
