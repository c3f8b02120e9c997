// The inductance double sums on a coil of 20000 elements (200 per turn, 100 turns of radius
// 10 mm, pitch 0.5 mm, built by the generator): the self-inductance (4e8 element pairs),
// its serial form, and the local inductance of the same coil with a second coil beside it.
// Items are element pairs.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/worker_pool.h"
#include "field/inductance.h"
#include "model/workspace.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace orbweave;

namespace {

struct CoilScene {
    RecordingHost host;
    Workspace ws{host};
    int coil = AddConductor(ws, "Solenoid 200 10 100 0 0,5");
    int second = AddConductor(ws, "Solenoid 50 12 20 0 0,5");

    CoilScene() { SetPlacement(ws, second, {.tz = 60}); }
    std::int64_t Elements(int c) const {
        return static_cast<std::int64_t>(
            ws.conductors[static_cast<std::size_t>(c)].elements.size());
    }
};

CoilScene& Scene() {
    static CoilScene scene;
    return scene;
}

// Sets the pool's maximum for one benchmark and restores it afterwards.
struct Workers {
    int saved = GetWorkerPool().MaxWorkers();
    explicit Workers(int n) { GetWorkerPool().SetMaxWorkers(n); }
    ~Workers() { GetWorkerPool().SetMaxWorkers(saved); }
};

// Arg: the worker count; 0 runs the serial form.
void BM_SelfInductance20000(benchmark::State& state) {
    CoilScene& s = Scene();
    const bool parallel = state.range(0) > 0;
    Workers workers(parallel ? static_cast<int>(state.range(0)) : 1);
    for (auto _ : state) benchmark::DoNotOptimize(calc_inductance(s.ws, s.coil, s.coil, parallel));
    const std::int64_t n = s.Elements(s.coil);
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_SelfInductance20000)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MutualInductance(benchmark::State& state) {
    CoilScene& s = Scene();
    Workers workers(2);
    for (auto _ : state) benchmark::DoNotOptimize(calc_inductance(s.ws, s.coil, s.second, true));
    state.SetItemsProcessed(state.iterations() * s.Elements(s.coil) * s.Elements(s.second));
}
BENCHMARK(BM_MutualInductance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullInductance(benchmark::State& state) {
    CoilScene& s = Scene();
    Workers workers(2);
    for (auto _ : state) {
        calc_fullinductance(s.ws, s.coil, true);
        benchmark::ClobberMemory();
    }
    const std::int64_t n = s.Elements(s.coil);
    state.SetItemsProcessed(state.iterations() * n * (n + s.Elements(s.second)));
}
BENCHMARK(BM_FullInductance)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
