#pragma once
// What the renderer's culling benchmarks share: frames drawn with culling
// off and on alternately in one run, each timed after an untimed frame that
// takes the instances to the GPU in that mode's order. Reports the wall time
// and this thread's CPU time (on the software renderer: the driver's
// geometry front end, which a shared machine's load disturbs far less),
// their ratios, and each mode's draws and triangles per pass.

#include "Render/Renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

namespace KXBench
{
// The CPU time of the calling thread, seconds.
inline double ThreadCpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
}

inline void ReportPasses(benchmark::State& State, const std::string& Prefix, const FRenderStats& Stats)
{
    State.counters[Prefix + "_draws"] = Stats.SceneDraws + Stats.ShadowDraws;
    State.counters[Prefix + "_view_tris"] = Stats.Triangles;
    for (int32 C = 0; C < FRenderStats::MaxCascades; ++C)
        State.counters[Prefix + "_c" + std::to_string(C) + "_tris"] = Stats.CascadeTriangles[C];
}

// Frame draws one frame and waits for it (a read-back).
inline void CompareCulling(benchmark::State& State, FWorldRenderer& Renderer,
                           const std::function<void()>& Frame)
{
    double Seconds[2] = {0.0, 0.0};
    double ThreadSeconds[2] = {0.0, 0.0};
    FRenderStats Stats[2];
    for (auto _ : State)
        for (int32 On = 0; On < 2; ++On)
        {
            Renderer.GetSettings().bCulling = On != 0;
            Frame(); // the instances go up again in this mode's order
            const double ThreadStart = ThreadCpuSeconds();
            const auto Start = std::chrono::steady_clock::now();
            Frame();
            Seconds[On] += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
            ThreadSeconds[On] += ThreadCpuSeconds() - ThreadStart;
            Stats[On] = Renderer.GetStats();
        }
    const double Frames = double(State.iterations());
    State.counters["off_ms"] = Seconds[0] * 1000.0 / Frames;
    State.counters["on_ms"] = Seconds[1] * 1000.0 / Frames;
    State.counters["ratio"] = Seconds[0] > 0.0 ? Seconds[1] / Seconds[0] : 0.0;
    State.counters["off_cpu_ms"] = ThreadSeconds[0] * 1000.0 / Frames;
    State.counters["on_cpu_ms"] = ThreadSeconds[1] * 1000.0 / Frames;
    State.counters["cpu_ratio"] = ThreadSeconds[0] > 0.0 ? ThreadSeconds[1] / ThreadSeconds[0] : 0.0;
    ReportPasses(State, "off", Stats[0]);
    ReportPasses(State, "on", Stats[1]);
}
} // namespace KXBench
