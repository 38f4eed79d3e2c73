// The game's benchmark program: one file per subsystem beside this one, each
// registering its own benchmarks. Built with the tests, never run by ctest;
// measure on a release build with the tests on (-DKX_BUILD_TESTS=ON).
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
