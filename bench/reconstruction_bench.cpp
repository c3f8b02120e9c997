// The Kaczmarz reconstruction: sweeps over a dense rows × voxels matrix of random values
// (the cost does not depend on the values). Items are matrix entries visited (rows ×
// voxels × sweeps); the target is 10 sweeps over 2000 × 2500 in under a second.
// BM_KaczmarzReco is the solve `orbweave-cli reco` makes: 2000 selected complex
// frequencies are 4000 real rows, with row-energy weighting over the pairs, a random row
// order and the residual after every sweep (one more pass over the matrix per sweep, not
// counted in the items).
#include "systemmatrix/reconstruction.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace orbweave;

namespace {

void BM_Kaczmarz(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0)),
               voxels = static_cast<std::size_t>(state.range(1));
    const std::int64_t sweeps = state.range(2);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> value(-1, 1);
    TReal2DArray S(rows, voxels);
    for (double& v : S.flat()) v = value(gen);
    TReal1DArray u(rows);
    for (double& v : u) v = value(gen);
    for (auto _ : state) {
        const KaczmarzResult r =
            SolveKaczmarz(S, u, {.iterations = sweeps, .lambda = 0.01, .nonnegative = true});
        benchmark::DoNotOptimize(r.c.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows * voxels) * sweeps);
}
BENCHMARK(BM_Kaczmarz)
    ->Args({2000, 2500, 10})
    ->Args({1634, 576, 20})
    ->Unit(benchmark::kMillisecond);

void BM_KaczmarzReco(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0)),
               voxels = static_cast<std::size_t>(state.range(1));
    const std::int64_t sweeps = state.range(2);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> value(-1, 1);
    TReal2DArray S(rows, voxels);
    for (double& v : S.flat()) v = value(gen);
    TReal1DArray u(rows);
    for (double& v : u) v = value(gen);
    KaczmarzOptions o{.iterations = sweeps, .lambda = 0.001, .nonnegative = true};
    o.weighting = KaczmarzOptions::Weighting::Energy;
    o.row_group = 2;
    o.random_order = true;
    o.seed = 3;
    o.residual_per_sweep = true;
    for (auto _ : state) {
        const KaczmarzResult r = SolveKaczmarz(S, u, o);
        benchmark::DoNotOptimize(r.c.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows * voxels) * sweeps);
}
BENCHMARK(BM_KaczmarzReco)->Args({4000, 2500, 10})->Unit(benchmark::kMillisecond);

} // namespace
