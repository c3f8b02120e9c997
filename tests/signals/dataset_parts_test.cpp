// The particle-by-particle engine in parts, one per process of a cluster run: the parts'
// sums against the whole run's, the particles each part advances, and the edges of a part.
#include "signals/datasets.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/receive.h"

#include "particle_state.h"
#include "scanner_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace orbweave;
using test::MaxAbs;
using test::ParticleState;

namespace {

class DatasetPartsTest : public test::ScannerFixture {};

// Parts of the list, their sums added in part order: the whole run's sum within the bound
// of the summation order, 2·(P-1)·2⁻⁵³·Σ|s_k| per sample; every particle advanced exactly
// as by the whole run; and the whole list as one part, finished, is Calc_Dataset_R1D.
TEST_F(DatasetPartsTest, SumToTheWholeRunWithinTheSummationBound) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    AddDriveCoil("Solenoid 32 30 2 0 4", kCurrentDC, "3");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    AddParticles("CUBOID 6 5 3 2 2 2", {0, 0, 20}, [](TEnsemble& e) {
        e._relax2 = 3;
        e.initMdir = {0, 0.6, 0.8};
    });
    C(rx).datacomp = kModelRelax2; // a model with memory: parts must advance their own only
    C(rx).datamode = 1;
    constexpr std::int64_t N = 700, d = 3, P = 90;
    constexpr double scale = 0.5;
    const ParticleState start(ws);

    TReal1DArray whole_sum, whole;
    ASSERT_TRUE(Calc_Dataset_R1D_Part(ws, whole_sum, rx, N, d, scale, 0, P));
    ASSERT_EQ(whole_sum.size(), static_cast<std::size_t>(N + 1)) << "s(d-1) … s(N+d-1)";
    const ParticleState after(ws);
    start.Restore(ws);
    Calc_Dataset_R1D(ws, whole, rx, N, d, scale, 2);
    TReal1DArray finished;
    Finish_Dataset_R1D(ws, TReal1DArray(whole_sum), finished, rx, 2);
    EXPECT_EQ(finished, whole);

    // Σ|s_k| per sample, from one part per particle.
    start.Restore(ws);
    TReal1DArray magnitude(static_cast<std::size_t>(N + 1), 0.0), one;
    for (std::int64_t k = 0; k < P; ++k) {
        ASSERT_TRUE(Calc_Dataset_R1D_Part(ws, one, rx, N, d, scale, k, k + 1));
        for (std::size_t j = 0; j < one.size(); ++j) magnitude[j] += std::fabs(one[j]);
    }
    EXPECT_TRUE(ParticleState(ws) == after);
    ASSERT_GT(MaxAbs(magnitude), 0);

    const std::vector<std::vector<std::int64_t>> cuts = {
        {0, 30, 60, 90}, {0, 1, 89, 90}, {0, 45, 45, 90}, {0, 7, 19, 44, 61, 90}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(::testing::PrintToString(cut));
        start.Restore(ws);
        TReal1DArray sum, part;
        for (std::size_t i = 0; i + 1 < cut.size(); ++i) {
            ASSERT_TRUE(Calc_Dataset_R1D_Part(ws, part, rx, N, d, scale, cut[i], cut[i + 1]));
            if (i == 0) {
                sum = part;
            } else {
                for (std::size_t j = 0; j < sum.size(); ++j) sum[j] += part[j];
            }
        }
        EXPECT_TRUE(ParticleState(ws) == after) << "each particle advanced once";
        for (std::size_t j = 0; j < sum.size(); ++j)
            ASSERT_LE(std::fabs(sum[j] - whole_sum[j]), 2.0 * (P - 1) * 0x1p-53 * magnitude[j])
                << j;
    }

    // A part beyond the list is cut to it; a coil that is not used gives nothing.
    TReal1DArray beyond, last, none{1.0};
    start.Restore(ws);
    ASSERT_TRUE(Calc_Dataset_R1D_Part(ws, last, rx, N, d, scale, 80, 90));
    start.Restore(ws);
    ASSERT_TRUE(Calc_Dataset_R1D_Part(ws, beyond, rx, N, d, scale, 80, 1000));
    EXPECT_EQ(beyond, last);
    C(rx).isUsed = false;
    EXPECT_FALSE(Calc_Dataset_R1D_Part(ws, none, rx, N, d, scale, 0, P));
    EXPECT_EQ(none, TReal1DArray{1.0});
}

} // namespace
