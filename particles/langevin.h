// The Langevin function L(x) = coth(x) - 1/x, the equilibrium magnetization of an ensemble
// of superparamagnetic moments relative to saturation, in double and in double-double
// precision.
#pragma once

#include <cmath>
#include <cstddef>

namespace orbweave {

// Below this argument the normal-precision Langevin function answers 0 without
// evaluating any hyperbolic function (the double formula loses all digits there).
inline constexpr double kLangevinThreshold = 1e-9;

// Below this argument the normal-precision function takes L(x) from a polynomial instead
// of coth(x) - 1/x: there 1/x nearly cancels coth(x) (by a factor 3/x² for small x), so
// the difference would lose digits, while the polynomial keeps them.
inline constexpr double kLangevinSeriesEnd = 1;

// L(x)/x as a polynomial in t = x² on 0 <= x <= kLangevinSeriesEnd, highest power first
// (a Chebyshev fit of degree 10 in t; its own error is below 1e-18, so L comes out within
// about one unit in the last place).
inline constexpr double kLangevinSeries[11] = {
    0x1.db16cc9ec36f6p-37, -0x1.c85ef977724aep-33, 0x1.31c14b6cc26a3p-29, -0x1.7d480a243cf13p-26,
    0x1.d6d514ef48785p-23, -0x1.22803c5468dd9p-19, 0x1.66a8f1dec7df9p-16, -0x1.bbd7792fd1d51p-13,
    0x1.1566abc00dc60p-9,  -0x1.6c16c16c16be9p-6,  0x1.5555555555555p-2,
};

// Normal precision: 0 for |x| below the threshold (1e-9) or x not a number, else L(x) in
// double. This runs once per particle and sample:
//   |x| < 1          |x|·P(x²), the polynomial above;
//   1 <= |x| <= 19   coth(|x|) - 1/|x| with coth(|x|) = 1 + 2/(e^2|x| - 1): one exponential
//                    and one division;
//   |x| > 19         1 - 1/|x| exactly as rounded (2/(e^2|x| - 1) is below half a unit of
//                    1 there), however strong the field (1 for an infinite argument), so
//                    it never overflows.
// The sign is applied last so the function is exactly odd. `eps` replaces the threshold
// (a script may set it). LangevinBlock below is the same function over arrays.
inline double LangevinDouble(double x, double eps = kLangevinThreshold) {
    const double a = std::fabs(x);
    if (!(a >= eps)) return 0; // also catches NaN
    double v;
    if (a < kLangevinSeriesEnd) {
        const double t = a * a;
        double p = kLangevinSeries[0];
        for (int i = 1; i < 11; ++i) p = p * t + kLangevinSeries[i];
        v = a * p;
    } else {
        double coth = 1;
        if (a <= 19) coth = 1 + 2 / (std::exp(2 * a) - 1);
        v = coth - 1 / a;
    }
    return x < 0 ? -v : v;
}

// LangevinDouble(x[i], eps) for i < n into out[i] (out may be x), evaluated over lanes of
// SIMD registers without a branch per value: the polynomial and the exponential form are
// both computed and each value takes its own, the exponential from a vectorised e^y with
// fused multiply-adds (within one unit in the last place of std::exp). The results agree
// with LangevinDouble within 1e-15 relative over the whole range of arguments (the same
// operations apart from the exponential and the fused roundings of the polynomial).
void LangevinBlock(const double* x, double* out, std::size_t n, double eps = kLangevinThreshold);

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
