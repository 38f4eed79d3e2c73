// The shared helpers: the PCG32 generator against the published algorithm,
// its 24-bit uniform and guarded draws, data-file paths and host actors.

#include "Battle/KXHelpers.h"

#include "Core/Paths.h"
#include "World/Actor.h"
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
    uint64_t State = 0;
    uint64_t Inc = 0;

    uint32_t Next()
    {
        const uint64_t Old = State;
        State = Old * 6364136223846793005ULL + Inc;
        const uint32_t Xorshifted = uint32_t(((Old >> 18u) ^ Old) >> 27u);
        const uint32_t Rot = uint32_t(Old >> 59u);
        return (Xorshifted >> Rot) | (Xorshifted << ((-Rot) & 31u));
    }
    void Seed(uint64_t InitState, uint64_t InitSeq)
    {
        State = 0;
        Inc = (InitSeq << 1u) | 1u;
        Next();
        State += InitState;
        Next();
    }
};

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
    Rng.State = 0;
    Rng.Inc = (54u << 1u) | 1u;
    Rng.Next();
    Rng.State += 42u;
    Rng.Next();
    for (uint32_t Expected : Published)
    {
        EXPECT_EQ(Ref.Next(), Expected);
        EXPECT_EQ(Rng.Next(), Expected);
    }
}

TEST(KXRngTest, StreamsFollowTheReferenceForSeveralSeeds)
{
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
        const double Expected = double(Ref.Next() >> 8u) / 16777216.0;
        ASSERT_EQ(Rng.Uniform(), Expected);
    }
    // A state whose output is all ones (rotation 0, every output bit set).
    KX::FRng AllOnes;
    AllOnes.State = ((uint64(1) << 59u) - 1u) & ~((uint64(1) << 41u) - 1u);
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
        ASSERT_LT(R, 3.0);
        ASSERT_LT(Rng.Below(7u), 7u);
        ASSERT_EQ(Rng.Below(1u), 0u);
    }
    // Below(0) is refused without a division by zero, and still draws.
    KX::FRng Zero(5u);
    KX::FRng Twin(5u);
    EXPECT_EQ(Zero.Below(0u), 0u);
    Twin.Next();
    EXPECT_EQ(Zero.State, Twin.State);

    // State 0 gives output 0, so u1 = 0: the log is clamped at 1e-9.
    KX::FRng Gauss;
    Gauss.State = 0;
    KX::FRng Second = Gauss;
    Second.Next();
    const double U2 = Second.Uniform();
    const double Value = Gauss.Gauss();
    EXPECT_TRUE(std::isfinite(Value));
    EXPECT_DOUBLE_EQ(Value, std::sqrt(-2.0 * std::log(1e-9)) * std::cos(2.0 * 3.14159265358979323846 * U2));
}

TEST(KXRngTest, SharedGeneratorIsOneInstance)
{
    KX::FRng& First = KX::Rng();
    KX::FRng& Again = KX::Rng();
    EXPECT_EQ(&First, &Again);
    EXPECT_EQ(First.Inc, 0x280af6fdeecf029fULL);
}

TEST(KXRawPathTest, JoinsContentRawAndTheRelativePathWithOneSeparator)
{
    const char* Env = std::getenv("KX_CONTENT_DIR");
    if (Env && *Env)
        GTEST_SKIP() << "KX_CONTENT_DIR overrides the content folder";
    FPaths::SetProjectContentDir("/tmp/kx-content/");
    EXPECT_EQ(KX::RawPath("models/rifle.mesh"), FString("/tmp/kx-content/Raw/models/rifle.mesh"));
    EXPECT_EQ(KX::RawPath("/sounds/shot.wav"), FString("/tmp/kx-content/Raw/sounds/shot.wav"));
    FPaths::SetProjectContentDir("/tmp/kx-content");
    EXPECT_EQ(KX::RawPath("textures/sky_park.jpg"), FString("/tmp/kx-content/Raw/textures/sky_park.jpg"));
    // A relative content folder is made absolute.
    FPaths::SetProjectContentDir("kx-rel/Content/");
    const FString Rel = KX::RawPath("models/poses.json");
    EXPECT_TRUE(Rel.StartsWith("/"));
    EXPECT_TRUE(Rel.EndsWith("kx-rel/Content/Raw/models/poses.json"));
    FPaths::SetProjectContentDir("");
}

TEST(KXSpawnHostTest, PlacesAMovableRootAtTheGamePointTurnedByTheYaw)
{
    EXPECT_EQ(KX::SpawnHost(nullptr, FVector(1.0, 2.0, 3.0), 0.0), nullptr);

    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    AActor* Host = KX::SpawnHost(World.get(), FVector(1.0, 2.0, 3.0), 0.5);
    ASSERT_NE(Host, nullptr);
    USceneComponent* Root = Host->GetRootComponent();
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->GetName(), FString("Root"));
    EXPECT_TRUE(Root->IsRegistered());
    EXPECT_EQ(Root->GetMobility(), EComponentMobility::Movable);
    EXPECT_TRUE(Host->GetActorLocation().Equals(FVector(-300.0, 100.0, 200.0), 1e-9));
    // Engine yaw is the negated game yaw: game facing (-sin a, 0, -cos a)
    // is engine (cos a, -sin a, 0).
    const FVector Forward = Host->GetActorForwardVector();
    EXPECT_TRUE(Forward.Equals(FVector(std::cos(0.5), -std::sin(0.5), 0.0), 1e-9));

    // Two hosts at the same point both spawn.
    EXPECT_NE(KX::SpawnHost(World.get(), FVector(1.0, 2.0, 3.0), 0.0), nullptr);
}
