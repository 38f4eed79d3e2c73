// The AI soldier's fire: each weapon's burst-and-pause rhythm, pinned
// soldiers holding fire, the rocket man's range rules, the spread's terms
// (read back from the shot's own random draws), which bodies a side's
// bullets pass through, the garand's "ping" and the shown shot event.

#include "Combatants/KXAiWeapons.h"
#include "KXGameInstance.h"
#include "KXTank.h"
#include "Korvex/Combatants/AiWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Drives soldiers by calling Combat or FireOnce directly, with no world tick between, so timers
// and random draws move just when a test says so. Many cases share one world, which is why
// soldiers, persons and shown events are cleared between them.
class SoldierFireTest : public KXTest::FAiWorld
{
protected:
    // A tank of Side at Pos: bullets only spark on it, so it never dies.
    AKXTank* AddTank(int32 Side, const FVector& Pos)
    {
        AKXTank* Tank = World->SpawnActor<AKXTank>();
        Tank->Setup(Side, Pos, 0.0);
        return Tank;
    }
    // Loops over copies of the lists, which stay valid even if destroying an actor changes the
    // originals. Emptying Shown lets the next case count its events from zero. Tanks are not
    // covered, so a test that adds one destroys it itself.
    void Forget()
    {
        for (AKXSoldier* Soldier : TArray<AKXSoldier*>(Scene->Soldiers))
            Soldier->Destroy();
        for (AKXPlayer* Person : TArray<AKXPlayer*>(Scene->Players))
            Person->Destroy();
        State->Shown.Empty();
    }
    // One shot of Shooter; the spread it used, solved from the end point
    // and the draws the shot made (aim height, then three normals).
    double ShotSpread(AKXSoldier* Shooter, bool bHolderAim)
    {
        // Works on a copy of the generator, so looking ahead does not use up the draws FireOnce is
        // about to make. The copy must be taken right before the shot, and the draws must keep the
        // shot's order: one uniform, then three normals.
        KX::FRng R = KX::Rng();
        const double U = R.Uniform();
        const double N1 = R.Gauss();
        const double N2 = R.Gauss();
        const double N3 = R.Gauss();
        const int32 Before = State->Shown.Num();
        Shooter->FireOnce();
        EXPECT_EQ(State->Shown.Num(), Before + 1);
        // A spread is not negative, so -1 makes the caller's comparison fail too. ASSERT cannot be
        // used here because the function returns a value.
        if (State->Shown.Num() != Before + 1)
            return -1.0;
        const FVector End = KX::GamePoint(FVector(State->Shown.Last().B));
        const FVector E = Shooter->Feet() + FVector(0, 1.5, 0);
        const FVector T = KX::PosOf(Shooter->Target.Get());
        // The aim height runs from 0.8 to 1.4 m, or from 1.2 to 1.6 m with the holder aim. A draw
        // of 0.5 gives 1.1 m or 1.4 m.
        const double H = bHolderAim ? 1.2 + 0.4 * U : 0.8 + 0.6 * U;
        const FVector D0 = (FVector(T.X, T.Y + H, T.Z) - E).GetSafeNormal();
        const FVector Dir = (End - E).GetSafeNormal();
        // The vertical normal counts 0.6 of the others, so shots scatter wider than they scatter
        // high.
        const FVector V(N1, 0.6 * N2, N3);
        // The shot flies along D0 + s * V, where s is the spread. Its cross product with Dir is
        // zero, so A + s * B = 0, and s = -(A . B) / (B . B) is the least-squares answer. The
        // unknown length of the direction drops out.
        const FVector A = FVector::CrossProduct(Dir, D0);
        const FVector B = FVector::CrossProduct(Dir, V);
        return -FVector::DotProduct(A, B) / B.SizeSquared();
    }
};

TEST_F(SoldierFireTest, EachWeaponFiresBurstsAtItsIntervalAndPausesBetweenThem)
{
    // The step bounds the timing error: a shot due at 0.102 s is not seen until the frame at 0.105
    // s, so gaps are allowed to run over by a frame.
    constexpr double Dt = 0.005;
    for (const char* Key : {"garand", "bar", "g43", "mp40", "stg44", "mg42"})
    {
        SCOPED_TRACE(Key);
        const FKXAiWeapon* Row = KX::AiWeapon(Key);
        const int32 Side = (FString(Key) == "garand" || FString(Key) == "bar") ? 0 : 1;
        AKXSoldier* Shooter = AddSoldier(Side, Key, FVector(0, 0, 0));
        AKXTank* Tank = AddTank(1 - Side, FVector(0, 0, -20));
        Shooter->Target = Tank;
        Shooter->PauseTimer = 0.0;

        TArray<double> Shots;
        TArray<int32> Left;
        for (double T = 0.0; T < 14.0; T += Dt)
        {
            const int32 Count = Shooter->ShotCount;
            Shooter->Combat(Dt);
            // A rise of ShotCount marks the frame of a shot. BurstLeft is read in that same frame,
            // so zero means this shot was the last of its burst.
            if (Shooter->ShotCount != Count)
            {
                Shots.Add(T);
                Left.Add(Shooter->BurstLeft);
            }
        }
        ASSERT_GT(Shots.Num(), 4);
        int32 InBurst = 0;
        int32 Bursts = 0;
        for (int32 I = 0; I < Shots.Num(); ++I)
        {
            ++InBurst;
            if (I > 0)
            {
                const double Gap = Shots[I] - Shots[I - 1];
                if (InBurst > 1) // within a burst
                {
                    // The 1e-9 absorbs the rounding from adding up Dt thousands of times.
                    EXPECT_GE(Gap, Row->Interval - 1e-9);
                    EXPECT_LE(Gap, Row->Interval + Dt + 1e-9);
                }
                else // the pause, then the frame that starts the burst
                {
                    EXPECT_GE(Gap, Row->PauseMin);
                    EXPECT_LE(Gap, Row->PauseMax + 2 * Dt + 1e-9);
                }
            }
            if (Left[I] == 0)
            {
                if (I + 1 < Shots.Num()) // the last burst may be cut off by the window
                {
                    EXPECT_GE(InBurst, Row->BurstMin);
                    EXPECT_LE(InBurst, Row->BurstMax);
                }
                ++Bursts;
                // Back to zero, so the next shot counts as the first of its burst and its gap is
                // checked against the pause, not the interval.
                InBurst = 0;
            }
        }
        EXPECT_GE(Bursts, 3);
        // Forget clears soldiers and persons but no tanks, and a leftover tank would stand in the
        // next weapon's line of fire.
        Tank->Destroy();
        Forget();
    }
}

TEST_F(SoldierFireTest, APinnedSoldierHoldsFireByChanceUnlessNearInATeamBattle)
{
    struct FCase
    {
        const char* What;
        bool bTeam;
        double Range;
        double Chance; // of holding; -1: never asked
    };
    const FCase Cases[] = {
        {"campaign", false, 20.0, 0.65},
        {"team battle, far", true, 20.0, 0.1},
        {"team battle, near", true, 10.0, -1.0},
    };
    for (const FCase& Case : Cases)
        for (uint64 Seed = 1; Seed <= 24; ++Seed)
        {
            SCOPED_TRACE(testing::Message() << Case.What << ", seed " << Seed);
            State->bTeamBattle = Case.bTeam;
            AKXSoldier* Shooter = AddSoldier(0, "garand", FVector(0, 0, 0));
            Shooter->Target = AddSoldier(1, "g43", FVector(0, 0, -Case.Range));
            Shooter->PinnedTime = 2.0;
            Shooter->PauseTimer = 0.0;
            // Seeded after both soldiers are spawned, so that nothing but Combat draws from the
            // stream and the copy below foretells its draws.
            KX::Rng() = KX::FRng(Seed);
            KX::FRng R = KX::Rng();
            const double U = R.Uniform();
            // The near team battle has chance -1, so the draw is ignored and the soldier must fire
            // for each seed.
            const bool bHolds = Case.Chance >= 0.0 && U < Case.Chance;
            Shooter->Combat(0.01);
            if (bHolds)
            {
                EXPECT_EQ(Shooter->BurstLeft, 0);
                // The second draw sets the wait, from 0.8 to 1.6 s: a draw of 0.25 gives 1.0 s. An
                // exact match also shows that the hold took just one draw before it.
                EXPECT_DOUBLE_EQ(Shooter->PauseTimer, 0.8 + 0.8 * R.Uniform());
            }
            else
            {
                EXPECT_GE(Shooter->BurstLeft, 1);
            }
            Forget();
        }

    // A pinned rocket man always holds; so does one whose target is too near.
    AKXSoldier* Bazooka = AddSoldier(0, "bazooka", FVector(0, 0, 0));
    // At 20 m the target is well beyond the 8 m minimum, so being pinned is what makes him hold.
    Bazooka->Target = AddSoldier(1, "g43", FVector(0, 0, -20));
    Bazooka->PinnedTime = 1.0;
    Bazooka->PauseTimer = 0.0;
    Bazooka->Combat(0.01);
    EXPECT_EQ(Bazooka->BurstLeft, 0);
    // The generator is not seeded again here, so just the lower end of the wait can be checked.
    EXPECT_GE(Bazooka->PauseTimer, 0.8);
}

TEST_F(SoldierFireTest, RocketMenKeepTheirRangeRules)
{
    Scene->Def.bDefended = true;
    struct FCase
    {
        const char* What;
        int32 Side;
        double Range;
        bool bPerson;
        bool bFires;
    };
    // The limits belong to the allowed range: 8 m is far enough for the bazooka and 26 m near
    // enough for a defender shooting at a soldier. A person is a valid target even beyond that.
    const FCase Cases[] = {
        {"bazooka at 7.9 m", 0, 7.9, false, false},
        {"bazooka at 8 m", 0, 8.0, false, true},
        {"bazooka at 40 m", 0, 40.0, false, true},
        {"defender at a soldier 27 m away", 1, 27.0, false, false},
        {"defender at a soldier 26 m away", 1, 26.0, false, true},
        {"defender at a person 27 m away", 1, 27.0, true, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        AKXSoldier* Shooter = AddSoldier(Case.Side, Case.Side == 0 ? "bazooka" : "schreck", FVector(0, 0, 0));
        const FVector At(0, 0, -Case.Range);
        if (Case.bPerson)
            Shooter->Target = AddPerson(1 - Case.Side, At);
        else
            Shooter->Target = AddSoldier(1 - Case.Side, "garand", At);
        Shooter->PauseTimer = 0.0;
        Shooter->Combat(0.01);
        // A rocket man's burst is a single round: this call loads it into BurstLeft and the next
        // one fires it.
        EXPECT_EQ(Shooter->BurstLeft, Case.bFires ? 1 : 0);
        if (!Case.bFires)
        {
            // A refusal over range waits exactly 1 s, with no random part, unlike the hold of a
            // pinned soldier.
            EXPECT_DOUBLE_EQ(Shooter->PauseTimer, 1.0);
            continue;
        }
        Shooter->Combat(0.01); // the rocket leaves in the next frame
        EXPECT_EQ(Shooter->BurstLeft, 0);
        EXPECT_DOUBLE_EQ(Shooter->Figure.FlashTime, 0.05);
        // Rockets leave ShotCount alone; it counts bullets.
        EXPECT_EQ(Shooter->ShotCount, 0);
        EXPECT_TRUE(State->Shown.IsEmpty()); // the director shows the rocket itself
        EXPECT_GE(Shooter->PauseTimer, KX::AiWeapon(Shooter->Weapon)->PauseMin);
        Forget();
    }
}

TEST_F(SoldierFireTest, ABurstStartsOnlyFacingTheTarget)
{
    AKXSoldier* Shooter = AddSoldier(0, "bar", FVector(0, 0, 0));
    Shooter->Target = AddSoldier(1, "g43", FVector(0, 0, -20));
    Shooter->PauseTimer = 0.0;
    Shooter->Yaw = 0.31; // facing 0.31 rad off the target
    Shooter->Combat(0.01);
    EXPECT_EQ(Shooter->BurstLeft, 0);
    // The limit lies between 0.29 and 0.31 rad, about 17 degrees. Facing the wrong way sets no
    // long wait: the burst starts on the next call, 0.01 s later.
    Shooter->Yaw = 0.29;
    Shooter->Combat(0.01);
    EXPECT_GE(Shooter->BurstLeft, 4);
    Shooter->Target.Reset(); // losing the target ends the burst
    Shooter->Combat(0.01);
    EXPECT_EQ(Shooter->BurstLeft, 0);
}

TEST_F(SoldierFireTest, TheSpreadGrowsByEachOfItsTerms)
{
    UKXGameInstance* Instance = NewObject<UKXGameInstance>();
    struct FCase
    {
        const char* What;
        bool bTeam;
        bool bDefended;
        bool bPinned;
        bool bWounded;
        bool bMoving;
        bool bAtPerson;
        bool bAtHolder;
        int32 Side;     // of the shooter; the AI side is 1
        int32 Hardness; // -1: no game instance
        double Range;
        double Factor; // on the row's spread, after any addition
        double Added;  // radians added for moving
    };
    const double Hard = 2.0; // the hardest difficulty's pinned spread, below the 3.2 floor
    // Factors multiply: pinned in the campaign gives 4.2, and beyond near range 4.2 * 1.25 = 5.25.
    // On the hardest setting the 3.2 floor applies instead of 2.0, which makes 4.0. Against a
    // person the pinned part counts for less: 1.15 * (1 + 3.2 * 0.3) = 2.254. Difficulty narrows
    // the AI side's spread to 0.62 but leaves the person's side at 1.0.
    const FCase Cases[] = {
        {"plain", false, false, false, false, false, false, false, 0, -1, 25.0, 1.0, 0.0},
        {"moving", false, false, false, false, true, false, false, 0, -1, 25.0, 1.0, 0.03},
        {"at a person", false, false, false, false, false, true, false, 0, -1, 25.0, 1.15, 0.0},
        {"wounded", false, false, false, true, false, false, false, 0, -1, 25.0, 1.6, 0.0},
        {"pinned, campaign", false, false, true, false, false, false, false, 0, -1, 25.0, 4.2 * 1.25, 0.0},
        {"pinned, campaign, near", false, false, true, false, false, false, false, 0, -1, 10.0, 4.2, 0.0},
        {"pinned, hardest", false, false, true, false, false, false, false, 0, 3, 25.0, 3.2 * 1.25, 0.0},
        {"pinned, at a person", false, false, true, false, false, true, false, 0, -1, 25.0,
         1.15 * (1.0 + 3.2 * 0.3), 0.0},
        {"pinned, team battle, far", true, false, true, false, false, false, false, 0, -1, 20.0, 1.15, 0.0},
        {"pinned, team battle, near", true, false, true, false, false, false, false, 0, -1, 10.0, 1.0, 0.0},
        {"covered holder, campaign", false, true, false, false, false, false, true, 0, -1, 25.0, 6.0, 0.0},
        {"covered holder, team battle", true, true, false, false, false, false, true, 0, -1, 25.0, 1.5, 0.0},
        {"AI side, no instance", false, false, false, false, false, false, false, 1, -1, 25.0, 1.0, 0.0},
        {"AI side, hardest", false, false, false, false, false, false, false, 1, 3, 25.0, 0.62, 0.0},
        {"person's side, hardest", false, false, false, false, false, false, false, 0, 3, 25.0, 1.0, 0.0},
    };
    // Rows with Side 1 therefore shoot as the AI side, and rows with Side 0 as the person's side.
    Director->AiSide = 1;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        State->bTeamBattle = Case.bTeam;
        Scene->Def.bDefended = Case.bDefended;
        Director->Gi = Case.Hardness >= 0 ? Instance : nullptr;
        // The hardness of -1 means no instance is used, and max keeps the unused instance's
        // difficulty at a valid 0.
        Instance->Difficulty = std::max(0, Case.Hardness);
        if (Case.Hardness == 3)
        {
            // Confirms that this difficulty really lies below the 3.2 floor; otherwise the pinned
            // case would not show the floor at work.
            ASSERT_DOUBLE_EQ(Instance->PinSpread(), Hard);
        }
        AKXSoldier* Shooter = AddSoldier(Case.Side, Case.Side == 0 ? "garand" : "g43", FVector(0, 0, 0));
        const FVector At(0, 0, -Case.Range);
        if (Case.bAtPerson)
            Shooter->Target = AddPerson(1 - Case.Side, At);
        else if (Case.bAtHolder)
            Shooter->Target = AddHolder(At);
        else
            Shooter->Target = AddSoldier(1 - Case.Side, "garand", At);
        Shooter->PinnedTime = Case.bPinned ? 2.0 : 0.0;
        Shooter->bWounded = Case.bWounded;
        // Engine units are centimetres, so this is 1.2 m/s. The soldier is not actually moved, and
        // the range stays as the case gives it.
        if (Case.bMoving)
            Shooter->GetCharacterMovement()->Velocity = FVector(0.0, 120.0, 0.0);
        // The moving term is added to the weapon's spread before the factor multiplies the sum.
        const double Base = KX::AiWeapon(Shooter->Weapon)->Spread + Case.Added;
        // In a team battle a holder is aimed at higher, so the helper must be told, or it would
        // solve for the wrong aim point. The tolerance is a thousandth of the expected spread.
        EXPECT_NEAR(ShotSpread(Shooter, Case.bTeam && Case.bAtHolder), Base * Case.Factor,
                    Base * Case.Factor * 1e-3);
        Forget();
    }
    Director->Gi = nullptr;
}

TEST_F(SoldierFireTest, AnAmericanFiringAtACoveredHolderPinsTheGermansAroundHim)
{
    Scene->Def.bDefended = true;
    AKXSoldier* Holder = AddHolder(FVector(0, 0, -25));
    // He stands about 11.2 m from the holder (10 m across, 5 m deep) and is pinned; the other
    // German, 17 m away, is outside the radius.
    AKXSoldier* Near = AddSoldier(1, "g43", FVector(10, 0, -30));
    AKXSoldier* Far = AddSoldier(1, "g43", FVector(17, 0, -25));
    AKXSoldier* Shooter = AddSoldier(0, "garand", FVector(0, 0, 0));
    Shooter->Target = Holder;
    Shooter->FireOnce();
    EXPECT_DOUBLE_EQ(Holder->PinnedTime, 3.5);
    EXPECT_DOUBLE_EQ(Near->PinnedTime, 3.5);
    EXPECT_DOUBLE_EQ(Far->PinnedTime, 0.0);
    EXPECT_TRUE(State->bEnemiesAlerted); // an American's shot is first contact
}

TEST_F(SoldierFireTest, BulletsPassThroughTheShootersOwnSide)
{
    for (int32 Side : {0, 1})
    {
        SCOPED_TRACE(Side);
        AKXSoldier* Shooter = AddSoldier(Side, Side == 0 ? "garand" : "g43", FVector(0, 0, 0));
        // Soldier and person of the shooter's side stand right on the line to the enemy at 5 m, so
        // a bullet that did not pass through them would stop there.
        AKXSoldier* Friend = AddSoldier(Side, "garand", FVector(0, 0, -2.5));
        AKXPlayer* FriendPerson = AddPerson(Side, FVector(0, 0, -3.5));
        AKXPlayer* Enemy = AddPerson(1 - Side, FVector(0, 0, -5));
        Enemy->bSheltered = true; // takes no harm, so the test can go on firing
        Shooter->Target = Enemy;
        int32 Struck = 0;
        for (int32 I = 0; I < 12; ++I)
        {
            Shooter->FireOnce();
            // Adds one when the shot's kind names the enemy's side, which means the bullet got
            // past both friends.
            Struck +=
                (State->Shown.Last().N & KXShot::KindMask) == (Side == 0 ? KXShot::German : KXShot::American);
        }
        EXPECT_DOUBLE_EQ(Friend->Hp, 70.0);
        EXPECT_DOUBLE_EQ(FriendPerson->Hp, 100.0);
        // Without enough hits, shots that missed everybody would leave the friends' health
        // untouched and prove nothing.
        EXPECT_GT(Struck, 6);
        Forget();
    }
}

TEST_F(SoldierFireTest, EveryEighthGarandShotPingsAndEveryShotIsShownUnreliably)
{
    // Gives low shots something to strike, so a shot at the person may end on the ground as well
    // as on him or in the air.
    AddGround();
    for (const char* Key : {"garand", "bar"})
    {
        SCOPED_TRACE(Key);
        AKXSoldier* Shooter = AddSoldier(0, Key, FVector(0, 0, 0));
        AKXPlayer* Enemy = AddPerson(1, FVector(0, 0, -40));
        Enemy->bSheltered = true;
        Shooter->Target = Enemy;
        const FVector E = Shooter->Feet() + FVector(0, 1.5, 0);
        int32 Misses = 0;
        for (int32 I = 1; I <= 24; ++I)
        {
            Shooter->FireOnce();
            ASSERT_EQ(State->Shown.Num(), I);
            const FKXShown& Shot = State->Shown.Last();
            EXPECT_EQ(Shot.Kind, EKXShown::Shot);
            EXPECT_EQ(Shot.Who, Shooter);
            EXPECT_EQ(bool(Shot.N & KXShot::Ping), FString(Key) == "garand" && I % 8 == 0) << I;
            // N packs the kind and the ping flag together, so the flag is masked off before kinds
            // are compared.
            const uint8 Kind = Shot.N & KXShot::KindMask;
            const FVector End = KX::GamePoint(FVector(Shot.B));
            EXPECT_TRUE(Kind == KXShot::Nothing || Kind == KXShot::German || Kind == KXShot::Ground)
                << int32(Kind);
            if (Kind == KXShot::Nothing)
            {
                ++Misses;
                EXPECT_NEAR((End - E).Size(), 90.0, 1e-3); // a miss ends 90 m out
            }
        }
        EXPECT_EQ(Shooter->ShotCount, 24);
        // At least one shot has to miss, or the 90 m check above never ran.
        EXPECT_GT(Misses, 0);
        // Shots go into Shown alone; the separate ShownSure list must stay empty.
        EXPECT_TRUE(State->ShownSure.IsEmpty());
        Forget();
    }
}
} // namespace
