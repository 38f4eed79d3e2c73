// The levels' cost: the scene's build of a level (the level and its
// environment) on a dedicated server's world and on a client's, and one
// 1280x720 frame from the American start at eye height looking north, with
// the sun's four cascades, drawn offscreen and read back. Reports what the
// level is made of: components, instances (all and shadow-casting), draw
// calls and triangles, bodies and hulls.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Combatants/KXNavGrid.h"
#include "Core/Paths.h"
#include "KXScene.h"
#include "Assets/KXStaticMesh.h"
#include "Core/Map.h"
#include "Physics/PhysicsScene.h"
#include "Platform/PlatformWindow.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace
{
constexpr int32 FrameWidth = 1280;
constexpr int32 FrameHeight = 720;
constexpr double EyeHeight = 1.62; // metres above the feet

FString ContentDir()
{
#ifdef KX_SOURCE_CONTENT_DIR
    return FString(KX_SOURCE_CONTENT_DIR);
#else
    const std::filesystem::path Here(__FILE__);
    return FString((Here.parent_path() / "../../../Content/").lexically_normal().string());
#endif
}

std::unique_ptr<UWorld> MakeWorld(ENetMode Mode, FPlatformWindow* Window)
{
    FPaths::SetProjectContentDir(ContentDir());
    FWorldInit Init;
    Init.NetMode = Mode;
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
    KXPhysics::Install(*World);
    if (Window)
        KXRender::Install(*World, Window);
    World->BeginPlay();
    return World;
}

// What the level's actors are made of.
void CountLevel(const UWorld& World, benchmark::State& State)
{
    int32 Meshes = 0;
    int32 Instanced = 0;
    int64 Instances = 0;
    int64 Shadowed = 0;
    int32 Bodies = 0;
    for (const AActor* Actor : World.GetActors())
        for (const UActorComponent* Each : Actor->GetComponents())
        {
            if (const auto* Many = Cast<UInstancedStaticMeshComponent>(Each))
            {
                ++Instanced;
                Instances += Many->GetInstanceCount();
                Shadowed += Many->CastShadow ? Many->GetInstanceCount() : 0;
            }
            else if (Cast<UStaticMeshComponent>(Each))
                ++Meshes;
            else if (Cast<UShapeComponent>(Each) || Cast<UProceduralMeshComponent>(Each))
                ++Bodies;
        }
    State.counters["static_meshes"] = Meshes;
    State.counters["instanced"] = Instanced;
    State.counters["instances"] = double(Instances);
    State.counters["shadow_instances"] = double(Shadowed);
    State.counters["bodies"] = Bodies;
}

// Triangles by how they are drawn: a level's own meshes (the batches, its
// planes and terrains, built for it alone), single cached meshes, and
// instances; and the convex hulls of its collision component.
void CountTriangles(const UWorld& World, benchmark::State& State)
{
    TSet<const UStaticMesh*> Cached;
    for (const auto& [Key, Mesh] : KX::MeshCache())
        Cached.Add(Mesh);
    double Own = 0.0, Single = 0.0, Instanced = 0.0;
    int32 Hulls = 0;
    for (const AActor* Actor : World.GetActors())
        for (const UActorComponent* Each : Actor->GetComponents())
        {
            if (const auto* Body = Cast<UProceduralMeshComponent>(Each))
                Hulls += Body->GetNumCollisionConvexMeshes();
            const auto* Mesh = Cast<UStaticMeshComponent>(Each);
            if (!Mesh || !Mesh->GetStaticMesh())
                continue;
            const double Tris = Mesh->GetStaticMesh()->GetNumTriangles();
            if (const auto* Many = Cast<UInstancedStaticMeshComponent>(Each))
                Instanced += Tris * Many->GetInstanceCount();
            else
                (Cached.Contains(Mesh->GetStaticMesh()) ? Single : Own) += Tris;
        }
    State.counters["tris_own"] = Own;
    State.counters["tris_single"] = Single;
    State.counters["tris_instanced"] = Instanced;
    State.counters["hulls"] = Hulls;
}

// The scene's build of a level in a fresh world of the given kind, timed;
// "cold_ms" is the level's first build of the process, which makes the
// cached meshes no level before it made.
void SceneBuild(benchmark::State& State, int32 Level, ENetMode Mode)
{
    static TSet<int32> Built;
    for (auto _ : State)
    {
        State.PauseTiming();
        std::unique_ptr<UWorld> World = MakeWorld(Mode, nullptr);
        UKXScene* Scene = KX::Sc(World.get());
        State.ResumeTiming();
        const auto Start = std::chrono::steady_clock::now();
        Scene->Build(Level);
        const double Ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
        State.PauseTiming();
        if (!Built.Contains(Level))
            State.counters["cold_ms"] = Ms;
        Built.Add(Level);
        CountLevel(*World, State);
        CountTriangles(*World, State);
        World->EndWorld(EEndPlayReason::Quit);
        World.reset();
        State.ResumeTiming();
    }
}

// Argument: 0 a dedicated server's world, 1 a client's. The first build of
// the process makes every cached mesh; "cold_ms" is that one.
void BM_BackyardSceneBuild(benchmark::State& State)
{
    SceneBuild(State, 0, State.range(0) == 0 ? NM_DedicatedServer : NM_Client);
}
BENCHMARK(BM_BackyardSceneBuild)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// Arguments: the level (1 to 9: the town to the patio), then 0 a dedicated
// server's world or 1 a client's.
void BM_LevelSceneBuild(benchmark::State& State)
{
    SceneBuild(State, int32(State.range(0)), State.range(1) == 0 ? NM_DedicatedServer : NM_Client);
}
BENCHMARK(BM_LevelSceneBuild)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The soldiers' grid (argument 0) or the vehicles' (1) built over the backyard.
void BM_BackyardGrid(benchmark::State& State)
{
    std::unique_ptr<UWorld> World = MakeWorld(NM_DedicatedServer, nullptr);
    KX::Sc(World.get())->Build(0);
    FKXNavGrid Grid;
    for (auto _ : State)
        Grid.Build(World.get(), State.range(0) != 0);
    int32 Blocked = 0;
    for (const uint8 Cell : Grid.Blocked)
        Blocked += Cell != 0;
    State.counters["blocked_cells"] = Blocked;
    World->EndWorld(EEndPlayReason::Quit);
}
BENCHMARK(BM_BackyardGrid)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// One frame of a level from the start; the first frame, which uploads the
// meshes, is "first_ms".
void LevelFrame(benchmark::State& State, int32 Level)
{
    FPlatformWindowSettings Settings;
    Settings.Mode = EWindowMode::Offscreen;
    Settings.Width = FrameWidth;
    Settings.Height = FrameHeight;
    auto Window = std::make_unique<FPlatformWindow>(Settings);
    if (!Window->HasContext())
    {
        State.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    std::unique_ptr<UWorld> World = MakeWorld(NM_Standalone, Window.get());
    UKXScene* Scene = KX::Sc(World.get());
    Scene->Build(Level);
    FWorldRenderer* Renderer = KXRender::FindRenderer(*World);
    FRenderView View;
    View.Location = KX::UEPoint(Scene->Def.Start + FVector(0.0, EyeHeight, 0.0));
    View.Rotation = KX::UEDir(FVector(0.0, 0.0, -1.0)).Rotation();
    View.FOV = 90.0f;
    Renderer->SetView(View);
    const auto Frame = [Renderer]
    {
        FScreenshotRequest::RequestScreenshot("bench.png", false, true);
        Renderer->RenderFrame();
    };
    const auto Start = std::chrono::steady_clock::now();
    Frame();
    State.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    for (auto _ : State)
        Frame();
    const FRenderStats& Stats = Renderer->GetStats();
    State.counters["scene_draws"] = Stats.SceneDraws;
    State.counters["shadow_draws"] = Stats.ShadowDraws;
    State.counters["draws"] = Stats.SceneDraws + Stats.ShadowDraws;
    State.counters["triangles"] = Stats.Triangles;
    CountLevel(*World, State);
    CountTriangles(*World, State);
    World->EndWorld(EEndPlayReason::Quit);
    World.reset();
    Window.reset();
}
void BM_BackyardFrame(benchmark::State& State)
{
    LevelFrame(State, 0);
}
BENCHMARK(BM_BackyardFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

// Argument: the level (1 to 9: the town to the patio).
void BM_LevelFrame(benchmark::State& State)
{
    LevelFrame(State, int32(State.range(0)));
}
BENCHMARK(BM_LevelFrame)->DenseRange(1, 9)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
