// The soldier figure on a headless world: its components and shown mesh,
// the walk, standing, flinch, throw and flash motions at a few times, the
// pose written to the engine, and the muzzle in game space.

#include "Assets/KXSoldierModel.h"

#include "Assets/KXBasis.h"
#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Battle/KXHelpers.h"
#include "Core/Paths.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"
#include "World/World.h"

#include "Engine/TestSupport.h"
#include "Engine/WorldFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
constexpr double PI = 3.14159265358979323846;

// The game-space direction of an engine axis.
FVector GameAxis(const FVector& EngineAxis)
{
    // Lets the tests state directions in game terms, where the front is -Z, up is +Y and right is
    // +X, while the components report engine axes.
    return KX::GameDir(EngineAxis);
}

// Gives the expected rotation for angles in radians, built through the game's own basis, so Apply
// is checked against a separate path. The translation is zero because only the rotation is used.
FQuat GameRotation(double Pitch, double Yaw, double Roll)
{
    // Yaw about Y after pitch about X after roll about Z: the game's Euler order.
    return KX::FBasis::Euler(FVector(Pitch, Yaw, Roll)).ToUE(FVector::ZeroVector).GetRotation();
}

// Gives each test a new world with one host actor at the origin, facing yaw 0, so engine positions
// relative to the host can be worked out from the figure's offset alone.
class FSoldierModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
    }
    // Host lives in this world and is not to be used after the reset. Figures local to a test are
    // already out of scope by then.
    void TearDown() override { World.reset(); }

    // A figure of the fallback boxes (the test names no model files).
    void BuildFigure(FKXSoldierModel& Model, const FString& Pose, bool bFiring,
                     const FVector& Offset = FVector::ZeroVector, USceneComponent* Parent = nullptr)
    {
        // With a null Parent the figure attaches to the host's root component.
        Model.Build(Host, Parent, Offset, nullptr, nullptr, "us_figtest", Pose, bFiring);
    }
    // A missing component counts as not shown, so a failed build shows up as a failed expectation
    // and not as a crash.
    static bool Shows(const UStaticMeshComponent* Mesh) { return Mesh && Mesh->IsVisible(); }

    std::unique_ptr<UWorld> World;
    AActor* Host = nullptr;
};

TEST_F(FSoldierModelTest, BuildMakesTheComponentTree)
{
    // A separate mount below the host's root lets the test tell an explicit parent from the
    // default one.
    USceneComponent* Mount = NewObject<USceneComponent>(Host);
    Mount->AttachToComponent(Host->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
    Mount->RegisterComponent();

    UStaticMeshComponent* Ready = nullptr;
    {
        // A figure that goes out of scope leaves its components to the owner.
        FKXSoldierModel Model;
        BuildFigure(Model, "aim", false, FVector(1.0, 2.0, 3.0), Mount);
        // Asserted because everything below dereferences these pointers.
        ASSERT_TRUE(Model.Root && Model.Body && Model.ReadyMesh && Model.PoseMesh && Model.Flash);
        EXPECT_EQ(Model.Root->GetAttachParent(), Mount);
        EXPECT_EQ(Model.Body->GetAttachParent(), Model.Root);
        for (UStaticMeshComponent* Part : {Model.ReadyMesh, Model.PoseMesh, Model.Flash})
        {
            EXPECT_EQ(Part->GetAttachParent(), Model.Body);
            EXPECT_EQ(Part->GetOwner(), Host);
            EXPECT_TRUE(Part->IsRegistered());
        }
        // Mesh names are the figure, an underscore, and then "ready" or the pose. Comparing
        // pointers works because ModelMesh returns one cached mesh per name in any letter case.
        EXPECT_EQ(Model.ReadyMesh->GetStaticMesh(), KX::ModelMesh("us_figtest_ready"));
        EXPECT_EQ(Model.PoseMesh->GetStaticMesh(), KX::ModelMesh("US_FIGTEST_AIM"));
        // Both are fallback boxes of the same shape, but each is cached under its own name, so a
        // figure using one mesh for both parts would be caught.
        EXPECT_NE(Model.ReadyMesh->GetStaticMesh(), Model.PoseMesh->GetStaticMesh());
        EXPECT_EQ(Model.Flash->GetStaticMesh(), KX::SphereMesh(0.11, 12, 6));
        EXPECT_TRUE(Model.ReadyMesh->CastShadow);
        EXPECT_FALSE(Model.Flash->CastShadow);
        EXPECT_FALSE(Model.Flash->IsVisible());
        // The flash: the sphere stretched along the forward axis at the muzzle.
        EXPECT_TRUE(KXTest::Near(Model.Flash->GetRelativeScale3D(), FVector(2.0, 0.8, 0.8)));
        EXPECT_TRUE(KXTest::Near(Model.Flash->GetRelativeLocation(), KX::UEPoint(Model.Muzzle)));
        Ready = Model.ReadyMesh;
    }
    // The components belong to the host actor, so the figure's destructor must leave them alive
    // and listed there.
    EXPECT_TRUE(IsValid(Ready));
    EXPECT_TRUE(Host->GetComponents().Contains(Ready));

    FKXSoldierModel OnRoot;
    BuildFigure(OnRoot, "aim", false);
    EXPECT_EQ(OnRoot.Root->GetAttachParent(), Host->GetRootComponent());
}

// The build's parameters, not the fields of the same meaning, decide what the
// new figure stores and shows, whatever those fields held before.
TEST_F(FSoldierModelTest, BuildTakesItsArgumentsNotTheFieldsOfTheSameName)
{
    struct FCase
    {
        bool bFieldBefore;
        bool bRequested;
    };
    // Every pairing of old field and requested value is tried, since a build that read the field
    // by mistake would still pass whenever the two agree.
    for (const FCase Case : {FCase{false, false}, FCase{false, true}, FCase{true, false}, FCase{true, true}})
    {
        SCOPED_TRACE(testing::Message()
                     << "field " << Case.bFieldBefore << ", requested " << Case.bRequested);
        FKXSoldierModel Model;
        // Stale values that differ from every argument below, so any that survive the build show
        // up in the checks.
        Model.bFiring = Case.bFieldBefore;
        Model.Offset = FVector(9.0, 9.0, 9.0);
        Model.Figure = "de_other";
        Model.Pose = "aim";
        BuildFigure(Model, "kneel", Case.bRequested, FVector(0.5, 0.25, -2.0));

        EXPECT_EQ(Model.bFiring, Case.bRequested);
        EXPECT_EQ(Shows(Model.PoseMesh), Case.bRequested);
        EXPECT_EQ(Shows(Model.ReadyMesh), !Case.bRequested);
        // Kneel depends on the shown mesh, not just on the pose name: with the ready mesh showing
        // it stays 0 even for a kneeling pose.
        EXPECT_EQ(Model.Kneel, Case.bRequested ? 1.0 : 0.0);
        EXPECT_EQ(Model.Figure, FString("us_figtest"));
        EXPECT_EQ(Model.Pose, FString("kneel"));
        EXPECT_EQ(Model.Offset, FVector(0.5, 0.25, -2.0));
        // Game metres become engine centimetres with the axes reordered: forward is -z, 200; right
        // is x, 50; up is y, 25.
        EXPECT_TRUE(KXTest::Near(Model.Root->GetRelativeLocation(), FVector(200.0, 50.0, 25.0)));
    }
}

TEST_F(FSoldierModelTest, KneelFollowsTheShownPoseMesh)
{
    FKXSoldierModel Model;
    // The pose name is matched without regard to case, so the upper-case spelling still counts as
    // kneeling.
    BuildFigure(Model, "KNEEL", true);
    EXPECT_EQ(Model.Kneel, 1.0);
    // Ceasing fire brings back the ready mesh, so Kneel has to drop with it.
    Model.SetFiring(false);
    EXPECT_EQ(Model.Kneel, 0.0);
    EXPECT_TRUE(Shows(Model.ReadyMesh));
    EXPECT_FALSE(Shows(Model.PoseMesh));

    FKXSoldierModel Aiming;
    BuildFigure(Aiming, "aim", true);
    EXPECT_EQ(Aiming.Kneel, 0.0);
}

TEST_F(FSoldierModelTest, SetFigureSwapsMeshesAndIgnoresLetterCase)
{
    FKXSoldierModel Model;
    BuildFigure(Model, "aim", true);
    UStaticMesh* ReadyBefore = Model.ReadyMesh->GetStaticMesh();

    // The same figure and pose in other letters must end with the same mesh.
    Model.SetFigure("US_FigTest", "AIM");
    EXPECT_EQ(Model.Figure, FString("us_figtest"));
    EXPECT_EQ(Model.Pose, FString("aim"));
    EXPECT_EQ(Model.ReadyMesh->GetStaticMesh(), ReadyBefore);

    // A real change of figure keeps the firing state, so the new pose mesh is the one shown, and
    // Kneel rises to 1 because that pose now kneels.
    Model.SetFigure("de_figtest", "kneel");
    EXPECT_EQ(Model.ReadyMesh->GetStaticMesh(), KX::ModelMesh("de_figtest_ready"));
    EXPECT_EQ(Model.PoseMesh->GetStaticMesh(), KX::ModelMesh("de_figtest_kneel"));
    EXPECT_TRUE(Model.bFiring);
    EXPECT_TRUE(Shows(Model.PoseMesh));
    EXPECT_FALSE(Shows(Model.ReadyMesh));
    EXPECT_EQ(Model.Kneel, 1.0);
}

TEST_F(FSoldierModelTest, WalkingShowsTheReadyMeshUnlessThePoseIsHeld)
{
    struct FCase
    {
        const char* Name;
        double Speed;
        bool bHoldFrame;
        bool bHoldPose;
        bool bPoseShown;
        bool bWalks;
    };
    // The walk factor is the speed over 4.5 m/s, and walking needs more than 0.15: 0.675 gives
    // exactly 0.15 and stands, 0.68 gives about 0.151 and walks. Comparisons with NaN are false,
    // so a NaN speed must land on the standing side.
    const FCase Cases[] = {
        {"standing, hold frame", 0.0, true, false, true, false},
        {"standing, nothing held", 0.0, false, false, false, false},
        {"standing, hold pose", 0.5, false, true, true, false},
        {"at 0.675 m/s still stands", 0.675, true, false, true, false},
        {"walking ignores hold frame", 0.68, true, false, false, true},
        {"walking, hold pose", 3.0, false, true, true, true},
        {"NaN speed stands", std::nan(""), true, false, true, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FKXSoldierModel Model;
        // Starts with the opposite mesh showing, so Animate has to make the switch in each case
        // and cannot pass by leaving things alone.
        BuildFigure(Model, "aim", !Case.bPoseShown);
        Model.bHoldPose = Case.bHoldPose;
        Model.Animate(0.1, Case.Speed, Case.bHoldFrame);
        EXPECT_EQ(Shows(Model.PoseMesh), Case.bPoseShown);
        EXPECT_EQ(Shows(Model.ReadyMesh), !Case.bPoseShown);
        // Phase starts at 0 and only walking advances it, so a nonzero value proves the walk
        // branch ran. Walking sets the lean in full on its first frame.
        EXPECT_EQ(Model.Phase != 0.0, Case.bWalks);
        EXPECT_EQ(Model.Lean, Case.bWalks ? -0.08 : 0.0);
    }
}

TEST_F(FSoldierModelTest, WalkCycleBobsSwaysAndStepsOncePerCycle)
{
    FKXSoldierModel Model;
    BuildFigure(Model, "aim", false);
    // Starting just below zero makes this one frame carry the sine from negative to positive, the
    // crossing that counts as a step.
    Model.Phase = -0.05;
    Model.Animate(0.1, 4.5, false); // walk factor 1: the phase gains 1 rad
    EXPECT_DOUBLE_EQ(Model.Phase, 0.95);
    EXPECT_TRUE(Model.bStepped);
    EXPECT_DOUBLE_EQ(Model.Sway, 0.13 * std::sin(0.95));
    EXPECT_DOUBLE_EQ(Model.Bob, 0.09 * std::sin(0.95));
    // Bob is in metres, so 0.09 becomes 9 cm along the engine's up axis.
    EXPECT_TRUE(KXTest::Near(Model.Body->GetRelativeLocation(), FVector(0.0, 0.0, 9.0 * std::sin(0.95))));

    int32 Steps = 0;
    for (int32 Frame = 0; Frame < 20; ++Frame) // walk factor capped at 1.7: 1.7 rad a frame
    {
        Model.Animate(0.1, 100.0, false);
        // The phase ends at 34.95, past 10 pi (about 31.4) but short of 12 pi (about 37.7), hence
        // five steps. At 1.7 rad a frame, less than pi, no half cycle can be jumped over, so no
        // crossing is missed.
        Steps += Model.bStepped ? 1 : 0;
    }
    EXPECT_NEAR(Model.Phase, 0.95 + 20 * 1.7, 1e-9);
    EXPECT_EQ(Steps, 5); // zero crossings upward at 2 pi, 4 pi, ... 10 pi

    FKXSoldierModel Wounded;
    BuildFigure(Wounded, "aim", false);
    Wounded.bWounded = true;
    // The phase goes from 0 to 0.5 without having been below zero, so this first frame is not a
    // step. A wounded figure sways wider, and about 0.16 instead of about upright.
    Wounded.Animate(0.1, 2.25, false); // walk factor 0.5: the phase gains 0.5 rad
    EXPECT_DOUBLE_EQ(Wounded.Phase, 0.5);
    EXPECT_FALSE(Wounded.bStepped);
    EXPECT_DOUBLE_EQ(Wounded.Sway, 0.16 + 0.24 * std::sin(0.5));
}

TEST_F(FSoldierModelTest, StandingEasesBackAndAWoundedFigureKeepsItsSway)
{
    FKXSoldierModel Model;
    BuildFigure(Model, "aim", false);
    Model.Animate(0.1, 4.5, false);
    const double Phase = Model.Phase;
    const double Bob = Model.Bob;
    // Set by hand, because the walking frame above did not step; the standing frame has to clear
    // it.
    Model.bStepped = true;

    // Easing runs at 12 per second: 0.05 s closes 0.6 of the gap and leaves 0.4. The phase is
    // kept, so the next walk goes on from the same point in the cycle.
    Model.Animate(0.05, 0.0, false); // eases by 0.6
    EXPECT_FALSE(Model.bStepped);
    EXPECT_EQ(Model.Phase, Phase);
    EXPECT_NEAR(Model.Lean, -0.08 * 0.4, 1e-12);
    EXPECT_NEAR(Model.Bob, Bob * 0.4, 1e-12);
    // 0.5 s would give a share of 6, so it is capped at 1. Without the cap the values would shoot
    // past their targets.
    Model.Animate(0.5, 0.0, false); // a long frame settles at once
    EXPECT_EQ(Model.Lean, 0.0);
    EXPECT_EQ(Model.Sway, 0.0);
    EXPECT_EQ(Model.Bob, 0.0);

    Model.bWounded = true;
    for (int32 Frame = 0; Frame < 60; ++Frame)
        Model.Animate(1.0 / 60.0, 0.0, false);
    // Each frame closes a fifth of the gap, so after 60 frames 0.8^60 of 0.16 is left, about
    // 2.5e-7, inside the tolerance.
    EXPECT_NEAR(Model.Sway, 0.16, 1e-6);
}

TEST_F(FSoldierModelTest, FlinchAndThrowFadeAndPitchTheBody)
{
    FKXSoldierModel Model;
    BuildFigure(Model, "aim", false);
    const auto RootPitch = [&Model]() { return Model.Root->GetRelativeRotation().Pitch; };

    Model.Flinch = 1.0;
    Model.Animate(0.1, 0.0, false);
    // Flinch falls by 3.5 per second, so 0.1 s takes off 0.35. The pitch uses the value left after
    // the fall: 0.38 * 0.65 = 0.247 rad.
    EXPECT_NEAR(Model.Flinch, 0.65, 1e-12);
    EXPECT_NEAR(RootPitch(), FMath::RadiansToDegrees(0.38 * 0.65), 1e-9);
    Model.Animate(0.1, 0.0, false);
    // 0.2857 * 3.5 is 0.99995, which leaves a trace above zero. The next millisecond would
    // overshoot, so Flinch has to stop at exactly 0 and not turn negative.
    Model.Animate(0.0857, 0.0, false); // 0.2857 s in all: just short of 1 / 3.5
    EXPECT_GT(Model.Flinch, 0.0);
    Model.Animate(0.001, 0.0, false);
    EXPECT_EQ(Model.Flinch, 0.0);
    EXPECT_NEAR(RootPitch(), 0.0, 1e-12);

    // Throw 1 to 0 in 0.5 s: back at 0.75, level at 0.5, forward at 0.25.
    struct FCase
    {
        double Throw;
        double Pitch;
    };
    Model.Throw = 1.0;
    // Throw falls by 2 per second, so each 0.125 s frame takes off 0.25. Positive pitch lifts the
    // front and so leans the figure back.
    for (const FCase Case : {FCase{0.75, 0.42}, FCase{0.5, 0.0}, FCase{0.25, -0.42}, FCase{0.0, 0.0}})
    {
        SCOPED_TRACE(Case.Throw);
        Model.Animate(0.125, 0.0, false);
        EXPECT_NEAR(Model.Throw, Case.Throw, 1e-12);
        EXPECT_NEAR(RootPitch(), FMath::RadiansToDegrees(Case.Pitch), 1e-9);
    }
    // One more frame after the end must not push Throw below zero.
    Model.Animate(0.125, 0.0, false);
    EXPECT_EQ(Model.Throw, 0.0);
}

TEST_F(FSoldierModelTest, FlashHidesWhenItsTimeRunsOut)
{
    FKXSoldierModel Model;
    BuildFigure(Model, "aim", true);
    // Time and visibility are set directly, as no shot is fired here. The first 0.03 s leaves
    // 0.02; the second is longer than what is left, so the time stops at 0 and the flash hides.
    Model.FlashTime = 0.05;
    Model.Flash->SetVisibility(true);
    Model.Animate(0.03, 0.0, true);
    EXPECT_TRUE(Model.Flash->IsVisible());
    EXPECT_NEAR(Model.FlashTime, 0.02, 1e-12);
    Model.Animate(0.03, 0.0, true);
    EXPECT_FALSE(Model.Flash->IsVisible());
    EXPECT_EQ(Model.FlashTime, 0.0);
}

TEST_F(FSoldierModelTest, ApplyTurnsRollThenPitchThenYawInGameSense)
{
    FKXSoldierModel Model;
    BuildFigure(Model, "aim", false, FVector(1.0, 2.0, 3.0));

    // Each angle alone: yaw turns the facing, pitch lifts the front, roll
    // lifts the right side.
    Model.Yaw = PI / 2.0;
    // A quarter turn of yaw takes the front from (0, 0, -1) to (-1, 0, 0), which is to the left.
    Model.Apply(0.0);
    EXPECT_TRUE(KXTest::Near(GameAxis(Model.Root->GetForwardVector()), FVector(-1.0, 0.0, 0.0)));
    Model.Yaw = 0.0;
    Model.Apply(0.3);
    EXPECT_TRUE(
        KXTest::Near(GameAxis(Model.Root->GetForwardVector()), FVector(0.0, std::sin(0.3), -std::cos(0.3))));
    Model.Roll = 0.4;
    Model.Apply(0.0);
    EXPECT_TRUE(
        KXTest::Near(GameAxis(Model.Root->GetRightVector()), FVector(std::cos(0.4), std::sin(0.4), 0.0)));

    // All three, with the extra pitch for this call only, and the lift.
    Model.Pitch = 0.2;
    Model.Yaw = -1.1;
    Model.Roll = 0.7;
    Model.Lift = -0.5;
    Model.Apply(0.15);
    // The stored 0.2 and the extra 0.15 add up to a pitch of 0.35. Comparing quaternions avoids
    // depending on how the engine splits a rotation into angles.
    EXPECT_TRUE(Model.Root->GetRelativeRotation().Quaternion().Equals(GameRotation(0.35, -1.1, 0.7), 1e-9));
    // Lift lowers the height from 2 to 1.5 m, so up is 150; forward is -3 m and right is 1 m.
    EXPECT_TRUE(KXTest::Near(Model.Root->GetRelativeLocation(), FVector(-300.0, 100.0, 150.0)));
    // A second call without the extra must return to 0.2, which shows the first did not add it to
    // Pitch.
    Model.Apply(0.0);
    EXPECT_TRUE(Model.Root->GetRelativeRotation().Quaternion().Equals(GameRotation(0.2, -1.1, 0.7), 1e-9));
    // Lift goes into the component's position and not into Offset; otherwise each Apply would sink
    // the figure further.
    EXPECT_EQ(Model.Offset, FVector(1.0, 2.0, 3.0));

    Model.Lean = -0.08;
    Model.Twist = 0.3;
    Model.Sway = 0.1;
    Model.Bob = 0.05;
    Model.Apply(0.0);
    // On the body, Lean acts as pitch, Twist as yaw and Sway as roll, in the same order as on the
    // root.
    EXPECT_TRUE(Model.Body->GetRelativeRotation().Quaternion().Equals(GameRotation(-0.08, 0.3, 0.1), 1e-9));
    EXPECT_TRUE(KXTest::Near(Model.Body->GetRelativeLocation(), FVector(0.0, 0.0, 5.0)));
}

TEST_F(FSoldierModelTest, MuzzleInGameSpaceFollowsTheOwnerAndTheBody)
{
    AActor* Turned = KX::SpawnHost(World.get(), FVector(5.0, 0.0, 2.0), PI / 2.0);
    FKXSoldierModel Model;
    Model.Build(Turned, nullptr, FVector(0.0, 0.1, 0.0), nullptr, nullptr, "us_figtest", "aim", false);
    Model.Muzzle = FVector(0.1, 1.2, -0.7);
    // The owner's frame: Pos + (x cos a + z sin a, y, z cos a - x sin a).
    EXPECT_TRUE(KXTest::Near(Model.MuzzleG(), FVector(4.3, 1.3, 1.9), 1e-9));

    Model.Bob = 0.05;
    // Bob reaches the component only through Apply; after it the muzzle rises by the same 0.05 m.
    Model.Apply(0.0);
    EXPECT_TRUE(KXTest::Near(Model.MuzzleG(), FVector(4.3, 1.35, 1.9), 1e-9));
}

TEST_F(FSoldierModelTest, AFigureWithoutComponentsToleratesEveryCall)
{
    FKXSoldierModel Model;
    // Without an owner no components are made, but the firing state and the kneel value must still
    // be set.
    Model.Build(nullptr, nullptr, FVector(1.0, 0.0, 0.0), nullptr, nullptr, "us_figtest", "kneel", true);
    EXPECT_EQ(Model.Root, nullptr);
    EXPECT_TRUE(Model.bFiring);
    EXPECT_EQ(Model.Kneel, 1.0);

    FKXSoldierModel Bare;
    // This figure was never built, so every component pointer is null. Its timers must still run:
    // 0.01 s of flash is gone after a 0.1 s frame.
    Bare.FlashTime = 0.01;
    Bare.SetFiring(true);
    Bare.SetFigure("de_figtest", "aim");
    Bare.Animate(0.1, 3.0, false);
    Bare.Apply(0.2);
    EXPECT_EQ(Bare.FlashTime, 0.0);
    EXPECT_EQ(Bare.MuzzleG(), FVector::ZeroVector);
}

// The muzzles come from the pose table, which is read once per process: the
// check runs in a fresh process of its own with a table of known values.
TEST_F(FSoldierModelTest, MuzzleComesFromThePoseTableForTheShownMesh)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KXTest::FScopedEnv NoEnvContent("KX_CONTENT_DIR", nullptr);
    const std::filesystem::path Dir = KXTest::MakeScratchDir();
    // The kneel key is in upper case while the figure asks for it in lower case, so the lookup has
    // to ignore case here as well.
    KXTest::WriteBytes(Dir / "Raw" / "models" / "poses.json",
                       R"({"us_figtest_ready": {"muzzle": [0.2, 1.0, -0.5]},
                           "us_figtest_aim":   {"muzzle": [0.05, 1.4, -0.9]},
                           "US_FIGTEST_KNEEL": {"muzzle": [0.05, 0.8, -0.9]}})");
    // Has to come before the first figure is built, because that build makes the lookup that reads
    // the table for good.
    FPaths::SetProjectContentDir(FString(Dir.string() + "/"));
    // Walks through every way the shown mesh changes: firing picks the aim muzzle, a new pose
    // while firing picks the kneel one, and ceasing fire returns to ready. The flash position is
    // taken while aiming, to show that it moves along with the muzzle.
    EXPECT_EXIT(
        {
            FKXSoldierModel Model;
            BuildFigure(Model, "aim", false);
            const FVector Ready = Model.Muzzle;
            Model.SetFiring(true);
            const FVector Aim = Model.Muzzle;
            const FVector FlashAt = Model.Flash->GetRelativeLocation();
            Model.SetFigure("us_figtest", "kneel");
            const FVector Kneel = Model.Muzzle;
            Model.SetFiring(false);
            const bool bOk = Ready == FVector(0.2, 1.0, -0.5) && Aim == FVector(0.05, 1.4, -0.9) &&
                             Kneel == FVector(0.05, 0.8, -0.9) && Model.Muzzle == Ready &&
                             KXTest::Near(FlashAt, KX::UEPoint(Aim));
            std::fprintf(stderr, "ready (%g, %g, %g) aim (%g, %g, %g) kneel (%g, %g, %g)\n", Ready.X, Ready.Y,
                         Ready.Z, Aim.X, Aim.Y, Aim.Z, Kneel.X, Kneel.Y, Kneel.Z);
            std::fflush(stderr);
            std::_Exit(bOk ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The content directory is a process-wide setting, so it is reset before the folder is
    // deleted, and later tests are not left pointing at a folder that is gone.
    FPaths::SetProjectContentDir(FString());
    KXTest::RemoveScratchDir(Dir);
}
} // namespace
