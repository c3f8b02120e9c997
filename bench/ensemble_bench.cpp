// Ensemble updates: a 100 x 100 x 100 cuboid of particles near a 2000-element coil, with the
// kept unit-current fields stale at every update (as after a placement change), the
// particles spread over the worker pool.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/worker_pool.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace orbweave;

namespace {

struct EnsembleSetup {
    RecordingHost host;
    Workspace ws{host};
    int index = 0;
    std::int64_t elements = 0;

    EnsembleSetup() {
        AddConductor(ws, "Solenoid 100 20 20 0 1");
        elements = static_cast<std::int64_t>(ws.conductors[0].elements.size());
        ws.settings.MT_useV2 = true; // parallel over the particles
        index = add_mnp(ws, "CUBOID 100 100 100 0,5 0,5 0,5", true);
    }
    TEnsemble& Ensemble() { return ws.ensembles[static_cast<std::size_t>(index)]; }
};

// Items: particle-element pairs of the unit-field rebuild.
void BM_UpdateMNP_Stale(benchmark::State& state) {
    GetWorkerPool().SetMaxWorkers(LogicalProcessorCount());
    EnsembleSetup s;
    const auto particles = static_cast<std::int64_t>(s.Ensemble().mnps.size());
    for (auto _ : state) {
        s.Ensemble().changed = true;
        update_MNP(s.ws, s.index);
        benchmark::DoNotOptimize(s.Ensemble().MFA.data[500].dir.X);
    }
    state.SetItemsProcessed(state.iterations() * particles * s.elements);
    state.counters["elements"] = static_cast<double>(s.elements);
    state.counters["workers"] = static_cast<double>(GetWorkerPool().MaxWorkers());
    state.counters["particles"] = static_cast<double>(particles);
}
BENCHMARK(BM_UpdateMNP_Stale)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace
