#pragma once
// A standalone battle on the fixture level for the person's tests, started
// the way the game starts one ("-nomenu"): the director's first frames set
// it up, give the local controller his body at the start and make it live.
// Settings go to a scratch folder; the shared generator is seeded per test;
// the process's input, viewport, switches and director are put back after.
// - Keys: Press/Release queue events for the next world frame; Hold and Tap
//   set this frame's input at once, for a Step called by hand.

#include "Battle/KXHelpers.h"
#include "Canvas/GameViewport.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/Paths.h"
#include "Engine/TestSupport.h"
#include "Framework/EngineLoop.h"
#include "Framework/Player.h"
#include "Input/InputState.h"
#include "Korvex/Support/FixtureLevel.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXPlayerMove.h"
#include "KXScene.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>

namespace KXTest
{
class FPersonWorld : public testing::Test
{
protected:
    void SetUp() override
    {
        Dir = MakeScratchDir();
        SettingsFile = FString((Dir / "GameUserSettings.ini").string());
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        OldContent = FPaths::ProjectContentDir();
        FConfigCache::SetUserSettingsPath(SettingsFile);
        FPaths::SetProjectContentDir(FString(Dir.string()));
        FCommandLine::Set(CommandLine());
        ResetDirectorSwitches();
        ResetPersonSwitches();
        FInputState::Get().Reset();
        KX::Rng() = KX::FRng(1944);
        Gi = NewObject<UKXGameInstance>();
        Gi->Init();
    }
    void TearDown() override
    {
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        World.reset();
        Gi->Shutdown();
        GConfig->Flush(true, SettingsFile);
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        FPaths::SetProjectContentDir(OldContent);
        FInputState::Get().Reset();
        KXViewport::SetSizeProvider(nullptr);
        ResetDirectorSwitches();
        ResetPersonSwitches();
        AKXGameMode::Inst = nullptr;
        RemoveScratchDir(Dir);
    }
    virtual const char* CommandLine() const { return "-nomenu"; }
    // A battle world has just been made (a drawing test installs its renderer here).
    virtual void OnWorldMade() {}

    // The battle, set up and live, with the person standing at the start.
    // bQuiet: the battle's first contact has happened, so no shot or hit
    // brings it (with its notes, shouts and draws).
    void StartBattle(bool bQuiet = true)
    {
        FWorldInit Init;
        Init.NetMode = NM_Standalone;
        Init.GameInstance = Gi;
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        KXEngine::InstallViewHandlers(*World); // input, camera and HUD slots, as the engine loop has them
        OnWorldMade();
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        Director = World->SpawnActor<AKXGameMode>();
        World->SetGameMode(Director);
        Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
        for (int32 Frame = 0; Frame < 40 && !State->bActive; ++Frame)
            World->Tick(Dt);
        Body = Controller->GetPawn<AKXPlayer>();
        Move = Body ? Cast<UKXPlayerMove>(Body->GetCharacterMovement()) : nullptr;
        if (bQuiet)
            State->bEnemiesAlerted = true;
    }
    // A bare world of that net mode: a started (not live) game state, the
    // scene with its sound player, and the local controller with a set-up
    // body; bPhysics gives it collision (rays then meet what is placed).
    void MakeWorld(ENetMode Mode, bool bPhysics = false)
    {
        FWorldInit Init;
        Init.NetMode = Mode;
        Init.GameInstance = Gi;
        World = UWorld::CreateWorld(Init);
        if (bPhysics)
            KXPhysics::Install(*World);
        KXEngine::InstallViewHandlers(*World);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        State->bStarted = true;
        Controller = World->SpawnActor<AKXPlayerController>();
        Controller->Player = NewObject<ULocalPlayer>(Controller); // this machine's player, also on a client
        World->AddController(Controller);
        World->BeginPlay();
        Scene = KX::Sc(World.get());
        Scene->Audio.World = World.get();
        Scene->Audio.Host = World->SpawnActor<AActor>();
        Body = World->SpawnActor<AKXPlayer>(FTransform(FVector(0.0, 0.0, 90.0)));
        Body->Setup(0, "thompson");
        Controller->Possess(Body);
        Move = Cast<UKXPlayerMove>(Body->GetCharacterMovement());
    }
    void Frames(int32 Count)
    {
        for (int32 I = 0; I < Count; ++I)
            World->Tick(Dt);
    }

    static void Press(const FKey& Key) { FInputState::Get().QueueEvent(FInputEvent::KeyDown(Key)); }
    static void Release(const FKey& Key) { FInputState::Get().QueueEvent(FInputEvent::KeyUp(Key)); }
    // This frame's input at once: the keys go down now (pressed and held).
    static void Tap(std::initializer_list<FKey> Keys)
    {
        FInputState::Get().BeginFrame();
        for (const FKey& Key : Keys)
        {
            FInputState::Get().ApplyEvent(FInputEvent::KeyUp(Key)); // a held key goes down anew
            FInputState::Get().ApplyEvent(FInputEvent::KeyDown(Key));
        }
    }
    // A new frame in which the held keys stay down and nothing is pressed.
    static void NextFrame() { FInputState::Get().BeginFrame(); }

    static constexpr float Dt = 0.05f;
    FScopedFixtureLevel Seam;
    fs::path Dir;
    FString SettingsFile;
    FString OldSettings;
    FString OldCommandLine;
    FString OldContent;
    UKXGameInstance* Gi = nullptr;
    std::unique_ptr<UWorld> World;
    AKXGameState* State = nullptr;
    AKXGameMode* Director = nullptr;
    UKXScene* Scene = nullptr;
    AKXPlayerController* Controller = nullptr;
    AKXPlayer* Body = nullptr;
    UKXPlayerMove* Move = nullptr;
};
} // namespace KXTest
