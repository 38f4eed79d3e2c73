// The person's body as the battle core uses it: set-up by side and weapon
// (ray channel, magazine and reserve), the feet point standing and crouched,
// damage and death, notes to his own player, and leaving the person list;
// the controller's login choices from a joiner's options.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "KXGameMode.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class PersonTest : public testing::Test
{
protected:
    void SetUp() override { MakeWorld(NM_Standalone); }
    void TearDown() override
    {
        AKXGameMode::Inst = nullptr;
        World->EndWorld(EEndPlayReason::Quit);
    }
    void MakeWorld(ENetMode Mode)
    {
        FWorldInit Init;
        Init.NetMode = Mode;
        World = UWorld::CreateWorld(Init);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
    }
    AKXPlayer* Spawn(const FVector& Feet = FVector(1.0, 0.0, 2.0))
    {
        return World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))));
    }

    std::unique_ptr<UWorld> World;
    UKXScene* Scene = nullptr;
};

TEST_F(PersonTest, SetupTakesTheSideChannelAndTheWeaponsRounds)
{
    const struct
    {
        int32 Side;
        const char* Weapon;
        ECollisionChannel Channel;
        int32 Mag;
        int32 Reserve;
    } Cases[] = {
        {0, "thompson", ECC_GameTraceChannel4, 30, 180},    {0, "bazooka", ECC_GameTraceChannel4, 1, 2},
        {1, "mg42", ECC_GameTraceChannel2, 50, 300},        {1, "schreck", ECC_GameTraceChannel2, 1, 2},
        {1, "no such gun", ECC_GameTraceChannel2, 30, 180},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Weapon);
        AKXPlayer* Person = Spawn();
        Person->Setup(Case.Side, Case.Weapon);
        EXPECT_TRUE(Person->bSetUp);
        EXPECT_EQ(Person->Team, Case.Side);
        EXPECT_EQ(Person->Weapon, FString(Case.Weapon));
        ASSERT_NE(Person->WeaponRow, nullptr);
        EXPECT_EQ(Person->GetCapsuleComponent()->GetCollisionObjectType(), Case.Channel);
        EXPECT_EQ(Person->Mag, Case.Mag);
        EXPECT_EQ(Person->Reserve, Case.Reserve);
        EXPECT_EQ(Person->Grenades, 3);
    }
}

TEST_F(PersonTest, FeetFollowTheCapsulesHalfHeight)
{
    AKXPlayer* Person = Spawn(FVector(1.0, 0.0, 2.0));
    const FVector Standing = Person->Feet();
    EXPECT_NEAR(Standing.X, 1.0, 1e-9);
    EXPECT_NEAR(Standing.Y, 0.0, 1e-9);
    EXPECT_NEAR(Standing.Z, 2.0, 1e-9);
    Person->GetCapsuleComponent()->SetCapsuleHalfHeight(52.0);
    EXPECT_NEAR(Person->Feet().Y, 0.9 - 0.52, 1e-9);
}

TEST_F(PersonTest, HurtCountsOnlyWhileADirectorRunsAndKillsAtNoHealth)
{
    AKXPlayer* Person = Spawn();
    Person->Setup(0, "thompson");
    AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
    World->AddController(Controller);
    Controller->Possess(Person);

    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 100.0); // no battle on this machine

    AKXGameMode::Inst = World->SpawnActor<AKXGameMode>();
    Person->bSheltered = true;
    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 100.0);
    Person->bSheltered = false;

    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 70.0);
    EXPECT_DOUBLE_EQ(Person->SinceHurt, 0.0);
    EXPECT_NEAR(Controller->RedFlash, 0.45, 1e-12);
    Person->Hurt(30.0, FVector(), nullptr);
    EXPECT_NEAR(Controller->RedFlash, 0.8, 1e-12);
    EXPECT_TRUE(Person->bAlive);

    Person->Hurt(500.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 0.0);
    EXPECT_FALSE(Person->bAlive);
    EXPECT_EQ(Person->GetCapsuleComponent()->GetCollisionObjectType(), ECC_Pawn);
    Person->Hurt(10.0, FVector(), nullptr);
    EXPECT_DOUBLE_EQ(Person->Hp, 0.0);
}

TEST_F(PersonTest, SayReachesOnlyTheGamesOwnController)
{
    AKXPlayer* Person = Spawn();
    Person->Say("nobody hears this", 2.0, FLinearColor(1.0f, 0.0f, 0.0f, 1.0f));

    AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
    World->AddController(Controller);
    Controller->Possess(Person);
    Person->Say("Man down", 2.5, FLinearColor(1.0f, 0.45f, 0.4f, 1.0f));
    EXPECT_EQ(Controller->NoteText, FString("Man down"));
    EXPECT_DOUBLE_EQ(Controller->NoteTime, 2.5);
    EXPECT_FLOAT_EQ(Controller->NoteColor.G, 0.45f);
}

TEST_F(PersonTest, EndPlayRemovesEveryEntryOfTheBody)
{
    AKXPlayer* A = Spawn();
    AKXPlayer* B = Spawn();
    Scene->Players = {A, B, A};
    A->Destroy();
    ASSERT_EQ(Scene->Players.Num(), 1);
    EXPECT_EQ(Scene->Players[0], B);
}

TEST_F(PersonTest, JoinersSideGunAndNickComeFromTheirOptions)
{
    MakeWorld(NM_DedicatedServer);
    AKXGameMode* Director = World->SpawnActor<AKXGameMode>();
    const struct
    {
        const char* Options;
        int32 Side;
        const char* Gun;
        const char* Nick;
    } Cases[] = {
        {"?Nick=Ann?Side=2?Gun=G43", 1, "G43", "Ann"},
        {"?Nick=Ann?Side=-1?Gun=bazooka", 0, "bazooka", "Ann-2"},
        {"?Nick=ann?Gun=mg42", 0, "thompson", "ann-3"},
        {"?Nick=Bo?Side=1?Gun=MG42", 1, "mp40", "Soldier"},
        {"?Side=1?Gun=mp44", 1, "mp40", "Soldier-2"},
        {"?Nick=Abcdefghijklmn", 0, "thompson", "Abcdefghijklmn"},
        {"?Nick=Abcdefghijklmn", 0, "thompson", "Abcdefghijklm-2"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Options);
        AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        EXPECT_TRUE(Director->InitNewPlayer(Controller, FUniqueNetIdRepl(), Case.Options).IsEmpty());
        EXPECT_EQ(Controller->Side, Case.Side);
        EXPECT_EQ(Controller->Gun, FString(Case.Gun));
        EXPECT_EQ(Controller->Nick, FString(Case.Nick));
    }
}
} // namespace
