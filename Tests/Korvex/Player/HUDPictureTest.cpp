// The battle HUD drawn offscreen over a battle the director set up on the
// fixture level, seen through the person's own camera from behind his squad:
// name tags over the squad, the crosshair and a hit marker, health, rounds,
// the order, the roster (one man wounded, one down), the enemies left, a
// note, the objective, the key hints and the title banner. Written as a PNG
// to the test's scratch folder and, when KX_PICTURE_DIR names a folder,
// there too. Skipped where no GL context can be made.

#include "Assets/KXBasis.h"
#include "Assets/KXMaterials.h"
#include "Battle/KXHelpers.h"
#include "Canvas/CanvasFrame.h"
#include "Canvas/GameViewport.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Core/Paths.h"
#include "Engine/TestSupport.h"
#include "Framework/EngineLoop.h"
#include "Korvex/Support/FixtureLevel.h"
#include "Korvex/Support/Offscreen.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXHUD.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "Physics/PhysicsScene.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
constexpr int32 ShotWidth = 1024;
constexpr int32 ShotHeight = 768;

FColor At(const TArray<FColor>& Pixels, double X, double Y)
{
    return Pixels[int32(Y) * ShotWidth + int32(X)];
}

class HudPictureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Window = KXTest::OffscreenWindow(ShotWidth, ShotHeight);
        if (!Window)
            GTEST_SKIP() << "no OpenGL 3.3 context can be made on this machine";
        Dir = KXTest::MakeScratchDir();
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        OldContent = FPaths::ProjectContentDir();
        SettingsFile = FString((Dir / "GameUserSettings.ini").string());
        FConfigCache::SetUserSettingsPath(SettingsFile);
        FPaths::SetProjectContentDir(KXTest::SourceContentDir());
        KX::Detail::SetMaterialLoader(nullptr);
        FCommandLine::Set("-nomenu");
        KXTest::ResetDirectorSwitches();
        KX::Rng() = KX::FRng(1944);
        KXViewport::SetSizeProvider(&Viewport);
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
        KXViewport::SetSizeProvider(nullptr);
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

    KXTest::FScopedFixtureLevel Seam{KXTest::EFixtureWeather::Clear};
    FPlatformWindow* Window = nullptr;
    FFixedViewportSize Viewport{ShotWidth, ShotHeight};
    KXTest::fs::path Dir;
    FString SettingsFile;
    FString OldSettings;
    FString OldCommandLine;
    FString OldContent;
    UKXGameInstance* Gi = nullptr;
    std::unique_ptr<UWorld> World;
};

TEST_F(HudPictureTest, DrawsTheBattleDisplayOverThePersonsView)
{
    FWorldInit Init;
    Init.NetMode = NM_Standalone;
    Init.GameInstance = Gi;
    World = UWorld::CreateWorld(Init);
    KXPhysics::Install(*World);
    KXEngine::InstallViewHandlers(
        *World); // camera, input and HUD slots, as the engine loop gives every world
    FWorldRenderer* Renderer = KXRender::Install(*World, Window, &KXTest::ControllerView);
    ASSERT_TRUE(Renderer && Renderer->IsReady());
    Renderer->SetCanvasDrawList(&FCanvasFrame::FindOrAdd(*World).GetDrawList());
    AKXGameState* State = World->SpawnActor<AKXGameState>();
    World->SetGameState(State);
    World->SetGameMode(World->SpawnActor<AKXGameMode>());
    AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
    World->AddController(Controller);
    World->BeginPlay();
    Controller->ClientSetHUD(AKXHUD::StaticClass());
    for (int32 Frame = 0; Frame < 10 && !State->bStarted; ++Frame)
        World->Tick(1.0f / 60.0f);
    ASSERT_TRUE(State->bStarted);
    UKXScene* Scene = KX::Sc(World.get());
    AKXPlayer* Body = Controller->GetPawn<AKXPlayer>();
    ASSERT_NE(Body, nullptr);
    ASSERT_GE(Scene->TeamSoldiers[0].Num(), 3);

    // Stand 7 m behind the squad's middle, looking at it.
    FVector Middle(0.0, 0.0, 0.0);
    for (const AKXSoldier* Each : Scene->TeamSoldiers[0])
        Middle += KX::PosOf(Each) / double(Scene->TeamSoldiers[0].Num());
    const FVector Feet = Middle + FVector(0.0, 0.0, 7.0);
    Body->SetActorLocation(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0)));
    Body->SetYaw(0.0);

    // A frame in the middle of a fight.
    Body->Hp = 64.0;
    Body->Mag = 17;
    Scene->TeamSoldiers[0][1]->bWounded = true;
    Scene->TeamSoldiers[0][1]->Hp = 24.0;
    Scene->TeamSoldiers[0][2]->bAlive = false;
    Scene->TeamSoldiers[0][2]->Hp = 0.0;
    Controller->HitTime = 0.3;
    Controller->NoteText = "Contact \xE2\x80\x94 Germans at the tower!";
    World->Tick(1.0f / 60.0f);

    TArray<FColor> Pixels;
    int32 Width = 0;
    int32 Height = 0;
    ASSERT_TRUE(KXTest::CaptureFrame(World.get(), Pixels, Width, Height, true));
    ASSERT_EQ(Width, ShotWidth);
    ASSERT_EQ(Height, ShotHeight);
    ASSERT_TRUE(KXTest::WritePicture(Dir / "hud_battle.png", Width, Height, Pixels));
    if (const char* PictureDir = std::getenv("KX_PICTURE_DIR"); PictureDir && *PictureDir)
    {
        std::filesystem::create_directories(PictureDir);
        EXPECT_TRUE(KXTest::WritePicture(std::filesystem::path(PictureDir) / "hud_battle.png", Width, Height,
                                         Pixels));
    }

    // The layout unit at 1024 × 768 is 0.64: the health fill is green, the crosshair's left arm white.
    const double S = 1024.0 / 1600.0;
    const FColor Fill = At(Pixels, 40.0 * S, ShotHeight - 49.0 * S);
    EXPECT_GT(int32(Fill.G), int32(Fill.R) + 60);
    EXPECT_GT(int32(Fill.G), int32(Fill.B) + 60);
    const FColor Arm = At(Pixels, ShotWidth / 2.0 - 9.0 * S, ShotHeight / 2.0);
    EXPECT_GT(int32(Arm.R) + Arm.G + Arm.B, 600);
}
} // namespace
