#include "particles/langevin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace orbweave;

namespace {

// coth(x) - 1/x in long double: from its series for small x, from 1 + 2/(e^2x - 1) - 1/x
// otherwise.
double ReferenceLangevin(double xd) {
    const long double x = xd;
    if (std::fabs(xd) < 0.05) {
        const long double x2 = x * x;
        return static_cast<double>(
            x * (1.0L / 3 -
                 x2 * (1.0L / 45 - x2 * (2.0L / 945 - x2 * (1.0L / 4725 - x2 * 2.0L / 93555)))));
    }
    return static_cast<double>(1 + 2 / std::expm1(2 * x) - 1 / x);
}

TEST(LangevinTest, BothPrecisionsAgreeWithReferenceForModerateArguments) {
    for (const double x :
         {1e-6, 1e-4, 0.01, 0.3, 0.4999, 0.5, 0.5001, 1.0, 2.5, 7.0, 19.0, 19.001, 30.0, 300.0}) {
        for (const double s : {1.0, -1.0}) {
            SCOPED_TRACE(s * x);
            const double ref = ReferenceLangevin(s * x);
            const double hi = Langevin(s * x, true);
            const double lo = Langevin(s * x, false);
            EXPECT_NEAR(hi, ref, 1e-15 * std::fabs(ref));
            // The double formula loses digits to cancellation for small x: 1/x against a
            // result near x/3 leaves about 1e-16 · 3/x² of relative accuracy.
            EXPECT_NEAR(lo, hi, std::fabs(hi) * (2e-15 + 1e-15 / (x * x)));
            EXPECT_EQ(hi, -Langevin(-s * x, true));
            EXPECT_EQ(lo, -Langevin(-s * x, false));
        }
    }
}

TEST(LangevinTest, NormalPrecisionIsZeroBelowThresholdHighPrecisionOnlyAtZero) {
    EXPECT_EQ(Langevin(1e-10, false), 0.0);
    EXPECT_EQ(Langevin(-9.99e-10, false), 0.0);
    // Double-double keeps ~32 digits of 1/x ≈ 1e10, so x/3 comes out to ~1e-12 relative.
    EXPECT_NEAR(Langevin(1e-10, true), 1e-10 / 3, 1e-12 * 1e-10);
    EXPECT_NEAR(Langevin(-1e-12, true), -1e-12 / 3, 1e-8 * 1e-12);
    EXPECT_EQ(Langevin(0.0, true), 0.0);
    EXPECT_EQ(Langevin(0.0, false), 0.0);
}

TEST(LangevinTest, NotANumberGivesZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const bool hp : {false, true}) EXPECT_EQ(Langevin(nan, hp), 0.0);
}

// A strong field saturates the magnetization: L(x) tends to sign(x)·(1 - 1/|x|), far
// beyond the point where e^|x| overflows a double (|x| = 709,78), in both precisions.
TEST(LangevinTest, StrongFieldsSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, want;
    };
    const Case cases[] = {
        {700.0, 1 - 1 / 700.0},
        {709.782712893384, 1 - 1 / 709.782712893384},
        {709.79, 1 - 1 / 709.79},
        {1e3, 1 - 1e-3},
        {1e6, 1 - 1e-6},
        {-1e6, -(1 - 1e-6)},
        {1e300, 1.0},
        {-1e300, -1.0},
        {inf, 1.0},
        {-inf, -1.0},
    };
    for (const Case& c : cases) {
        for (const bool hp : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.x << (hp ? " high" : " normal"));
            EXPECT_NEAR(Langevin(c.x, hp), c.want, 1e-16);
        }
    }
}

// Where a precision switches from its hyperbolic form to 1 - 1/|x| (19 for double, 40
// for double-double), the two sides join without a step: neighbouring arguments give
// values whose difference matches the slope 1/x² within rounding, and the two
// precisions agree on both sides.
TEST(LangevinTest, ContinuousWhereTheFormSwitches) {
    for (const double at : {19.0, kLangevinHighPrecisionSaturation}) {
        for (const double s : {1.0, -1.0}) {
            const double below = std::nextafter(at, 0.0) * s;
            const double above = std::nextafter(at, 1e9) * s;
            for (const bool hp : {false, true}) {
                SCOPED_TRACE(testing::Message() << at << " " << s << (hp ? " high" : " normal"));
                const double step = Langevin(above, hp) - Langevin(below, hp);
                EXPECT_LE(std::fabs(step), 4e-16);
                EXPECT_NEAR(Langevin(below, hp), Langevin(below, !hp), 2e-16);
                EXPECT_NEAR(Langevin(above, hp), Langevin(above, !hp), 2e-16);
            }
        }
    }
}

// The normal precision keeps its digits over the whole range: below 1 it takes L from a
// polynomial instead of the difference coth(x) - 1/x that cancels there, so it stays within
// a few units in the last place of the reference everywhere, also for small x where the
// difference alone would keep only about 1e-16 · 3/x² of relative accuracy.
TEST(LangevinTest, NormalPrecisionKeepsItsDigitsForSmallArguments) {
    for (double x = 1e-9; x < 1e3; x *= 1.0137) {
        for (const double at : {x, std::nextafter(1.0, 0.0), 1.0, std::nextafter(1.0, 2.0)}) {
            // Double-double loses digits below about 0,05 (its 1/x against x/3), where
            // the long-double series is exact to rounding.
            const double hi = at < 0.05 ? ReferenceLangevin(at) : LangevinHighPrecision(at);
            const double lo = LangevinDouble(at);
            // At 1 the exponential form starts: coth(1) is 4,2 times L(1), so its rounding
            // is worth up to 1e-15 of L there.
            ASSERT_NEAR(lo, hi, 1.1e-15 * hi) << at;
        }
    }
}

// Arguments over the whole range: decades from 1e-12 to 1e308 at irregular steps, both
// sides of every place where a form switches (the threshold, the polynomial's end at 1,
// 19 where the exponential form ends, where e^x would overflow), both signs, zero, the
// infinities and not-a-number.
std::vector<double> ArgumentsOverTheWholeRange(double eps) {
    std::vector<double> xs;
    for (double x = 1e-12; x < 1e308; x *= 1.00731) xs.push_back(x);
    for (double x = 0.9; x < 1.1; x += 1.17e-4) xs.push_back(x);
    for (double x = 18.9; x < 19.1; x += 1.17e-4) xs.push_back(x);
    for (const double at : {eps, kLangevinSeriesEnd, 19.0, 709.782712893384, 0.5}) {
        double below = at, above = at;
        for (int i = 0; i < 8; ++i) {
            xs.push_back(below);
            xs.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1e300);
        }
    }
    const std::size_t positive = xs.size();
    for (std::size_t i = 0; i < positive; ++i) xs.push_back(-xs[i]);
    const double inf = std::numeric_limits<double>::infinity();
    for (const double x : {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min()})
        xs.push_back(x);
    return xs;
}

// The SIMD form over arrays gives the scalar function's values within 1e-15 relative
// everywhere, the same zeros below the threshold (also a script's own threshold) and the
// same saturated tail, for array lengths that leave partial vectors at the end.
TEST(LangevinTest, BlockFormAgreesWithScalarFormOverTheWholeRange) {
    for (const double eps : {kLangevinThreshold, 1e-3, 0.0}) {
        const std::vector<double> xs = ArgumentsOverTheWholeRange(eps);
        for (const std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE(testing::Message() << "eps " << eps << ", offset " << offset);
            std::vector<double> out(xs.size(), -7.0);
            LangevinBlock(xs.data() + offset, out.data(), xs.size() - offset, eps);
            double worst = 0;
            for (std::size_t i = offset; i < xs.size(); ++i) {
                const double x = xs[i];
                const double want = LangevinDouble(x, eps);
                const double got = out[i - offset];
                if (want == 0 || std::isinf(x) || std::fabs(x) > 19) {
                    ASSERT_EQ(got, want) << x; // zeros, and 1 - 1/|x| in the same operations
                    continue;
                }
                ASSERT_TRUE(std::fabs(got - want) <= 1e-15 * std::fabs(want))
                    << x << " " << got << " " << want;
                worst = std::max(worst, std::fabs(got - want) / std::fabs(want));
            }
            EXPECT_LT(worst, 1e-15);
        }
    }
    // In place.
    std::vector<double> v{0.3, 2.0, -25.0};
    LangevinBlock(v.data(), v.data(), v.size());
    EXPECT_EQ(v[0], LangevinDouble(0.3));
    EXPECT_NEAR(v[1], LangevinDouble(2.0), 1e-15);
    EXPECT_EQ(v[2], LangevinDouble(-25.0));
}

} // namespace
