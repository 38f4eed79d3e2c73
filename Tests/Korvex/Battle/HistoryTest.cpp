// Lag compensation: the director's short history of where the bodies stood
// and the hit scan of a person's shot against them (platform-clock times,
// on the manual clock).

#include "Core/PlatformTime.h"
#include "KXGameMode.h"
#include "Korvex/Combatants/AiWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using FWas = AKXGameMode::FWas;

class HistoryTest : public KXTest::FAiWorld
{
protected:
    void SetUp() override
    {
        FAiWorld::SetUp();
        FPlatformTime::SetManualClock(100.0);
    }
    void TearDown() override
    {
        FPlatformTime::ClearManualClock();
        FAiWorld::TearDown();
    }
    // One record of Actor at time When, feet at Feet.
    void Put(AActor* Actor, double When, const FVector& Feet, double Height = 1.8, double Head = 1.48)
    {
        Director->History.FindOrAdd(TWeakObjectPtr<AActor>(Actor)).Add(FWas{When, Feet, Height, Head});
    }
    AKXGameMode::FStruck Shoot(const FVector& From, const FVector& Dir, double When = 100.0, int32 Team = 0,
                               double Range = 200.0)
    {
        AKXGameMode::FStruck Out;
        Director->Trace(nullptr, Team, From, Dir.GetSafeNormal(), Range, When, Out);
        return Out;
    }
};

TEST_F(HistoryTest, RememberRecordsFeetHeightAndHeadOfTheLivingAndKeepsTheLastMoment)
{
    AKXSoldier* Standing = AddSoldier(1, "g43", FVector(1, 0, 2));
    AKXSoldier* Kneeling = AddSoldier(1, "g43", FVector(3, 0, 2));
    Kneeling->Figure.Kneel = 1.0;
    AKXSoldier* Dead = AddSoldier(1, "g43", FVector(5, 0, 2));
    Dead->bAlive = false;
    AKXPlayer* Person = AddPerson(0, FVector(-2, 0, 4));
    AKXPlayer* Crouched = AddPerson(0, FVector(-4, 0, 4));
    Crouched->bCrouched = true;

    for (int32 Frame = 0; Frame < 40; ++Frame)
    {
        Director->Remember();
        FPlatformTime::AdvanceManualClock(1.0 / 60.0);
    }
    const struct
    {
        const char* What;
        AActor* Actor;
        FVector Feet;
        double Head;
    } Cases[] = {
        {"standing soldier", Standing, FVector(1, 0, 2), 1.48},
        {"kneeling soldier", Kneeling, FVector(3, 0, 2), 1.10},
        {"person", Person, FVector(-2, 0, 4), 1.48},
        {"crouched person", Crouched, FVector(-4, 0, 4), 0.95},
    };
    for (const auto& Case : Cases)
    {
        FWas Pose;
        ASSERT_TRUE(Director->WasAt(Case.Actor, FPlatformTime::Seconds(), Pose)) << Case.What;
        EXPECT_NEAR(FVector::Dist(Pose.Pos, Case.Feet), 0.0, 1e-6) << Case.What;
        EXPECT_NEAR(Pose.Height, 1.8, 1e-9) << Case.What;
        EXPECT_NEAR(Pose.HeadHeight, Case.Head, 1e-9) << Case.What;
        // 0.55 s at 60 a second, and the newest at the last call.
        const TArray<FWas>& Poses = *Director->History.Find(TWeakObjectPtr<AActor>(Case.Actor));
        EXPECT_GE(Poses[0].When, Poses.Last().When - 0.55) << Case.What;
        EXPECT_LE(Poses[0].When, Poses.Last().When - 0.53) << Case.What;
    }
    FWas Pose;
    EXPECT_FALSE(Director->WasAt(Dead, FPlatformTime::Seconds(), Pose));

    // A destroyed body's records go at the next call.
    Standing->Destroy();
    Director->Remember();
    EXPECT_EQ(Director->History.Num(), 3);
}

TEST_F(HistoryTest, WasAtInterpolatesBetweenRecordsAndClampsOutside)
{
    AKXSoldier* Soldier = AddSoldier(1, "g43", FVector(0, 0, 0));
    Put(Soldier, 10.0, FVector(0, 0, 0), 1.8, 1.48);
    Put(Soldier, 10.1, FVector(1, 0, 0), 1.2, 1.10);
    Put(Soldier, 10.2, FVector(1, 0, 2), 1.8, 1.48);
    const struct
    {
        double When;
        FVector Pos;
        double Height;
        double Head;
    } Cases[] = {
        {9.0, FVector(0, 0, 0), 1.8, 1.48},     // before the history: the oldest
        {10.0, FVector(0, 0, 0), 1.8, 1.48},    // on the oldest
        {10.05, FVector(0.5, 0, 0), 1.5, 1.48}, // between: the earlier record's head
        {10.15, FVector(1, 0, 1), 1.5, 1.10},   {10.2, FVector(1, 0, 2), 1.8, 1.48}, // the newest
        {11.0, FVector(1, 0, 2), 1.8, 1.48},                                         // after it: the newest
    };
    for (const auto& Case : Cases)
    {
        FWas Pose;
        ASSERT_TRUE(Director->WasAt(Soldier, Case.When, Pose)) << Case.When;
        EXPECT_NEAR(FVector::Dist(Pose.Pos, Case.Pos), 0.0, 1e-9) << Case.When;
        EXPECT_NEAR(Pose.Height, Case.Height, 1e-9) << Case.When;
        EXPECT_DOUBLE_EQ(Pose.HeadHeight, Case.Head) << Case.When;
    }
    FWas Pose;
    EXPECT_FALSE(Director->WasAt(AddSoldier(1, "g43", FVector(9, 0, 9)), 10.0, Pose));
    EXPECT_FALSE(Director->WasAt(nullptr, 10.0, Pose));
}

TEST_F(HistoryTest, TraceJudgesCapsulesWhereTheBodiesStoodAtTheClaimedTime)
{
    // A German who walked from x 0 to x 3 in the last 0.3 s.
    AKXSoldier* Walker = AddSoldier(1, "g43", FVector(3, 0, -10));
    Put(Walker, 99.7, FVector(0, 0, -10));
    Put(Walker, 100.0, FVector(3, 0, -10));
    const FVector Eye(0, 1.2, 0);

    AKXGameMode::FStruck Then = Shoot(Eye, FVector(0, 0, -1), 99.7);
    EXPECT_TRUE(Then.bHit && Then.bBody);
    EXPECT_EQ(Then.Actor, Walker);
    EXPECT_FALSE(Then.bHead);
    EXPECT_NEAR(Then.At.Z, -10.0 + 0.36, 1e-9); // entered at the capsule's front
    AKXGameMode::FStruck Now = Shoot(Eye, FVector(0, 0, -1), 100.0);
    EXPECT_FALSE(Now.bHit); // the same shot in the server's present misses
    EXPECT_NEAR(Now.At.Z, -200.0, 1e-9);
    // A shot over 1.48 m above his feet is a head shot.
    EXPECT_TRUE(Shoot(FVector(3, 1.6, 0), FVector(0, 0, -1)).bHead);
}

TEST_F(HistoryTest, TraceRadiiWallsTiesAndDegenerateShots)
{
    AKXSoldier* Soldier = AddSoldier(1, "g43", FVector(0, 0, -10));
    AKXPlayer* Person = AddPerson(1, FVector(10, 0, -10));
    Put(Soldier, 100.0, FVector(0, 0, -10));
    Put(Person, 100.0, FVector(10, 0, -10));

    // 0.37 m from the axis: inside a person's 0.38, outside a soldier's 0.36.
    EXPECT_EQ(Shoot(FVector(10.37, 1, 0), FVector(0, 0, -1)).Actor, Person);
    EXPECT_FALSE(Shoot(FVector(0.37, 1, 0), FVector(0, 0, -1)).bHit);

    // A body with no history is never struck.
    AddSoldier(1, "g43", FVector(5, 0, -10));
    EXPECT_FALSE(Shoot(FVector(5, 1, 0), FVector(0, 0, -1)).bHit);

    // A near-vertical shot divides the half chord by 0.3: from 5 m above the
    // soldier's feet, the closest approach is the axis top (1.44 m), less 0.36 / 0.3.
    const AKXGameMode::FStruck Down = Shoot(FVector(0, 5, -10), FVector(0, -1, 0));
    EXPECT_TRUE(Down.bBody);
    EXPECT_NEAR(Down.At.Y, 5.0 - (5.0 - 1.44 - 0.36 / 0.3), 1e-9);

    // A wall between: the shot ends on it.
    AActor* Wall = AddBox(FVector(0, 1, -5), FVector(2, 2, 0.2));
    const AKXGameMode::FStruck Blocked = Shoot(FVector(0, 1, 0), FVector(0, 0, -1));
    EXPECT_TRUE(Blocked.bHit);
    EXPECT_FALSE(Blocked.bBody);
    EXPECT_EQ(Blocked.Actor, Wall);
    EXPECT_NEAR(Blocked.At.Z, -4.8, 1e-3);
    // A wall at the muzzle: a zero-length shot strikes nobody.
    const AKXGameMode::FStruck AtMuzzle = Shoot(FVector(0, 1, -4.8), FVector(0, 0, -1));
    EXPECT_EQ(AtMuzzle.Actor, Wall);
    EXPECT_FALSE(AtMuzzle.bBody);
    const AKXGameMode::FStruck Nothing = Shoot(FVector(0, 1, -9.7), FVector(0, 0, -1), 100.0, 0, 0.0);
    EXPECT_FALSE(Nothing.bBody);
    EXPECT_TRUE(std::isfinite(Nothing.At.X));
}

TEST_F(HistoryTest, OnATieTheEarlierTargetKeepsTheShot)
{
    // Two soldiers mirrored about the shot enter it at the same distance.
    AKXSoldier* Right = AddSoldier(1, "g43", FVector(0.2, 0, -10));
    AKXSoldier* Left = AddSoldier(1, "g43", FVector(-0.2, 0, -10));
    Put(Right, 100.0, FVector(0.2, 0, -10));
    Put(Left, 100.0, FVector(-0.2, 0, -10));
    EXPECT_EQ(Shoot(FVector(0, 1, 0), FVector(0, 0, -1)).Actor, Right);
    Scene->TeamSoldiers[1].Swap(0, 1);
    EXPECT_EQ(Shoot(FVector(0, 1, 0), FVector(0, 0, -1)).Actor, Left);
}
} // namespace
