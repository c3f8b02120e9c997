// Feeds arbitrary bytes as a formula. Besides not crashing, the three ways of evaluating
// must agree: the cached compiled form, a fresh compiled form and reading the text, with
// the same value bit for bit, the same error indication and the same error raised; and
// the validity check must match an evaluation at x = y = z = 0, SR = 1.
#include "core/errors.h"
#include "core/formula.h"
#include "core/random.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Outcome {
    double value = 0;
    bool indication = false;
    bool raised = false;
    std::string message;
};

template <class F> Outcome Capture(F&& evaluate) {
    Outcome out;
    try {
        out.value = evaluate();
    } catch (const orbweave::OrbError& e) {
        out.raised = true;
        out.message = e.what();
    }
    out.indication = orbweave::FormulaErrorIndication();
    return out;
}

bool Same(const Outcome& a, const Outcome& b) {
    return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
           a.indication == b.indication && a.raised == b.raised && a.message == b.message;
}

[[noreturn]] void Mismatch(const char* what, const Outcome& a, const Outcome& b) {
    std::fprintf(stderr, "%s: %.17g %d '%s' / %.17g %d '%s'\n", what, a.value, a.indication,
                 a.message.c_str(), b.value, b.indication, b.message.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orbweave;
    const std::string_view formula(reinterpret_cast<const char*>(data), size);
    constexpr std::uint64_t kSeed = 12345;

    SeedRandom(kSeed);
    const Outcome cached = Capture([&] { return EvaluateFormula(formula, 1.5, -2, 7, 360); });
    SeedRandom(kSeed);
    const Outcome fresh =
        Capture([&] { return CompiledFormula(formula).Evaluate(1.5, -2, 7, 360); });
    SeedRandom(kSeed);
    const Outcome text = Capture([&] { return EvaluateFormulaText(formula, 1.5, -2, 7, 360); });
    if (!Same(cached, text)) Mismatch("cached vs text", cached, text);
    if (!Same(fresh, text)) Mismatch("compiled vs text", fresh, text);

    SeedRandom(kSeed);
    const bool valid = IsFormulaValid(formula);
    SeedRandom(kSeed);
    const Outcome at_zero = Capture([&] { return EvaluateFormula(formula, 0, 0, 0, 1); });
    if (valid != (!at_zero.raised && !at_zero.indication)) {
        std::fprintf(stderr, "validity %d disagrees with the evaluation at zero\n", valid);
        std::abort();
    }
    return 0;
}
