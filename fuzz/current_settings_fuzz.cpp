// Feeds arbitrary bytes as a current-waveform setting: the first byte picks the kind
// (0 … 9, 9 being outside the known kinds), the rest is the text. Besides not crashing:
// the compiled evaluator must give bit for bit what CurrentValue gives. The display text
// of a stored waveform is then fed back as a setting of the same kind.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/random.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace orbweave;

constexpr std::uint64_t kSeed = 4711;
constexpr std::int64_t kSamples[] = {0, 1, 7, 250, 999'999, 4'000'000'000LL};

struct Sample {
    double value = 0;
    bool raised = false;
};

template <class F> Sample At(F&& evaluate) {
    Sample s;
    SeedRandom(kSeed);
    s.raised = !fuzz::Guarded([&] { s.value = evaluate(); });
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::int32_t kind = data[0] % 10;
    const std::string text(fuzz::AsText(data + 1, size - 1));
    RecordingHost host;
    Workspace ws(host);
    AddConductor(ws, "Wire 2 20");
    ws.memory.data[static_cast<std::size_t>(FindData(ws, "WAVE", true))].data = {0, 0.5, 1, -1};
    TConductor& c = ws.conductors[0];

    bool stored = false;
    fuzz::Guarded([&] { stored = SetCurrentSettings(ws, c, kind, text); });

    std::unique_ptr<CurrentEvaluator> evaluator;
    fuzz::Guarded([&] { evaluator = std::make_unique<CurrentEvaluator>(ws, c); });
    for (std::int64_t t : kSamples) {
        const Sample direct = At([&] { return CurrentValue(ws, c, t, 0); });
        if (!evaluator) continue;
        const Sample compiled = At([&] { return evaluator->Value(t, 0); });
        if (direct.raised != compiled.raised ||
            (!direct.raised && std::bit_cast<std::uint64_t>(direct.value) !=
                                   std::bit_cast<std::uint64_t>(compiled.value))) {
            std::fprintf(stderr, "sample %lld: CurrentValue %.17g (%d), evaluator %.17g (%d)\n",
                         static_cast<long long>(t), direct.value, direct.raised, compiled.value,
                         compiled.raised);
            std::abort();
        }
    }

    if (stored) {
        const std::string shown = CurrentDisplayText(c);
        const std::int32_t stored_kind = c.current_settings;
        fuzz::Guarded([&] { SetCurrentSettings(ws, c, stored_kind, shown); });
    }
    fuzz::Guarded([&] { GoParameterText(text, 1, 3); });
    return 0;
}
