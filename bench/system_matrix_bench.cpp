// System-matrix runs on the scanner-like scene of the signal benchmarks (three drive
// solenoids along x, y and z with sines of 24, 25 and 26 kHz, one receive coil, Langevin
// particles): an ARSM matrix with the peak list of the dialog's help example (two formulas
// over x = 1 … 15, y, z = -5 … 5). Items are particle-samples. The counters give the
// worker seconds spent in the signal, the transform and the column building.
#include "app/host.h"
#include "app/system_matrix_run.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/random.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"
#include "signals/sensitivity_list.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace orbweave;

namespace {

// range(0) × 75 particles (a cuboid of range(0) × 1 × 75), range(1) samples.
void BM_SystemMatrixARSM(benchmark::State& state) {
    RecordingHost host;
    Workspace ws(host);
    struct Drive {
        const char* line;
        double rx, ry;
        const char* current;
    };
    const Drive drives[] = {
        {"Solenoid 32 60 10 0 4", 0, 0, "20 25000 0"},
        {"Solenoid 32 50 10 0 4", 0, 90, "20 24000 0"},
        {"Solenoid 32 40 10 0 4", 90, 0, "20 26000 0"},
    };
    for (const Drive& d : drives) {
        const int c = AddConductor(ws, d.line);
        SetPlacement(ws, c, {.rx = d.rx, .ry = d.ry});
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(c)], kCurrentSine, d.current);
    }
    const int rx = AddConductor(ws, "Solenoid 32 70 5 0 4");
    SetReceiveCoil(ws, rx, true);
    SetDataComponent(ws, rx, kModelLangevin, 0);
    const int e =
        add_mnp(ws, "CUBOID " + std::to_string(state.range(0)) + " 1 75 0,2 0,2 0,2", true);
    set_position_mnp(ws, e, {.tz = 20});
    build_sensmap(ws, rx);
    EnsureDirectionTable();
    ws.folders.project = "/tmp/orbweave_sm_bench/";

    SMRunParams p;
    p.coil = rx;
    p.N = state.range(1);
    p.d = 1;
    p.settings =
        "ARSM 35 75 1 243*(2*x-1)+23*2*y+3*2*z;243*2*x+23*(2*y-1)+3*(2*z-1) 1 15 -5 5 -5 5";
    p.keep = true; // the matrix stays in memory: the run itself, without the file writing
    p.ordering = 1;
    SMRunResult r;
    for (auto _ : state) {
        r = Calc_SystemMatrix(ws, p);
        benchmark::DoNotOptimize(ws.memory.sf_data.data());
    }
    const std::int64_t voxels = r.voxels;
    state.SetItemsProcessed(state.iterations() * voxels * (p.N + p.d));
    state.counters["voxels"] = static_cast<double>(voxels);
    state.counters["rows"] = static_cast<double>(r.rows);
    state.counters["signal_s"] = r.times.signal;
    state.counters["transform_s"] = r.times.transform;
    state.counters["column_s"] = r.times.column;
}
BENCHMARK(BM_SystemMatrixARSM)
    ->Args({35, 200000}) // 2625 voxels
    ->Args({3, 200000})  // 225 voxels
    ->Iterations(1)
    ->MeasureProcessCPUTime() // the CPU column: every worker's time
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
