// Receive-signal engines on a scanner-like scene: three drive solenoids along x, y and z
// with sines of 24, 25 and 26 kHz, one receive coil, 1000 Langevin particles, 200000
// samples (2e8 particle-samples per run). Items are particle-samples.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/random.h"
#include "core/worker_pool.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/datasets.h"
#include "signals/receive.h"
#include "signals/sensitivity_list.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace orbweave;

namespace {

struct SignalScene {
    RecordingHost host;
    Workspace ws{host};
    int rx = -1;

    SignalScene() {
        struct Drive {
            const char* line;
            double rx, ry;
            const char* current;
        };
        const Drive drives[] = {
            {"Solenoid 32 60 10 0 4", 0, 0, "20 25000 0"},  // z
            {"Solenoid 32 50 10 0 4", 0, 90, "20 24000 0"}, // x
            {"Solenoid 32 40 10 0 4", 90, 0, "20 26000 0"}, // y
        };
        for (const Drive& d : drives) {
            const int c = AddConductor(ws, d.line);
            SetPlacement(ws, c, {.rx = d.rx, .ry = d.ry});
            SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(c)], kCurrentSine,
                               d.current);
        }
        rx = AddConductor(ws, "Solenoid 32 70 5 0 4");
        SetReceiveCoil(ws, rx, true);
        const int e = add_mnp(ws, "CUBOID 10 10 10 1 1 1", true);
        set_position_mnp(ws, e, {.tz = 20});
        build_sensmap(ws, rx);
        EnsureDirectionTable();
    }
    std::int64_t Entries() const {
        return static_cast<std::int64_t>(
            ws.conductors[static_cast<std::size_t>(rx)].sensmap.size());
    }
};

constexpr std::int64_t kDelay = 1;

// range(0): samples; range(1): the model ("2: p only (Langevin)" or "6: Langevin-Equ*"
// with its five sub-particles per particle); range(2), when given: the workers (else the
// pool as it is).
void BM_ParticleByParticle(benchmark::State& state) {
    SignalScene scene;
    const std::int64_t samples = state.range(0);
    SetDataComponent(scene.ws, scene.rx, static_cast<int>(state.range(1)), 0);
    WorkerPool& pool = GetWorkerPool();
    const int saved = pool.MaxWorkers();
    if (state.range(2) > 0) pool.SetMaxWorkers(static_cast<int>(state.range(2)));
    TReal1DArray out;
    for (auto _ : state) {
        Calc_Dataset_R1D(scene.ws, out, scene.rx, samples, kDelay, 1.0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    pool.SetMaxWorkers(saved);
    state.SetItemsProcessed(state.iterations() * scene.Entries() * (samples + kDelay));
}
BENCHMARK(BM_ParticleByParticle)
    ->Args({200000, kModelLangevin, 0})
    ->Args({20000, kModelLangevinEqStar, 0})
    ->Args({20000, kModelLangevinEqStar, 1})
    ->Args({20000, kModelLangevinEqStar, 2})
    ->Iterations(1)
    ->MeasureProcessCPUTime() // the CPU column: every worker's time, not only this thread's
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// range(0): samples; range(1): the model; range(2): 0 serial, 1 "mt (variante 1)". The
// Langevin model runs particle-major through stretches of samples; the serial form of
// the models that draw random directions goes sample by sample (as moving scenes do).
void BM_SampleBySample(benchmark::State& state) {
    SignalScene scene;
    const std::int64_t samples = state.range(0);
    SetDataComponent(scene.ws, scene.rx, static_cast<int>(state.range(1)), 0);
    const bool parallel = state.range(2) != 0;
    TReal1DArray out;
    for (auto _ : state) {
        Calc_Dataset(scene.ws, out, scene.rx, samples, kDelay, 1.0, parallel, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * scene.Entries() * (samples + kDelay));
}
BENCHMARK(BM_SampleBySample)
    ->Args({200000, kModelLangevin, 0})
    ->Args({200000, kModelLangevin, 1})
    ->Args({20000, kModelLangevinEqStar, 0})
    ->Args({20000, kModelLangevinEqStar, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The live value of one tick sample (1000 particles, their present field kept).
void BM_LiveValue(benchmark::State& state) {
    SignalScene scene;
    SetDataComponent(scene.ws, scene.rx, kModelLangevin, 0);
    for (auto _ : state) {
        calc_rx_live(scene.ws, scene.rx);
        benchmark::DoNotOptimize(scene.ws.conductors[static_cast<std::size_t>(scene.rx)].RXvalue);
    }
    state.SetItemsProcessed(state.iterations() * scene.Entries());
}
BENCHMARK(BM_LiveValue);

} // namespace
