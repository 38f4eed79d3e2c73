// The shared helpers: the PCG32 generator against the published algorithm,
// its 24-bit uniform and guarded draws, data-file paths, host actors, the
// weapon tables, the game's line trace against real bodies, and the ground
// point, alive flag and damage routing of every kind of game actor.

#include "Battle/KXHelpers.h"

#include "Assets/KXBasis.h"
#include "Core/Paths.h"
#include "Engine/WorldFixture.h"
#include "Framework/Pawn.h"
#include "KXAnimal.h"
#include "KXGameMode.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Physics/PhysicsScene.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/SceneComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{
// The reference PCG32 (pcg32_random_r / pcg32_srandom_r), written out here.
struct FRefPcg
{
    // Seed has to run before Next: with both fields at zero, the step yields zero for ever.
    uint64_t State = 0;
    uint64_t Inc = 0;

    // The output is made from the state before the step, so a state of 0 gives an output of 0
    // whatever Inc is.
    uint32_t Next()
    {
        const uint64_t Old = State;
        // Unsigned arithmetic wraps at 64 bits, and the generator depends on that.
        State = Old * 6364136223846793005ULL + Inc;
        // The cast keeps bits 27 to 58 of the mixed state; the five bits above them choose the
        // rotation.
        const uint32_t Xorshifted = uint32_t(((Old >> 18u) ^ Old) >> 27u);
        const uint32_t Rot = uint32_t(Old >> 59u);
        // The mask keeps the left shift between 0 and 31. For Rot 0 a plain 32 - Rot would shift
        // by the full width, which is undefined; here both halves are the same value and the OR
        // leaves it unchanged.
        return (Xorshifted >> Rot) | (Xorshifted << ((-Rot) & 31u));
    }
    // The order is part of the result: one step, then the seed is added, then a second step mixes
    // it in.
    void Seed(uint64_t InitState, uint64_t InitSeq)
    {
        State = 0;
        // The low bit is forced to 1, since the generator needs an odd increment for its full
        // period. The top bit of InitSeq is shifted out.
        Inc = (InitSeq << 1u) | 1u;
        // From state 0 this step simply sets State to Inc.
        Next();
        State += InitState;
        Next();
    }
};

// Seed shifts the sequence left and sets the low bit, so halving the odd increment here gives the
// reference exactly the Inc that FRng uses.
constexpr uint64_t GameSeq = 0x280af6fdeecf029fULL >> 1u;
} // namespace

TEST(KXRngTest, SeedingMatchesTheKnownStates)
{
    const KX::FRng Default;
    EXPECT_EQ(Default.State, 0xe4b5c47da29fd8bfULL);
    EXPECT_EQ(Default.Inc, 0x280af6fdeecf029fULL);
    EXPECT_EQ(KX::FRng(1944).State, 0x3aba084de548174aULL);
    // The closed form: seed * multiplier + 0x8c63d050560a5992.
    const uint64 Seed = 0x123456789abcdefULL;
    // The first step leaves State at Inc, the seed is added, and the second step gives (Inc +
    // Seed) * multiplier + Inc. The part without the seed is Inc * (multiplier + 1), which wraps
    // to the added constant.
    EXPECT_EQ(KX::FRng(Seed).State, Seed * 6364136223846793005ULL + 0x8c63d050560a5992ULL);
}

TEST(KXRngTest, StepMatchesThePublishedPcg32Outputs)
{
    // The reference demo stream: seed 42, sequence 54.
    const uint32_t Published[6] = {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u,
                                   0x83d2f293u, 0xbfa4784bu, 0xcbed606eu};
    FRefPcg Ref;
    Ref.Seed(42u, 54u);
    KX::FRng Rng;
    // The constructor takes a seed and uses the game's own sequence, so the demo sequence has to
    // be set by hand. The lines below repeat the steps of FRefPcg::Seed, with Inc = 54 * 2 + 1 =
    // 109.
    Rng.State = 0;
    Rng.Inc = (54u << 1u) | 1u;
    Rng.Next();
    Rng.State += 42u;
    Rng.Next();
    for (uint32_t Expected : Published)
    {
        // Checking the reference against the published numbers too is what allows the later tests
        // to use it as their yardstick.
        EXPECT_EQ(Ref.Next(), Expected);
        EXPECT_EQ(Rng.Next(), Expected);
    }
}

TEST(KXRngTest, StreamsFollowTheReferenceForSeveralSeeds)
{
    // The largest seed makes the addition wrap: Inc plus 2^64 - 1 is Inc - 1.
    for (uint64_t Seed : {uint64_t(0), uint64_t(1), uint64_t(1944), std::numeric_limits<uint64_t>::max()})
    {
        SCOPED_TRACE(Seed);
        FRefPcg Ref;
        Ref.Seed(Seed, GameSeq);
        KX::FRng Rng(Seed);
        for (int32 I = 0; I < 64; ++I)
            ASSERT_EQ(Rng.Next(), Ref.Next()) << "draw " << I;
        // A copy continues the same stream.
        KX::FRng Copy = Rng;
        // Both draws come from separate states, so they are equal only if drawing from one leaves
        // the other where it was.
        EXPECT_EQ(Copy.Next(), Rng.Next());
    }
}

TEST(KXRngTest, UniformKeepsTheTop24Bits)
{
    FRefPcg Ref;
    Ref.Seed(7u, GameSeq);
    KX::FRng Rng(7u);
    for (int32 I = 0; I < 32; ++I)
    {
        // Dropping 8 of 32 bits leaves 24, and 16777216 is 2^24. A double holds each such quotient
        // exactly, so the comparison needs no tolerance.
        const double Expected = double(Ref.Next() >> 8u) / 16777216.0;
        ASSERT_EQ(Rng.Uniform(), Expected);
    }
    // A state whose output is all ones (rotation 0, every output bit set).
    KX::FRng AllOnes;
    // This sets bits 41 to 58. Their copy shifted by 18 covers bits 23 to 40, so the XOR has bits
    // 23 to 58 set, and the shift by 27 leaves 32 ones. Bits 59 and up are clear, hence no
    // rotation.
    AllOnes.State = ((uint64(1) << 59u) - 1u) & ~((uint64(1) << 41u) - 1u);
    // The check of the raw output is made on a copy, because it advances the state and AllOnes
    // must still be in the built state for Uniform.
    KX::FRng Probe = AllOnes;
    ASSERT_EQ(Probe.Next(), 0xFFFFFFFFu);
    const double Top = AllOnes.Uniform();
    EXPECT_EQ(Top, 16777215.0 / 16777216.0);
    EXPECT_LT(Top, 1.0);
}

TEST(KXRngTest, RangeBelowAndGaussStayInBounds)
{
    KX::FRng Rng(99u);
    for (int32 I = 0; I < 200; ++I)
    {
        const double R = Rng.Range(-2.0, 3.0);
        ASSERT_GE(R, -2.0);
        // The upper end is excluded, in keeping with a Uniform that stays below 1.
        ASSERT_LT(R, 3.0);
        ASSERT_LT(Rng.Below(7u), 7u);
        ASSERT_EQ(Rng.Below(1u), 0u);
    }
    // Below(0) is refused without a division by zero, and still draws.
    KX::FRng Zero(5u);
    // The twin has the same seed and makes one plain draw. Equal states then show that Below(0)
    // used up exactly one draw, so a zero count does not shift the stream.
    KX::FRng Twin(5u);
    EXPECT_EQ(Zero.Below(0u), 0u);
    Twin.Next();
    EXPECT_EQ(Zero.State, Twin.State);

    // State 0 gives output 0, so u1 = 0: the log is clamped at 1e-9.
    KX::FRng Gauss;
    Gauss.State = 0;
    // The copy replays the draws Gauss will make: the first is skipped as u1, and the second,
    // turned into a uniform, is u2.
    KX::FRng Second = Gauss;
    Second.Next();
    const double U2 = Second.Uniform();
    const double Value = Gauss.Gauss();
    EXPECT_TRUE(std::isfinite(Value));
    // This is the cosine form of Box-Muller. With u1 held at 1e-9 the root is about 6.44, which is
    // also the largest size a result can have; without the clamp the log of 0 would be infinite.
    EXPECT_DOUBLE_EQ(Value, std::sqrt(-2.0 * std::log(1e-9)) * std::cos(2.0 * 3.14159265358979323846 * U2));
}

TEST(KXRngTest, SharedGeneratorIsOneInstance)
{
    KX::FRng& First = KX::Rng();
    KX::FRng& Again = KX::Rng();
    EXPECT_EQ(&First, &Again);
    // Inc is compared and State is not, because State moves with every draw made earlier in the
    // process.
    EXPECT_EQ(First.Inc, 0x280af6fdeecf029fULL);
}

TEST(KXRawPathTest, JoinsContentRawAndTheRelativePathWithOneSeparator)
{
    const char* Env = std::getenv("KX_CONTENT_DIR");
    // A variable that is set but empty does not count as an override here.
    if (Env && *Env)
        GTEST_SKIP() << "KX_CONTENT_DIR overrides the content folder";
    // The pairs cover a slash on both sides of the join, on one side and, further down, on
    // neither; each must end up with a single slash.
    FPaths::SetProjectContentDir("/tmp/kx-content/");
    EXPECT_EQ(KX::RawPath("models/rifle.mesh"), FString("/tmp/kx-content/Raw/models/rifle.mesh"));
    EXPECT_EQ(KX::RawPath("/sounds/shot.wav"), FString("/tmp/kx-content/Raw/sounds/shot.wav"));
    FPaths::SetProjectContentDir("/tmp/kx-content");
    EXPECT_EQ(KX::RawPath("textures/sky_park.jpg"), FString("/tmp/kx-content/Raw/textures/sky_park.jpg"));
    // A relative content folder is made absolute.
    FPaths::SetProjectContentDir("kx-rel/Content/");
    const FString Rel = KX::RawPath("models/poses.json");
    // The front of the absolute path depends on the working directory, so the test checks the
    // leading slash and the known tail.
    EXPECT_TRUE(Rel.StartsWith("/"));
    EXPECT_TRUE(Rel.EndsWith("kx-rel/Content/Raw/models/poses.json"));
    // The content folder is a setting of the whole process, so the test's folder is not left
    // behind for later tests.
    FPaths::SetProjectContentDir("");
}

TEST(KXSpawnHostTest, PlacesAMovableRootAtTheGamePointTurnedByTheYaw)
{
    // Without a world there is nowhere to spawn, and the answer is null.
    EXPECT_EQ(KX::SpawnHost(nullptr, FVector(1.0, 2.0, 3.0), 0.0), nullptr);

    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    AActor* Host = KX::SpawnHost(World.get(), FVector(1.0, 2.0, 3.0), 0.5);
    ASSERT_NE(Host, nullptr);
    USceneComponent* Root = Host->GetRootComponent();
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->GetName(), FString("Root"));
    EXPECT_TRUE(Root->IsRegistered());
    EXPECT_EQ(Root->GetMobility(), EComponentMobility::Movable);
    // Game metres become engine centimetres with the axes exchanged: engine X is -z, Y is x and Z
    // is y. So (1, 2, 3) turns into (-300, 100, 200).
    EXPECT_TRUE(Host->GetActorLocation().Equals(FVector(-300.0, 100.0, 200.0), 1e-9));
    // Engine yaw is the negated game yaw: game facing (-sin a, 0, -cos a)
    // is engine (cos a, -sin a, 0).
    const FVector Forward = Host->GetActorForwardVector();
    // The yaw is in radians: 0.5 gives about (0.878, -0.479, 0).
    EXPECT_TRUE(Forward.Equals(FVector(std::cos(0.5), -std::sin(0.5), 0.0), 1e-9));

    // Two hosts at the same point both spawn.
    EXPECT_NE(KX::SpawnHost(World.get(), FVector(1.0, 2.0, 3.0), 0.0), nullptr);
}

TEST(KXWeaponTest, PlayerWeaponFindsRowsIgnoringCaseAndFallsBackToTheThompson)
{
    // The last three rows end at the Thompson: an empty key, an unknown gun, and "mp40 " with a
    // trailing space, since keys are not trimmed. Launchers have one round and zero bullet damage.
    const struct
    {
        const char* Key;
        const char* Expected;
        const char* Display;
        const char* Viewmodel;
        int32 Side;
        int32 Mag;
        int32 Reserve;
        double Interval;
        double Body;
        double Head;
        double Reload;
        bool bAuto;
        bool bLauncher;
    } Cases[] = {
        {"thompson", "thompson", "THOMPSON", "viewmodel", 0, 30, 90, 0.085, 26, 100, 1.6, true, false},
        {"Garand", "garand", "M1 GARAND", "vm_garand", 0, 8, 48, 0.2, 55, 140, 1.5, false, false},
        {"BAR", "bar", "BAR", "vm_bar", 0, 20, 80, 0.115, 40, 120, 2.0, true, false},
        {"bazooka", "bazooka", "BAZOOKA", "vm_bazooka", 0, 1, 3, 0.5, 0, 0, 3.0, false, true},
        {"g43", "g43", "GEWEHR 43", "vm_g43", 1, 10, 40, 0.22, 55, 140, 1.8, false, false},
        {"MP40", "mp40", "MP40", "vm_mp40", 1, 32, 96, 0.115, 24, 100, 1.7, true, false},
        {"stg44", "stg44", "STG 44", "vm_stg44", 1, 30, 90, 0.115, 34, 115, 1.9, true, false},
        {"mg42", "mg42", "MG42", "vm_mg42", 1, 50, 150, 0.05, 22, 90, 3.4, true, false},
        {"SCHRECK", "schreck", "PANZERSCHRECK", "vm_schreck", 1, 1, 3, 0.5, 0, 0, 3.2, false, true},
        {"", "thompson", "THOMPSON", "viewmodel", 0, 30, 90, 0.085, 26, 100, 1.6, true, false},
        {"panzerfaust", "thompson", "THOMPSON", "viewmodel", 0, 30, 90, 0.085, 26, 100, 1.6, true, false},
        {"mp40 ", "thompson", "THOMPSON", "viewmodel", 0, 30, 90, 0.085, 26, 100, 1.6, true, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Key);
        // A reference is bound here, so the checks read the table's own row.
        const KX::FPlayerWeaponRow& Row = KX::PlayerWeapon(Case.Key);
        EXPECT_EQ(Row.Key, FString(Case.Expected));
        EXPECT_EQ(Row.Display, FString(Case.Display));
        EXPECT_EQ(Row.Viewmodel, FString(Case.Viewmodel));
        EXPECT_EQ(Row.Side, Case.Side);
        EXPECT_EQ(Row.Mag, Case.Mag);
        EXPECT_EQ(Row.Reserve, Case.Reserve);
        EXPECT_EQ(Row.Interval, Case.Interval);
        EXPECT_EQ(Row.BodyDamage, Case.Body);
        EXPECT_EQ(Row.HeadDamage, Case.Head);
        EXPECT_EQ(Row.Reload, Case.Reload);
        EXPECT_EQ(Row.bAuto, Case.bAuto);
        EXPECT_EQ(Row.bLauncher, Case.bLauncher);
    }
    // Spreads and recoil of two rows, and one table for the whole process.
    EXPECT_EQ(KX::PlayerWeapon("garand").Spread, 0.008);
    EXPECT_EQ(KX::PlayerWeapon("garand").AimSpread, 0.0015);
    EXPECT_EQ(KX::PlayerWeapon("mg42").Recoil, 0.05);
    // Comparing addresses proves that both spellings reach the same row, which equal values alone
    // would not show.
    EXPECT_EQ(&KX::PlayerWeapon("MG42"), &KX::PlayerWeapon("mg42"));
}

TEST(KXWeaponTest, SideGunClampsTheChoiceAndCountsEverySideButOneAsAmerican)
{
    // Choices are held between 0 and 3: 7 and the largest int become 3, and -1 becomes 0. Sides 2
    // and -1 get the guns of side 0.
    const struct
    {
        int32 Side;
        int32 Choice;
        const char* Expected;
    } Cases[] = {
        {0, 0, "thompson"}, {0, 1, "garand"}, {0, 2, "bar"},     {0, 3, "bazooka"},
        {1, 0, "mp40"},     {1, 1, "g43"},    {1, 2, "stg44"},   {1, 3, "schreck"},
        {2, 7, "bazooka"},  {1, -1, "mp40"},  {-1, 1, "garand"}, {1, 2147483647, "schreck"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Side << "/" << Case.Choice);
        EXPECT_EQ(KX::SideGun(Case.Side, Case.Choice), FString(Case.Expected));
        // Every choice has a row of its own side.
        EXPECT_EQ(KX::PlayerWeapon(KX::SideGun(Case.Side, Case.Choice)).Side, Case.Side == 1 ? 1 : 0);
    }
}

namespace
{
// A headless world with physics, for the game's line trace.
class KXRayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        // Physics goes in before play begins and before a test adds bodies, so the boxes
        // registered later have a scene to enter.
        KXPhysics::Install(*World);
        World->BeginPlay();
    }

    // A box of HalfM metres round the game point CentreM, on object type Type.
    AActor* AddBox(const FVector& CentreM, double HalfM, ECollisionChannel Type)
    {
        AActor* Host = World->SpawnActor<AActor>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, FName("Box"));
        Host->SetRootComponent(Box);
        // The position goes through UEPoint, so tests can give it in game metres.
        Box->SetWorldTransform(FTransform(KX::UEPoint(CentreM)));
        Box->SetCollisionObjectType(Type);
        Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        // The extent is half the edge in centimetres: 0.5 m becomes 50, giving a box one metre
        // wide.
        Box->SetBoxExtent(FVector(HalfM * 100.0));
        // Registration comes last, so that the body is created with its final place, type and
        // size.
        Box->RegisterComponent();
        return Host;
    }

    // The world owns the actors, so the raw pointers handed out by AddBox hold only while it lives
    // and the actor has not been destroyed.
    std::unique_ptr<UWorld> World;
};
} // namespace

TEST_F(KXRayTest, AMissOrANullWorldGivesTheDefaults)
{
    // The cast gives both list entries the same type, which the braced list needs. A null world
    // must look just like an empty one to the caller.
    for (UWorld* Each : {static_cast<UWorld*>(nullptr), World.get()})
    {
        const KX::FRayHit Hit = KX::Ray(Each, FVector(0, 1, 0), FVector(0, 1, -10), 31u);
        EXPECT_FALSE(Hit.bHit);
        EXPECT_EQ(Hit.Point, FVector(0, 0, 0));
        // On a miss the normal is game up, a usable unit vector instead of zero.
        EXPECT_EQ(Hit.Normal, FVector(0, 1, 0));
        EXPECT_EQ(Hit.Actor, nullptr);
    }
}

TEST_F(KXRayTest, HitsABoxWithGamePointNormalAndActor)
{
    // The centre is at z -5 with half a metre each way, so the near face lies at z -4.5. The ray
    // runs 0.2 and 0.1 m off the centre, so a returned box centre would not pass for the hit
    // point.
    AActor* Wall = AddBox(FVector(0.0, 1.0, -5.0), 0.5, ECC_WorldStatic);
    const KX::FRayHit Hit =
        KX::Ray(World.get(), FVector(0.2, 1.1, 0.0), FVector(0.2, 1.1, -10.0), KX::RAY_WORLD);
    ASSERT_TRUE(Hit.bHit);
    EXPECT_NEAR(Hit.Point.X, 0.2, 1e-6);
    EXPECT_NEAR(Hit.Point.Y, 1.1, 1e-6);
    EXPECT_NEAR(Hit.Point.Z, -4.5, 1e-4);
    // The face toward the shooter points along game +z.
    EXPECT_NEAR(Hit.Normal.X, 0.0, 1e-6);
    EXPECT_NEAR(Hit.Normal.Y, 0.0, 1e-6);
    EXPECT_NEAR(Hit.Normal.Z, 1.0, 1e-6);
    EXPECT_EQ(Hit.Actor, Wall);

    // From the far side along x: the normal points along game +x.
    const KX::FRayHit Side = KX::Ray(World.get(), FVector(3.0, 1.0, -5.0), FVector(-3.0, 1.0, -5.0), 1u);
    ASSERT_TRUE(Side.bHit);
    EXPECT_NEAR(Side.Point.X, 0.5, 1e-4);
    EXPECT_NEAR(Side.Normal.X, 1.0, 1e-6);
}

TEST_F(KXRayTest, EachMaskBitSeesOnlyItsOwnObjectType)
{
    // Pairs each mask bit with the object type it must find; the loop then tries that bit alone
    // and the other four together.
    const struct
    {
        uint32 Bit;
        ECollisionChannel Type;
    } Cases[] = {
        {KX::RAY_WORLD, ECC_WorldStatic},           {KX::RAY_US_AI, ECC_GameTraceChannel1},
        {KX::RAY_US_PERSON, ECC_GameTraceChannel4}, {KX::RAY_GERMAN, ECC_GameTraceChannel2},
        {KX::RAY_VEHICLE, ECC_GameTraceChannel3},
    };
    const FVector From(0.0, 1.0, 0.0);
    const FVector To(0.0, 1.0, -10.0);
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Bit);
        AActor* Body = AddBox(FVector(0.0, 1.0, -4.0), 0.5, Case.Type);
        EXPECT_EQ(KX::Ray(World.get(), From, To, Case.Bit).Actor, Body);
        // The complement is cut to the five known bits, so this asks whether any of the other four
        // also sees the box.
        EXPECT_FALSE(KX::Ray(World.get(), From, To, 31u & ~Case.Bit).bHit);
        // The next box goes to the same spot; if this one stayed, it would answer the other rows'
        // complement mask.
        Body->Destroy();
    }
    // Neither the pawn type nor the bits above the five are seen.
    AddBox(FVector(0.0, 1.0, -4.0), 0.5, ECC_Pawn);
    // The box is in the path and every bit is set, so the miss is due to its type.
    EXPECT_FALSE(KX::Ray(World.get(), From, To, 0xFFFFFFFFu).bHit);
    EXPECT_FALSE(KX::Ray(World.get(), From, To, 0u).bHit);
}

TEST_F(KXRayTest, IgnoresTheGivenActorsAndABodyItStartsInside)
{
    // The three near faces lie at z -7.5, -3.5 and -1.5. Each has its own type but all are in
    // Mask, so what decides the hit is distance and the ignored actors.
    AActor* Far = AddBox(FVector(0.0, 1.0, -8.0), 0.5, ECC_WorldStatic);
    AActor* Near = AddBox(FVector(0.0, 1.0, -4.0), 0.5, ECC_GameTraceChannel2);
    AActor* Nearest = AddBox(FVector(0.0, 1.0, -2.0), 0.5, ECC_GameTraceChannel1);
    const FVector From(0.0, 1.0, 0.0);
    const FVector To(0.0, 1.0, -10.0);
    const uint32 Mask = KX::RAY_WORLD | KX::RAY_GERMAN | KX::RAY_US_AI;
    EXPECT_EQ(KX::Ray(World.get(), From, To, Mask).Actor, Nearest);
    EXPECT_EQ(KX::Ray(World.get(), From, To, Mask, Nearest).Actor, Near);
    // An empty first slot must not stop the second one from being used.
    EXPECT_EQ(KX::Ray(World.get(), From, To, Mask, nullptr, Nearest).Actor, Near);
    EXPECT_EQ(KX::Ray(World.get(), From, To, Mask, Nearest, Near).Actor, Far);
    // A shot from inside the near box passes out of it to the far one.
    EXPECT_EQ(KX::Ray(World.get(), FVector(0.0, 1.0, -4.0), To, Mask & ~KX::RAY_US_AI).Actor, Far);
}

namespace
{
// A headless world with physics and one actor of each game kind, placed at
// known engine points.
class KXActorKindsTest : public KXRayTest
{
protected:
    void SetUp() override
    {
        KXRayTest::SetUp();
        Soldier = World->SpawnActor<AKXSoldier>(FTransform(KX::UEPoint(FVector(1.0, 2.0, 3.0))));
        Person = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FVector(-4.0, 0.9, 5.0))));
        Tank = World->SpawnActor<AKXTank>(FTransform(KX::UEPoint(FVector(9.0, 1.0, 9.0))));
        Animal = World->SpawnActor<AKXAnimal>(FTransform(KX::UEPoint(FVector(7.0, 0.5, -7.0))));
        Truck = World->SpawnActor<AKXTruck>(FTransform(KX::UEPoint(FVector(2.0, 1.5, 2.0))));
        Other = KX::SpawnHost(World.get(), FVector(6.0, 0.25, -1.5), 0.0);
        ASSERT_TRUE(Soldier && Person && Tank && Animal && Truck && Other);
        // Pos is set apart from the actor's location, z 9.5 against 9.0, so that the ground point
        // test can tell which of the two is read. The animal below differs in the same way.
        Tank->Pos = FVector(9.0, 0.0, 9.5);
        Animal->Pos = FVector(7.0, 0.0, -7.25);
    }
    // A director is made only by the test that needs one. It is destroyed while the world still
    // exists, and Inst must be null afterwards so that the next test does not meet an old one.
    void TearDown() override
    {
        if (Director)
            Director->Destroy();
        ASSERT_EQ(AKXGameMode::Inst, nullptr);
    }
    // Time moves in fixed steps of a sixtieth of a second, so 60 frames are one second.
    void Step(int32 Frames)
    {
        for (int32 I = 0; I < Frames; ++I)
            World->Tick(1.0f / 60.0f);
    }

    // These are plain pointers to actors that belong to the world; the fixture does not free them.
    AKXSoldier* Soldier = nullptr;
    AKXPlayer* Person = nullptr;
    AKXTank* Tank = nullptr;
    AKXAnimal* Animal = nullptr;
    AKXTruck* Truck = nullptr;
    AActor* Other = nullptr;
    AKXGameMode* Director = nullptr;
};
} // namespace

TEST_F(KXActorKindsTest, PosOfGivesTheGroundPointOfEachKind)
{
    EXPECT_EQ(KX::PosOf(nullptr), FVector(0, 0, 0));
    // The soldier's actor stands 0.9 m above his ground point: placed at y 2.0, he is reported at
    // 1.1.
    EXPECT_TRUE(KXTest::Near(KX::PosOf(Soldier), FVector(1.0, 1.1, 3.0)));
    // For a person the drop is the capsule's current half height, read here in centimetres and
    // turned into metres, not a fixed number.
    const double HalfM = Person->GetCapsuleComponent()->GetScaledCapsuleHalfHeight() / 100.0;
    EXPECT_TRUE(KXTest::Near(KX::PosOf(Person), FVector(-4.0, 0.9 - HalfM, 5.0)));
    EXPECT_TRUE(KXTest::Near(KX::PosOf(Tank), FVector(9.0, 0.0, 9.5)));
    EXPECT_TRUE(KXTest::Near(KX::PosOf(Animal), FVector(7.0, 0.0, -7.25)));
    // The truck, like the plain host below, is reported at its actor location without any drop.
    EXPECT_TRUE(KXTest::Near(KX::PosOf(Truck), FVector(2.0, 1.5, 2.0)));
    EXPECT_TRUE(KXTest::Near(KX::PosOf(Other), FVector(6.0, 0.25, -1.5)));
    // An actor without a root stands at the engine origin.
    EXPECT_EQ(KX::PosOf(World->SpawnActor<AActor>()), FVector(0, 0, 0));
}

TEST_F(KXActorKindsTest, ACrouchedPersonsPosOfStaysOnTheGround)
{
    AddBox(FVector(-4.0, -0.5, 5.0), 0.5, ECC_WorldStatic); // top face at y 0
    // Dropped from above onto the box; the crouch itself is the movement's.
    UCharacterMovementComponent* Move = Person->GetCharacterMovement();
    // This person has no controller, and without this flag his movement would not run, so he would
    // neither fall nor crouch.
    Move->bRunPhysicsWithNoController = true;
    Move->NavAgentProps.bCanCrouch = true;
    // The start is higher than his standing centre, so he lands by himself and the standing height
    // comes from the movement code.
    Person->SetActorLocation(KX::UEPoint(FVector(-4.0, 1.4, 5.0)));
    // One second leaves time to fall about half a metre and settle.
    Step(60);
    const FVector Standing = KX::PosOf(Person);
    EXPECT_NEAR(Standing.Y, 0.0, 0.03);
    EXPECT_TRUE(KXTest::Near(Standing, Person->Feet(), 1e-9));

    Person->Crouch();
    // Crouch only asks for the change; the movement carries it out on a later tick, so the flag is
    // checked after a few frames.
    Step(3);
    ASSERT_TRUE(Person->bIsCrouched);
    const UCapsuleComponent* Capsule = Person->GetCapsuleComponent();
    const double CentreY = KX::GamePoint(Capsule->GetComponentLocation()).Y;
    // The capsule must really have shrunk, or the comparison with the fixed 0.9 m below would
    // prove nothing.
    ASSERT_LT(Capsule->GetScaledCapsuleHalfHeight(), 89.0);
    const FVector Crouched = KX::PosOf(Person);
    EXPECT_NEAR(Crouched.Y, Standing.Y, 0.03);
    // A fixed drop would sink below the floor: with a half height of 0.6 m, for instance, the
    // centre is at 0.6 and 0.6 - 0.9 gives -0.3.
    EXPECT_GT(std::abs(Crouched.Y - (CentreY - 0.9)), 0.1) << "not 0.9 m below the lowered centre";
    EXPECT_TRUE(KXTest::Near(Crouched, Person->Feet(), 1e-9));
}

TEST_F(KXActorKindsTest, IsAliveReadsEachKindsFlag)
{
    EXPECT_FALSE(KX::IsAlive(nullptr));
    // Trucks and plain actors are never alive to this helper, though they exist.
    EXPECT_FALSE(KX::IsAlive(Truck));
    EXPECT_FALSE(KX::IsAlive(Other));
    // Pointers to the flags let the loop switch each one on and off, so a kind whose starting
    // value happens to fit cannot pass unread.
    const struct
    {
        AActor* Actor;
        bool* Flag;
    } Cases[] = {{Soldier, &Soldier->bAlive},
                 {Person, &Person->bAlive},
                 {Tank, &Tank->bAlive},
                 {Animal, &Animal->bAlive}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Actor->GetClass()->GetName().Std());
        *Case.Flag = true;
        EXPECT_TRUE(KX::IsAlive(Case.Actor));
        *Case.Flag = false;
        EXPECT_FALSE(KX::IsAlive(Case.Actor));
    }
}

TEST_F(KXActorKindsTest, HurtRoutesTheHitByTheKindOfVictim)
{
    // Spawning the director is enough to set Inst, and this is done before the first Hurt.
    Director = World->SpawnActor<AKXGameMode>();
    ASSERT_EQ(AKXGameMode::Inst, Director);
    const FVector At(0.0, 1.0, 0.0);

    // False means that the victim is not a kind that can be hurt: null, a plain actor and a truck.
    EXPECT_FALSE(KX::Hurt(nullptr, 10.0, At, nullptr));
    EXPECT_FALSE(KX::Hurt(Other, 10.0, At, nullptr));
    EXPECT_FALSE(KX::Hurt(Truck, 10.0, At, nullptr));

    const double SoldierHp = Soldier->Hp;
    EXPECT_TRUE(KX::Hurt(Soldier, 10.0, At, Person));
    EXPECT_DOUBLE_EQ(Soldier->Hp, SoldierHp - 10.0);

    const double PersonHp = Person->Hp;
    EXPECT_TRUE(KX::Hurt(Person, 15.0, At, Soldier));
    EXPECT_DOUBLE_EQ(Person->Hp, PersonHp - 15.0);

    const double TankHp = Tank->Hp;
    // The tank accepts the hit and returns true, yet 500 points leave its Hp untouched. The result
    // therefore tells that the hit was routed, not that health was lost.
    EXPECT_TRUE(KX::Hurt(Tank, 500.0, At, Person));
    EXPECT_DOUBLE_EQ(Tank->Hp, TankHp);
    EXPECT_TRUE(Tank->bAlive);

    // Health is read just before the hit, so the check measures the loss and does not depend on
    // the animal's starting value.
    const double AnimalHp = Animal->Hp;
    EXPECT_TRUE(KX::Hurt(Animal, 5.0, At, Person));
    EXPECT_DOUBLE_EQ(Animal->Hp, AnimalHp - 5.0);
}
