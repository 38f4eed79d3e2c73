// The server's side of a networked person: the shot check in its order,
// the shot's replay (burst credit, spread bounds, claimed time, the wall
// between eye and muzzle, untrusted numbers), reload, swap and the
// server's weapon timers. Manual clock; game metres.

#include "Battle/KXHelpers.h"
#include "Core/PlatformTime.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayerMove.h"
#include "Korvex/Combatants/AiWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Game axes: Y is up and the person looks down negative Z. The vector has length 1, so scaling it
// by 1.04 or 1.06 tests the length check on a direction and nothing else.
const FVector AHEAD(0.0, 0.0, -1.0);

// Calls the server's handlers directly on one living person of team 0, with no network between, so
// each test sees the state change as soon as the call returns.
class PersonServerTest : public KXTest::FAiWorld
{
protected:
    void SetUp() override
    {
        // The clock is set before the battle goes live and the person is added, so any time they
        // take comes from the manual clock. Starting at 500 keeps times such as half a second ago
        // well above zero, which leaves negative times free to mean "now" in Fire.
        FAiWorld::SetUp();
        FPlatformTime::SetManualClock(500.0);
        GoLive();
        State->bEnemiesAlerted = true;
        Person = AddPerson(0, FVector(0, 0, 0), true);
    }
    void TearDown() override
    {
        // The manual clock is static, not part of the fixture, so it would stay set for whatever
        // test runs next.
        FPlatformTime::ClearManualClock();
        FAiWorld::TearDown();
    }
    void Fire(const FVector& From, const FVector& Dir, float Claimed = 0.05f, double When = -1.0)
    {
        // The origin goes from game metres to Unreal units and is rounded by its network type,
        // while the direction keeps the game's axes. A negative When is replaced by the present.
        // NaN is not below zero, so it passes through unchanged.
        Person->ServerFire_Implementation(FVector_NetQuantize100(KX::UEPoint(From)),
                                          FVector_NetQuantizeNormal(Dir), Claimed,
                                          When < 0.0 ? FPlatformTime::Seconds() : When);
    }
    void FireAhead(float Claimed = 0.05f, double When = -1.0)
    {
        Fire(Person->ServerEye(), AHEAD, Claimed, When);
    }
    // Where the last queued shot ended, game metres.
    FVector LastEnd() const { return KX::GamePoint(FVector(State->Shown.Last().B)); }

    AKXPlayer* Person = nullptr;
};

// Tests the order of the refusals, not just their presence. When the magazine is emptied, the next
// shot is still a second away, so the answer "empty" proves that this check comes before "too
// fast".
TEST_F(PersonServerTest, WhyNotGivesTheFirstReasonInOrder)
{
    // Each row breaks one more rule, from the last row up: the earlier always wins.
    const FVector Eye = Person->ServerEye();
    const double Now = FPlatformTime::Seconds();
    struct FRow
    {
        const char* Text;
        // Takes both vectors by reference, so a row's damage stays in place for the rows after it.
        std::function<void(FVector&, FVector&)> Break;
    };
    const FRow Rows[] = {
        {nullptr, [](FVector&, FVector&) {}},
        {"too fast", [&](FVector&, FVector&) { Person->NextShotAt = Now + 1.0; }},
        {"empty",
         [&](FVector&, FVector&)
         {
             Person->Mag = 0;
             Person->Reserve = 0;
         }},
        {"reloading", [&](FVector&, FVector&) { Person->ReloadLeft = 1.0; }},
        {"sprinting", [&](FVector&, FVector&) { Person->SprintTime = 0.4; }},
        {"throwing", [&](FVector&, FVector&) { Person->WindUpLeft = 0.2; }},
        {"he is not there", [&](FVector& From, FVector&) { From = Eye + FVector(2.1, 0, 0); }},
        {"nonsense", [](FVector&, FVector& Dir) { Dir = AHEAD * 1.06; }},
        {"nonsense", [](FVector& From, FVector&) { From.Y = NaN; }},
        {"riding", [&](FVector&, FVector&) { Person->Truck = reinterpret_cast<AKXTruck*>(Person); }},
        {"nobody to fire it", [&](FVector&, FVector&) { State->bOver = true; }},
        {"nobody to fire it", [&](FVector&, FVector&) { Person->bAlive = false; }},
    };
    // Declared outside the loop on purpose: resetting them, or the person, between rows would
    // leave one broken rule at a time and no order to check.
    FVector From = Eye;
    FVector Dir = AHEAD;
    for (const FRow& Row : Rows)
    {
        Row.Break(From, Dir);
        const char* Why = Person->WhyNot(From, Dir, Now);
        EXPECT_STREQ(Why ? Why : "", Row.Text ? Row.Text : "") << (Row.Text ? Row.Text : "fires");
    }
    // The pointer holds the person himself, cast to a truck he is not. It is cleared before the
    // fixture is torn down, so that nothing follows it as a real truck.
    Person->Truck = nullptr;
}

TEST_F(PersonServerTest, WhyNotBoundsAndTheReloadThatFinishesForAShot)
{
    const FVector Eye = Person->ServerEye();
    const double Now = FPlatformTime::Seconds();
    // The claimed origin may lie 1.9 m from the server's eye but not 2.1 m. Likewise a direction
    // of length 1.04 passes, one of 1.06 was refused in the test above, and a zero vector has no
    // direction at all.
    EXPECT_EQ(Person->WhyNot(Eye + FVector(1.9, 0, 0), AHEAD, Now), nullptr);
    EXPECT_STREQ(Person->WhyNot(Eye + FVector(2.1, 0, 0), AHEAD, Now), "he is not there");
    EXPECT_EQ(Person->WhyNot(Eye, AHEAD * 1.04, Now), nullptr);
    EXPECT_STREQ(Person->WhyNot(Eye, FVector(0, 0, 0), Now), "nonsense");

    // 0.2 s before its end, a reload completes and the shot is fired.
    Person->Mag = 0;
    Person->Reserve = 50;
    Person->ReloadLeft = 0.2;
    // WhyNot is more than a question: here it fills the magazine, takes the rounds from the
    // reserve and clears the timer. With 30 rounds to a magazine the reserve drops from 50 to 20.
    // Calling it twice is therefore not the same as calling it once.
    EXPECT_EQ(Person->WhyNot(Eye, AHEAD, Now), nullptr);
    EXPECT_EQ(Person->Mag, Person->WeaponRow->Mag);
    EXPECT_EQ(Person->Reserve, 50 - Person->WeaponRow->Mag);
    EXPECT_EQ(Person->ReloadLeft, 0.0);
    // The magazine is full by now, yet a reload with 0.3 s left still refuses the shot: the timer
    // decides, not the rounds.
    Person->ReloadLeft = 0.3;
    EXPECT_STREQ(Person->WhyNot(Eye, AHEAD, Now), "reloading");
}

TEST_F(PersonServerTest, ABurstMayRunAQuarterSecondAheadButNotFasterAndShotNumbersAlwaysAdvance)
{
    const double Interval = Person->WeaponRow->Interval;
    // The shot due now plus those that fit in a quarter second ahead. With an interval of 0.1 s
    // that is floor(2.5) + 1 = 3: due at 0, 0.1 and 0.2 s, while the one at 0.3 s is refused.
    const int32 Credit = int32(std::floor(0.25 / Interval)) + 1;
    const int32 MagBefore = Person->Mag;
    // The clock stands still through the loop, so every shot after the first lives on the credit
    // and the last three must be refused.
    for (int32 I = 0; I < Credit + 3; ++I)
        FireAhead();
    EXPECT_EQ(Person->ShotsSent, Credit + 3);
    EXPECT_EQ(Person->ShotsFired, Credit);
    EXPECT_EQ(Person->Mag, MagBefore - Credit);
    EXPECT_EQ(State->Shown.Num(), Credit);
    // The owner's count follows the shots processed, refused ones included.
    EXPECT_EQ(Person->Ammo.Shot, Credit + 3);
    EXPECT_EQ(Person->Ammo.Mag, Person->Mag);
    // One interval later, one more.
    FPlatformTime::AdvanceManualClock(Interval);
    // One interval of clock time pays for one shot, so the first of these two fires and the second
    // is refused again.
    FireAhead();
    FireAhead();
    EXPECT_EQ(Person->ShotsFired, Credit + 1);

    // The count wraps instead of overflowing.
    Person->ShotsSent = std::numeric_limits<int32>::max();
    FPlatformTime::AdvanceManualClock(1.0);
    FireAhead();
    EXPECT_EQ(Person->ShotsSent, std::numeric_limits<int32>::min());
    // The wrapped count is negative, but the number given to the owner must not be.
    EXPECT_GE(Person->Ammo.Shot, 0);
}

TEST_F(PersonServerTest, TheSpreadIsNeverBelowHalfTheServersOwnNorAboveTheCap)
{
    // The argument is the speed: the person stands still, so this is the estimate the server makes
    // for itself when the shot arrives.
    const double Estimate = Person->ShotSpread(0.0);
    const FVector Eye = Person->ServerEye();
    const struct
    {
        float Claimed;
        double Used;
    } Cases[] = {
        {0.0f, 0.5 * Estimate},
        {1.0f, 0.2},
        {float(NaN), 0.5 * Estimate}, // counts as no spread claimed
        {0.15f, 0.15},
    };
    for (const auto& Case : Cases)
    {
        // A second between shots keeps the rate check from refusing one, which would leave LastEnd
        // on the previous case.
        FPlatformTime::AdvanceManualClock(1.0);
        FireAhead(Case.Claimed);
        // Rebuilds the shot from the owner's seed and the shot count. ShotsSent is read after the
        // call, so it already includes this shot. Nothing stands in the way, so the shot ends at
        // its full 200 m.
        const FVector Expected =
            Eye + AKXPlayer::Stray(AHEAD, Case.Used, Person->Ammo.Seed, Person->ShotsSent) * 200.0;
        // One centimetre at 200 m is an angle of 0.00005 rad: enough room for the rounding of the
        // sent vectors, far too little for a wrong spread or a wrong shot number to slip through.
        EXPECT_LT(FVector::Dist(LastEnd(), Expected), 0.01) << Case.Claimed;
    }
    // A NaN claim must not reach the time of the next shot, where comparisons with it would be
    // false from then on.
    EXPECT_TRUE(std::isfinite(Person->NextShotAt));
}

TEST_F(PersonServerTest, TheClaimedTimeIsClampedAndAShotIsJudgedWhereTheTargetThenStood)
{
    AKXSoldier* German = AddSoldier(1, "g43", FVector(4, 0, -10));
    // The poses are written by hand, oldest first, instead of being gathered by steps. The German
    // crosses the line of fire at x = 0 only 0.5 s and 0.2 s ago, so a hit or a miss tells which
    // moment the server used.
    TArray<AKXGameMode::FWas>& Poses = Director->History.FindOrAdd(TWeakObjectPtr<AActor>(German));
    const double Now = FPlatformTime::Seconds();
    Poses.Add({Now - 0.5, FVector(0, 0, -10), 1.8, 1.48}); // in front of him long ago
    Poses.Add({Now - 0.35, FVector(2, 0, -10), 1.8, 1.48});
    Poses.Add({Now - 0.2, FVector(0, 0, -10), 1.8, 1.48}); // in front of him as his client saw it
    Poses.Add({Now, FVector(4, 0, -10), 1.8, 1.48});
    const double Hp = German->Hp;

    // The "long ago" case claims 0.5 s, where he stood in the line of fire. Clamped to 0.35 s it
    // finds him 2 m to the side, so a hit there would mean the limit is gone.
    const struct
    {
        const char* What;
        double When;
        bool bHit;
    } Cases[] = {
        {"as the client saw him", Now - 0.2, true},       {"in the present", Now, false},
        {"in the future: the present", Now + 5.0, false}, {"long ago: 0.35 s ago", Now - 0.5, false},
        {"not a number: the present", NaN, false},
    };
    for (const auto& Case : Cases)
    {
        // The clock cannot move between cases, because the poses are tied to Now. The rate limit
        // is cleared by hand instead.
        Person->NextShotAt = 0.0;
        const int32 Hits = Person->Hits;
        Person->ServerFire_Implementation(FVector_NetQuantize100(KX::UEPoint(Person->ServerEye())),
                                          FVector_NetQuantizeNormal(AHEAD), 0.0f, Case.When);
        EXPECT_EQ(Person->Hits - Hits > 0, Case.bHit) << Case.What;
    }
    EXPECT_LT(German->Hp, Hp);
    EXPECT_GT(Person->GetController<AKXPlayerController>()->HitTime, 0.0);
}
TEST_F(PersonServerTest, AShotNeverStartsBehindAWallBetweenTheEyeAndTheClaimedMuzzle)
{
    const FVector Eye = Person->ServerEye();
    // The sizes are half extents: a centre at 0.5 m and a half thickness of 0.05 m put the near
    // face 0.45 m from the eye, where the shot must end. The claimed muzzle at 1.5 m is within the
    // 2 m allowed, so the shot is not refused outright.
    AddBox(Eye + FVector(0, 0, -0.5), FVector(1, 1, 0.05)); // a thin wall half a metre ahead
    // The client claims a muzzle beyond the wall: the shot starts at the eye and ends on the wall.
    Fire(Eye + FVector(0, 0, -1.5), AHEAD, 0.0f);
    ASSERT_EQ(State->Shown.Num(), 1);
    EXPECT_NEAR(LastEnd().Z, Eye.Z - 0.45, 0.05);
    // N carries more than the kind, so it is masked before the comparison.
    EXPECT_EQ(State->Shown.Last().N & KXShot::KindMask, KXShot::Ground);
}

TEST_F(PersonServerTest, ReloadAndTheWeaponTimersOfTheServerStep)
{
    // A reload starts only when one can run, and completes in the server's step.
    Person->ServerReload_Implementation();
    EXPECT_EQ(Person->ReloadLeft, 0.0); // the magazine is full
    Person->Mag = 3;
    Person->ServerReload_Implementation();
    EXPECT_EQ(Person->ReloadLeft, Person->WeaponRow->Reload);
    const int32 Reserve = Person->Reserve;
    // Runs 0.1 s past the row's reload time, so rounding in the summed steps cannot leave the
    // reload just short of its end.
    for (double T = 0.0; T < Person->WeaponRow->Reload + 0.1; T += 0.05)
        Person->ServerStep(0.05);
    EXPECT_EQ(Person->Mag, Person->WeaponRow->Mag);
    // The three rounds left in the magazine are kept; the reserve pays only for what was lacking.
    EXPECT_EQ(Person->Reserve, Reserve - (Person->WeaponRow->Mag - 3));
    EXPECT_EQ(Person->Ammo.Mag, Person->Mag);
    Person->Mag = 3;
    Person->Reserve = 0;
    Person->ServerReload_Implementation();
    EXPECT_EQ(Person->ReloadLeft, 0.0); // nothing to load

    // Sprinting: 0.3 s at more than 7 m/s still fires, 0.4 s does not, until he slows down.
    UKXPlayerMove* Move = Cast<UKXPlayerMove>(Person->GetCharacterMovement());
    Move->bWantsSprint = true;
    // Velocity is in Unreal units: 800 is 8 m/s, above the limit of 7. Six steps of 0.05 s make
    // 0.3 s of sprinting, and the two further down bring it to 0.4 s.
    Move->Velocity = FVector(800.0, 0.0, 0.0);
    for (int32 I = 0; I < 6; ++I)
        Person->StepGun(0.05);
    const FVector Eye = Person->ServerEye();
    const double Now = FPlatformTime::Seconds();
    EXPECT_EQ(Person->WhyNot(Eye, AHEAD, Now), nullptr);
    Person->StepGun(0.05);
    Person->StepGun(0.05);
    EXPECT_STREQ(Person->WhyNot(Eye, AHEAD, Now), "sprinting");
    // At 6 m/s a single step is enough to allow the shot again, although bWantsSprint is still
    // set: the real speed counts, not the wish.
    Move->Velocity = FVector(600.0, 0.0, 0.0);
    Person->StepGun(0.05);
    EXPECT_EQ(Person->WhyNot(Eye, AHEAD, Now), nullptr);

    // The aim blend follows the aim flag at 7 a second and the raised gun shows it.
    Move->bAiming = true;
    Person->ServerStep(0.1);
    EXPECT_NEAR(Person->Aim, 0.7, 1e-9);
    EXPECT_TRUE(Person->bGunUp);
    // Another 0.1 s would bring the blend to 1.4; it is capped at exactly 1.
    Person->ServerStep(0.1);
    EXPECT_EQ(Person->Aim, 1.0);
}

TEST_F(PersonServerTest, ASwapNeedsADeadSoldierNearbyWithAnotherWeapon)
{
    AKXSoldier* Dead = AddSoldier(1, "mp40", FVector(2, 0, 0));
    Dead->bAlive = false;
    Dead->Drop.bValid = true;
    Dead->Drop.Weapon = "mp40";
    // With -1 for both counts the taker ends up with 32 rounds and 96 in reserve, as checked
    // below, so -1 stands for a weapon whose rounds nobody has counted yet.
    Dead->Drop.Mag = -1;
    Dead->Drop.Reserve = -1;
    AKXSoldier* Living = AddSoldier(1, "mp40", FVector(1, 0, 0));
    // The living man and the far one carry the same valid drop, so each is refused for his own
    // reason and not for having nothing to give.
    Living->Drop = Dead->Drop;
    AKXSoldier* Far = AddSoldier(1, "mp40", FVector(3.5, 0, 0));
    Far->bAlive = false;
    Far->Drop = Dead->Drop;
    const struct
    {
        const char* What;
        AKXSoldier* S;
        std::function<void()> Before;
    } Refused[] = {
        {"alive", Living, [] {}},
        {"too far", Far, [] {}},
        {"nobody", nullptr, [] {}},
        {"reloading", Dead, [&] { Person->ReloadLeft = 0.3; }},
        {"throwing", Dead, [&] { Person->WindUpLeft = 0.2; }},
        {"battle over", Dead, [&] { State->bOver = true; }},
    };
    for (const auto& Case : Refused)
    {
        Case.Before();
        Person->ServerSwap_Implementation(Case.S);
        EXPECT_TRUE(Person->Weapon.Equals("thompson")) << Case.What;
        // Undoes what Before broke, so each case fails on one rule and the real swap below starts
        // with none broken.
        Person->ReloadLeft = Person->WindUpLeft = 0.0;
        State->bOver = false;
    }
    const int32 OldMag = Person->Mag;
    Person->ServerSwap_Implementation(Dead);
    EXPECT_TRUE(Person->Weapon.Equals("mp40"));
    EXPECT_EQ(Person->Mag, 32);
    EXPECT_EQ(Person->Reserve, 96);
    EXPECT_EQ(Person->Ammo.Mag, 32);
    // The swap is an exchange: the body now holds the person's old weapon with the rounds that
    // were in it.
    EXPECT_TRUE(Dead->Drop.Weapon.Equals("thompson"));
    EXPECT_EQ(Dead->Drop.Mag, OldMag);
    EXPECT_GT(Person->NextShotAt, FPlatformTime::Seconds());
    // His own kind of weapon is no swap.
    Person->ServerSwap_Implementation(Far);
    EXPECT_TRUE(Person->Weapon.Equals("mp40"));
}
TEST_F(PersonServerTest, WildCallsNeitherCrashNorLeaveANumberThatIsNone)
{
    AKXSoldier* Dead = AddSoldier(1, "mp40", FVector(1, 0, 0));
    Dead->bAlive = false;
    Dead->Drop.bValid = true;
    Dead->Drop.Weapon = "mp40";
    // The count must match Below(8) in the lambda. Infinity times a factor of zero gives NaN as
    // well.
    const double Wild[] = {0.0, 1.0, -1.0, 1e30, -1e30, NaN, std::numeric_limits<double>::infinity(), 1e-30};
    // A fixed seed makes a failing sequence repeat exactly.
    KX::FRng Pick(77);
    const auto Any = [&] { return Wild[Pick.Below(8)] * (Pick.Uniform() * 2.0 - 1.0); };
    AKXPlayerController* Controller = Person->GetController<AKXPlayerController>();
    for (int32 I = 0; I < 3000; ++I)
    {
        switch (Pick.Below(4))
        {
        case 0:
            Person->ServerFire_Implementation(FVector_NetQuantize100(FVector(Any(), Any(), Any())),
                                              FVector_NetQuantizeNormal(FVector(Any(), Any(), Any())),
                                              float(Any()), Any());
            break;
        case 1:
            // A valid origin and direction carry the wild spread and time past the first checks,
            // into code that the wholly random calls of case 0 seldom reach.
            Fire(Person->ServerEye(), AHEAD, float(Any()), Any());
            break;
        case 2:
            Person->ServerSwap_Implementation(Pick.Below(2) ? Dead : nullptr);
            Person->ServerReload_Implementation();
            break;
        default:
            Controller->ServerOrder_Implementation(int32(Pick.Next()));
            Person->ServerStep(0.05);
            // The clock moves in this branch alone, about one call in four, so shots come both too
            // early and in time.
            FPlatformTime::AdvanceManualClock(0.05);
            break;
        }
    }
    for (const double Value :
         {Person->NextShotAt, Person->ReloadLeft, Person->Aim, Person->Hp, Person->SprintTime})
        EXPECT_TRUE(std::isfinite(Value));
    EXPECT_GE(Person->Mag, 0);
    EXPECT_GE(Person->Reserve, 0);
    // The order is any 32-bit number, yet what is kept must lie between -1 and 3.
    EXPECT_TRUE(Controller->PendingOrder >= -1 && Controller->PendingOrder <= 3);
    EXPECT_LE(State->Shown.Num(), Person->ShotsFired);
}
} // namespace
