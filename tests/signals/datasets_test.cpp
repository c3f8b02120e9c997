// The data-set engines: agreement between the sample-by-sample and the particle-by-particle
// engines for every deterministic model, the delay and derivative rules, moving ensembles,
// the vector engine, the derivative passes, and what happens to coils that cannot
// receive.
#include "signals/datasets.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/worker_pool.h"
#include "field/conductor_field.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "particles/motion.h"
#include "signals/receive.h"
#include "signals/sensitivity_list.h"

#include "particle_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace orbweave;
using test::ParticleState;

namespace {

double MaxAbs(const TReal1DArray& a) {
    double m = 0;
    for (double v : a) m = std::max(m, std::fabs(v));
    return m;
}

double MaxAbsDiff(const TReal1DArray& a, const TReal1DArray& b) {
    EXPECT_EQ(a.size(), b.size());
    double m = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

class DatasetTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    TEnsemble& E(int i) { return ws.ensembles[static_cast<std::size_t>(i)]; }

    int AddDriveCoil(const std::string& line, std::int32_t kind, const std::string& current) {
        const int c = AddConductor(ws, line);
        EXPECT_TRUE(SetCurrentSettings(ws, C(c), kind, current));
        return c;
    }
    int AddReceiveCoil(const std::string& line) {
        const int c = AddConductor(ws, line);
        SetReceiveCoil(ws, c, true);
        return c;
    }
    // Particles of `settings` moved to `at`, their parameters set by `tune`, then their
    // model state reset.
    int AddParticles(const std::string& settings, const TPoint3D& at,
                     const std::function<void(TEnsemble&)>& tune = {}) {
        const int e = add_mnp(ws, settings, true);
        set_position_mnp(ws, e, {.tx = at.X, .ty = at.Y, .tz = at.Z});
        if (tune) tune(E(e));
        reset_mnpstate(ws, e);
        return e;
    }
};

// ---------------------------------------------------------------------------------------
// derive_series

TEST(DeriveSeries, ForwardDifferencesWithTheEndRule) {
    struct Case {
        TReal1DArray in;
        int passes;
        TReal1DArray want;
    };
    const Case cases[] = {
        {{1, 4, 9, 16}, 1, {3, 5, 7, 7}},
        {{1, 4, 9, 16}, 2, {2, 2, 0, 0}},
        {{1, 4, 9, 16}, 0, {1, 4, 9, 16}},
        {{1, 4, 9, 16}, -1, {1, 4, 9, 16}},
        {{2, 5}, 1, {3, 3}},
        {{7}, 2, {7}}, // too short for a difference: left as it is
        {{}, 1, {}},
    };
    for (const Case& k : cases) {
        TReal1DArray a = k.in;
        derive_series(a, k.passes);
        EXPECT_EQ(a, k.want) << k.in.size() << " samples, " << k.passes << " passes";
    }
}

TEST(WhiteNoise, AddsLevelTimesAUniformDrawToEveryValue) {
    TReal1DArray a(20000, 5.0);
    AddWhiteNoise(a, 1e6);
    double sum = 0;
    for (double v : a) {
        ASSERT_GE(v, 5.0);
        ASSERT_LT(v, 5.0 + 1e6);
        sum += v - 5.0;
    }
    EXPECT_NEAR(sum / static_cast<double>(a.size()), 0.5e6, 0.02e6) << "mean level/2";
}

// ---------------------------------------------------------------------------------------
// Agreement between the engines

// A drive solenoid with a 25 kHz sine, a receive solenoid beside it and a 6×6×6 cloud of
// particles inside the drive coil, driven well into the non-linear part of the Langevin
// curve.
class EngineAgreementTest : public DatasetTest {
protected:
    int drive = -1, rx = -1, ens = -1;

    void SetUp() override {
        drive = AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
        rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
        ens = AddParticles("CUBOID 6 6 6 2 2 2", {0, 0, 20}, [](TEnsemble& e) {
            e._relax2 = 3;
            e._relax = 2; // model 5's memory, and spread of zeta for 6, 8, 9
            e._brown = 0; // no random kicks: every model is deterministic
            e.initMdir = {1, 0, 0};
            e._spinT1 = 0.05; // ms
            e._spinT2 = 0.02;
        });
    }
};

TEST_F(EngineAgreementTest, SerialParallelAndParticleByParticleGiveTheSameSeries) {
    struct Case {
        const char* name;
        std::uint8_t datacomp;
        std::uint8_t type; // ensemble type: 0 particles, 1 spins
        std::uint8_t datamode;
        std::uint8_t use_sensmap;
        int passes;
    };
    const Case cases[] = {
        {"0 all data", 0, 0, 1, 1, 0},      {"1 coil data", 1, 0, 0, 0, 0},
        {"2 Langevin", 2, 0, 1, 1, 0},      {"3 delta", 3, 0, 0, 2, 1},
        {"4 relax2", 4, 0, 1, 1, 0},        {"5 relax", 5, 0, 1, 1, 2},
        {"6 Langevin-Equ*", 6, 0, 1, 1, 0}, {"7 unit-m", 7, 0, 0, 1, 0},
        {"8 Langevin-equ", 8, 0, 1, 1, 0},  {"9 Langevin-equ2", 9, 0, 1, 1, 1},
        {"spin ensemble", 2, 1, 1, 1, 0},
    };
    constexpr std::int64_t N = 1200, d = 3;
    constexpr double scale = 0.75;
    ASSERT_EQ(E(ens).mnps.size(), 216u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        C(rx).datacomp = k.datacomp;
        C(rx).datamode = k.datamode;
        C(rx).use_sensmap = k.use_sensmap;
        E(ens)._type = k.type;
        const ParticleState start(ws);

        TReal1DArray serial, parallel, r1d;
        Calc_Dataset(ws, serial, rx, N, d, scale, false, k.passes);
        const ParticleState after_serial(ws);
        start.Restore(ws);
        Calc_Dataset(ws, parallel, rx, N, d, scale, true, k.passes);
        const ParticleState after_parallel(ws);
        start.Restore(ws);
        Calc_Dataset_R1D(ws, r1d, rx, N, d, scale, k.passes);
        const ParticleState after_r1d(ws);
        start.Restore(ws);

        ASSERT_EQ(serial.size(), static_cast<std::size_t>(N));
        const double peak = MaxAbs(serial);
        ASSERT_GT(peak, 0) << "the scene must give a signal";
        EXPECT_EQ(serial, parallel) << "slots are summed in list order";
        EXPECT_LE(MaxAbsDiff(serial, r1d), 1e-12 * peak);
        // Every engine advances each particle through the same history.
        EXPECT_TRUE(after_parallel == after_serial);
        EXPECT_TRUE(after_r1d == after_serial);
        EXPECT_FALSE(after_serial == start) << "the run advances the particles";
    }
}

// Without motion the sample engine may go particle by particle through stretches of
// samples; with motion it must go sample by sample. An ensemble that "moves" by zero steps
// takes the second form through the same states, so the two forms must agree to the bit.
TEST_F(DatasetTest, SampleEngineGivesTheSameBitsParticleMajorAndSampleMajor) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    AddDriveCoil("Solenoid 32 30 2 0 4", kCurrentDC, "4");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    const int e = AddParticles("CUBOID 2 2 2 3 3 3", {0, 1, 20}, [](TEnsemble& en) {
        en._relax2 = 3;
        en._relax = 1.5;
        en._brown = 0;
        en.initMdir = {0.6, 0, 0.8};
    });
    constexpr std::int64_t N = 300, d = 2;
    for (int model = 0; model <= 10; ++model) {
        SCOPED_TRACE(model);
        C(rx).datacomp = static_cast<std::uint8_t>(model % 10);
        E(e)._type = model == 10 ? 1 : 0; // the last round: a spin ensemble
        const ParticleState start(ws);
        TReal1DArray forms[4];
        for (int f = 0; f < 4; ++f) {
            const bool parallel = f % 2 == 1;
            const bool moving = f >= 2;
            E(e).autoupdate = moving;
            set_moving_speed(ws, e, "0 0 0 0 0 0 0 0 0");
            SetEnsembleMoving(ws, e, moving);
            start.Restore(ws);
            Calc_Dataset(ws, forms[f], rx, N, d, 2.0, parallel, 0);
        }
        ASSERT_GT(MaxAbs(forms[0]), 0);
        EXPECT_EQ(forms[1], forms[0]) << "parallel, particle-major";
        EXPECT_EQ(forms[2], forms[0]) << "serial, sample-major";
        EXPECT_EQ(forms[3], forms[0]) << "parallel, sample-major";
    }
}

// The particle-by-particle sum is cut into blocks of entries and stretches of samples;
// neither the number of workers nor the stretches may change the result.
TEST_F(DatasetTest, ParticleByParticleSumDoesNotDependOnWorkersOrStretches) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    AddParticles("CUBOID 8 8 4 2 2 2", {0, 0, 20}, [](TEnsemble& e) {
        e._relax2 = 4;
        e.initMdir = {0, 0, 1};
    });
    C(rx).datacomp = kModelRelax2; // a model with memory across the stretches
    // 256 entries: 256 partial series beside 2 table rows per sample.
    const std::int64_t stretch =
        static_cast<std::int64_t>(kRunTableBudget / sizeof(double) / (256 + 2));
    const std::int64_t N = stretch + 500, d = 1;
    const ParticleState start(ws);

    WorkerPool& pool = GetWorkerPool();
    const int saved = pool.MaxWorkers();
    TReal1DArray one, many, serial;
    pool.SetMaxWorkers(1);
    Calc_Dataset_R1D(ws, one, rx, N, d, 1.0, 0);
    pool.SetMaxWorkers(std::max(saved, 2));
    start.Restore(ws);
    Calc_Dataset_R1D(ws, many, rx, N, d, 1.0, 0);
    pool.SetMaxWorkers(saved);
    start.Restore(ws);
    Calc_Dataset(ws, serial, rx, N, d, 1.0, false, 0);

    EXPECT_EQ(one, many);
    EXPECT_LE(MaxAbsDiff(serial, many), 1e-12 * MaxAbs(serial));
}

// ---------------------------------------------------------------------------------------
// Delay, scaling and the "first derivative" mode

// One particle beside a wire; model 1 with "no sensmap" returns |B| itself, so every
// stored value shows which waveform index was used.
TEST_F(DatasetTest, DelayShiftsTheWaveformAndTheDerivativeStartsFromZero) {
    struct Case {
        const char* name;
        std::int32_t kind;
        const char* current;
        std::int64_t delay;
        std::uint8_t datamode;
        std::vector<double> want; // × |unit field| (× SR in datamode 1)
    };
    const Case cases[] = {
        // N = 5, d = 2: indices -2 … 4 computed, 0 … 4 stored.
        {"stored indices", kCurrentFormula, "x+10", 2, 0, {10, 11, 12, 13, 14}},
        // the first stored difference is to index -1
        {"difference to index -1", kCurrentFormula, "x+10", 2, 1, {1, 1, 1, 1, 1}},
        {"constant, no delay", kCurrentDC, "3", 0, 1, {3, 0, 0, 0, 0}},
        {"constant, delay 1", kCurrentDC, "3", 1, 1, {0, 0, 0, 0, 0}},
    };
    const int drive = AddDriveCoil("Wire 4 20", kCurrentDC, "1");
    const int rx = AddReceiveCoil("Solenoid 16 30 1 0 0");
    const int e = AddParticles("CUSTOM 1 0 0 0", {0, 7, 3});
    C(rx).datacomp = kModelCoilData;
    C(rx).use_sensmap = kNoSensMap;
    const double unit = Length(ConductorField(ws, drive, E(e).mnps[0].ppos, true));
    ASSERT_GT(unit, 0);
    const double sr = ws.settings.SR;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(SetCurrentSettings(ws, C(drive), k.kind, k.current));
        C(rx).datamode = k.datamode;
        TReal1DArray serial, r1d;
        Calc_Dataset(ws, serial, rx, 5, k.delay, 1.0, false, 0);
        const double last_current = C(drive).current;
        Calc_Dataset_R1D(ws, r1d, rx, 5, k.delay, 1.0, 0);
        ASSERT_EQ(serial.size(), 5u);
        ASSERT_EQ(r1d.size(), 5u);
        const double per = unit * (k.datamode == 1 ? sr : 1);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(serial[i], k.want[i] * per, 1e-12 * 20 * per) << i;
            EXPECT_NEAR(r1d[i], k.want[i] * per, 1e-12 * 20 * per) << i;
        }
        // The sample engine leaves every conductor at the last sample's current.
        EXPECT_EQ(last_current, CurrentValue(ws, C(drive), 4, 0));
        EXPECT_EQ(C(rx).current, 0.0);
    }
}

TEST_F(DatasetTest, ScalingMultipliesTheSeries) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "10 25000 30");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    AddParticles("CUBOID 2 2 2 3 3 3", {0, 0, 20});
    C(rx).datacomp = kModelLangevin;
    TReal1DArray one, three;
    Calc_Dataset_R1D(ws, one, rx, 300, 1, 1.0, 1);
    Calc_Dataset_R1D(ws, three, rx, 300, 1, -3.0, 1);
    ASSERT_GT(MaxAbs(one), 0);
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_NEAR(three[i], -3 * one[i], 1e-12 * MaxAbs(one));
}

// ---------------------------------------------------------------------------------------
// Moving ensembles

// A particle moving 1 mm along z per update: the sample engine updates it before every
// sample (so sample n sees it at its (n+1)-th position); the particle-by-particle engines
// leave it where it is.
TEST_F(DatasetTest, SampleEngineMovesEnsemblesEverySample) {
    const int drive = AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentDC, "5");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    const int e = AddParticles("CUSTOM 1 0 0 0", {0, 2, 5});
    E(e).autoupdate = true;
    set_moving_speed(ws, e, "0 0 1 0 0 0 0 0 0");
    SetEnsembleMoving(ws, e, true);
    C(rx).datacomp = kModelCoilData;
    C(rx).use_sensmap = kSensMap;
    C(rx).datamode = 0;
    constexpr std::int64_t N = 6, d = 2;
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        const double z0 = E(e).mnps[0].ppos.Z;
        TReal1DArray out;
        Calc_Dataset(ws, out, rx, N, d, 1.0, parallel, 0);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(N));
        for (std::int64_t i = 0; i < N; ++i) {
            const TPoint3D at{0, 2, z0 + static_cast<double>(i + d + 1)};
            const TPoint3D B = ConductorField(ws, drive, at, true) * 5.0;
            const TPoint3D s = ConductorField(ws, rx, at, true);
            const double want = DotProduct(B, s); // |B| (U·ŝ) |s|
            EXPECT_NEAR(out[static_cast<std::size_t>(i)], want, 1e-9 * std::fabs(want)) << i;
        }
        EXPECT_DOUBLE_EQ(E(e).mnps[0].ppos.Z, z0 + N + d);
        ASSERT_EQ(C(rx).sensmap.size(), 1u);
        EXPECT_EQ(C(rx).sensmap[0].pos, E(e).mnps[0].ppos) << "the list follows the particle";
    }
    const TPoint3D before = E(e).mnps[0].ppos;
    TReal1DArray out;
    Calc_Dataset_R1D(ws, out, rx, N, d, 1.0, 0);
    std::vector<TPoint1DArray> vectors;
    Calc_Dataset_V1D(ws, vectors, rx, N, d, 1.0);
    EXPECT_EQ(E(e).mnps[0].ppos, before);
}

TEST_F(DatasetTest, SampleEngineShowsItsProgress) {
    AddDriveCoil("Wire 4 20", kCurrentDC, "1");
    const int rx = AddReceiveCoil("Wire 4 20");
    TReal1DArray out;
    Calc_Dataset(ws, out, rx, 1000, 0, 1.0, false, 0);
    // Shown whenever more than 1000/100 samples have passed: at 11, 22, … 990.
    ASSERT_EQ(host.progress.size(), 90u);
    EXPECT_TRUE(host.progress[0].show);
    EXPECT_EQ(host.progress[0].title, "generate_data");
    EXPECT_EQ(host.progress[0].text, "progress: 1,10 %");
    EXPECT_EQ(host.progress.back().text, "progress: 99,00 %");
}

// ---------------------------------------------------------------------------------------
// The vector engine

TEST_F(DatasetTest, VectorSeriesAreTheMagnetizationOfEachEntry) {
    const int drive = AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    const int e = AddParticles("CUBOID 3 1 1 4 4 4", {0, 3, 18});
    constexpr std::int64_t N = 400, d = 2;
    constexpr double scale = 0.5;
    C(rx).datacomp = kModelLangevin;
    C(rx).use_sensmap = kSensMap;
    C(rx).datamode = 1; // applies to scalars only
    const ParticleState start(ws);

    std::vector<TPoint1DArray> vectors;
    Calc_Dataset_V1D(ws, vectors, rx, N, d, scale);
    ASSERT_EQ(vectors.size(), 3u);
    start.Restore(ws);
    C(rx).datamode = 0;
    TReal1DArray scalar;
    Calc_Dataset(ws, scalar, rx, N, d, scale, false, 0);
    // By reciprocity the scalar signal is Σ M·(dir l) over the entries.
    const std::vector<TElement2>& sens = C(rx).sensmap;
    for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < 3; ++k)
            sum += DotProduct(vectors[k][i], sens[k].dir) * sens[k].l;
        EXPECT_NEAR(sum, scalar[i], 1e-12 * MaxAbs(scalar)) << i;
    }

    // "coildata only": the vectors are the applied field, scaled.
    C(rx).datacomp = kModelCoilData;
    Calc_Dataset_V1D(ws, vectors, rx, N, d, scale);
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(vectors[k].size(), static_cast<std::size_t>(N));
        const TPoint3D unit = ConductorField(ws, drive, E(e).mnps[k].ppos, true);
        for (const std::int64_t i : {std::int64_t{0}, std::int64_t{7}, N - 1}) {
            const TPoint3D want = unit * CurrentValue(ws, C(drive), i, 0) * scale;
            const TPoint3D got = vectors[k][static_cast<std::size_t>(i)];
            EXPECT_NEAR(Length(got - want), 0, 1e-12 * Length(unit) * 20) << k << " " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Coils that cannot receive, empty lists, a zero sampling rate

TEST_F(DatasetTest, ConductorThatIsNotAUsedReceiveCoilYieldsNothingAndChangesNothing) {
    struct Case {
        const char* name;
        bool receive, used;
        int index_offset; // 0: the conductor itself; else an index outside the list
    };
    const Case cases[] = {
        {"drive coil", false, true, 0},
        {"unused receive coil", true, false, 0},
        {"index past the list", true, true, 100},
        {"negative index", true, true, -101},
    };
    const int drive = AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    const int c = AddConductor(ws, "Solenoid 32 25 5 0 4");
    AddParticles("CUBOID 2 2 2 2 2 2", {0, 0, 20});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        C(c).isRX = k.receive;
        C(c).isUsed = k.used;
        C(c).modechanged = true;
        C(c).RXvalue = C(c).indvalue = C(c).indvalue_last = 42;
        C(drive).current = 17;
        host.progress.clear();
        const ParticleState before(ws);
        const int coil = c + k.index_offset;

        TReal1DArray a{7, 7}, b{8}, z;
        std::vector<TPoint1DArray> v(1, TPoint1DArray(2));
        Calc_Dataset(ws, a, coil, 10, 1, 1.0, false, 0);
        Calc_Dataset(ws, z, coil, 10, 1, 1.0, true, 0);
        Calc_Dataset_R1D(ws, b, coil, 10, 1, 1.0, 0);
        Calc_Dataset_V1D(ws, v, coil, 10, 1, 1.0);
        calc_rx_live(ws, coil);
        if (k.index_offset == 0) UpdateReceiveCoils(ws);

        EXPECT_EQ(a, (TReal1DArray{7, 7}));
        EXPECT_EQ(b, (TReal1DArray{8}));
        EXPECT_TRUE(z.empty());
        EXPECT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].size(), 2u);
        EXPECT_TRUE(C(c).sensmap.empty());
        EXPECT_TRUE(C(c).modechanged) << "the list is not even built";
        EXPECT_EQ(C(c).RXvalue, 42);
        EXPECT_EQ(C(c).indvalue, 42);
        EXPECT_EQ(C(c).indvalue_last, 42);
        EXPECT_EQ(C(drive).current, 17) << "no run touched the currents";
        EXPECT_TRUE(ParticleState(ws) == before);
        EXPECT_TRUE(host.progress.empty());
    }
}

TEST_F(DatasetTest, EmptyListGivesZerosFromTheSampleEngineAndNothingFromTheOthers) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentSine, "20 25000 0");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    const int e = AddParticles("CUBOID 2 2 2 2 2 2", {0, 0, 20});
    SetEnsemblesUsed(ws, std::vector<int>{e}, false); // the only ensemble is not used
    for (const bool parallel : {false, true}) {
        TReal1DArray out{1, 2, 3};
        Calc_Dataset(ws, out, rx, 50, 2, 1.0, parallel, 1);
        EXPECT_EQ(out, TReal1DArray(50, 0.0));
    }
    EXPECT_TRUE(C(rx).sensmap.empty());
    EXPECT_FALSE(C(rx).modechanged) << "the (empty) list was built";
    TReal1DArray r1d;
    std::vector<TPoint1DArray> v1d;
    Calc_Dataset_R1D(ws, r1d, rx, 50, 2, 1.0, 1);
    Calc_Dataset_V1D(ws, v1d, rx, 50, 2, 1.0);
    EXPECT_TRUE(r1d.empty());
    EXPECT_TRUE(v1d.empty());
}

TEST_F(DatasetTest, ZeroSamplingRateFailsTheDerivativeMode) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentDC, "1");
    const int rx = AddReceiveCoil("Solenoid 32 25 5 0 4");
    AddParticles("CUSTOM 1 0 0 20", {0, 0, 0});
    C(rx).datacomp = kModelLangevin;
    C(rx).datamode = 1;
    ws.settings.SR = 0;
    TReal1DArray out;
    EXPECT_THROW(Calc_Dataset(ws, out, rx, 10, 1, 1.0, false, 0), MathError);
    EXPECT_THROW(Calc_Dataset_R1D(ws, out, rx, 10, 1, 1.0, 0), MathError);
    EXPECT_THROW(calc_rx_live(ws, rx), MathError);
    C(rx).datamode = 0; // the Langevin model itself does not divide by SR
    EXPECT_NO_THROW(Calc_Dataset_R1D(ws, out, rx, 10, 1, 1.0, 0));
    EXPECT_EQ(out.size(), 10u);
}

// A particle on the axis of a straight wire receive coil sees no coil field: l = 0, so it
// contributes 0 with "sensmap" and +m with "just sgn" (the sign of a zero product is +).
TEST_F(DatasetTest, ParticleWhereTheCoilHasNoFieldContributesByTheSensMapMode) {
    AddDriveCoil("Solenoid 32 20 10 0 4", kCurrentDC, "10");
    const int rx = AddReceiveCoil("Wire 4 20"); // along x, from -10 to 10
    AddParticles("CUSTOM 1 0 0 0", {30, 0, 0});
    C(rx).datacomp = kModelDelta; // m = b, whatever the field
    C(rx).datamode = 0;
    build_sensmap(ws, rx);
    ASSERT_EQ(C(rx).sensmap.size(), 1u);
    EXPECT_EQ(C(rx).sensmap[0].l, 0.0);
    EXPECT_EQ(C(rx).sensmap[0].dir, (TPoint3D{}));
    const double b = ws.ensembles[0].__MSatC;
    const struct {
        std::uint8_t mode;
        double want;
    } cases[] = {{kSensMap, 0.0}, {kJustSign, b}, {kNoSensMap, b}};
    for (const auto& k : cases) {
        C(rx).use_sensmap = k.mode;
        TReal1DArray out;
        Calc_Dataset(ws, out, rx, 3, 0, 1.0, false, 0);
        EXPECT_EQ(out, TReal1DArray(3, k.want)) << int(k.mode);
    }
}

} // namespace
