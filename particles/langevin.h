// The Langevin function L(x) = coth(x) - 1/x, the equilibrium magnetization of an ensemble
// of superparamagnetic moments relative to saturation, in double and in double-double
// precision.
#pragma once

#include <cmath>

namespace orbweave {

// Below this argument the normal-precision Langevin function answers 0 without
// evaluating any hyperbolic function (the double formula loses all digits there).
inline constexpr double kLangevinThreshold = 1e-9;

// Largest argument whose hyperbolic internals (e^|x|) stay finite in double precision;
// beyond it the evaluation overflows and the function answers 0.
inline constexpr double kLangevinOverflow = 709.782712893384;

// Normal precision: 0 for |x| < 1e-9, else coth(x) - 1/x in double; 0 when the
// evaluation overflows (|x| beyond kLangevinOverflow) or x is not a number. This runs
// once per particle and sample, so coth(|x|) is taken as 1 + 2/(e^2|x| - 1) with one
// exponential and one division: expm1 where e^2|x| - 1 would cancel, the faster exp
// above |x| = 0.5, and none at all above |x| = 19, where 2/(e^2|x| - 1) is below half a
// unit of 1. The sign is applied last so the function is exactly odd.
inline double LangevinDouble(double x) {
    const double a = std::fabs(x);
    if (!(a >= kLangevinThreshold)) return 0; // also catches NaN
    if (a > kLangevinOverflow) return 0;
    double coth = 1;
    if (a < 0.5)
        coth = 1 + 2 / std::expm1(2 * a);
    else if (a <= 19)
        coth = 1 + 2 / (std::exp(2 * a) - 1);
    const double v = coth - 1 / a;
    return x < 0 ? -v : v;
}

// High precision: 0 for x = 0, else 1/tanh(x) - 1/x evaluated in double-double
// arithmetic, rounded to its leading double; 0 when the evaluation is not finite.
double LangevinHighPrecision(double x);

// Langevin(x, highPrecision): the form the models call.
inline double Langevin(double x, bool highPrecision) {
    return highPrecision ? LangevinHighPrecision(x) : LangevinDouble(x);
}

} // namespace orbweave
