// The team battle's rules and the squad orders on hand-placed soldiers and
// persons: the end when a side has nobody standing, each person's banner by
// net mode, the leaderless side, the stand-off; the four orders with the
// marker, the calls and the acknowledgement, and orders refused.

#include "Framework/CameraComponent.h"
#include "Framework/Player.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXTank.h"
#include "Korvex/Battle/RulesWorld.h"

#include <gtest/gtest.h>

namespace
{
class TeamRulesTest : public KXTest::FRulesWorld
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because State is used right after it, and the team flag is
        // set before GoLive so that the battle goes live as a team battle.
        FRulesWorld::SetUp();
        State->bTeamBattle = true;
        GoLive();
    }
};

TEST_F(TeamRulesTest, TheLastAmericanFallingAfterThePersonGivesTheGermansTheField)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXPlayer* De = AddPerson(1, FVector(0, 0, 10), true);
    Us->Nick = "Joe";
    De->ShotsFired = 4;
    De->Hits = 1;
    AKXSoldier* American = AddSoldier(0, "garand", FVector(3, 0, 40));
    AKXSoldier* German = AddGerman(FVector(3, 0, 10));
    // The end banner shows this as 2:06: 125.6 s is rounded to 126 s, not cut to 125. The accuracy
    // comes from the numbers above, 1 hit in 4 shots, which is 25%.
    State->Clock = 125.6;

    // A person's death does not end the battle while a soldier of his side lives. The killer's
    // note counts that soldier as the 1 left, and the dead man's side moves to order 3, its
    // default without him.
    Us->Hurt(500.0, FVector(), De);
    EXPECT_EQ(De->Kills, 1);
    EXPECT_FALSE(State->bOver);
    EXPECT_EQ(Note(De), FString("Enemy down — 1 left"));
    EXPECT_EQ(Screen(Us)->BannerTitle, FString("KNOCKED OVER"));
    EXPECT_EQ(Screen(Us)->BannerSub,
              FString("Your side fights on without you.   Mouse and W A S D — look down on the battle"));
    EXPECT_EQ(American->Order, 3); // his side fights on

    // The German soldier is named as the killer, so the person's own kills stay at 1 in his
    // banner. The 2 still standing are that person and that soldier, and winner and loser read the
    // same figure.
    Kill(American, German);
    ASSERT_TRUE(State->bOver);
    EXPECT_EQ(State->Winner, 1);
    EXPECT_EQ(Screen(De)->BannerTitle, FString("VICTORY"));
    EXPECT_EQ(
        Screen(De)->BannerSub,
        FString(
            "The Germans hold the field.\nTime  2:06   ·   Still standing  2 of 8   ·   Your kills  1   ·   "
            "Accuracy  25%\nEnter — next level   ·   Q — quit"));
    EXPECT_EQ(Screen(Us)->BannerTitle, FString("DEFEAT"));
    EXPECT_EQ(Screen(Us)->BannerSub,
              FString("The Germans hold the field.\nTime  2:06   ·   Still standing  2 of 8   ·   "
                      "Your kills  0\nEnter — try again   ·   Q — quit"));
    EXPECT_FLOAT_EQ(Screen(Us)->BannerColor.R, 1.0f);
    // It ends once.
    Screen(De)->BannerTitle.Empty();
    // The emptied title is the probe: another wipe check and another death must both leave it
    // empty, since either would write it again if the end could run twice.
    Director->CheckWiped();
    Kill(German);
    EXPECT_TRUE(Screen(De)->BannerTitle.IsEmpty());
}

// FightOn acts only on a side without a living person, and then gives that side its own default: 3
// for the Americans, 1 for the Germans. It sets the order on the side and its soldiers and notes
// the time, but leaves their markers alone.
TEST_F(TeamRulesTest, APersonsSideWithoutHimGetsItsDefaultOrderAndKeepsItsMarkers)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(3, 0, 40));
    AKXSoldier* German = AddGerman(FVector(3, 0, 10));
    // He starts on another order than his side's default, so the change to 1 is visible.
    German->Order = 3;
    American->Marker = FVector(1, 0, 1);
    Director->FightOn(0); // his side has him
    EXPECT_EQ(American->Order, 0);
    Director->FightOn(1);
    EXPECT_EQ(German->Order, 1);
    EXPECT_EQ(State->Order[1], 1);
    Us->bAlive = false;
    State->Clock = 7.0;
    Director->FightOn(0);
    EXPECT_EQ(American->Order, 3);
    EXPECT_EQ(State->Order[0], 3);
    EXPECT_DOUBLE_EQ(Director->OrderedAt[0], 7.0);
    EXPECT_EQ(American->Marker, FVector(1, 0, 1));
}

// The wait runs from the latest of three times: the last kill, the side's last order and the last
// time its person moved. A side breaks once 30 s have passed since then, and its order becomes 3.
TEST_F(TeamRulesTest, ASideThatStandsStillThirtySecondsAttacks)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(3, 0, 40));
    AKXSoldier* German = AddGerman(FVector(3, 0, 10));
    // He walks 5 m every 20 s: his side never breaks.
    for (int32 Second = 0; Second <= 100; ++Second)
    {
        State->Clock = Second;
        // The division is between integers, so he stands at x 0, 5, 10 and so on, and each step
        // starts the wait again after 20 s, before the 30 s are up. UEPoint turns the game's
        // coordinates into the engine's, which SetActorLocation needs.
        if (Second % 20 == 0)
            Us->SetActorLocation(KX::UEPoint(FVector(5.0 * (Second / 20), 0.9, 40)));
        Director->BreakStandoff();
    }
    EXPECT_EQ(State->Order[0], 0);
    // The Germans never break while an American AI soldier lives.
    EXPECT_EQ(State->Order[1], 1);
    EXPECT_EQ(German->Order, 1);

    // He stands: 30 s after the last kill and his last order his men attack.
    Director->LastKill = 110.0;
    Director->OrderedAt[0] = 120.0;
    // He last moved at second 100 and the last kill was at 110, so by those alone his side would
    // have broken by 140. The order at 120 is the latest, so 149.9 is still too early and 150.0 is
    // enough: the limit is inclusive.
    State->Clock = 149.9;
    Director->BreakStandoff();
    EXPECT_EQ(State->Order[0], 0);
    State->Clock = 150.0;
    Director->BreakStandoff();
    EXPECT_EQ(State->Order[0], 3);
    EXPECT_EQ(American->Order, 3);
    EXPECT_EQ(Note(Us), FString("Your men are tired of waiting, and attack   ·   1 — call them back"));

    // An AI-only German side breaks once no American AI soldier lives.
    Kill(American);
    // The kill time is put back by hand after the death above, so that 200 s is well past the
    // wait. The American person is still alive, so only American AI soldiers hold the Germans
    // back, not persons.
    Director->LastKill = 110.0;
    State->Clock = 200.0;
    Director->BreakStandoff();
    EXPECT_EQ(German->Order, 3);
    // Breaking counts as an order given now, so the side's wait begins anew from 200 s.
    EXPECT_DOUBLE_EQ(Director->OrderedAt[1], 200.0);
}

// The orders run from 0 to 3, so -1 and 4 are the first values beyond each end. A refused order
// leaves no trace: no change for the side or its men, no note and no shout.
TEST_F(TeamRulesTest, OrdersOutsideTheFourChangeNothing)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(3, 0, 40));
    for (int32 Bad : {7, -1, 4})
    {
        Director->SetOrder(Us, Bad);
        EXPECT_EQ(State->Order[0], 0);
        EXPECT_EQ(American->Order, 0);
        EXPECT_TRUE(Note(Us).IsEmpty());
        EXPECT_DOUBLE_EQ(Director->UsShoutWait, 0.0);
    }
}

// Order 2 is missing from the table because it needs ground to aim at; it has its own test below.
TEST_F(TeamRulesTest, EachOrderReachesTheSideWithItsCallAndAcknowledgement)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXPlayer* De = AddPerson(1, FVector(0, 0, 10), true);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(3, 0, 40));
    AKXSoldier* German = AddGerman(FVector(3, 0, 10));
    AKXTank* Panzer = World->SpawnActor<AKXTank>();
    Panzer->Team = 1;
    Panzer->bMoving = true;
    Scene->Tanks.Add(Panzer);
    State->MarkerPos[1] = FVector(2, 0, 2);
    struct FCase
    {
        AKXPlayer* Person;
        int32 Order;
        bool bFallingBackBefore;
        bool bFallingBackAfter;
        const char* Call;
    };
    // Order 1 has different words for each side. For a German who is falling back, order 1 lets
    // him go on while order 3 stops it, so these two rows start with the flag set and differ only
    // in how it ends.
    const FCase Cases[] = {
        {Us, 1, false, false, "“Hold this position!”"},
        {De, 1, true, true, "“Back to your posts — hold the line!”"},
        {De, 3, true, false, "“Squad — attack!”"},
        {De, 0, false, false, "“Squad, on me!”"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Call);
        // Everything an order should clear is set again before each pass, and the clock moves on 1
        // s, so a value left from the pass before cannot satisfy the checks.
        German->bFallingBack = C.bFallingBackBefore;
        German->bReleased = true;
        German->bHasGoal = true;
        Director->UsShoutWait = 0.0;
        State->Clock += 1.0;
        Director->SetOrder(C.Person, C.Order);
        const int32 Side = C.Person->Team;
        EXPECT_EQ(State->Order[Side], C.Order);
        EXPECT_DOUBLE_EQ(Director->OrderedAt[Side], State->Clock);
        EXPECT_EQ(Note(C.Person), FString(C.Call));
        if (Side == 1)
        {
            EXPECT_EQ(German->Order, C.Order);
            EXPECT_FALSE(German->bReleased);
            EXPECT_FALSE(German->bHasGoal);
            EXPECT_EQ(German->bFallingBack, C.bFallingBackAfter);
            // The side's marker is copied to its men with every order, even those that do not use
            // it, so a soldier's marker agrees with State.
            EXPECT_EQ(German->Marker, FVector(2, 0, 2));
            EXPECT_EQ(Panzer->Order, C.Order);
            EXPECT_FALSE(Panzer->bMoving);
            // The order has just stopped the tank; it is set moving again so that the next German
            // order has something to stop.
            Panzer->bMoving = true;
        }
        else
        {
            EXPECT_EQ(American->Order, C.Order);
            EXPECT_DOUBLE_EQ(Director->UsShoutWait, 1.8); // his man acknowledged
            // The American order must not reach across: the German keeps the released flag that an
            // order from his own side would have cleared.
            EXPECT_TRUE(German->bReleased);
        }
    }
    // A side without a living soldier still gets the order and the call, but no acknowledgement.
    Kill(American);
    Director->UsShoutWait = 0.0;
    Director->SetOrder(Us, 3);
    EXPECT_EQ(State->Order[0], 3);
    EXPECT_EQ(Note(Us), FString("“Squad — attack!”"));
    EXPECT_DOUBLE_EQ(Director->UsShoutWait, 0.0);
}

// The order is refused unless the line of sight from the person's camera meets something within
// 150 m. A refusal tells him so and changes neither the order nor the marker, while a hit stores
// the point for the side, copies it to the men and shows the marker there.
TEST_F(TeamRulesTest, TheMoveOrderNeedsTheGroundWithin150Metres)
{
    // The top of the box lies at y 0, and it reaches well past 200 m ahead of the person. The far
    // case therefore fails on the range and not because the ground ends.
    AddBox(FVector(0, -0.5, -100), FVector(50, 0.5, 160)); // ground out to z -260
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXSoldier* American = AddSoldier(0, "garand", FVector(3, 0, 40));
    Scene->Marker = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
    Scene->Marker->SetActorHiddenInGame(true);
    const FVector Eye = KX::GamePoint(Us->Cam->GetComponentLocation());
    // This is the angle below the horizon at which a line from eye height meets the ground 200 m
    // ahead; it is worked out from the camera so that it stays right if the eye height changes.
    const double Far = std::atan2(Eye.Y, 200.0) * 180.0 / 3.14159265358979;
    struct FCase
    {
        const char* What;
        double Pitch; // degrees, up positive; looking along -z
        bool bHits;
    };
    // The two misses come before the hit because they expect order 0 and a hidden marker, and the
    // hit changes both for good.
    const FCase Cases[] = {
        {"the sky", 30.0, false}, {"the ground 200 m away", -Far, false}, {"the ground", -45.0, true}};
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        Us->Cam->SetWorldRotation(FRotator(C.Pitch, 0.0, 0.0));
        Director->SetOrder(Us, 2);
        if (!C.bHits)
        {
            EXPECT_EQ(Note(Us), FString("No spot to move to — aim at the ground."));
            EXPECT_EQ(State->Order[0], 0);
            EXPECT_EQ(American->Order, 0);
            EXPECT_TRUE(Scene->Marker->IsHidden());
            continue;
        }
        EXPECT_EQ(State->Order[0], 2);
        // At 45 degrees down the line goes as far forward as it goes down, so it lands one eye
        // height ahead: an eye at 1.6 m would hit 1.6 m further along -z.
        EXPECT_NEAR(State->MarkerPos[0].Z, Eye.Z - Eye.Y, 0.05);
        EXPECT_EQ(State->MarkerPos[0].Y, 0.0);
        EXPECT_EQ(American->Marker, State->MarkerPos[0]);
        EXPECT_FALSE(Scene->Marker->IsHidden());
        // The actor's place is turned back into game coordinates first, since State keeps the
        // marker in those; the small tolerance allows for the conversion there and back.
        EXPECT_TRUE(KX::GamePoint(Scene->Marker->GetActorLocation()).Equals(State->MarkerPos[0], 1e-6));
    }
    // Any order that needs no spot puts the marker away; here order 1 follows the move order.
    Director->SetOrder(Us, 1);
    EXPECT_TRUE(Scene->Marker->IsHidden());
}

// The end banner's hint and colour by net mode, multiplayer choice and outcome.
struct FEndCase
{
    const char* What;
    ENetMode Mode;
    bool bMultiplayer;
    const char* WinnerHint;
    const char* LoserHint;
};

class TeamEndTest : public TeamRulesTest, public testing::WithParamInterface<FEndCase>
{
protected:
    void SetUp() override
    {
        // The mode has to be chosen before the base set-up runs, because that call already
        // prepares the battle and takes it live.
        NetMode = GetParam().Mode;
        TeamRulesTest::SetUp();
    }
};

TEST_P(TeamEndTest, EveryPersonGetsHisOwnBanner)
{
    const FEndCase& C = GetParam();
    // The multiplayer choice is made before the battle ends, since the hint is written into the
    // banner at that moment.
    Gi->bMultiplayer = C.bMultiplayer;
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 40), true);
    AKXPlayer* De = AddPerson(1, FVector(0, 0, 10), true);
    for (AKXPlayer* Person : {Us, De}) // both at this machine's screens, to read their banners
        Screen(Person)->Player = NewObject<ULocalPlayer>(Screen(Person));
    Director->EndTeamBattle(0);
    for (const AKXPlayer* Person : {Us, De})
    {
        const bool bWon = Person == Us;
        const AKXPlayerController* Pc = Screen(Person);
        EXPECT_EQ(Pc->BannerTitle, FString(bWon ? "VICTORY" : "DEFEAT"));
        // Only the first line and the closing hint are compared. The figures between them are the
        // same kind as in the test above and are left open here, so each case needs just its two
        // hints.
        EXPECT_TRUE(Pc->BannerSub.StartsWith("The Americans hold the field.\n")) << *Pc->BannerSub;
        EXPECT_TRUE(Pc->BannerSub.EndsWith(FString(bWon ? C.WinnerHint : C.LoserHint) + "   ·   Q — quit"))
            << *Pc->BannerSub;
        EXPECT_FLOAT_EQ(Pc->BannerColor.G, bWon ? 0.95f : 0.45f);
    }
}

// Winner and loser get different hints only in single player. Both standalone cases have the same
// net mode and are told apart by the multiplayer choice.
INSTANTIATE_TEST_SUITE_P(ByNetMode, TeamEndTest,
                         testing::Values(FEndCase{"single player", NM_Standalone, false, "Enter — next level",
                                                  "Enter — try again"},
                                         FEndCase{"against the bots", NM_Standalone, true,
                                                  "Enter — next battle", "Enter — next battle"},
                                         FEndCase{"listen server", NM_ListenServer, false,
                                                  "The next battle starts in a few seconds",
                                                  "The next battle starts in a few seconds"}),
                         [](const testing::TestParamInfo<FEndCase>& Info)
                         {
                             // The test framework needs a distinct name for each case, made of
                             // letters, digits or underscores. Every mode but standalone becomes
                             // "Listen", so another such case would clash until this function
                             // names it too.
                             return std::string(Info.param.Mode == NM_Standalone
                                                    ? (Info.param.bMultiplayer ? "Bots" : "Single")
                                                    : "Listen");
                         });
} // namespace
