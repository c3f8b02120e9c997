#include "app/host.h"
#include "app/workspace.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/modifiers.h"
#include "core/errors.h"
#include "core/matrix3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace orbweave;

namespace {

// A rising, widening helix around (3, 1, 2): every coordinate takes both signs and no
// two elements share a plane.
TElement_Type Helix() {
    TElement_Type el;
    AddHelix(el, 16, 10, 2, 1, 4, 0, {3, 1, 2}, false, false);
    return el;
}

void ExpectSame(const TElement_Type& a, const TElement_Type& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].pos, b[i].pos) << what << " " << i;
        EXPECT_EQ(a[i].dir, b[i].dir) << what << " " << i;
    }
}

void ExpectNear(const TPoint3D& a, const TPoint3D& b, double tol, const std::string& what) {
    EXPECT_NEAR(a.X, b.X, tol) << what;
    EXPECT_NEAR(a.Y, b.Y, tol) << what;
    EXPECT_NEAR(a.Z, b.Z, tol) << what;
}

double Coord(const TPoint3D& p, int c) {
    return c == 0 ? p.X : c == 1 ? p.Y : p.Z;
}

// The outermost start-point coordinate: max(max c, |min c|).
double Extent(const TElement_Type& el, int c) {
    double hi = -1e9, lo = 1e9;
    for (const TElement& e : el) {
        hi = std::max(hi, Coord(e.pos, c));
        lo = std::min(lo, Coord(e.pos, c));
    }
    return std::max(hi, std::abs(lo));
}

struct RotationCase {
    const char* key;
    TPoint3D axis;
    int coord; // the coordinate the angle grows along
};

// Which axis each key turns about and along which coordinate the angle grows.
const RotationCase kRotations[] = {
    {"bxy", {1, 0, 0}, 1}, {"bxz", {1, 0, 0}, 2}, {"byx", {0, 1, 0}, 0},
    {"byz", {0, 1, 0}, 2}, {"bzx", {0, 0, 1}, 0}, {"bzy", {0, 0, 1}, 1},
    {"sx", {1, 0, 0}, 0},  {"sy", {0, 1, 0}, 1},  {"sz", {0, 0, 1}, 2},
};

int AxisIndex(const TPoint3D& axis) {
    return axis.X != 0 ? 0 : axis.Y != 0 ? 1 : 2;
}

TEST(ModifiersTest, RotationItemsTurnEachPointByItsOwnCoordinate) {
    const TElement_Type base = Helix();
    const double t = 0.7;
    for (const RotationCase& c : kRotations) {
        TElement_Type el = base;
        ApplyModifier(el, std::string(c.key) + ":0,7");
        const double extent = Extent(base, c.coord);
        const int a = AxisIndex(c.axis);
        for (std::size_t i = 0; i < el.size(); ++i) {
            const TPoint3D p = base[i].pos, E = base[i].pos + base[i].dir;
            const TPoint3D p2 = el[i].pos, E2 = el[i].pos + el[i].dir;
            // A rotation about an axis through the origin keeps the distance from the
            // origin and the coordinate along the axis, for start and end points alike.
            EXPECT_NEAR(Length(p2), Length(p), 1e-9) << c.key << " " << i;
            EXPECT_NEAR(Length(E2), Length(E), 1e-9) << c.key << " " << i;
            EXPECT_NEAR(Coord(p2, a), Coord(p, a), 1e-9) << c.key << " " << i;
            EXPECT_NEAR(Coord(E2, a), Coord(E, a), 1e-9) << c.key << " " << i;
            // The angle grows along the item's coordinate and reaches t at the extent.
            const TMatrix3D rp = CreateRotation(c.axis, Coord(p, c.coord) * t / extent);
            const TMatrix3D rE = CreateRotation(c.axis, Coord(E, c.coord) * t / extent);
            ExpectNear(p2, Transform(p, rp), 1e-9, c.key);
            ExpectNear(E2, Transform(E, rE), 1e-9, c.key);
        }
        EXPECT_GT(Distance(el[5].pos, base[5].pos), 0.01) << c.key;
    }
}

TEST(ModifiersTest, TwistIsRigidForElementsAcrossItsAxis) {
    // Rings perpendicular to each axis: twisting about that axis turns every element as a
    // whole, so lengths and the axial coordinate stay.
    for (int axis = 0; axis < 3; ++axis) {
        TElement_Type rings;
        for (double level : {-3.0, 1.0, 4.0})
            AddArc(rings, 12, 5, 360, 0, {0, 0, level}, false, true);
        auto permute = [axis](TPoint3D p) {
            if (axis == 0) return TPoint3D{p.Z, p.X, p.Y};
            if (axis == 1) return TPoint3D{p.Y, p.Z, p.X};
            return p;
        };
        for (TElement& e : rings) {
            e.pos = permute(e.pos);
            e.dir = permute(e.dir);
        }
        const char* keys[] = {"sx:1,3", "sy:1,3", "sz:1,3"};
        TElement_Type el = rings;
        ApplyModifier(el, keys[axis]);
        bool moved = false;
        for (std::size_t i = 0; i < el.size(); ++i) {
            EXPECT_NEAR(Length(el[i].dir), Length(rings[i].dir), 1e-12) << keys[axis] << i;
            EXPECT_NEAR(Coord(el[i].pos, axis), Coord(rings[i].pos, axis), 1e-12);
            moved = moved || Distance(el[i].pos, rings[i].pos) > 0.1;
        }
        EXPECT_TRUE(moved) << keys[axis];
    }
}

TEST(ModifiersTest, ExtentsAreMeasuredOnceBeforeTheItems) {
    const TElement_Type base = Helix();
    TElement_Type once = base;
    ApplyModifier(once, "bzx:0,5;bzx:0,5");
    // Both items scale by the extent of the original path, although the first one has
    // already moved the points.
    const double ex = Extent(base, 0);
    TElement_Type expected = base;
    for (int item = 0; item < 2; ++item)
        for (TElement& e : expected) {
            const TPoint3D E = e.pos + e.dir;
            const TPoint3D p2 = Transform(e.pos, CreateRotation({0, 0, 1}, e.pos.X * 0.5 / ex));
            const TPoint3D E2 = Transform(E, CreateRotation({0, 0, 1}, E.X * 0.5 / ex));
            e.pos = p2;
            e.dir = E2 - p2;
        }
    for (std::size_t i = 0; i < base.size(); ++i) {
        ExpectNear(once[i].pos, expected[i].pos, 1e-9, "pos");
        ExpectNear(once[i].dir, expected[i].dir, 1e-9, "dir");
    }
    // Applying the items one by one measures again in between.
    TElement_Type twice = base;
    ApplyModifier(twice, "bzx:0,5");
    ApplyModifier(twice, "bzx:0,5");
    double diff = 0;
    for (std::size_t i = 0; i < base.size(); ++i)
        diff = std::max(diff, Distance(twice[i].pos, once[i].pos));
    EXPECT_GT(diff, 1e-6);
}

TEST(ModifiersTest, ZeroAngleAndZeroExtentLeaveElementsUnchanged) {
    const TElement_Type helix = Helix();
    for (const char* text : {"bzx:0", "sx:0;sy:0;sz:0", "c:-1"}) {
        TElement_Type el = helix;
        ApplyModifier(el, text);
        ExpectSame(el, helix, text);
    }
    // A path in the plane x = 0 has no x extent: items scaled by x are skipped, the
    // others still run, and nothing becomes NaN.
    TElement_Type flat;
    AddLine(flat, {0, -5, -5}, {0, 5, 5}, 8, false);
    TElement_Type el = flat;
    ApplyModifier(el, "bzx:1;byx:1;sx:2");
    ExpectSame(el, flat, "x-scaled items");
    ApplyModifier(el, "byx:1;bxy:0,5");
    for (const TElement& e : el) {
        EXPECT_TRUE(std::isfinite(e.pos.X) && std::isfinite(e.pos.Y) && std::isfinite(e.pos.Z));
        EXPECT_TRUE(std::isfinite(e.dir.X) && std::isfinite(e.dir.Y) && std::isfinite(e.dir.Z));
    }
    EXPECT_GT(Distance(el[0].pos, flat[0].pos), 0.1) << "bxy still runs";
    // RXY with the largest start y exactly 0 is skipped.
    TElement_Type low;
    AddLine(low, {0, 0, 1}, {5, -5, 2}, 4, false);
    el = low;
    ApplyModifier(el, "rxy:3:1");
    ExpectSame(el, low, "rxy with ymax 0");
}

TEST(ModifiersTest, CloseJoinsOnlySmallGaps) {
    // A touching path is left as it is.
    const TElement_Type helix = Helix();
    TElement_Type el = helix;
    ApplyModifier(el, "c:0,1");
    for (std::size_t i = 0; i < el.size(); ++i) {
        EXPECT_EQ(el[i].pos, helix[i].pos);
        ExpectNear(el[i].dir, helix[i].dir, 1e-12, "touching");
    }
    // Three pieces with gaps 0,05 and 0,5 after elements 1 and 3.
    TElement_Type gaps;
    AddLine(gaps, {0, 0, 0}, {2, 0, 0}, 2, false);
    AddLine(gaps, {2.05, 0, 0}, {4.05, 0, 0}, 2, true);
    AddLine(gaps, {4.55, 0, 0}, {6.55, 0, 0}, 2, true);
    const TElement_Type before = gaps;
    ApplyModifier(gaps, "c:0,1");
    ExpectNear(gaps[1].dir, {1.05, 0, 0}, 1e-12, "small gap closed");
    ExpectNear(gaps[3].dir, {1, 0, 0}, 1e-12, "large gap kept");
    EXPECT_EQ(gaps[5].dir, before[5].dir) << "the last element has no successor";
    // A gap of exactly the distance is closed (0,5 is exact in binary).
    TElement_Type exact;
    AddLine(exact, {0, 0, 0}, {2, 0, 0}, 2, false);
    AddLine(exact, {2.5, 0, 0}, {3.5, 0, 0}, 1, true);
    ApplyModifier(exact, "c:0,5");
    EXPECT_EQ(exact[1].dir, Point3D(1.5, 0, 0));
    ApplyModifier(gaps, "c:1");
    ExpectNear(gaps[3].dir, {1.5, 0, 0}, 1e-12, "closed with a larger distance");
}

TEST(ModifiersTest, RollPutsThePathOnACylinderAboutX) {
    TElement_Type el;
    AddLine(el, {1, 0, 7}, {3, 10, -2}, 10, false);
    el.push_back({});
    el.back().pos = {4, 10, 5}; // the largest y
    el.back().dir = {0, 1, 1};
    const TElement_Type base = el;
    const double pi = std::acos(-1.0);
    ApplyModifier(el, "rxy:4:1");
    for (std::size_t i = 0; i < el.size(); ++i) {
        const TPoint3D p = el[i].pos, E = el[i].pos + el[i].dir;
        EXPECT_NEAR(std::hypot(p.Y, p.Z), 4, 1e-12) << i;
        EXPECT_NEAR(std::hypot(E.Y, E.Z), 4, 1e-12) << i;
        EXPECT_EQ(p.X, base[i].pos.X) << i;
        const double a = pi * base[i].pos.Y / 10; // c/2 half-turns at y = Ymax = 10
        ExpectNear(p, {base[i].pos.X, 4 * std::sin(a), 4 * std::cos(a)}, 1e-12, "angle");
    }
    ExpectNear(el[0].pos, {1, 0, 4}, 1e-12, "y = 0 on top");
    ExpectNear(el.back().pos, {4, 0, -4}, 1e-12, "y = Ymax half a turn on");
    // Two circulations at Ymax reach a whole turn.
    TElement_Type two = base;
    ApplyModifier(two, "RXY:4:2");
    ExpectNear(two.back().pos, {4, 0, 4}, 1e-12, "two circulations");
}

TEST(ModifiersTest, ParsingOfItems) {
    const TElement_Type base = Helix();
    TElement_Type reference = base;
    ApplyModifier(reference, "bxy:0,5");
    // Keys in any case and with blanks inside are the same item; empty items are skipped.
    for (const char* text : {"BXY:0,5", " b x y : 0 ,5 ", ";bxy:0,5;", "bxy::0,5"}) {
        TElement_Type el = base;
        ApplyModifier(el, text);
        ExpectSame(el, reference, text);
    }
    // Unknown keys and items of one or more than three parts are ignored.
    for (const char* text :
         {"", ";;", "bxy", "foo:1", "foo:x", "bxy:1:2", "rxy:5", "bxy:1:2:3", "rxy:1:2:3:4"}) {
        TElement_Type el = base;
        ApplyModifier(el, text);
        ExpectSame(el, base, text);
    }
    // Values are read with the decimal comma.
    for (const char* text : {"bxy:0.5", "c:abc", "rxy:5:x", "rxy:y:1", "sz:1;sx:z"}) {
        TElement_Type el = base;
        EXPECT_THROW(ApplyModifier(el, text), ConversionError) << text;
    }
}

TEST(ModifiersTest, ItemsRunInOrder) {
    const TElement_Type base = Helix();
    TElement_Type ab = base, ba = base, stepwise = base;
    ApplyModifier(ab, "bxy:0,5;sz:0,4");
    ApplyModifier(ba, "sz:0,4;bxy:0,5");
    ApplyModifier(stepwise, "bxy:0,5");
    // The second item keeps the extents measured before the first.
    const double ez = Extent(base, 2);
    for (TElement& e : stepwise) {
        const TPoint3D E = e.pos + e.dir;
        const TPoint3D p2 = Transform(e.pos, CreateRotation({0, 0, 1}, e.pos.Z * 0.4 / ez));
        const TPoint3D E2 = Transform(E, CreateRotation({0, 0, 1}, E.Z * 0.4 / ez));
        e.pos = p2;
        e.dir = E2 - p2;
    }
    double diff = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
        ExpectNear(ab[i].pos, stepwise[i].pos, 1e-9, "in order");
        diff = std::max(diff, Distance(ab[i].pos, ba[i].pos));
    }
    EXPECT_GT(diff, 1e-3) << "the order matters";
}

TEST(ModifiersTest, DispatcherAppliesTheExtraWord) {
    RecordingHost host;
    Workspace ws{host};
    const int c = AddConductor(ws, "Solenoid 64 10 1 0 0 bxy:90");
    TElement_Type expected;
    AddHelix(expected, 64, 10, 1, 0, 0, 0, {0, 0, 0}, false, false);
    ApplyModifier(expected, "bxy:90");
    ExpectSame(ws.conductors[static_cast<std::size_t>(c)].elements, expected, "bxy:90");
    EXPECT_GT(std::abs(ws.conductors[static_cast<std::size_t>(c)].elements[0].pos.Z), 1)
        << "the solenoid at y = 10 is turned out of its plane";
    EXPECT_TRUE(host.messages.empty());
}

} // namespace
