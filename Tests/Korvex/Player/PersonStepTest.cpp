// The person's step on the fixture level: what he may do before the battle
// is live, when he sprints, standing up from the crouch toggle with Space,
// the eye height, the field of view, the footstep's draws, and the gun:
// the seeded spread, the spread's terms, recoil, reloading, the empty
// trigger, the Garand's last round, hits either side of head height, a miss
// and the pinning of Germans near an American's shot.

#include "Assets/KXBasis.h"
#include "Framework/CameraComponent.h"
#include "Korvex/Player/PersonWorld.h"
#include "KXSoldier.h"
#include "Render/StaticMeshComponent.h"

#include <cmath>

namespace
{
constexpr double Pi = 3.14159265358979323846;

// Runs the person on the fixture's level with the battle started. Tests set his fields directly,
// hold keys down and then step him, often with a step of zero length that moves the camera but
// takes no time.
class PersonStepTest : public KXTest::FPersonWorld
{
protected:
    // The Germans' posts from a fixed seed, not the clock: where a shot ends
    // and who stands near it is then the same on every run.
    const char* CommandLine() const override { return "-nomenu kxseed=1944"; }
    void SetUp() override
    {
        FPersonWorld::SetUp();
        StartBattle();
        // A failed ASSERT in SetUp makes GoogleTest skip the test's body, so the tests can use
        // Body and Move without checking them.
        ASSERT_NE(Body, nullptr);
        ASSERT_NE(Move, nullptr);
        ASSERT_TRUE(State->bActive);
    }
    double EyeAboveFeet() const
    {
        // The camera's place is converted to game metres first, where Y is up, so that it can be
        // compared with the feet.
        return KX::GamePoint(Body->Cam->GetComponentLocation()).Y - Body->Feet().Y;
    }
    // The person's gun, with a full magazine and reserve.
    void Arm(const char* Weapon, int32 InMag, int32 InReserve)
    {
        // Equip comes first and the counts after it, so the caller's numbers are the ones that
        // stand. Clearing both timers keeps a wait or reload from an earlier case from holding up
        // the next shot.
        Body->Equip(Weapon);
        Body->Mag = InMag;
        Body->Reserve = InReserve;
        Body->FireWait = 0.0;
        Body->ReloadLeft = 0.0;
    }
};

TEST_F(PersonStepTest, BeforeTheBattleIsLiveHeOnlyTurnsAndHeals)
{
    State->bActive = false;
    Gi->Sensitivity = 0.0005;
    Body->Hp = 50.0;
    Body->SinceHurt = 9.0;
    const int32 Mag = Body->Mag;
    const double Yaw = Body->Yaw;
    // A value the step would not arrive at itself, so the check at the end shows that the camera
    // was updated.
    Body->Cam->SetFieldOfView(100.0f);

    // Every action key is down at once; each expectation below shows that one of them was ignored.
    Tap({EKeys::W, EKeys::D, EKeys::RightMouseButton, EKeys::C, EKeys::SpaceBar, EKeys::LeftMouseButton,
         EKeys::R, EKeys::G, EKeys::LeftShift});
    FInputState::Get().ApplyEvent(FInputEvent::MouseMotion(100.0f, 0.0f, 10.0f, 10.0f));
    Controller->Frame(Dt);

    // 0.0005 * 100 * 0.35 is 0.0175 rad. Moving the mouse right lowers the yaw, since a positive
    // yaw turns left.
    EXPECT_NEAR(Body->Yaw, Yaw - 0.0005 * 100.0 * 0.35, 1e-12);
    // Healing runs at 3 points a second, so one frame of 0.05 s takes him from 50 to 50.15.
    EXPECT_NEAR(Body->Hp, 50.0 + 3.0 * Dt, 1e-9);
    EXPECT_TRUE(Body->GetPendingMovementInputVector().IsZero());
    EXPECT_FALSE(Move->bAiming);
    EXPECT_FALSE(Move->bWantsSprint);
    EXPECT_FALSE(Body->bCrouchToggle);
    EXPECT_FALSE(Body->bPressedJump);
    EXPECT_EQ(Body->Mag, Mag);
    EXPECT_EQ(Body->ReloadLeft, 0.0);
    EXPECT_EQ(Body->ShotsFired, 0);
    // The camera is placed as usual.
    EXPECT_NE(Body->Cam->FieldOfView, 100.0f);
    EXPECT_NEAR(EyeAboveFeet(), 1.62, 1e-6);
}

TEST_F(PersonStepTest, SprintsOnlyForwardNeitherAimingNorCrouched)
{
    const struct
    {
        const char* Name;
        std::initializer_list<FKey> Keys;
        bool bCrouched;
        bool bLive;
        bool bSprint;
    } Cases[] = {
        {"forward", {EKeys::W, EKeys::LeftShift}, false, true, true},
        {"forward, right shift", {EKeys::W, EKeys::RightShift}, false, true, true},
        {"forward and left", {EKeys::W, EKeys::A, EKeys::LeftShift}, false, true, true},
        {"no shift", {EKeys::W}, false, true, false},
        {"backward", {EKeys::S, EKeys::LeftShift}, false, true, false},
        {"sideways", {EKeys::D, EKeys::LeftShift}, false, true, false},
        {"forward and back", {EKeys::W, EKeys::S, EKeys::LeftShift}, false, true, false},
        {"aiming", {EKeys::W, EKeys::LeftShift, EKeys::RightMouseButton}, false, true, false},
        {"crouched", {EKeys::W, EKeys::LeftShift}, true, true, false},
        {"not live", {EKeys::W, EKeys::LeftShift}, false, false, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        State->bActive = Case.bLive;
        Body->bCrouched = Case.bCrouched;
        // Keys stay down until they are released or reset, so without this the first case's W and
        // Shift would leak into those after it.
        FInputState::Get().Reset();
        Tap(Case.Keys);
        Body->Step(Dt);
        EXPECT_EQ(Move->bWantsSprint, Case.bSprint);
        // Takes out the movement input the step has added, so it does not pile up over the cases.
        Body->ConsumeMovementInputVector();
    }
}

TEST_F(PersonStepTest, SpaceWhileToggleCrouchedStandsUpWithoutAJump)
{
    Press(EKeys::C);
    Frames(1);
    EXPECT_TRUE(Body->bCrouchToggle);
    Release(EKeys::C);
    // Twenty frames are a full second, enough for the eye to sink from 1.62 m to 0.92 m. The
    // toggle holds him down although C has been released.
    Frames(20);
    ASSERT_TRUE(Body->bCrouched);
    EXPECT_NEAR(EyeAboveFeet(), 0.92, 1e-3);

    Press(EKeys::SpaceBar);
    Frames(1);
    // The press is spent on standing up: it clears the toggle and must not also be passed on as a
    // jump.
    EXPECT_FALSE(Body->bCrouchToggle);
    EXPECT_FALSE(Body->bPressedJump);
    Release(EKeys::SpaceBar);
    // The second that follows would show a delayed jump as well, as he must end up on the ground
    // with no vertical speed.
    Frames(20);
    EXPECT_FALSE(Body->bCrouched);
    EXPECT_TRUE(Move->IsMovingOnGround());
    EXPECT_NEAR(Move->Velocity.Z, 0.0, 1e-6);
    EXPECT_NEAR(EyeAboveFeet(), 1.62, 1e-3);

    // Space standing up jumps.
    Press(EKeys::SpaceBar);
    // The earlier release makes this a new press, and with the toggle already off it goes to the
    // jump.
    Frames(2);
    EXPECT_GT(Move->Velocity.Z, 0.0);
}

TEST_F(PersonStepTest, FieldOfViewTakesTheViewportsShapeOrSixteenByNine)
{
    const struct
    {
        int32 Width;
        int32 Height;
        // The expected shape. A width or height of 0 or 1 counts as no usable viewport and falls
        // back to 16:9.
        double Aspect;
    } Cases[] = {{1024, 768, 4.0 / 3.0}, {1, 768, 16.0 / 9.0}, {1920, 1, 16.0 / 9.0}, {0, 0, 16.0 / 9.0}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Width << " x " << Case.Height);
        FFixedViewportSize Viewport(Case.Width, Case.Height);
        // The provider is a pointer to a local object, so it has to be cleared before the loop
        // body ends or it would dangle.
        KXViewport::SetSizeProvider(&Viewport);
        NextFrame();
        Body->Step(Dt);
        // The vertical angle is fixed at 72 degrees and the horizontal one follows from the shape:
        // about 88.2 degrees at 4:3 and 104.5 at 16:9.
        const double Expected = 2.0 * std::atan(Case.Aspect * std::tan(36.0 * Pi / 180.0)) * 180.0 / Pi;
        EXPECT_NEAR(Body->Cam->FieldOfView, Expected, 1e-4);
        KXViewport::SetSizeProvider(nullptr);
    }
}

TEST_F(PersonStepTest, FootstepDrawsVariantLevelAndPitchEveryThreePointFourMetres)
{
    NextFrame();
    Body->StepDist = 3.3;
    Move->Velocity = FVector(100.0, 0.0, 0.0); // 1 m/s: 0.05 m this frame
    // A copy of the shared generator. Drawing from the copy and comparing states afterwards shows
    // exactly how many numbers the step has drawn.
    KX::FRng Before = KX::Rng();
    Body->Step(Dt);
    EXPECT_EQ(KX::Rng().State, Before.State); // 3.35 m: no step yet
    EXPECT_NEAR(Body->StepDist, 3.35, 1e-9);

    Move->Velocity = FVector(200.0, 0.0, 0.0);
    Body->Step(Dt);
    // 3.35 m plus 0.1 m passes 3.4 m. The distance goes back to zero and the 0.05 m beyond the
    // mark is dropped, not carried over.
    EXPECT_EQ(Body->StepDist, 0.0);
    Before.Next();
    Before.Next();
    Before.Next();
    EXPECT_EQ(KX::Rng().State, Before.State);
}

TEST_F(PersonStepTest, StrayIsTheSameEverywhereAndZeroSpreadIsExact)
{
    const FVector Ahead(0.0, 0.0, -1.0);
    // The seed and the shot number mix in 32 bits, so a negative seed is a seed like any other.
    const FVector A = AKXPlayer::Stray(Ahead, 0.02, -7, 1);
    const FVector B = AKXPlayer::Stray(Ahead, 0.02, -7, 1);
    EXPECT_EQ(A, B);
    // The sum wraps in 32 bits: -7 becomes 4294967289, and adding 7919 leaves 7912. Only then is
    // it widened, since widening the negative seed first would start another sequence.
    const uint32 Mixed = uint32(-7) + 7919u;
    KX::FRng Reference(uint64(Mixed) * 0x9E3779B97F4A7C15ull);
    // A braced list is evaluated from left to right, so U holds the draws in order; function
    // arguments would not promise that.
    const double U[4] = {Reference.Uniform(), Reference.Uniform(), Reference.Uniform(), Reference.Uniform()};
    // Box-Muller: two uniform numbers make one normally distributed offset. The floor of 1e-9
    // keeps the logarithm finite when a draw is zero, and so limits an offset to about 6.4 times
    // the spread.
    const double G1 = 0.02 * std::sqrt(-2.0 * std::log(std::max(U[0], 1e-9))) * std::cos(2.0 * Pi * U[1]);
    const double G2 = 0.02 * std::sqrt(-2.0 * std::log(std::max(U[2], 1e-9))) * std::cos(2.0 * Pi * U[3]);
    // Right of (0, 0, -1) is (1, 0, 0); up is (0, 1, 0).
    const FVector Expected = FVector(G1, G2, -1.0).GetSafeNormal();
    EXPECT_NEAR(A.X, Expected.X, 1e-12);
    EXPECT_NEAR(A.Y, Expected.Y, 1e-12);
    EXPECT_NEAR(A.Z, Expected.Z, 1e-12);

    const FVector Second = AKXPlayer::Stray(Ahead, 0.02, -7, 2);
    const FVector Third = AKXPlayer::Stray(Ahead, 0.02, -7, 3);
    EXPECT_NE(A, Second);
    EXPECT_NE(A, Third);
    EXPECT_NE(Second, Third);

    // Straight up the first axis is (1, 0, 0) and the second (0, 0, 1).
    const FVector Up = AKXPlayer::Stray(FVector(0.0, 1.0, 0.0), 0.02, 5, 1);
    EXPECT_TRUE(std::isfinite(Up.X) && std::isfinite(Up.Y) && std::isfinite(Up.Z));
    EXPECT_NEAR(Up.Size(), 1.0, 1e-12);
    // A finite unit vector alone could mean the direction was returned untouched; some sideways
    // part shows that the spread works straight up too.
    EXPECT_GT(std::abs(Up.X) + std::abs(Up.Z), 0.0);

    // Compared for exact equality, so with zero spread not even the rounding of a normalisation
    // may creep in.
    for (const FVector& Exact : {Ahead, FVector(1.0, 0.0, 0.0), FVector(0.0, -1.0, 0.0)})
        EXPECT_EQ(AKXPlayer::Stray(Exact, 0.0, 1234, 9), Exact);
}

TEST_F(PersonStepTest, SpreadTermsAddUp)
{
    // Aiming blends the base from 0.018 to 0.005 in a straight line, so half aimed is 0.0115.
    // Crouching multiplies by 0.65, giving 0.00325 when aimed. Moving faster than 4 m/s adds 0.012
    // and being in the air adds 0.02; together they add 0.032.
    const struct
    {
        const char* Name;
        double Aim;
        bool bCrouched;
        double Speed;
        bool bOnGround;
        double Spread;
    } Cases[] = {
        {"hip", 0.0, false, 0.0, true, 0.018},
        {"aimed", 1.0, false, 0.0, true, 0.005},
        {"half aimed", 0.5, false, 0.0, true, 0.0115},
        {"crouched and aimed", 1.0, true, 0.0, true, 0.65 * 0.005},
        {"running", 0.0, false, 4.5, true, 0.018 + 0.012},
        {"at exactly 4 m/s", 0.0, false, 4.0, true, 0.018},
        {"in the air", 0.0, false, 0.0, false, 0.018 + 0.02},
        {"running in the air", 0.0, false, 4.5, false, 0.018 + 0.032},
    };
    Arm("thompson", 30, 90);
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Body->Aim = Case.Aim;
        Body->bCrouched = Case.bCrouched;
        // The movement mode decides whether he is on the ground. No step runs before ShotSpread,
        // so nothing changes the values set here.
        Move->SetMovementMode(Case.bOnGround ? MOVE_Walking : MOVE_Falling);
        EXPECT_NEAR(Body->ShotSpread(Case.Speed), Case.Spread, 1e-12);
    }
}

TEST_F(PersonStepTest, StandaloneShotDrawsSpreadThenSoundThenRecoil)
{
    Arm("garand", 8, 48);
    Body->Pitch = 0.6; // into the sky: no impact draws
    NextFrame();
    // A step of zero length turns the camera to the new pitch without any time passing.
    Body->Step(0.0f);
    for (const int32 Mag : {2, 1})
    {
        SCOPED_TRACE(Mag);
        Body->Mag = Mag;
        // This copy is advanced beside the real shot and must end in the same state. With two
        // rounds left the shot draws 4 + 3 + 1 = 8 numbers; the last round adds the ping and the
        // clack for 10. An added, missing or reordered draw shows up here.
        KX::FRng Expected = KX::Rng();
        for (int32 I = 0; I < 4 + 3; ++I) // the spread, then the report's variant, level and pitch
            Expected.Next();
        if (Mag == 1)
            Expected.Next(); // the empty clip's "ping"
        const double YawU = Expected.Uniform();
        if (Mag == 1)
            Expected.Next(); // the reload's "clack"
        const double Yaw = Body->Yaw;
        Body->Shoot(0.0);
        // The draw is spread over -0.003 to 0.003 rad: 0.25, for example, turns him by -0.0015.
        EXPECT_EQ(Body->Yaw, Yaw + 0.006 * YawU - 0.003);
        EXPECT_EQ(KX::Rng().State, Expected.State);
        EXPECT_EQ(Body->Mag, Mag - 1);
        EXPECT_EQ(Body->ReloadLeft > 0.0, Mag == 1); // the emptying round reloads
        Body->ReloadLeft = 0.0;
    }
}

TEST_F(PersonStepTest, RecoilCapsOverAHeldBurst)
{
    Arm("mg42", 50, 150);
    Body->Pitch = 1.44;
    for (int32 Shot = 0; Shot < 12; ++Shot)
    {
        // Shoot is called without steps between, so the kick has no time to decay and must run
        // into its cap. The pitch starts just 0.01 rad under its own.
        Body->Shoot(0.0);
        EXPECT_LE(Body->Kick, 0.05 + 0.2 + 1e-12);
        EXPECT_LE(Body->Pitch, 1.45);
    }
    EXPECT_NEAR(Body->Kick, 0.25, 1e-12);
    EXPECT_EQ(Body->Pitch, 1.45);

    // Held down frame after frame, the automatic fires at its interval and the kick decays between.
    Body->Kick = 0.0;
    Body->Pitch = 0.0;
    Body->Mag = 50;
    const int32 Fired = Body->ShotsFired;
    // Tap leaves the button down, so one call holds the trigger through all the frames below.
    Tap({EKeys::LeftMouseButton});
    for (int32 Frame = 0; Frame < 10; ++Frame)
    {
        Body->Step(Dt);
        NextFrame();
        EXPECT_LE(Body->Kick, 0.25);
    }
    // Ten frames of 0.05 s give ten shots: the wait between rounds must not cost an extra frame
    // through rounding.
    EXPECT_EQ(Body->ShotsFired - Fired, 10);
}

TEST_F(PersonStepTest, ReloadTakesTheRowsTimeAndRefillsFromTheReserve)
{
    const struct
    {
        const char* Weapon;
        int32 Mag;
        int32 Reserve;
        int32 MagAfter;
        // The reserve gives what the magazine lacks, or what it has: 3 of 30 with 100 left takes
        // 27 and leaves 73, while an empty garand with 5 left gets just those 5.
        int32 ReserveAfter;
    } Cases[] = {{"thompson", 3, 100, 30, 73}, {"garand", 0, 5, 5, 0}, {"mg42", 49, 300, 50, 299}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Weapon);
        Arm(Case.Weapon, Case.Mag, Case.Reserve);
        const double Seconds = KX::PlayerWeapon(Case.Weapon).Reload;
        Tap({EKeys::R});
        Body->Step(Dt);
        // The frame that starts the reload takes nothing off it, which is why the frames counted
        // below match the whole time.
        EXPECT_EQ(Body->ReloadLeft, Seconds);
        int32 Counted = 0;
        // The limit of 200 frames, or 10 s, turns a reload that does not end into a failure
        // instead of a hang.
        while (Body->ReloadLeft > 0.0 && Counted < 200)
        {
            // The rounds arrive together at the end; until then the old count stands.
            EXPECT_EQ(Body->Mag, Case.Mag);
            NextFrame();
            Body->Step(Dt);
            ++Counted;
        }
        EXPECT_EQ(Counted, int32(std::lround(Seconds / 0.05)));
        EXPECT_EQ(Body->Mag, Case.MagAfter);
        EXPECT_EQ(Body->Reserve, Case.ReserveAfter);
    }
    // Full, or nothing left: R does nothing.
    Arm("thompson", 30, 90);
    Tap({EKeys::R});
    Body->Step(Dt);
    EXPECT_EQ(Body->ReloadLeft, 0.0);
    Arm("thompson", 10, 0);
    Tap({EKeys::R});
    Body->Step(Dt);
    EXPECT_EQ(Body->ReloadLeft, 0.0);
}

TEST_F(PersonStepTest, EmptyTriggerClicksOnAPressAndReloadsWhenRoundsAreLeft)
{
    const struct
    {
        const char* Weapon;
        bool bPress;
        int32 Reserve;
        int32 Sounds; // "click" on a press, "clack" when a reload starts
        bool bReload;
    } Cases[] = {
        {"thompson", true, 10, 2, true}, {"thompson", false, 10, 1, true}, {"garand", true, 10, 2, true},
        {"garand", false, 10, 1, true},  {"thompson", true, 0, 1, false},  {"garand", false, 0, 0, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message()
                     << Case.Weapon << (Case.bPress ? " pressed" : " held") << ", reserve " << Case.Reserve);
        Arm(Case.Weapon, 0, Case.Reserve);
        FInputState::Get().Reset();
        Tap({EKeys::LeftMouseButton});
        if (!Case.bPress)
        {
            // A held trigger is one that was already down in the frame before. The flag and the
            // new frame keep this step from seeing a fresh press.
            Body->bTriggerHeld = true; // pressed before, still held
            NextFrame();
        }
        const int32 Before = Scene->Audio.Playing.Num();
        Body->Step(Dt);
        // Counts the difference, because sounds from earlier cases may still be playing.
        EXPECT_EQ(Scene->Audio.Playing.Num() - Before, Case.Sounds);
        EXPECT_EQ(Body->ReloadLeft > 0.0, Case.bReload);
        EXPECT_EQ(Body->ShotsFired, 0);
    }
}

TEST_F(PersonStepTest, HitsCountHeadAboveItsHeightStandingOrKneeling)
{
    Arm("garand", 8, 48);
    Body->Aim = 1.0; // 0.0015 rad: under a millimetre at 3 m
    const FVector Feet = Body->Feet();
    // Yaw 0 gives (0, 0, -1). The height is left out, so he is placed 3 m away on the flat.
    const FVector Ahead(-std::sin(Body->Yaw), 0.0, -std::cos(Body->Yaw));
    const struct
    {
        const char* Name;
        bool bKneeling;
        double Height; // of the aim point above his feet
        double Damage;
    } Cases[] = {
        {"standing, head", false, 1.48 + 0.06, 140.0},
        {"standing, chest", false, 1.48 - 0.06, 55.0},
        {"kneeling, head", true, 1.10 + 0.06, 140.0},
        {"kneeling, chest", true, 1.10 - 0.06, 55.0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The weapon sets the posture: with the mg42 he kneels to fire, with the mp40 he stands.
        // SetFiring below brings him into it, and the ASSERT makes sure of that before heights are
        // compared.
        AKXSoldier* German =
            Director->SpawnSoldier(1, Feet + Ahead * 3.0, "Target", Case.bKneeling ? "mg42" : "mp40");
        ASSERT_NE(German, nullptr);
        German->Figure.SetFiring(true);
        German->Hp = 500.0; // survives, to read the damage
        ASSERT_EQ(German->Figure.Kneel, Case.bKneeling ? 1.0 : 0.0);

        NextFrame();
        Body->Step(0.0f);
        const FVector Eye = KX::GamePoint(Body->Cam->GetComponentLocation());
        // Aims 0.36 m in front of his middle, on the side facing the shooter. From an eye at 1.62
        // m to a point at 1.04 m the line falls about 0.22 m per metre on level ground, so over
        // 0.36 m it drops 0.08 m. That is more than the 0.06 m between head and chest here.
        const FVector Aimed = German->Feet() + FVector(0.0, Case.Height, 0.0) + Ahead * -0.36;
        const FVector Look = Aimed - Eye;
        Body->Pitch = std::atan2(Look.Y, std::hypot(Look.X, Look.Z));
        // Leftover kick and shake would tilt the camera off the aim point, so they are cleared
        // before the step that places it.
        Body->Kick = 0.0;
        Body->Shake = 0.0;
        Body->Step(0.0f);
        Controller->HitTime = 0.0;

        const int32 Hits = Body->Hits;
        Body->Shoot(0.0);
        EXPECT_EQ(Body->Hits, Hits + 1);
        EXPECT_NEAR(German->Hp, 500.0 - Case.Damage, 1e-9);
        EXPECT_EQ(Controller->HitTime, 0.1);
        EXPECT_FALSE(Controller->bHitKill);
        // Removed so that he does not stand in the line of fire of the next case.
        German->Destroy();
    }
}

TEST_F(PersonStepTest, AMissEndsTwoHundredMetresAway)
{
    Arm("thompson", 30, 90);
    Body->Aim = 1.0;
    Body->Pitch = 0.6; // over everything
    NextFrame();
    Body->Step(0.0f);
    const FVector Eye = KX::GamePoint(Body->Cam->GetComponentLocation());
    Body->Shoot(0.0);
    EXPECT_EQ(Body->Hits, 0);
    EXPECT_EQ(Body->ShotsFired, 1);
    // The tracer runs from the muzzle to the shot's end.
    bool bFound = false;
    for (const FKXFx::FTrace& Trace : Scene->Fx.Traces)
        if (Trace.Life > 0.0)
        {
            const FVector Mid = KX::GamePoint(Trace.Xform.GetLocation());
            // The trace is placed at its middle, so a shot of 200 m puts it 100 m out. The metre
            // of tolerance covers the distance from the eye to the muzzle.
            EXPECT_NEAR((Mid - Eye).Size(), 100.0, 1.0);
            bFound = true;
        }
    // Without a live trace the loop above checks nothing, so finding one has to be tested too.
    EXPECT_TRUE(bFound);
}
} // namespace

namespace
{
TEST_F(PersonStepTest, AmericansShotOnADefendedLevelPinsTheGermansNearItsEnd)
{
    ASSERT_FALSE(Scene->TeamSoldiers[1].IsEmpty());
    const AKXSoldier* Near = Scene->TeamSoldiers[1][0];
    const struct
    {
        const char* Name;
        int32 Team;
        bool bDefended;
        bool bIntoTheSky;
        bool bPins;
    } Cases[] = {
        {"American on a defended level", 0, true, false, true},
        {"a miss", 0, true, true, false},
        {"not defended", 0, false, false, false},
        {"German", 1, true, false, false},
    };
    Arm("thompson", 30, 90);
    Body->Aim = 1.0;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Pins from the case before would otherwise count for this one.
        for (AKXSoldier* German : Scene->TeamSoldiers[1])
            German->PinnedTime = 0.0;
        Scene->Def.bDefended = Case.bDefended;
        Body->Team = Case.Team;
        // Two metres short of the first German, on the ground.
        NextFrame();
        Body->Step(0.0f);
        const FVector Eye = KX::GamePoint(Body->Cam->GetComponentLocation());
        FVector Flat = Near->Feet() - Eye;
        Flat.Y = 0.0;
        // Two metres short of him on the shooter's side: the round meets the ground and not the
        // man, and he is well within the pinning distance, so the pinning case has at least one
        // German to check.
        const FVector Impact = Near->Feet() - Flat.GetSafeNormal() * 2.0;
        const FVector Look = Impact - Eye;
        // The inverse of the yaw's forward vector (-sin, 0, -cos): a look along negative Z gives
        // atan2(0, 1), which is 0.
        Body->SetYaw(std::atan2(-Look.X, -Look.Z));
        Body->Pitch = Case.bIntoTheSky ? 0.8 : std::atan2(Look.Y, std::hypot(Look.X, Look.Z));
        Body->Kick = 0.0;
        Body->Step(0.0f);
        Body->Shoot(0.0);

        for (const AKXSoldier* German : Scene->TeamSoldiers[1])
        {
            const FVector Feet = German->Feet();
            // Distance on the flat, ignoring height. The limit lies near 5 m, and the spread moves
            // the real impact a little, so in the pinning case Germans between 4.9 m and 5.1 m are
            // not judged.
            const bool bWithin = std::hypot(Feet.X - Impact.X, Feet.Z - Impact.Z) < 4.9;
            const bool bBeyond = std::hypot(Feet.X - Impact.X, Feet.Z - Impact.Z) > 5.1;
            if (Case.bPins && bWithin)
            {
                EXPECT_EQ(German->PinnedTime, 3.5);
            }
            // In the other three cases nobody may be pinned, however near he stands.
            if (!Case.bPins || bBeyond)
            {
                EXPECT_EQ(German->PinnedTime, 0.0);
            }
        }
    }
}
} // namespace
