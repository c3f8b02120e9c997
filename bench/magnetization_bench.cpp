// Particle models over a whole run as the per-particle data-set engine calls them: one
// particle, three driving conductors, 200000 samples per iteration.
#include "app/host.h"
#include "core/random.h"
#include "model/workspace.h"
#include "particles/langevin.h"
#include "particles/magnetization.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace orbweave;

namespace {

constexpr std::int64_t kSamples = 200000;

// Builds a workspace with one ensemble of a single particle and three conductors; Run then times
// ParticleSeries over the whole run of kSamples samples.
struct SeriesBench {
    RecordingHost host;
    Workspace ws{host};
    TReal2DArray currents{3, kSamples};
    std::vector<std::int32_t> driving{0, 1, 2};
    TReal1DArray out;

    // relax2 is stored in the ensemble as _relax2. reset_mnpstate runs only after the per-particle
    // arrays are sized to one particle and the start direction is set.
    explicit SeriesBench(std::int32_t relax2) {
        TEnsemble& e = ws.ensembles.emplace_back();
        e._relax2 = relax2;
        e.initMdir = {1, 0, 0};
        e.mnps.resize(1);
        e.MFA.data.resize(1);
        e.lastMPPI.resize(1);
        e.weightpattern.assign(1, 1.0);
        e.MFA.cond_count = 3;
        // Three vectors, one per driving conductor, matching cond_count, the three rows of
        // currents and the three indices in driving.
        e.MFA.cond_inf = {{2000, 0, 0}, {0, 1500, 0}, {0, 0, 1000}};
        reset_mnpstate(ws, 0);
        for (std::int64_t n = 0; n < kSamples; ++n) {
            // Samples are 1 µs apart, so the 25 kHz row repeats every 40 samples (1e6 / 25000),
            // and the 200000 samples span 0.2 s.
            const double t = static_cast<double>(n) * 1e-6;
            currents[0][static_cast<std::size_t>(n)] = std::sin(2 * kPi * 25000 * t);
            currents[1][static_cast<std::size_t>(n)] = std::sin(2 * kPi * 24000 * t);
            currents[2][static_cast<std::size_t>(n)] = std::sin(2 * kPi * 26000 * t);
        }
        // Called once here, so building the table stays outside the timed loop.
        EnsureDirectionTable();
    }

    void Run(benchmark::State& state, std::uint8_t datacomp, bool block = false) {
        SeriesRequest req;
        req.block = block;
        req.rx = {datacomp, kSensMap};
        req.sdir = {1, 0, 0};
        req.slen = 1;
        req.size = kSamples;
        // Each iteration recomputes the whole series into out. Items count samples, not
        // conductor-sample pairs.
        for (auto _ : state) {
            ParticleSeries(ws, req, currents, driving, out);
            benchmark::DoNotOptimize(out.data());
        }
        state.SetItemsProcessed(state.iterations() * kSamples);
    }
};

// range(0): high precision; range(1): blocks of samples (SeriesRequest::block, which
// the high precision ignores).
void BM_SeriesLangevin3Conductors(benchmark::State& state) {
    SeriesBench b(5);
    // The precision flag lives in the workspace and is set before Run, so it applies to every
    // timed iteration.
    b.ws.highprec_langevin = state.range(0) != 0;
    b.Run(state, kModelLangevin, state.range(1) != 0);
}
BENCHMARK(BM_SeriesLangevin3Conductors)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_SeriesLangevinEquation(benchmark::State& state) {
    // range(0) becomes the ensemble's relax2 setting.
    SeriesBench b(static_cast<std::int32_t>(state.range(0)));
    b.Run(state, kModelLangevinEqStar);
}
BENCHMARK(BM_SeriesLangevinEquation)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_SeriesRelax2(benchmark::State& state) {
    SeriesBench b(5);
    b.Run(state, kModelRelax2);
}
BENCHMARK(BM_SeriesRelax2)->Unit(benchmark::kMillisecond);

// Arguments cycling through 0.001 … 30 (the range the models meet).
void BM_Langevin(benchmark::State& state) {
    const bool hp = state.range(0) != 0;
    std::vector<double> xs(1024);
    for (std::size_t i = 0; i < xs.size(); ++i)
        xs[i] = 0.001 * std::pow(30000.0, static_cast<double>(i) / 1023);
    std::size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        // Masking with 1023 keeps the ever-growing i inside the 1024 values, because 1024 is a
        // power of two.
        sum += Langevin(xs[i++ & 1023], hp);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Langevin)->Arg(0)->Arg(1);

// The same arguments through the SIMD form, 1024 values per call.
void BM_LangevinBlock(benchmark::State& state) {
    std::vector<double> xs(1024), out(1024);
    for (std::size_t i = 0; i < xs.size(); ++i)
        xs[i] = 0.001 * std::pow(30000.0, static_cast<double>(i) / 1023);
    for (auto _ : state) {
        LangevinBlock(xs.data(), out.data(), xs.size());
        benchmark::DoNotOptimize(out.data());
    }
    // One item per value, so 1024 items per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(xs.size()));
}
BENCHMARK(BM_LangevinBlock);

} // namespace
