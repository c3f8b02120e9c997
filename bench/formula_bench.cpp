// Formula evaluation per sample: reading the text at every call against the compiled
// form, directly and through the per-thread cache of EvaluateFormula.
#include "core/formula.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

using namespace orbweave;

namespace {

// Formulas as users type them: a current waveform over the sample index, a field
// expression in three variables, a pulse train and a distance.
const char* const kFormulas[] = {
    "10*sin(2*pi*x*1000/SR)+rect(frc(x/50))",
    "sin(x)*cos(y)+z^2",
    "rect(frc(x/50))*2-1",
    "sqrt((x-10)^2+(y-5)^2)",
};
constexpr std::int32_t kSR = 1000000;

void BM_FormulaText(benchmark::State& state) {
    const char* formula = kFormulas[state.range(0)];
    state.SetLabel(formula);
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EvaluateFormulaText(formula, x, x, kSR, kSR));
        x += 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FormulaCached(benchmark::State& state) {
    const char* formula = kFormulas[state.range(0)];
    state.SetLabel(formula);
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EvaluateFormula(formula, x, x, kSR, kSR));
        x += 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FormulaCompiled(benchmark::State& state) {
    const char* formula = kFormulas[state.range(0)];
    state.SetLabel(formula);
    const CompiledFormula compiled(formula);
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compiled.Evaluate(x, x, kSR, kSR));
        x += 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FormulaCompile(benchmark::State& state) {
    const char* formula = kFormulas[state.range(0)];
    state.SetLabel(formula);
    for (auto _ : state) benchmark::DoNotOptimize(CompiledFormula(formula).Size());
    state.SetItemsProcessed(state.iterations());
}

constexpr int kLast = static_cast<int>(std::size(kFormulas)) - 1;
BENCHMARK(BM_FormulaText)->DenseRange(0, kLast);
BENCHMARK(BM_FormulaCached)->DenseRange(0, kLast);
BENCHMARK(BM_FormulaCompiled)->DenseRange(0, kLast);
BENCHMARK(BM_FormulaCompile)->DenseRange(0, kLast);

} // namespace
