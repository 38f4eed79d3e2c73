// The person's local frame: the controller's Frame with the body's Step for
// a German walking with the MG42 and holding the trigger, at 60 frames a
// second (a round every third frame) into a wall 20 m ahead. It covers the
// keys, camera, viewmodel, footsteps, the figure, the ray, the tracer and the
// sounds; the character movement is not run (the world is not ticked, the
// walking speed is set on the movement). Headless, with physics.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Input/InputState.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXPlayerMove.h"
#include "KXScene.h"
#include "Physics/PhysicsScene.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void BM_PersonFrame(benchmark::State& Bench)
{
    FInputState::Get().Reset();
    {
        std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
        KXPhysics::Install(*World);
        AKXGameState* State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        AKXGameMode* Director = World->SpawnActor<AKXGameMode>();
        AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
        World->AddController(Controller);
        World->BeginPlay();
        AKXGameMode::Inst = Director;
        UKXScene* Scene = KX::Sc(World.get());
        Scene->Build(0);
        State->bStarted = true;
        State->bActive = true;
        State->bEnemiesAlerted = true;

        // A wall across the way, 20 m ahead (-z), 10 m high.
        AActor* Wall = KX::SpawnHost(World.get(), FVector(0.0, 5.0, -20.0), 0.0);
        UBoxComponent* Box = NewObject<UBoxComponent>(Wall);
        Box->SetupAttachment(Wall->GetRootComponent());
        Box->SetBoxExtent(FVector(50.0, 2000.0, 500.0));
        Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Box->SetCollisionObjectType(ECC_WorldStatic);
        Box->SetCollisionResponseToAllChannels(ECR_Block);
        Box->RegisterComponent();

        AKXPlayer* Body = World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(FVector(0.0, 0.9, 0.0))));
        Body->Setup(1, "mg42");
        Scene->Players.Add(Body);
        Controller->Possess(Body);
        UKXPlayerMove* Move = Cast<UKXPlayerMove>(Body->GetCharacterMovement());
        Move->SetMovementMode(MOVE_Walking);
        Move->Velocity = FVector(-400.0, 0.0, 0.0); // 4 m/s ahead

        FInputState::Get().ApplyEvent(FInputEvent::KeyDown(EKeys::W));
        FInputState::Get().ApplyEvent(FInputEvent::KeyDown(EKeys::LeftMouseButton));
        Controller->Frame(1.0f / 60.0f);
        int32 Frames = 0;
        for (auto _ : Bench)
        {
            FInputState::Get().BeginFrame(); // the keys stay held
            Controller->Frame(1.0f / 60.0f);
            Body->ConsumeMovementInputVector();
            if (Body->Mag < 2)
                Body->Mag = 50; // never a reload
            Scene->Audio.Step(1.0 / 60.0);
            ++Frames;
        }
        Bench.counters["rounds per frame"] = double(Body->ShotsFired) / double(Frames + 1);
        AKXGameMode::Inst = nullptr;
        World->EndWorld(EEndPlayReason::Quit);
    }
    FInputState::Get().Reset();
}
BENCHMARK(BM_PersonFrame)->Unit(benchmark::kMicrosecond);
} // namespace
