#include "particles/langevin.h"

#include "core/mul_add.h"

#include <qd/dd_real.h>

#include <bit>
#include <cstdint>

namespace orbweave {

double LangevinHighPrecision(double x) {
    if (x == 0 || std::isnan(x)) return 0;
    if (std::isinf(x)) return x < 0 ? -1.0 : 1.0; // double-double has no 1/inf
    const dd_real dx(std::fabs(x));
    const dd_real r = std::fabs(x) > kLangevinHighPrecisionSaturation ? 1.0 - 1.0 / dx
                                                                      : 1.0 / tanh(dx) - 1.0 / dx;
    const double v = to_double(r);
    return x < 0 ? -v : v;
}

namespace {

// e^y for 2 <= y <= 38 (the exponential form's range; callers clamp), written so that a
// loop over it vectorises: y = k·ln 2 + r with |r| <= ln(2)/2 (k rounded by the 1,5·2⁵²
// shift, ln 2 in two parts so k·ln2hi is exact), e^r = 1 + r + r²·Q(r) with the Taylor
// series of degree 13, and 2^k put into the exponent bits. Within about 0,75 units in the
// last place, so it differs from std::exp by at most one unit.
inline double ExpLane(double y) {
    constexpr double kLog2e = 0x1.71547652b82fep0;
    constexpr double kShift = 0x1.8p52;
    constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
    constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
    const double shifted = MulAdd(y, kLog2e, kShift);
    const double kd = shifted - kShift;
    const double r = MulAdd(-kd, kLn2Lo, MulAdd(-kd, kLn2Hi, y));
    double q = 1.0 / 6227020800;       // 1/13!
    q = MulAdd(q, r, 1.0 / 479001600); // 1/12!
    q = MulAdd(q, r, 1.0 / 39916800);  // 1/11!
    q = MulAdd(q, r, 1.0 / 3628800);   // 1/10!
    q = MulAdd(q, r, 1.0 / 362880);    // 1/9!
    q = MulAdd(q, r, 1.0 / 40320);     // 1/8!
    q = MulAdd(q, r, 1.0 / 5040);      // 1/7!
    q = MulAdd(q, r, 1.0 / 720);       // 1/6!
    q = MulAdd(q, r, 1.0 / 120);       // 1/5!
    q = MulAdd(q, r, 1.0 / 24);        // 1/4!
    q = MulAdd(q, r, 1.0 / 6);         // 1/3!
    q = MulAdd(q, r, 0.5);             // 1/2!
    const double er = 1 + MulAdd(r * r, q, r);
    // k sits in the low bits of the shifted value; 2^k = (k + 1023) << 52.
    const std::int64_t k =
        std::bit_cast<std::int64_t>(shifted) - std::bit_cast<std::int64_t>(kShift);
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
    return er * scale;
}

// LangevinDouble(x, eps) with both forms computed and the value's own taken: the same
// operations as the scalar function (the polynomial bit for bit), with ExpLane for
// std::exp.
inline double LangevinLane(double x, double eps) {
    const double a = std::fabs(x);
    // The polynomial, as LangevinDouble evaluates it (no fused roundings, so it is the
    // same to the bit).
    const double t = a * a;
    double p = kLangevinSeries[0];
    for (int i = 1; i < 11; ++i) p = p * t + kLangevinSeries[i];
    const double series = a * p;
    // The exponential form on the argument clamped to where it applies.
    const double ac = a < kLangevinSeriesEnd ? kLangevinSeriesEnd : (a > 19 ? 19 : a);
    const double coth = a > 19 ? 1.0 : 1 + 2 / (ExpLane(2 * ac) - 1);
    const double hyperbolic = coth - 1 / a;
    double v = a < kLangevinSeriesEnd ? series : hyperbolic;
    v = a >= eps ? v : 0.0; // also catches NaN
    return x < 0 ? -v : v;
}

} // namespace

void LangevinBlock(const double* x, double* out, std::size_t n, double eps) {
    for (std::size_t i = 0; i < n; ++i) out[i] = LangevinLane(x[i], eps);
}

} // namespace orbweave
