// The battle director on the fixture level: the first frame with a player
// controller sets the battle up (scene, both sides at their slots and posts,
// tanks, objectives, the single player's body, the start menu) exactly once;
// the start switches; going live after the countdown; the clamped and
// paused clock; "kxwin=" once per process; a thrown grenade's flight and
// fuse; the grenade fuses' order; the
// random pick of a living soldier; the voice-line table.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/Paths.h"
#include "Engine/TestSupport.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXGrenade.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
namespace Fixture = KXTest::Fixture;

// Each axis is compared on its own, height included. This suits values that are set and then left
// alone, such as posts and slots. Bodies that physics has moved are compared with ExpectGround.
void ExpectNear(const FVector& A, const FVector& B, double Tol = 1e-6)
{
    EXPECT_NEAR(A.X, B.X, Tol);
    EXPECT_NEAR(A.Y, B.Y, Tol);
    EXPECT_NEAR(A.Z, B.Z, Tol);
}

// Bodies settle under gravity in the frame's movement slot: compare x and z.
void ExpectGround(const FVector& A, const FVector& B, double Tol = 1e-3)
{
    EXPECT_NEAR(A.X, B.X, Tol);
    EXPECT_NEAR(A.Z, B.Z, Tol);
}

// A level with nothing in it: no posts, no second line.
void BuildEmptyLevel(FKXLevelBuilder& Builder)
{
    (void)Builder;
}

// The fixture keeps one game instance for the whole test and builds as many worlds on it as the
// test asks for. Choices stored in the instance therefore reach the next world, as they do from
// battle to battle in the game. Process-wide settings are saved in SetUp and put back in TearDown.
class DirectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Dir = KXTest::MakeScratchDir();
        SettingsFile = FString((Dir / "GameUserSettings.ini").string());
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        OldContent = FPaths::ProjectContentDir();
        // The redirection has to come before the instance's Init, which reads the saved progress.
        // Done later, a test would start from the user's real settings and could write to them.
        FConfigCache::SetUserSettingsPath(SettingsFile);
        FPaths::SetProjectContentDir(FString(Dir.string()));
        FCommandLine::Set("-nomenu");
        // Some switches act once per process, kxwin among them. Without this reset, a test's
        // outcome would depend on which tests ran before it.
        KXTest::ResetDirectorSwitches();
        // A fixed seed makes the director's random choices the same in each run.
        KX::Rng() = KX::FRng(1944);
        Gi = NewObject<UKXGameInstance>();
        Gi->Init();
    }
    void TearDown() override
    {
        // The order matters: the world goes before the instance it was given, the scratch settings
        // are flushed while their file still exists, and the directory is removed last.
        EndWorld();
        Gi->Shutdown();
        GConfig->Flush(true, SettingsFile);
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        FPaths::SetProjectContentDir(OldContent);
        KXTest::ResetDirectorSwitches();
        // The seam and Inst are globals that would otherwise point to one test's function and to
        // the director of a world that is gone.
        KXTest::GrenadeFuseSeam = nullptr;
        AKXGameMode::Inst = nullptr;
        KXTest::RemoveScratchDir(Dir);
    }

    // A fresh world with physics, the game's state and director, and
    // (unless told otherwise) one local player controller.
    void MakeWorld(ENetMode Mode = NM_Standalone, bool bController = true)
    {
        // Tests call MakeWorld repeatedly, so the previous world is ended first. Values set on Gi
        // must be in place before the frame that starts the battle, because the director reads
        // them there.
        EndWorld();
        FWorldInit Init;
        Init.NetMode = Mode;
        Init.GameInstance = Gi;
        World = UWorld::CreateWorld(Init);
        // Physics, the game state and the director are in place before BeginPlay, and so is the
        // controller. The first frame after it can therefore set up the battle.
        KXPhysics::Install(*World);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        Director = World->SpawnActor<AKXGameMode>();
        World->SetGameMode(Director);
        Scene = KX::Sc(World.get());
        if (bController)
        {
            Controller = World->SpawnActor<AKXPlayerController>();
            World->AddController(Controller);
        }
        World->BeginPlay();
    }
    void EndWorld()
    {
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        World.reset();
        // A world may be made without a controller, so this pointer is cleared here. MakeWorld
        // assigns the state, director and scene pointers anew each time.
        Controller = nullptr;
    }
    void Frames(int32 Count, float Dt = 0.05f)
    {
        for (int32 I = 0; I < Count; ++I)
            World->Tick(Dt);
    }
    int32 LivingGermans() const
    {
        int32 Count = 0;
        // The dead can still be in the side's list, so the flag is counted and not the list's
        // length.
        for (const AKXSoldier* Soldier : Scene->TeamSoldiers[1])
            Count += Soldier->bAlive ? 1 : 0;
        return Count;
    }

    // As a member it is in force before SetUp runs and until after TearDown, so the worlds of a
    // test are built from the fixture level unless the test overrides it.
    KXTest::FScopedFixtureLevel FixtureLevel;
    KXTest::fs::path Dir;
    FString SettingsFile;
    FString OldSettings;
    FString OldCommandLine;
    FString OldContent;
    UKXGameInstance* Gi = nullptr;
    // The world is the one owner here. The raw pointers below refer to things that live in it and
    // are good only until EndWorld.
    std::unique_ptr<UWorld> World;
    AKXGameState* State = nullptr;
    AKXGameMode* Director = nullptr;
    UKXScene* Scene = nullptr;
    AKXPlayerController* Controller = nullptr;
};

TEST_F(DirectorTest, WaitsForAPlayerControllerBeforeStarting)
{
    MakeWorld(NM_Standalone, false);
    Frames(3);
    EXPECT_FALSE(State->bStarted);
    EXPECT_FALSE(Scene->bBuilt);
    EXPECT_TRUE(Scene->Soldiers.IsEmpty());
}

// The whole set-up happens within one tick, so the test reads its results after a single frame.
// The squad size and the tank option are put on the instance beforehand, since the battle is built
// from them.
TEST_F(DirectorTest, FirstFrameSetsUpTheCampaignBattleOnce)
{
    Gi->SquadSize = 3;
    Gi->Tanks = true;
    MakeWorld();
    Frames(1);

    ASSERT_TRUE(State->bStarted);
    EXPECT_TRUE(Scene->bBuilt);
    EXPECT_EQ(AKXGameMode::Inst, Director);
    EXPECT_FALSE(State->bTeamBattle);
    EXPECT_EQ(State->BuiltSquad, 3);

    // Germans: one per post, holding it, facing the Americans.
    const char* GermanNames[3] = {"Karl", "Otto", "Fritz"};
    ASSERT_EQ(Scene->TeamSoldiers[1].Num(), 3);
    for (int32 J = 0; J < 3; ++J)
    {
        SCOPED_TRACE(J);
        const AKXSoldier* German = Scene->TeamSoldiers[1][J];
        EXPECT_EQ(German->Team, 1);
        EXPECT_EQ(German->SoldierName, FString(GermanNames[J]));
        EXPECT_EQ(German->Weapon, Scene->Def.PostWeapons[J]);
        EXPECT_EQ(German->Order, 1);
        EXPECT_EQ(German->PostIndex, J);
        EXPECT_EQ(German->SlotIndex, J);
        EXPECT_EQ(German->VoiceI, J % 4);
        // Both flags come from the level: a man at an excluded post is free to move from the
        // start, and the posts with an index below DefenderCount are the ones that are held.
        EXPECT_EQ(German->bReleased, Scene->Def.ExcludedPosts.Contains(J));
        EXPECT_EQ(German->bHoldsPost, J < Scene->Def.DefenderCount);
        EXPECT_NEAR(German->Yaw, 3.14159265358979323846, 1e-12);
        ExpectNear(German->PostPos, Fixture::Posts[J]);
        ExpectGround(German->Feet(), Fixture::Posts[J]);
    }
    // Americans: the squad size, in formation behind the start.
    const char* SquadNames[3] = {"Mac", "Dutch", "Tex"};
    const char* SquadWeapons[3] = {"bar", "bazooka", "garand"};
    ASSERT_EQ(Scene->TeamSoldiers[0].Num(), 3);
    for (int32 K = 0; K < 3; ++K)
    {
        SCOPED_TRACE(K);
        const AKXSoldier* American = Scene->TeamSoldiers[0][K];
        EXPECT_EQ(American->Team, 0);
        EXPECT_EQ(American->SoldierName, FString(SquadNames[K]));
        EXPECT_EQ(American->Weapon, FString(SquadWeapons[K]));
        EXPECT_EQ(American->SlotIndex, K);
        ExpectGround(American->Feet(), Scene->Def.Start + KX::Slot(K));
    }
    // Three of each side. The player's body is kept in Players and is not counted among the
    // soldiers.
    EXPECT_EQ(Scene->Soldiers.Num(), 6);

    // The single player: a body of his side at the start, possessed.
    ASSERT_EQ(Scene->Players.Num(), 1);
    AKXPlayer* Person = Scene->Players[0];
    EXPECT_EQ(Controller->GetPawn(), Person);
    EXPECT_EQ(Person->Team, 0);
    EXPECT_EQ(Person->Weapon, FString("thompson"));
    ExpectGround(Person->Feet(), Scene->Def.Start);

    // One tank at each spot, and the objectives.
    ASSERT_EQ(Scene->Tanks.Num(), 2);
    EXPECT_TRUE(State->bBuiltTanks);
    EXPECT_EQ(State->Objective[1], FString("Hold the line against the Americans"));
    EXPECT_FALSE(State->Objective[0].IsEmpty());

    // Later frames do not set the battle up again.
    Frames(3);
    EXPECT_EQ(Scene->Soldiers.Num(), 6);
    EXPECT_EQ(Scene->Players.Num(), 1);
    EXPECT_EQ(Scene->Tanks.Num(), 2);
}

// The option alone is not enough: the last case has it on and still gets no tank, because a team
// battle leaves them out. Gi is shared by the cases, so both values are set each time.
TEST_F(DirectorTest, TanksStandOnlyWhileTheOptionIsOnAndNeverInATeamBattle)
{
    const struct
    {
        bool bTanks;
        bool bMultiplayer;
        int32 Expected;
    } Cases[] = {{true, false, 2}, {false, false, 0}, {true, true, 0}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.bTanks << " " << Case.bMultiplayer);
        Gi->Tanks = Case.bTanks;
        Gi->bMultiplayer = Case.bMultiplayer;
        MakeWorld();
        Frames(1);
        EXPECT_EQ(Scene->Tanks.Num(), Case.Expected);
        EXPECT_EQ(State->bBuiltTanks, Case.Expected > 0);
        EXPECT_EQ(State->bTeamBattle, Case.bMultiplayer);
    }
}

TEST_F(DirectorTest, TeamBattleFillsBothSidesAroundThePersons)
{
    // Four a side: the American person carries a gun no slot has and takes
    // the last slot; the fourth German stands on the first second-line spot.
    FCommandLine::Set("-nomenu -side=4");
    Gi->bMultiplayer = true;
    MakeWorld();
    Frames(1);
    ASSERT_TRUE(State->bTeamBattle);
    EXPECT_EQ(Director->PerSide, 4);
    ASSERT_EQ(Scene->Players.Num(), 1);
    // Slots count from 0, so 3 is the last of four. The other three go to soldiers, which makes
    // the side four with the person included.
    EXPECT_EQ(Scene->Players[0]->SlotIndex, 3);
    ASSERT_EQ(Scene->TeamSoldiers[0].Num(), 3);
    EXPECT_EQ(Scene->TeamSoldiers[0][0]->SoldierName, FString("Mac"));
    EXPECT_EQ(Scene->TeamSoldiers[0][2]->Weapon, FString("garand"));
    ASSERT_EQ(Scene->TeamSoldiers[1].Num(), 4);
    ExpectNear(Scene->TeamSoldiers[1][3]->PostPos, Fixture::FallBack[0]);
    EXPECT_EQ(Scene->TeamSoldiers[1][3]->Weapon, FString("schreck"));
}

TEST_F(DirectorTest, GermanPersonTakesTheSlotOfHisGunAtItsPost)
{
    // Choosing the Germans makes a team battle even without multiplayer.
    Gi->Side = 1;
    Gi->Gun = 0; // the mp40, the weapon of the fixture's third post
    MakeWorld();
    Frames(1);
    ASSERT_TRUE(State->bTeamBattle);
    EXPECT_EQ(Director->AiSide, 0);
    AKXPlayer* Person = Scene->Players[0];
    EXPECT_EQ(Person->Weapon, FString("mp40"));
    // The test rests on the fixture giving its third post an mp40. If the fixture changes, it
    // stops here and not at a puzzling slot number.
    ASSERT_EQ(Scene->Def.PostWeapons[2], FString("mp40"));
    EXPECT_EQ(Person->SlotIndex, 2);
    ExpectGround(Person->Feet(), Fixture::Posts[2]);
    EXPECT_NEAR(Person->Yaw, 3.14159265358979323846, 1e-12);
    // Eight a side is the default, and the person is one of them. The loop below checks that no
    // soldier was also put at his post.
    ASSERT_EQ(Scene->TeamSoldiers[1].Num(), 7);
    for (const AKXSoldier* German : Scene->TeamSoldiers[1])
        EXPECT_NE(German->PostIndex, 2);
}

TEST_F(DirectorTest, LevelWithoutPostsSpawnsNoDefendersOrStandsThemAtTheOrigin)
{
    KXTest::FScopedFixtureLevel Outer;
    // The campaign places one defender per post, so a level without posts gets none. A team battle
    // fills its side to the number asked for, and with nowhere to stand both men get the origin as
    // their post.
    FKXLevelBuilder::LevelOverride = &BuildEmptyLevel;
    MakeWorld();
    Frames(1);
    EXPECT_TRUE(Scene->TeamSoldiers[1].IsEmpty());

    FCommandLine::Set("-nomenu -side=2");
    Gi->bMultiplayer = true;
    MakeWorld();
    Frames(1);
    ASSERT_EQ(Scene->TeamSoldiers[1].Num(), 2);
    for (const AKXSoldier* German : Scene->TeamSoldiers[1])
        ExpectNear(German->PostPos, FVector(0.0, 0.0, 0.0));
    // The override is a static pointer that outlives this test's worlds, so the fixture level is
    // put back by hand.
    FKXLevelBuilder::LevelOverride = &KXTest::BuildFixtureLevel;
}

// Levels are counted from 1 on the command line and from 0 inside, so level=3 gives 2 and level=11
// is held at 9. Text that is no whole number, such as 4x, or one too large for the type leaves the
// default. The smallest int is listed because taking 1 from it would overflow.
TEST_F(DirectorTest, StartSwitchesAreReadSafelyAndClamped)
{
    const struct
    {
        const char* CommandLine;
        int32 Level;
        int32 PerSide;
        int32 Side;
        int32 Gun;
    } Cases[] = {
        {"-nomenu level=3", 2, 8, 0, 0},
        {"-nomenu level=0", 0, 8, 0, 0},
        {"-nomenu level=-5", 0, 8, 0, 0},
        {"-nomenu level=11", 9, 8, 0, 0},
        {"-nomenu level=-2147483648", 0, 8, 0, 0},
        {"-nomenu level=99999999999 -side=99999999999", 0, 8, 0, 0},
        {"-nomenu level=4x -side=0", 0, 1, 0, 0},
        {"-nomenu -side=20 -team=1 -gun=STG44", 0, 8, 1, 2},
        {"-nomenu -side=3 -team=0 -gun=mg42", 0, 3, 0, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.CommandLine);
        FCommandLine::Set(Case.CommandLine);
        // The switches are applied only at the first start of an instance, so each case pretends
        // that none has happened. The fields below are reset because an earlier case's switches
        // were stored in them.
        Gi->bStarted = false;
        Gi->Level = 0;
        Gi->Side = 0;
        Gi->Gun = 0;
        Gi->bMultiplayer = false;
        MakeWorld();
        Frames(1);
        EXPECT_EQ(State->LevelIndex, Case.Level);
        EXPECT_EQ(Gi->Level, Case.Level);
        EXPECT_EQ(Director->PerSide, Case.PerSide);
        EXPECT_EQ(Gi->Side, Case.Side);
        EXPECT_EQ(Gi->Gun, Case.Gun);
    }
}

// The first start marks the instance as started, and from then on its own fields decide the level
// and side. Otherwise a level picked later would be replaced by the one on the command line.
TEST_F(DirectorTest, LaterBattlesIgnoreTheFirstStartSwitches)
{
    FCommandLine::Set("-nomenu level=5 -team=1 -side=2");
    MakeWorld();
    Frames(1);
    EXPECT_EQ(State->LevelIndex, 4);
    Gi->Level = 1;
    Gi->Side = 0;
    Gi->bMultiplayer = false;
    MakeWorld();
    Frames(1);
    EXPECT_EQ(State->LevelIndex, 1);
    EXPECT_EQ(Gi->Side, 0);
    EXPECT_FALSE(State->bTeamBattle);
    EXPECT_EQ(Director->PerSide, 2); // read at every start
}

// Two things open the menu: a first start without -nomenu, and bShowMenu at a later one. The
// switch holds back only the first, so the third case still gets its menu.
TEST_F(DirectorTest, FirstStartOpensThePausedMenuUnlessNomenu)
{
    const struct
    {
        const char* CommandLine;
        bool bStartedBefore;
        bool bShowMenu;
        bool bMenu;
    } Cases[] = {
        {"", false, false, true}, {"-nomenu", false, false, false}, {"-nomenu", false, true, true},
        {"", true, false, false}, {"", true, true, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message()
                     << Case.CommandLine << " " << Case.bStartedBefore << " " << Case.bShowMenu);
        FCommandLine::Set(Case.CommandLine);
        Gi->bStarted = Case.bStartedBefore;
        Gi->bShowMenu = Case.bShowMenu;
        MakeWorld();
        Frames(1);
        EXPECT_EQ(World->IsPaused(), Case.bMenu);
        EXPECT_EQ(Controller->bInMenu, Case.bMenu);
        // The request is used up by the start. Left standing, it would open the menu again at the
        // next battle.
        EXPECT_FALSE(Gi->bShowMenu);
        EXPECT_DOUBLE_EQ(Controller->BannerTime, 4.5);
        if (!Case.bMenu) // with the menu, its own banner takes the title's place
        {
            EXPECT_EQ(Controller->BannerTitle, FString("KORVEX"));
            EXPECT_EQ(Controller->BannerSub, Scene->Def.Intro);
            EXPECT_EQ(Controller->BannerColor, FLinearColor(0.8f, 0.95f, 0.5f, 1.0f));
        }
    }
}

// The frame that starts the battle adds nothing to the clock. Three frames of 0.08 then make 0.24,
// and the fourth makes 0.32, the first value past 0.3. The switch keeps the Germans' posts as the
// level gave them when the battle goes live.
TEST_F(DirectorTest, GoesLiveAfterTheCountdownAndKeepsThePostsWithKxfixed)
{
    FCommandLine::Set("-nomenu -kxfixed");
    MakeWorld();
    Frames(1, 0.08f); // the start
    EXPECT_FALSE(State->bActive);
    EXPECT_DOUBLE_EQ(State->Clock, 0.0);
    Frames(3, 0.08f); // clock 0.24: the countdown is over, the clock not yet past 0.3
    EXPECT_FALSE(State->bActive);
    Frames(1, 0.08f); // clock 0.32
    EXPECT_TRUE(State->bActive);
    for (int32 J = 0; J < Scene->TeamSoldiers[1].Num(); ++J)
        ExpectNear(Scene->TeamSoldiers[1][J]->PostPos, Fixture::Posts[J]);
}

// A frame of 0.5 s moves the clock by 0.1 only, so one long frame cannot carry the battle far
// ahead. While paused, three further frames add nothing.
TEST_F(DirectorTest, ClockTakesAtMostATenthPerFrameAndStandsWhilePaused)
{
    MakeWorld();
    Frames(1);
    Frames(1, 0.5f);
    EXPECT_NEAR(State->Clock, 0.1, 1e-12);
    EXPECT_NEAR(Director->StartWait, 0.0, 1e-12);
    World->SetPaused(true);
    Frames(3, 0.1f);
    EXPECT_NEAR(State->Clock, 0.1, 1e-12); // no step of the frame ran
    World->SetPaused(false);
    Frames(1, 0.1f);
    EXPECT_NEAR(State->Clock, 0.2, 1e-6);
}

TEST_F(DirectorTest, DedicatedServerWaitsForItsPlayersBeforeTheClockRuns)
{
    FCommandLine::Set("-players=2");
    MakeWorld(NM_DedicatedServer);
    Frames(1);
    EXPECT_EQ(Director->PlayersNeeded, 2);
    EXPECT_TRUE(Scene->Players.IsEmpty()); // bodies come by take-over
    Frames(10, 0.1f);
    EXPECT_DOUBLE_EQ(State->Clock, 0.0);
    EXPECT_FALSE(State->bActive);
    // No real client joins in this test, so the count of ready players is set by hand. Four frames
    // of 0.1 then take the clock past the 0.3 needed to go live.
    Director->PlayersReady = 2;
    Frames(4, 0.1f);
    EXPECT_TRUE(State->bActive);

    FCommandLine::Set("-players=2 -nowait");
    MakeWorld(NM_DedicatedServer);
    Frames(1);
    // With -nowait the two players asked for are not waited for, so the number needed is 0.
    EXPECT_EQ(Director->PlayersNeeded, 0);
}

TEST_F(DirectorTest, KxwinKillsEveryGermanAndTheGermanTankOncePerProcess)
{
    FCommandLine::Set("-nomenu kxwin=0.45");
    Gi->Tanks = true;
    const auto TankAlive = [this](int32 Side)
    {
        for (const AKXTank* Tank : Scene->Tanks)
            if (Tank->Team == Side)
                return Tank->bAlive;
        // A missing tank would otherwise look like a destroyed one, and the check after the switch
        // fires would pass for the wrong reason.
        ADD_FAILURE() << "no tank of side " << Side;
        return false;
    };
    MakeWorld();
    Frames(1);
    Frames(4, 0.1f); // clock about 0.4: not past it yet
    EXPECT_EQ(LivingGermans(), 3);
    EXPECT_TRUE(TankAlive(1));
    // This fifth step brings the clock to about 0.5, the first value past 0.45.
    Frames(1, 0.1f);
    EXPECT_EQ(LivingGermans(), 0);
    EXPECT_FALSE(TankAlive(1));
    EXPECT_TRUE(TankAlive(0));

    // The next battle of the same process is left alone.
    MakeWorld();
    Frames(1);
    Frames(10, 0.1f);
    EXPECT_EQ(LivingGermans(), 3);
    EXPECT_TRUE(TankAlive(1));
}

// RecordFuse is a free function handed over by its address, with no test object to write to, so it
// leaves its record in this global. The test clears it before use.
std::string FuseOrder;
void RecordFuse(const AKXGameMode::FGrenade& Grenade)
{
    // Team serves here as a label: grenades 0 to 3 are written as A to D.
    FuseOrder += char('A' + Grenade.Team);
}

TEST_F(DirectorTest, GrenadesExpiringTogetherExplodeFromTheEndOfTheList)
{
    MakeWorld();
    Frames(1);
    FuseOrder.clear();
    KXTest::GrenadeFuseSeam = &RecordFuse;
    const double Fuses[4] = {0.05, 1.0, 0.08, 0.1};
    for (int32 I = 0; I < 4; ++I)
    {
        AKXGameMode::FGrenade Grenade;
        Grenade.Team = I;
        Grenade.Fuse = Fuses[I];
        Director->Grenades.Add(Grenade);
    }
    // After the step the fuses are at -0.05, 0.9, -0.02 and 0. Exactly 0 counts as run out, so the
    // grenades at 3, 2 and 0 go off in that order, and the one at 1 stays.
    Frames(1, 0.5f); // every fuse loses 0.1 s only
    EXPECT_EQ(FuseOrder, "DCA");
    ASSERT_EQ(Director->Grenades.Num(), 1);
    EXPECT_EQ(Director->Grenades[0].Team, 1);
    EXPECT_NEAR(Director->Grenades[0].Fuse, 0.9, 1e-12);
}

TEST_F(DirectorTest, AThrownGrenadeFliesAndItsFuseBlastsTheGermanWhereItLands)
{
    MakeWorld();
    // The battle is run until it is live, with a limit of 40 frames, or 2 s, so that a battle that
    // never starts fails the assertion below instead of hanging the test.
    for (int32 Frame = 0; Frame < 40 && !State->bActive; ++Frame)
        Frames(1);
    ASSERT_TRUE(State->bActive);
    ASSERT_FALSE(Scene->TeamSoldiers[1].IsEmpty());
    AKXSoldier* German = Scene->TeamSoldiers[1][0];
    // Everybody holds still and silent (as if seated), so that only the grenade can hurt him.
    for (const TArray<AKXSoldier*>& Side : Scene->TeamSoldiers)
        for (AKXSoldier* Each : Side)
            Each->bRiding = true;
    const double HpWas = German->Hp;
    // Lobbed from 4 m off: up, over and down beside him.
    const FVector From = German->Feet() + FVector(4.0, 1.5, 0.0);
    // The throw starts 1.5 m up with 3 m/s toward him and 2.5 m/s upward. Under gravity of 9.8 it
    // comes down after about 0.86 s and 2.6 m, so some 1.4 m from his feet.
    Director->ThrowGrenade(0, From, FVector(-3.0, 2.5, 0.0), nullptr, -1);
    ASSERT_EQ(Director->Grenades.Num(), 1);
    // The actor is destroyed when the fuse runs out. A weak pointer turns invalid then, which both
    // ends the loop and keeps the test from touching a dead object.
    const TWeakObjectPtr<AKXGrenade> Grenade = Director->Grenades[0].Grenade;
    FVector Landed = From;
    double Highest = From.Y;
    int32 Frame = 0;
    for (; Frame < 60 && Grenade.IsValid(); ++Frame)
    {
        // The place is read before the tick, because after the last one there is no actor to ask.
        // Landed thus ends up as the final position seen.
        Landed = KX::GamePoint(Grenade->GetActorLocation());
        Highest = std::max(Highest, Landed.Y);
        EXPECT_GT(German->Hp, 0.0) << "nothing before the fuse runs out";
        Frames(1);
    }
    EXPECT_FALSE(Grenade.IsValid());
    EXPECT_TRUE(Director->Grenades.IsEmpty());
    // 2.4 s are 48 frames of 0.05 s. The tolerance allows one frame either way, as the fuse can
    // only be noticed at a step.
    EXPECT_NEAR(Frame * 0.05, 2.4, 0.051) << "the fuse's 2.4 s";
    EXPECT_GT(Highest, From.Y + 0.2) << "it flew up first";
    EXPECT_LT(Landed.Y, From.Y - 1.0) << "and came down";
    EXPECT_LT(FVector::Dist(Landed, German->Feet()), 4.0);
    EXPECT_LT(German->Hp, HpWas);
}

TEST_F(DirectorTest, RandomAliveDrawsOnlyBetweenTwoOrMore)
{
    MakeWorld();
    Frames(1);
    TArray<AKXSoldier*> List = Scene->TeamSoldiers[1];
    ASSERT_EQ(List.Num(), 3);
    List[0]->bAlive = false;
    List[2]->bAlive = false;

    const KX::FRng Before = KX::Rng();
    EXPECT_EQ(Director->RandomAlive(List), List[1]);
    // With a single living man there is nothing to choose, so no number may be drawn. A needless
    // draw would shift the random choices that follow.
    EXPECT_EQ(KX::Rng().State, Before.State);

    List[2]->bAlive = true;
    // A copy of the generator foretells the draw: one number below 2, used as an index into the
    // living men in list order. The equal states afterwards show that exactly one draw was made.
    KX::FRng Expected = KX::Rng();
    AKXSoldier* Pick = Director->RandomAlive(List);
    const TArray<AKXSoldier*> Alive = {List[1], List[2]};
    EXPECT_EQ(Pick, Alive[int32(Expected.Below(2))]);
    EXPECT_EQ(KX::Rng().State, Expected.State);

    List[1]->bAlive = false;
    List[2]->bAlive = false;
    EXPECT_EQ(Director->RandomAlive(List), nullptr);
    EXPECT_EQ(Director->RandomAlive(TArray<AKXSoldier*>()), nullptr);
}

TEST_F(DirectorTest, SquadSlotsAreClampedToTheTable)
{
    ExpectNear(KX::Slot(0), FVector(-3.0, 0.0, -1.5));
    ExpectNear(KX::Slot(5), FVector(2.0, 0.0, 3.2));
    // An index below the table gives its first entry and one beyond it gives the last, so a larger
    // squad shares the last spot rather than reading outside the table.
    ExpectNear(KX::Slot(-4), KX::Slot(0));
    ExpectNear(KX::Slot(12), FVector(5.0, 0.0, 5.0));
}

TEST_F(DirectorTest, KxatPlacesTheSinglePlayer)
{
    const struct
    {
        const char* CommandLine;
        double X;
        double Z;
    } Cases[] = {
        {"-nomenu kxat=3,-4.5", 3.0, -4.5}, {"-nomenu kxat=5", 5.0, 0.0}, {"-nomenu kxat=x,2", 0.0, 2.0}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.CommandLine);
        FCommandLine::Set(Case.CommandLine);
        MakeWorld();
        Frames(1);
        ASSERT_EQ(Scene->Players.Num(), 1);
        // The height of 1.0 is only a filler, since ExpectGround looks at x and z alone.
        ExpectGround(KX::GamePoint(Scene->Players[0]->GetActorLocation()), FVector(Case.X, 1.0, Case.Z),
                     1e-6);
    }
}

TEST_F(DirectorTest, VoiceLinesTakeTheAmericanMembersThatReadAsText)
{
    const std::string Voice = "Raw/sounds/voice";
    KXTest::fs::create_directories(Dir / Voice);
    // The file must exist before MakeWorld, because each new director loads its lines while the
    // battle is set up.
    KXTest::WriteBytes(Dir / Voice / "lines.json",
                       R"({"us": {"contact": "Contact front!", "count": 5, "yes": true, "list": ["a"],)"
                       R"( "none": null, "sub": {"a": "b"}}, "de": {"feuer": "Fire!"}})");
    MakeWorld();
    Frames(1);
    // The text, the number and the true value are kept as strings. The list, the null and the
    // nested object are skipped, and the German section is not read into this table.
    EXPECT_EQ(Director->UsLines.Num(), 3);
    ASSERT_TRUE(Director->UsLines.Contains("contact"));
    EXPECT_EQ(Director->UsLines["contact"], FString("Contact front!"));
    ASSERT_TRUE(Director->UsLines.Contains("count"));
    EXPECT_EQ(Director->UsLines["count"], FString("5"));
    ASSERT_TRUE(Director->UsLines.Contains("yes"));
    EXPECT_EQ(Director->UsLines["yes"], FString("true"));

    // The text breaks off in the middle of a value. Nothing of it is used, not even the part that
    // could be read.
    KXTest::WriteBytes(Dir / Voice / "lines.json", "{\"us\": {\"contact\": ");
    MakeWorld();
    Frames(1);
    EXPECT_TRUE(Director->UsLines.IsEmpty());
}

// An empty error means the player is let in. Side 7 is treated like the German side, while -1 or
// no side at all is admitted although no German lives. The ended battle turns people away only
// while bActive is still up, as the last two cases show.
TEST_F(DirectorTest, LateJoinersAreTurnedAwayOnlyWhileTheBattleRuns)
{
    FCommandLine::Set("");
    MakeWorld(NM_DedicatedServer);
    Frames(1);
    ASSERT_EQ(Scene->TeamSoldiers[1].Num(), 3);
    for (AKXSoldier* German : Scene->TeamSoldiers[1])
        German->bAlive = false;
    const char* NoGermans = "*The Germans have no soldier left for you to take over. Try the other side, or "
                            "wait for the next battle.";
    const char* Ended = "*That battle has just ended. The next one starts in a few seconds: try again.";
    const struct
    {
        bool bActive;
        bool bOver;
        const char* Options;
        const char* Error;
    } Cases[] = {
        {false, false, "?Side=1", ""}, // not live yet: everyone is admitted
        {true, false, "?Side=1", NoGermans},
        {true, false, "?Side=7", NoGermans},
        {true, false, "?Side=0", ""},
        {true, false, "?Side=-1", ""},
        {true, false, "", ""},
        {true, true, "?Side=0", Ended},
        {false, true, "?Side=0", ""},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.bActive << Case.bOver << " " << Case.Options);
        // The flags are set directly and no frame is run between the cases, so the director cannot
        // change them before PreLogin reads them.
        State->bActive = Case.bActive;
        State->bOver = Case.bOver;
        FString Error;
        Director->PreLogin(Case.Options, "127.0.0.1", FUniqueNetIdRepl(), Error);
        EXPECT_EQ(Error, FString(Case.Error));
    }
}

// The switches on the command line are there to be ignored: without the game's instance there is
// nowhere to keep the choices, and the battle falls back to level 0, a squad of five and tanks on.
TEST_F(DirectorTest, WithoutTheGamesInstanceTheDefaultBattleStarts)
{
    FCommandLine::Set("level=4 -team=1");
    EndWorld();
    // The world is put together by hand because MakeWorld would pass on Gi. Apart from the
    // instance left out here, the steps and their order are the same.
    FWorldInit Init;
    World = UWorld::CreateWorld(Init);
    KXPhysics::Install(*World);
    State = World->SpawnActor<AKXGameState>();
    World->SetGameState(State);
    Director = World->SpawnActor<AKXGameMode>();
    World->SetGameMode(Director);
    Scene = KX::Sc(World.get());
    Controller = World->SpawnActor<AKXPlayerController>();
    World->AddController(Controller);
    World->BeginPlay();
    Frames(1);

    ASSERT_TRUE(State->bStarted);
    EXPECT_EQ(State->LevelIndex, 0);
    EXPECT_FALSE(State->bTeamBattle);
    EXPECT_TRUE(State->bBuiltTanks);
    EXPECT_EQ(State->BuiltSquad, 5);
    EXPECT_EQ(Scene->TeamSoldiers[0].Num(), 5);
    EXPECT_EQ(Scene->Tanks.Num(), 2);
    // No -nomenu is given, yet neither the menu nor the pause appears without the game's instance.
    EXPECT_FALSE(Controller->bInMenu);
    EXPECT_FALSE(World->IsPaused());
}
} // namespace
