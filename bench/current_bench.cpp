// Current of one conductor per sample, as the tick and the data-set runs ask for it: one
// benchmark per group of waveform kinds, and the formula kinds against their compiled form,
// through the per-thread cache and through CurrentEvaluator.
#include "app/host.h"
#include "conductors/current.h"
#include "core/formula.h"
#include "model/workspace.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

struct Bench {
    RecordingHost host;
    Workspace ws{host};
};

// Samples per benchmark iteration; sample indices run up to ten seconds at 1 MHz so the
// sines see large arguments as well.
constexpr std::int64_t kBatch = 1000;
constexpr std::int64_t kSpan = 10000000;

void RunKind(benchmark::State& state, int kind, const char* text) {
    Bench b;
    TConductor c;
    if (kind == kCurrentData) {
        c.current_settings = kCurrentData;
        c.current_data.resize(4096);
        for (std::size_t i = 0; i < c.current_data.size(); ++i)
            c.current_data[i] = static_cast<double>(i % 17);
    } else {
        SetCurrentSettings(b.ws, c, kind, text);
    }
    state.SetLabel(text);
    std::int64_t t = 0;
    for (auto _ : state) {
        double sum = 0;
        for (std::int64_t i = 0; i < kBatch; ++i) sum += CurrentValue(b.ws, c, t + i, 0);
        benchmark::DoNotOptimize(sum);
        t = (t + kBatch) % kSpan;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CurrentDC(benchmark::State& state) {
    RunKind(state, kCurrentDC, "2,5");
}
void BM_CurrentSine(benchmark::State& state) {
    RunKind(state, kCurrentSine, "10 1050 45");
}
void BM_CurrentSineSum(benchmark::State& state) {
    RunKind(state, kCurrentSineSum, "10 12345 0 5 100 0");
}
void BM_CurrentSineProduct(benchmark::State& state) {
    RunKind(state, kCurrentSineProduct, "10 12345 0 5 100 0");
}
void BM_CurrentRect(benchmark::State& state) {
    RunKind(state, kCurrentRect, "1 100 50 100 1");
}
void BM_CurrentSmoothRect(benchmark::State& state) {
    RunKind(state, kCurrentSmoothRect, "2 100 200 100 0 15");
}
void BM_CurrentData(benchmark::State& state) {
    RunKind(state, kCurrentData, "4096 values");
}
void BM_CurrentFormula(benchmark::State& state) {
    RunKind(state, kCurrentFormula, "2*si_(360/SR*100*x+45)");
}
void BM_CurrentSequence(benchmark::State& state) {
    RunKind(state, kCurrentSequence,
            "0:2000000:x/1000000;2000001:6000000:si_(360/SR*100*x);6000001:9999999:0,5");
}

// The formula of the kind-4 benchmark evaluated straight from its compiled form: the
// lower bound for the formula kinds.
void BM_CurrentFormulaCompiledBaseline(benchmark::State& state) {
    Bench b;
    const CompiledFormula form("2*si_(360/SR*100*x+45)");
    const std::int32_t SR = b.ws.settings.SR;
    std::int64_t t = 0;
    for (auto _ : state) {
        double sum = 0;
        for (std::int64_t i = 0; i < kBatch; ++i) {
            const double x = static_cast<double>(t + i);
            sum += form.Evaluate(x, x, SR, SR);
        }
        benchmark::DoNotOptimize(sum);
        t = (t + kBatch) % kSpan;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The tick's pattern: every conductor once per sample, n conductors with n different
// formulas. Beyond the per-thread cache's slots every call compiles its formula afresh.
void BM_CurrentFormulaInterleaved(benchmark::State& state) {
    Bench b;
    const int n = static_cast<int>(state.range(0));
    b.ws.conductors.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        SetCurrentSettings(b.ws, b.ws.conductors[static_cast<std::size_t>(k)], kCurrentFormula,
                           "2*si_(360/SR*" + std::to_string(100 + k) + "*x+45)");
    }
    std::int64_t t = 0;
    for (auto _ : state) {
        double sum = 0;
        for (const TConductor& c : b.ws.conductors) sum += CurrentValue(b.ws, c, t, 0);
        benchmark::DoNotOptimize(sum);
        t = (t + 1) % kSpan;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same through one CurrentEvaluator per conductor, as a data-set run would hold them.
void BM_CurrentFormulaInterleavedEvaluator(benchmark::State& state) {
    Bench b;
    const int n = static_cast<int>(state.range(0));
    b.ws.conductors.resize(static_cast<std::size_t>(n));
    std::vector<CurrentEvaluator> evaluators;
    for (int k = 0; k < n; ++k) {
        SetCurrentSettings(b.ws, b.ws.conductors[static_cast<std::size_t>(k)], kCurrentFormula,
                           "2*si_(360/SR*" + std::to_string(100 + k) + "*x+45)");
    }
    for (const TConductor& c : b.ws.conductors) evaluators.emplace_back(b.ws, c);
    std::int64_t t = 0;
    for (auto _ : state) {
        double sum = 0;
        for (const CurrentEvaluator& e : evaluators) sum += e.Value(t, 0);
        benchmark::DoNotOptimize(sum);
        t = (t + 1) % kSpan;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_CurrentDC);
BENCHMARK(BM_CurrentSine);
BENCHMARK(BM_CurrentSineSum);
BENCHMARK(BM_CurrentSineProduct);
BENCHMARK(BM_CurrentRect);
BENCHMARK(BM_CurrentSmoothRect);
BENCHMARK(BM_CurrentData);
BENCHMARK(BM_CurrentFormula);
BENCHMARK(BM_CurrentSequence);
BENCHMARK(BM_CurrentFormulaCompiledBaseline);
BENCHMARK(BM_CurrentFormulaInterleaved)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_CurrentFormulaInterleavedEvaluator)->Arg(8)->Arg(32);

} // namespace
