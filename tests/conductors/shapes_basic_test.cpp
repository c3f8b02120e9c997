/*
 * Tests the shape lines that create_conductorlist turns into elements, through a fixture that adds
 * conductors to a workspace with a RecordingHost. Parameterised suites check element counts,
 * single elements at places worked out by hand, and that consecutive elements join along each
 * current path. Further tests cover lines refused with the "not enough settings" message, lines
 * that throw ConversionError, and Combine. Combine gathers other conductors' elements through
 * their placement matrices, forward or reversed, and applies modifier words to what it has
 * gathered so far. All numbers in the lines use the decimal comma.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/shape_builders.h"
#include "core/errors.h"
#include "core/matrix3d.h"
#include "model/workspace.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

// The only message expected for a refused line.
const std::string kNotEnough = "error: not enough settings [create_conductorlist]";

class ShapesBasicTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    // The reference points into ws.conductors and is invalidated when the list grows. Build
    // therefore returns a copy, and a const reference bound to that result lives for the rest of
    // the statement's scope.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    // A copy: building the next conductor may move the list.
    TElement_Type Build(const std::string& line) { return C(AddConductor(ws, line)).elements; }
};

// The end point of an element is its start plus its vector.
TPoint3D End(const TElement& e) {
    return e.pos + e.dir;
}

// Exact comparison of starts and vectors, used where no arithmetic should differ.
bool SameElements(const TElement_Type& a, const TElement_Type& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].pos == b[i].pos) || !(a[i].dir == b[i].dir)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Element counts.

struct CountCase {
    const char* line;
    std::size_t count;
};

class ShapesBasicCount : public ShapesBasicTest, public ::testing::WithParamInterface<CountCase> {};

// Building any of these lines must also leave no message on the host.
TEST_P(ShapesBasicCount, BuildsTheExpectedNumberOfElements) {
    EXPECT_EQ(Build(GetParam().line).size(), GetParam().count) << GetParam().line;
    EXPECT_TRUE(host.messages.empty());
}

// Most counts are elements per piece times pieces. Solenoid: 64 per winding × 1,5 windings = 96,
// and N 0 counts as 1, so 1 × 2 windings = 2. VarPitchSolenoid: 30 × 30 = 900. Rect: 20 per side ×
// 4 sides = 80. CakeCoil: two arcs and two straight sides of 20 each = 80. Lines: 20 per line × 2
// lines = 40. The cases with 0 build no elements and show no message.
INSTANTIATE_TEST_SUITE_P(
    ShapesBasic, ShapesBasicCount,
    ::testing::Values(
        CountCase{"Solenoid 4 10 1 0 0", 4}, CountCase{"Solenoid 64 10 1,5 0 2", 96},
        CountCase{"Solenoid 0 10 2 0 0", 2},   // N below 1 counts as 1
        CountCase{"Solenoid 2,6 10 2 0 0", 6}, // N rounded to 3
        CountCase{"VarPitchSolenoid 30 10 30 0 1 0,0044", 900},
        CountCase{"VarPitchSolenoid 10 10 0 0 1 1", 0},
        CountCase{"VolSolenoid 20 10 1 3 10 20", 600},
        CountCase{"VolSolenoid 20 10 1 -2 10 20", 200}, // at least one layer
        CountCase{"VolSolenoid 20 10 1 3 4 0", 240},    // 4 spirals of 3 windings
        CountCase{"Wire 2 20", 2}, CountCase{"Wire 0 20", 1}, CountCase{"Arc 20 25 120", 20},
        CountCase{"Arc2 20 25 120 45 1 2 3 0", 20}, CountCase{"CakeCoil 20 20 30 70", 80},
        CountCase{"Rect 1 20", 4}, CountCase{"Rect 20 30", 80},
        CountCase{"RoundRect 20 20 30 1 3 1", 160}, // single closed winding: 8 pieces
        CountCase{"RoundRect 20 20 30 2 3 1", 300}, // 8 + 7 pieces
        CountCase{"RoundRect 20 20 30 3 0 1", 240}, // 4 lines per winding
        CountCase{"RoundRect 20 20 30 -1 3 1", 0},
        CountCase{"Octagon 20 20 20 20 3 1,1 22,5 1 5", 3180}, // 20·7 + 19 lines
        CountCase{"Octagon 5 20 20 1 3 1 0 0 0", 75},          // at least 2 windings
        CountCase{"CurvedRect 20 30 5 120", 80}, CountCase{"NestedCurvedRect 20 30 10 12 120", 88},
        CountCase{"Listed 2 1 0 0 anything", 4}, CountCase{"Listed 2 2 0 0 first 1 1 second", 4},
        CountCase{"lines 20 3 2 -2 2 0 2 2 0 2 -2 0 0 1 1 2", 40},
        CountCase{"Lines 5 2 0 0 0 0 1 1 1", 0}, CountCase{"Combine", 0},
        CountCase{"Combine 5 -3", 0}));

// ---------------------------------------------------------------------------------------
// Single elements at known places.

struct PointCase {
    const char* line;
    std::size_t index;
    TPoint3D pos;
    TPoint3D dir;
};

class ShapesBasicPoint : public ShapesBasicTest, public ::testing::WithParamInterface<PointCase> {};

// Build returns a temporary; binding it to a const reference keeps it alive while el is used.
TEST_P(ShapesBasicPoint, ElementLiesWhereTheShapePutsIt) {
    const PointCase& p = GetParam();
    const TElement_Type& el = Build(p.line);
    ASSERT_LT(p.index, el.size()) << p.line;
    const std::string what = std::string(p.line) + " element " + std::to_string(p.index);
    test::ExpectPointNear(el[p.index].pos, p.pos, 1e-9, what + " pos");
    test::ExpectPointNear(el[p.index].dir, p.dir, 1e-9, what + " dir");
}

// Solenoid and arc elements use the tangent scaled by the arc length, so a quarter of a circle of
// radius 10 gives a vector of length 2π·10/4.
const double kQ = 10 * 2 * kPi / 4; // tangent length of a quarter turn on radius 10
// cos 45°, used for points turned by 45° or lying at 45°.
const double kS = std::sqrt(0.5);
// tan 89°, used by the Octagon cases whose corr is clamped to 89°.
const double kT89 = std::tan(89 * kPi / 180);

// The first four cases show that a Solenoid starts at (0, R) and runs from +y to +x, clockwise
// seen from +z. In "Solenoid 64 10 1,5 0 2" the z of element 0 is −1,5 and each element rises by
// 2/64, so 96 elements span 3 mm centred on z = 0.
INSTANTIATE_TEST_SUITE_P(
    ShapesBasic, ShapesBasicPoint,
    ::testing::Values(
        PointCase{"Solenoid 4 10 1 0 0", 0, {0, 10, 0}, {kQ, 0, 0}},
        PointCase{"Solenoid 4 10 1 0 0", 1, {10, 0, 0}, {0, -kQ, 0}},
        PointCase{"Solenoid 4 10 1 0 0", 2, {0, -10, 0}, {-kQ, 0, 0}},
        PointCase{"Solenoid 4 10 1 0 0", 3, {-10, 0, 0}, {0, kQ, 0}},
        PointCase{"Solenoid 64 10 1,5 0 2", 0, {0, 10, -1.5}, {2 * kPi * 10 / 64, 0, 2.0 / 64}},
        // θ = 2π·95/64 = 2π + 31π/32.
        PointCase{
            "Solenoid 64 10 1,5 0 2",
            95,
            {10 * std::sin(kPi / 32), -10 * std::cos(kPi / 32), -1.5 + 95 * 2.0 / 64},
            {-kPi * 10 / 32 * std::cos(kPi / 32), -kPi * 10 / 32 * std::sin(kPi / 32), 2.0 / 64}},
        PointCase{"Solenoid 4 10 2 1 0", 4, {0, 11, 0}, {11 * 2 * kPi / 4, 0, 0}}, // spiral
        PointCase{"Wire 2 20", 0, {-10, 0, 0}, {10, 0, 0}},
        PointCase{"Wire 2 20", 1, {0, 0, 0}, {10, 0, 0}},
        PointCase{"Arc 2 10 180", 1, {10, 0, 0}, {0, -10 * kPi / 2, 0}},
        PointCase{"Arc2 4 10 360 90 1 2 3 1", 0, {-9, 2, 3}, {0, -kQ, 0}},
        PointCase{"Arc2 4 10 360 90 1 2 3 0", 0, {11, 2, 3}, {0, -kQ, 0}},
        PointCase{"Arc2 4 10 360 90 1 2 3 0,6", 0, {-9, 2, 3}, {0, -kQ, 0}}, // inv rounded
        PointCase{"CakeCoil 1 20 30 90",
                  0,
                  {-20 * kS, 20 * kS, 0},
                  {20 * kPi / 2 * kS, 20 * kPi / 2 * kS, 0}},
        PointCase{"CakeCoil 1 20 30 90", 1, {20 * kS, 20 * kS, 0}, {10 * kS, 10 * kS, 0}},
        PointCase{"CakeCoil 1 20 30 90",
                  2,
                  {30 * kS, 30 * kS, 0},
                  {-30 * kPi / 2 * kS, 30 * kPi / 2 * kS, 0}},
        PointCase{"CakeCoil 1 20 30 90", 3, {-30 * kS, 30 * kS, 0}, {10 * kS, -10 * kS, 0}},
        PointCase{"Rect 1 20", 0, {10, -10, 0}, {-20, 0, 0}},
        PointCase{"Rect 1 20", 3, {10, 10, 0}, {0, -20, 0}},
        PointCase{"Rect 2 20", 1, {0, -10, 0}, {-10, 0, 0}},
        // Rectangular spiral (Rsize 0): the second winding starts where the first ended.
        PointCase{"RoundRect 1 20 30 2 0 1", 0, {10, -15, 0}, {-20, 0, 0}},
        PointCase{"RoundRect 1 20 30 2 0 1", 3, {10, 15, 0}, {0, -31, 0}},
        PointCase{"RoundRect 1 20 30 2 0 1", 4, {10, -16, 0}, {-21, 0, 0}},
        PointCase{"RoundRect 1 20 30 2 0 1", 7, {11, 16, 0}, {0, -33, 0}},
        PointCase{"RoundRect 1 20 30 1 0 -1", 3, {10, 15, 0}, {0, -30, 0}},
        // Rounded corners: r0 3, straight half-lengths 7 and 12.
        PointCase{"RoundRect 1 20 30 1 -3 1", 0, {7, -15, 0}, {-14, 0, 0}},
        PointCase{"RoundRect 1 20 30 1 3 1", 2, {-10, -12, 0}, {0, 24, 0}},
        PointCase{"RoundRect 1 20 30 2 3 1", 8, {7, -16, 0}, {-14, 0, 0}},
        // The corner radius is reduced to sX/2.01 when it does not fit.
        PointCase{
            "RoundRect 1 10 30 1 8 1", 0, {5 - 10 / 2.01, -15, 0}, {-2 * (5 - 10 / 2.01), 0, 0}},
        PointCase{
            "RoundRect 1 30 10 1 8 1", 0, {15 - 10 / 2.01, -5, 0}, {-2 * (15 - 10 / 2.01), 0, 0}},
        PointCase{"RoundRect 1 10 8 1 8 1", 0, {5 - 8 / 2.01, -4, 0}, {-2 * (5 - 8 / 2.01), 0, 0}},
        // Octagon: corners turned by 45° about z, then mirrored.
        PointCase{"Octagon 1 20 20 2 3 1 0 0 0", 0, {17 * kS, -3 * kS, 0}, {-14 * kS, -14 * kS, 0}},
        PointCase{"Octagon 1 20 20 2 3 1 0 1 0", 0, {-17 * kS, -3 * kS, 0}, {14 * kS, -14 * kS, 0}},
        PointCase{"Octagon 1 20 20 2 3 1 0 2 0", 0, {17 * kS, 3 * kS, 0}, {-14 * kS, 14 * kS, 0}},
        PointCase{"Octagon 1 20 20 2 3 1 0 3 0", 0, {-17 * kS, 3 * kS, 0}, {14 * kS, 14 * kS, 0}},
        // P8 of the first winding drops by s below P1 of the next: (10, -8) -> (7, -11).
        PointCase{"Octagon 1 20 20 2 3 1 0 0 0", 7, {18 * kS, 2 * kS, 0}, {0, -6 * kS, 0}},
        // corr 45: the corners move out by s·tan(corr) per winding: P8 (10, -9) -> (8, -11).
        PointCase{"Octagon 1 20 20 2 3 1 45 0 0", 7, {19 * kS, kS, 0}, {0, -4 * kS, 0}},
        // corr at or beyond ±90° counts as 89°.
        PointCase{"Octagon 1 20 20 2 3 1 95 0 0",
                  7,
                  {(18 + kT89) * kS, (2 - kT89) * kS, 0},
                  {0, (2 * kT89 - 6) * kS, 0}},
        PointCase{"Octagon 1 20 20 2 3 1 -90 0 0",
                  7,
                  {(18 + kT89) * kS, (2 - kT89) * kS, 0},
                  {0, (2 * kT89 - 6) * kS, 0}},
        // asym 2·√2 cuts 2 off the corners P1, P4, P5, P8.
        PointCase{"Octagon 1 20 20 2 3 1 0 0 2,8284271247461903",
                  0,
                  {13 * kS, -3 * kS, 0},
                  {-10 * kS, -14 * kS, 0}},
        // CurvedRect 1 10 5 90: side at 45°, top arc from 135°, side at 135°, bottom arc.
        PointCase{"CurvedRect 1 10 5 90", 0, {5 * kS, 5 * kS, 5}, {0, 0, -10}},
        PointCase{"CurvedRect 1 10 5 90",
                  1,
                  {5 * kS, -5 * kS, 5},
                  {5 * kPi / 2 * kS, 5 * kPi / 2 * kS, 0}},
        PointCase{"CurvedRect 1 10 5 90", 2, {5 * kS, -5 * kS, -5}, {0, 0, 10}},
        PointCase{"CurvedRect 1 10 5 90",
                  3,
                  {5 * kS, 5 * kS, -5},
                  {5 * kPi / 2 * kS, -5 * kPi / 2 * kS, 0}},
        PointCase{"NestedCurvedRect 1 10 4 6 90", 1, {4 * kS, 4 * kS, -5}, {kS, kS, 0}},
        PointCase{"NestedCurvedRect 1 10 4 6 90",
                  3,
                  {6 * kS, -6 * kS, 5},
                  {6 * kPi / 2 * kS, 6 * kPi / 2 * kS, 0}},
        PointCase{"NestedCurvedRect 1 10 4 6 90", 4, {6 * kS, -6 * kS, -5}, {-kS, kS, 0}},
        PointCase{"NestedCurvedRect 1 10 4 6 90", 7, {4 * kS, -4 * kS, 5}, {kS, -kS, 0}},
        PointCase{"NestedCurvedRect 1 10 4 6 90", 10, {6 * kS, 6 * kS, 5}, {-kS, -kS, 0}},
        // One cell with the data [1]: bit 0 set, so the corners run in reverse order.
        PointCase{"Listed 2 1 0 0 missing", 1, {0, 2, 4}, {0, -2, 0}},
        PointCase{"Listed 2 1 0 0 missing", 3, {0, 0, 4}, {0, 2, 0}},
        PointCase{"Lines 2 3 2 0 0 0 4 0 0 4 2 6 0 1 2 0", 1, {2, 0, 0}, {2, 0, 0}},
        PointCase{"Lines 2 3 2 0 0 0 4 0 0 4 2 6 0 1 2 0", 2, {4, 2, 6}, {-2, -1, -3}}));

TEST_F(ShapesBasicTest, VarPitchSolenoidPresetSpansItsHeight) {
    // 30 windings of 30 elements each; the z offsets follow an arctangent of the distance from the
    // middle element.
    const TElement_Type& el = Build("VarPitchSolenoid 30 10 30 0 1 0,0044");
    ASSERT_EQ(el.size(), 900u);
    // The half height is 30 · 1 · atan(0,0044 · 450)/π, where 450 is half of the 900 elements. The
    // path runs from −span to +span.
    const double span = 30 * 1 * std::atan(0.0044 * 450) / kPi;
    EXPECT_NEAR(span, 10.53, 0.01);
    EXPECT_NEAR(el.front().pos.Z, -span, 1e-9);
    EXPECT_NEAR(End(el.back()).Z, span, 1e-9);
    // lo and hi start at 0, which lies inside the range, so they end up at the path's lowest start
    // and highest end.
    double lo = 0, hi = 0, step_mid = 0, step_end = 0;
    for (std::size_t i = 0; i < el.size(); ++i) {
        lo = std::min(lo, el[i].pos.Z);
        hi = std::max(hi, End(el[i]).Z);
        EXPECT_GT(el[i].dir.Z, 0) << i;
    }
    EXPECT_NEAR(lo, -span, 1e-9);
    EXPECT_NEAR(hi, span, 1e-9);
    step_mid = el[450].dir.Z;
    step_end = el[899].dir.Z;
    EXPECT_GT(step_mid, 3 * step_end) << "densest winding at the middle";
    // Closing point of each turn: the radius stays 10 with dR 0.
    EXPECT_NEAR(std::hypot(el[30].pos.X, el[30].pos.Y), 10, 1e-9);
    EXPECT_NEAR(el[30].pos.X, 0, 1e-9);
}

TEST_F(ShapesBasicTest, VarPitchSolenoidFlatWithoutAlphaAndWidensWithHeight) {
    for (const TElement& e : Build("VarPitchSolenoid 10 10 3 0 1 0")) {
        EXPECT_EQ(e.pos.Z, 0);
        EXPECT_EQ(e.dir.Z, 0);
    }
    const TElement_Type& el = Build("VarPitchSolenoid 10 10 3 2 1 1");
    ASSERT_EQ(el.size(), 30u);
    // v = windings·ds·g/π, radius 10 + 2·v.
    const double v0 = 3 * std::atan(-15.0) / kPi;
    EXPECT_NEAR(el[0].pos.Z, v0, 1e-12);
    EXPECT_NEAR(el[0].pos.Y, 10 + 2 * v0, 1e-12);
    EXPECT_NEAR(el[15].pos.Z, 0, 1e-12) << "i = t div 2 lies at z = 0";
}

TEST_F(ShapesBasicTest, VolSolenoidLayersAndStackedSpirals) {
    // length 8, one winding per layer: layers on radii 10 and 12, each centred on z = 0.
    const TElement_Type& layered = Build("VolSolenoid 4 10 2 2 1 8");
    ASSERT_EQ(layered.size(), 8u);
    test::ExpectPointNear(layered[0].pos, {0, 10, -4}, 1e-12, "layer 0");
    test::ExpectPointNear(layered[4].pos, {0, 12, -4}, 1e-12, "layer 1");
    // With length 8 and one winding of 4 elements, each element rises by 8/4 = 2.
    EXPECT_NEAR(layered[0].dir.Z, 2, 1e-12);

    struct Case {
        const char* line;
        std::vector<double> z; // height of each spiral, first element
    };
    const Case cases[] = {
        {"VolSolenoid 4 10 2 1 3 0", {2, 0, -2}}, // odd count: f = (3 div 2)·2
        {"VolSolenoid 4 10 2 1 2 0", {1, -1}},    // even count: f = (2/2 - 1)·2 + 1
        {"VolSolenoid 4 10 2 1 4 0", {3, 1, -1, -3}},
    };
    for (const Case& c : cases) {
        const TElement_Type& el = Build(c.line);
        ASSERT_EQ(el.size(), 4 * c.z.size()) << c.line;
        for (std::size_t k = 0; k < c.z.size(); ++k) {
            EXPECT_NEAR(el[4 * k].pos.Z, c.z[k], 1e-12) << c.line << " spiral " << k;
            EXPECT_NEAR(el[4 * k].pos.Y, 10, 1e-12);
            EXPECT_EQ(el[4 * k].dir.Z, 0);
        }
    }
    // Two windings per flat spiral: the radius grows by dR per winding.
    const TElement_Type& spiral = Build("VolSolenoid 4 10 3 2 1 0");
    ASSERT_EQ(spiral.size(), 8u);
    // Element 4 starts the second winding of the flat spiral, at radius 10 + dR 3 = 13.
    EXPECT_NEAR(spiral[4].pos.Y, 13, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Path continuity: within a piece every element ends where the next begins, and the
// pieces join in the order the current flows. Arcs and helices use the tangent as the
// element vector, so with 200 elements per piece the joints close to within 0.02 mm.

struct Range {
    // A run of consecutive element indices starting at first.
    std::size_t first, count;
};
struct PathCase {
    const char* line;
    std::vector<std::vector<Range>> paths; // pieces of each path in current order
    bool closed;
};

class ShapesBasicPath : public ShapesBasicTest, public ::testing::WithParamInterface<PathCase> {};

// Ranges are concatenated into the order the current flows; a closed path also checks the joint
// from the last element back to the first. The total check makes the listed ranges cover every
// element exactly once in count.
TEST_P(ShapesBasicPath, ElementsJoinAlongThePath) {
    const PathCase& p = GetParam();
    const TElement_Type& el = Build(p.line);
    std::size_t total = 0;
    for (const auto& path : p.paths) {
        std::vector<std::size_t> order;
        for (const Range& r : path) {
            total += r.count;
            for (std::size_t k = 0; k < r.count; ++k) order.push_back(r.first + k);
        }
        // Only the last index is bounds-checked. Every case lists non-empty ranges, so order is
        // never empty here.
        ASSERT_LE(order.back(), el.size() - 1) << p.line;
        const std::size_t joints = p.closed ? order.size() : order.size() - 1;
        for (std::size_t k = 0; k < joints; ++k) {
            const std::size_t a = order[k], b = order[(k + 1) % order.size()];
            ASSERT_LT(Distance(End(el[a]), el[b].pos), 0.02)
                << p.line << ": element " << a << " does not lead to " << b;
        }
    }
    EXPECT_EQ(total, el.size()) << p.line;
}

// VolSolenoid with a length gives three unjoined paths of 400 elements; with length 0 it gives two
// unjoined flat spirals of 600. CurvedRect stores its four 200-element pieces in a different order
// from the one the current takes, so the ranges are listed by flow. NestedCurvedRect links its
// 200-element pieces with two-element pieces in between.
INSTANTIATE_TEST_SUITE_P(
    ShapesBasic, ShapesBasicPath,
    ::testing::Values(
        PathCase{"Solenoid 200 10 3 1 2", {{{0, 600}}}, false},
        PathCase{"Solenoid 200 10 1 0 0", {{{0, 200}}}, true},
        PathCase{"VarPitchSolenoid 200 10 3 1 2 0,01", {{{0, 600}}}, false},
        PathCase{"VolSolenoid 200 10 1 3 2 20", {{{0, 400}}, {{400, 400}}, {{800, 400}}}, false},
        PathCase{"VolSolenoid 200 10 1 3 2 0", {{{0, 600}}, {{600, 600}}}, false},
        PathCase{"Wire 200 20", {{{0, 200}}}, false},
        PathCase{"Arc 200 25 120", {{{0, 200}}}, false},
        PathCase{"Arc2 200 25 120 45 1 2 3 1", {{{0, 200}}}, false},
        PathCase{"CakeCoil 200 20 30 70", {{{0, 800}}}, true},
        PathCase{"Rect 3 20", {{{0, 12}}}, true},
        PathCase{"RoundRect 200 20 30 1 3 1", {{{0, 1600}}}, true},
        PathCase{"RoundRect 200 20 30 3 3 1", {{{0, 4600}}}, false},
        PathCase{"RoundRect 200 10 30 2 8 -1", {{{0, 3000}}}, false},
        PathCase{"RoundRect 50 20 30 3 0 1", {{{0, 600}}}, false},
        PathCase{"RoundRect 50 20 30 1 0 1", {{{0, 200}}}, true},
        PathCase{"Octagon 10 20 20 4 3 1,1 22,5 1 5", {{{0, 310}}}, false},
        PathCase{"Octagon 10 20 30 3 3 2 95 2 -1", {{{0, 230}}}, false},
        PathCase{"CurvedRect 200 30 5 120", {{{0, 200}, {600, 200}, {400, 200}, {200, 200}}}, true},
        PathCase{"NestedCurvedRect 200 30 10 12 120",
                 {{{0, 200},
                   {200, 2},
                   {606, 200},
                   {402, 2},
                   {404, 200},
                   {604, 2},
                   {202, 200},
                   {806, 2}}},
                 true},
        PathCase{"Listed 2 1 0 0 missing", {{{0, 4}}}, true},
        PathCase{"Lines 4 4 3 0 0 0 1 0 0 1 1 0 0 1 1 0 1 1 2 2 3", {{{0, 12}}}, false}));

// ---------------------------------------------------------------------------------------
// Rejected lines and settings that leave the elements in place.

TEST_F(ShapesBasicTest, RejectedLinesKeepTheElements) {
    const int c = AddConductor(ws, "Wire 4 20");
    // The elements of a valid wire, which every refused line below must leave as they are.
    const TElement_Type before = C(c).elements;
    const char* const lines[] = {
        "Solenoid 64 10 1 0",           // five words
        "Listed 2 2 0 0 a",             // listN announces two entries
        "Listed 2 0 0 0 a",             // no entry announced
        "Lines 2 2 1 0 0 0 1 1 1 0",    // one point index missing
        "Lines 2 3 1 0 0 0 1 1 1 0 1",  // three points announced, two given
        "Lines 2 2 1 0 0 0 1 1 1 0 2",  // index past the last point
        "Lines 2 2 1 0 0 0 1 1 1 -1 0", // negative index
        "Lines 2 -1 0 0",               // negative count
    };
    const std::string setting_before = C(c).elementsetting;
    for (const char* line : lines) {
        host.messages.clear();
        // Each refused line reports exactly one message and changes neither the elements nor the
        // stored line.
        create_conductorlist(ws, c, line);
        ASSERT_EQ(host.messages.size(), 1u) << line;
        EXPECT_EQ(host.messages[0], kNotEnough) << line;
        EXPECT_TRUE(SameElements(C(c).elements, before)) << line;
        EXPECT_EQ(C(c).elementsetting, setting_before) << "a refused line is not stored";
    }
    host.messages.clear();
    // The same short line sent again is still not stored as the conductor's setting.
    create_conductorlist(ws, c, "Solenoid 64 10 1 0");
    EXPECT_NE(C(c).elementsetting, "Solenoid 64 10 1 0") << "a short line is not stored";
}

TEST_F(ShapesBasicTest, RoundRectWithoutWindingsLeavesThePreviousElements) {
    const int c = AddConductor(ws, "Rect 2 20");
    const TElement_Type before = C(c).elements;
    // Zero windings build nothing and report no message, so the previous rectangle stays.
    create_conductorlist(ws, c, "RoundRect 10 20 30 0 3 1");
    EXPECT_TRUE(SameElements(C(c).elements, before));
    EXPECT_TRUE(host.messages.empty());
    // The winding count is rounded, so 0,4 counts as 0.
    create_conductorlist(ws, c, "RoundRect 10 20 30 0,4 3 1"); // rounds to 0 as well
    EXPECT_TRUE(SameElements(C(c).elements, before));
}

TEST_F(ShapesBasicTest, ConversionErrorStoresTheLineAndKeepsTheElements) {
    const int c = AddConductor(ws, "Wire 4 20");
    const TElement_Type before = C(c).elements;
    // Each line uses a period as the decimal separator, or a non-whole number where a whole one is
    // needed, which fails conversion.
    const char* const lines[] = {
        "Solenoid 64 10 0.5 0 0",
        "VarPitchSolenoid 30 10 30 0 1 0.0044",
        "VolSolenoid 20 10 1 3 10 0.5",
        "Wire 2 0.5",
        "Arc 20 0.5 120",
        "Arc2 20 25 120 45 1 2 3 0.5",
        "CakeCoil 20 20 30 0.5",
        "Rect 0.5 20",
        "RoundRect 20 20 30 2 3 0.5",
        "Octagon 20 20 20 20 3 1,1 22,5 1,0 5", // mirror must be a whole number
        "CurvedRect 20 30 5 0.5",
        "NestedCurvedRect 20 30 10 12 0.5",
        "Listed 2 1 0.5 0 a",
        "Lines 2 2 1 0 0 0 1 1 1 0 0.5",
        "Combine 0.5",
    };
    for (const char* line : lines) {
        // The line is stored as the setting even though the conversion throws, while the elements
        // stay as they were and no message is shown.
        EXPECT_THROW(create_conductorlist(ws, c, line), ConversionError) << line;
        EXPECT_EQ(C(c).elementsetting, line);
        EXPECT_TRUE(SameElements(C(c).elements, before)) << line;
    }
    EXPECT_TRUE(host.messages.empty());
}

// ---------------------------------------------------------------------------------------
// Combine.

class ShapesBasicCombine : public ShapesBasicTest {
protected:
    void SetUp() override {
        // Conductor 0 is a wire moved by tx 5, and conductor 1 a rectangle turned 90° about z,
        // moved by tz 3 and scaled by sz 2. Conductor 2 is the target that the Combine lines
        // rebuild.
        AddConductor(ws, "Wire 2 20");
        AddConductor(ws, "Rect 1 20");
        SetPlacement(ws, 0, {.tx = 5});
        SetPlacement(ws, 1, {.rz = 90, .tz = 3, .sz = 2});
        AddConductor(ws, "Wire 1 1");
    }
    // Element k of conductor j placed by its own matrices.
    TElement Placed(int j, std::size_t k) {
        TElement e;
        e.pos = Transform(C(j).elements[k].pos, C(j).Viewmatrix);
        e.dir = Transform(C(j).elements[k].dir, C(j).ViewMatrix2);
        return e;
    }
};

TEST_F(ShapesBasicCombine, AppendsPlacedElementsForwardAndReversed) {
    // A negative index takes that conductor reversed, with −1 standing for conductor 1. Its
    // elements are appended last to first, each starting at the old end with its vector negated.
    create_conductorlist(ws, 2, "Combine 0 -1");
    const TElement_Type& el = C(2).elements;
    ASSERT_EQ(el.size(), 6u);
    // Wire 2 20 starts at (−10, 0, 0), and tx 5 moves that to (−5, 0, 0).
    test::ExpectPointNear(el[0].pos, {-5, 0, 0}, 1e-12, "wire placed at tx 5");
    test::ExpectPointNear(el[1].pos, {5, 0, 0}, 1e-12, "wire placed at tx 5");
    test::ExpectPointNear(el[1].dir, {10, 0, 0}, 1e-12, "wire dir");
    for (std::size_t k = 0; k < 4; ++k) {
        const TElement src = Placed(1, 3 - k);
        test::ExpectPointNear(el[2 + k].pos, End(src), 1e-12, "reversed pos " + std::to_string(k));
        test::ExpectPointNear(el[2 + k].dir, -1.0 * src.dir, 1e-12,
                              "reversed dir " + std::to_string(k));
    }
    // The reversed rectangle is still a closed chain, run the other way round.
    for (std::size_t k = 2; k < 6; ++k)
        test::ExpectPointNear(End(el[k]), el[k == 5 ? 2 : k + 1].pos, 1e-12,
                              "chain " + std::to_string(k));
    EXPECT_NEAR(el[2].pos.Z, 3, 1e-12) << "the rectangle is placed at tz 3";
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShapesBasicCombine, SkipsItselfAndIndicesOutsideTheList) {
    // A Combine naming only the conductor itself gathers nothing.
    create_conductorlist(ws, 2, "Combine 2");
    EXPECT_TRUE(C(2).elements.empty());
    // 3 and −7 are outside the list, −2 is the conductor itself, and 0,6 rounds to conductor 1.
    create_conductorlist(ws, 2, "Combine 3 -2 -7 0,6");
    ASSERT_EQ(C(2).elements.size(), 4u) << "only 0,6 -> conductor 1 is taken";
    test::ExpectPointNear(C(2).elements[0].pos, Placed(1, 0).pos, 1e-12, "conductor 1");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShapesBasicCombine, UsesTheSourceMatricesEvenWhenItsPlacedElementsAreStale) {
    // Only the matrix is changed, so the placed elements are stale. Wire element 0 at (−10, 0, 0)
    // must come out moved by (0, 7, 0).
    C(0).Viewmatrix = CreateTranslation(0, 7, 0); // ppos not refreshed
    create_conductorlist(ws, 2, "Combine 0");
    ASSERT_EQ(C(2).elements.size(), 2u);
    test::ExpectPointNear(C(2).elements[0].pos, {-10, 7, 0}, 1e-12, "placed by the current matrix");
}

TEST_F(ShapesBasicCombine, ModifierWordsApplyToTheElementsGatheredSoFar) {
    // The expected result bends only conductor 0's placed wire by bzx:1 and then appends conductor
    // 1 unchanged, since the word comes before index 1.
    TElement_Type expected{Placed(0, 0), Placed(0, 1)};
    ApplyModifier(expected, "bzx:1");
    ASSERT_GT(Distance(expected[1].dir, Placed(0, 1).dir), 1) << "the item bends the wire";
    for (std::size_t k = 0; k < 4; ++k) expected.push_back(Placed(1, k));
    create_conductorlist(ws, 2, "Combine 0 bzx:1 1");
    const TElement_Type& el = C(2).elements;
    ASSERT_EQ(el.size(), 6u);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        test::ExpectPointNear(el[k].pos, expected[k].pos, 1e-12, "pos " + std::to_string(k));
        test::ExpectPointNear(el[k].dir, expected[k].dir, 1e-12, "dir " + std::to_string(k));
    }
}

// ---------------------------------------------------------------------------------------
// Modifier words of the shapes whose builder applies them itself.

TEST_F(ShapesBasicTest, ListedTakesTheWordAfterTheLastEntryAsModifier) {
    // The Listed entries "0 0 a" and "1 1 b" fill the two announced cells; the following word is
    // the modifier.
    TElement_Type expected = Build("Listed 2 2 0 0 a 1 1 b");
    ApplyModifier(expected, "sz:1");
    const TElement_Type& el = Build("Listed 2 2 0 0 a 1 1 b sz:1");
    ASSERT_EQ(el.size(), expected.size());
    EXPECT_TRUE(SameElements(el, expected));
    EXPECT_FALSE(SameElements(el, Build("Listed 2 2 0 0 a 1 1 b")))
        << "the modifier changes the shape";
}

TEST_F(ShapesBasicTest, CurvedRectHelperAppends) {
    // AddCurvedRect appends 20 elements to the three of the wire, and those equal a CurvedRect
    // built on its own.
    TElement_Type el = Build("Wire 3 6");
    AddCurvedRect(el, 5, 30, 5, 120);
    ASSERT_EQ(el.size(), 23u);
    EXPECT_TRUE(
        SameElements(TElement_Type(el.begin() + 3, el.end()), Build("CurvedRect 5 30 5 120")));
}

} // namespace
