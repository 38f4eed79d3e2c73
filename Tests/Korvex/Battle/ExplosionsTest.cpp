// Explosions on hand-placed bodies: falloff, the radius, sides, wall and
// vehicle cover and the blast's own surface, the dug-in holder's cover,
// difficulty, animals; grenades of both sides and the thrower's own harm;
// rockets and shells that fly out their life, their numbers and events;
// a rocket striking a tank, and the one enemy tank a blast looks at.

#include "KXAnimal.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXGrenade.h"
#include "KXNet.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Korvex/Battle/RulesWorld.h"

#include <gtest/gtest.h>

namespace
{
class ExplosionsTest : public KXTest::FRulesWorld
{
protected:
    AKXSoldier* Tough(int32 Team, const FVector& Feet)
    {
        AKXSoldier* Soldier = Team == 0 ? AddSoldier(0, "garand", Feet) : AddGerman(Feet);
        Soldier->Hp = 1000.0;
        return Soldier;
    }
    static double Lost(const AKXSoldier* Soldier) { return 1000.0 - Soldier->Hp; }
    AKXTank* AddTank(int32 Team, const FVector& At)
    {
        AKXTank* Tank = World->SpawnActor<AKXTank>();
        Tank->Setup(Team, At, 0.0);
        Scene->Tanks.Add(Tank);
        return Tank;
    }
};

TEST_F(ExplosionsTest, ABlastFallsOffToItsRadiusAndStopsAtCover)
{
    enum class ECover
    {
        None,
        Wall,       // a wall between the chest and the blast
        OwnSurface, // the blast on the wall's face, the target in front of it
        Vehicle,    // the truck's hull between
    };
    struct FCase
    {
        const char* What;
        int32 TargetTeam;
        double Distance; // chest to blast, metres along +x
        ECover Cover;
        bool bAiThrower; // else a person threw it
        bool bDefended;  // the target holds his post on a defended level
        int32 BlastTeam;
        double Expected;
    };
    const double Hard = 2.0; // the difficulty factor of the hardest setting
    const FCase Cases[] = {
        {"falloff", 1, 2.0, ECover::None, true, false, 0, 6.0},
        {"chest exactly at the radius", 1, 5.0, ECover::None, true, false, 0, 0.0},
        {"own side", 0, 2.0, ECover::None, true, false, 0, 0.0},
        {"behind a wall", 1, 3.0, ECover::Wall, true, false, 0, 0.0},
        {"behind a vehicle", 1, 3.0, ECover::Vehicle, true, false, 0, 0.0},
        {"the blast's own surface", 1, 3.0, ECover::OwnSurface, true, false, 0, 4.0},
        {"dug in, an AI thrower", 1, 2.0, ECover::None, true, true, 0, 0.9},
        {"dug in, a person threw it", 1, 2.0, ECover::None, false, true, 0, 6.0},
        {"the AI side's blast", 0, 2.0, ECover::None, true, false, 1, 6.0 * Hard},
    };
    Gi->Difficulty = 3;
    Scene->Def.Start = FVector(0, 0.1, 1000); // every post faces +z
    AKXPlayer* Person = AddPerson(0, FVector(-30, 0, 0));
    for (int32 I = 0; I < int32(std::size(Cases)); ++I)
    {
        const FCase& C = Cases[I];
        SCOPED_TRACE(C.What);
        const double Z = 30.0 * I;
        const FVector At(0, 0.9, Z);
        Scene->Def.bDefended = C.bDefended;
        AKXSoldier* Target = Tough(C.TargetTeam, FVector(C.Distance, 0, Z));
        AKXSoldier* Thrower = Tough(C.BlastTeam, FVector(0, 0, Z + 20)); // toward the start from the post
        if (C.Cover == ECover::Wall)
            AddBox(FVector(1.5, 1, Z), FVector(0.1, 1, 1));
        if (C.Cover == ECover::OwnSurface)
            AddBox(FVector(-0.3, 1, Z), FVector(0.3, 1, 1));
        if (C.Cover == ECover::Vehicle)
        {
            AKXTruck* Truck = World->SpawnActor<AKXTruck>();
            Truck->Setup({FVector(1.5, 0, Z), FVector(1.5, 0, Z - 1)}, {});
        }
        AActor* Instigator = C.bAiThrower ? static_cast<AActor*>(Thrower) : Person;
        Director->ExplodeAt(At, C.BlastTeam, Instigator, 5.0, 10.0, 0.0, 0);
        EXPECT_NEAR(Lost(Target), C.Expected, 1e-9);
        EXPECT_DOUBLE_EQ(Lost(Thrower), 0.0);
    }
}

TEST_F(ExplosionsTest, AnimalsTakeTheBlastWhateverTheirCoverAndSide)
{
    AKXAnimal* Cow = World->SpawnActor<AKXAnimal>();
    Cow->Pos = FVector(3, 0, 0);
    Scene->Animals.Add(Cow);
    const double Was = Cow->Hp;
    AddBox(FVector(1.5, 1, 0), FVector(0.1, 1, 1));
    Director->ExplodeAt(FVector(0, 0.9, 0), 0, nullptr, 5.0, 10.0, 0.0, 0);
    EXPECT_NEAR(Was - Cow->Hp, 4.0, 1e-9);
}

TEST_F(ExplosionsTest, GrenadesBlastWithTheirSidesValuesAndHurtAPersonWhoThrewThem)
{
    struct FCase
    {
        int32 Team;
        double Radius, Damage;
    };
    for (const FCase& C : {FCase{0, 7.0, 150.0}, FCase{1, 6.5, 115.0}})
    {
        SCOPED_TRACE(C.Team);
        const double Z = 40.0 * C.Team;
        AKXPlayer* Thrower = AddPerson(C.Team, FVector(1, 0, Z));
        AKXSoldier* Enemy = Tough(1 - C.Team, FVector(3, 0, Z));
        AKXSoldier* Friend = Tough(C.Team, FVector(-2, 0, Z));
        Director->ThrowGrenade(C.Team, FVector(0, 0.9, Z), FVector::ZeroVector, Thrower, -1);
        ASSERT_EQ(Director->Grenades.Num(), 1);
        const AKXGameMode::FGrenade G = Director->Grenades[0];
        Director->Grenades.Empty();
        EXPECT_EQ(G.Grenade->GetLook(), C.Team);
        EXPECT_DOUBLE_EQ(G.Fuse, 2.4);
        EXPECT_DOUBLE_EQ(Director->SinceCombat, 0.0);

        Director->ExplodeGrenade(G);
        EXPECT_FALSE(G.Grenade.IsValid());
        EXPECT_NEAR(Lost(Enemy), (1.0 - 3.0 / C.Radius) * C.Damage, 1e-9);
        EXPECT_DOUBLE_EQ(Lost(Friend), 0.0);
        EXPECT_NEAR(Thrower->Hp, 100.0 - (1.0 - 1.0 / 5.0) * 60.0, 1e-9); // 1 m from his chest
    }
    // A grenade already gone explodes nowhere.
    State->ShownSure.Empty();
    Director->ThrowGrenade(0, FVector(0, 0.9, 80), FVector::ZeroVector, nullptr, 1);
    const AKXGameMode::FGrenade G = Director->Grenades.Last();
    EXPECT_EQ(G.Grenade->GetLook(), 1);
    G.Grenade->Destroy();
    Director->ExplodeGrenade(G);
    EXPECT_TRUE(State->ShownSure.IsEmpty());
}

TEST_F(ExplosionsTest, ProjectilesFlyTheirFourSecondsAndBlastWithTheirNumber)
{
    AKXTank* Sherman = World->SpawnActor<AKXTank>();
    struct FCase
    {
        const char* What;
        bool bShell;
        double Range;
    };
    Director->RocketId = 254;
    uint8 Expected = 255;
    for (const FCase& C : {FCase{"rocket", false, 168.0}, FCase{"shell", true, 380.0}})
    {
        SCOPED_TRACE(C.What);
        State->ShownSure.Empty();
        const FVector From(0, 50, 0);
        const FVector Toward(0, 50, -10);
        if (C.bShell)
            Director->FireShell(Sherman, From, Toward);
        else
            Director->FireRocket(nullptr, 0, From, Toward);
        ASSERT_EQ(Director->Rockets.Num(), 1);
        EXPECT_EQ(Director->Rockets[0].Id, Expected);
        for (int32 Step = 0; Step < 7; ++Step)
            Director->StepRockets(0.5);
        EXPECT_EQ(Director->Rockets.Num(), 1);
        Director->StepRockets(0.5);
        EXPECT_TRUE(Director->Rockets.IsEmpty());
        // Both events reliable, the blast after its rocket, with its number.
        ASSERT_EQ(State->ShownSure.Num(), 2);
        EXPECT_EQ(State->ShownSure[0].Kind, EKXShown::Rocket);
        EXPECT_EQ(State->ShownSure[0].N, Expected);
        EXPECT_EQ(State->ShownSure[1].Kind, EKXShown::Blast);
        EXPECT_EQ(State->ShownSure[1].N, Expected);
        const FVector BlastAt = KX::GamePoint(State->ShownSure[1].A);
        EXPECT_NEAR(BlastAt.Z, -C.Range, 0.05);
        Expected = 1; // after 255
    }
}

TEST_F(ExplosionsTest, ARocketStrikingAWallBlastsThere)
{
    AddBox(FVector(0, 1, 0), FVector(2, 1, 0.2));
    AKXSoldier* German = Tough(1, FVector(1, 0, 1.5));
    Director->FireRocket(nullptr, 0, FVector(0, 0.9, 10), FVector(0, 0.9, -10));
    for (int32 Step = 0; Step < 10 && !Director->Rockets.IsEmpty(); ++Step)
        Director->StepRockets(0.05);
    EXPECT_TRUE(Director->Rockets.IsEmpty());
    // The blast on the wall's face, 0.2 m short of its centre line.
    const double L = FVector::Dist(FVector(1, 0.9, 1.5), FVector(0, 0.9, 0.2));
    EXPECT_NEAR(Lost(German), (1.0 - L / 5.5) * 95.0, 0.05);
}

TEST_F(ExplosionsTest, ARocketStrikingAnEnemyTankDoesItsHitDamageAndItsBlastAddsNothing)
{
    AKXTank* Panzer = AddTank(1, FVector(0, 0, 0));
    AKXTank* Sherman = AddTank(0, FVector(0, 0, -60));
    double Least = 1e9;
    double Most = 0.0;
    for (int32 Shot = 0; Shot < 24; ++Shot)
    {
        SCOPED_TRACE(Shot);
        Panzer->Hp = 400.0;
        Director->FireRocket(nullptr, 0, FVector(0, 1, 15), FVector(0, 1, 0));
        KX::FRng Draws = KX::Rng();
        double U = 0.0;
        for (int32 Step = 0; Step < 40 && !Director->Rockets.IsEmpty(); ++Step)
        {
            Draws = KX::Rng(); // the hit's draw is the first after the striking step begins
            U = Draws.Uniform();
            Director->StepRockets(0.05);
        }
        ASSERT_TRUE(Director->Rockets.IsEmpty());
        const double Lost = 400.0 - Panzer->Hp;
        EXPECT_NEAR(Lost, 170.0 * (0.8 + 0.4 * U), 1e-9) << "the hit alone, nothing from the blast";
        EXPECT_GE(Lost, 136.0);
        EXPECT_LT(Lost, 204.0);
        Least = std::min(Least, Lost);
        Most = std::max(Most, Lost);
    }
    EXPECT_LT(Least, 150.0) << "the hit's factor spreads over its range";
    EXPECT_GT(Most, 190.0);
    EXPECT_TRUE(Panzer->bAlive);

    // A rocket of the tank's own side does it no harm.
    Director->FireRocket(nullptr, 0, FVector(0, 1, -45), FVector(0, 1, -60));
    for (int32 Step = 0; Step < 100 && !Director->Rockets.IsEmpty(); ++Step)
        Director->StepRockets(0.05);
    EXPECT_TRUE(Director->Rockets.IsEmpty());
    EXPECT_DOUBLE_EQ(Sherman->Hp, 400.0);
}

TEST_F(ExplosionsTest, ABlastHurtsOnlyTheFirstLivingEnemyTank)
{
    // Every tank within reach of the blast at the origin (its point 1 m up).
    AKXTank* Own = AddTank(0, FVector(1, 0, 0));
    AKXTank* Wreck = AddTank(1, FVector(-1, 0, 0));
    AKXTank* First = AddTank(1, FVector(0, 0, 1));
    AKXTank* Second = AddTank(1, FVector(0, 0, -1));
    Wreck->bAlive = false;
    Director->ExplodeAt(FVector(0, 1, 0), 0, nullptr, 5.0, 10.0, 45.0, 0);
    EXPECT_DOUBLE_EQ(Own->Hp, 400.0);
    EXPECT_DOUBLE_EQ(First->Hp, 400.0 - 45.0);
    EXPECT_DOUBLE_EQ(Second->Hp, 400.0);

    // The first living one out of reach: the blast spares the second too.
    First->Pos = FVector(0, 0, 30);
    Director->ExplodeAt(FVector(0, 1, 0), 0, nullptr, 5.0, 10.0, 45.0, 0);
    EXPECT_DOUBLE_EQ(First->Hp, 400.0 - 45.0);
    EXPECT_DOUBLE_EQ(Second->Hp, 400.0);

    // A German grenade is an American tank's only enemy blast here.
    Director->ThrowGrenade(1, FVector(1, 1, 0), FVector::ZeroVector, nullptr, -1);
    const AKXGameMode::FGrenade G = Director->Grenades.Pop();
    Director->ExplodeGrenade(G);
    EXPECT_DOUBLE_EQ(Own->Hp, 400.0 - 45.0);
    EXPECT_DOUBLE_EQ(Second->Hp, 400.0);
}
} // namespace
