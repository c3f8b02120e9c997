// The models that draw random directions (6 to 9) in the data-set engines that run on the
// worker pool: every block of entries, or entry, walks the direction table on its own, so
// the draws follow from the seed and the run alone.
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

#include "particle_state.h"
#include "scanner_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

using namespace orbweave;
using test::MaxAbs;
using test::ParticleState;

namespace {

class DirectionDrawTest : public test::ScannerFixture {};

// The models that draw random directions: in the particle-by-particle engines every block
// of entries (in the sample engine's parallel form every entry) walks the direction table
// on its own from the shared counter's position, so a run from the same position gives
// the same bits with one worker and with two, the
// shared counter ends moved on by every draw, and two workers are not slower than one (one
// shared counter made them contend and run 2,5 times slower).
TEST_F(DirectionDrawTest, RandomDirectionModelsDrawTheSameWithAnyWorkerCount) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    AddParticles("CUBOID 6 6 6 2 2 2", {0, 0, 20}, [](TEnsemble& e) {
        e._relax2 = 3;
        e._relax = 1;
        e._brown = 2000; // strong random kicks
        e._zetainv = 1e-3;
        e.initMdir = {1, 0, 0};
    });
    WorkerPool& pool = GetWorkerPool();
    const int saved = pool.MaxWorkers();
    constexpr std::int64_t N = 250, d = 1;
    const ParticleState start(ws);
    const std::int64_t kStart = 4242;
    // The run from the counter position `from` with `workers` workers: its series and the
    // counter's position after it.
    // `sample_engine`: the sample engine's parallel form ("mt (variante 1)") instead.
    auto run = [&](int workers, std::int64_t from, bool sample_engine = false) {
        pool.SetMaxWorkers(workers);
        start.Restore(ws);
        SetDirectionDrawPosition(from);
        TReal1DArray out;
        if (sample_engine)
            Calc_Dataset(ws, out, rx, N, d, 1.0, true, 0);
        else
            Calc_Dataset_R1D(ws, out, rx, N, d, 1.0, 0);
        return std::pair{out, DirectionDrawPosition()};
    };
    for (const std::uint8_t model :
         {kModelLangevinEqStar, kModelUnitBrown, kModelLangevinEq, kModelLangevinEq2}) {
        SCOPED_TRACE(int(model));
        C(rx).datacomp = model;
        const auto one = run(1, kStart);
        const auto two = run(2, kStart);
        const auto again = run(2, kStart);
        ASSERT_GT(MaxAbs(one.first), 0);
        EXPECT_EQ(two.first, one.first);
        EXPECT_EQ(again.first, one.first);
        // Every particle draws once per sub-particle and sample (model 7: once per sample).
        const std::int64_t per_sample = model == kModelUnitBrown ? 1 : 3;
        const auto particles = static_cast<std::int64_t>(E(0).mnps.size());
        EXPECT_EQ(one.second, kStart + particles * per_sample * (N + d));
        EXPECT_EQ(two.second, one.second);
        EXPECT_NE(run(2, kStart + 1).first, one.first) << "the draws reach the series";
        // Draws of other users of the shared walk while the run goes on cannot reach it
        // either: the run reads the shared position once, at its start, and then walks its
        // own streams. (A check with a thread drawing beside the run cannot tell draws made
        // before the run read the position from draws made during the run, so it is not
        // made here.)
        // The sample engine in parallel: every entry its own walk, the same bits on any
        // worker count, and the counter moved on by the same draws.
        const auto mt_one = run(1, kStart, true);
        const auto mt_two = run(2, kStart, true);
        EXPECT_EQ(mt_two.first, mt_one.first);
        EXPECT_EQ(mt_two.second, one.second);
    }
    // Two workers against one on model 6: the processor time of the whole process (every
    // worker), the least of three runs each. With one shared counter the workers' draws
    // fought over its cache line and two workers took far longer; processor time, unlike
    // wall time, does not depend on what else the machine runs.
    C(rx).datacomp = kModelLangevinEqStar;
    auto least = [&](int workers) {
        double best = 1e300;
        for (int i = 0; i < 3; ++i) {
            const std::clock_t c0 = std::clock();
            run(workers, kStart);
            best = std::min(best, static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        }
        return best;
    };
    const double t1 = least(1), t2 = least(2);
    pool.SetMaxWorkers(saved);
    EXPECT_LT(t2, 1.3 * t1) << "one worker " << t1 << " s of processor time, two " << t2 << " s";
}

// A rank of an MPI run computes a range of the entries: each entry walks the direction
// table where it walks in the whole run (keyed by its place among all entries), so the
// ranges' partial series add up to the whole run's series. With walks keyed by the place
// inside the range, the second range drew what the first one drew.
TEST_F(DirectionDrawTest, RangesOfEntriesDrawAsTheWholeRunDoes) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    AddParticles("CUBOID 4 4 4 2 2 2", {0, 0, 20}, [](TEnsemble& e) {
        e._relax2 = 3;
        e._relax = 1;
        e._brown = 2000;
        e._zetainv = 1e-3;
        e.initMdir = {1, 0, 0};
    });
    constexpr std::int64_t N = 200, d = 1, kStart = 777;
    const ParticleState start(ws);
    const auto entries = static_cast<std::int64_t>(E(0).mnps.size());
    auto part = [&](std::int64_t first, std::int64_t last) {
        start.Restore(ws);
        SetDirectionDrawPosition(kStart);
        TReal1DArray sum;
        EXPECT_TRUE(Calc_Dataset_R1D_Part(ws, sum, rx, N, d, 1.0, first, last));
        return sum;
    };
    for (const std::uint8_t model :
         {kModelLangevinEqStar, kModelUnitBrown, kModelLangevinEq, kModelLangevinEq2}) {
        SCOPED_TRACE(int(model));
        C(rx).datacomp = model;
        const TReal1DArray whole = part(0, entries);
        const TReal1DArray a = part(0, entries / 3), b = part(entries / 3, entries);
        ASSERT_EQ(a.size(), whole.size());
        ASSERT_EQ(b.size(), whole.size());
        const double scale = MaxAbs(whole);
        ASSERT_GT(scale, 0);
        for (std::size_t j = 0; j < whole.size(); ++j)
            ASSERT_NEAR(a[j] + b[j], whole[j], 1e-12 * scale) << "sample " << j;
    }
}

} // namespace
