// Whole battles on the fixture level, headless, with one game instance kept
// across fresh worlds as the level flow keeps it: a campaign of three levels
// (cleared by the squad's attack, lost with the leader, won by the test
// switch) whose progress a fresh instance reads back; a team battle of four
// a side played to its end; the four orders, given through the controller,
// obeyed by the squad. Frames of 1/20 s stepped by hand; each run prints its
// outcome.

#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Engine/TestSupport.h"
#include "Framework/CameraComponent.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTruck.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr float FRAME = 0.05f;

// The fixture without defenders, for the orders.
void BuildEmptyField(FKXLevelBuilder& B)
{
    KXTest::BuildFixtureLevel(B);
    B.Def.Posts.Empty();
    B.Def.DefenderCount = 0;
}

class RulesRunTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Dir = KXTest::MakeScratchDir();
        SettingsFile = FString((Dir / "GameUserSettings.ini").string());
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        FConfigCache::SetUserSettingsPath(SettingsFile);
        // Every battle here places the Germans from one seed, not the clock:
        // with some placements the squad needs longer than a test gives it,
        // or downs a German in the frames before the win switch counts them.
        FCommandLine::Set("-nomenu kxseed=1944");
        KXTest::ResetDirectorSwitches();
        KX::Rng() = KX::FRng(1944);
        Gi = NewObject<UKXGameInstance>();
        Gi->Init();
        Gi->Tanks = false;
        Gi->SquadSize = 5;
    }
    void TearDown() override
    {
        EndWorld();
        Gi->Shutdown();
        GConfig->Flush(true, SettingsFile);
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        KXTest::ResetDirectorSwitches();
        AKXGameMode::Inst = nullptr;
        KXTest::RemoveScratchDir(Dir);
    }
    // A fresh standalone world with one local controller, stepped until the battle is live.
    void StartBattle()
    {
        EndWorld();
        FWorldInit Init;
        Init.GameInstance = Gi;
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        Director = World->SpawnActor<AKXGameMode>();
        World->SetGameMode(Director);
        Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
        for (int32 I = 0; I < 40 && !State->bActive; ++I)
            World->Tick(FRAME);
        ASSERT_TRUE(State->bActive);
        ASSERT_EQ(Scene->Players.Num(), 1);
        Lead = Scene->Players[0];
    }
    void EndWorld()
    {
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        World.reset();
        AKXGameMode::Inst = nullptr;
    }
    // Steps frames until Done or Seconds of battle clock have passed.
    template <typename FDone> void PlayUntil(double Seconds, FDone Done)
    {
        const double Until = State->Clock + Seconds;
        while (State->Clock < Until && !Done())
            World->Tick(FRAME);
    }
    // The truck stands at its stop (its own driving is the truck's) and the leader climbs aboard.
    void BoardWhenTheTruckStands()
    {
        ASSERT_TRUE(State->bCleared);
        ASSERT_NE(Scene->Truck, nullptr);
        Scene->Truck->State = 1;
        Director->OnPlayerBoarded(Lead);
        EXPECT_DOUBLE_EQ(Director->VictoryWait, 6.0);
        PlayUntil(7.0, [this] { return State->bOver; });
    }
    void Report(const char* Run) const
    {
        std::printf(
            "[ run      ] %s: level %d, over %d, winner %d, clock %.1f s, cleared at %.1f s, men lost %d, "
            "banner \"%s\"\n",
            Run, State->LevelIndex, int(State->bOver), State->Winner, State->Clock, Director->ClearedAt,
            Director->MenLost, *Controller->BannerSub.Replace("\n", " | "));
    }

    KXTest::fs::path Dir;
    FString SettingsFile;
    FString OldSettings;
    FString OldCommandLine;
    UKXGameInstance* Gi = nullptr;
    std::unique_ptr<UWorld> World;
    AKXGameState* State = nullptr;
    AKXGameMode* Director = nullptr;
    UKXScene* Scene = nullptr;
    AKXPlayerController* Controller = nullptr;
    AKXPlayer* Lead = nullptr;
};

TEST_F(RulesRunTest, ACampaignOfThreeLevelsKeepsItsProgress)
{
    KXTest::FScopedFixtureLevel Level;
    FCommandLine::Set("-nomenu level=2 kxseed=1944");

    // Level 1: the leader orders the attack and his squad clears the field.
    StartBattle();
    ASSERT_EQ(State->LevelIndex, 1);
    Lead->Hp = 1e9; // he watches; the squad fights
    Controller->GiveOrder(3);
    PlayUntil(300.0, [this] { return State->bCleared || State->bOver; });
    ASSERT_TRUE(State->bCleared) << "not cleared by " << State->Clock;
    EXPECT_FALSE(State->bOver);
    EXPECT_EQ(State->Objective[0], FString("Get aboard the truck"));
    EXPECT_EQ(State->Order[0], 2);
    BoardWhenTheTruckStands();
    Report("campaign 1");
    ASSERT_TRUE(State->bOver);
    EXPECT_EQ(State->Winner, 0);
    EXPECT_EQ(Controller->BannerTitle, FString("VICTORY"));
    EXPECT_EQ(Gi->Unlocked, 3);
    const int32 FirstBest = Gi->Best[1];
    EXPECT_GE(FirstBest, 1);

    // Level 2: the leader falls.
    Gi->Level = 2;
    StartBattle();
    ASSERT_EQ(State->LevelIndex, 2);
    PlayUntil(2.0, [] { return false; });
    Lead->Hurt(1000.0, Lead->Feet(), Scene->TeamSoldiers[1][0]);
    Report("campaign 2");
    EXPECT_TRUE(State->bOver);
    EXPECT_EQ(State->Winner, -1);
    EXPECT_EQ(Controller->BannerTitle, FString("KNOCKED OVER"));
    EXPECT_EQ(Gi->Unlocked, 3);

    // Level 3: the test switch, written without the dash, wins it at 2 s.
    KXTest::ResetDirectorSwitches(); // a fresh process would read it anew
    FCommandLine::Set("-nomenu kxwin=2 kxseed=1944");
    Gi->Level = 3;
    StartBattle();
    PlayUntil(1.9 - State->Clock, [] { return false; });
    int32 Standing = 0;
    for (const AKXSoldier* German : Scene->TeamSoldiers[1])
        Standing += German->bAlive ? 1 : 0;
    PlayUntil(5.0, [this] { return State->bCleared; });
    ASSERT_TRUE(State->bCleared);
    EXPECT_GE(Standing, 1);
    EXPECT_EQ(Lead->Kills, Standing); // the switch credits him with those it downs
    BoardWhenTheTruckStands();
    Report("campaign 3");
    EXPECT_EQ(State->Winner, 0);
    EXPECT_EQ(Gi->Unlocked, 5);
    EXPECT_EQ(Gi->Best[3], 3); // nobody lost, well within par

    // A fresh game instance reads the progress back.
    EndWorld();
    UKXGameInstance* Fresh = NewObject<UKXGameInstance>();
    Fresh->Init();
    EXPECT_EQ(Fresh->Unlocked, 5);
    EXPECT_EQ(Fresh->Best[1], FirstBest);
    EXPECT_EQ(Fresh->Best[3], 3);
    EXPECT_EQ(Fresh->Best[2], 0);
    Fresh->Shutdown();
}

TEST_F(RulesRunTest, ATeamBattleOfFourASidePlaysToItsEnd)
{
    KXTest::FScopedFixtureLevel Level;
    FCommandLine::Set("-nomenu -team=0 -side=4 nowait kxseed=1944");
    StartBattle();
    ASSERT_TRUE(State->bTeamBattle);
    EXPECT_EQ(Scene->TeamSoldiers[0].Num(), 3); // the person has the fourth slot
    EXPECT_EQ(Scene->TeamSoldiers[1].Num(), 4);
    PlayUntil(900.0, [this] { return State->bOver; });
    Report("team battle");
    ASSERT_TRUE(State->bOver);
    ASSERT_GE(State->Winner, 0);
    EXPECT_EQ(Controller->BannerTitle, FString(State->Winner == 0 ? "VICTORY" : "DEFEAT"));
    EXPECT_TRUE(Controller->BannerSub.StartsWith(State->Winner == 0 ? "The Americans hold the field.\nTime  "
                                                                    : "The Germans hold the field.\nTime  "));
    EXPECT_TRUE(Controller->BannerSub.Contains(" of 4   ·   Your kills  "));
    EXPECT_TRUE(Controller->BannerSub.EndsWith(State->Winner == 0 ? "Enter — next battle   ·   Q — quit"
                                                                  : "Enter — next battle   ·   Q — quit"));
}

TEST_F(RulesRunTest, TheSquadObeysTheFourOrders)
{
    KXTest::FScopedFixtureLevel Level;
    FKXLevelBuilder::LevelOverride = &BuildEmptyField;
    StartBattle();
    ASSERT_EQ(Scene->TeamSoldiers[0].Num(), 5);
    ASSERT_TRUE(Scene->TeamSoldiers[1].IsEmpty());
    const TArray<AKXSoldier*> Squad = Scene->TeamSoldiers[0];
    const auto SlotOf = [this](const AKXSoldier* Soldier)
    {
        const FVector L = Lead->Feet();
        const FVector S = KX::Slot(Soldier->SlotIndex);
        const double C = std::cos(Lead->Yaw);
        const double Sn = std::sin(Lead->Yaw);
        return FVector(L.X + C * S.X + Sn * S.Z, 0.0, L.Z + C * S.Z - Sn * S.X);
    };
    const auto AllWithin = [&Squad](auto Goal, double Reach)
    {
        for (const AKXSoldier* Soldier : Squad)
            if (KX::GroundDist(Soldier->Feet(), Goal(Soldier)) > Reach)
                return false;
        return true;
    };

    // Follow: the leader walks off 10 m at a time; the squad keeps its slots round him.
    Controller->GiveOrder(0);
    const double FollowFrom = State->Clock;
    for (int32 Leg = 1; Leg <= 3; ++Leg)
    {
        Lead->SetActorLocation(KX::UEPoint(FVector(-10.0 * Leg, 1.0, 44.0 - 6.0 * Leg)), false, nullptr,
                               ETeleportType::TeleportPhysics);
        PlayUntil(20.0, [&] { return AllWithin(SlotOf, 2.5); });
        EXPECT_TRUE(AllWithin(SlotOf, 2.5)) << "leg " << Leg;
    }
    std::printf("[ run      ] follow: three legs of 10 m in %.1f s\n", State->Clock - FollowFrom);

    // Hold: the leader walks off again; nobody moves.
    Controller->GiveOrder(1);
    TArray<FVector> Held;
    for (const AKXSoldier* Soldier : Squad)
        Held.Add(Soldier->Feet());
    Lead->SetActorLocation(KX::UEPoint(FVector(10.0, 1.0, 30.0)), false, nullptr,
                           ETeleportType::TeleportPhysics);
    PlayUntil(10.0, [] { return false; });
    for (int32 I = 0; I < Squad.Num(); ++I)
        EXPECT_LT(KX::GroundDist(Squad[I]->Feet(), Held[I]), 0.5) << *Squad[I]->SoldierName;

    // Move to the marker: he looks at the ground; each man reaches his slot at it.
    Lead->Cam->SetWorldRotation(FRotator(-12.0, 0.0, 0.0));
    Controller->GiveOrder(2);
    ASSERT_EQ(State->Order[0], 2);
    const FVector Marker = State->MarkerPos[0];
    const double MoveFrom = State->Clock;
    PlayUntil(
        40.0,
        [&] { return AllWithin([&](const AKXSoldier* S) { return Marker + KX::Slot(S->SlotIndex); }, 1.5); });
    EXPECT_TRUE(AllWithin([&](const AKXSoldier* S) { return Marker + KX::Slot(S->SlotIndex); }, 1.5));
    std::printf("[ run      ] marker at %.1f, %.1f reached by all in %.1f s\n", Marker.X, Marker.Z,
                State->Clock - MoveFrom);

    // Attack: a German far off; the squad closes in on him.
    AKXSoldier* German = Director->SpawnSoldier(1, FVector(20.0, 0.0, -30.0), "Karl", "g43");
    ASSERT_NE(German, nullptr);
    German->Hp = 1e9;
    German->Order = 1;
    German->PostPos = German->Feet();
    Scene->TeamSoldiers[1].Add(German);
    double Before = 0.0;
    for (const AKXSoldier* Soldier : Squad)
        Before += KX::GroundDist(Soldier->Feet(), German->Feet()) / Squad.Num();
    Controller->GiveOrder(3);
    PlayUntil(40.0, [] { return false; });
    double After = 0.0;
    for (const AKXSoldier* Soldier : Squad)
        After += KX::GroundDist(Soldier->Feet(), German->Feet()) / Squad.Num();
    std::printf("[ run      ] attack: mean distance %.1f m to %.1f m in 40 s\n", Before, After);
    EXPECT_LT(After, Before - 10.0);
}
} // namespace
