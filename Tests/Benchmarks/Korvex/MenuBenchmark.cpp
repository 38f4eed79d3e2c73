// The HUD's frame with a menu page up, with real text measuring through a
// fixed-size viewport stand-in: the options page (11 rows), and the pause
// menu's level picker (10 buttons) at 1920 × 1080 and on a narrower screen
// where the row must shrink and be measured again. The pass is the
// engine's: the world's canvas, its draw list and the warm glyph cache.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Canvas/CanvasFrame.h"
#include "Canvas/GameViewport.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXHUD.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Range(0): 0 the options page, 1 the level picker. Range(1): the screen width.
void BM_MenuFrame(benchmark::State& Bench)
{
    FFixedViewportSize Viewport(int32(Bench.range(1)), 1080);
    KXViewport::SetSizeProvider(&Viewport);
    {
        UKXGameInstance* Instance = NewObject<UKXGameInstance>();
        Instance->LevelSelect = true;
        FWorldInit Init;
        Init.GameInstance = Instance;
        std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
        AKXGameState* State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        World->BeginPlay();
        State->bStarted = true;
        State->BuiltSquad = 4; // the squad row says "(from the next battle)"
        AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        AKXPlayer* Body = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FVector(0.0, 0.9, 0.0))));
        Body->Setup(0, "thompson");
        KX::Sc(World.get())->Players.Add(Body);
        Controller->Possess(Body);
        Controller->bPaused = true;
        Controller->bOptions = Bench.range(0) == 0;
        Controller->MenuBanner();

        AKXHUD* Hud = World->SpawnActor<AKXHUD>();
        Hud->PlayerOwner = Controller;
        Controller->UpdateCameraView(0.0f);
        FCanvasFrame& Frame = FCanvasFrame::FindOrAdd(*World);
        for (auto _ : Bench)
        {
            Hud->Canvas = Frame.BeginPass(*World);
            Hud->DrawHUD();
            Hud->Canvas = nullptr;
            Frame.EndPass();
            benchmark::DoNotOptimize(Controller->MenuRects.Num());
        }
        Bench.counters["rects"] =
            double(Controller->bOptions ? Controller->OptionRects.Num() : Controller->MenuRects.Num());
        Bench.counters["row_height"] =
            Controller->MenuRects.IsEmpty() ? 0.0 : Controller->MenuRects[0].GetSize().Y;
        World->EndWorld(EEndPlayReason::Quit);
    }
    KXViewport::SetSizeProvider(nullptr);
}
BENCHMARK(BM_MenuFrame)->Args({0, 1920})->Args({1, 1920})->Args({1, 1024})->Unit(benchmark::kMicrosecond);
} // namespace
