// Model mesh files: what the largest file a model may be costs in memory,
// read and built into a static mesh. Counters: the file's size and the growth
// of the process's peak resident memory, in MB.

#include "Assets/KXModels.h"
#include "Assets/KXStaticMesh.h"
#include "Core/Paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr uint32 MaxVertices = 1u << 19;
constexpr uint32 MaxIndices = 3u << 19;

double PeakResidentMB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return double(Usage.ru_maxrss) / 1024.0;
}

void PutWord(std::ofstream& Out, uint32 Value)
{
    const char Bytes[4] = {char(Value & 0xFF), char((Value >> 8) & 0xFF), char((Value >> 16) & 0xFF),
                           char((Value >> 24) & 0xFF)};
    Out.write(Bytes, 4);
}

// The largest model file the reader takes: every vertex on a small grid,
// facing up, and every index a real triangle.
std::filesystem::path WriteLargestModel(const std::filesystem::path& Content)
{
    const std::filesystem::path Models = Content / "Raw" / "models";
    std::filesystem::create_directories(Models);
    const std::filesystem::path File = Models / "largest.mesh";
    std::ofstream Out(File, std::ios::binary);
    PutWord(Out, MaxVertices);
    PutWord(Out, MaxIndices);
    auto PutFloat = [&Out](float Value)
    {
        uint32 Bits = 0;
        static_assert(sizeof(Bits) == sizeof(Value));
        std::memcpy(&Bits, &Value, sizeof(Bits));
        PutWord(Out, Bits);
    };
    for (uint32 K = 0; K < MaxVertices; ++K)
    {
        PutFloat(float(K % 1024) * 0.01f);
        PutFloat(0.0f);
        PutFloat(float(K / 1024) * 0.01f);
    }
    for (uint32 K = 0; K < MaxVertices; ++K)
    {
        PutFloat(0.0f);
        PutFloat(1.0f);
        PutFloat(0.0f);
    }
    for (uint32 T = 0; T < MaxIndices / 3; ++T)
    {
        const uint32 A = T % (MaxVertices - 1025);
        PutWord(Out, A);
        PutWord(Out, A + 1024);
        PutWord(Out, A + 1);
    }
    return File;
}

void BM_LargestModelFileBuilt(benchmark::State& State)
{
    const std::filesystem::path Content =
        std::filesystem::temp_directory_path() / ("kx-models-bench-" + std::to_string(::getpid()));
    const std::filesystem::path File = WriteLargestModel(Content);
    FPaths::SetProjectContentDir(FString(Content.string() + "/"));
    const double Before = PeakResidentMB();
    for (auto _ : State)
    {
        const FKXMesh Mesh = KX::LoadModelFile("largest");
        UStaticMesh* Built = KX::BuildStaticMesh(nullptr, Mesh);
        benchmark::DoNotOptimize(Built);
    }
    State.counters["FileMB"] = double(std::filesystem::file_size(File)) / (1024.0 * 1024.0);
    State.counters["PeakGrowthMB"] = PeakResidentMB() - Before;
    FPaths::SetProjectContentDir(FString());
    std::filesystem::remove_all(Content);
}
BENCHMARK(BM_LargestModelFileBuilt)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
