// Field-arrow array updates: a 16 x 16 x 16 grid near four coils, once with the kept
// unit-current fields stale (as after a geometry change) and once with new currents only.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "model/workspace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

using namespace orbweave;

namespace {

constexpr const char* kCoils[] = {"Solenoid 64 10 1 0 0", "Solenoid 128 14 2 0 1",
                                  "Solenoid 96 20 1 0 0", "Solenoid 256 25 4 0 2"};

struct ArraySetup {
    RecordingHost host;
    Workspace ws{host};
    int index = 0;
    std::int64_t elements = 0; // conductor elements of all coils

    ArraySetup() {
        for (const char* coil : kCoils) AddConductor(ws, coil);
        for (const TConductor& c : ws.conductors)
            elements += static_cast<std::int64_t>(c.elements.size());
        index = AddMFA(ws, "CUBOID 16 16 16 1,5 1,5 1,5");
        update_MFA(ws, index);
    }
    TMFA& Array() { return ws.mfas[static_cast<std::size_t>(index)]; }
};

// Stale caches: every update rebuilds the unit fields. Items: point-element pairs.
void BM_UpdateMFA_Stale(benchmark::State& state) {
    ArraySetup s;
    s.ws.settings.MT_useV2 = state.range(0) != 0;
    for (auto _ : state) {
        s.Array().changed = true;
        update_MFA(s.ws, s.index);
        benchmark::DoNotOptimize(s.Array().data[100].dir.X);
    }
    state.SetItemsProcessed(state.iterations() * 4096 * s.elements);
    state.SetLabel(s.ws.settings.MT_useV2 ? "points parallel" : "conductors parallel");
}
BENCHMARK(BM_UpdateMFA_Stale)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// New currents only: every update recombines the kept fields. Items: point-conductor
// products.
void BM_UpdateMFA_Recombine(benchmark::State& state) {
    ArraySetup s;
    double t = 0;
    for (auto _ : state) {
        for (TConductor& c : s.ws.conductors) c.current = std::sin(t += 0.1);
        update_MFA(s.ws, s.index);
        benchmark::DoNotOptimize(s.Array().data[100].dir.X);
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 4);
}
BENCHMARK(BM_UpdateMFA_Recombine)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
