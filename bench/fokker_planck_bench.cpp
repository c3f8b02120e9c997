// One particle's Fokker–Planck relaxation over 10000 samples of a 25 kHz, 12 mT drive
// sampled at 2,5 MHz (25 nm core), items = samples. Arguments: the expansion degree.
//   FokkerPlanckAxial/Brownian, /Neel: a 1-D drive (order-0 coefficients only);
//   FokkerPlanck2D/Brownian: a 2-D drive (25 kHz along x, 24,5 kHz along y), the full
//   (N + 1)² coefficients.
#include "particles/fokker_planck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace orbweave;

namespace {

constexpr std::size_t kSamples = 10000;
constexpr double kRate = 2.5e6;

std::vector<TPoint3D> Drive(bool twoD) {
    std::vector<TPoint3D> B(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double x = 0.012 * std::sin(2 * std::numbers::pi * 25e3 * t);
        if (twoD)
            B[i] = {x, 0.012 * std::sin(2 * std::numbers::pi * 24.5e3 * t), 0};
        else
            B[i] = {0, 0, x};
    }
    return B;
}

void Run(benchmark::State& state, RelaxationModel model, bool twoD, std::size_t samples) {
    RelaxationParameters p;
    p.model = model;
    p.coreDiameterNm = 25;
    p.degree = static_cast<int>(state.range(0));
    std::vector<TPoint3D> B = Drive(twoD);
    B.resize(samples);
    RelaxationResponse(B, kRate, p); // the operator matrices are built once per degree
    for (auto _ : state) {
        std::vector<TPoint3D> m = RelaxationResponse(B, kRate, p);
        benchmark::DoNotOptimize(m.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

void BM_FokkerPlanckAxialBrownian(benchmark::State& state) {
    Run(state, RelaxationModel::Brownian, false, kSamples);
}
void BM_FokkerPlanckAxialNeel(benchmark::State& state) {
    Run(state, RelaxationModel::Neel, false, kSamples);
}
// 500 samples of the 2-D drive keep one iteration short.
void BM_FokkerPlanck2DBrownian(benchmark::State& state) {
    Run(state, RelaxationModel::Brownian, true, 500);
}

} // namespace

BENCHMARK(BM_FokkerPlanckAxialBrownian)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FokkerPlanckAxialNeel)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FokkerPlanck2DBrownian)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
