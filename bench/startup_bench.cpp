// Start-up costs: the random direction table, the worker pool's loop overhead and the
// demo scene the desktop program builds before its first frame (`orbweave --demo`).
#include "app/demo_scene.h"
#include "app/host.h"
#include "core/random.h"
#include "core/worker_pool.h"
#include "model/workspace.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace orbweave;

namespace {

// The whole table as start-up (or the first draw) builds it.
void BM_DirectionTableBuild(benchmark::State& state) {
    std::unique_ptr<TPoint3D[]> table(new TPoint3D[static_cast<std::size_t>(kDirectionTableSize)]);
    for (auto _ : state) {
        FillRandomDirections(table.get(), kDirectionTableSize);
        benchmark::DoNotOptimize(table[12345].X);
    }
    state.SetItemsProcessed(state.iterations() * kDirectionTableSize);
}
BENCHMARK(BM_DirectionTableBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// Draws from the shared cyclic counter, from all workers at once.
void BM_DirectionDrawParallel(benchmark::State& state) {
    EnsureDirectionTable();
    constexpr std::int64_t kDraws = 1 << 20;
    for (auto _ : state) {
        ParallelForBlocks(0, kDraws - 1, 4096, [](std::int64_t b, std::int64_t e) {
            double s = 0;
            for (std::int64_t i = b; i < e; ++i) s += NextRandomDirection().X;
            benchmark::DoNotOptimize(s);
        });
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DirectionDrawParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cost of one parallel loop with trivial iterations: the floor under every parallel form.
void BM_ParallelForOverhead(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto _ : state) {
        ParallelFor(0, n - 1, [&](std::int64_t i) { v[static_cast<std::size_t>(i)] += 1; });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParallelForOverhead)->Arg(1000)->Arg(1000000)->UseRealTime();

// The demo scene from nothing: the scanner's conductors and their tubes, the 200 x 200
// |B| slice and its picture, the 121 field arrows, the receive coil and the particle
// ensemble. The window builds it once before the first frame that shows it.
void BM_DemoSceneBuild(benchmark::State& state) {
    for (auto _ : state) {
        RecordingHost host;
        Workspace ws{host};
        AddDemoScene(ws);
        benchmark::DoNotOptimize(ws.conductors.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DemoSceneBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
