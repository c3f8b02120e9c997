#include "core/errors.h"
#include "core/matrix3d.h"
#include "core/placement.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace orbweave {
namespace {

constexpr double kPi = std::numbers::pi;

void ExpectMatrixNear(const TMatrix3D& a, const TMatrix3D& b, double tol) {
    const double* pa = &a.m11;
    const double* pb = &b.m11;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(pa[i], pb[i], tol) << "entry " << i;
}

// Upper-left 3x3 block as rows.
std::array<TPoint3D, 3> Rows(const TMatrix3D& m) {
    return {TPoint3D{m.m11, m.m12, m.m13}, TPoint3D{m.m21, m.m22, m.m23},
            TPoint3D{m.m31, m.m32, m.m33}};
}

double Determinant3(const TMatrix3D& m) {
    const auto r = Rows(m);
    return DotProduct(r[0], CrossProduct(r[1], r[2]));
}

static_assert(sizeof(TMatrix3D) == 16 * sizeof(double));
static_assert(offsetof(TMatrix3D, m12) == 1 * sizeof(double));
static_assert(offsetof(TMatrix3D, m21) == 4 * sizeof(double));
static_assert(offsetof(TMatrix3D, m41) == 12 * sizeof(double));
static_assert(sizeof(TMatrix) == 9 * sizeof(double));
static_assert(offsetof(TMatrix, m21) == 3 * sizeof(double));

static_assert(offsetof(T3DData, drx) == 3 * sizeof(double));
static_assert(offsetof(T3DData, tx) == 6 * sizeof(double));
static_assert(offsetof(T3DData, dtx) == 9 * sizeof(double));
static_assert(offsetof(T3DData, sx) == 12 * sizeof(double));
static_assert(offsetof(T3DData, dsz) == 17 * sizeof(double));
static_assert(offsetof(T3DData2, tx) == 3 * sizeof(double));
static_assert(offsetof(T3DData2, sx) == 6 * sizeof(double));

TEST(MatrixBasics, IdentityScalingAndTranslationEntries) {
    const TMatrix3D id = IdentityMatrix3D();
    const double* e = &id.m11;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(e[i], (i % 5 == 0) ? 1.0 : 0.0) << "entry " << i;

    TMatrix3D s_expected;
    s_expected.m11 = 2;
    s_expected.m22 = 3;
    s_expected.m33 = 4;
    EXPECT_EQ(CreateScaling(Point3D(2, 3, 4)), s_expected);

    TMatrix3D t_expected;
    t_expected.m41 = 5;
    t_expected.m42 = -6;
    t_expected.m43 = 7;
    EXPECT_EQ(CreateTranslation(Point3D(5, -6, 7)), t_expected);
}

TEST(MatrixBasics, TransformIsRowVectorTimesMatrix) {
    TMatrix3D m;
    double* e = &m.m11;
    for (int i = 0; i < 16; ++i) e[i] = i + 1; // m11 = 1, m12 = 2, … m44 = 16
    const TPoint3D p = Transform(Point3D(1, 10, 100), m);
    // p.X = 1·m11 + 10·m21 + 100·m31 + m41, no division by the fourth column.
    EXPECT_EQ(p, Point3D(1 + 50 + 900 + 13, 2 + 60 + 1000 + 14, 3 + 70 + 1100 + 15));

    const TVector3D v = Transform(TVector3D{1, 10, 100, 1}, m);
    EXPECT_EQ(v.X, p.X);
    EXPECT_EQ(v.Y, p.Y);
    EXPECT_EQ(v.Z, p.Z);
    EXPECT_EQ(v.W, 4 + 80 + 1200 + 16);
    // W = 0 carries a direction: the translation row does not take part.
    const TVector3D d = Transform(TVector3D{1, 10, 100, 0}, m);
    EXPECT_EQ(d.X, 1 + 50 + 900);
    EXPECT_EQ(d.W, 4 + 80 + 1200);
}

TEST(MatrixBasics, ProductAppliesLeftFactorFirst) {
    const TMatrix3D s = CreateScaling(Point3D(2, 3, 4));
    const TMatrix3D t = CreateTranslation(Point3D(10, 20, 30));
    const TPoint3D p = Point3D(1, 2, 3);
    EXPECT_EQ(Transform(p, s * t), Point3D(12, 26, 42));  // scale, then move
    EXPECT_EQ(Transform(p, t * s), Point3D(22, 66, 132)); // move, then scale
    EXPECT_EQ(Transform(p, MatrixMultiply(s, t)), Point3D(12, 26, 42));

    // A general product agrees with transforming twice.
    const TMatrix3D a = CreateRotationX(0.4) * CreateTranslation(Point3D(1, -2, 3));
    const TMatrix3D b = CreateRotation(Point3D(1, 2, 3), -1.3) * CreateScaling(Point3D(2, 1, 5));
    const TPoint3D q = Point3D(0.3, -7, 2.5);
    test::ExpectPointNear(Transform(q, a * b), Transform(Transform(q, a), b), 1e-13);
    EXPECT_EQ(a * IdentityMatrix3D(), a);
    EXPECT_EQ(IdentityMatrix3D() * a, a);
}

TEST(MatrixBasics, ThreeByThreeProductAndTransform) {
    TMatrix a;
    a.m31 = 4; // translation of a 2-D point
    a.m32 = 5;
    TMatrix b;
    b.m11 = 2;
    b.m22 = 3;
    const TVector v = Transform(TVector{1, 1, 1}, a * b);
    EXPECT_EQ(v.X, 10);
    EXPECT_EQ(v.Y, 18);
    EXPECT_EQ(v.W, 1);
    EXPECT_EQ(IdentityMatrix() * a, a);
}

TEST(MatrixRotation, AxisRotationsTurnTheAxesForward) {
    // A positive quarter turn about X takes Y to Z, about Y takes Z to X, about Z X to Y.
    test::ExpectPointNear(Transform(Point3D(0, 1, 0), CreateRotationX(kPi / 2)), Point3D(0, 0, 1),
                          1e-15);
    test::ExpectPointNear(Transform(Point3D(0, 0, 1), CreateRotationY(kPi / 2)), Point3D(1, 0, 0),
                          1e-15);
    test::ExpectPointNear(Transform(Point3D(1, 0, 0), CreateRotationZ(kPi / 2)), Point3D(0, 1, 0),
                          1e-15);
}

const std::vector<double> kAngles = {0.0, 0.1, -0.7, kPi / 2, 2.0, kPi, -3.0, 5.5, 100.0};

TEST(MatrixRotation, RotationsAreOrthonormalWithDeterminantOne) {
    struct Case {
        std::string name;
        std::function<TMatrix3D(double)> make;
    };
    const std::vector<Case> cases = {
        {"X", [](double t) { return CreateRotationX(t); }},
        {"Y", [](double t) { return CreateRotationY(t); }},
        {"Z", [](double t) { return CreateRotationZ(t); }},
        {"axis", [](double t) { return CreateRotation(Point3D(1, -2, 0.5), t); }},
        {"YPR", [](double t) { return CreateRotationYawPitchRoll(t, 0.3 - t, 2 * t); }},
        {"HPB", [](double t) { return CreateRotationHeadingPitchBank(t, 0.3 - t, 2 * t); }},
    };
    for (const Case& c : cases) {
        for (double angle : kAngles) {
            SCOPED_TRACE(c.name + " angle " + std::to_string(angle));
            const TMatrix3D m = c.make(angle);
            const auto r = Rows(m);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(DotProduct(r[i], r[j]), i == j ? 1.0 : 0.0, 1e-15);
            EXPECT_NEAR(Determinant3(m), 1.0, 1e-15);
            // The fourth row and column stay those of the identity.
            EXPECT_EQ(m.m14, 0);
            EXPECT_EQ(m.m24, 0);
            EXPECT_EQ(m.m34, 0);
            EXPECT_EQ(m.m41, 0);
            EXPECT_EQ(m.m42, 0);
            EXPECT_EQ(m.m43, 0);
            EXPECT_EQ(m.m44, 1);
        }
    }
}

TEST(MatrixRotation, AxisFormAgreesWithCoordinateRotations) {
    struct Case {
        TPoint3D axis;
        TMatrix3D (*make)(double);
    };
    const Case cases[] = {{Point3D(1, 0, 0), CreateRotationX},
                          {Point3D(0, 1, 0), CreateRotationY},
                          {Point3D(0, 0, 1), CreateRotationZ},
                          {Point3D(0, 0, 7), CreateRotationZ}}; // the axis is normalised
    for (const Case& c : cases)
        for (double angle : kAngles) {
            SCOPED_TRACE(angle);
            ExpectMatrixNear(CreateRotation(c.axis, angle), c.make(angle), 1e-15);
        }
}

TEST(MatrixRotation, AxisFormKeepsTheAxisAndTurnsAboutIt) {
    const TPoint3D axis = Normalize(Point3D(1, 1, 1));
    const TMatrix3D m = CreateRotation(axis, 2 * kPi / 3);
    test::ExpectPointNear(Transform(axis, m), axis, 1e-15);
    // A third of a turn about the diagonal cycles the coordinate axes.
    test::ExpectPointNear(Transform(Point3D(1, 0, 0), m), Point3D(0, 1, 0), 1e-15);
    test::ExpectPointNear(Transform(Point3D(0, 1, 0), m), Point3D(0, 0, 1), 1e-15);
}

TEST(MatrixRotation, AngleTriplesEqualProductsOfAxisRotations) {
    // Yaw-pitch-roll (a, b, c) = Ry(c)·Rx(b)·Rz(-a); heading-pitch-bank (a, b, c) =
    // Ry(-a)·Rx(-b)·Rz(-c). This pins every entry of both tables, signs included.
    const double triples[][3] = {{0.3, 0.7, -1.1}, {2.0, -0.4, 0.9}, {-3.0, 1.5, 2.5}};
    for (const auto& t : triples) {
        SCOPED_TRACE(std::to_string(t[0]) + " " + std::to_string(t[1]) + " " +
                     std::to_string(t[2]));
        ExpectMatrixNear(CreateRotationYawPitchRoll(t[0], t[1], t[2]),
                         CreateRotationY(t[2]) * CreateRotationX(t[1]) * CreateRotationZ(-t[0]),
                         1e-15);
        ExpectMatrixNear(CreateRotationHeadingPitchBank(t[0], t[1], t[2]),
                         CreateRotationY(-t[0]) * CreateRotationX(-t[1]) * CreateRotationZ(-t[2]),
                         1e-15);
    }
}

TEST(Placement, DefaultsAreNeutral) {
    const T3DData d;
    EXPECT_EQ(d.sx, 1);
    EXPECT_EQ(d.sy, 1);
    EXPECT_EQ(d.sz, 1);
    EXPECT_EQ(d.rx, 0);
    EXPECT_EQ(d.dsx, 0);
    EXPECT_EQ(d.tz, 0);
    for (int rotconv = 0; rotconv <= 3; ++rotconv) {
        EXPECT_EQ(ComposePlacement(d, true, rotconv), IdentityMatrix3D()) << rotconv;
        EXPECT_EQ(ComposePlacement(d, false, rotconv), IdentityMatrix3D()) << rotconv;
    }
}

TEST(Placement, QuarterTurnAboutX) {
    T3DData d;
    d.rx = 90;
    const TMatrix3D m = ComposePlacement(d, false, 0);
    test::ExpectPointNear(Transform(Point3D(0, 1, 0), m), Point3D(0, 0, 1), 1e-15);
    test::ExpectPointNear(Transform(Point3D(0, 0, 1), m), Point3D(0, -1, 0), 1e-15);
}

TEST(Placement, ConventionsZeroAndOneDifferInOrder) {
    T3DData d;
    d.rx = 90;
    d.ry = 90;
    // Convention 0 turns about X first: Y -> Z -> X. Convention 1 turns about Y first,
    // which leaves Y alone, then about X: Y -> Z.
    test::ExpectPointNear(Transform(Point3D(0, 1, 0), ComposePlacement(d, false, 0)),
                          Point3D(1, 0, 0), 1e-15);
    test::ExpectPointNear(Transform(Point3D(0, 1, 0), ComposePlacement(d, false, 1)),
                          Point3D(0, 0, 1), 1e-15);
}

TEST(Placement, StepsApplyInOrderScaleRotateTranslate) {
    // Scale (2; 0,5; 3) takes (0,5; 4; 1) to (1, 2, 3); then rx = 90, ry = 180, rz = 0;
    // then the translation (10, 20, 30). With the right-handed quarter and half turns
    // about x (X, −Z, Y) and about y (−X, Y, −Z):
    //   0: about x, then y: (1, 2, 3) → (1, −3, 2) → (−1, −3, −2)
    //   1: about z (none), y, then x: (1, 2, 3) → (−1, 2, −3) → (−1, 3, 2)
    //   2: yaw-pitch-roll (90°, 180°, 0°) has m12 = m21 = m33 = −1: (−Y, −X, −Z) = (−2, −1, −3)
    //   3: heading-pitch-bank (90°, 180°, 0°) has m13 = m22 = m31 = −1: (−Z, −Y, −X) = (−3, −2, −1)
    // Every angle is different, so swapping two of them changes each image too.
    T3DData d;
    d.rx = 90;
    d.ry = 180;
    d.rz = 0;
    d.sx = 2;
    d.sy = 0.5;
    d.sz = 3;
    d.tx = 10;
    d.ty = 20;
    d.tz = 30;
    const TPoint3D rotated[4] = {{-1, -3, -2}, {-1, 3, 2}, {-2, -1, -3}, {-3, -2, -1}};
    const TPoint3D p = Point3D(0.5, 4, 1);
    for (int rotconv = 0; rotconv <= 3; ++rotconv) {
        SCOPED_TRACE(rotconv);
        test::ExpectPointNear(Transform(p, ComposePlacement(d, false, rotconv)), rotated[rotconv],
                              1e-14, "direction");
        test::ExpectPointNear(Transform(p, ComposePlacement(d, true, rotconv)),
                              rotated[rotconv] + Point3D(10, 20, 30), 1e-14, "position");
    }
}

// For any angles: with unit scale every convention keeps lengths and angles (the second
// matrix is a rotation), and the first matrix differs from it only by the translation.
TEST(Placement, RotationsKeepLengthsAndTranslationOnlyMovesPositions) {
    const double angles[][3] = {{30, -50, 120}, {0, 0, 0}, {90, 90, 90}, {-170, 33.3, 271}};
    const TPoint3D u = Point3D(1.5, -2, 0.25), v = Point3D(-0.3, 0.7, 4);
    for (const auto& a : angles) {
        T3DData d;
        d.rx = a[0];
        d.ry = a[1];
        d.rz = a[2];
        d.tx = -4;
        d.ty = 11;
        d.tz = 0.5;
        for (int rotconv = 0; rotconv <= 3; ++rotconv) {
            SCOPED_TRACE(std::to_string(rotconv) + " at " + std::to_string(a[0]) + " " +
                         std::to_string(a[1]) + " " + std::to_string(a[2]));
            const TMatrix3D view = ComposePlacement(d, true, rotconv);
            const TMatrix3D view2 = ComposePlacement(d, false, rotconv);
            const TPoint3D ru = Transform(u, view2), rv = Transform(v, view2);
            EXPECT_NEAR(Length(ru), Length(u), 1e-13);
            EXPECT_NEAR(DotProduct(ru, rv), DotProduct(u, v), 1e-13);
            test::ExpectPointNear(Transform(u, view) - ru, Point3D(-4, 11, 0.5), 1e-13,
                                  "translation only");
            EXPECT_NEAR(Determinant3(view2), 1.0, 1e-15) << "no mirror";
        }
    }
}

TEST(Placement, TranslationMovesPositionsButNotDirections) {
    T3DData d;
    d.tx = 10;
    const TPoint3D dir = Point3D(0.6, 0, -0.8);
    EXPECT_EQ(Transform(dir, ComposePlacement(d, false, 0)), dir);
    EXPECT_EQ(Transform(dir, ComposePlacement(d, true, 0)), Point3D(10.6, 0, -0.8));

    d.ry = 35;
    d.rz = -80;
    d.ty = 3;
    for (int rotconv = 0; rotconv <= 3; ++rotconv) {
        const TMatrix3D view = ComposePlacement(d, true, rotconv);
        const TMatrix3D view2 = ComposePlacement(d, false, rotconv);
        test::ExpectPointNear(Transform(dir, view) - Transform(dir, view2), Point3D(10, 3, 0),
                              1e-14);
        EXPECT_NEAR(Length(Transform(dir, view2)), 1.0, 1e-15);
    }
}

TEST(Placement, ScalingComesBeforeRotation) {
    T3DData d;
    d.sx = 2;
    d.rz = 90;
    // Scaled along X first, then turned onto Y.
    test::ExpectPointNear(Transform(Point3D(1, 0, 0), ComposePlacement(d, true, 0)),
                          Point3D(0, 2, 0), 1e-15);
}

TEST(Placement, UnknownConventionIsRefused) {
    const T3DData d;
    for (int rotconv : {-1, 4, 255})
        EXPECT_THROW(ComposePlacement(d, true, rotconv), InputError) << rotconv;
}

TEST(Placement, SnapshotAndRestoreKeepIncrements) {
    T3DData d;
    d.rx = 1;
    d.ry = 2;
    d.rz = 3;
    d.tx = 4;
    d.ty = 5;
    d.tz = 6;
    d.sx = 7;
    d.sy = 8;
    d.sz = 9;
    d.drx = 0.5;
    d.dtz = -0.25;
    d.dsy = 0.125;
    const T3DData2 snap = SnapshotPlacement(d);
    EXPECT_EQ(snap.rx, 1);
    EXPECT_EQ(snap.tz, 6);
    EXPECT_EQ(snap.sz, 9);

    T3DData moved = d;
    moved.rx += 10 * moved.drx;
    moved.tz += 10 * moved.dtz;
    moved.sy += 10 * moved.dsy;
    RestorePlacement(moved, snap);
    EXPECT_EQ(ComposePlacement(moved, true, 0), ComposePlacement(d, true, 0));
    EXPECT_EQ(moved.drx, 0.5);
    EXPECT_EQ(moved.dtz, -0.25);
    EXPECT_EQ(moved.dsy, 0.125);
    EXPECT_EQ(moved.rx, 1);
    EXPECT_EQ(moved.sy, 8);
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

// The placement lists of the boxes, scripts, command line and Python name translation
// first; the record names rotation first. Each value must land in its own field.
TEST(PlacementFromList, EachListPositionFillsItsNamedField) {
    const std::array<double, 9> list = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const T3DData2 p = PlacementFromList(list);
    const double fields[9] = {p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz};
    for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(fields[k], list[k]) << k;
    const std::vector<double> longer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(PlacementFromList(longer).sz, 9);
    EXPECT_THROW(PlacementFromList(std::vector<double>{1, 2, 3}), InputError);
    // Unnamed values of the record are the identity placement ({.tz = 5} only moves).
    const T3DData2 identity{};
    EXPECT_EQ(identity.sx * identity.sy * identity.sz, 1);
    EXPECT_EQ(identity.tx + identity.ty + identity.tz + identity.rx + identity.ry + identity.rz, 0);
}

} // namespace
} // namespace orbweave
