#include "core/errors.h"
#include "core/worker_pool.h"
#include "field/biot_savart.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool SameBits(const TPoint3D& a, const TPoint3D& b) {
    return std::bit_cast<std::uint64_t>(a.X) == std::bit_cast<std::uint64_t>(b.X) &&
           std::bit_cast<std::uint64_t>(a.Y) == std::bit_cast<std::uint64_t>(b.Y) &&
           std::bit_cast<std::uint64_t>(a.Z) == std::bit_cast<std::uint64_t>(b.Z);
}

bool IsFinite(const TPoint3D& a) {
    return std::isfinite(a.X) && std::isfinite(a.Y) && std::isfinite(a.Z);
}

std::string Str(const TPoint3D& p) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", p.X, p.Y, p.Z);
    return buf;
}

// A conductor as a polyline: element i starts at vertex i and runs to vertex i + 1.
struct Wire {
    std::vector<TPoint3D> ppos, pdir;
    PackedElements packed;

    static Wire FromVertices(const std::vector<TPoint3D>& v) {
        Wire w;
        for (std::size_t i = 0; i + 1 < v.size(); ++i) {
            w.ppos.push_back(v[i]);
            w.pdir.push_back(v[i + 1] - v[i]);
        }
        PackElements(w.packed, w.ppos.data(), w.pdir.data(), w.ppos.size());
        return w;
    }
    TPoint3D Reference(const TPoint3D& p, double min_distance) const {
        return UnitFieldReference(ppos.data(), pdir.data(), ppos.size(), p, min_distance);
    }
};

// Helix around the z axis starting at angle 0, z = 0; counter-clockwise seen from +z.
Wire Helix(double radius, double turns, int per_turn, double pitch) {
    const int n = static_cast<int>(std::lround(turns * per_turn));
    std::vector<TPoint3D> v;
    for (int i = 0; i <= n; ++i) {
        const double t = 2 * kPi * i / per_turn;
        v.push_back({radius * std::cos(t), radius * std::sin(t), pitch * t / (2 * kPi)});
    }
    return Wire::FromVertices(v);
}

// Closed circular loop of n elements in the plane z = 0, counter-clockwise seen from +z.
Wire Loop(double radius, int n) {
    std::vector<TPoint3D> v;
    for (int i = 0; i <= n; ++i) {
        const double t = 2 * kPi * (i % n) / n;
        v.push_back({radius * std::cos(t), radius * std::sin(t), 0});
    }
    return Wire::FromVertices(v);
}

// Points on a regular grid in the plane y = 0 through the helix of Helix(20, ...),
// plus element start points and points just outside the minimum distance.
std::vector<TPoint3D> MixedPoints(const Wire& w, double min_distance) {
    std::vector<TPoint3D> pts;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) pts.push_back({-30 + 12.0 * i, 0, -3 + 9.0 * j});
    for (std::size_t e : {std::size_t{0}, w.ppos.size() / 3, w.ppos.size() - 1}) {
        pts.push_back(w.ppos[e]);
        pts.push_back(w.ppos[e] + TPoint3D{min_distance, 0, 0});
        pts.push_back(w.ppos[e] + TPoint3D{0, 1.5 * min_distance, 0});
    }
    pts.push_back({0, 0, 5});
    // Far beyond the range of a float estimate: the estimate-based kernels take these
    // lanes' 1/d³ from the formula itself.
    pts.push_back({1e19, 0, 0});
    pts.push_back({0, -3e25, 1e24});
    return pts;
}

bool Always() {
    return true;
}

struct KernelCase {
    const char* name;
    detail::UnitFieldKernel fn;
    bool (*available)();
};

// Every kernel of the build; those the processor lacks are skipped.
const KernelCase kKernels[] = {
    {"portable", detail::UnitFieldAtPointsPortable, Always},
    {"avx2", detail::UnitFieldAtPointsAvx2, detail::Avx2KernelAvailable},
    {"avx512", detail::UnitFieldAtPointsAvx512, detail::Avx512KernelAvailable},
    {"dispatched", UnitFieldAtPoints, Always},
};

class FieldKernel : public testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        if (!GetParam().available())
            GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " kernel";
    }
    TPoint3D Eval(const PackedElements& el, const TPoint3D& p, double min_distance) const {
        TPoint3D b{-1, -1, -1};
        GetParam().fn(el, &p, 1, min_distance, &b);
        return b;
    }
    std::vector<TPoint3D> EvalAll(const PackedElements& el, const std::vector<TPoint3D>& pts,
                                  double min_distance) const {
        std::vector<TPoint3D> out(pts.size(), TPoint3D{-1, -1, -1});
        GetParam().fn(el, pts.data(), pts.size(), min_distance, out.data());
        return out;
    }
    // The portable kernel evaluates the formula as written: bit-identical to the reference.
    bool BitExact() const {
        const std::string name = GetParam().name;
        return name == "portable" ||
               (name == "dispatched" && std::string(FieldKernelName()) == "portable");
    }
    // Checks a result against the reference: bit for bit for the portable kernel, else
    // within rel·|reference| in every component.
    void ExpectMatchesReference(const TPoint3D& got, const TPoint3D& ref, double rel,
                                const std::string& where) const {
        if (BitExact()) {
            EXPECT_TRUE(SameBits(got, ref)) << where << ": " << Str(got) << " vs " << Str(ref);
            return;
        }
        const double tol = rel * Length(ref);
        EXPECT_NEAR(got.X, ref.X, tol) << where;
        EXPECT_NEAR(got.Y, ref.Y, tol) << where;
        EXPECT_NEAR(got.Z, ref.Z, tol) << where;
    }
};

void PrintTo(const KernelCase& k, std::ostream* os) {
    *os << k.name;
}

struct EstimateKernelCase;
void PrintTo(const EstimateKernelCase& k, std::ostream* os);

INSTANTIATE_TEST_SUITE_P(Kernels, FieldKernel, testing::ValuesIn(kKernels),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(FieldKernel, SingleElements) {
    struct Case {
        TPoint3D ppos, pdir, point, expect;
    };
    const Case cases[] = {
        // r = (0, -10, 0), pdir x r = (0, 0, -10), d³ = 1000.
        {{-0.5, 0, 0}, {1, 0, 0}, {-0.5, 10, 0}, {0, 0, -1}},
        // Reversed current reverses the field.
        {{-0.5, 0, 0}, {-1, 0, 0}, {-0.5, 10, 0}, {0, 0, 1}},
        // Only the start point and the segment vector enter: twice the vector, twice the field.
        {{-0.5, 0, 0}, {2, 0, 0}, {-0.5, 10, 0}, {0, 0, -2}},
        // 1/d²: twice the distance, a quarter of the field.
        {{-0.5, 0, 0}, {1, 0, 0}, {-0.5, 20, 0}, {0, 0, -0.25}},
        // r = (-10, 0, 0), (0, 0, 1) x r = (0, -10, 0).
        {{0, 0, 0}, {0, 0, 1}, {10, 0, 0}, {0, -1, 0}},
        // A segment pointing at the field point gives nothing.
        {{0, 0, 0}, {0, 0, 1}, {0, 0, -10}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PackedElements el;
        PackElements(el, &c.ppos, &c.pdir, 1);
        const TPoint3D b = Eval(el, c.point, 0.001);
        const std::string where = "element at " + Str(c.ppos) + " point " + Str(c.point);
        test::ExpectPointNear(b, c.expect, 1e-14, where);
        ExpectMatchesReference(b, UnitFieldReference(&c.ppos, &c.pdir, 1, c.point, 0.001), 1e-15,
                               where);
    }
}

// Loop of radius 10 mm, 1000 elements, counter-clockwise seen from +z, 1 A. With the
// element-minus-point convention the field at the centre points to -z. Each chord adds
// -sin(2pi/N)/R to S_z exactly, so |B| = 100·N·sin(2pi/N)/R = 62.83144 µT, within 4.2e-4 µT
// (6.6e-6 relative) of mu0·I/(2R) = 20pi µT; on the axis the field follows
// R²/(R² + z²)^(3/2) to the same relative accuracy.
TEST_P(FieldKernel, CircularLoopOnItsAxis) {
    const double R = 10;
    const int N = 1000;
    const Wire loop = Loop(R, N);
    const double chord_factor = N * std::sin(2 * kPi / N) / (2 * kPi);

    const TPoint3D centre = Eval(loop.packed, {0, 0, 0}, 0.001);
    EXPECT_LT(centre.Z, 0) << "counter-clockwise current gives -z at the centre";
    EXPECT_NEAR(centre.Z, -100 * 2 * kPi / R * chord_factor, 1e-11);
    EXPECT_NEAR(Length(centre), 20 * kPi, 5e-4);
    EXPECT_NEAR(centre.X, 0, 1e-12);
    EXPECT_NEAR(centre.Y, 0, 1e-12);

    for (double z : {-7.5, 5.0, 20.0}) {
        const TPoint3D b = Eval(loop.packed, {0, 0, z}, 0.001);
        const double expect = -100 * 2 * kPi * R * R / std::pow(R * R + z * z, 1.5);
        EXPECT_NEAR(b.Z, expect, 1e-5 * std::abs(expect)) << "z = " << z;
        EXPECT_NEAR(b.X, 0, 1e-12) << "z = " << z;
        EXPECT_NEAR(b.Y, 0, 1e-12) << "z = " << z;
    }
}

// Every element's term pdir x (ppos - P) / |ppos - P|³ is divergence-free in P, so the
// central-difference divergence near a coil is only truncation and rounding error: with a
// step of 1e-4 mm it is at most 9e-9 of the sum of the three derivatives' magnitudes at
// these points (1e-7 allowed), where a wrong power of d would give a ratio of order one.
TEST_P(FieldKernel, DivergenceVanishesNearACoil) {
    const Wire coil = Helix(10, 5, 200, 3);
    const double h = 1e-4;
    const TPoint3D points[] = {{0, 0, 7}, {7.5, 0, 4}, {12, 1, 9}, {-3, 8.2, 0.5}, {0, -12.5, 14}};
    for (const TPoint3D& p : points) {
        auto B = [&](double dx, double dy, double dz) {
            return Eval(coil.packed, p + TPoint3D{dx, dy, dz}, 0.001);
        };
        const double ddx = (B(h, 0, 0).X - B(-h, 0, 0).X) / (2 * h);
        const double ddy = (B(0, h, 0).Y - B(0, -h, 0).Y) / (2 * h);
        const double ddz = (B(0, 0, h).Z - B(0, 0, -h).Z) / (2 * h);
        const double scale = std::abs(ddx) + std::abs(ddy) + std::abs(ddz);
        EXPECT_GT(scale, 0.1) << "point " << Str(p) << " is in a field that varies";
        EXPECT_LT(std::abs(ddx + ddy + ddz), 1e-7 * scale) << "point " << Str(p);
    }
}

TEST_P(FieldKernel, NoElementsGiveZero) {
    PackedElements never_packed;
    PackedElements emptied;
    const Wire coil = Helix(10, 1, 100, 1);
    emptied = coil.packed;
    PackElements(emptied, coil.ppos.data(), coil.pdir.data(), 0);
    const std::vector<TPoint3D> pts = {{0, 0, 0}, {10, 0, 0}, {1, 2, 3}, {kNaN, 0, 0}};
    for (const PackedElements* el : {&never_packed, &emptied}) {
        for (const TPoint3D& b : EvalAll(*el, pts, 0.001)) EXPECT_TRUE(SameBits(b, TPoint3D{}));
    }
    // No points: nothing is written.
    TPoint3D untouched{7, 8, 9};
    GetParam().fn(coil.packed, nullptr, 0, 0.001, &untouched);
    EXPECT_TRUE(SameBits(untouched, TPoint3D{7, 8, 9}));
}

// Points that the formula takes care of by skipping elements (or all of them).
TEST_P(FieldKernel, PointsOnElementStartsAndOtherSpecialPoints) {
    const Wire coil = Helix(20, 3, 100, 2);
    for (double md : {0.0, 0.001, 5.0}) {
        std::vector<TPoint3D> pts;
        for (std::size_t e : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                              std::size_t{150}, coil.ppos.size() - 1})
            pts.push_back(coil.ppos[e]);
        pts.push_back(coil.ppos.back() + coil.pdir.back()); // the end of the last element
        const std::vector<TPoint3D> got = EvalAll(coil.packed, pts, md);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const std::string where = "md " + std::to_string(md) + " point " + Str(pts[i]);
            EXPECT_TRUE(IsFinite(got[i])) << where;
            ExpectMatchesReference(got[i], coil.Reference(pts[i], md), 1e-13, where);
        }
    }
    // One element, point on its start: nothing, even with min_distance 0.
    PackedElements one;
    const TPoint3D start{1.25, -3, 0.5}, dir{0, 0, 1};
    PackElements(one, &start, &dir, 1);
    for (double md : {0.0, 0.001})
        EXPECT_TRUE(SameBits(Eval(one, start, md), TPoint3D{})) << "md " << md;

    // d > NaN and d > +inf are never true; a NaN point has no distance greater than anything.
    EXPECT_TRUE(SameBits(Eval(coil.packed, {1, 2, 3}, kNaN), TPoint3D{}));
    EXPECT_TRUE(SameBits(Eval(coil.packed, {1, 2, 3}, kInf), TPoint3D{}));
    EXPECT_TRUE(SameBits(Eval(coil.packed, {kNaN, 2, 3}, 0.001), TPoint3D{}));
    // A negative minimum distance keeps every element that is not on the point.
    ExpectMatchesReference(Eval(coil.packed, {1, 2, 3}, -1), coil.Reference({1, 2, 3}, -1), 1e-13,
                           "negative min distance");
}

// The rule is d > min_distance with d = sqrt((rx² + ry²) + rz²) as the formula rounds it.
// Points are placed around the sphere of radius min_distance in many directions; each
// element contributes exactly when the formula says so. The sample includes points where
// d == min_distance exactly and points where comparing d² with the rounded min_distance²
// would decide differently.
TEST_P(FieldKernel, MinimumDistanceIsExact) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> uni(-1, 1);
    const TPoint3D start{1.3, -2.7, 0.45};
    const TPoint3D dir{0.3, -0.2, 1};
    PackedElements el;
    PackElements(el, &start, &dir, 1);

    int exactly_at = 0, squared_compare_differs = 0, inside = 0, outside = 0;
    for (double md : {0.001, 0.5, 1e-6, 3.7, 0.1, 2.0}) {
        std::vector<TPoint3D> pts;
        for (int k = 0; k < 150; ++k) {
            TPoint3D u{uni(rng), uni(rng), uni(rng)};
            if (k % 3 == 0) u.Z = 0; // two-component offsets hit d == md more often
            u = Normalize(u);
            for (int ulps = -3; ulps <= 3; ++ulps) {
                double m = md;
                for (int s = 0; s < std::abs(ulps); ++s) m = std::nextafter(m, ulps * kInf);
                pts.push_back(start - u * m);
            }
        }
        const std::vector<TPoint3D> batch = EvalAll(el, pts, md);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const TPoint3D r = start - pts[i];
            const double s = (r.X * r.X + r.Y * r.Y) + r.Z * r.Z;
            const bool contributes = Length(r) > md;
            if (std::sqrt(s) == md) ++exactly_at;
            if ((s > md * md) != contributes) ++squared_compare_differs;
            (contributes ? outside : inside)++;

            const TPoint3D b = Eval(el, pts[i], md);
            const std::string where = "md " + std::to_string(md) + " point " + Str(pts[i]);
            ASSERT_TRUE(SameBits(b, batch[i])) << where;
            if (!contributes) {
                ASSERT_TRUE(SameBits(b, TPoint3D{})) << where;
            } else {
                const TPoint3D ref = UnitFieldReference(&start, &dir, 1, pts[i], md);
                ASSERT_GT(Length(ref), 0) << where;
                ExpectMatchesReference(b, ref, 1e-15, where);
            }
        }
    }
    EXPECT_GT(exactly_at, 20);
    EXPECT_GT(squared_compare_differs, 5);
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
}

// A point's result depends on nothing but the point: not on the other points of the call,
// their number, or its place among them. Hence serial and parallel evaluation agree.
TEST_P(FieldKernel, ResultsDoNotDependOnTheBatch) {
    const double md = 0.001;
    const Wire coil = Helix(20, 2, 1000, 2);
    const std::vector<TPoint3D> pts = MixedPoints(coil, md);
    const std::vector<TPoint3D> all = EvalAll(coil.packed, pts, md);

    for (std::size_t i = 0; i < pts.size(); ++i) {
        ASSERT_TRUE(SameBits(Eval(coil.packed, pts[i], md), all[i])) << "alone: " << i;
        ExpectMatchesReference(all[i], coil.Reference(pts[i], md), 1e-13, Str(pts[i]));
    }

    std::mt19937_64 rng(7);
    std::vector<std::size_t> order(pts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int round = 0; round < 3; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<TPoint3D> shuffled;
        for (std::size_t i : order) shuffled.push_back(pts[i]);
        const std::vector<TPoint3D> got = EvalAll(coil.packed, shuffled, md);
        for (std::size_t i = 0; i < order.size(); ++i)
            ASSERT_TRUE(SameBits(got[i], all[order[i]])) << "shuffled, point " << order[i];
    }

    // Batches of every size from 1 to 30, one after the other.
    std::size_t begin = 0;
    for (std::size_t size = 1; begin < pts.size(); size = size % 30 + 1) {
        const std::size_t m = std::min(size, pts.size() - begin);
        std::vector<TPoint3D> part(m);
        GetParam().fn(coil.packed, pts.data() + begin, m, md, part.data());
        for (std::size_t i = 0; i < m; ++i)
            ASSERT_TRUE(SameBits(part[i], all[begin + i])) << "batch of " << m;
        begin += m;
    }

    // Parallel, in blocks of 5 points, with every worker count from 1 to 4.
    const int saved_workers = GetWorkerPool().MaxWorkers();
    for (int workers = 1; workers <= 4; ++workers) {
        GetWorkerPool().SetMaxWorkers(workers);
        std::vector<TPoint3D> parallel(pts.size());
        ParallelForBlocks(
            0, static_cast<std::int64_t>(pts.size()) - 1, 5, [&](std::int64_t b, std::int64_t e) {
                GetParam().fn(coil.packed, pts.data() + b, static_cast<std::size_t>(e - b), md,
                              parallel.data() + b);
            });
        for (std::size_t i = 0; i < pts.size(); ++i)
            EXPECT_TRUE(SameBits(parallel[i], all[i])) << workers << " workers, point " << i;
    }
    GetWorkerPool().SetMaxWorkers(saved_workers);
}

// A point with a NaN or infinite coordinate among ordinary points far from every element
// (where the kernels may take whole tiles without the per-element test): at every place in
// the call it gives the bits it gives alone, which for a NaN point is no field at all.
TEST_P(FieldKernel, NonFinitePointsAmongFarPoints) {
    const Wire coil = Helix(5, 2, 100, 1);
    std::vector<TPoint3D> far_points;
    for (int i = 0; i < 40; ++i) far_points.push_back({50.0 + i, -30.0 + 0.5 * i, 40.0 - i});
    const TPoint3D odd[] = {{kNaN, 0, 0}, {0, kNaN, 0},  {0, 0, kNaN},
                            {kInf, 0, 0}, {0, -kInf, 0}, {0, 0, kInf}};
    for (const TPoint3D& q : odd) {
        for (std::size_t at : {0, 1, 5, 12, 23, 39}) {
            std::vector<TPoint3D> pts = far_points;
            pts[at] = q;
            const std::vector<TPoint3D> got = EvalAll(coil.packed, pts, 0.001);
            for (std::size_t i = 0; i < pts.size(); ++i) {
                ASSERT_TRUE(SameBits(got[i], Eval(coil.packed, pts[i], 0.001)))
                    << Str(q) << " at " << at << ", point " << i << ": " << Str(got[i]);
            }
        }
        if (std::isnan(q.X) || std::isnan(q.Y) || std::isnan(q.Z)) {
            EXPECT_TRUE(SameBits(Eval(coil.packed, q, 0.001), TPoint3D{})) << Str(q);
        }
    }
}

// Distances from 1e-30 to 1e160 mm, with a negative minimum distance so that every element
// counts: a d² far outside the float range (and one that overflows to infinity) still gets
// the formula's value. Each element is checked alone (its contribution against the
// formula's); each point alone and in one batch with ordinary points gives the same bits.
TEST_P(FieldKernel, ExtremeDistancesFollowTheFormula) {
    // The first start at the origin, so that the offsets of the nearest points are exact.
    const TPoint3D starts[] = {{0, 0, 0}, {1.5, -2, 1.25}, {0.5, -2, 0.25}};
    const TPoint3D dirs[] = {{0, 0, 1}, {-1, 0, 0}, {1, 0, -1}};
    const TPoint3D toward = Normalize({0.3, 0.8, -0.52});
    std::vector<TPoint3D> pts;
    for (double d : {1e-30, 1e-20, 3e-19, 1e-18, 1e-17, 1e-3, 1.0, 1e17, 1e18, 3e18, 1e19, 1e20,
                     1e30, 1e153, 1e160})
        pts.push_back(starts[0] + toward * d);
    for (int i = 0; i < 9; ++i) pts.push_back({i * 1.0, 2.0, -1.0});
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        for (std::size_t first = 0; first + n <= 3; first += n) {
            PackedElements el;
            PackElements(el, starts + first, dirs + first, n);
            const std::vector<TPoint3D> batch = EvalAll(el, pts, -1);
            for (std::size_t i = 0; i < pts.size(); ++i) {
                const std::string where = "elements " + std::to_string(first) + "+" +
                                          std::to_string(n) + " point " + Str(pts[i]);
                const TPoint3D ref =
                    UnitFieldReference(starts + first, dirs + first, n, pts[i], -1);
                ASSERT_TRUE(IsFinite(ref)) << where;
                EXPECT_TRUE(SameBits(Eval(el, pts[i], -1), batch[i])) << where;
                if (n == 1) ExpectMatchesReference(batch[i], ref, 1e-14, where);
            }
        }
    }
}

// Whole conductor: helix of 20000 elements, points on a grid in a plane through it
// (some close to the wire) and on element starts.
TEST_P(FieldKernel, LongHelixAgreesWithTheFormula) {
    const Wire coil = Helix(20, 20, 1000, 2);
    std::vector<TPoint3D> pts;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) pts.push_back({-30 + 10.0 * i, 0, -5 + 8.3 * j});
    pts.push_back({20.05, 0, 0.1});
    pts.push_back(coil.ppos[12345]);
    const std::vector<TPoint3D> got = EvalAll(coil.packed, pts, 0.001);
    for (std::size_t i = 0; i < pts.size(); ++i)
        ExpectMatchesReference(got[i], coil.Reference(pts[i], 0.001), 1e-13, Str(pts[i]));
}

// Each single contribution of the estimate-based kernels is within 1e-14 relative of the
// formula's, component by component, over distances from 1e-2 to 1e4 mm (the worst seen is
// about 1e-15, mostly the formula's own rounding). Against the formula in extended
// precision (same cross product, d² as the kernel rounds it) each is within 3.5e-16: about
// one unit in the last place for 1/d³, one for the two products that follow.
struct EstimateKernelCase {
    const char* name;
    detail::UnitFieldKernel fn;
    bool (*available)();
    bool fused_square_sum; // d² as fma(rz, rz, fma(ry, ry, rx·rx)) rather than the formula's
    long double extended_bound;
};

void PrintTo(const EstimateKernelCase& k, std::ostream* os) {
    *os << k.name;
}

class EstimateKernel : public testing::TestWithParam<EstimateKernelCase> {};

INSTANTIATE_TEST_SUITE_P(
    Kernels, EstimateKernel,
    testing::Values(EstimateKernelCase{"avx2", detail::UnitFieldAtPointsAvx2,
                                       detail::Avx2KernelAvailable, true, 3.5e-16L},
                    EstimateKernelCase{"avx512", detail::UnitFieldAtPointsAvx512,
                                       detail::Avx512KernelAvailable, true, 3.5e-16L}),
    [](const testing::TestParamInfo<EstimateKernelCase>& info) {
        return std::string(info.param.name);
    });

TEST_P(EstimateKernel, EachContributionWithinRoundingOfTheFormula) {
    const EstimateKernelCase& kc = GetParam();
    if (!kc.available()) GTEST_SKIP() << "this processor cannot run the " << kc.name << " kernel";
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> uni(-1, 1);
    std::uniform_real_distribution<double> expo(-2, 4);
    PackedElements el;
    std::vector<TPoint3D> pts(64), got(64);
    double worst = 0;
    long double worst_extended = 0;
    const bool extended = std::numeric_limits<long double>::digits >= 64;
    for (int round = 0; round < 300; ++round) {
        const TPoint3D start{100 * uni(rng), 100 * uni(rng), 100 * uni(rng)};
        const TPoint3D dir = TPoint3D{uni(rng), uni(rng), uni(rng)} * std::pow(10.0, expo(rng));
        PackElements(el, &start, &dir, 1);
        for (TPoint3D& p : pts)
            p = start - Normalize({uni(rng), uni(rng), uni(rng)}) * std::pow(10.0, expo(rng));
        kc.fn(el, pts.data(), pts.size(), 0.001, got.data());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const TPoint3D ref = UnitFieldReference(&start, &dir, 1, pts[i], 0.001);
            const TPoint3D r = start - pts[i];
            const long double s =
                kc.fused_square_sum
                    ? static_cast<long double>(std::fma(r.Z, r.Z, std::fma(r.Y, r.Y, r.X * r.X)))
                    : static_cast<long double>((r.X * r.X + r.Y * r.Y) + r.Z * r.Z);
            const long double k = 1 / (s * std::sqrt(s));
            const TPoint3D c = CrossProduct(dir, r);
            const double g[3] = {got[i].X, got[i].Y, got[i].Z};
            const double f[3] = {ref.X, ref.Y, ref.Z};
            const long double x[3] = {c.X * k * 100, c.Y * k * 100, c.Z * k * 100};
            for (int a = 0; a < 3; ++a) {
                if (f[a] == 0) {
                    ASSERT_EQ(g[a], 0) << Str(pts[i]);
                    continue;
                }
                worst = std::max(worst, std::abs(g[a] - f[a]) / std::abs(f[a]));
                ASSERT_LE(std::abs(g[a] - f[a]), 1e-14 * std::abs(f[a])) << Str(pts[i]);
                if (extended) {
                    worst_extended =
                        std::max(worst_extended, std::abs(g[a] - x[a]) / std::abs(x[a]));
                    ASSERT_LE(std::abs(g[a] - x[a]), kc.extended_bound * std::abs(x[a]))
                        << Str(pts[i]);
                }
            }
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3g %.3Lg", worst, worst_extended);
    RecordProperty("worst_relative_errors_formula_extended", text);
}

// The process uses the kernel SelectFieldKernel gives for its environment, everywhere; a
// refused ORBWEAVE_KERNEL makes every evaluation throw its error. ctest runs this test
// again with the variable set to each kernel and to a name that is none.
TEST(FieldKernelDispatch, OneKernelForTheWholeProcess) {
    const Wire coil = Helix(20, 1, 300, 2);
    const char* requested = std::getenv(detail::kFieldKernelVariable);
    detail::FieldKernelChoice expect{};
    try {
        expect = detail::SelectFieldKernel(requested, detail::Avx2KernelAvailable(),
                                           detail::Avx512KernelAvailable());
    } catch (const InputError& refused) {
        const std::string text = refused.what();
        EXPECT_NE(text.find("ORBWEAVE_KERNEL="), std::string::npos) << text;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                UnitFieldAtPoint(coil.packed, {0, 0, 5}, 0.001);
                ADD_FAILURE() << "a refused kernel variable let an evaluation through";
            } catch (const InputError& e) {
                EXPECT_EQ(std::string(e.what()), text);
            }
            EXPECT_THROW(FieldKernelName(), InputError);
        }
        return;
    }
    const std::string name = FieldKernelName();
    EXPECT_EQ(name, expect.name);
    if (requested != nullptr && *requested != '\0') {
        EXPECT_EQ(name, requested);
    }
    EXPECT_EQ(FieldKernelPointBlock(), expect.block);
    const std::vector<TPoint3D> pts = MixedPoints(coil, 0.001);
    std::vector<TPoint3D> a(pts.size()), b(pts.size());
    UnitFieldAtPoints(coil.packed, pts.data(), pts.size(), 0.001, a.data());
    expect.kernel(coil.packed, pts.data(), pts.size(), 0.001, b.data());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        ASSERT_TRUE(SameBits(a[i], b[i])) << i;
        ASSERT_TRUE(SameBits(UnitFieldAtPoint(coil.packed, pts[i], 0.001), a[i])) << i;
    }
}

// Without the variable the fastest kernel the processor has; with it exactly the named
// kernel, or an error that names the variable and the kernels there are.
TEST(FieldKernelDispatch, TheVariableChoosesOrIsRefused) {
    struct Case {
        const char* requested;
        bool avx2, avx512;
        const char* expect;  // the kernel chosen, or nullptr for an error
        const char* message; // a part of the error's text
    };
    const Case cases[] = {
        {nullptr, true, true, "avx512", nullptr},
        {nullptr, true, false, "avx2", nullptr},
        {nullptr, false, false, "portable", nullptr},
        {"", true, false, "avx2", nullptr},
        {"portable", true, true, "portable", nullptr},
        {"portable", false, false, "portable", nullptr},
        {"avx2", true, true, "avx2", nullptr},
        {"avx512", true, true, "avx512", nullptr},
        {"avx512", true, false, nullptr,
         "ORBWEAVE_KERNEL=avx512: this processor has no AVX-512 "
         "(kernels it has: avx2, portable)"},
        {"avx2", false, false, nullptr, "ORBWEAVE_KERNEL=avx2: this processor has no AVX2"},
        {"AVX2", true, true, nullptr,
         "ORBWEAVE_KERNEL=AVX2: no such field kernel (choose one "
         "of: avx512, avx2, portable)"},
        {"sse", false, false, nullptr, "no such field kernel (choose one of: portable)"},
    };
    const detail::UnitFieldKernel functions[] = {detail::UnitFieldAtPointsPortable,
                                                 detail::UnitFieldAtPointsAvx2,
                                                 detail::UnitFieldAtPointsAvx512};
    const char* names[] = {"portable", "avx2", "avx512"};
    const std::size_t blocks[] = {detail::kPortablePointBlock, detail::kAvx2PointBlock,
                                  detail::kAvx512PointBlock};
    for (const Case& c : cases) {
        const std::string where = std::string(c.requested ? c.requested : "(unset)") + " avx2 " +
                                  std::to_string(c.avx2) + " avx512 " + std::to_string(c.avx512);
        if (c.expect == nullptr) {
            try {
                detail::SelectFieldKernel(c.requested, c.avx2, c.avx512);
                ADD_FAILURE() << where << ": accepted";
            } catch (const InputError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << where << ": " << e.what();
            }
            continue;
        }
        const detail::FieldKernelChoice got =
            detail::SelectFieldKernel(c.requested, c.avx2, c.avx512);
        EXPECT_STREQ(got.name, c.expect) << where;
        for (int k = 0; k < 3; ++k) {
            if (std::string(names[k]) != c.expect) continue;
            EXPECT_EQ(got.kernel, functions[k]) << where;
            EXPECT_EQ(got.block, blocks[k]) << where;
        }
    }
}

TEST(FieldReference, PortableKernelIsTheFormulaBitForBit) {
    const Wire coil = Helix(20, 2, 1000, 2);
    for (double md : {0.0, 0.001}) {
        const std::vector<TPoint3D> pts = MixedPoints(coil, md);
        std::vector<TPoint3D> got(pts.size());
        detail::UnitFieldAtPointsPortable(coil.packed, pts.data(), pts.size(), md, got.data());
        for (std::size_t i = 0; i < pts.size(); ++i)
            ASSERT_TRUE(SameBits(got[i], coil.Reference(pts[i], md))) << Str(pts[i]);
    }
}

// T is the largest d² whose square root does not exceed the minimum distance.
TEST(FieldReference, SquaredDistanceThreshold) {
    for (double md : {0.0, -0.0, 1e-3, 0.5, 1.0, 3.7, 0.1, 1e-200, 1e-310, 4.9e-324, 1e300,
                      std::numeric_limits<double>::max()}) {
        const double t = detail::SquaredDistanceThreshold(md);
        EXPECT_LE(std::sqrt(t), md) << md;
        EXPECT_GT(std::sqrt(std::nextafter(t, kInf)), md) << md;
    }
    EXPECT_EQ(detail::SquaredDistanceThreshold(0.0), 0.0);
    EXPECT_EQ(detail::SquaredDistanceThreshold(-1e-3), -kInf);
    EXPECT_EQ(detail::SquaredDistanceThreshold(kNaN), kInf);
    EXPECT_EQ(detail::SquaredDistanceThreshold(kInf), kInf);
}

struct ElementRecord {
    TPoint3D pos;
    TPoint3D ppos;
    int info = 0;
    TPoint3D pdir;
};

bool SamePacking(const PackedElements& a, const PackedElements& b) {
    if (a.Count() != b.Count() || a.TileCount() != b.TileCount()) return false;
    for (std::size_t i = 0; i < a.Count(); ++i)
        if (!SameBits(a.Start(i), b.Start(i)) || !SameBits(a.Segment(i), b.Segment(i)))
            return false;
    return true;
}

TEST(PackedElementsTest, RecordsAndArraysPackAlikeWithTileBounds) {
    const Wire coil = Helix(20, 1, 130, 2);
    std::vector<ElementRecord> records(coil.ppos.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].pos = {1e9, 1e9, 1e9};
        records[i].ppos = coil.ppos[i];
        records[i].pdir = coil.pdir[i];
    }
    PackedElements from_records;
    PackElements(from_records, records.data(), records.size());
    EXPECT_TRUE(SamePacking(from_records, coil.packed));
    ASSERT_EQ(from_records.Count(), 130u);
    ASSERT_EQ(from_records.TileCount(), 3u);

    const PackedElements& p = coil.packed;
    for (const double* a : {p.X(), p.Y(), p.Z(), p.DX(), p.DY(), p.DZ()})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
    for (std::size_t t = 0; t < p.TileCount(); ++t) {
        const std::size_t b = t * PackedElements::kTileSize;
        const std::size_t e = std::min(p.Count(), b + PackedElements::kTileSize);
        const double* c[3] = {p.X(), p.Y(), p.Z()};
        const double* lo[3] = {p.TileLoX(), p.TileLoY(), p.TileLoZ()};
        const double* hi[3] = {p.TileHiX(), p.TileHiY(), p.TileHiZ()};
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(lo[a][t], *std::min_element(c[a] + b, c[a] + e)) << "tile " << t;
            EXPECT_EQ(hi[a][t], *std::max_element(c[a] + b, c[a] + e)) << "tile " << t;
        }
    }
}

// Repacking into storage that is large enough keeps it; the field then is that of the new
// elements only, exactly as from a fresh packing.
TEST(PackedElementsTest, RepackingReusesStorage) {
    const Wire coil = Helix(20, 1, 300, 2);
    PackedElements el = coil.packed;
    const double* storage = el.X();
    const std::size_t capacity = el.Capacity();
    ASSERT_GE(capacity, 300u);
    const TPoint3D pts[] = {{0, 0, 1}, {5, 5, 0}, coil.ppos[120]};

    for (std::size_t n : {std::size_t{100}, std::size_t{1}, std::size_t{300}, std::size_t{0}}) {
        PackElements(el, coil.ppos.data(), coil.pdir.data(), n);
        EXPECT_EQ(el.X(), storage) << n;
        EXPECT_EQ(el.Capacity(), capacity) << n;
        PackedElements fresh;
        PackElements(fresh, coil.ppos.data(), coil.pdir.data(), n);
        ASSERT_TRUE(SamePacking(el, fresh)) << n;
        for (const TPoint3D& p : pts)
            EXPECT_TRUE(SameBits(UnitFieldAtPoint(el, p, 0.001), UnitFieldAtPoint(fresh, p, 0.001)))
                << n;
    }

    // Growing keeps what is packed; copies are deep; a moved-from set is empty.
    PackElements(el, coil.ppos.data(), coil.pdir.data(), 50);
    el.Reserve(5000);
    EXPECT_GE(el.Capacity(), 5000u);
    PackedElements fifty;
    PackElements(fifty, coil.ppos.data(), coil.pdir.data(), 50);
    EXPECT_TRUE(SamePacking(el, fifty));
    PackedElements copy = el;
    PackElements(el, coil.ppos.data(), coil.pdir.data(), 300);
    EXPECT_TRUE(SamePacking(copy, fifty));
    PackedElements moved = std::move(copy);
    EXPECT_TRUE(SamePacking(moved, fifty));
    EXPECT_EQ(copy.Count(), 0u); // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_TRUE(SameBits(UnitFieldAtPoint(copy, {1, 2, 3}, 0.001), TPoint3D{}));
}

} // namespace
