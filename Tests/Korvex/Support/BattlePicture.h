#pragma once
// A drawing test's battle: an offscreen 1024 x 768 window, a scratch settings
// file, the shipped base materials, "-nomenu", a seeded generator, a game
// instance with tanks on and the foggy fixture level; MakeBattleWorld sets up
// a standalone world as the game starts one. Skipped where no GL context can
// be made. Everything it changes is put back in TearDown.

#include "Assets/KXMaterials.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/Paths.h"
#include "Engine/TestSupport.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Korvex/Support/Offscreen.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayerController.h"
#include "Physics/PhysicsScene.h"
#include "Platform/PlatformWindow.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "World/World.h"

#include <gtest/gtest.h>
#include <memory>

namespace KXTest
{
class FBattlePicture : public testing::Test
{
protected:
    static constexpr int32 PictureWidth = 1024;
    static constexpr int32 PictureHeight = 768;

    void SetUp() override
    {
        Window = KXTest::OffscreenWindow(PictureWidth, PictureHeight);
        if (!Window)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
        Dir = KXTest::MakeScratchDir();
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        OldContent = FPaths::ProjectContentDir();
        SettingsFile = FString((Dir / "GameUserSettings.ini").string());
        FConfigCache::SetUserSettingsPath(SettingsFile);
        FPaths::SetProjectContentDir(KXTest::SourceContentDir()); // the shipped base materials
        KX::Detail::SetMaterialLoader(nullptr);
        FCommandLine::Set("-nomenu");
        KXTest::ResetDirectorSwitches();
        KX::Rng() = KX::FRng(1944);
        Gi = NewObject<UKXGameInstance>();
        Gi->Init();
        Gi->Tanks = true;
    }
    void TearDown() override
    {
        if (!Window)
            return;
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        World.reset();
        Gi->Shutdown();
        GConfig->Flush(true, SettingsFile);
        FScreenshotRequest::Reset();
        KX::Detail::SetMaterialLoader(nullptr);
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        FPaths::SetProjectContentDir(OldContent);
        KXTest::ResetDirectorSwitches();
        AKXGameMode::Inst = nullptr;
        KXTest::RemoveScratchDir(Dir);
    }

    // A standalone world with physics, the renderer, the game's state and
    // director, and one local player controller, as the game starts one.
    FWorldRenderer* MakeBattleWorld()
    {
        FWorldInit Init;
        Init.NetMode = NM_Standalone;
        Init.GameInstance = Gi;
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        FWorldRenderer* Renderer = KXRender::Install(*World, Window);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        World->SetGameMode(World->SpawnActor<AKXGameMode>());
        World->AddController(World->SpawnActor<AKXPlayerController>());
        World->BeginPlay();
        return Renderer;
    }

    KXTest::FScopedFixtureLevel Seam{KXTest::EFixtureWeather::Fog};
    FPlatformWindow* Window = nullptr;
    KXTest::fs::path Dir;
    FString SettingsFile;
    FString OldSettings;
    FString OldCommandLine;
    FString OldContent;
    UKXGameInstance* Gi = nullptr;
    std::unique_ptr<UWorld> World;
    AKXGameState* State = nullptr;
};
} // namespace KXTest
