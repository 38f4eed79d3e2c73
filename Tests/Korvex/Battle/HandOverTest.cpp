// Hand-over between persons and AI soldiers: a ready report counted once,
// the soldier a joiner takes over (and the launcher clash), the health
// conversions both ways, the hand-back weapons and the notes of a side.

#include "KXGameMode.h"
#include "KXGameState.h"
#include "Korvex/Combatants/AiWorld.h"

#include <gtest/gtest.h>

namespace
{
// Puts the director through the exchange of bodies between AI soldiers and persons on a live
// battle world, and reads the outcome from the shared Scene, State and controllers. For the way
// in, a test makes a controller with Joiner, calls TakeOver and inspects the pawn it now holds.
// For the way out, it adds a person, calls GiveBack and inspects the side's soldier list and the
// note shown to those who stay. The world is built before GoLive is called. The last test stays on
// the controller, where orders wait in PendingOrder until ApplyPendingOrder empties it.
class HandOverTest : public KXTest::FAiWorld
{
protected:
    void SetUp() override
    {
        FAiWorld::SetUp();
        GoLive();
    }
    // The controller starts without a pawn, so a pawn found later can only have come from
    // TakeOver.
    AKXPlayerController* Joiner(int32 Side, const FString& Gun, const FString& Nick = "Joiner")
    {
        AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        Controller->Side = Side;
        Controller->Gun = Gun;
        Controller->Nick = Nick;
        return Controller;
    }
};

TEST_F(HandOverTest, AReadyReportCountsOnceAndQueuesForATakeOver)
{
    AKXPlayerController* Controller = Joiner(0, "thompson");
    Director->PlayerReady(Controller);
    // The repeat and the null must change neither the count nor the queue; both stay at 1.
    Director->PlayerReady(Controller);
    Director->PlayerReady(nullptr);
    EXPECT_TRUE(Controller->bReady);
    EXPECT_EQ(Director->PlayersReady, 1);
    ASSERT_EQ(Director->TakeOverQueue.Num(), 1);
    EXPECT_EQ(Director->TakeOverQueue[0].Get(), Controller);
}

TEST_F(HandOverTest, TheTakeOverPrefersTheAskedGunThenARiflemanThenTheLast)
{
    // In the second row no thompson exists, the bazooka and the mg42 are skipped, and the garand
    // at index 2 wins over the bar behind it. The first row also shows that the asked gun matches
    // regardless of case.
    const struct
    {
        const char* What;
        TArray<const char*> Weapons; // the side's soldiers in list order; "-" a dead one
        const char* Gun;
        int32 Taken; // index of the soldier taken, -1 refused
    } Cases[] = {
        {"the asked gun", {"garand", "bar", "thompson"}, "THOMPSON", 2},
        {"no match: the first plain rifle", {"bazooka", "mg42", "garand", "bar"}, "thompson", 2},
        {"every one a launcher or mg: the last", {"bazooka", "mg42", "bazooka"}, "thompson", 2},
        {"dead ones are passed over", {"-", "bar"}, "garand", 1},
        {"nobody alive: refused", {"-", "-"}, "thompson", -1},
    };
    for (const auto& Case : Cases)
    {
        // The loop walks a copy of the list, so it stays valid even if Destroy takes the soldier
        // out of the original.
        for (AKXSoldier* Old : TArray<AKXSoldier*>(Scene->TeamSoldiers[0]))
            Old->Destroy();
        Scene->TeamSoldiers[0].Empty();
        TArray<AKXSoldier*> Side;
        for (int32 I = 0; I < Case.Weapons.Num(); ++I)
        {
            const bool bDead = FString(Case.Weapons[I]) == "-";
            // A dead soldier carries a garand on purpose: in the fourth row he matches the asked
            // gun exactly, yet the living bar at index 1 must be taken.
            AKXSoldier* Soldier = AddSoldier(0, bDead ? "garand" : Case.Weapons[I], FVector(2.0 * I, 0, 0));
            // The name carries the list index, and the new body inherits it, which is how the test
            // learns who was taken.
            Soldier->SoldierName = FString::Printf("Pvt. %d", I);
            Soldier->bAlive = !bDead;
            Side.Add(Soldier);
        }
        AKXPlayerController* Controller = Joiner(0, Case.Gun);
        Director->TakeOver(Controller);
        AKXPlayer* Body = Controller->GetPawn<AKXPlayer>();
        if (Case.Taken < 0)
        {
            EXPECT_EQ(Body, nullptr) << Case.What;
            continue;
        }
        ASSERT_NE(Body, nullptr) << Case.What;
        EXPECT_EQ(Body->SoldierName, FString::Printf("Pvt. %d", Case.Taken)) << Case.What;
        // The person replaces the soldier instead of standing beside him, so the side keeps its
        // strength.
        EXPECT_FALSE(IsValid(Side[Case.Taken])) << Case.What;
        EXPECT_EQ(Controller->NoteText, "Joiner has joined you") << Case.What;
        Body->bAlive = false; // out of the next case's way
    }
}

TEST_F(HandOverTest, ASecondLauncherOnASideIsRefusedForTheFirstGun)
{
    AddSoldier(0, "bazooka", FVector(0, 0, 0));
    // With a second bazooka soldier available, Baker's request could be met by plain matching; the
    // thompson he gets therefore comes from the launcher rule.
    AddSoldier(0, "bazooka", FVector(2, 0, 0));
    AddSoldier(0, "thompson", FVector(4, 0, 0));
    AKXPlayerController* First = Joiner(0, "bazooka", "Able");
    Director->TakeOver(First);
    AKXPlayerController* Second = Joiner(0, "bazooka", "Baker");
    Director->TakeOver(Second);
    EXPECT_TRUE(First->GetPawn<AKXPlayer>()->Weapon.Equals("bazooka"));
    EXPECT_TRUE(Second->GetPawn<AKXPlayer>()->Weapon.Equals("thompson"));
    // The clash note came first; the join note of the side followed it.
    EXPECT_EQ(First->NoteText, "Baker has joined you");
}

TEST_F(HandOverTest, HealthConvertsBothWaysAndTheLeaverIsHandedBackWithHisSidesWeapon)
{
    // A soldier's 70 equals a person's 100, so 35 / 70 * 100 = 50. For 5 the ratio gives about
    // 7.1, but a joiner gets at least 10.
    const struct
    {
        double SoldierHp;
        double PersonHp;
    } Joins[] = {{35.0, 50.0}, {5.0, 10.0}, {70.0, 100.0}};
    for (const auto& Case : Joins)
    {
        // The soldier of the previous round was used up by its take-over, so the asked mp40 leads
        // to this one.
        AKXSoldier* Soldier = AddSoldier(1, "mp40", FVector(0, 0, 0));
        Soldier->Hp = Case.SoldierHp;
        AKXPlayerController* Controller = Joiner(1, "mp40");
        Director->TakeOver(Controller);
        EXPECT_NEAR(Controller->GetPawn<AKXPlayer>()->Hp, Case.PersonHp, 1e-9) << Case.SoldierHp;
        Controller->GetPawn<AKXPlayer>()->bAlive = false;
    }

    // Going back, health is multiplied by 0.7: 50 becomes 35, while 1 would give 0.7 and is raised
    // to 1. A gun of the other side is exchanged for one of the soldier's own, and mg42 on side 1
    // is kept.
    const struct
    {
        int32 Side;
        const char* Weapon;
        double Hp;
        const char* Back;
        double BackHp;
    } Leaves[] = {
        {0, "mp40", 100.0, "bar", 70.0},       {0, "g43", 1.0, "garand", 1.0},
        {0, "Schreck", 50.0, "bazooka", 35.0}, {1, "mg42", 100.0, "mg42", 70.0},
        {1, "thompson", 100.0, "mp40", 70.0},  {1, "garand", 100.0, "g43", 70.0},
    };
    State->bEnemiesAlerted = true;
    // Giving side 1 an order of its own lets the later check tell whether the soldier received the
    // order of his side.
    State->Order[1] = 3;
    for (const auto& Case : Leaves)
    {
        AKXPlayer* Person = AddPerson(Case.Side, FVector(5, 0, 5));
        Person->Weapon = Case.Weapon;
        Person->Hp = Case.Hp;
        Person->SoldierName = "Cpl. Back";
        Person->SlotIndex = 6;
        Person->Nick = "Leaver";
        // Soldiers pile up over the rounds, so the growth by one is measured from here; it also
        // makes Last() the man just handed back.
        const int32 Before = Scene->TeamSoldiers[Case.Side].Num();
        Director->GiveBack(Person);
        EXPECT_FALSE(Scene->Players.Contains(Person));
        ASSERT_EQ(Scene->TeamSoldiers[Case.Side].Num(), Before + 1) << Case.Weapon;
        const AKXSoldier* Back = Scene->TeamSoldiers[Case.Side].Last();
        EXPECT_TRUE(Back->Weapon.Equals(Case.Back)) << Case.Weapon;
        EXPECT_NEAR(Back->Hp, Case.BackHp, 1e-9) << Case.Weapon;
        EXPECT_EQ(Back->SoldierName, "Cpl. Back");
        EXPECT_EQ(Back->SlotIndex, 6);
        EXPECT_EQ(Back->VoiceI, 2);
        EXPECT_TRUE(Back->bAlerted);
        EXPECT_EQ(Back->Order, State->Order[Case.Side]);
        // GiveBack takes the person out of Players, but his actor is still there and is destroyed
        // here.
        Person->Destroy();
    }
}

TEST_F(HandOverTest, ALeaverIsNotReplacedWhenDeadBeforeTheBattleRunsOrAfterItsEnd)
{
    // He needs a controller, because the note of the last hand-back is read from it.
    AKXPlayer* Stay = AddPerson(0, FVector(1, 0, 1), true);
    // Each row departs from a live hand-back in one condition, so each of the three is enough by
    // itself to stop the replacement. The leaver still goes from Players.
    const struct
    {
        const char* What;
        bool bAlive, bActive, bOver;
    } Cases[] = {
        {"dead", false, true, false},
        {"before going live", true, false, false},
        {"after the end", true, true, true},
    };
    for (const auto& Case : Cases)
    {
        AKXPlayer* Person = AddPerson(0, FVector(5, 0, 5));
        Person->bAlive = Case.bAlive;
        State->bActive = Case.bActive;
        State->bOver = Case.bOver;
        Director->GiveBack(Person);
        EXPECT_FALSE(Scene->Players.Contains(Person)) << Case.What;
        EXPECT_TRUE(Scene->TeamSoldiers[0].IsEmpty()) << Case.What;
    }
    EXPECT_TRUE(Scene->Players.Contains(Stay));
    // A live hand-back tells the rest of the side.
    State->bActive = true;
    // The last row left bOver set, which would refuse this hand-back as well.
    State->bOver = false;
    AKXPlayer* Person = AddPerson(0, FVector(5, 0, 5));
    Person->Nick = "Dog";
    Person->SoldierName = "Pvt. Easy";
    Director->GiveBack(Person);
    EXPECT_EQ(Stay->GetController<AKXPlayerController>()->NoteText, "Dog has left: Pvt. Easy carries on");
}
TEST_F(HandOverTest, OnlyTheLastValidOrderOfAServerFrameCounts)
{
    AKXPlayer* Person = AddPerson(0, FVector(0, 0, 0), true);
    AKXPlayerController* Controller = Person->GetController<AKXPlayerController>();
    // The implementation is called directly, without a network. 2 is stored, -1 is ignored, 3
    // replaces the 2, and 4 and 99 leave it alone.
    for (const int32 O : {2, -1, 3, 4, 99})
        Controller->ServerOrder_Implementation(O);
    EXPECT_EQ(Controller->PendingOrder, 3); // -1, 4 and 99 are no orders
    Controller->ApplyPendingOrder();
    // -1 marks that no order is waiting.
    EXPECT_EQ(Controller->PendingOrder, -1);
}
} // namespace
