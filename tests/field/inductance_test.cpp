#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "field/inductance.h"
#include "model/workspace.h"
#include "test_shapes.h"
#include "visual/conductor_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace orbweave;
using namespace orbweave::test;

namespace {

constexpr double kMu0 = 4e-7 * kPi; // H/m

class InductanceTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }

    int Wire(TPoint3D from, TPoint3D to) { return AddPath(ws, {from, to}, false); }
    int Line(const std::string& generator) { return AddConductor(ws, generator); }

    // The double sum as the definition reads, one pair after the other.
    double PlainSum(int i1, int i2, double cut, bool skip_self) {
        double s = 0;
        for (std::size_t a = 0; a < C(i1).elements.size(); ++a) {
            const TElement& ea = C(i1).elements[a];
            for (std::size_t b = 0; b < C(i2).elements.size(); ++b) {
                if (skip_self && a == b) continue;
                const TElement& eb = C(i2).elements[b];
                const double d = Distance(ea.ppos + ea.pdir / 2, eb.ppos + eb.pdir / 2);
                if (d > cut) s += DotProduct(ea.pdir, eb.pdir) / d;
            }
        }
        return s;
    }
};

// µH of a coaxial pair of circular loops (radii and distance in mm) by Maxwell's formula.
double CoaxialLoopsMutual(double r1, double r2, double dist) {
    r1 *= 1e-3, r2 *= 1e-3, dist *= 1e-3;
    const double k = std::sqrt(4 * r1 * r2 / ((r1 + r2) * (r1 + r2) + dist * dist));
    return kMu0 * std::sqrt(r1 * r2) *
           ((2 / k - k) * std::comp_ellint_1(k) - 2 / k * std::comp_ellint_2(k)) * 1e6;
}

struct PairCase {
    const char* name;
    TPoint3D a0, a1, b0, b1;
    double min_distance;
    double expected; // µH
};

TEST_F(InductanceTest, MutualOfTwoShortWires) {
    const PairCase cases[] = {
        {"parallel 10 mm apart", {0, 0, 0}, {1, 0, 0}, {0, 10, 0}, {1, 10, 0}, 0.001, 1e-5},
        {"antiparallel", {0, 0, 0}, {1, 0, 0}, {1, 10, 0}, {0, 10, 0}, 0.001, -1e-5},
        {"perpendicular", {0, 0, 0}, {1, 0, 0}, {0, 10, 0}, {0, 11, 0}, 0.001, 0},
        {"exactly at the minimum distance", {0, 0, 0}, {1, 0, 0}, {0, 10, 0}, {1, 10, 0}, 10, 0},
        {"just inside the minimum distance",
         {0, 0, 0},
         {1, 0, 0},
         {0, 10, 0},
         {1, 10, 0},
         9.99,
         1e-5},
        {"2 mm wires 4 mm apart", {0, 0, 0}, {2, 0, 0}, {0, 0, 4}, {2, 0, 4}, 0.001, 1e-4},
    };
    for (const PairCase& t : cases) {
        SCOPED_TRACE(t.name);
        ws.conductors.clear();
        ws.settings.min_distance = t.min_distance;
        const int a = Wire(t.a0, t.a1);
        const int b = Wire(t.b0, t.b1);
        for (bool parallel : {false, true}) {
            EXPECT_DOUBLE_EQ(calc_inductance(ws, a, b, parallel), t.expected);
            EXPECT_DOUBLE_EQ(calc_inductance(ws, b, a, parallel), t.expected);
        }
    }
    // Printed with three decimals the first case is zero, with the decimal comma.
    EXPECT_EQ(FormatFloat("0.000", calc_inductance(ws, 0, 1, true)), "0,000");
}

struct SelfCase {
    const char* name;
    std::vector<TPoint3D> path;
    bool closed;
    double mesh_diameter;
    double expected; // µH
};

TEST_F(InductanceTest, SelfInductanceCutOffAndHalfWireLength) {
    const SelfCase cases[] = {
        // One element: no pairs, only W/2.
        {"one element", {{0, 0, 0}, {2, 0, 0}}, false, 0.5, 1e-4},
        // All midpoints closer than the wire radius: W/2 / 10000.
        {"square inside the wire", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true, 10, 2e-4},
        // Two collinear unit elements, midpoints exactly 1 apart: a radius of 1 excludes
        // the pair (the test is strict) ...
        {"pair at the radius", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, 2, 1e-4},
        // ... a slightly smaller one takes both ordered pairs, 1·1/1 each.
        {"pair inside the radius", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, 1.98, 3e-4},
    };
    for (const SelfCase& t : cases) {
        SCOPED_TRACE(t.name);
        ws.conductors.clear();
        const int c = AddPath(ws, t.path, t.closed);
        C(c).Mesh_diameter = t.mesh_diameter;
        EXPECT_DOUBLE_EQ(calc_inductance(ws, c, c, false), t.expected);
        EXPECT_DOUBLE_EQ(calc_inductance(ws, c, c, true), t.expected);
    }
}

// The vector kernel (lanes, padding, the skipped diagonal) against the plain double sum,
// with element counts that are not multiples of the lane count; serial and parallel forms
// differ only by the order in which rows are added.
TEST_F(InductanceTest, MatchesPlainDoubleSumSerialAndParallel) {
    const int a = AddPath(ws, HelixPoints(8, 3, 37, 1.5), false);     // 111 elements
    const int b = AddPath(ws, HelixPoints(12, 2, 25, 2.0, 3), false); // 50 elements
    C(a).Mesh_diameter = 1.2;
    ws.settings.min_distance = 0.001;
    const double self_ref = (PlainSum(a, a, 0.6, true) + ConductorLength(ws, a, 0) / 2) / 10000;
    const double mutual_ref = PlainSum(a, b, 0.001, false) / 10000;
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        EXPECT_NEAR(calc_inductance(ws, a, a, parallel), self_ref, 1e-12 * self_ref);
        EXPECT_NEAR(calc_inductance(ws, a, b, parallel), mutual_ref, 1e-12 * std::fabs(mutual_ref));
        EXPECT_NEAR(calc_inductance(ws, b, a, parallel), mutual_ref, 1e-12 * std::fabs(mutual_ref));
    }
    // The cut-off of the self sum is the conductor's own wire radius, not the minimum
    // distance.
    C(a).Mesh_diameter = 0;
    EXPECT_NEAR(calc_inductance(ws, a, a, true),
                (PlainSum(a, a, 0, true) + ConductorLength(ws, a, 0) / 2) / 10000,
                1e-12 * self_ref);
}

TEST_F(InductanceTest, EmptyConductorsAndBadIndices) {
    const int empty = AddPath(ws, {{0, 0, 0}}, false);
    const int loop = AddLoop(ws, 10, 64);
    ASSERT_TRUE(C(empty).elements.empty());
    EXPECT_EQ(calc_inductance(ws, empty, empty, true), 0);
    EXPECT_EQ(calc_inductance(ws, empty, loop, true), 0);
    EXPECT_EQ(calc_inductance(ws, loop, empty, false), 0);
    EXPECT_THROW(calc_inductance(ws, loop, 2, true), InputError);
    EXPECT_THROW(calc_inductance(ws, -1, loop, true), InputError);
}

// A circular loop of radius R = 10 mm and wire radius a = 0.25 mm (the default tube
// diameter 0.5 mm): the sum approaches mu0 R (ln(8R/a) - 2) as the polygon is refined and
// is within 2 % of it at 220 elements, where an element is about 1.14 wire radii long.
TEST_F(InductanceTest, LoopSelfInductanceApproachesClosedForm) {
    const double R = 10, a = 0.25;
    const double closed = kMu0 * R * 1e-3 * (std::log(8 * R / a) - 2) * 1e6;
    double last_error = 1;
    for (int n : {32, 64, 128, 220}) {
        SCOPED_TRACE(n);
        ws.conductors.clear();
        const int c = Line("Solenoid " + std::to_string(n) + " 10 1 0 0");
        ASSERT_EQ(C(c).elements.size(), static_cast<std::size_t>(n));
        const double error = std::fabs(calc_inductance(ws, c, c, true) / closed - 1);
        EXPECT_LT(error, last_error);
        last_error = error;
    }
    EXPECT_LT(last_error, 0.02);
}

// Refined further, once elements are much shorter than the wire radius, the cut-off
// removes every pair closer than a and the sum settles at mu0 R (ln(4R/a) - 2 + 1/4):
// the W/2 term adds the 1/4 of the wire's inside, the cut-off at a (rather than the
// geometric mean distance a/2 of the filament model) takes ln 2 off.
TEST_F(InductanceTest, LoopSelfInductanceLimitOfFineElements) {
    const double R = 10, a = 0.25;
    const double limit = kMu0 * R * 1e-3 * (std::log(4 * R / a) - 1.75) * 1e6;
    const int c = Line("Solenoid 3200 10 1 0 0");
    EXPECT_NEAR(calc_inductance(ws, c, c, true), limit, 0.01 * limit);
}

TEST_F(InductanceTest, CoaxialLoopsAgainstEllipticIntegrals) {
    const int a = Line("Solenoid 64 10 1 0 0");
    const int b = Line("Solenoid 64 15 1 0 0");
    SetPlacement(ws, b, {.tz = 5});
    const double ref = CoaxialLoopsMutual(10, 15, 5);
    EXPECT_NEAR(calc_inductance(ws, a, b, true), ref, 0.01 * ref);
    EXPECT_NEAR(calc_inductance(ws, b, a, false), ref, 0.01 * ref);
    // Farther apart the coupling falls as the formula says.
    SetPlacement(ws, b, {.tz = 40});
    const double far = CoaxialLoopsMutual(10, 15, 40);
    EXPECT_NEAR(calc_inductance(ws, a, b, true), far, 0.01 * far);
}

// A close-wound solenoid (wire diameter = pitch = 0.25 mm) of radius 5 mm and 800 turns,
// 200 mm long: within 5 % of the long-coil formula mu0 N² A / l.
TEST_F(InductanceTest, LongSolenoidAgainstLongCoilFormula) {
    const int c = Line("Solenoid 24 5 800 0 0,25");
    C(c).Mesh_diameter = 0.25;
    const double N = 800, A = kPi * 5e-3 * 5e-3, l = 0.2;
    const double ref = kMu0 * N * N * A / l * 1e6;
    EXPECT_NEAR(calc_inductance(ws, c, c, true), ref, 0.05 * ref);
}

TEST_F(InductanceTest, CrosstalkCountsOtherUsedCoils) {
    const int a = Line("Solenoid 32 10 3 0 1");
    const int b = Line("Solenoid 32 10 3 0 1");
    SetPlacement(ws, b, {.tz = 8});
    auto k_of = [&](double La, double Lb) {
        return std::fabs(calc_inductance(ws, a, b, true) / std::sqrt(La * Lb));
    };
    const double Laa = calc_inductance(ws, a, a, true);
    const double Lbb = calc_inductance(ws, b, b, true);
    const double near = calc_crosstalk(ws, a, b);
    EXPECT_NEAR(near, k_of(Laa, Lbb), 1e-12);
    EXPECT_GT(near, 0.1);
    EXPECT_LT(near, 1);

    // A third coil beside a: used, its mutual term enters L_a and L_b; unused, it does not.
    const int t = Line("Solenoid 32 10 3 0 1");
    SetPlacement(ws, t, {.tz = -5});
    const double La = Laa + calc_inductance(ws, a, t, true);
    const double Lb = Lbb + calc_inductance(ws, b, t, true);
    EXPECT_NEAR(calc_crosstalk(ws, a, b), k_of(La, Lb), 1e-12);
    EXPECT_NE(calc_crosstalk(ws, a, b), near);
    C(t).isUsed = false;
    EXPECT_NEAR(calc_crosstalk(ws, a, b), near, 1e-12);

    // Far apart the coupling tends to zero; the serial form gives the same value.
    SetPlacement(ws, b, {.tz = 5000});
    EXPECT_LT(calc_crosstalk(ws, a, b), 1e-5);
    const double parallel = calc_crosstalk(ws, a, b);
    ws.mt_inductance = false;
    EXPECT_NEAR(calc_crosstalk(ws, a, b), parallel, 1e-15);
}

TEST_F(InductanceTest, CrosstalkWithoutInductanceIsAFault) {
    const int a = AddPath(ws, {{0, 0, 0}}, false); // no elements: L_a = 0
    const int b = AddLoop(ws, 10, 32);
    EXPECT_THROW(calc_crosstalk(ws, a, b), MathError);
}

// The local values by definition: per element, the sum over all other elements of this
// and every other used conductor, divided by the element's length.
TEST_F(InductanceTest, FullInductanceNormalisesPerLengthValues) {
    std::vector<TPoint3D> line;
    for (int i = 0; i <= 9; ++i) line.push_back({static_cast<double>(i), 0, 0});
    const int c = AddPath(ws, line, false);
    const int other = Wire({0, 5, 0}, {9, 5, 0});
    const int unused = Wire({0, -2, 0}, {9, -2, 0});
    C(unused).isUsed = false;

    std::vector<double> v;
    for (const TElement& e : C(c).elements) {
        double s = 0;
        for (int k : {c, other})
            for (const TElement& j : C(k).elements) {
                if (&j == &e) continue;
                const double d = Distance(e.ppos + e.pdir / 2, j.ppos + j.pdir / 2);
                if (d > ws.settings.min_distance) s += DotProduct(e.pdir, j.pdir) / d;
            }
        v.push_back(s / Length(e.pdir));
    }
    const double lo = *std::min_element(v.begin(), v.end());
    const double hi = *std::max_element(v.begin(), v.end());

    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        calc_fullinductance(ws, c, parallel);
        EXPECT_FLOAT_EQ(C(c).inductance_minmax[0], static_cast<float>(lo));
        EXPECT_FLOAT_EQ(C(c).inductance_minmax[1], static_cast<float>(hi));
        for (std::size_t e = 0; e < v.size(); ++e)
            EXPECT_NEAR(C(c).elements[e].local_inductance, (v[e] - lo) / (hi - lo), 1e-12);
    }
    // The ends of a straight wire see the fewest neighbours.
    EXPECT_NEAR(C(c).elements.front().local_inductance, 0, 1e-12);
    EXPECT_GT(C(c).elements[4].local_inductance, 0.99);
    // Other conductors are left alone.
    EXPECT_EQ(C(other).elements[0].local_inductance, 0);
    EXPECT_EQ(C(other).inductance_minmax[1], 0);
}

TEST_F(InductanceTest, FullInductanceEdgeCases) {
    // Two side-by-side elements see the same value: the span is replaced by 1 and every
    // local value is 0.
    const int pair = AddPath(ws, {{0, 0, 0}, {1, 0, 0}}, false);
    const int twin = Wire({0, 3, 0}, {1, 3, 0});
    C(twin).isUsed = false;
    C(pair).elements.push_back(C(twin).elements[0]);
    calc_fullinductance(ws, pair, true);
    EXPECT_EQ(C(pair).elements[0].local_inductance, 0);
    EXPECT_EQ(C(pair).elements[1].local_inductance, 0);
    EXPECT_FLOAT_EQ(C(pair).inductance_minmax[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(C(pair).inductance_minmax[1], 1.0f / 3);

    // Without elements nothing is written and the range keeps its starting values.
    const int empty = AddPath(ws, {{0, 0, 0}}, false);
    calc_fullinductance(ws, empty, false);
    EXPECT_EQ(C(empty).inductance_minmax[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(C(empty).inductance_minmax[1], -std::numeric_limits<float>::infinity());

    // An element of zero length has no per-length value: the fault ends the computation
    // and the previous values stay.
    const int broken = AddPath(ws, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false);
    for (TElement& e : C(broken).elements) e.local_inductance = 0.5;
    EXPECT_THROW(calc_fullinductance(ws, broken, true), MathError);
    EXPECT_EQ(C(broken).elements[0].local_inductance, 0.5);
    EXPECT_THROW(calc_fullinductance(ws, 99, true), InputError);
}

TEST_F(InductanceTest, RealtimeStepRecomputesEveryIndWireConductor) {
    const int a = Line("Solenoid 24 10 2 0 2");
    const int b = Line("Solenoid 24 10 2 0 2");
    const int mover = Line("Solenoid 24 10 2 0 2");
    SetPlacement(ws, b, {.tx = 30});
    SetPlacement(ws, mover, {.tz = 20});
    C(a).add_Mesh_Type = kAddMeshIndWire;
    C(b).add_Mesh_Type = kAddMeshIndWire;

    // Off: nothing happens.
    RealtimeInductanceStep(ws);
    EXPECT_EQ(C(a).inductance_minmax[1], 0);
    EXPECT_EQ(C(b).inductance_minmax[1], 0);

    ws.realtime_inductance = true;
    RealtimeInductanceStep(ws);
    const auto a_before = C(a).inductance_minmax;
    const auto b_before = C(b).inductance_minmax;
    EXPECT_NE(a_before[1], 0);
    EXPECT_NE(b_before[1], 0);
    EXPECT_EQ(C(mover).inductance_minmax[1], 0); // not an "ind(wire)" conductor

    // Moving the third coil changes what both see.
    SetPlacement(ws, mover, {.tz = 4});
    RealtimeInductanceStep(ws);
    EXPECT_NE(C(a).inductance_minmax, a_before);
    EXPECT_NE(C(b).inductance_minmax, b_before);
    EXPECT_EQ(C(mover).inductance_minmax[1], 0);
}

TEST(InductanceTransfer, SeriesCircuitAdmittance) {
    const double L = 1e-4, Cap = 1e-7, R = 2, SR = 1000000;
    const std::int64_t N = 200;
    const TComplex1DArray H = calc_transfer(L, Cap, R, 0, N, SR, N);
    ASSERT_EQ(H.size(), static_cast<std::size_t>(N));
    EXPECT_EQ(H[0].x, 0); // bin 0 is never computed
    EXPECT_EQ(H[0].y, 0);
    for (std::int64_t i : {1, 10, 50, 199}) {
        SCOPED_TRACE(i);
        const double w = 2 * kPi * SR / N * static_cast<double>(i);
        const double X = w * L - 1 / (w * Cap);
        const double mag = 1 / std::sqrt(R * R + X * X);
        EXPECT_NEAR(std::hypot(H[i].x, H[i].y), mag, 1e-12 * mag);
        // Capacitive below the resonance (about 50 kHz, bin 10), inductive above it.
        EXPECT_NEAR(std::atan2(H[i].y, H[i].x), -std::atan2(X, R), 1e-12);
    }
    EXPECT_GT(H[1].y, 0);
    EXPECT_LT(H[199].y, 0);

    // Only the bins from … to are filled.
    const TComplex1DArray part = calc_transfer(L, Cap, R, 5, 7, SR, 10);
    for (std::int64_t i = 0; i < 10; ++i) EXPECT_EQ(part[i].x != 0, i >= 5 && i <= 7) << i;
    EXPECT_TRUE(calc_transfer(L, Cap, R, 0, 5, SR, 0).empty());

    // Lossless, the admittance is purely imaginary; without capacity 1/(2πf·C) divides by
    // zero.
    const TComplex1DArray lossless = calc_transfer(L, Cap, 0, 0, 20, SR, 20);
    EXPECT_EQ(lossless[3].x, 0);
    EXPECT_NE(lossless[3].y, 0);
    EXPECT_THROW(calc_transfer(L, 0, R, 0, 10, SR, 10), MathError);
}

struct FaultCase {
    double x, y;
    const char* message; // nullptr: no fault
};

TEST(InductanceFaults, DivisionAndRootAsTheFloatingPointUnitRaisesThem) {
    const FaultCase divisions[] = {
        {1, 2, nullptr},
        {1, 0, "Floating point division by zero"},
        {-3, 0, "Floating point division by zero"},
        {0, 0, "Invalid floating point operation"},
        {1e300, 1e-300, "Floating point overflow"},
    };
    for (const FaultCase& t : divisions) {
        SCOPED_TRACE(std::to_string(t.x) + " / " + std::to_string(t.y));
        if (!t.message) {
            EXPECT_EQ(FloatDivide(t.x, t.y), t.x / t.y);
            continue;
        }
        try {
            FloatDivide(t.x, t.y);
            ADD_FAILURE() << "no fault";
        } catch (const MathError& e) {
            EXPECT_STREQ(e.what(), t.message);
        }
    }
    EXPECT_EQ(FloatSqrt(4), 2);
    EXPECT_EQ(FloatSqrt(0), 0);
    EXPECT_THROW(FloatSqrt(-1e-300), MathError);
    EXPECT_THROW(FloatChecked(std::numeric_limits<double>::infinity()), MathError);
    EXPECT_THROW(FloatChecked(std::numeric_limits<double>::quiet_NaN()), MathError);
}

} // namespace

namespace {

// Moving any conductor refreshes the local inductances of every "ind(wire)" conductor
// before the conductors are drawn again while "realtime inductance" is on, and of none
// while it is off.
TEST(InductanceRealtime, PlacementRefreshesTheIndWireConductors) {
    RecordingHost host;
    Workspace ws(host);
    const int a = AddConductor(ws, "Solenoid 32 10 2 0 1");
    const int b = AddConductor(ws, "Solenoid 32 15 2 0 1");
    const int mover = AddConductor(ws, "Solenoid 32 12 1 0 0");
    for (int i : {a, b}) ws.conductors[static_cast<std::size_t>(i)].add_Mesh_Type = kAddMeshIndWire;
    auto poison = [&] {
        for (int i : {a, b})
            ws.conductors[static_cast<std::size_t>(i)].elements[0].local_inductance = -1;
    };
    poison();
    SetPlacement(ws, mover, {.tz = 5}, 2);
    UpdateConductorDisplay(ws, a);
    EXPECT_EQ(ws.conductors[static_cast<std::size_t>(a)].elements[0].local_inductance, -1);
    ws.realtime_inductance = true;
    SetPlacement(ws, mover, {.tz = 9}, 2);
    UpdateConductorDisplay(ws, a);
    for (int i : {a, b}) {
        const double v = ws.conductors[static_cast<std::size_t>(i)].elements[0].local_inductance;
        EXPECT_GE(v, 0) << i;
        EXPECT_LE(v, 1) << i;
    }
}

} // namespace
