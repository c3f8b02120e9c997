#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

constexpr const char* kNotEnough = "error: not enough settings [create_conductorlist]";
constexpr const char* kCCCPreset = "CCC 20 20 3 100 0,5 10 0,5 2 1 1 2 5 1 10";
constexpr const char* kCCC2Preset = "CCC2 10 20 20 1 3 2 1 0 5";

class ShapesCylindricalTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
};

bool AllFinite(const TElement_Type& el) {
    return std::all_of(el.begin(), el.end(), [](const TElement& e) {
        return std::isfinite(e.pos.X) && std::isfinite(e.pos.Y) && std::isfinite(e.pos.Z) &&
               std::isfinite(e.dir.X) && std::isfinite(e.dir.Y) && std::isfinite(e.dir.Z);
    });
}

double Radius(const TPoint3D& p) {
    return std::hypot(p.X, p.Y);
}

// ---------------------------------------------------------------------------------------
// CCC

// The settings of a CCC line and the values of one layer, as the shape defines them.
struct CCCLine {
    int N;
    double R;
    int w;
    double dist, wd, bw, bth;
    int NC, dir, type, layer;
    double incR;
    int incw;
    double incl;

    int Nn() const { return std::max(N, 1); }
    int Nb() const { return std::max(Nn() / 3, 1); }
    double g() const { return wd + bth; }
    double m(int l) const { return R + (l - 1) * incR; }
    int nw(int l) const { return w + incw * (l - 1); }
    double A(int l) const { return std::asin(bw / (2 * m(l))); }
    double L(int l) const { return dist + (l - 1) * incl; }
    double o(int l) const { return (L(l) - (nw(l) - 1) * g()) / NC; }
    // One winding: down NC columns on the inner radius and back up on the outer one.
    int PerWinding() const { return 2 * NC * (Nn() + Nb()); }
    // Lead-in, windings, closing bridge, lead-out.
    int LayerCount(int l) const { return 5 + nw(l) * PerWinding() + Nb() + 5; }
    int Total() const {
        int n = 0;
        for (int l = 1; l <= layer; ++l)
            n += LayerCount(l) * (type == 1 && (dir == 0 || dir == 1) ? 2 : 1);
        return n;
    }
    std::string Text() const {
        auto r = [](double v) {
            std::string s = std::to_string(v);
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.') s.pop_back();
            std::replace(s.begin(), s.end(), '.', ',');
            return s;
        };
        return "CCC " + std::to_string(N) + " " + r(R) + " " + std::to_string(w) + " " + r(dist) +
               " " + r(wd) + " " + r(bw) + " " + r(bth) + " " + std::to_string(NC) + " " +
               std::to_string(dir) + " " + std::to_string(type) + " " + std::to_string(layer) +
               " " + r(incR) + " " + std::to_string(incw) + " " + r(incl);
    }
};

const CCCLine kPreset{20, 20, 3, 100, 0.5, 10, 0.5, 2, 1, 1, 2, 5, 1, 10};

TEST_F(ShapesCylindricalTest, CCCElementCounts) {
    ASSERT_EQ(kPreset.Text(), kCCCPreset);
    CCCLine odd = kPreset; // three columns, reversed copy
    odd.NC = 3;
    odd.dir = 0;
    CCCLine few = kPreset; // N 2 gives one element per bridge
    few.N = 2;
    few.type = 0;
    few.layer = 3;
    CCCLine none = kPreset;
    none.layer = 0;
    CCCLine zeroDir = kPreset; // type 1 with a dir other than 0 or 1: no copy
    zeroDir.dir = 2;
    for (const CCCLine& line : {kPreset, odd, few, none, zeroDir}) {
        const int c = AddConductor(ws, line.Text());
        EXPECT_TRUE(host.messages.empty()) << line.Text();
        EXPECT_EQ(C(c).elements.size(), static_cast<std::size_t>(line.Total())) << line.Text();
        EXPECT_TRUE(AllFinite(C(c).elements)) << line.Text();
    }
    // The preset: layers of 3 and 4 windings, each followed by its copy.
    EXPECT_EQ(kPreset.Total(), 2 * (5 + 3 * 104 + 6 + 5) + 2 * (5 + 4 * 104 + 6 + 5));
}

// Inside the windings every step continues the rotation of its piece: consecutive points
// turn by the half-turn step K or the bridge step H, rise or fall by one of the piece's z
// steps and change the radius by at most one radial step, so no piece starts anywhere
// but where the previous one ended.
TEST_F(ShapesCylindricalTest, CCCWindingsFormOneContinuousPath) {
    CCCLine odd = kPreset;
    odd.NC = 3;
    odd.incR = 2;
    for (const CCCLine& line : {kPreset, odd}) {
        const int c = AddConductor(ws, line.Text());
        const TElement_Type& el = C(c).elements;
        ASSERT_EQ(el.size(), static_cast<std::size_t>(line.Total()));
        std::size_t layer_start = 0;
        for (int l = 1; l <= line.layer; ++l) {
            const double m = line.m(l), A = line.A(l), o = line.o(l);
            const int Nn = line.Nn(), Nb = line.Nb();
            const double H = 2 * A / Nb, K = (kPi - 2 * A) / Nn;
            const double G = o / Nn, ac = (o - line.g()) / Nn, Q = line.wd / Nn;
            const std::size_t first = layer_start + 5;
            const std::size_t last =
                first + static_cast<std::size_t>(line.nw(l) * line.PerWinding() + Nb);
            // The first winding starts on the inner radius at the top of the layer.
            EXPECT_NEAR(
                Distance(el[first].pos, {-m * std::sin(A), -m * std::cos(A), line.L(l) / 2}), 0,
                1e-9);
            for (std::size_t i = first; i < last; ++i) {
                const TPoint3D& p = el[i].pos;
                EXPECT_GE(Radius(p), m - 1e-9) << i;
                EXPECT_LE(Radius(p), m + line.wd + 1e-9) << i;
                if (i + 1 == last) break;
                const TPoint3D& q = el[i + 1].pos;
                double turn = std::atan2(q.Y, q.X) - std::atan2(p.Y, p.X);
                if (turn < -kPi) turn += 2 * kPi;
                if (turn > kPi) turn -= 2 * kPi;
                EXPECT_TRUE(std::fabs(turn - H) < 1e-9 || std::fabs(turn - K) < 1e-9)
                    << "layer " << l << " element " << i << " turns " << turn;
                const double dz = q.Z - p.Z;
                EXPECT_TRUE(std::fabs(dz) < 1e-9 || std::fabs(std::fabs(dz) - G) < 1e-9 ||
                            std::fabs(dz - ac) < 1e-9)
                    << "layer " << l << " element " << i << " rises " << dz;
                EXPECT_LE(std::fabs(Radius(q) - Radius(p)), Q + 1e-9) << i;
                EXPECT_EQ(el[i].dir, q - p) << "chord to the next element";
            }
            // The closing bridge ends one winding pitch below the last winding.
            EXPECT_NEAR(el[last - static_cast<std::size_t>(Nb)].pos.Z,
                        line.L(l) / 2 - line.nw(l) * line.g(), 1e-9);
            layer_start += static_cast<std::size_t>(line.LayerCount(l)) * 2;
        }
    }
}

TEST_F(ShapesCylindricalTest, CCCLeadsAndTurnedCopy) {
    for (int dir : {1, 0}) {
        CCCLine line = kPreset;
        line.dir = dir;
        const int c = AddConductor(ws, line.Text());
        const TElement_Type& el = C(c).elements;
        ASSERT_EQ(el.size(), static_cast<std::size_t>(line.Total()));
        const std::size_t n1 = static_cast<std::size_t>(line.LayerCount(1));
        // Layer 2: lead-in from L/2 + 10 down to L/2 on radius m - wd; the lead-out starts
        // at dist/2 - w·g with the base values, not the layer's.
        const std::size_t l2 = 2 * n1;
        const double m2 = line.m(2), A2 = line.A(2), r2 = m2 - line.wd;
        EXPECT_NEAR(Distance(el[l2].pos, {-r2 * std::sin(A2), -r2 * std::cos(A2), 55 + 10}), 0,
                    1e-9);
        const std::size_t out2 = l2 + static_cast<std::size_t>(line.LayerCount(2)) - 5;
        EXPECT_NEAR(Distance(el[out2].pos, {r2 * std::sin(A2), -r2 * std::cos(A2), 50 - 3}), 0,
                    1e-9);
        EXPECT_NEAR(el[out2 + 4].pos.Z, 47 + 4 * (60 - 47) / 5.0, 1e-9);

        // The copy of layer 1: x and y negated, in order (dir 1) or reversed (dir 0); its
        // directions are chords inside the copy, the last repeating the one before.
        for (std::size_t i = 0; i < n1; ++i) {
            const TPoint3D& src = el[dir == 1 ? i : n1 - 1 - i].pos;
            const TPoint3D& cp = el[n1 + i].pos;
            EXPECT_EQ(cp, (TPoint3D{-src.X, -src.Y, src.Z})) << i;
            if (i + 1 < n1) {
                EXPECT_EQ(el[n1 + i].dir, el[n1 + i + 1].pos - cp) << i;
            }
        }
        EXPECT_EQ(el[2 * n1 - 1].dir, el[2 * n1 - 2].dir);
        EXPECT_EQ(el[n1 - 1].dir, el[n1 - 2].dir) << "the layer's last keeps the one before";
    }
}

TEST_F(ShapesCylindricalTest, CCCRejectsAnUndefinedArcsineOrNoColumns) {
    const int c = AddConductor(ws, kCCCPreset);
    const TElement_Type before = C(c).elements;
    const char* lines[] = {
        "CCC 20 4 3 100 0,5 10 0,5 2 1 1 2 5 1 10",    // bw 10 > 2·4
        "CCC 20 20 3 100 0,5 10 0,5 2 1 1 2 -16 1 10", // layer 2 has m = 4
        "CCC 20 0 3 100 0,5 0 0,5 2 1 1 1 0 1 10",     // m = 0
        "CCC 20 20 3 100 0,5 10 0,5 0 1 1 2 5 1 10",   // no columns
    };
    for (const char* line : lines) {
        host.messages.clear();
        create_conductorlist(ws, c, line);
        ASSERT_EQ(host.messages.size(), 1u) << line;
        EXPECT_EQ(host.messages[0], kNotEnough);
        ASSERT_EQ(C(c).elements.size(), before.size()) << line;
        EXPECT_EQ(C(c).elements.back().pos, before.back().pos) << line;
    }
    // bw exactly 2·m is still a real arcsine (bridges of a half turn each).
    host.messages.clear();
    create_conductorlist(ws, c, "CCC 20 5 3 100 0,5 10 0,5 2 1 1 1 0 1 10");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(AllFinite(C(c).elements));
    EXPECT_NE(C(c).elements.size(), before.size());
}

// ---------------------------------------------------------------------------------------
// CCC2

// A CCC2 line with the winding count each octagon gets and the element count, worked
// out by hand. The windings are limited to round((h − (2·√2 − 1))/(2·wd·S) + 1) with
// h = π·R − wd and S = sin(2·corr + 45°):
//   R 20, wd 1, corr 0 (S = 0,70711):     (61,832 − 1,828)/1,41421 + 1 = 43,43 → 43
//   R 5, wd 1, corr 0:                    (14,708 − 1,828)/1,41421 + 1 = 10,11 → 10
//   R 15, wd 0,5, corr 10 (S = 0,90631):  (46,624 − 1,828)/0,90631 + 1 = 50,43 → 50
//   R 6, wd 1, corr 10:                   (17,850 − 1,828)/1,81262 + 1 = 9,84 → 10
//   R 7, wd 2, corr 0:                    (19,991 − 1,828)/2,82843 + 1 = 7,42 → 7
// An octagon of w windings has N·(8·w − 1) elements (the last winding does not step on
// to a next one), and there are NC columns × layer rows × 2 octagons.
struct CCC2Line {
    const char* text;
    int N;
    double R;
    int NC, layer;
    double Rinc, asym;
    int turns;         // windings per octagon after the limit
    std::size_t total; // elements

    double g() const { return 2 * kPi * R; }
    std::size_t Block() const { return total / static_cast<std::size_t>(2 * NC * layer); }
};

const CCC2Line kCCC2[] = {
    {kCCC2Preset, 10, 20, 3, 2, 1, 5, 20, 3 * 2 * 2 * 10 * 159},          // 20 of at most 43
    {"CCC2 10 20 20 1 3 2 0 0 5", 10, 20, 3, 2, 0, 5, 20, 12 * 10 * 159}, // no radius growth
    {"CCC2 2 5 20 1 1 1 0 0 0", 2, 5, 1, 1, 0, 0, 10, 2 * 2 * 79},        // cut to 10
    {"CCC2 4 15 5 0,5 2 1 0,5 10 0", 4, 15, 2, 1, 0.5, 0, 5, 4 * 4 * 39}, // 5 of at most 50
    {"CCC2 1 6 12 1 1 1 0 10 0", 1, 6, 1, 1, 0, 0, 10, 2 * 79},           // 9,84 rounds up to 10
    {"CCC2 1 6 9 1 1 1 0 10 0", 1, 6, 1, 1, 0, 0, 9, 2 * 71},             // below the limit
    {"CCC2 1 7 7 2 1 1 0 0 0", 1, 7, 1, 1, 0, 0, 7, 2 * 55},              // exactly the limit
    {"CCC2 1 7 8 2 1 1 0 0 0", 1, 7, 1, 1, 0, 0, 7, 2 * 55},              // one more: cut
    {"CCC2 1 7 30 2 1 1 0 0 0", 1, 7, 1, 1, 0, 0, 7, 2 * 55},             // far more: cut
};

TEST_F(ShapesCylindricalTest, CCC2CountsAndContinuousOctagons) {
    for (const CCC2Line& line : kCCC2) {
        SCOPED_TRACE(line.text);
        const int c = AddConductor(ws, line.text);
        EXPECT_TRUE(host.messages.empty());
        const TElement_Type& el = C(c).elements;
        ASSERT_EQ(el.size(), line.total);
        ASSERT_EQ(line.Block(), static_cast<std::size_t>(line.N * (8 * line.turns - 1)));
        ASSERT_TRUE(AllFinite(el));
        // Each octagon is one spiral: every element ends where the next one starts, and
        // the next octagon starts elsewhere.
        for (std::size_t b = 0; b < el.size(); b += line.Block()) {
            for (std::size_t i = b; i + 1 < b + line.Block(); ++i)
                ASSERT_NEAR(Distance(el[i].pos + el[i].dir, el[i + 1].pos), 0, 1e-9)
                    << "element " << i;
            if (b + line.Block() < el.size()) {
                const TElement& last = el[b + line.Block() - 1];
                EXPECT_GT(Distance(last.pos + last.dir, el[b + line.Block()].pos), 1e-3)
                    << "octagon at " << b;
            }
        }
    }
}

// The flat layout y is wound around the axis once per circumference with the radius
// growing by Rinc per turn, and the cylinder axis ends up on z.
TEST_F(ShapesCylindricalTest, CCC2WrapsOntoTheCylinder) {
    for (const CCC2Line& line : {kCCC2[0], kCCC2[1], kCCC2[3], kCCC2[4]}) {
        const int c = AddConductor(ws, line.text);
        for (const TElement& e : C(c).elements) {
            for (const TPoint3D& p : {e.pos, e.pos + e.dir}) {
                const double r = Radius(p);
                if (line.Rinc == 0) {
                    ASSERT_NEAR(r, line.R, 1e-9) << line.text;
                } else {
                    const double a = 2 * kPi * (r - line.R) / line.Rinc;
                    ASSERT_NEAR(p.X, r * std::cos(a), 1e-8) << line.text;
                    ASSERT_NEAR(p.Y, r * std::sin(a), 1e-8) << line.text;
                }
            }
        }
    }
}

// Columns alternate the octagon's mirror 0/1 (rows 2/3 in the second half) and sit one
// column pitch apart along the axis: column 2 repeats column 0 shifted by two pitches,
// column 1 is column 0 flipped along the axis.
TEST_F(ShapesCylindricalTest, CCC2ColumnsMirrorAndShift) {
    const CCC2Line& line = kCCC2[0];
    const int c = AddConductor(ws, line.text);
    const TElement_Type& el = C(c).elements;
    ASSERT_EQ(el.size(), line.total);
    const double o = line.g() / 2 - 2 * line.asym;
    const double cx[3] = {-o, 0, o}; // flat column centres; the turn maps flat x to -z
    const std::size_t per_column = static_cast<std::size_t>(line.layer * 2) * line.Block();
    for (std::size_t i = 0; i < per_column; ++i) {
        const TPoint3D& p0 = el[i].pos;
        const TPoint3D& p1 = el[per_column + i].pos;
        const TPoint3D& p2 = el[2 * per_column + i].pos;
        ASSERT_NEAR(Distance(p2, p0 + TPoint3D{0, 0, -2 * o}), 0, 1e-9) << i;
        ASSERT_NEAR(p1.X, p0.X, 1e-9) << i;
        ASSERT_NEAR(p1.Y, p0.Y, 1e-9) << i;
        // Column 0 lies at flat x = -z, i.e. -z - cx[0] from its centre; column 1 holds
        // the negated offset around its own centre.
        ASSERT_NEAR(p1.Z, -(-(-p0.Z - cx[0]) + cx[1]), 1e-9) << i;
    }
}

TEST_F(ShapesCylindricalTest, CCC2RejectsDivisionsByZero) {
    const int c = AddConductor(ws, kCCC2Preset);
    const std::size_t before = C(c).elements.size();
    const char* lines[] = {
        "CCC2 10 20 20 0 3 2 1 0 5",     // wd 0
        "CCC2 10 20 20 1 3 2 1 -22,5 5", // S = sin 0
        "CCC2 10 20 20 1 3 2 1 67,5 5",  // S = sin 180°
        "CCC2 10 0 20 1 3 2 1 0 5",      // no circumference
    };
    for (const char* line : lines) {
        host.messages.clear();
        create_conductorlist(ws, c, line);
        ASSERT_EQ(host.messages.size(), 1u) << line;
        EXPECT_EQ(host.messages[0], kNotEnough);
        EXPECT_EQ(C(c).elements.size(), before) << line;
        EXPECT_TRUE(AllFinite(C(c).elements));
    }
}

TEST_F(ShapesCylindricalTest, WordCountsAndWholeNumbers) {
    const int c = AddConductor(ws, kCCC2Preset);
    const std::size_t before = C(c).elements.size();
    create_conductorlist(ws, c, "CCC 20 20 3 100 0,5 10 0,5 2 1 1 2 5 1");
    create_conductorlist(ws, c, "CCC2 10 20 20 1 3 2 1 0");
    EXPECT_EQ(host.messages, (std::vector<std::string>{kNotEnough, kNotEnough}));
    EXPECT_EQ(C(c).elements.size(), before);
    // CCC2's windings, columns and rows are whole numbers: a decimal comma does not convert.
    EXPECT_ANY_THROW(create_conductorlist(ws, c, "CCC2 10 20 20 1 3,0 2 1 0 5"));
    EXPECT_EQ(C(c).elements.size(), before);
}

} // namespace
