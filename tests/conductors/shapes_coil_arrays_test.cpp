#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/modifiers.h"
#include "core/errors.h"
#include "core/matrix3d.h"
#include "model/workspace.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace orbweave;

namespace {

constexpr double kTol = 1e-9;

TPoint3D NegX(TPoint3D p) {
    return {-p.X, p.Y, p.Z};
}
TPoint3D NegXY(TPoint3D p) {
    return {-p.X, -p.Y, p.Z};
}
TPoint3D NegY(TPoint3D p) {
    return {p.X, -p.Y, p.Z};
}

class ShapesSpecialTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    // Builds `line` as a new conductor and returns a copy of its elements.
    TElement_Type Build(const std::string& line) {
        const int i = AddConductor(ws, line);
        return ws.conductors[static_cast<std::size_t>(i)].elements;
    }
};

TEST_F(ShapesSpecialTest, ElementCounts) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"SaddleCoil 20 40 25 120 2 1 1", 320},
        {"SaddleCoil 20 40 25 120 0 1 1", 0},
        {"asymSaddleCoil 20 40 25 120 25 1", 160},
        {"asymSaddleCoil2 20 40 30 25 15 120 80 5 5 1", 160},
        {"asymPyramidSaddleCoil 50 50 20 150 -2 3 4 1 1", 2 * 4 * 200},
        // Three layers hold at most 6 windings; fewer than two layers hold one.
        {"asymPyramidSaddleCoil 5 50 20 150 0 3 10 1 1", 2 * 6 * 20},
        {"asymPyramidSaddleCoil 5 50 20 150 0 1 10 1 1", 2 * 1 * 20},
        {"asymPyramidSaddleCoil 5 50 20 150 0 -2 10 1 1", 2 * 1 * 20},
        {"Toroid 20 5 25 10 75", 200},
        {"Toroid 20 5 25 0 75", 0},
        {"Toroid2 20 5 25 10 75 0,2 2", 200},
        {"DHC 20 25 5 5 45 1 0", 100},
        {"DHC 3 25 2,5 5 45 1 0", 8}, // round(7,5) to even
        {"DHC 20 25 -1 5 45 1 0", 0},
        {"CrossCoil 20 25 5 5 45 1 0 1", 200},
        {"CrossCoils 20 25 5 5 45 1 0 3 80 1 1", 600},
        {"hilbert 10 2 -5 -5 10 0 0 10", 160},
        {"hilbert 3 0 -5 -5 10 0 0 10", 3},
        {"hilbert 1 3 0 0 1 0 0 1", 64},
        {"halbachring 10 12 10 28 90 0 0 0 0 -30 0", 2400},
        {"halbachring 1 0 10 28 90 0 0 0 0 -30 0", 0},
    };
    for (const auto& [line, count] : cases) EXPECT_EQ(Build(line).size(), count) << line;
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShapesSpecialTest, MirrorSecondHalfStartsAtHalfTheCount) {
    struct Case {
        int type;
        TPoint3D (*expect)(TPoint3D);
    };
    const Case cases[] = {{0, NegX}, {1, NegXY}, {7, NegX}};
    for (const Case& c : cases) {
        TElement_Type el(5);
        for (std::size_t i = 0; i < el.size(); ++i) {
            el[i].pos = {1.0 + i, 2.0 + i, 3.0 + i};
            el[i].dir = {-4.0 - i, 5.0 + i, 6.0};
        }
        const TElement_Type before = el;
        MirrorSecondHalf(el, c.type);
        for (std::size_t i = 0; i < el.size(); ++i) {
            const bool mirrored = i >= 2; // 5 div 2
            EXPECT_EQ(el[i].pos, mirrored ? c.expect(before[i].pos) : before[i].pos)
                << c.type << " " << i;
            EXPECT_EQ(el[i].dir, mirrored ? c.expect(before[i].dir) : before[i].dir)
                << c.type << " " << i;
        }
    }
}

TEST_F(ShapesSpecialTest, SaddleCoilInnerWindingsShrinkAndSecondSetIsMirrored) {
    const double pi = std::acos(-1.0);
    const int N = 20;
    // The inner winding is 2·dSize lower and 2·dSize shorter in arc length.
    TElement_Type expected;
    AddCurvedRect(expected, N, 40, 25, 120);
    AddCurvedRect(expected, N, 38, 25, 120 - 2.0 * 180 / pi / 25);
    const struct {
        const char* line;
        TPoint3D (*second)(TPoint3D);
    } cases[] = {{"SaddleCoil 20 40 25 120 2 1 1", NegXY},
                 {"SaddleCoil 20 40 25 120 2 1 0", NegX},
                 {"SaddleCoil 20 40 25 120 2 1 3", NegX}};
    for (const auto& c : cases) {
        const TElement_Type el = Build(c.line);
        ASSERT_EQ(el.size(), 320u) << c.line;
        for (std::size_t i = 0; i < 160; ++i) {
            test::ExpectPointNear(el[i].pos, expected[i].pos, kTol, c.line);
            test::ExpectPointNear(el[i].dir, expected[i].dir, kTol, c.line);
            EXPECT_EQ(el[i + 160].pos, c.second(el[i].pos)) << c.line << " " << i;
            EXPECT_EQ(el[i + 160].dir, c.second(el[i].dir)) << c.line << " " << i;
        }
    }
}

// Every start point of the two halves lies on its own cylinder about an axis parallel to
// z at x = axis, with the given radius and half height.
struct Half {
    double axis, radius, halfHeight;
};

void ExpectOnCylinder(const TElement_Type& el, std::size_t first, std::size_t last, Half h,
                      const std::string& what) {
    for (std::size_t i = first; i < last; ++i) {
        const TPoint3D p = el[i].pos;
        EXPECT_NEAR(std::hypot(p.X - h.axis, p.Y), h.radius, kTol) << what << " " << i;
        EXPECT_LE(std::abs(p.Z), h.halfHeight + kTol) << what << " " << i;
    }
}

TEST_F(ShapesSpecialTest, AsymmetricSaddleHalvesSitOnSeparateAxes) {
    const struct {
        const char* line;
        Half first, second;
    } cases[] = {
        // Both halves moved by -dist/2; the second then turned (x -> -x) onto +dist/2.
        {"asymSaddleCoil 10 40 25 120 20 1", {-10, 25, 20}, {10, 25, 20}},
        {"asymSaddleCoil 10 40 25 120 20 0", {-10, 25, 20}, {10, 25, 20}},
        // First rectangle moved by -dist, second by -dist2, then mirrored.
        {"asymSaddleCoil2 10 40 30 25 15 120 80 5 3 0", {-5, 25, 20}, {3, 15, 15}},
    };
    for (const auto& c : cases) {
        const TElement_Type el = Build(c.line);
        ASSERT_EQ(el.size(), 80u);
        ExpectOnCylinder(el, 0, 40, c.first, c.line);
        ExpectOnCylinder(el, 40, 80, c.second, c.line);
    }
    // Type 1 turns the second half: its y is negated, type 0 keeps it.
    const TElement_Type turned = Build("asymSaddleCoil 10 40 25 120 20 1");
    const TElement_Type mirrored = Build("asymSaddleCoil 10 40 25 120 20 0");
    EXPECT_EQ(turned[40].pos, NegXY(turned[0].pos));
    EXPECT_EQ(mirrored[40].pos, NegX(mirrored[0].pos));
}

TEST_F(ShapesSpecialTest, PyramidSaddleWalksTheTriangleOfLayers) {
    const double pi = std::acos(-1.0);
    const int N = 4;
    const double size = 10, R = 20, angle = 90, d = 1;
    // (radial layer t, stacking column) of each winding. Nlayer layers hold
    // Nlayer·(Nlayer + 1)/2 windings; asking for more builds only those.
    const struct {
        const char* line;
        std::vector<std::pair<int, int>> walk;
    } cases[] = {
        {"asymPyramidSaddleCoil 4 10 20 90 0 3 9 1 1",
         {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {1, 2}, {1, 3}}},
        {"asymPyramidSaddleCoil 4 10 20 90 0 4 10 1 1",
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {3, 2}, {2, 2}, {1, 2}, {1, 3}, {2, 3}, {1, 4}}},
        {"asymPyramidSaddleCoil 4 10 20 90 0 4 3 1 1", {{1, 1}, {2, 1}, {3, 1}}},
    };
    for (const auto& c : cases) {
        const TElement_Type el = Build(c.line);
        ASSERT_EQ(el.size(), 2 * c.walk.size() * 4 * N) << c.line;
        for (std::size_t w = 0; w < c.walk.size(); ++w) {
            // The first element of each rectangle starts on its side at phi1 = 90 - angle/2
            // and at the top z = height/2.
            const TPoint3D p = el[w * 4 * N].pos;
            const double v = std::hypot(p.X, p.Y);
            const int t = static_cast<int>(std::lround((R - v) / d + 1));
            const int col = static_cast<int>(std::lround((2 * p.Z - size) / (2 * d) - t + 1));
            EXPECT_EQ(std::make_pair(t, col), c.walk[w]) << c.line << " winding " << w;
            const double wideAngle = angle + (360 / pi) * d * (col - t + 1) / v;
            const double phi1 = std::atan2(p.X, p.Y) * 180 / pi;
            EXPECT_NEAR(phi1, 90 - wideAngle / 2, 1e-9) << c.line << " winding " << w;
        }
        // The same walk builds the second half, turned about z.
        for (std::size_t i = 0; i < el.size() / 2; ++i)
            EXPECT_EQ(el[i + el.size() / 2].pos, NegXY(el[i].pos)) << c.line << " " << i;
    }

    const TElement_Type el = Build(cases[0].line);
    // dist moves both halves apart.
    const TElement_Type shifted = Build("asymPyramidSaddleCoil 4 10 20 90 6 3 9 1 1");
    EXPECT_NEAR(shifted[0].pos.X, el[0].pos.X - 3, kTol);
    EXPECT_NEAR(shifted[el.size() / 2].pos.X, el[el.size() / 2].pos.X + 3, kTol);
}

TEST_F(ShapesSpecialTest, ToroidWindsAroundTheTubeAndAlongTheRing) {
    const double pi = std::acos(-1.0);
    const TElement_Type el = Build("Toroid 20 5 25 10 75");
    ASSERT_EQ(el.size(), 200u);
    test::ExpectPointNear(el[0].pos, {30, 0, 0}, kTol, "start");
    for (std::size_t k = 0; k < el.size(); ++k) {
        const TPoint3D p = el[k].pos;
        EXPECT_NEAR(std::pow(std::hypot(p.X, p.Z) - 25, 2) + p.Y * p.Y, 25, 1e-9) << k;
        if (k + 1 < el.size()) test::ExpectPointNear(p + el[k].dir, el[k + 1].pos, 1e-12, "chain");
    }
    // After w windings the path is back on the outer equator, 75 degrees around y.
    const double phi = 75 * pi / 180;
    test::ExpectPointNear(el.back().pos + el.back().dir,
                          {30 * std::cos(phi), 0, 30 * std::sin(phi)}, 1e-9, "end");
}

TEST_F(ShapesSpecialTest, Toroid2RaisesCosinesAndSines) {
    const double pi = std::acos(-1.0);
    // Exponents 1 give the plain toroid.
    const TElement_Type plain = Build("Toroid 20 5 25 10 75");
    const TElement_Type one = Build("Toroid2 20 5 25 10 75 1 1");
    ASSERT_EQ(one.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k) {
        test::ExpectPointNear(one[k].pos, plain[k].pos, 1e-12, "pos");
        test::ExpectPointNear(one[k].dir, plain[k].dir, 1e-12, "dir");
    }
    const TElement_Type el = Build("Toroid2 20 5 25 10 75 0,2 2");
    auto sp = [](double a, double b) { return std::copysign(std::pow(std::abs(a), b), a); };
    for (int k : {2, 7, 13, 151}) {
        const double theta = 10 * 2 * pi / 200 * k;
        const double phi = 75 * pi / 180 / 200 * k;
        const double c1 = sp(std::cos(theta), 0.2), s1 = sp(std::sin(theta), 0.2);
        const double c2 = sp(std::cos(phi), 2), s2 = sp(std::sin(phi), 2);
        test::ExpectPointNear(el[static_cast<std::size_t>(k)].pos,
                              {(25 + 5 * c1) * c2, 5 * s1, (25 + 5 * c1) * s2}, 1e-9,
                              std::to_string(k));
    }
}

TEST_F(ShapesSpecialTest, DHCTiltsTheHelixSinusoidally) {
    const double pi = std::acos(-1.0);
    const TElement_Type el = Build("DHC 20 25 5 5 45 1 0");
    ASSERT_EQ(el.size(), 100u);
    test::ExpectPointNear(el[0].pos, {0, 25, -12.5}, kTol, "start");
    // A quarter turn in: the tilt adds its full amplitude B = R/tan(beta) - h/(2 pi).
    const double B = 25 / std::tan(pi / 4) - 5 / (2 * pi);
    test::ExpectPointNear(el[5].pos, {25, 0, 5.0 / 20 * 5 - 12.5 + B}, 1e-9, "quarter");
    test::ExpectPointNear(el.back().pos + el.back().dir, {0, 25, 12.5}, 1e-9, "end");
    for (std::size_t k = 0; k + 1 < el.size(); ++k)
        test::ExpectPointNear(el[k].pos + el[k].dir, el[k + 1].pos, 1e-12, "chain");

    // Two tilt periods per winding and a growing radius.
    const TElement_Type wide = Build("DHC 20 25 5 5 45 2 2");
    test::ExpectPointNear(wide[5].pos, {25 + 0.5, 0, 5.0 / 20 * 5 - 12.5}, 1e-9, "two periods");
    EXPECT_NEAR(std::hypot(wide[40].pos.X, wide[40].pos.Y), 25 + 4, 1e-9);
}

// Block `b` (of `size` elements) of `el` compared to `ref` through `f` plus a z shift.
void ExpectBlock(const TElement_Type& el, std::size_t b, std::size_t size, const TElement_Type& ref,
                 std::size_t refFirst, TPoint3D (*f)(TPoint3D), double z, const std::string& what) {
    for (std::size_t i = 0; i < size; ++i) {
        const TElement& e = el[b * size + i];
        const TElement& r = ref[refFirst + i];
        EXPECT_EQ(e.pos, f(r.pos) + Point3D(0, 0, z)) << what << " " << i;
        EXPECT_EQ(e.dir, f(r.dir)) << what << " " << i;
    }
}

TPoint3D Same(TPoint3D p) {
    return p;
}

TEST_F(ShapesSpecialTest, CrossCoilSecondHelixTurnedOrMirrored) {
    const TElement_Type dhc = Build("DHC 20 25 5 5 45 1 0");
    const struct {
        const char* line;
        TPoint3D (*second)(TPoint3D);
    } cases[] = {{"CrossCoil 20 25 5 5 45 1 0 1", NegXY},
                 {"CrossCoil 20 25 5 5 45 1 0 0", NegX},
                 {"CrossCoil 20 25 5 5 45 1 0 2", NegX}};
    for (const auto& c : cases) {
        const TElement_Type el = Build(c.line);
        ASSERT_EQ(el.size(), 200u);
        ExpectBlock(el, 0, 100, dhc, 0, Same, 0, c.line);
        ExpectBlock(el, 1, 100, dhc, 0, c.second, 0, c.line);
    }
}

TEST_F(ShapesSpecialTest, CrossCoilsStackAlongZ) {
    const TElement_Type turned = Build("CrossCoil 20 25 5 5 45 1 0 1");
    const TElement_Type mirrored = Build("CrossCoil 20 25 5 5 45 1 0 0");
    const std::size_t n = turned.size();

    // Type 1: three coils at -80, 0, 80, the middle one flipped (y negated).
    const TElement_Type t1 = Build("CrossCoils 20 25 5 5 45 1 0 3 80 1 1");
    ASSERT_EQ(t1.size(), 3 * n);
    ExpectBlock(t1, 0, n, turned, 0, Same, -80, "type 1 coil 1");
    ExpectBlock(t1, 1, n, turned, 0, NegY, 0, "type 1 coil 2");
    ExpectBlock(t1, 2, n, turned, 0, Same, 80, "type 1 coil 3");

    // Type 2 alternates the turn of the second helix, never flips; an even count is
    // centred with half a spacing.
    const TElement_Type t2 = Build("CrossCoils 20 25 5 5 45 1 0 2 80 1 2");
    ASSERT_EQ(t2.size(), 2 * n);
    ExpectBlock(t2, 0, n, turned, 0, Same, -40, "type 2 coil 1");
    ExpectBlock(t2, 1, n, mirrored, 0, Same, 40, "type 2 coil 2");

    // Type 0 stacks identical coils.
    const TElement_Type t0 = Build("CrossCoils 20 25 5 5 45 1 0 2 80 0 0");
    ExpectBlock(t0, 0, n, mirrored, 0, Same, -40, "type 0 coil 1");
    ExpectBlock(t0, 1, n, mirrored, 0, Same, 40, "type 0 coil 2");
}

TEST_F(ShapesSpecialTest, HilbertVisitsTheCellsInCurveOrder) {
    const TElement_Type el = Build("hilbert 10 2 -5 -5 10 0 0 10");
    ASSERT_EQ(el.size(), 160u);
    test::ExpectPointNear(el[0].pos, {-5, -5, 0}, kTol, "corner");
    test::ExpectPointNear(el[9].pos + el[9].dir, {-3.75, -3.75, 0}, kTol, "first point");
    // The cells (column, row) of the 4 x 4 grid in curve order: the four quadrants
    // lower left, lower right, upper right, upper left, the first and last turned.
    const std::pair<long, long> order[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0},
                                           {3, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3},
                                           {1, 3}, {1, 2}, {0, 2}, {0, 3}};
    for (std::size_t line = 0; line < 16; ++line) {
        const TPoint3D p = el[line * 10 + 9].pos + el[line * 10 + 9].dir;
        // Cell centres lie at -3,75 + 2,5·i.
        test::ExpectPointNear(p,
                              {-3.75 + 2.5 * static_cast<double>(order[line].first),
                               -3.75 + 2.5 * static_cast<double>(order[line].second), 0},
                              kTol, "point " + std::to_string(line));
        // Each line starts where the previous one ended.
        const TPoint3D from =
            line == 0 ? Point3D(-5, -5, 0) : el[line * 10 - 1].pos + el[line * 10 - 1].dir;
        test::ExpectPointNear(el[line * 10].pos, from, kTol, "line " + std::to_string(line));
    }

    // Depth 0: one line from the corner to the centre of the parallelogram.
    const TElement_Type flat = Build("hilbert 2 0 1 1 4 2 0 2");
    ASSERT_EQ(flat.size(), 2u);
    test::ExpectPointNear(flat[1].pos + flat[1].dir, {3, 3, 0}, kTol, "depth 0");
}

TEST_F(ShapesSpecialTest, HalbachRingPlacesTurnedMagnetsOnTheRing) {
    const double pi = std::acos(-1.0);
    const TElement_Type el = Build("halbachring 10 12 10 28 90 0 0 0 0 -30 0");
    ASSERT_EQ(el.size(), 2400u);
    const std::size_t per = 200;
    auto centre = [&](std::size_t k) {
        TPoint3D s{};
        for (std::size_t i = 0; i < per; ++i) s += el[k * per + i].pos;
        return s * (1.0 / per);
    };
    // Magnet 0: five squares of side 10 at heights 5 … -5, stood upright by rx = 90 (the
    // square's z becomes the ring's y).
    const TPoint3D c0 = centre(0);
    test::ExpectPointNear(c0, {0, 28, 0}, 1e-9, "centre 0");
    std::set<long> layers;
    for (std::size_t i = 0; i < per; ++i) {
        const TPoint3D p = el[i].pos - c0;
        EXPECT_LE(std::abs(p.X), 5 + kTol);
        EXPECT_LE(std::abs(p.Z), 5 + kTol);
        layers.insert(std::lround(p.Y * 4));
    }
    EXPECT_EQ(layers, (std::set<long>{-20, -10, 0, 10, 20}));
    // Magnet k: magnet 0 turned by -30·k degrees about z, moved to angle 30·k on the ring.
    for (std::size_t k = 1; k < 12; ++k) {
        const double a = 30.0 * static_cast<double>(k) * pi / 180;
        const TPoint3D ck = centre(k);
        test::ExpectPointNear(ck, {28 * std::sin(a), 28 * std::cos(a), 0}, 1e-9, "centre");
        const TMatrix3D turn = CreateRotationZ(-a);
        for (std::size_t i = 0; i < per; i += 7) {
            test::ExpectPointNear(el[k * per + i].pos - ck, Transform(el[i].pos - c0, turn), 1e-9,
                                  "pos");
            test::ExpectPointNear(el[k * per + i].dir, Transform(el[i].dir, turn), 1e-9, "dir");
        }
    }
    // ds lifts magnet k by ds·k.
    const TElement_Type lifted = Build("halbachring 1 3 10 28 90 0 0 0 0 0 3");
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(lifted[k * 20].pos.Z - el[0].pos.Z, 3.0 * k, 1e-9);
}

TEST_F(ShapesSpecialTest, HalbachRingRotationConventionWord) {
    const double pi = std::acos(-1.0);
    // The first element starts at the square corner (5, -5, 5) before placement.
    const TPoint3D corner{5, -5, 5};
    const TMatrix3D rx = CreateRotationX(90 * pi / 180), rz = CreateRotationZ(45 * pi / 180);
    const struct {
        const char* line;
        TMatrix3D m;
    } cases[] = {{"halbachring 1 1 10 0 90 0 45 0 0 0 0", rx * rz},
                 {"halbachring 1 1 10 0 90 0 45 0 0 0 0 0", rx * rz},
                 {"halbachring 1 1 10 0 90 0 45 0 0 0 0 1", rz * rx}};
    for (const auto& c : cases) {
        const TElement_Type el = Build(c.line);
        ASSERT_EQ(el.size(), 20u);
        test::ExpectPointNear(el[0].pos, Transform(corner, c.m), 1e-9, c.line);
    }
    // The 13th word is the convention, never a modifier.
    const int i = AddConductor(ws, "Wire 2 20");
    EXPECT_THROW(create_conductorlist(ws, i, "halbachring 1 1 10 0 90 0 45 0 0 0 0 bxy:1"),
                 ConversionError);
    EXPECT_THROW(create_conductorlist(ws, i, "halbachring 1 1 10 0 90 0 45 0 0 0 0 7"), InputError);
    EXPECT_EQ(ws.conductors[static_cast<std::size_t>(i)].elements.size(), 2u);
}

TEST_F(ShapesSpecialTest, ModifierWordAppliesToSpecialShapes) {
    // One word more than required is a modifier for these shapes.
    const TElement_Type plain = Build("DHC 20 25 5 5 45 1 0");
    TElement_Type expected = plain;
    ApplyModifier(expected, "sz:0,3");
    const TElement_Type el = Build("DHC 20 25 5 5 45 1 0 sz:0,3");
    ASSERT_EQ(el.size(), expected.size());
    for (std::size_t i = 0; i < el.size(); ++i) EXPECT_EQ(el[i].pos, expected[i].pos) << i;
    EXPECT_NE(el[10].pos, plain[10].pos);
}

} // namespace

namespace {

// Lines whose settings have no defined shape are refused and change nothing.
TEST(ShapesSpecialRefused, FlatTilt) {
    orbweave::RecordingHost host;
    orbweave::Workspace ws(host);
    const int c = orbweave::AddConductor(ws, "Wire 3 30");
    for (const char* line : {"DHC 20 25 5 5 0 1 0", "CrossCoil 20 25 5 5 0 1 0 1",
                             "CrossCoils 20 25 5 5 0 1 0 3 80 1 1"}) {
        SCOPED_TRACE(line);
        host.messages.clear();
        orbweave::create_conductorlist(ws, c, line);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0], "error: not enough settings [create_conductorlist]");
        EXPECT_EQ(ws.conductors[0].elements.size(), 3u);
        EXPECT_EQ(ws.conductors[0].elementsetting, "Wire 3 30");
    }
}

} // namespace
