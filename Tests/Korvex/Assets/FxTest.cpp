// The battle's visual effects on a headless world of their own: the rings
// that recycle their oldest slot, particles and tracers ageing out, the
// fireball's growth and end, smoke that follows (and leaves with) its actor,
// the snow's wrap, and a dedicated server that draws nothing and keeps no
// fireballs.

#include "Assets/KXBasis.h"
#include "Assets/KXFx.h"
#include "Assets/KXMaterials.h"
#include "Battle/KXHelpers.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double Pi = 3.14159265358979323846;
constexpr double Near = 1e-6;

// Unused slots are not removed from a pool. They sit 100000 engine units (1 km) down at a scale of
// 0.0001, so the instance count stays fixed and the tests count parked slots to learn how many are
// drawn.
bool IsParked(const FTransform& T)
{
    return T.GetLocation().Equals(FVector(0.0, 0.0, -100000.0), 1e-6) &&
           T.GetScale3D().Equals(FVector(0.0001), 1e-9);
}

int32 CountParked(const UInstancedStaticMeshComponent* Pool)
{
    int32 Parked = 0;
    for (const FTransform& T : Pool->GetInstanceTransforms())
        Parked += IsParked(T) ? 1 : 0;
    return Parked;
}

// Every base material as one that declares the parameters the effects set,
// so the tests do not hang on the shipped material files.
UObject* LoadEffectsMaterial(const FString& AssetPath)
{
    (void)AssetPath;
    // Built on the first call and handed back for every path after that, so whatever asset the
    // effects ask for resolves to this one material.
    static UMaterial* const Material = []
    {
        FMaterialDefinition Definition;
        for (const char* Name : {"Glow", "Opacity", "Rough", "Metal", "Spec"})
        {
            FMaterialParameter Parameter;
            Parameter.Name = Name;
            // A default of 1 differs from the values a test expects after a fade, such as the
            // fireball's opacity of 0.5, so a parameter that was never set shows up.
            Parameter.Scalar = 1.0f;
            Definition.Parameters.Add(Parameter);
        }
        FMaterialParameter Color;
        Color.Name = "Color";
        Color.Type = EMaterialParameterType::Vector;
        Definition.Parameters.Add(Color);
        Definition.SurfaceCode = "void Surface(inout FSurface S) {}";
        return UMaterial::CreateFromDefinition("KX_FxTest", Definition);
    }();
    return Material;
}

// Counts the components of type T that the actor owns. The host may already own some before a test
// acts, so compare counts from before and after unless the starting number is known to be zero.
template <typename T> int32 CountLive(const AActor* Actor)
{
    TArray<T*> Found;
    Actor->GetComponents(Found);
    return Found.Num();
}

// Gives each test a standalone world and an initialised Fx. Fx keeps plain pointers to components
// living in World, so a test must not follow them once that world is replaced or reset.
class FxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The loader has to be in place before Start, because Init already creates materials:
        // FlashMat and TraceMat are set as soon as it returns.
        KX::Detail::SetMaterialLoader(&LoadEffectsMaterial);
        Start(NM_Standalone);
    }
    void TearDown() override
    {
        World.reset();
        KX::Detail::SetMaterialLoader(nullptr);
    }

    // Can be called again inside a test to change the net mode, as the dedicated server test does.
    void Start(ENetMode Mode)
    {
        FWorldInit Init;
        Init.NetMode = Mode;
        World = UWorld::CreateWorld(Init);
        // A blank value drops the rings, cursors and component pointers of an earlier world, so
        // slot numbers start from 0 again.
        Fx = FKXFx();
        Fx.Init(World.get(), nullptr);
        ASSERT_TRUE(Fx.IsReady());
    }

    // For tests where the camera does not matter: it stays at the origin, unrotated. The snow test
    // passes its own camera position to Fx.Step.
    void Step(double Dt) { Fx.Step(Dt, FQuat::Identity, FVector::ZeroVector); }

    std::unique_ptr<UWorld> World;
    FKXFx Fx;
};

TEST_F(FxTest, InitMakesParkedPoolsAndHiddenRings)
{
    ASSERT_NE(Fx.ChipPool, nullptr);
    ASSERT_NE(Fx.SpritePool, nullptr);
    ASSERT_NE(Fx.TracePool, nullptr);
    EXPECT_EQ(Fx.SnowPool, nullptr);
    EXPECT_NE(Fx.FlashMat, nullptr);
    EXPECT_NE(Fx.TraceMat, nullptr);
    EXPECT_TRUE(Fx.IsDrawn());

    struct FCase
    {
        const UInstancedStaticMeshComponent* Pool;
        int32 Count;
        // Custom data floats per instance: chips carry a linear RGB colour in 0 to 2, sprites add
        // their opacity in 3, and tracers need none.
        int32 Floats;
    };
    for (const FCase& Case :
         {FCase{Fx.ChipPool, 500, 3}, FCase{Fx.SpritePool, 500, 4}, FCase{Fx.TracePool, 48, 0}})
    {
        EXPECT_EQ(Case.Pool->GetInstanceCount(), Case.Count);
        EXPECT_EQ(Case.Pool->NumCustomDataFloats, Case.Floats);
        EXPECT_EQ(CountParked(Case.Pool), Case.Count);
    }
    EXPECT_EQ(Fx.Chips.Num(), 500);
    EXPECT_EQ(Fx.Sprites.Num(), 500);
    EXPECT_EQ(Fx.Traces.Num(), 48);
    // A life of zero or less marks a free slot, so the first Step has nothing to draw.
    for (const FKXFx::FSprite& Sprite : Fx.Sprites)
        EXPECT_LE(Sprite.Life, 0.0);
}

TEST(FxBeforeInit, IgnoresEveryRequest)
{
    FKXFx Fx;
    Fx.Init(nullptr, nullptr); // no world: no host, so it stays unset
    Fx.Dust(FVector::ZeroVector, FLinearColor::White, 1.0, 10);
    Fx.Puff(FVector::ZeroVector, FVector(0, 1, 0), FLinearColor::White, 10);
    Fx.Tracer(FVector::ZeroVector, FVector(10, 0, 0));
    Fx.Blast(FVector::ZeroVector);
    Fx.EnableSnow();
    Fx.Step(0.1, FQuat::Identity, FVector::ZeroVector);
    EXPECT_FALSE(Fx.IsReady());
    EXPECT_EQ(Fx.Sprites.Num(), 0);
    EXPECT_EQ(Fx.Chips.Num(), 0);
    EXPECT_EQ(Fx.Traces.Num(), 0);
    EXPECT_EQ(Fx.Fireballs.Num(), 0);
    EXPECT_EQ(Fx.SnowPool, nullptr);
}

// No Step runs here, so positions are still exactly the spawn points and can be compared without a
// tolerance. Each cursor names the next slot to write, which in a full ring is the oldest: 500
// writes bring it back to 0, and one more replaces slot 0 and leaves 1.
TEST_F(FxTest, RingsRecycleTheirOldestSlot)
{
    const FVector First(1, 2, 3);
    const FVector Later(-4, 5, -6);

    Fx.Dust(First, FLinearColor::White, 1.0, 500);
    EXPECT_EQ(Fx.NextSprite, 0);
    Fx.Dust(Later, FLinearColor::White, 1.0, 1); // the 501st overwrites the first
    EXPECT_EQ(Fx.NextSprite, 1);
    EXPECT_EQ(Fx.Sprites[0].Pos, Later);
    EXPECT_EQ(Fx.Sprites[1].Pos, First);

    Fx.Puff(First, FVector(0, 1, 0), FLinearColor::White, 500);
    Fx.Puff(Later, FVector(0, 1, 0), FLinearColor::White, 2);
    EXPECT_EQ(Fx.NextChip, 2);
    EXPECT_EQ(Fx.Chips[1].Pos, Later);
    EXPECT_EQ(Fx.Chips[2].Pos, First);

    for (int32 I = 0; I < 48; ++I)
        Fx.Tracer(FVector(0, 0, 0), FVector(0, 0, 10));
    // Shot 49 lands in slot 0 of 48. Game +X is engine +Y and game +Z is engine -X, at 100 units
    // per metre, so the midpoints read 1000 and -500.
    Fx.Tracer(FVector(0, 0, 0), FVector(20, 0, 0));
    EXPECT_EQ(Fx.NextTrace, 1);
    EXPECT_NEAR(Fx.Traces[0].Xform.GetLocation().Y, 1000.0, Near); // midpoint x = 10 m
    EXPECT_NEAR(Fx.Traces[1].Xform.GetLocation().X, -500.0, Near); // midpoint z = 5 m
}

// Size, speed and drag vary from sprite to sprite, so they are checked as ranges. With Size 2,
// sprites measure 1.6 to 3.4 and start at 1.2 to 4.8 metres per second.
TEST_F(FxTest, DustStartsAsSpecifiedAndFadesOut)
{
    const double Size = 2.0;
    Fx.Dust(FVector(0, 1, 0), FLinearColor(0.5f, 1.0f, 0.0f, 1.0f), Size, 20);
    for (int32 I = 0; I < 20; ++I)
    {
        const FKXFx::FSprite& S = Fx.Sprites[I];
        EXPECT_DOUBLE_EQ(S.Life, 1.2);
        EXPECT_GE(S.Drag, 2.0);
        EXPECT_LT(S.Drag, 3.0);
        EXPECT_GE(S.Size, 0.8 * Size);
        EXPECT_LT(S.Size, 1.7 * Size);
        EXPECT_GT(S.Vel.Y, 0.0); // upward-biased
        const double Speed = S.Vel.Size();
        EXPECT_GE(Speed, 0.6 * Size - Near);
        EXPECT_LT(Speed, 2.4 * Size + Near);
        // Colours come in as sRGB: ((0.5 + 0.055) / 1.055)^2.4 is about 0.2140, while 1 stays 1.
        EXPECT_NEAR(S.Color.R, 0.2140, 1e-4); // stored linear
        EXPECT_FLOAT_EQ(S.Color.G, 1.0f);
    }

    Step(0.6); // halfway: alpha 0.75 * 0.5, scale between 0.35 and 1 of Size
    const FKXFx::FSprite& S = Fx.Sprites[0];
    EXPECT_NEAR(Fx.SpritePool->GetCustomDataValue(0, 3), 0.375, 1e-6);
    EXPECT_NEAR(Fx.SpritePool->GetCustomDataValue(0, 0), S.Color.R, 1e-7);
    EXPECT_NEAR(Fx.SpritePool->GetInstanceTransforms()[0].GetScale3D().X, S.Size * (0.35 + 0.65 * 0.5), 1e-9);
    EXPECT_EQ(CountParked(Fx.SpritePool), 480);

    // Whether a sprite is drawn depends on its life at the start of the frame. Here 0.6 is left,
    // so it is drawn even though the step takes it to -0.1; the next step finds it spent and parks
    // it.
    Step(0.7);
    EXPECT_EQ(CountParked(Fx.SpritePool), 480); // drawn for their last frame...
    Step(0.01);
    EXPECT_EQ(CountParked(Fx.SpritePool), 500); // ...then parked
}

// Unclamped, the damping factor would be 1 - 20 * 0.1 = -1 and the sprite would fly backwards at
// 3. It stops at 0 instead. Pos stays put as well, which shows that velocity is damped before the
// position moves; the other order would give x = 1.3.
TEST_F(FxTest, SpriteWithHeavyDragStopsInsteadOfReversing)
{
    Fx.Dust(FVector::ZeroVector, FLinearColor::White, 1.0, 1);
    FKXFx::FSprite& S = Fx.Sprites[0];
    S.Pos = FVector(1, 1, 1);
    S.Vel = FVector(3, 0, 0);
    S.Accel = FVector::ZeroVector;
    S.Drag = 20.0; // Drag * Dt = 2
    Step(0.1);
    EXPECT_EQ(S.Vel, FVector::ZeroVector);
    EXPECT_EQ(S.Pos, FVector(1, 1, 1));
}

TEST_F(FxTest, ChipsFallUnderTheirGravityAndAgeOut)
{
    Fx.Puff(FVector::ZeroVector, FVector::ZeroVector, FLinearColor(1.0f, 0.5f, 0.0f, 1.0f), 40);
    for (int32 I = 0; I < 40; ++I) // a zero normal throws them around straight up
        EXPECT_GT(Fx.Chips[I].Vel.Y, 0.0);

    // Known values replace the varying ones. Gravity of 14 gives a velocity of -14 * 0.1 = -1.4,
    // and the new velocity then moves the chip by -1.4 * 0.1 = -0.14. Moving first would leave Y
    // at 2.
    FKXFx::FChip& Chip = Fx.Chips[0];
    Chip.Pos = FVector(0, 2, 0);
    Chip.Vel = FVector(1, 0, 0);
    Step(0.1);
    EXPECT_NEAR(Chip.Vel.Y, -1.4, Near);
    EXPECT_NEAR(Chip.Pos.X, 0.1, Near);
    EXPECT_NEAR(Chip.Pos.Y, 2.0 - 0.14, Near);
    const FTransform& Drawn = Fx.ChipPool->GetInstanceTransforms()[0];
    EXPECT_TRUE(Drawn.GetLocation().Equals(KX::UEPoint(Chip.Pos), 1e-6));
    EXPECT_NEAR(Drawn.GetScale3D().X, Chip.Size, Near);
    EXPECT_NEAR(Fx.ChipPool->GetCustomDataValue(0, 0), 1.0, 1e-6);
    EXPECT_NEAR(Fx.ChipPool->GetCustomDataValue(0, 1), 0.2140, 1e-4);
    EXPECT_NEAR(Fx.ChipPool->GetCustomDataValue(0, 2), 0.0, 1e-6);

    Step(0.55); // life 0.6 runs out: drawn this frame, parked the next
    Step(0.01);
    EXPECT_EQ(CountParked(Fx.ChipPool), 500);
}

// Shots shorter than 0.6 m take no slot, and exactly 0.6 m still counts. Every comparison with NaN
// is false, so the length test must accept only what is proven long enough rather than reject what
// is proven short.
TEST_F(FxTest, TracersSpanTheShotAndShowForTheirLife)
{
    struct FCase
    {
        const char* Name;
        FVector From;
        FVector To;
        bool bDrawn;
    };
    const FCase Cases[] = {
        {"exactly 0.6 m", FVector(0, 0, 0), FVector(0.6, 0, 0), true},
        {"0.59 m", FVector(0, 0, 0), FVector(0.59, 0, 0), false},
        {"vertical shot", FVector(1, 0, 1), FVector(1, 30, 1), true},
        {"NaN point", FVector(0, 0, 0), FVector(std::nan(""), 0, 0), false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const int32 Before = Fx.NextTrace;
        Fx.Tracer(Case.From, Case.To);
        // The cursor moves only for an accepted shot, so it tells whether a tracer was recorded.
        // Two of the four cases are, leaving 48 - 2 = 46 slots parked below.
        ASSERT_EQ(Fx.NextTrace != Before, Case.bDrawn);
        if (!Case.bDrawn)
            continue;
        const FKXFx::FTrace& Trace = Fx.Traces[Before];
        const double Length = (Case.To - Case.From).Size();
        EXPECT_DOUBLE_EQ(Trace.Life, 0.05);
        EXPECT_NEAR(Trace.Xform.GetScale3D().X, Length, 1e-9);
        EXPECT_NEAR(Trace.Xform.GetScale3D().Y, 0.035, 1e-9);
        EXPECT_NEAR(Trace.Xform.GetScale3D().Z, 0.035, 1e-9);
        EXPECT_TRUE(Trace.Xform.GetLocation().Equals(KX::UEPoint((Case.From + Case.To) * 0.5), 1e-6));
        // The box's long axis (engine X) lies along the shot, either way round.
        const FVector Along = Trace.Xform.GetRotation().RotateVector(FVector(1, 0, 0));
        const FVector Shot = KX::UEDir((Case.To - Case.From) / Length);
        EXPECT_NEAR(std::abs(Along | Shot), 1.0, 1e-6);
    }

    Step(0.03);
    EXPECT_EQ(CountParked(Fx.TracePool), 46);
    EXPECT_TRUE(Fx.TracePool->GetInstanceTransforms()[0].Equals(Fx.Traces[0].Xform, 1e-9));
    Step(0.03); // life 0.02 left at the frame's start: drawn once more
    EXPECT_EQ(CountParked(Fx.TracePool), 46);
    Step(0.01);
    EXPECT_EQ(CountParked(Fx.TracePool), 48);
}

TEST_F(FxTest, BlastGrowsFadesAndLeavesWithItsLight)
{
    Fx.Blast(FVector(2, 0, 3));
    ASSERT_EQ(Fx.Fireballs.Num(), 1);
    // A copy, because the array entry is gone after the last step while the component pointers are
    // still needed for the IsValid checks.
    const FKXFx::FFireball Ball = Fx.Fireballs[0];
    ASSERT_NE(Ball.Sphere, nullptr);
    ASSERT_NE(Ball.Light, nullptr);
    EXPECT_NEAR(Ball.Sphere->GetComponentScale().X, 0.3, Near);
    EXPECT_TRUE(Ball.Sphere->GetComponentLocation().Equals(KX::UEPoint(FVector(2, 0.5, 3)), 1e-6));
    EXPECT_NEAR(Ball.Light->GetIntensity(), 8.0 * Pi, 1e-4);
    EXPECT_TRUE(Ball.Light->IsUsingAbsoluteScale());
    // One blast also throws 40 chips and 14 dust sprites into the shared rings.
    EXPECT_EQ(Fx.NextChip, 40);
    EXPECT_EQ(Fx.NextSprite, 14);

    // b is the share of the 0.28 s life that remains. The sphere's scale is (1 - b^3) * 5.2 + 0.3,
    // here 4.85, so it grows fast at first and then slows; opacity and light fall in proportion to
    // b.
    Step(0.14); // half way: b = 0.5
    EXPECT_NEAR(Ball.Sphere->GetComponentScale().X, (1.0 - 0.125) * 5.2 + 0.3, 1e-9);
    float Opacity = -1.0f;
    EXPECT_TRUE(Ball.Mat->GetScalarParameterValue("Opacity", Opacity));
    EXPECT_NEAR(Opacity, 0.5, 1e-6);
    EXPECT_NEAR(Ball.Light->GetIntensity(), 4.0 * Pi, 1e-4);
    EXPECT_NEAR(Ball.Light->GetComponentScale().X, 1.0, Near); // not grown with the sphere

    // 0.29 s in total exceeds the life. Unlike particles, a fireball gets no last frame: the step
    // in which it expires removes the entry and destroys both components.
    Step(0.15);
    EXPECT_EQ(Fx.Fireballs.Num(), 0);
    EXPECT_FALSE(IsValid(Ball.Sphere));
    EXPECT_FALSE(IsValid(Ball.Light));
}

TEST_F(FxTest, FireballsStayBoundedWhenNeverStepped)
{
    // A client without a local person records blasts but never steps them.
    for (int32 I = 0; I < 200; ++I)
        Fx.Blast(FVector(I, 0, 0));
    EXPECT_EQ(Fx.Fireballs.Num(), FKXFx::MaxFireballs);
    EXPECT_EQ(CountLive<UPointLightComponent>(Fx.Host), FKXFx::MaxFireballs);
    // The newest are the ones kept.
    EXPECT_NEAR(Fx.Fireballs.Last().Sphere->GetComponentLocation().Y, 19900.0, Near);
    EXPECT_NEAR(Fx.Fireballs[0].Sphere->GetComponentLocation().Y, 100.0 * (200 - FKXFx::MaxFireballs), Near);
}

TEST_F(FxTest, DedicatedServerRecordsParticlesButDrawsNothing)
{
    Start(NM_DedicatedServer);
    EXPECT_FALSE(Fx.IsDrawn());
    // Taken after Init, since the host already owns the pools by then.
    const int32 LightsBefore = CountLive<UPointLightComponent>(Fx.Host);
    const int32 MeshesBefore = CountLive<UStaticMeshComponent>(Fx.Host);
    for (int32 I = 0; I < 1000; ++I)
        Fx.Blast(FVector(0, 0, I));
    EXPECT_EQ(Fx.Fireballs.Num(), 0);
    EXPECT_EQ(CountLive<UPointLightComponent>(Fx.Host), LightsBefore);
    EXPECT_EQ(CountLive<UStaticMeshComponent>(Fx.Host), MeshesBefore);
    EXPECT_GT(Fx.Sprites[0].Life, 0.0); // recorded
    EXPECT_GT(Fx.Chips[0].Life, 0.0);

    // The tracer lives 0.05 s, so after 0.02 s it is still live. Its pool is parked because
    // nothing is drawn, not because it aged out.
    Fx.Tracer(FVector::ZeroVector, FVector(0, 0, 5));
    Step(0.02);
    EXPECT_EQ(CountParked(Fx.ChipPool), 500);
    EXPECT_EQ(CountParked(Fx.SpritePool), 500);
    EXPECT_EQ(CountParked(Fx.TracePool), 48);
}

TEST_F(FxTest, SmokeFollowsItsActorAndCarriesFractionalPuffs)
{
    AActor* Tank = KX::SpawnHost(World.get(), FVector(2, 0, 3), Pi / 2);
    FKXSmokeSource Source;
    Source.Actor = Tank;
    Source.Offset = FVector(1, 2, 0);
    Source.Size = 2.0;
    // Each 0.1 s frame adds 1.2 / 7, about 0.171. Frame 6 reaches 1.029 and emits a puff, keeping
    // 0.029; frame 12 emits again and keeps 0.057. Had the remainder been thrown away, Accum would
    // end at 0.
    Source.Rate = 12.0 / 7.0;
    Fx.Smokes.Add(Source);

    std::vector<int32> PuffFrames;
    for (int32 Frame = 1; Frame <= 12; ++Frame)
    {
        const int32 Before = Fx.NextSprite;
        Step(0.1);
        if (Fx.NextSprite != Before)
            PuffFrames.push_back(Frame);
    }
    EXPECT_EQ(PuffFrames, (std::vector<int32>{6, 12}));
    EXPECT_NEAR(Fx.Smokes[0].Accum, 12 * 1.2 / 7.0 - 2.0, 1e-9);

    // Spawned in the actor's frame: yaw pi/2 turns the offset's x onto -z.
    Fx.Smokes[0].Accum = 0.99;
    // Read before the step, which moves the cursor. The 0.01 s frame adds about 0.017 to 0.99,
    // just enough for one puff.
    const int32 Slot = Fx.NextSprite;
    Step(0.01);
    const FKXFx::FSprite& Puff = Fx.Sprites[Slot];
    ASSERT_DOUBLE_EQ(Puff.MaxLife, 3.5);
    // Puffs are emitted before sprites advance within the same Step, so the first move is taken
    // back. The offset (1, 2, 0) turns into (0, 2, -1), and added to the actor's (2, 0, 3) gives
    // (2, 2, 2).
    const FVector Born = Puff.Pos - Puff.Vel * 0.01; // it moved for its first frame
    EXPECT_NEAR(Born.X, 2.0, 1e-3);
    EXPECT_NEAR(Born.Y, 2.0, 1e-3);
    EXPECT_NEAR(Born.Z, 2.0, 1e-3);
    EXPECT_GE(Puff.Size, 3.0);
    EXPECT_LT(Puff.Size, 7.0);
}

TEST_F(FxTest, SmokeSourceLeavesWithItsActorAndHugeRatesStayBounded)
{
    AActor* Gone = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
    AActor* Kept = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
    FKXSmokeSource Source;
    Source.Actor = Gone;
    Source.Rate = 1.0;
    Fx.Smokes.Add(Source);
    Source.Actor = Kept;
    Source.Rate = 1e15; // would never finish its loop unbounded
    Fx.Smokes.Add(Source);

    Gone->Destroy();
    Step(1.0);
    ASSERT_EQ(Fx.Smokes.Num(), 1);
    EXPECT_EQ(Fx.Smokes[0].Actor.Get(), Kept);
    // The excess is discarded, not carried over; otherwise every later frame would emit a full
    // ring again.
    EXPECT_LT(Fx.Smokes[0].Accum, 1.0);
    // The kept source is capped at 500 puffs, one full lap of the ring. A puff from the destroyed
    // actor, due after 1 s at rate 1, would have left the cursor at 1.
    EXPECT_EQ(Fx.NextSprite, 0); // a whole ring's worth
}

TEST_F(FxTest, SnowWrapsAroundTheCamera)
{
    Fx.EnableSnow();
    UInstancedStaticMeshComponent* Pool = Fx.SnowPool;
    ASSERT_NE(Pool, nullptr);
    // Asking twice is harmless: the pool is kept and no flakes are added.
    Fx.EnableSnow();
    EXPECT_EQ(Fx.SnowPool, Pool);
    EXPECT_EQ(Pool->GetInstanceCount(), 1400);
    for (int32 I = 0; I < 1400; ++I)
    {
        const FVector& V = Fx.SnowVel[I];
        EXPECT_LT(V.Y, 0.0);
        EXPECT_GT(V.X, 0.0);
        EXPECT_GE(V.Size(), 1.6 - Near);
        EXPECT_LT(V.Size(), 2.6 + Near);
    }

    // The flake falls from -0.1 to -0.3, below the snow volume, and reappears 13.5 m higher.
    Fx.SnowPos[0] = FVector(0, -0.1, 0);
    Fx.SnowVel[0] = FVector(0, -1, 0);
    Step(0.2);
    EXPECT_NEAR(Fx.SnowPos[0].Y, 13.2, 1e-9);

    // A zero time step holds the flakes still, so only the camera changes what is shown.
    Fx.Step(0.0, FQuat::Identity, FVector(3, 0, -7));
    // Copied, because the next Step rewrites the pool's transforms.
    const TArray<FTransform> Here = Pool->GetInstanceTransforms();
    // The flakes repeat every 56 m, 28 to each side of the camera. Moving the camera by exactly
    // one period in X and Z must therefore show the same pattern, shifted by that amount.
    Fx.Step(0.0, FQuat::Identity, FVector(3 + 56, 0, -7 - 56));
    const TArray<FTransform>& There = Pool->GetInstanceTransforms();
    for (int32 I = 0; I < 1400; ++I)
    {
        const FVector Shown = KX::GamePoint(Here[I].GetLocation());
        EXPECT_LE(std::abs(Shown.X - 3.0), 28.0 + Near);
        EXPECT_LE(std::abs(Shown.Z + 7.0), 28.0 + Near);
        const FVector Moved = KX::GamePoint(There[I].GetLocation()) - Shown;
        EXPECT_NEAR(Moved.X, 56.0, 1e-6);
        EXPECT_NEAR(Moved.Y, 0.0, 1e-9);
        EXPECT_NEAR(Moved.Z, -56.0, 1e-6);
    }
}

TEST_F(FxTest, StepStopsOnceTheHostIsGone)
{
    Fx.Dust(FVector::ZeroVector, FLinearColor::White, 1.0, 3);
    Fx.Host->Destroy();
    EXPECT_FALSE(Fx.IsReady());
    Step(0.1);
    Fx.Blast(FVector::ZeroVector);
    // Still the full starting life: without its host, Step returns before it ages anything.
    EXPECT_DOUBLE_EQ(Fx.Sprites[0].Life, 1.2);
    EXPECT_EQ(Fx.Fireballs.Num(), 0);
}
} // namespace
