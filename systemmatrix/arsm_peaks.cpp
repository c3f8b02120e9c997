/*
 * Collects the spectral bins named by ";"-separated formulas, each evaluated over three nested
 * integer counter ranges. The bins are returned sorted and without repeats.
 */
#include "systemmatrix/arsm_peaks.h"

#include "core/errors.h"
#include "core/formula.h"
#include "core/number_format.h"
#include "core/text_split.h"

#include <algorithm>
#include <cmath>

namespace orbweave {

TInteger1DArray Calc_arsm_data(const std::string& formulas, std::pair<std::int32_t, std::int32_t> x,
                               std::pair<std::int32_t, std::int32_t> y,
                               std::pair<std::int32_t, std::int32_t> z, std::int32_t SR) {
    TInteger1DArray bins;
    for (const std::string& f : SplitText(formulas, ";", kTrimBoth, true, false)) {
        if (!IsFormulaValid(f)) throw MathError("formula not valid: " + f);
        // 64-bit counters let x.second equal the int32 maximum without overflowing the loop. A
        // range whose first value is above its second adds nothing.
        for (std::int64_t i = x.first; i <= x.second; ++i)
            for (std::int64_t j = y.first; j <= y.second; ++j)
                for (std::int64_t k = z.first; k <= z.second; ++k) {
                    const double v = EvaluateFormula(f, double(i), double(j), double(k), SR);
                    // Non-finite values and values above the int32 maximum are dropped before
                    // rounding, so the cast below stays in range. Negative results are dropped
                    // after rounding.
                    if (!std::isfinite(v) || v > 2147483647.0) continue;
                    const std::int64_t b = RoundHalfEven(v);
                    if (b >= 0) bins.push_back(static_cast<std::int32_t>(b));
                }
    }
    // Sorting and then unique leave each bin exactly once, in ascending order.
    std::sort(bins.begin(), bins.end());
    bins.erase(std::unique(bins.begin(), bins.end()), bins.end());
    return bins;
}

} // namespace orbweave
