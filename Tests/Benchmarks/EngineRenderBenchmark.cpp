// The renderer's cost: one 1280x720 frame of a scene the size of the
// backyard (150,000 triangles in 40 static meshes, 90,000 shadow-casting and
// 100,000 unshadowed grass blades, 22,000 grit pieces, 30 point lights, the
// sun with 4 cascades, fog, the post-process volume and the sky), drawn
// offscreen and read back. Reports the frame time, the draw calls and the
// triangles of each pass; culling on against off from three views; the
// CPU cost of the culling alone; and the cost of writing a component's
// instances.

#include "Core/FileHelper.h"
#include "Core/Image.h"
#include "Core/Paths.h"
#include "Platform/PlatformWindow.h"
#include "Render/Atmosphere.h"
#include "Render/LightComponent.h"
#include "Render/Material.h"
#include "Render/RenderDevice.h"
#include "Render/Renderer.h"
#include "Render/Screenshot.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

namespace
{
// The CPU time of the calling thread, seconds.
double ThreadCpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
}

constexpr int32 Width = 1280;
constexpr int32 Height = 720;
constexpr int32 StaticMeshes = 40;
constexpr int32 PatchQuads = 43;    // per side: 43 x 43 x 2 = 3,698 triangles a mesh
constexpr double YardHalf = 3000.0; // centimetres: a yard 60 m across
constexpr int32 ShadowBlades = 90000;
constexpr int32 PlainBlades = 100000;
constexpr int32 GritPieces = 22000;
constexpr int32 PointLights = 30;
constexpr int32 ComponentsPerKind = 3; // grass and grit split over a few instanced components

FMeshVertex Vertex(const FVector& P, const FVector& N)
{
    FMeshVertex V;
    V.Position = P;
    V.Normal = N;
    return V;
}

// A bumpy patch of ground, 1500 cm across.
UStaticMesh* Patch(double Phase)
{
    FMeshDescription D;
    const double Step = 1500.0 / PatchQuads;
    for (int32 Y = 0; Y <= PatchQuads; ++Y)
        for (int32 X = 0; X <= PatchQuads; ++X)
        {
            const double Z = 20.0 * std::sin(X * 0.4 + Phase) * std::cos(Y * 0.3);
            D.AddVertex(Vertex(FVector(X * Step - 750.0, Y * Step - 750.0, Z), FVector::UpVector));
        }
    for (int32 Y = 0; Y < PatchQuads; ++Y)
        for (int32 X = 0; X < PatchQuads; ++X)
        {
            const int32 A = Y * (PatchQuads + 1) + X, B = A + 1, C = A + PatchQuads + 1, E = C + 1;
            D.AddTriangle(A, E, B);
            D.AddTriangle(A, C, E);
        }
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    Mesh->BuildFromMeshDescription(D);
    return Mesh;
}

// A tapered blade of five triangles, 12 cm tall, or a small box.
UStaticMesh* Blade()
{
    FMeshDescription D;
    const double Half[4] = {1.0, 0.8, 0.5, 0.0};
    for (int32 I = 0; I < 4; ++I)
    {
        D.AddVertex(Vertex(FVector(0, -Half[I], I * 4.0), FVector(-1, 0, 0)));
        D.AddVertex(Vertex(FVector(0, Half[I], I * 4.0), FVector(-1, 0, 0)));
    }
    for (int32 I = 0; I < 2; ++I)
    {
        D.AddTriangle(I * 2, I * 2 + 3, I * 2 + 1);
        D.AddTriangle(I * 2, I * 2 + 2, I * 2 + 3);
    }
    D.AddTriangle(4, 6, 5);
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    Mesh->BuildFromMeshDescription(D);
    return Mesh;
}

UStaticMesh* Box(double E)
{
    FMeshDescription D;
    const FVector Axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const FVector& N : Axes)
    {
        const FVector S =
            (FMath::Abs(N.Z) < 0.9 ? (FVector::UpVector ^ N) : (FVector::ForwardVector ^ N)) * E;
        const FVector U = (N ^ S.GetSafeNormal()) * E;
        const int32 F = D.Vertices.Num();
        D.AddVertex(Vertex(N * E - S - U, N));
        D.AddVertex(Vertex(N * E + S - U, N));
        D.AddVertex(Vertex(N * E + S + U, N));
        D.AddVertex(Vertex(N * E - S + U, N));
        D.AddTriangle(F, F + 2, F + 1);
        D.AddTriangle(F, F + 3, F + 2);
    }
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    Mesh->BuildFromMeshDescription(D);
    return Mesh;
}

class FBackyard
{
public:
    // Headless: no GL, only the frame's gathering (CollectFrame) works.
    explicit FBackyard(bool bShadows, bool bHeadless = false)
    {
        FPlatformWindowSettings Settings;
        Settings.Mode = bHeadless ? EWindowMode::Headless : EWindowMode::Offscreen;
        Settings.Width = Width;
        Settings.Height = Height;
        Window = std::make_unique<FPlatformWindow>(Settings);
        if (!Window->HasContext() && !bHeadless)
            return;
        FPaths::SetProjectContentDir(FString(KX_SOURCE_CONTENT_DIR)); // absolute, from any folder
        World = UWorld::CreateWorld(FWorldInit{});
        Renderer = KXRender::Install(*World, Window.get());
        Build(bShadows);
    }
    ~FBackyard()
    {
        World.reset();
        Window.reset();
    }

    bool IsReady() const { return Renderer && Renderer->IsReady(); }
    void SetView(int32 Index)
    {
        // From the start, into the open field, and at the level's edge looking out.
        static const FRenderView Views[3] = {
            {FVector(-2800, 0, 170), FRotator(-8, 0, 0), 90.0f, nullptr},
            {FVector(-1500, -2000, 170), FRotator(-6, 35, 0), 90.0f, nullptr},
            {FVector(2500, 0, 170), FRotator(-8, 0, 0), 90.0f, nullptr}};
        View = Views[std::clamp(Index, 0, 2)];
        Renderer->SetView(View);
    }
    FRenderView View;
    // One frame, waited for by reading it back.
    void Frame()
    {
        FScreenshotRequest::RequestScreenshot("bench.png", false, true);
        Renderer->RenderFrame();
    }
    FWorldRenderer* Renderer = nullptr;

private:
    UStaticMeshComponent* Add(UStaticMeshComponent* C, UStaticMesh* Mesh, UMaterialInterface* Material,
                              const FTransform& Place, bool bShadow)
    {
        C->SetStaticMesh(Mesh);
        C->SetMaterial(0, Material);
        C->SetCastShadow(bShadow);
        C->SetRelativeTransform(Place);
        C->RegisterComponent();
        return C;
    }

    void Build(bool bShadows)
    {
        std::mt19937 Rng(7);
        std::uniform_real_distribution<double> Across(-YardHalf, YardHalf);
        std::uniform_real_distribution<double> Unit(0.0, 1.0);
        AActor* Host =
            World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity, FActorSpawnParameters());
        UMaterialInstanceDynamic* Lit = UMaterialInstanceDynamic::Create(
            KXRender::LoadMaterial("/Game/Materials/KX_TestLit.KX_TestLit"), Host);
        Lit->SetVectorParameterValue("Color", FLinearColor(0.12f, 0.25f, 0.06f, 1.0f));
        UMaterialInstanceDynamic* Sky = UMaterialInstanceDynamic::Create(
            KXRender::LoadMaterial("/Game/Materials/KX_TestSky.KX_TestSky"), Host);
        // A panorama of sky blue above the horizon and dull green below (BGRA rows, top first).
        const uint8 Pano[2 * 4 * 2] = {230, 170, 110, 255, 230, 170, 110, 255,
                                       40,  90,  70,  255, 40,  90,  70,  255};
        Sky->SetTextureParameterValue(
            "Pano", UTexture2D::CreateTransient(2, 2, PF_B8G8R8A8, NAME_None, Pano, sizeof(Pano)));

        // 16 ground tiles and 24 upright "walls and props" of the same patch size.
        for (int32 I = 0; I < StaticMeshes; ++I)
        {
            const FTransform Place =
                I < 16 ? FTransform(FVector(-2250.0 + (I % 4) * 1500.0, -2250.0 + (I / 4) * 1500.0, 0))
                       : FTransform(FRotator(Unit(Rng) * 40.0 - 20.0, Unit(Rng) * 360.0, 90.0),
                                    FVector(Across(Rng), Across(Rng), 300.0), FVector(0.2, 0.2, 0.2));
            Add(NewObject<UStaticMeshComponent>(Host), Patch(I * 0.7), Lit, Place, true);
        }
        Add(NewObject<UStaticMeshComponent>(Host), Box(100.0), Sky,
            FTransform(FQuat::Identity, FVector::ZeroVector, FVector(4000, 4000, 4000)), false);

        auto Scatter = [&](UStaticMesh* Mesh, int32 Count, bool bShadow, double Scale)
        {
            for (int32 K = 0; K < ComponentsPerKind; ++K)
            {
                auto* C = NewObject<UInstancedStaticMeshComponent>(Host);
                C->SetNumCustomDataFloats(4);
                TArray<FTransform> Places;
                for (int32 I = 0; I < Count / ComponentsPerKind; ++I)
                    Places.Add(FTransform(FRotator(0, Unit(Rng) * 360.0, 0),
                                          FVector(Across(Rng), Across(Rng), 0),
                                          FVector(Scale, Scale, Scale * (0.7 + Unit(Rng)))));
                C->AddInstances(Places, false, true);
                Add(C, Mesh, Lit, FTransform::Identity, bShadow);
            }
        };
        Scatter(Blade(), ShadowBlades, true, 1.0);
        Scatter(Blade(), PlainBlades, false, 1.0);
        Scatter(Box(1.0), GritPieces, true, 1.0);

        for (int32 I = 0; I < PointLights; ++I)
        {
            APointLight* Light = World->SpawnActor<APointLight>(FVector(Across(Rng), Across(Rng), 100.0),
                                                                FRotator::ZeroRotator);
            Light->PointLightComponent->SetAttenuationRadius(600.0f);
            Light->PointLightComponent->SetIntensity(8.0f * 3.14159f);
        }
        ADirectionalLight* Sun =
            World->SpawnActor<ADirectionalLight>(FVector::ZeroVector, FRotator(-58, 32, 0));
        UDirectionalLightComponent* S = Sun->GetComponent();
        S->SetIntensity(0.85f * 3.14159f);
        S->SetDynamicShadowDistanceMovableLight(11000.0f);
        S->SetDynamicShadowCascades(4);
        S->SetCascadeDistributionExponent(3.0f);
        S->SetCastShadows(bShadows);
        ASkyLight* SkyLight = World->SpawnActor<ASkyLight>(FVector::ZeroVector, FRotator::ZeroRotator);
        SkyLight->GetLightComponent()->bLowerHemisphereIsBlack = false;
        SkyLight->GetLightComponent()->RecaptureSky();
        AExponentialHeightFog* Fog =
            World->SpawnActor<AExponentialHeightFog>(FVector::ZeroVector, FRotator::ZeroRotator);
        Fog->GetComponent()->SetFogDensity(0.11f);
        Fog->GetComponent()->SetFogHeightFalloff(0.001f);
        Fog->GetComponent()->SetFogMaxOpacity(0.9f);
        Fog->GetComponent()->SetFogInscatteringColor(FLinearColor(0.32f, 0.39f, 0.32f, 1.0f));
        APostProcessVolume* Post =
            World->SpawnActor<APostProcessVolume>(FVector::ZeroVector, FRotator::ZeroRotator);
        Post->bUnbound = true;
        Post->Settings.bOverride_ColorSaturation = true;
        Post->Settings.ColorSaturation = FLinearColor(0.95f, 0.95f, 0.95f, 1.0f);
        Post->Settings.bOverride_ColorContrast = true;
        Post->Settings.ColorContrast = FLinearColor(1.08f, 1.08f, 1.08f, 1.0f);
        Post->Settings.bOverride_AutoExposureBias = true;
        Post->Settings.AutoExposureBias = -0.7f;

        SetView(0);
    }

    std::unique_ptr<FPlatformWindow> Window;
    std::unique_ptr<UWorld> World;
};

void BM_BackyardFrame(benchmark::State& State)
{
    FBackyard Yard(State.range(0) != 0);
    if (!Yard.IsReady())
    {
        State.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    // The first frame uploads; with KX_BENCH_PNG set it is also written there.
    const char* PngPath = std::getenv("KX_BENCH_PNG");
    const FDelegateHandle Handle = FScreenshotRequest::OnScreenshotCaptured().AddLambda(
        [PngPath, &State](int32 W, int32 H, const TArray<FColor>& Pixels)
        {
            TArray<uint8> Png;
            if (PngPath && KXImage::EncodePng(W, H, reinterpret_cast<const uint8*>(Pixels.GetData()),
                                              int64(Pixels.Num()) * 4, ERGBFormat::BGRA, Png))
                (void)FFileHelper::SaveArrayToFile(
                    Png, FString::Printf("%s%d.png", PngPath, int32(State.range(0))));
        });
    Yard.Frame();
    FScreenshotRequest::OnScreenshotCaptured().Remove(Handle);
    for (auto _ : State)
        Yard.Frame();
    const FRenderStats& Stats = Yard.Renderer->GetStats();
    State.counters["scene_draws"] = Stats.SceneDraws;
    State.counters["shadow_draws"] = Stats.ShadowDraws;
    State.counters["draws"] = Stats.SceneDraws + Stats.ShadowDraws;
    State.counters["triangles"] = Stats.Triangles;
}
// Argument: the sun's shadows off (0) or on (1); culling on.
BENCHMARK(BM_BackyardFrame)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void Report(benchmark::State& State, const char* Prefix, const FRenderStats& Stats)
{
    const std::string P(Prefix);
    State.counters[P + "_draws"] = Stats.SceneDraws + Stats.ShadowDraws;
    State.counters[P + "_view_tris"] = Stats.Triangles;
    for (int32 C = 0; C < FRenderStats::MaxCascades; ++C)
        State.counters[P + "_c" + std::to_string(C) + "_tris"] = Stats.CascadeTriangles[C];
}

// Culling off and on, frame by frame in the same run, with four cascades,
// from the view of the argument (0: the start, 1: into the open field, 2:
// at the level's edge). With KX_BENCH_PNG set both first frames are written
// there.
void BM_BackyardCulling(benchmark::State& State)
{
    FBackyard Yard(true);
    if (!Yard.IsReady())
    {
        State.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    const int32 ViewIndex = int32(State.range(0));
    Yard.SetView(ViewIndex);
    const char* PngPath = std::getenv("KX_BENCH_PNG");
    bool bCulling = false;
    const FDelegateHandle Handle = FScreenshotRequest::OnScreenshotCaptured().AddLambda(
        [PngPath, ViewIndex, &bCulling](int32 W, int32 H, const TArray<FColor>& Pixels)
        {
            TArray<uint8> Png;
            if (PngPath && KXImage::EncodePng(W, H, reinterpret_cast<const uint8*>(Pixels.GetData()),
                                              int64(Pixels.Num()) * 4, ERGBFormat::BGRA, Png))
                (void)FFileHelper::SaveArrayToFile(
                    Png, FString::Printf("%sview%d_%s.png", PngPath, ViewIndex, bCulling ? "on" : "off"));
        });
    FRenderSettings& Settings = Yard.Renderer->GetSettings();
    for (bool bEach : {false, true})
    {
        bCulling = bEach;
        Settings.bCulling = bEach;
        Yard.Frame(); // uploads the instances in this mode's order
    }
    FScreenshotRequest::OnScreenshotCaptured().Remove(Handle);
    double Seconds[2] = {0.0, 0.0};
    double ThreadSeconds[2] = {0.0, 0.0}; // this thread's CPU: the driver's front end, whatever the load
    FRenderStats Stats[2];
    for (auto _ : State)
        for (int32 On = 0; On < 2; ++On)
        {
            Settings.bCulling = On != 0;
            Yard.Frame(); // the instances go up again in this mode's order
            const double ThreadStart = ThreadCpuSeconds();
            const auto Start = std::chrono::steady_clock::now();
            Yard.Frame();
            Seconds[On] += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
            ThreadSeconds[On] += ThreadCpuSeconds() - ThreadStart;
            Stats[On] = Yard.Renderer->GetStats();
        }
    const double Frames = double(State.iterations());
    State.counters["off_ms"] = Seconds[0] * 1000.0 / Frames;
    State.counters["on_ms"] = Seconds[1] * 1000.0 / Frames;
    State.counters["ratio"] = Seconds[0] > 0.0 ? Seconds[1] / Seconds[0] : 0.0;
    State.counters["off_cpu_ms"] = ThreadSeconds[0] * 1000.0 / Frames;
    State.counters["on_cpu_ms"] = ThreadSeconds[1] * 1000.0 / Frames;
    State.counters["cpu_ratio"] = ThreadSeconds[0] > 0.0 ? ThreadSeconds[1] / ThreadSeconds[0] : 0.0;
    Report(State, "off", Stats[0]);
    Report(State, "on", Stats[1]);
}
// Each iteration draws a frame off and one on, each timed after an untimed
// frame that takes the instances to the GPU in that mode's order.
BENCHMARK(BM_BackyardCulling)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);

// The CPU side of a frame (uniforms, lights, draws, cascades and casters)
// for the 212,000 instances of the scene, with culling off (0) or on (1):
// the clusters are built once, then only tested.
void BM_CullingCpu(benchmark::State& State)
{
    FBackyard Yard(true, true);
    Yard.Renderer->GetSettings().bCulling = State.range(0) != 0;
    FSceneFrame First;
    Yard.Renderer->CollectFrame(Yard.View, Width, Height, First);
    int64 Ranges = 0;
    for (auto _ : State)
    {
        FSceneFrame Frame;
        Yard.Renderer->CollectFrame(Yard.View, Width, Height, Frame);
        Ranges = Frame.Ranges.Num();
        benchmark::DoNotOptimize(Frame.Casters.Num());
    }
    State.counters["ranges"] = double(Ranges);
}
BENCHMARK(BM_CullingCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Writing all of one grass component's instances, as the level build does
// (70,000 blades in world space with their four custom floats, one refresh),
// then one small frame that shows them all and so takes the new data to
// the GPU. Argument 0 draws the frame without writing (the baseline to take
// away), 1 writes first. The blade is a single triangle here, to keep the
// frame's own cost (and its noise) small beside the writing.
void BM_WriteInstances(benchmark::State& State)
{
    constexpr int32 Blades = 70000;
    FPlatformWindowSettings Settings;
    Settings.Mode = EWindowMode::Offscreen;
    Settings.Width = 320;
    Settings.Height = 180;
    FPlatformWindow Window(Settings);
    if (!Window.HasContext())
    {
        State.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    FPaths::SetProjectContentDir(FString(KX_SOURCE_CONTENT_DIR));
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    FWorldRenderer* Renderer = KXRender::Install(*World, &Window);
    AActor* Host =
        World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity, FActorSpawnParameters());
    auto* Grass = NewObject<UInstancedStaticMeshComponent>(Host);
    FMeshDescription Triangle;
    Triangle.AddVertex(Vertex(FVector(0, -1, 0), FVector(-1, 0, 0)));
    Triangle.AddVertex(Vertex(FVector(0, 1, 0), FVector(-1, 0, 0)));
    Triangle.AddVertex(Vertex(FVector(0, 0, 12), FVector(-1, 0, 0)));
    Triangle.AddTriangle(0, 2, 1);
    UStaticMesh* Mesh = NewObject<UStaticMesh>();
    Mesh->BuildFromMeshDescription(Triangle);
    Grass->SetStaticMesh(Mesh);
    Grass->SetMaterial(0, KXRender::LoadMaterial("/Game/Materials/KX_TestLit.KX_TestLit"));
    Grass->SetNumCustomDataFloats(4);
    Grass->RegisterComponent();

    std::mt19937 Rng(11);
    std::uniform_real_distribution<double> Across(-YardHalf, YardHalf);
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    TArray<FTransform> Places;
    TArray<TArray<float>> Colours;
    for (int32 I = 0; I < Blades; ++I)
    {
        Places.Add(FTransform(FRotator(Unit(Rng) * 30.0, Unit(Rng) * 360.0, 0),
                              FVector(Across(Rng), Across(Rng), 0), FVector(1.0, 1.0, 0.7 + Unit(Rng))));
        Colours.Add({float(Unit(Rng)), float(Unit(Rng)), float(Unit(Rng)), 1.0f});
    }
    const auto Write = [&]
    {
        Grass->ClearInstances();
        Grass->AddInstances(Places, false, true, false);
        for (int32 I = 0; I < Blades; ++I)
            Grass->SetCustomData(I, Colours[I]);
        Grass->MarkRenderStateDirty();
    };
    Write();
    FRenderView View; // above the yard looking straight down: every blade in view
    View.Location = FVector(0, 0, 6000);
    View.Rotation = FRotator(-90, 0, 0);
    View.FOV = 90.0f;
    Renderer->SetView(View);
    Renderer->GetSettings().bCulling = State.range(1) != 0;
    const auto Frame = [&]
    {
        FScreenshotRequest::RequestScreenshot("bench.png", false, true);
        Renderer->RenderFrame();
    };
    Frame();
    for (auto _ : State)
    {
        if (State.range(0) != 0)
            Write();
        Frame();
    }
    World.reset();
}
// Second argument: culling off (0, the instances go up in their own order
// with no clusters) or on (1).
BENCHMARK(BM_WriteInstances)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(40)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// Writing all of a component's instances on the CPU (70,000 blades in world
// space with four custom floats and one refresh, as the level build does),
// alone (0), then with the clusters built again as the next frame does (1:
// in cells, 2: in runs that keep the order), or (3) with the bounds that a
// shadow-casting component's refresh works out without culling.
void BM_WriteAndCluster(benchmark::State& State)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    AActor* Host =
        World->SpawnActor<AActor>(AActor::StaticClass(), FTransform::Identity, FActorSpawnParameters());
    auto* Grass = NewObject<UInstancedStaticMeshComponent>(Host);
    Grass->SetNumCustomDataFloats(4);
    Grass->RegisterComponent();
    std::mt19937 Rng(11);
    std::uniform_real_distribution<double> Across(-YardHalf, YardHalf);
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    TArray<FTransform> Places;
    TArray<TArray<float>> Colours;
    for (int32 I = 0; I < 70000; ++I)
    {
        Places.Add(FTransform(FRotator(Unit(Rng) * 30.0, Unit(Rng) * 360.0, 0),
                              FVector(Across(Rng), Across(Rng), 0), FVector(1.0, 1.0, 0.7 + Unit(Rng))));
        Colours.Add({float(Unit(Rng)), float(Unit(Rng)), float(Unit(Rng)), 1.0f});
    }
    int64 Clusters = 0;
    for (auto _ : State)
    {
        Grass->ClearInstances();
        Grass->AddInstances(Places, false, true, false);
        for (int32 I = 0; I < Places.Num(); ++I)
            Grass->SetCustomData(I, Colours[I]);
        Grass->MarkRenderStateDirty();
        if (State.range(0) == 3)
        {
            FVector Centre;
            double Radius = 0.0;
            benchmark::DoNotOptimize(Grass->GetInstanceBounds(FVector(0, 0, 6), 6.1, Centre, Radius));
        }
        else if (State.range(0) != 0)
            Clusters = Grass->GetInstanceClusters(FVector(0, -1, 0), FVector(0, 1, 12), State.range(0) == 2)
                           .Clusters.Num();
    }
    State.counters["clusters"] = double(Clusters);
}
BENCHMARK(BM_WriteAndCluster)
    ->DenseRange(0, 3)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
