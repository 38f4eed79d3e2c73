// Whole battles with nobody at the keys, on a dedicated server's world in
// frames of 1/20 s: a team battle of eight AI soldiers a side on the fixture
// level, and campaign battles with picked posts on the fixture level dug in
// (defended) and in the backyard. Both sides must move, see, fire and hit; soldiers are
// wounded, die and leave their weapons; nobody who wants to walk stays on
// one spot for 10 s; every position stays finite and on the battlefield.
// Each run prints its shots, hits and losses per side.

#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/Paths.h"
#include "Engine/TestSupport.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
// What both sides did, counted from the shown events and the soldiers.
struct FSideTally
{
    int32 Shots = 0;
    int32 Hits = 0;   // shots that ended on an enemy body
    int32 Losses = 0; // soldiers dead at the end
    int32 Wounded = 0;
    int32 Drops = 0;
    bool bSaw = false;
    double FarthestMove = 0.0; // metres from the spot where he went live
};
FSideTally GTally[2];

void CountShots(const AKXGameState& State)
{
    for (const FKXShown& Event : State.Shown)
    {
        const AKXSoldier* Shooter = Cast<AKXSoldier>(Event.Who.Get());
        if (Event.Kind != EKXShown::Shot || !Shooter)
            continue;
        const int32 Side = Shooter->Team != 0 ? 1 : 0;
        ++GTally[Side].Shots;
        const uint8 Kind = Event.N & KXShot::KindMask;
        GTally[Side].Hits += Kind == (Side == 0 ? KXShot::German : KXShot::American) ? 1 : 0;
    }
}

// The fixture level with its defenders dug in, the attackers starting
// beyond their firing line.
void BuildDefendedFixture(FKXLevelBuilder& B)
{
    KXTest::BuildFixtureLevel(B);
    B.Def.bDefended = true;
    B.Def.Start = FVector(0.0, 0.1, 48.0);
    B.Def.FiringLine = 20.0;
    B.Def.FallBackAt = 0; // the defenders neither fall back nor charge: they hold to the end
}

class AiBattleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Dir = KXTest::MakeScratchDir();
        SettingsFile = FString((Dir / "GameUserSettings.ini").string());
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        FConfigCache::SetUserSettingsPath(SettingsFile);
        KXTest::ResetDirectorSwitches();
        KX::Rng() = KX::FRng(1944);
        Gi = NewObject<UKXGameInstance>();
        Gi->Init();
        Gi->Tanks = false;
        for (FSideTally& Side : GTally)
            Side = FSideTally();
        KXTest::ShownSeam = &CountShots;
    }
    void TearDown() override
    {
        KXTest::ShownSeam = nullptr;
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        World.reset();
        Gi->Shutdown();
        GConfig->Flush(true, SettingsFile);
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        KXTest::ResetDirectorSwitches();
        AKXGameMode::Inst = nullptr;
        KXTest::RemoveScratchDir(Dir);
    }

    // A dedicated server's world with one controller that never reports ready.
    void MakeServer()
    {
        FWorldInit Init;
        Init.NetMode = NM_DedicatedServer;
        Init.GameInstance = Gi;
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        World->SetGameMode(World->SpawnActor<AKXGameMode>());
        World->AddController(World->SpawnActor<AKXPlayerController>());
        World->BeginPlay();
        Scene = KX::Sc(World.get());
    }

    // Runs the battle until it goes live, then Seconds more, checking every
    // soldier on every frame.
    void Play(double Seconds)
    {
        constexpr float Dt = 1.0f / 20.0f;
        for (int32 I = 0; I < 40 && !State->bActive; ++I)
            World->Tick(Dt);
        ASSERT_TRUE(State->bActive);
        const int32 Count = Scene->Soldiers.Num();
        TArray<FVector> Live, Anchor;
        TArray<double> Since;
        for (const AKXSoldier* Soldier : Scene->Soldiers)
        {
            Live.Add(Soldier->Feet());
            Anchor.Add(Soldier->Feet());
            Since.Add(0.0);
        }
        int32 Stuck = 0;
        int32 Astray = 0;
        const int32 Frames = int32(std::lround(Seconds / Dt));
        for (int32 Frame = 1; Frame <= Frames; ++Frame)
        {
            World->Tick(Dt);
            const double Now = Frame * double(Dt);
            ASSERT_EQ(Scene->Soldiers.Num(), Count);
            for (int32 I = 0; I < Count; ++I)
            {
                const AKXSoldier* Soldier = Scene->Soldiers[I];
                FSideTally& Side = GTally[Soldier->Team != 0 ? 1 : 0];
                const FVector G = Soldier->Feet();
                const bool bOnField = std::isfinite(G.X) && std::isfinite(G.Y) && std::isfinite(G.Z) &&
                                      std::abs(G.X) <= 46.0 && G.Z >= -96.0 && G.Z <= 56.0 && G.Y > -2.0 &&
                                      G.Y < 10.0;
                if (!bOnField && Astray++ < 5)
                    ADD_FAILURE() << *Soldier->SoldierName << " at " << G.X << ", " << G.Y << ", " << G.Z;
                Side.bSaw = Side.bSaw || Soldier->Target.IsValid();
                Side.FarthestMove = std::max(Side.FarthestMove, KX::GroundDist(G, Live[I]));
                const bool bWantsToWalk =
                    Soldier->bAlive && Soldier->bHasGoal && KX::GroundDist(G, Soldier->LastGoal) > 1.0;
                if (!bWantsToWalk || KX::GroundDist(G, Anchor[I]) > 1.0)
                {
                    Anchor[I] = G;
                    Since[I] = Now;
                }
                else if (Now - Since[I] > 10.0)
                {
                    if (Stuck++ < 5)
                        ADD_FAILURE() << *Soldier->SoldierName << " of side " << Soldier->Team
                                      << " has stood 10 s at " << G.X << ", " << G.Z << " wanting to reach "
                                      << Soldier->LastGoal.X << ", " << Soldier->LastGoal.Z;
                    Anchor[I] = G;
                    Since[I] = Now;
                }
            }
        }
        for (const AKXSoldier* Soldier : Scene->Soldiers)
        {
            FSideTally& Side = GTally[Soldier->Team != 0 ? 1 : 0];
            Side.Losses += Soldier->bAlive ? 0 : 1;
            Side.Wounded += Soldier->bWounded ? 1 : 0;
            Side.Drops += Soldier->Drop.bValid ? 1 : 0;
        }
    }

    void Report(const char* Name) const
    {
        for (int32 Side = 0; Side < 2; ++Side)
            std::printf(
                "[ battle   ] %s, %s: %d shots, %d hits, %d lost of %d, %d wounded, farthest %.1f m\n", Name,
                Side == 0 ? "Americans" : "Germans", GTally[Side].Shots, GTally[Side].Hits,
                GTally[Side].Losses, Scene->TeamSoldiers[Side].Num(), GTally[Side].Wounded,
                GTally[Side].FarthestMove);
    }

    // Both sides saw, fired and hit, the Americans (and, when asked, the
    // Germans) walked; somebody was wounded and killed, and every dead
    // soldier left his weapon.
    void ExpectBothSidesFought(bool bGermansWalk) const
    {
        for (int32 Side = 0; Side < 2; ++Side)
        {
            SCOPED_TRACE(Side);
            if (Side == 0 || bGermansWalk)
            {
                EXPECT_GT(GTally[Side].FarthestMove, 2.0);
            }
            EXPECT_TRUE(GTally[Side].bSaw);
            EXPECT_GT(GTally[Side].Shots, 0);
            EXPECT_GT(GTally[Side].Hits, 0);
        }
        EXPECT_GT(GTally[0].Wounded + GTally[1].Wounded, 0);
        EXPECT_GT(GTally[0].Losses + GTally[1].Losses, 0);
        EXPECT_EQ(GTally[0].Drops + GTally[1].Drops, GTally[0].Losses + GTally[1].Losses);
    }

    KXTest::fs::path Dir;
    FString SettingsFile;
    FString OldSettings;
    FString OldCommandLine;
    UKXGameInstance* Gi = nullptr;
    std::unique_ptr<UWorld> World;
    AKXGameState* State = nullptr;
    UKXScene* Scene = nullptr;
};

TEST_F(AiBattleTest, ATeamBattleOfEightASidePlaysOutForThreeMinutes)
{
    KXTest::FScopedFixtureLevel Level;
    FCommandLine::Set("-team=0 -nowait kxseed=7");
    MakeServer();
    Play(180.0);
    Report("team battle");
    ASSERT_TRUE(State->bTeamBattle);
    ASSERT_EQ(Scene->TeamSoldiers[0].Num(), 8);
    ASSERT_EQ(Scene->TeamSoldiers[1].Num(), 8);
    EXPECT_TRUE(Scene->Players.IsEmpty());
    ExpectBothSidesFought(true);
}

TEST_F(AiBattleTest, ACampaignBattleAgainstDugInDefendersPlaysOutWithoutALeader)
{
    KXTest::FScopedFixtureLevel Level;
    FKXLevelBuilder::LevelOverride = &BuildDefendedFixture;
    FCommandLine::Set("-nowait kxseed=11");
    MakeServer();
    Play(180.0);
    Report("campaign");
    ASSERT_FALSE(State->bTeamBattle);
    ASSERT_TRUE(Scene->Def.bDefended);
    EXPECT_TRUE(Scene->Tanks.IsEmpty());
    EXPECT_TRUE(Scene->Players.IsEmpty());
    // The Germans held the picked posts (but the slot the level releases to
    // hunt); the outer two stand in the crates' cover.
    const FKXNavGrid& Grid = Scene->Grids[0];
    for (const AKXSoldier* German : Scene->TeamSoldiers[1])
    {
        EXPECT_TRUE(German->bHoldsPost);
        if (German->bAlive && !German->bReleased)
        {
            EXPECT_LE(KX::GroundDist(German->Feet(), German->PostPos), 2.5) << *German->SoldierName;
        }
        if (std::abs(German->PostPos.X) < 4.0)
            continue;
        const FVector2D At(German->PostPos.X, German->PostPos.Z);
        const FVector2D Toward(Scene->Def.Start.X - At.X, Scene->Def.Start.Z - At.Y);
        const double Length = std::sqrt(Toward.X * Toward.X + Toward.Y * Toward.Y);
        EXPECT_FALSE(Grid.IsSegmentFree(At, At + Toward * (2.5 / Length))) << *German->SoldierName;
    }
    ExpectBothSidesFought(false); // the Germans hold their posts
}

TEST_F(AiBattleTest, ACampaignBattleInTheBackyardPlaysOutWithoutALeader)
{
    FCommandLine::Set("-nowait kxseed=11");
    Gi->Level = 0;
    MakeServer();
    Play(180.0);
    Report("backyard campaign");
    ASSERT_TRUE(Scene->Def.bDefended);
    EXPECT_TRUE(Scene->Players.IsEmpty());
    ExpectBothSidesFought(false);
}
} // namespace
