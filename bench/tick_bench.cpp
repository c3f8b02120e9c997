// The simulation tick: 100 ticks of 100 samples with one auto-updating 16 x 16 x 16
// arrow array and four conductors with sine currents.
#include "app/host.h"
#include "app/tick.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "field/mfa.h"
#include "model/workspace.h"

#include <benchmark/benchmark.h>

using namespace orbweave;

namespace {

void BM_Tick_100x100(benchmark::State& state) {
    RecordingHost host;
    Workspace ws(host);
    for (int c = 0; c < 4; ++c) {
        const int i = AddConductor(ws, "Solenoid 64 20 4 0 1");
        // Centres at c * 10 - 15, so the four solenoids sit at z = -15, -5, 5 and 15, spaced 10
        // apart; the frequency in each current setting grows with c, from 10000 to 40000.
        SetPlacement(ws, i, {.tz = c * 10.0 - 15});
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(i)], 1,
                           "2 " + std::to_string(10000 * (c + 1)) + " 0");
    }
    const int m = AddMFA(ws, "Cuboid 16 16 16 2 2 2");
    // With autoupdate set, the arrow array is recomputed as the ticks run, so its cost is part of
    // every measured tick.
    ws.mfas[static_cast<std::size_t>(m)].autoupdate = true;
    SetSamplesPerTick(ws, 100);
    for (auto _ : state) {
        // Resetting the time first makes each iteration run the same 100 ticks from the start
        // instead of continuing from the previous iteration's time.
        ResetTime(ws);
        RunTicks(ws, 100);
        // Reading one arrow direction keeps the tick work from being optimized away.
        benchmark::DoNotOptimize(ws.mfas[0].data[7].dir.X);
    }
    // 100 ticks of 100 samples each gives 10000 samples per iteration.
    state.SetItemsProcessed(state.iterations() * 100 * 100); // samples
}
BENCHMARK(BM_Tick_100x100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
