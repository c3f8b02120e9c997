// The Langevin function L(x) = coth(x) - 1/x, the equilibrium magnetization of an ensemble
// of superparamagnetic moments relative to saturation, in double and in double-double
// precision.
#pragma once

#include <cmath>

namespace orbweave {

// Below this argument the normal-precision Langevin function answers 0 without
// evaluating any hyperbolic function (the double formula loses all digits there).
inline constexpr double kLangevinThreshold = 1e-9;

// Normal precision: 0 for |x| below the threshold (1e-9) or x not a number, else coth(x) - 1/x in
// double. This runs once per particle and sample, so coth(|x|) is taken as 1 + 2/(e^2|x| - 1) with
// one exponential and one division: expm1 where e^2|x| - 1 would cancel, the faster exp above |x| =
// 0.5, and none at all above |x| = 19, where 2/(e^2|x| - 1) is below half a unit of 1. There the
// function is 1 - 1/|x| exactly as rounded, however strong the field (1 for an infinite argument),
// so it never overflows. The sign is applied last so the function is exactly odd. `eps` replaces
// the threshold (a script may set it).
inline double LangevinDouble(double x, double eps = kLangevinThreshold) {
    const double a = std::fabs(x);
    if (!(a >= eps)) return 0; // also catches NaN
    double coth = 1;
    if (a < 0.5)
        coth = 1 + 2 / std::expm1(2 * a);
    else if (a <= 19)
        coth = 1 + 2 / (std::exp(2 * a) - 1);
    const double v = coth - 1 / a;
    return x < 0 ? -v : v;
}

// Above this argument coth(x) - 1 = 2/(e^2x - 1) < 1e-34 lies below the resolution of
// double-double arithmetic near 1, so the high-precision function takes 1 - 1/|x| there
// (and never evaluates a hyperbolic function that could overflow).
inline constexpr double kLangevinHighPrecisionSaturation = 40;
// High precision: 0 for x = 0 or x not a number, else 1/tanh(x) - 1/x evaluated in
// double-double arithmetic, rounded to its leading double; sign(x)·(1 - 1/|x|) above
// kLangevinHighPrecisionSaturation.
double LangevinHighPrecision(double x);

// Langevin(x, highPrecision): the form the models call; `eps` is the normal-precision
// threshold.
inline double Langevin(double x, bool highPrecision, double eps = kLangevinThreshold) {
    return highPrecision ? LangevinHighPrecision(x) : LangevinDouble(x, eps);
}

} // namespace orbweave
