// The farm animals as the level builder and the battle need them: what the
// model name makes of an animal, its standing and fallen bodies, wobbling
// and killing hits, the side it falls to, and its bits in the game state.

#include "KXAnimal.h"

#include "Assets/KXBasis.h"
#include "CombatantWorld.h"
#include "Render/StaticMeshComponent.h"
#include "World/PrimitiveComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double PI = 3.14159265358979323846;

class KXAnimalTest : public KXTest::FCombatantWorld
{
protected:
    // The order of calls sets each animal's bit in the game state: the first one placed owns bit
    // 0, the next bit 1.
    AKXAnimal* Place(const FString& Name, const FVector& Point, double Yaw)
    {
        AKXAnimal* Animal = World->SpawnActor<AKXAnimal>();
        Animal->Setup(Name, nullptr, Point, Yaw);
        // An animal that is not in this list has no index to derive a bit from.
        if (Scene)
            Scene->Animals.Add(Animal);
        return Animal;
    }
};
} // namespace

TEST_F(KXAnimalTest, SetupMakesAHorseOrACowStandingAtItsPoint)
{
    struct FCase
    {
        const char* Name;
        bool bHorse;
        double Hp;
        double HalfHeightCm;
    };
    // The horse test ignores letter case, and a name that is not a horse's, such as "pig", gets
    // the cow's health and height.
    const FCase Cases[] = {
        {"horse_graze", true, 90.0, 87.5},
        {"HORSE_stand", true, 90.0, 87.5},
        {"cow_stand", false, 120.0, 75.0},
        {"pig", false, 120.0, 75.0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FVector Point(4.0, 0.0, -12.0);
        AKXAnimal* Animal = Place(Case.Name, Point, 0.7);
        EXPECT_EQ(Animal->bHorse, Case.bHorse);
        EXPECT_DOUBLE_EQ(Animal->Hp, Case.Hp);
        EXPECT_TRUE(Animal->bAlive);
        EXPECT_TRUE(KXTest::Near(Animal->Pos, Point));
        EXPECT_TRUE(KXTest::Near(KX::PosOf(Animal), Point));
        EXPECT_DOUBLE_EQ(Animal->Yaw, 0.7);
        EXPECT_TRUE(KXTest::Near(Animal->GetActorLocation(), KX::UEPoint(Point)));
        // Game yaw is in radians and turns the other way from engine yaw in degrees, so 0.7
        // becomes about -40.1.
        EXPECT_NEAR(Animal->GetActorRotation().Yaw, -0.7 * 180.0 / PI, 1e-6);
        EXPECT_NE(Animal->Mesh, nullptr) << "a missing model still gives the fallback mesh";

        ASSERT_NE(Animal->Box.Get(), nullptr);
        // Half sizes in centimetres: a horse is 1.75 m tall and a cow 1.5 m. Lifting the centre by
        // the half height puts the underside of the box on the ground point.
        EXPECT_TRUE(
            KXTest::Near(Animal->Box->GetUnscaledBoxExtent(), FVector(115.0, 45.0, Case.HalfHeightCm)));
        EXPECT_TRUE(KXTest::Near(Animal->Box->GetRelativeLocation(), FVector(15.0, 0.0, Case.HalfHeightCm)));
        EXPECT_EQ(Animal->Box->GetCollisionObjectType(), ECC_WorldStatic);
        // Game y is up, so this ray runs level along z, 1 m above the ground, and passes below the
        // top of even the 1.5 m cow.
        EXPECT_TRUE(KX::Ray(World.get(), Point + FVector(0.0, 1.0, 5.0), Point + FVector(0.0, 1.0, -5.0),
                            KX::RAY_WORLD)
                        .bHit);
    }
}

TEST_F(KXAnimalTest, AHitWobblesAndALethalOneTopplesOnceWithItsBits)
{
    // First holds bit 0 and Horse bit 1; the expected masks below depend on this order.
    AKXAnimal* First = Place("cow_graze", FVector(0.0, 0.0, 0.0), 0.0);
    AKXAnimal* Horse = Place("horse_stand", FVector(10.0, 0.0, 0.0), 0.0);

    // 90 - 16 leaves 74, which the killing hit below takes away exactly. A wobble time of 0 means
    // one has just begun, while -1 means none is running.
    Horse->Hurt(16.0, FVector(10.0, 1.0, 0.0), nullptr);
    EXPECT_TRUE(Horse->bAlive);
    EXPECT_DOUBLE_EQ(Horse->Hp, 74.0);
    EXPECT_DOUBLE_EQ(Horse->WobbleTime, 0.0);
    EXPECT_LE(std::abs(Horse->Wobble), 0.07);

    // Killed by someone east of it while it faces -z: it falls to +1.
    AActor* East = KX::SpawnHost(World.get(), FVector(20.0, 0.0, 0.0), 0.0);
    // Health of exactly zero already kills. The topple also cancels the wobble still running from
    // the first hit.
    Horse->Hurt(74.0, FVector(10.0, 1.0, 0.0), East);
    EXPECT_FALSE(Horse->bAlive);
    EXPECT_DOUBLE_EQ(Horse->ToppleSide, 1.0);
    EXPECT_DOUBLE_EQ(Horse->ToppleTime, 0.0);
    EXPECT_DOUBLE_EQ(Horse->WobbleTime, -1.0);
    EXPECT_TRUE(KXTest::Near(Horse->Box->GetUnscaledBoxExtent(), FVector(115.0, 80.0, 40.0)));
    // Side +1 falls toward engine -Y, which is game -x at yaw 0, so away from the killer in the
    // east. The offset equals the half width, so the box spans -160 to 0 and its edge stays on the
    // ground point.
    EXPECT_TRUE(KXTest::Near(Horse->Box->GetRelativeLocation(), FVector(15.0, -80.0, 40.0)));
    // Bit 1 alone gives 2. AnimalsLeft stays 0 because its bit is set only for a fall to side -1.
    EXPECT_EQ(State->AnimalsDown, 2u);
    EXPECT_EQ(State->AnimalsLeft, 0u);

    // A toppled animal ignores every further hit.
    Horse->Hurt(50.0, FVector(10.0, 1.0, 0.0), nullptr);
    EXPECT_DOUBLE_EQ(Horse->Hp, 0.0);
    EXPECT_DOUBLE_EQ(Horse->ToppleTime, 0.0);

    // Killed by someone straight ahead on its facing line: the strict test gives -1.
    AActor* Ahead = KX::SpawnHost(World.get(), FVector(0.0, 0.0, -8.0), 0.0);
    // The killer has no sideways offset from the facing line, so a strict greater-than test fails
    // and the side is -1. The 120 is a cow's full health.
    First->Hurt(120.0, FVector(0.0, 1.0, 0.0), Ahead);
    EXPECT_DOUBLE_EQ(First->ToppleSide, -1.0);
    EXPECT_TRUE(KXTest::Near(First->Box->GetUnscaledBoxExtent(), FVector(115.0, 65.0, 40.0)));
    EXPECT_TRUE(KXTest::Near(First->Box->GetRelativeLocation(), FVector(15.0, 65.0, 40.0)));
    // Bit 0 joins bit 1, which makes 3. This animal fell to side -1, so its bit appears in
    // AnimalsLeft too.
    EXPECT_EQ(State->AnimalsDown, 3u);
    EXPECT_EQ(State->AnimalsLeft, 1u);
}

TEST_F(KXAnimalTest, HitsCountOnlyWhileADirectorRuns)
{
    AKXAnimal* Cow = Place("cow_stand", FVector(0.0, 0.0, 0.0), 0.0);
    // Hurt looks for the running director here. The fixture sets the pointer again for each test,
    // so clearing it does not leak into the next one.
    AKXGameMode::Inst = nullptr;
    Cow->Hurt(500.0, FVector(0.0, 1.0, 0.0), nullptr);
    EXPECT_TRUE(Cow->bAlive);
    EXPECT_DOUBLE_EQ(Cow->Hp, 120.0);
    EXPECT_EQ(State->AnimalsDown, 0u);
}

TEST_F(KXAnimalTest, AnAnimalBeyondTheThirtySecondHasNoBit)
{
    // Place skips the list when there is no scene, and the index limit would then go untested.
    ASSERT_NE(Scene, nullptr);
    AKXAnimal* Last = nullptr;
    // The last of the 33 gets index 32, one past the top bit of a 32-bit mask. It must still die,
    // but neither mask may change, not even by the index wrapping round to bit 0.
    for (int32 Index = 0; Index < 33; ++Index)
        Last = Place("cow_stand", FVector(double(Index) * 3.0 - 40.0, 0.0, 30.0), 0.0);
    Last->Hurt(999.0, Last->Pos, nullptr);
    EXPECT_FALSE(Last->bAlive);
    EXPECT_EQ(State->AnimalsDown, 0u);
    EXPECT_EQ(State->AnimalsLeft, 0u);
}

namespace
{
// The mesh's roll about the forward axis, and its lift in metres.
double RollOf(const AKXAnimal* Animal)
{
    // The mesh's own up axis shows the tilt directly, with no need to split the rotation into
    // angles.
    const FVector Up = Animal->Mesh->GetRelativeTransform().GetRotation().GetAxisZ();
    // The minus makes a tilt toward engine -Y positive, matching ToppleSide: an up axis of (0, -1,
    // 0) gives +PI / 2.
    return std::atan2(-Up.Y, Up.Z);
}

double LiftOf(const AKXAnimal* Animal)
{
    return Animal->Mesh->GetRelativeLocation().Z / 100.0;
}
} // namespace

TEST_F(KXAnimalTest, AWobblePeaksAndFadesAndASecondHitRestartsIt)
{
    AKXAnimal* Cow = Place("cow_stand", FVector(0.0, 0.0, 0.0), 0.3);
    Cow->Hurt(16.0, FVector(0.0, 1.0, 0.0), nullptr);
    const double Peak = Cow->Wobble;
    // With a peak of zero every expected roll below would be zero and prove nothing.
    ASSERT_NE(Peak, 0.0);

    struct FSample
    {
        double Dt;
        double Roll; // fraction of the peak
    };
    // The steps add up to 0.025, 0.05, 0.15, 0.2 and 0.25 s: a straight rise to the peak in 0.05
    // s, then a straight fade over 0.2 s. At 0.15 s half of the fade is left, hence 0.5.
    const FSample Samples[] = {{0.025, 0.5}, {0.025, 1.0}, {0.1, 0.5}, {0.05, 0.25}, {0.05, 0.0}};
    for (const FSample& S : Samples)
    {
        Cow->Step(S.Dt);
        EXPECT_NEAR(RollOf(Cow), Peak * S.Roll, 1e-9) << Cow->WobbleTime;
        EXPECT_NEAR(LiftOf(Cow), 0.0, 1e-12);
    }
    EXPECT_EQ(Cow->WobbleTime, -1.0);

    Cow->Hurt(16.0, FVector(0.0, 1.0, 0.0), nullptr);
    Cow->Step(0.04);
    // This hit lands 0.04 s into the wobble. Had the clock run on, the step below would reach 0.09
    // s and show only 0.8 of a peak; restarted, it lands exactly on the new one.
    Cow->Hurt(16.0, FVector(0.0, 1.0, 0.0), nullptr);
    EXPECT_EQ(Cow->WobbleTime, 0.0);
    Cow->Step(0.05);
    EXPECT_NEAR(RollOf(Cow), Cow->Wobble, 1e-9);
}

TEST_F(KXAnimalTest, AToppleBouncesOntoTheSideOfItsBodyAndStaysDown)
{
    for (const double Side : {1.0, -1.0})
    {
        SCOPED_TRACE(Side);
        AKXAnimal* Horse = Place("horse_graze", FVector(Side * 5.0, 0.0, 0.0), 0.0);
        Horse->Topple(Side);
        // Points on the bounce: the first impact, the top of the first
        // rebound, and the end.
        struct FSample
        {
            double Dt;
            double Bounce;
            double Lift;
        };
        // The times are steps, not totals: 0.182 s, then 0.273 s, then 0.5 s more, which
        // overshoots and must be held at the 0.5 s end. The roll bounces, while the lift grows
        // evenly with time, to 0.4 / 2.75 at the first impact and 0.4 m at the end.
        const FSample Samples[] = {
            {0.5 / 2.75, 1.0, 0.4 / 2.75},
            {0.5 * 1.5 / 2.75 - 0.5 / 2.75, 0.75, 0.4 * 1.5 / 2.75},
            {0.5, 1.0, 0.4},
        };
        for (const FSample& S : Samples)
        {
            Horse->Step(S.Dt);
            EXPECT_NEAR(RollOf(Horse), Side * PI / 2.0 * S.Bounce, 1e-9);
            EXPECT_NEAR(LiftOf(Horse), S.Lift, 1e-9);
        }
        // An exact compare, since the time is clamped to the end rather than summed up to it.
        EXPECT_EQ(Horse->ToppleTime, 0.5);

        // The mesh's top and the fallen box lie on the same side of the ground point.
        const FVector Up = Horse->Mesh->GetRelativeTransform().GetRotation().GetAxisZ();
        // A positive product means equal signs, so one check serves both sides.
        EXPECT_GT(Up.Y * Horse->Box->GetRelativeLocation().Y, 0.0);

        // Down for good: further steps and hits change nothing.
        Horse->Step(1.0);
        Horse->Hurt(16.0, Horse->Pos, nullptr);
        Horse->Step(0.1);
        EXPECT_NEAR(RollOf(Horse), Side * PI / 2.0, 1e-9);
        EXPECT_NEAR(LiftOf(Horse), 0.4, 1e-12);
    }
}
