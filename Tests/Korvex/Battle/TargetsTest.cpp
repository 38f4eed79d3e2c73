// The director's view of the enemies: the live targets of a side, the
// nearest of them, the impact kind a shot ended on, the battle's first
// contact and the pinning of Germans near a shot.

#include "KXAnimal.h"
#include "KXGameMode.h"
#include "KXTank.h"
#include "Korvex/Combatants/AiWorld.h"

#include <gtest/gtest.h>

namespace
{
class TargetsTest : public KXTest::FAiWorld
{
};

// The argument is the side that is looking, not the side being listed. The arrays are compared in
// order: soldiers as they were added, then persons. Each person or soldier left out tests one
// reason: UsDead and DeDead are not alive, and UsDriver has a tank set.
TEST_F(TargetsTest, TargetsAreTheOtherSidesLivingSoldiersThenItsPersonsOutsideTanks)
{
    AKXSoldier* Us1 = AddSoldier(0, "garand", FVector(0, 0, 0));
    AKXSoldier* UsDead = AddSoldier(0, "bar", FVector(1, 0, 0));
    AKXSoldier* Us2 = AddSoldier(0, "bar", FVector(2, 0, 0));
    AKXSoldier* De1 = AddSoldier(1, "g43", FVector(0, 0, 9));
    AKXPlayer* UsPerson = AddPerson(0, FVector(3, 0, 0));
    AKXPlayer* UsDriver = AddPerson(0, FVector(4, 0, 0));
    AKXPlayer* DePerson = AddPerson(1, FVector(5, 0, 9));
    AKXPlayer* DeDead = AddPerson(1, FVector(6, 0, 9));
    UsDead->Hurt(999.0, FVector(), nullptr);
    DeDead->bAlive = false;
    // A non-null Tank is all that marks him as being inside one; his position and his life are
    // left as they were.
    UsDriver->Tank = World->SpawnActor<AKXTank>();

    TArray<AActor*> Out;
    Out.Add(De1); // emptied first
    Director->TargetsFor(1, Out);
    EXPECT_EQ(Out, (TArray<AActor*>{Us1, Us2, UsPerson}));
    // Out still holds the three Americans from the call before, so this call also shows that old
    // entries do not stay in the list.
    Director->TargetsFor(0, Out);
    EXPECT_EQ(Out, (TArray<AActor*>{De1, DePerson}));
    // Any side but 1 fights the German soldiers, and every person of another side.
    Director->TargetsFor(7, Out);
    EXPECT_EQ(Out, (TArray<AActor*>{De1, UsPerson, DePerson}));
}

// From the origin the far German is 30 m away and the two others 10 m each, so the one added first
// wins the tie. From z -25 the far one is only 5 m away while the others are about 26.9 m, so the
// choice follows the point given. Null comes back when no enemy exists, as at the start and for
// side 1 at the end.
TEST_F(TargetsTest, NearestTargetIgnoresSightAndKeepsTheEarlierOnATie)
{
    EXPECT_EQ(Director->NearestTarget(0, FVector(0, 0, 0)), nullptr);
    AKXSoldier* Far = AddSoldier(1, "g43", FVector(0, 0, -30));
    AKXSoldier* TieA = AddSoldier(1, "g43", FVector(10, 0, 0));
    AKXSoldier* TieB = AddSoldier(1, "g43", FVector(-10, 0, 0));
    AddBox(FVector(0, 1, -5), FVector(5, 1, 0.5)); // a wall toward the far one changes nothing
    EXPECT_EQ(Director->NearestTarget(0, FVector(0, 0, 0)), TieA);
    EXPECT_EQ(Director->NearestTarget(0, FVector(0, 0, -25)), Far);
    EXPECT_EQ(Director->NearestTarget(0, FVector(0, 20, 0)), TieA); // straight-line, height counts
    // With the first of the tied pair dead, the second takes his place, so the dead are skipped
    // before distances are compared.
    TieA->Hurt(999.0, FVector(), nullptr);
    EXPECT_EQ(Director->NearestTarget(0, FVector(0, 0, 0)), TieB);
    EXPECT_EQ(Director->NearestTarget(1, FVector(0, 0, 0)), nullptr);
}

// Kind 2 stands for Americans and 3 for Germans, whether soldier or person; an animal gives 4. All
// else in the table gives 1, including a tank, a wall and a null actor, so a shot that struck
// nothing needs no check by the caller. ShotEnd is called on the class, without a director.
TEST_F(TargetsTest, ShotEndGivesTheImpactKindOfWhatWasStruck)
{
    const struct
    {
        const char* What;
        const AActor* Actor;
        int32 Kind;
    } Cases[] = {
        {"nothing", nullptr, 1},
        {"American soldier", AddSoldier(0, "garand", FVector(0, 0, 0)), 2},
        {"German soldier", AddSoldier(1, "g43", FVector(2, 0, 0)), 3},
        {"American person", AddPerson(0, FVector(4, 0, 0)), 2},
        {"German person", AddPerson(1, FVector(6, 0, 0)), 3},
        {"animal", World->SpawnActor<AKXAnimal>(), 4},
        {"tank", World->SpawnActor<AKXTank>(), 1},
        {"wall", AddBox(FVector(0, 1, -5), FVector(1, 1, 1)), 1},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(AKXGameMode::ShotEnd(Case.Actor), Case.Kind) << Case.What;
}

TEST_F(TargetsTest, FirstContactAlertsEveryGermanAndTankOnceWithTheNotes)
{
    AKXSoldier* Unseen = AddSoldier(1, "g43", FVector(0, 0, 0));
    AKXSoldier* Seen = AddSoldier(1, "g43", FVector(2, 0, 0));
    AKXSoldier* Dead = AddSoldier(1, "mp40", FVector(4, 0, 0));
    AKXSoldier* American = AddSoldier(0, "garand", FVector(0, 0, 20));
    Seen->LastSeen = FVector(9, 0, 9);
    Seen->bSeen = true;
    // This hit already sets off the first contact, as the ASSERT below confirms. The test uses it
    // to get a dead German and then has to undo the alert by hand.
    Dead->Hurt(999.0, FVector(), nullptr); // no instigator: he alerts with the hit point
    ASSERT_TRUE(State->bEnemiesAlerted);
    // Start again from a battle without contact.
    State->bEnemiesAlerted = false;
    // Without this reset the bAlerted checks below would pass on what the hit left behind. Only
    // Seen keeps bSeen, since that flag decides whether AlertEnemies may overwrite a German's
    // LastSeen.
    for (AKXSoldier* German : Scene->TeamSoldiers[1])
    {
        German->bAlerted = false;
        German->bSeen = German == Seen;
    }
    AKXTank* Tank = World->SpawnActor<AKXTank>();
    Scene->Tanks.Add(Tank);
    AKXPlayer* UsPerson = AddPerson(0, FVector(0, 0, 30), true);
    AKXPlayer* DePerson = AddPerson(1, FVector(0, 0, -30), true);
    // The wait starts at a value that AlertEnemies does not write, so the drop to 1.5 can only
    // come from the call.
    Director->DeChatterWait = 9.0;

    const FVector At(1, 0, 15);
    Director->AlertEnemies(At);
    EXPECT_TRUE(State->bEnemiesAlerted);
    // Dead is in the list on purpose: the alert does not look at who is alive, and he gets both
    // the flag and the contact point.
    for (AKXSoldier* German : {Unseen, Seen, Dead})
        EXPECT_TRUE(German->bAlerted);
    EXPECT_FALSE(American->bAlerted);
    EXPECT_EQ(Unseen->LastSeen, At);
    EXPECT_EQ(Dead->LastSeen, At);
    EXPECT_EQ(Seen->LastSeen, FVector(9, 0, 9)); // a German who saw something keeps it
    EXPECT_TRUE(Tank->bAlerted);
    EXPECT_DOUBLE_EQ(Director->DeChatterWait, 1.5);
    const AKXPlayerController* UsHears = UsPerson->GetController<AKXPlayerController>();
    const AKXPlayerController* DeHears = DePerson->GetController<AKXPlayerController>();
    // Each side's contact note is followed by its soldier's subtitled shout,
    // which takes its place on the screen (no voice-line file here: empty quotes).
    EXPECT_EQ(UsHears->NoteText, FString("Pvt. Test:  “”"));
    EXPECT_EQ(DeHears->NoteText, FString("Pvt. Test:  “Americans! Look out!”"));
    EXPECT_DOUBLE_EQ(UsHears->NoteTime, 2.6);

    // The second contact of the battle changes nothing.
    Unseen->bAlerted = false;
    // The flag in State now blocks the call. Each value is first moved away from what a contact
    // would write, so an alert that ran again would show up in the soldier, the wait or the note.
    Director->DeChatterWait = 9.0;
    UsPerson->GetController<AKXPlayerController>()->NoteText = FString();
    Director->AlertEnemies(FVector(0, 0, 0));
    EXPECT_FALSE(Unseen->bAlerted);
    EXPECT_DOUBLE_EQ(Director->DeChatterWait, 9.0);
    EXPECT_TRUE(UsHears->NoteText.IsEmpty());
}

// With a radius of 5 m a pinned German gets 3.5 s. In the campaign life, side and distance decide;
// a team battle also asks that he is within 2.5 m of his post, not released and not falling back.
TEST_F(TargetsTest, SuppressPinsLivingGermansInsideTheRadiusAndInATeamBattleOnlyAtTheirPosts)
{
    const FVector At(0, 0, 0);
    struct FCase
    {
        const char* What;
        FVector Feet;
        FVector Post;
        bool bReleased;
        bool bFallingBack;
        bool bPinnedCampaign;
        bool bPinnedTeam;
    };
    // The first row shows that height is ignored: his feet are about 4.2 m away on the ground but
    // 6.6 m in a straight line, and 5 m above his post. The radius itself is outside, so 5 m is
    // not pinned, while the post limit is inclusive: 4 - 1.5 = 2.5 still counts, and 2.6 does not.
    const FCase Cases[] = {
        {"at his post, inside", FVector(3, 5, 3), FVector(3, 0, 3), false, false, true, true},
        {"on the radius", FVector(5, 0, 0), FVector(5, 0, 0), false, false, false, false},
        {"2.5 m from his post", FVector(0, 0, 4), FVector(0, 0, 1.5), false, false, true, true},
        {"2.6 m from his post", FVector(0, 0, -4), FVector(0, 0, -1.4), false, false, true, false},
        {"released", FVector(-2, 0, 0), FVector(-2, 0, 0), true, false, true, false},
        {"falling back", FVector(0, 0, 2), FVector(0, 0, 2), false, true, true, false},
    };
    for (bool bTeam : {false, true})
    {
        State->bTeamBattle = bTeam;
        TArray<AKXSoldier*> Germans;
        for (const FCase& Case : Cases)
        {
            AKXSoldier* German = AddSoldier(1, "g43", Case.Feet);
            German->PostPos = Case.Post;
            German->bReleased = Case.bReleased;
            German->bFallingBack = Case.bFallingBack;
            Germans.Add(German);
        }
        // He and the American both stand well inside the radius, at about 1.4 m and 1 m, and the
        // dead man is at his post, so only life and side can keep their pinned time at 0.
        AKXSoldier* Dead = AddSoldier(1, "g43", FVector(1, 0, 1));
        Dead->PostPos = FVector(1, 0, 1);
        Dead->bAlive = false;
        AKXSoldier* American = AddSoldier(0, "garand", FVector(0, 0, 1));

        Director->Suppress(At, 5.0);
        for (int32 I = 0; I < Germans.Num(); ++I)
            EXPECT_DOUBLE_EQ(Germans[I]->PinnedTime,
                             (bTeam ? Cases[I].bPinnedTeam : Cases[I].bPinnedCampaign) ? 3.5 : 0.0)
                << Cases[I].What << (bTeam ? " (team battle)" : " (campaign)");
        EXPECT_DOUBLE_EQ(Dead->PinnedTime, 0.0);
        EXPECT_DOUBLE_EQ(American->PinnedTime, 0.0);
        // Both passes share one world, so the soldiers of this one must go before the next places
        // its own. The loop walks a copy, so it stays valid if destroying a soldier changes the
        // scene's list.
        for (AKXSoldier* Soldier : TArray<AKXSoldier*>(Scene->Soldiers))
            Soldier->Destroy();
    }
}
} // namespace
