#include "particles/langevin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

} // namespace
