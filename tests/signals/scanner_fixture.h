// A workspace for the data-set engine tests: drive and receive coils from generator lines
// and particle ensembles placed and tuned before their model state is reset.
#pragma once

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orbweave::test {

inline double MaxAbs(const TReal1DArray& a) {
    double m = 0;
    for (double v : a) m = std::max(m, std::fabs(v));
    return m;
}

class ScannerFixture : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    TEnsemble& E(int i) { return ws.ensembles[static_cast<std::size_t>(i)]; }

    void AddDriveCoil(const std::string& line, std::int32_t kind, const std::string& current) {
        const int c = AddConductor(ws, line);
        EXPECT_TRUE(SetCurrentSettings(ws, C(c), kind, current));
    }
    int AddReceiveCoil(const std::string& line) {
        const int c = AddConductor(ws, line);
        SetReceiveCoil(ws, c, true);
        return c;
    }
    // An ensemble from a distribution line, placed at `at`; tune(ensemble) sets its values
    // before the model state is reset.
    template <class Tune>
    void AddParticles(const std::string& settings, const TPoint3D& at, Tune tune) {
        const int e = add_mnp(ws, settings, true);
        set_position_mnp(ws, e, {.tx = at.X, .ty = at.Y, .tz = at.Z});
        tune(E(e));
        reset_mnpstate(ws, e);
    }
};

} // namespace orbweave::test
