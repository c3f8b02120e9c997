/*
 * Times Normalize and Dynamic_R3DA_Copy on a 128 x 128 x 128 array of seeded random values, each
 * run serially (argument 0) and in parallel (argument 1); items count array elements, 2,097,152
 * per iteration.
 */
#include "core/array_ops.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace orbweave {
namespace {

constexpr std::size_t kEdge = 128;

TReal3DArray RandomCube() {
    // The fixed seed gives every run, and both arguments, the same values.
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> dist(-1.0, 3.0);
    TReal3DArray v(kEdge, kEdge, kEdge);
    for (double& x : v.flat()) x = dist(gen);
    return v;
}

// state.range(0): 0 serial, 1 parallel.
void BM_Normalize(benchmark::State& state) {
    const bool parallel = state.range(0) != 0;
    const TReal3DArray source = RandomCube();
    TReal3DArray v = source;
    for (auto _ : state) {
        // Restoring the untouched source outside the timing makes every timed Normalize start from
        // the same data rather than from the previous iteration's output.
        state.PauseTiming();
        std::copy_n(source.data(), source.size(), v.data());
        state.ResumeTiming();
        Normalize(v, false, parallel);
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_Normalize)
    ->ArgName("parallel")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Dynamic_R3DA_Copy(benchmark::State& state) {
    const bool parallel = state.range(0) != 0;
    const TReal3DArray source = RandomCube();
    for (auto _ : state) {
        TReal3DArray copy = Dynamic_R3DA_Copy(source, parallel);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_Dynamic_R3DA_Copy)
    ->ArgName("parallel")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace orbweave
