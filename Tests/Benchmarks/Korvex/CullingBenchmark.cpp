// The renderer's culling on the backyard (level 0) as the game builds it:
// 1280x720 frames with the sun's four cascades, culling off and on in the
// same run, from the American start looking north, from the west side into
// the open field, and from the start looking south at the level's edge.
// Reports both frame times and their ratio, the triangles of the view and
// of each cascade, and the draw calls; then the CPU side of a frame (with
// the culling) on a client's world with no GL.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/FileHelper.h"
#include "Core/Image.h"
#include "Core/Paths.h"
#include "KXScene.h"
#include "Physics/PhysicsScene.h"
#include "Platform/PlatformWindow.h"
#include "Render/RenderDevice.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "Render/StaticMeshComponent.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace
{
// The CPU time of the calling thread, seconds.
double ThreadCpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
}

constexpr int32 CullWidth = 1280;
constexpr int32 CullHeight = 720;

struct FBackyardView
{
    FVector EyeM;    // game metres
    FVector LookDir; // game axes
};
// The start looking north, the west side looking north-east into the open
// field, the start looking south at the grass wall and the road beyond.
constexpr FBackyardView Views[3] = {{FVector(0.0, 1.72, 44.0), FVector(0.0, 0.0, -1.0)},
                                    {FVector(-40.0, 1.72, 10.0), FVector(0.8, 0.0, -0.6)},
                                    {FVector(0.0, 1.72, 44.0), FVector(0.0, 0.0, 1.0)}};

// A world with the backyard built in it, drawn through Window (none: no GL).
std::unique_ptr<UWorld> MakeBackyard(FPlatformWindow& Window)
{
    FPaths::SetProjectContentDir(FString(KX_SOURCE_CONTENT_DIR));
    FWorldInit Init;
    Init.NetMode = NM_Standalone;
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
    KXPhysics::Install(*World);
    KXRender::Install(*World, &Window);
    World->BeginPlay();
    KX::Sc(World.get())->Build(0);
    return World;
}

FRenderView ViewOf(int32 Index)
{
    FRenderView View;
    View.Location = KX::UEPoint(Views[Index].EyeM);
    View.Rotation = KX::UEDir(Views[Index].LookDir).Rotation();
    View.FOV = 90.0f;
    return View;
}

int64 CountInstances(const UWorld& World)
{
    int64 Instances = 0;
    for (TComponentIterator<UInstancedStaticMeshComponent> It(&World); It; ++It)
        Instances += It->GetInstanceCount();
    return Instances;
}

void Report(benchmark::State& State, const std::string& Prefix, const FRenderStats& Stats)
{
    State.counters[Prefix + "_draws"] = Stats.SceneDraws + Stats.ShadowDraws;
    State.counters[Prefix + "_view_tris"] = Stats.Triangles;
    for (int32 C = 0; C < FRenderStats::MaxCascades; ++C)
        State.counters[Prefix + "_c" + std::to_string(C) + "_tris"] = Stats.CascadeTriangles[C];
}

void BM_BackyardLevelCulling(benchmark::State& State)
{
    FPlatformWindowSettings Settings;
    Settings.Mode = EWindowMode::Offscreen;
    Settings.Width = CullWidth;
    Settings.Height = CullHeight;
    FPlatformWindow Window(Settings);
    if (!Window.HasContext())
    {
        State.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    std::unique_ptr<UWorld> World = MakeBackyard(Window);
    FWorldRenderer* Renderer = KXRender::FindRenderer(*World);
    Renderer->SetView(ViewOf(int32(State.range(0))));
    const auto Frame = [Renderer]
    {
        FScreenshotRequest::RequestScreenshot("bench.png", false, true);
        Renderer->RenderFrame();
    };
    // With KX_BENCH_PNG set, both modes' first frames go there (they must be equal).
    if (const char* PngPath = std::getenv("KX_BENCH_PNG"))
        for (int32 On = 0; On < 2; ++On)
        {
            Renderer->GetSettings().bCulling = On != 0;
            const FDelegateHandle Handle = FScreenshotRequest::OnScreenshotCaptured().AddLambda(
                [&](int32 W, int32 H, const TArray<FColor>& Pixels)
                {
                    TArray<uint8> Png;
                    if (KXImage::EncodePng(W, H, reinterpret_cast<const uint8*>(Pixels.GetData()),
                                           int64(Pixels.Num()) * 4, ERGBFormat::BGRA, Png))
                        (void)FFileHelper::SaveArrayToFile(
                            Png, FString::Printf("%slevel_view%d_%s.png", PngPath, int32(State.range(0)),
                                                 On ? "on" : "off"));
                });
            Frame();
            FScreenshotRequest::OnScreenshotCaptured().Remove(Handle);
        }
    double Seconds[2] = {0.0, 0.0};
    double ThreadSeconds[2] = {0.0, 0.0}; // this thread's CPU: the driver's front end, whatever the load
    FRenderStats Stats[2];
    for (auto _ : State)
        for (int32 On = 0; On < 2; ++On)
        {
            Renderer->GetSettings().bCulling = On != 0;
            Frame(); // the instances go up again in this mode's order
            const double ThreadStart = ThreadCpuSeconds();
            const auto Start = std::chrono::steady_clock::now();
            Frame();
            Seconds[On] += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
            ThreadSeconds[On] += ThreadCpuSeconds() - ThreadStart;
            Stats[On] = Renderer->GetStats();
        }
    const double Frames = double(State.iterations());
    State.counters["off_ms"] = Seconds[0] * 1000.0 / Frames;
    State.counters["on_ms"] = Seconds[1] * 1000.0 / Frames;
    State.counters["ratio"] = Seconds[0] > 0.0 ? Seconds[1] / Seconds[0] : 0.0;
    State.counters["off_cpu_ms"] = ThreadSeconds[0] * 1000.0 / Frames;
    State.counters["on_cpu_ms"] = ThreadSeconds[1] * 1000.0 / Frames;
    State.counters["cpu_ratio"] = ThreadSeconds[0] > 0.0 ? ThreadSeconds[1] / ThreadSeconds[0] : 0.0;
    State.counters["instances"] = double(CountInstances(*World));
    Report(State, "off", Stats[0]);
    Report(State, "on", Stats[1]);
    World->EndWorld(EEndPlayReason::Quit);
}
BENCHMARK(BM_BackyardLevelCulling)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);

// Argument: culling off (0) or on (1); the clusters are built before timing.
void BM_BackyardLevelCullingCpu(benchmark::State& State)
{
    FPlatformWindowSettings Settings;
    Settings.Mode = EWindowMode::Headless;
    FPlatformWindow Window(Settings);
    std::unique_ptr<UWorld> World = MakeBackyard(Window);
    FWorldRenderer* Renderer = KXRender::FindRenderer(*World);
    Renderer->GetSettings().bCulling = State.range(0) != 0;
    const FRenderView View = ViewOf(0);
    FSceneFrame First;
    Renderer->CollectFrame(View, CullWidth, CullHeight, First);
    int64 Ranges = 0;
    for (auto _ : State)
    {
        FSceneFrame Frame;
        Renderer->CollectFrame(View, CullWidth, CullHeight, Frame);
        Ranges = Frame.Ranges.Num();
        benchmark::DoNotOptimize(Frame.Casters.Num());
    }
    State.counters["ranges"] = double(Ranges);
    State.counters["instances"] = double(CountInstances(*World));
    int64 Clusters = 0, Components = 0;
    for (TComponentIterator<UStaticMeshComponent> It(World.get()); It; ++It)
    {
        ++Components;
        if (const auto* Many = Cast<UInstancedStaticMeshComponent>(*It); Many && It->GetStaticMesh())
            Clusters += Many->GetInstanceClusters(It->GetStaticMesh()->GetBoundsMin(),
                                                  It->GetStaticMesh()->GetBoundsMax(), false)
                            .Clusters.Num();
    }
    State.counters["clusters"] = double(Clusters);
    State.counters["mesh_components"] = double(Components);
    World->EndWorld(EEndPlayReason::Quit);
}
BENCHMARK(BM_BackyardLevelCullingCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
