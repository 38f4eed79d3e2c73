// The game module as the engine starts it: its classes found by name in
// "/Script/Korvex", the project's game instance and director, and the
// engine's failure events bound for the game instance's lifetime.

#include "Core/PlatformTime.h"
#include "Framework/Controller.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"
#include "Framework/HUD.h"
#include "Framework/ProjectSettings.h"
#include "Battle/KXHelpers.h"
#include "KXAnimal.h"
#include "KXBakeCommandlet.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXHUD.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXSoundWave.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "World/World.h"

#include <gtest/gtest.h>

// GetSuperClass gives the direct parent, so putting a class between one of these and its engine
// base breaks its row even though casts still work. KXSoldier and KXPlayer are both direct
// children of ACharacter, so neither can be cast to the other, and code that handles both has to
// ask for each type.
TEST(KorvexModule, FindsEveryGameClassByNameInItsPackageOnItsEngineBase)
{
    const struct
    {
        const char* Path;
        UClass* Expected;
        UClass* Base;
    } Cases[] = {
        {"/Script/Korvex.KXGameInstance", UKXGameInstance::StaticClass(), UGameInstance::StaticClass()},
        {"/Script/Korvex.KXGameMode", AKXGameMode::StaticClass(), AGameModeBase::StaticClass()},
        {"/Script/Korvex.KXGameState", AKXGameState::StaticClass(), AGameStateBase::StaticClass()},
        {"/Script/Korvex.KXPlayerController", AKXPlayerController::StaticClass(),
         APlayerController::StaticClass()},
        {"/Script/Korvex.KXHUD", AKXHUD::StaticClass(), AHUD::StaticClass()},
        {"/Script/Korvex.KXBakeCommandlet", UKXBakeCommandlet::StaticClass(), UCommandlet::StaticClass()},
        {"/Script/Korvex.KXScene", UKXScene::StaticClass(), UWorldSubsystem::StaticClass()},
        {"/Script/Korvex.KXSoldier", AKXSoldier::StaticClass(), ACharacter::StaticClass()},
        {"/Script/Korvex.KXPlayer", AKXPlayer::StaticClass(), ACharacter::StaticClass()},
        {"/Script/Korvex.KXTank", AKXTank::StaticClass(), AActor::StaticClass()},
        {"/Script/Korvex.KXTruck", AKXTruck::StaticClass(), AActor::StaticClass()},
        {"/Script/Korvex.KXAnimal", AKXAnimal::StaticClass(), AActor::StaticClass()},
        {"/Script/Korvex.KXSoundWave", UKXSoundWave::StaticClass(), USoundWaveProcedural::StaticClass()},
    };
    // Each row is checked three ways: the full path must lead to the very class object that
    // StaticClass returns, that class must report the package on its own, and its direct parent
    // must match. The trace adds the path to a failure, since all rows share the same lines.
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Path);
        EXPECT_EQ(FindClass(Case.Path), Case.Expected);
        EXPECT_EQ(Case.Expected->GetPackage(), FString("/Script/Korvex"));
        EXPECT_EQ(Case.Expected->GetSuperClass(), Case.Base);
    }
    // The right name under the wrong package must find nothing, which shows that the lookup
    // compares the whole path and not just the part after the dot.
    EXPECT_EQ(FindClass("/Script/Engine.KXGameMode"), nullptr);
}

TEST(KorvexModule, BakeCommandletDoesNothingAndAnswersOne)
{
    UKXBakeCommandlet* Commandlet = NewObject<UKXBakeCommandlet>();
    ASSERT_NE(Commandlet, nullptr);
    EXPECT_EQ(Commandlet->Main(""), 1);
}

TEST(KorvexModule, DirectorNamesTheGameClassesAndNoPawn)
{
    // A bare world without the engine loop is enough here, because the class choices are read
    // straight after the director is spawned and nobody has to log in.
    auto World = UWorld::CreateWorld(FWorldInit{});
    AKXGameMode* Mode = World->SpawnActor<AKXGameMode>();
    ASSERT_NE(Mode, nullptr);
    EXPECT_EQ(Mode->HUDClass.Get(), AKXHUD::StaticClass());
    EXPECT_EQ(Mode->PlayerControllerClass.Get(), AKXPlayerController::StaticClass());
    EXPECT_EQ(Mode->GameStateClass.Get(), AKXGameState::StaticClass());
    // With no pawn class a player who logs in gets a controller and a HUD but no body; the
    // standalone start below checks the same from the controller's side.
    EXPECT_EQ(Mode->DefaultPawnClass.Get(), nullptr);
    EXPECT_TRUE(Mode->PrimaryActorTick.bTickEvenWhenPaused);
}

class KorvexStartup : public ::testing::Test
{
protected:
    // This runs after a failed ASSERT too, so the loop is shut down on every path. The last test
    // has already called Exit itself, so Exit must accept a second call.
    void TearDown() override { Loop.Exit(); }
    FEngineLoop Loop;
};

TEST_F(KorvexStartup, StandaloneStartsTheDirectorAndLogsTheLocalPlayerIn)
{
    ASSERT_TRUE(Loop.Init(FEngineLoopInit{}));
    UWorld* World = Loop.GetWorld();
    ASSERT_NE(World, nullptr);
    EXPECT_NE(Cast<UKXGameInstance>(Loop.GetGameInstance()), nullptr);
    EXPECT_NE(World->GetAuthGameMode<AKXGameMode>(), nullptr);
    EXPECT_NE(World->GetGameState<AKXGameState>(), nullptr);
    // Every game world has its scene; both are reached from any of its objects.
    UKXScene* Scene = World->GetSubsystem<UKXScene>();
    EXPECT_NE(Scene, nullptr);
    EXPECT_EQ(KX::Sc(World->GetAuthGameMode<AKXGameMode>()), Scene);
    EXPECT_EQ(KX::GS(World->GetAuthGameMode<AKXGameMode>()), World->GetGameState<AKXGameState>());
    // Looking up the scene from a null object answers null instead of reading through it, and
    // callers can rely on that.
    EXPECT_EQ(KX::Sc(nullptr), nullptr);
    // Exactly one player is logged in by the end of Init. The count is an ASSERT because the next
    // line takes element 0.
    ASSERT_EQ(World->GetPlayerControllers().Num(), 1);
    AKXPlayerController* Controller = Cast<AKXPlayerController>(World->GetPlayerControllers()[0]);
    ASSERT_NE(Controller, nullptr);
    EXPECT_TRUE(Controller->IsLocalController());
    EXPECT_NE(Cast<AKXHUD>(Controller->GetHUD()), nullptr);
    EXPECT_EQ(Controller->GetPawn(), nullptr);
    // Three ticks must leave the counter at 4, one more than the ticks made here, so it already
    // stands one ahead before this loop. Change both numbers together.
    for (int32 Frame = 0; Frame < 3; ++Frame)
        Loop.TickWithDelta(1.0f / 60);
    EXPECT_EQ(World->GetFrameCounter(), 4u);
}

TEST_F(KorvexStartup, DedicatedServerLogsNobodyIn)
{
    FEngineLoopInit Settings;
    Settings.bDedicatedServer = true;
    ASSERT_TRUE(Loop.Init(Settings));
    UWorld* World = Loop.GetWorld();
    ASSERT_NE(World, nullptr);
    EXPECT_EQ(World->GetNetMode(), NM_DedicatedServer);
    EXPECT_NE(World->GetAuthGameMode<AKXGameMode>(), nullptr);
    EXPECT_TRUE(World->GetPlayerControllers().IsEmpty());
    // No expectation follows: the tick only has to get through a frame in a world that has no
    // player controller.
    Loop.TickWithDelta(1.0f / 60);
}

TEST_F(KorvexStartup, GameInstanceFollowsFailureEventsUntilShutdown)
{
    ASSERT_TRUE(Loop.Init(FEngineLoopInit{}));
    ASSERT_NE(GEngine, nullptr);
    // Exactly one binding per event is expected, so a second listener added at startup, or the
    // same one bound twice, fails here.
    EXPECT_EQ(GEngine->OnNetworkFailure().Num(), 1);
    EXPECT_EQ(GEngine->OnTravelFailure().Num(), 1);
    // The pointer is kept before Exit so that the events can still be read afterwards without
    // going through the global. The counts must then be back to 0, meaning that shutdown removed
    // each binding.
    UEngine* Engine = GEngine;
    Loop.Exit();
    EXPECT_EQ(Engine->OnNetworkFailure().Num(), 0);
    EXPECT_EQ(Engine->OnTravelFailure().Num(), 0);
}
