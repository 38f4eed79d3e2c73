// The battle HUD's frame at 1920 × 1080 with real text measuring through a
// fixed-size viewport stand-in: a roster of 12 rows (two persons and ten AI
// soldiers of the own side), 16 names over heads (the own 12 and four
// Germans, as while floating), a note, the objective, a swap prompt and the
// key hints. The pass is the engine's: the world's canvas, its draw list and
// the glyph cache, warm after the first frame.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Canvas/CanvasFrame.h"
#include "Canvas/GameViewport.h"
#include "Combatants/KXAiWeapons.h"
#include "KXGameState.h"
#include "KXHUD.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Builds one still battle scene and then times only the drawing of it: the world isn't ticked
// inside the loop, so each iteration starts from the same hand-set bodies, note and prompt.
void BM_HudFrame(benchmark::State& Bench)
{
    // Registered by address, so it is declared outside the inner block: the world is destroyed at
    // that block's end, while the provider is still set and alive.
    FFixedViewportSize Viewport(1920, 1080);
    KXViewport::SetSizeProvider(&Viewport);
    {
        std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
        AKXGameState* State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        World->BeginPlay();
        State->bStarted = true;
        State->Objective[0] = "Take the farmhouse on the hill";
        UKXScene* Scene = KX::Sc(World.get());
        AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        // The three hex escapes are the UTF-8 bytes of a dash; the space after them ends the last
        // escape, which would swallow a following hex digit.
        Controller->NoteText = "Contact \xE2\x80\x94 Germans at the tower!";
        Controller->NoteTime = 4.0;

        const auto Person = [&](const FVector& Feet, int32 Side, const char* Nick)
        {
            // Feet is in game metres at ground level; the body spawns 0.9 above it.
            AKXPlayer* Body =
                World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))));
            Body->Setup(Side, KX::SideGun(Side, 0));
            Body->Nick = Nick;
            Scene->Players.Add(Body);
            return Body;
        };
        const auto Soldier = [&](const FVector& Feet, int32 Side, const FString& Name)
        {
            AKXSoldier* Each =
                World->SpawnActor<AKXSoldier>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))));
            Each->Team = Side;
            Each->SoldierName = Name;
            Each->WeaponRow = KX::AiWeapon(Side == 0 ? "garand" : "mp40");
            // Entered both in the whole list and in its side's list, which have to agree.
            Scene->Soldiers.Add(Each);
            Scene->TeamSoldiers[Side].Add(Each);
            return Each;
        };

        AKXPlayer* Body = Person(FVector(0.0, 0.0, 0.0), 0, "Soldier");
        Body->bFloating = true;
        Controller->Possess(Body);
        Person(FVector(-3.0, 0.0, -6.0), 0, "Ann");
        Person(FVector(3.0, 0.0, -6.0), 0, "Bob");
        // The remainder is 1 for I = 1, 5 and 9, so Private 2, 6 and 10 are wounded. With Ann and
        // Bob these ten make the 12 others of the own side.
        for (int32 I = 0; I < 10; ++I)
            Soldier(FVector(-9.0 + 2.0 * I, 0.0, -12.0 - I), 0, FString::Printf("Private %d", I + 1))
                ->bWounded = I % 4 == 1;
        for (int32 I = 0; I < 4; ++I)
            Soldier(FVector(-6.0 + 4.0 * I, 0.0, -40.0), 1, FString::Printf("Gefreiter %d", I + 1));
        // A fifth German, dead and 1.5 m ahead of the player; his valid drop and the LootTarget
        // below set up the swap prompt.
        AKXSoldier* Fallen = Soldier(FVector(0.5, 0.0, -1.5), 1, "Hans");
        Fallen->bAlive = false;
        Fallen->Drop.bValid = true;
        Fallen->Drop.Weapon = "mp40";
        Body->LootTarget = Fallen;

        AKXHUD* Hud = World->SpawnActor<AKXHUD>();
        Hud->PlayerOwner = Controller;
        // Called once, after possession, so the view stays fixed for the whole run.
        Controller->UpdateCameraView(0.0f);
        FCanvasFrame& Frame = FCanvasFrame::FindOrAdd(*World);

        size_t Vertices = 0;
        for (auto _ : Bench)
        {
            Hud->Canvas = Frame.BeginPass(*World);
            Hud->DrawHUD();
            // The canvas is lent only between BeginPass and EndPass, so the HUD keeps no pointer
            // past the pass.
            Hud->Canvas = nullptr;
            Frame.EndPass();
            // Reset every frame, so the counter reports the last frame's vertices and not a
            // running sum.
            Vertices = 0;
            for (const FCanvasBatch& Batch : Frame.GetDrawList().Batches)
                Vertices += size_t(Batch.Vertices.Num());
            benchmark::DoNotOptimize(Vertices);
        }
        Bench.counters["vertices"] = double(Vertices);
        World->EndWorld(EEndPlayReason::Quit);
    }
    // Cleared before Viewport leaves scope, or the provider pointer would dangle.
    KXViewport::SetSizeProvider(nullptr);
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);
} // namespace
