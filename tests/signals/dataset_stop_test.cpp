// Stopping a running data set: the engines look at the data run's cancel flag.
#include "signals/datasets.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace orbweave;

namespace {

// A stop request (a script's time limit, Ctrl+C) ends every engine with the stop message,
// one set before the run as well; without it the same run goes through.
TEST(DatasetStop, EveryEngineStopsWhenTheRunIsCancelled) {
    RecordingHost host;
    Workspace ws{host};
    const int drive = AddConductor(ws, "Solenoid 32 20 10 0 4");
    ASSERT_TRUE(SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(drive)], kCurrentSine,
                                   "20 25000 0"));
    const int rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
    SetReceiveCoil(ws, rx, true);
    add_mnp(ws, "CUBOID 3 3 3 2 2 2", true);
    // Langevin-Equ*: the serial sample engine goes sample by sample, the parallel one
    // through stretches.
    ws.conductors[static_cast<std::size_t>(rx)].datacomp = kModelLangevinEqStar;

    struct Engine {
        const char* name;
        std::function<void()> run;
    };
    TReal1DArray out;
    std::vector<TPoint1DArray> vectors;
    constexpr std::int64_t N = 1000;
    const Engine engines[] = {
        {"sample by sample", [&] { Calc_Dataset(ws, out, rx, N, 0, 1, false, 0); }},
        {"stretches in parallel", [&] { Calc_Dataset(ws, out, rx, N, 0, 1, true, 0); }},
        {"particle by particle", [&] { Calc_Dataset_R1D(ws, out, rx, N, 0, 1, 0); }},
        {"vectors", [&] { Calc_Dataset_V1D(ws, vectors, rx, N, 0, 1); }},
    };
    for (const Engine& k : engines) {
        SCOPED_TRACE(k.name);
        ws.data_run_state.cancel = true;
        try {
            k.run();
            ADD_FAILURE() << "the run was not stopped";
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), kDataRunStopped);
        }
        ws.data_run_state.cancel = false;
        EXPECT_NO_THROW(k.run());
    }
    EXPECT_EQ(out.size(), std::size_t(N));
}

} // namespace
