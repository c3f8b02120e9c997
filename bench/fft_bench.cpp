// Real transforms of long series, as every data-set spectrum and system-matrix column
// takes them: the transform in use (FFTW, estimated plans shared by the threads) and the
// reference (ALGLIB). Items are transforms.
#include "core/fft.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace orbweave;

namespace {

TReal1DArray Series(std::size_t n) {
    TReal1DArray a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = std::sin(0.001 * double(i)) + 0.3 * std::cos(0.37 * double(i));
    return a;
}

template <TComplex1DArray (*Transform)(const TReal1DArray&)>
void BM_Transform(benchmark::State& state) {
    const TReal1DArray a = Series(static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(Transform(a)); // the plan is made outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(Transform(a));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Transform<FFTR1D>)
    ->Name("BM_FFT/fftw")
    ->Arg(16320)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform<FFTR1DReference>)
    ->Name("BM_FFT/reference")
    ->Arg(16320)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
