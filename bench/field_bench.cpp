// The cached field engine: rebuilding a sample set's unit-current fields after a
// geometry change, recombining them after a current change, and placing elements.
#include "app/host.h"
#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/precalculation.h"
#include "field/biot_savart.h"
#include "field/mfa.h"
#include "model/workspace.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace orbweave;

namespace {

// Builds turns x per_turn elements along a helix; for example, 20 x 1000 gives 20000. Each
// element's pos is point i, and its dir is the chord to point i + 1, so z rises by pitch per turn.
// It then marks the conductor changed and runs its precalculation with the parallel flag set, so
// that ppos is filled.
int AddHelix(Workspace& ws, double r, int turns, int per_turn, double pitch, double z0) {
    const int index = AddConductor(ws, "helix");
    TConductor& c = ws.conductors[static_cast<std::size_t>(index)];
    const int n = turns * per_turn;
    c.elements.resize(static_cast<std::size_t>(n));
    auto at = [&](int i) {
        const double a = 2 * kPi * i / per_turn;
        return TPoint3D{r * std::cos(a), r * std::sin(a), z0 + pitch * i / per_turn};
    };
    for (int i = 0; i < n; ++i) {
        c.elements[static_cast<std::size_t>(i)].pos = at(i);
        c.elements[static_cast<std::size_t>(i)].dir = at(i + 1) - at(i);
    }
    MarkChanged(ws, 5, index);
    perform_precalculation(ws, index, true);
    return index;
}

// Lays out nx x nz points in the plane y = 0.5, with k as the outer loop, so index = k*nx + i.
// With nx = 64 and step 1.5, x runs from (0-32)*1.5 = -48 to 31*1.5 = 46.5.
TMFA Grid(int nx, int nz, double step) {
    TMFA set;
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nx; ++i) {
            TMFAelement e;
            e.pos = {(i - nx / 2) * step, 0.5, (k - nz / 2) * step};
            set.data.push_back(e);
        }
    return set;
}

// A 20000-element helix at a 64 x 64 grid, unit-current fields rebuilt every time (as
// after a geometry change). Items: element-point pairs.
void BM_Compute_MFA2_Rebuild(benchmark::State& state) {
    RecordingHost host;
    Workspace ws(host);
    AddHelix(ws, 20, 20, 1000, 2, -20);
    TMFA set = Grid(64, 64, 1.5);
    const bool parallel = state.range(0) != 0;
    for (auto _ : state) {
        // Marking the set changed makes each call rebuild the unit-current fields instead of
        // reusing them.
        set.changed = true;
        Compute_MFA2(ws, set, parallel);
        benchmark::DoNotOptimize(set.data[100].dir.X);
    }
    // 20000 helix elements times 4096 grid points.
    state.SetItemsProcessed(state.iterations() * 20000LL * 64 * 64);
    state.SetLabel(std::string(parallel ? "points parallel" : "conductors parallel") + ", " +
                   FieldKernelName());
}
BENCHMARK(BM_Compute_MFA2_Rebuild)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Currents changed only: 4096 points x 10 conductors recombined. Items: point-conductor
// products.
void BM_Compute_MFA2_Recombine(benchmark::State& state) {
    RecordingHost host;
    Workspace ws(host);
    for (int c = 0; c < 10; ++c) AddHelix(ws, 10 + c, 1, 50, 1, c * 2.0);
    TMFA set = Grid(64, 64, 1);
    // The first call builds the fields. Clearing changed afterwards leaves only the recombination
    // inside the timed loop.
    Compute_MFA2(ws, set, true);
    set.changed = false;
    double t = 0;
    for (auto _ : state) {
        // Each conductor gets a new current every iteration, with t advancing 0.1 per conductor.
        for (auto& c : ws.conductors) c.current = std::sin(t += 0.1);
        Compute_MFA2(ws, set, true);
        benchmark::DoNotOptimize(set.data[100].dir.X);
    }
    state.SetItemsProcessed(state.iterations() * 4096LL * 10);
}
BENCHMARK(BM_Compute_MFA2_Recombine)->UseRealTime();

// Placing (and packing) one conductor of 1e6 elements.
void BM_perform_precalculation(benchmark::State& state) {
    RecordingHost host;
    Workspace ws(host);
    // 1000 turns of 1000 elements each, so one million elements, matching the item count below.
    const int c = AddHelix(ws, 20, 1000, 1000, 0.5, 0);
    SetPlacement(ws, c, {.rx = 10, .ry = 20, .rz = 30, .tx = 1, .ty = 2, .tz = 3});
    const bool parallel = state.range(0) != 0;
    for (auto _ : state) {
        perform_precalculation(ws, c, parallel);
        benchmark::DoNotOptimize(ws.conductors[0].elements[5].ppos.X);
    }
    state.SetItemsProcessed(state.iterations() * 1000000LL);
}
BENCHMARK(BM_perform_precalculation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
