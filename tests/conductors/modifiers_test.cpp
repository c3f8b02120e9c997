#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/modifiers.h"
#include "core/errors.h"
#include "model/workspace.h"

#include "test_support.h"

#include <gtest/gtest.h>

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

double Coord(const TPoint3D& p, int c) {
    return c == 0 ? p.X : c == 1 ? p.Y : p.Z;
}

// The values of t used below: π and π/2 with the decimal comma (15 digits).
constexpr const char* kPiText = "3,14159265358979";
constexpr const char* kHalfPiText = "1,5707963267949";

// A path of two elements P0 → P1 → E whose start points reach 2 along every axis, so with
// t = π a coordinate of 1 turns its point by π/2, 2 by π, −1 by −π/2 and −2 by −π.
const TPoint3D kP0{1, 1, 1}, kP1{2, -2, 2}, kE{1, 2, -1};

TElement_Type TwoElements() {
    TElement_Type el(2);
    el[0].pos = kP0;
    el[0].dir = kP1 - kP0;
    el[1].pos = kP1;
    el[1].dir = kE - kP1;
    return el;
}

// Each key with its axis, the coordinate the angle grows along, and the images of P0, P1
// and E worked out by hand from the right-handed quarter and half turns:
//   about x: π/2 (X, −Z, Y), ±π (X, −Y, −Z), −π/2 (X, Z, −Y)
//   about y: π/2 (Z, Y, −X), ±π (−X, Y, −Z), −π/2 (−Z, Y, X)
//   about z: π/2 (−Y, X, Z), ±π (−X, −Y, Z), −π/2 (Y, −X, Z)
struct RotationCase {
    const char* key;
    int axis;  // 0 x, 1 y, 2 z
    int coord; // the coordinate the angle grows along
    TPoint3D p0, p1, e;
};

const RotationCase kRotations[] = {
    {"bxy", 0, 1, {1, -1, 1}, {2, 2, -2}, {1, -2, 1}},
    {"bxz", 0, 2, {1, -1, 1}, {2, 2, -2}, {1, -1, -2}},
    {"byx", 1, 0, {1, 1, -1}, {-2, -2, -2}, {-1, 2, -1}},
    {"byz", 1, 2, {1, 1, -1}, {-2, -2, -2}, {1, 2, 1}},
    {"bzx", 2, 0, {-1, 1, 1}, {-2, 2, 2}, {-2, 1, -1}},
    {"bzy", 2, 1, {-1, 1, 1}, {-2, 2, 2}, {-1, -2, -1}},
    {"sx", 0, 0, {1, -1, 1}, {2, 2, -2}, {1, 1, 2}},
    {"sy", 1, 1, {1, 1, -1}, {-2, -2, -2}, {-1, 2, 1}},
    {"sz", 2, 2, {-1, 1, 1}, {-2, 2, 2}, {2, -1, -1}},
};

TEST(ModifiersTest, RotationItemsTurnEachPointByItsOwnCoordinate) {
    for (const RotationCase& c : kRotations) {
        SCOPED_TRACE(c.key);
        TElement_Type el = TwoElements();
        ApplyModifier(el, std::string(c.key) + ":" + kPiText);
        ASSERT_EQ(el.size(), 2u);
        test::ExpectPointNear(el[0].pos, c.p0, 1e-12, "P0");
        test::ExpectPointNear(el[0].pos + el[0].dir, c.p1, 1e-12, "end of element 0");
        test::ExpectPointNear(el[1].pos, c.p1, 1e-12, "P1");
        test::ExpectPointNear(el[1].pos + el[1].dir, c.e, 1e-12, "E");
    }

    // On any path a rotation about an axis through the origin keeps each point's distance
    // from the origin and its coordinate along the axis, for start and end points alike.
    const TElement_Type base = Helix();
    for (const RotationCase& c : kRotations) {
        TElement_Type el = base;
        ApplyModifier(el, std::string(c.key) + ":0,7");
        for (std::size_t i = 0; i < el.size(); ++i) {
            const TPoint3D p = base[i].pos, E = base[i].pos + base[i].dir;
            const TPoint3D p2 = el[i].pos, E2 = el[i].pos + el[i].dir;
            EXPECT_NEAR(Length(p2), Length(p), 1e-9) << c.key << " " << i;
            EXPECT_NEAR(Length(E2), Length(E), 1e-9) << c.key << " " << i;
            EXPECT_NEAR(Coord(p2, c.axis), Coord(p, c.axis), 1e-9) << c.key << " " << i;
            EXPECT_NEAR(Coord(E2, c.axis), Coord(E, c.axis), 1e-9) << c.key << " " << i;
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
    // Start points (2, 0, 0) and (−2, 1, 0), end point the origin: ex = 2, and bzx with
    // t = π/2 turns a point by x·π/4 about z.
    TElement_Type base(2);
    base[0].pos = {2, 0, 0};
    base[0].dir = TPoint3D{-2, 1, 0} - base[0].pos;
    base[1].pos = {-2, 1, 0};
    base[1].dir = TPoint3D{0, 0, 0} - base[1].pos;
    const std::string item = std::string("bzx:") + kHalfPiText;

    // First item: (2, 0, 0) by π/2 to (0, 2, 0), (−2, 1, 0) by −π/2 to (1, 2, 0). The
    // second item still divides by ex = 2: (0, 2, 0) stays, (1, 2, 0) turns by π/4 to
    // ((1 − 2)/√2, (1 + 2)/√2, 0).
    const double h = std::sqrt(0.5);
    TElement_Type once = base;
    ApplyModifier(once, item + ";" + item);
    test::ExpectPointNear(once[0].pos, {0, 2, 0}, 1e-12, "P0 after both items");
    test::ExpectPointNear(once[1].pos, {-h, 3 * h, 0}, 1e-12, "P1 after both items");
    test::ExpectPointNear(once[0].pos + once[0].dir, once[1].pos, 1e-12, "still joined");
    test::ExpectPointNear(once[1].pos + once[1].dir, {0, 0, 0}, 1e-12, "the origin stays");

    // Applied one at a time, the second call measures again: ex = 1 after the first, so
    // (1, 2, 0) turns by π/2 to (−2, 1, 0).
    TElement_Type twice = base;
    ApplyModifier(twice, item);
    test::ExpectPointNear(twice[0].pos, {0, 2, 0}, 1e-12, "P0 after one item");
    test::ExpectPointNear(twice[1].pos, {1, 2, 0}, 1e-12, "P1 after one item");
    ApplyModifier(twice, item);
    test::ExpectPointNear(twice[0].pos, {0, 2, 0}, 1e-12, "P0 measured again");
    test::ExpectPointNear(twice[1].pos, {-2, 1, 0}, 1e-12, "P1 measured again");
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
        test::ExpectPointNear(el[i].dir, helix[i].dir, 1e-12, "touching");
    }
    // Three pieces with gaps 0,05 and 0,5 after elements 1 and 3.
    TElement_Type gaps;
    AddLine(gaps, {0, 0, 0}, {2, 0, 0}, 2, false);
    AddLine(gaps, {2.05, 0, 0}, {4.05, 0, 0}, 2, true);
    AddLine(gaps, {4.55, 0, 0}, {6.55, 0, 0}, 2, true);
    const TElement_Type before = gaps;
    ApplyModifier(gaps, "c:0,1");
    test::ExpectPointNear(gaps[1].dir, {1.05, 0, 0}, 1e-12, "small gap closed");
    test::ExpectPointNear(gaps[3].dir, {1, 0, 0}, 1e-12, "large gap kept");
    EXPECT_EQ(gaps[5].dir, before[5].dir) << "the last element has no successor";
    // A gap of exactly the distance is closed (0,5 is exact in binary).
    TElement_Type exact;
    AddLine(exact, {0, 0, 0}, {2, 0, 0}, 2, false);
    AddLine(exact, {2.5, 0, 0}, {3.5, 0, 0}, 1, true);
    ApplyModifier(exact, "c:0,5");
    EXPECT_EQ(exact[1].dir, Point3D(1.5, 0, 0));
    ApplyModifier(gaps, "c:1");
    test::ExpectPointNear(gaps[3].dir, {1.5, 0, 0}, 1e-12, "closed with a larger distance");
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
        test::ExpectPointNear(p, {base[i].pos.X, 4 * std::sin(a), 4 * std::cos(a)}, 1e-12, "angle");
    }
    test::ExpectPointNear(el[0].pos, {1, 0, 4}, 1e-12, "y = 0 on top");
    test::ExpectPointNear(el.back().pos, {4, 0, -4}, 1e-12, "y = Ymax half a turn on");
    // Two circulations at Ymax reach a whole turn.
    TElement_Type two = base;
    ApplyModifier(two, "RXY:4:2");
    test::ExpectPointNear(two.back().pos, {4, 0, 4}, 1e-12, "two circulations");
}

TEST(ModifiersTest, RollKeepsTheLengthOfAWireWhenTheTurnMatchesTheRadius) {
    // Ten 1 mm elements along y from y = 0 (start points up to Ymax = 9) at x = 1,5 and
    // z = 0,25. Rolled onto radius 3 with c = 3/π half-turns at Ymax, the angle of a
    // point is π·y·c/9 = y/3: its distance along the wire over the radius, so the wire is
    // wrapped around the cylinder without being stretched.
    TElement_Type el;
    AddLine(el, {1.5, 0, 0.25}, {1.5, 10, 0.25}, 10, false);
    ApplyModifier(el, "rxy:3:0,954929658551372");
    ASSERT_EQ(el.size(), 10u);
    const double chord = 2 * 3 * std::sin(0.5 / 3); // of an arc of length 1 on radius 3
    for (std::size_t i = 0; i < el.size(); ++i) {
        const TPoint3D p = el[i].pos, E = el[i].pos + el[i].dir;
        EXPECT_NEAR(std::hypot(p.Y, p.Z), 3, 1e-12) << i;
        EXPECT_NEAR(std::hypot(E.Y, E.Z), 3, 1e-12) << i;
        EXPECT_EQ(p.X, 1.5) << i;
        EXPECT_NEAR(std::atan2(p.Y, p.Z), static_cast<double>(i) / 3, 1e-12) << i;
        EXPECT_NEAR(Length(el[i].dir), chord, 1e-12) << i;
        if (i + 1 < el.size()) {
            test::ExpectPointNear(E, el[i + 1].pos, 1e-12, "joined");
        }
    }
    test::ExpectPointNear(el[0].pos, {1.5, 0, 3}, 1e-12, "y = 0 on top");
    // y = 9 is 3 rad round: (1,5, 3·sin 3, 3·cos 3).
    test::ExpectPointNear(el[9].pos, {1.5, 0.42336002417960, -2.96997748980134}, 1e-12, "y = 9");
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
    // One element from (2, 0, 2) to (0, 0, 1): ex = ez = 2, so with t = π/2 both bzx and
    // sz turn the start point by a quarter turn about z while its x or z is 2; the end
    // point lies on the z axis and never moves.
    TElement_Type base(1);
    base[0].pos = {2, 0, 2};
    base[0].dir = TPoint3D{0, 0, 1} - base[0].pos;
    const std::string bend = std::string("bzx:") + kHalfPiText;
    const std::string twist = std::string("sz:") + kHalfPiText;

    // bend first: to (0, 2, 2); then the twist (z = 2) turns it on to (−2, 0, 2).
    TElement_Type ab = base;
    ApplyModifier(ab, bend + ";" + twist);
    test::ExpectPointNear(ab[0].pos, {-2, 0, 2}, 1e-12, "bend, then twist");
    test::ExpectPointNear(ab[0].dir, {2, 0, -1}, 1e-12, "bend, then twist: dir");
    // twist first: to (0, 2, 2); then the bend finds x = 0 and leaves it there.
    TElement_Type ba = base;
    ApplyModifier(ba, twist + ";" + bend);
    test::ExpectPointNear(ba[0].pos, {0, 2, 2}, 1e-12, "twist, then bend");
    test::ExpectPointNear(ba[0].dir, {0, -2, -1}, 1e-12, "twist, then bend: dir");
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
