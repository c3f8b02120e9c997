// The script run loop: the time it adds per executed line beyond the command's own work,
// measured with a loop of parameter lines (a loop line, its body and its endloop).
#include "app/host.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace orbweave;

namespace {

// 1e6 iterations of a body of `body` parameter lines; items are executed lines.
void BM_ScriptParamLoop(benchmark::State& state) {
    const int body = static_cast<int>(state.range(0));
    const int iterations = 1000000;
    std::vector<std::string> lines{"param a 0", "loop i 1 " + std::to_string(iterations)};
    for (int k = 0; k < body; ++k) lines.push_back(k % 2 == 0 ? "param a &&a+1" : "param b 2,5");
    lines.push_back("endloop i");
    RecordingHost host;
    Workspace ws(host);
    for (auto _ : state) {
        if (RunScriptLines(ws, lines) != ScriptEnd::Finished)
            state.SkipWithError("the script stopped");
    }
    // Each iteration executes the body and the endloop line.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(iterations) *
                            (body + 1));
}

// The command's own work for comparison: the same parameter updates without the loop.
void BM_ScriptParamLines(benchmark::State& state) {
    std::vector<std::string> lines{"param a 0"};
    for (int k = 0; k < 1000; ++k) lines.push_back(k % 2 == 0 ? "param a &&a+1" : "param b 2,5");
    RecordingHost host;
    Workspace ws(host);
    for (auto _ : state) {
        if (RunScriptLines(ws, lines) != ScriptEnd::Finished)
            state.SkipWithError("the script stopped");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

} // namespace

BENCHMARK(BM_ScriptParamLoop)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScriptParamLines)->Unit(benchmark::kMicrosecond);
