/*
 * Tests the wizard functions that turn counter formulas into generator lines, build conductor
 * series from them, place selected conductors by rank or on a sphere, and put ring coils on the
 * faces of a dodecahedron. Each test starts from an empty workspace wired to a recording host, so
 * generator complaints can be read back from its message list. The fixture's helpers read a
 * conductor's translation and the scene direction of its own z axis. Snapshot records names,
 * settings, placements and the first placed point of every conductor, so a refused action can be
 * checked against the state taken before it.
 */
#include "conductors/wizard.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/matrix3d.h"
#include "model/workspace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace orbweave;
using orbweave::test::ExpectPointNear;

namespace {

class WizardTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    // Each "Wire 2 20" builds a two-element wire, matching the "Wire 2 10" checks further down.
    void AddWires(int n) {
        for (int i = 0; i < n; ++i) AddConductor(ws, "Wire 2 20");
    }
    TPoint3D Translation(int i) {
        const T3DData& p = C(i)._3DData;
        return {p.tx, p.ty, p.tz};
    }
    // The conductor's own z axis in scene directions.
    TPoint3D PlacedZAxis(int i) { return Transform(TPoint3D{0, 0, 1}, C(i).ViewMatrix2); }

    // What a refused action must leave as it was.
    struct Snapshot {
        // One entry per conductor, in list order, so a conductor added or dropped also breaks
        // equality.
        std::vector<std::string> names, settings;
        std::vector<std::array<double, 9>> placements;
        std::vector<TPoint3D> first_placed;
        // The defaulted comparison checks all four vectors element by element;
        // RefusalsChangeNothing relies on it.
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take() {
        Snapshot s;
        for (const TConductor& c : ws.conductors) {
            const T3DData& p = c._3DData;
            s.names.push_back(c.name);
            s.settings.push_back(c.elementsetting);
            // Translation, rotation and scale in one array, so any single changed placement value
            // shows.
            s.placements.push_back({p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz});
            // A conductor without elements records a default point instead of indexing into an
            // empty list.
            s.first_placed.push_back(c.elements.empty() ? TPoint3D{} : c.elements[0].ppos);
        }
        return s;
    }
};

// The outward unit normal of face f of the regular dodecahedron, from its symmetry alone:
// the top and bottom faces on the y axis, the others at elevation ±atan(1/2) (y = ±1/√5)
// and azimuths in steps of 72°.
TPoint3D ExactFaceNormal(int f) {
    // Faces 0 and 11 are the poles; faces 1 to 5 are the upper ring and 6 to 10 the lower one,
    // turned by half a step.
    if (f == 0) return {0, 1, 0};
    if (f == 11) return {0, -1, 0};
    const bool upper = f <= 5;
    const double azimuth = (upper ? -36.0 + 72.0 * (f - 1) : 72.0 * (f - 6)) * kPi / 180;
    // r and y make a unit vector: (2/√5)² + (1/√5)² = 4/5 + 1/5 = 1.
    const double y = (upper ? 1 : -1) / std::sqrt(5.0), r = 2 / std::sqrt(5.0);
    return {r * std::cos(azimuth), y, r * std::sin(azimuth)};
}

} // namespace

TEST_F(WizardTest, SeriesLinesFromCounterFormulas) {
    struct Case {
        const char* type;
        int amount;
        std::vector<std::string> lines;
    };
    // Counters run from 1 to amount with y = amount. For example "%10+x*5" at x = 1, 2, 3 gives
    // 15, 20, 25, and "%x%*y" with amount 2 gives 1·2 = 2 and 2·2 = 4. Each produced line starts
    // with a blank.
    const Case cases[] = {
        {"Solenoid 50 %10+x*5 10 1 2",
         3,
         {" Solenoid 50 15 10 1 2", " Solenoid 50 20 10 1 2", " Solenoid 50 25 10 1 2"}},
        // amount 1: x = y = z = 1; a "%" inside a word is not a formula.
        {"wire %x %y %z 10%", 1, {" wire 1 1 1 10%"}},
        // Decimal comma, letter case kept, blanks collapsed, every "%" of a formula removed.
        {"Wire   %x/4  %x%*y  ", 2, {" Wire 0,25 2", " Wire 0,5 4"}},
        {"%SR*z", 4, {" 0,25", " 0,5", " 0,75", " 1"}},
    };
    for (const Case& k : cases) EXPECT_EQ(SeriesLines(k.type, k.amount), k.lines) << k.type;
}

TEST_F(WizardTest, CreateSeriesAddsOneBuiltConductorPerCounter) {
    AddWires(1);
    // The counters are 1 and 2, so "%x*2 %10*x" yields "Wire 2 10" and "Wire 4 20". The new
    // conductors follow the existing wire at index 0.
    const std::vector<int> added = CreateConductorSeries(ws, "Wire %x*2 %10*x", 2.5); // 2,5 -> 2
    ASSERT_EQ(added, (std::vector<int>{1, 2}));
    ASSERT_EQ(ws.conductors.size(), 3u);
    EXPECT_EQ(C(1).elementsetting, " Wire 2 10");
    EXPECT_EQ(C(2).elementsetting, " Wire 4 20");
    EXPECT_EQ(C(1).elements.size(), 2u);
    EXPECT_EQ(C(2).elements.size(), 4u);
    EXPECT_NE(C(1).name, C(2).name);
    // A line the generator only complains about builds nothing: it is refused, and the
    // generator's own complaint stays in the message list.
    EXPECT_THROW(CreateConductorSeries(ws, "Wire %x", 1), InputError);
    EXPECT_EQ(ws.conductors.size(), 3u);
    EXPECT_EQ(host.messages.back(), "error: not enough settings [create_conductorlist]");
}

TEST_F(WizardTest, PlaceByRankEvaluatesEachSwitchedValue) {
    AddWires(4);
    C(2)._3DData.rx = 7; // rx stays off: kept
    RankFormulas f;
    // The six switches and formulas are tx, ty, tz, rx, ry, rz, in that order; the "ry" in a later
    // failure message confirms the fifth slot. Only slots 0, 1, 2 and 5 are used here.
    f.use = {true, true, true, false, false, true};
    f.text = {"x*10", "y", "z", "999", "", "90*x"};
    // The duplicate 3 counts once, so y = 3 and z = x/3. At rank 2 this gives tx = 20, ty = 3, tz
    // = 2/3 and rz = 90·2 = 180.
    PlaceByRank(ws, std::vector<int>{3, 1, 2, 3}, f); // ranks by index: 1 -> 0, 2 -> 1, 3 -> 2
    ExpectPointNear(Translation(0), {0, 0, 0}, 0, "unselected");
    ExpectPointNear(Translation(1), {0, 3, 0}, 1e-15, "rank 0");
    ExpectPointNear(Translation(2), {10, 3, 1.0 / 3}, 1e-15, "rank 1");
    ExpectPointNear(Translation(3), {20, 3, 2.0 / 3}, 1e-15, "rank 2");
    EXPECT_EQ(C(2)._3DData.rx, 7);
    EXPECT_EQ(C(3)._3DData.rz, 180);
    // The elements follow the new placement at once.
    ExpectPointNear(C(3).elements[0].ppos, Transform(C(3).elements[0].pos, C(3).Viewmatrix), 1e-12,
                    "placed");
    // The origin landing on the translation shows Viewmatrix carries the new offset as well as the
    // rotation.
    ExpectPointNear(Transform(TPoint3D{0, 0, 0}, C(3).Viewmatrix), {20, 3, 2.0 / 3}, 1e-12,
                    "origin");

    // One selected: x = 0, y = 1, z = 0.
    f.use = {true, true, true, false, false, false};
    f.text = {"x+5", "y", "z+2"};
    PlaceByRank(ws, std::vector<int>{0}, f);
    ExpectPointNear(Translation(0), {5, 1, 2}, 0, "single");
}

TEST_F(WizardTest, SphereEdgeCasesAndDirections) {
    AddWires(2);
    // With n = 1 the height formula gives y = 0, and the point lands on +x at radius 50. With "set
    // dir" on, ry = 90 turns the z axis onto +x.
    SpreadOnSphere(ws, std::vector<int>{1}, 50, true);
    ExpectPointNear(Translation(1), {50, 0, 0}, 1e-12, "n = 1");
    EXPECT_NEAR(C(1)._3DData.rx, 0, 1e-12);
    EXPECT_NEAR(C(1)._3DData.ry, 90, 1e-12);

    C(0)._3DData.rz = 33;
    // With n = 2, rank 0 has y = 50·(0 − 1 + 1/2) = −25 and horizontal distance √(2500 − 625) =
    // 43.30127. The rank 1 point gets the same horizontal distance at some azimuth.
    SpreadOnSphere(ws, std::vector<int>{0, 1}, 50, false);
    ExpectPointNear(Translation(0), {43.30127, -25, 0}, 1e-5, "rank 0 of 2");
    ExpectPointNear(Translation(1), {-31.92901, 25, 29.24959}, 1e-5, "rank 1 of 2");
    EXPECT_NEAR(C(1)._3DData.ry, 90, 1e-12); // "set dir" off: angles kept
    EXPECT_EQ(C(0)._3DData.rz, 33);
}

// Every point lies on the sphere, the heights rise in equal steps, and no two points are
// closer than three quarters of the mean spacing √(4π/n)·R; with "set dir" each
// conductor's z axis points outwards along its radius.
TEST_F(WizardTest, SphereKeepsPointsOnTheSphereAndApart) {
    for (int n : {1, 2, 3, 5, 12, 50, 400, 1500}) {
        const double R = 37.5;
        std::vector<TPoint3D> p;
        for (int i = 0; i < n; ++i) p.push_back(SpherePoint(i, n, R).pos);
        for (int i = 0; i < n; ++i) {
            // Tolerances scale with R, so the check is relative.
            EXPECT_NEAR(Length(p[static_cast<std::size_t>(i)]), R, 1e-12 * R) << n << " " << i;
            // Heights sit at the centres of n equal bands: for n = 5 and i = 0, y = R·(0 − 1 +
            // 0.2) = −0.8R.
            EXPECT_NEAR(p[static_cast<std::size_t>(i)].Y, R * (2.0 * i / n - 1 + 1.0 / n),
                        1e-12 * R);
        }
        // Brute-force closest pair over all point pairs; with n = 1 there are no pairs, and the
        // check below is skipped.
        double nearest = INFINITY;
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t j = i + 1; j < p.size(); ++j)
                nearest = std::min(nearest, Distance(p[i], p[j]));
        if (n > 1) {
            // Each point owns about 4πR²/n of the surface, so the mean spacing is √(4π/n)·R. For n
            // = 12 and R = 37.5 that is about 38.4, and the bound is about 28.8.
            EXPECT_GE(nearest, 0.75 * std::sqrt(4 * kPi / n) * R) << "n = " << n;
        }
    }
    const int n = 40;
    AddWires(n);
    std::vector<int> all;
    for (int i = 0; i < n; ++i) all.push_back(i);
    SpreadOnSphere(ws, all, 12.5, true);
    for (int i = 0; i < n; ++i) {
        // Translation divided by the radius is the outward unit radial direction, which the placed
        // z axis must equal.
        ExpectPointNear(PlacedZAxis(i), Translation(i) / 12.5, 1e-12, "axis " + std::to_string(i));
        EXPECT_NEAR(Length(Translation(i)), 12.5, 1e-12);
    }
}

TEST_F(WizardTest, DodecahedronRingsSitOnTheFaces) {
    // With sidelength 10 and offset 0 the ring radius is 10·0.688191 = 6.882, as in the expected
    // settings line.
    const std::vector<int> added = CreateDodecahedronCoils(ws, 10, 0);
    ASSERT_EQ(added.size(), 12u);
    // 11.135164 is the centre-to-face distance for sidelength 10. The top face's rx of −90 turns
    // the ring's z axis onto +y.
    ExpectPointNear(Translation(0), {0, 11.135164, 0}, 5e-7, "first");
    EXPECT_NEAR(C(0)._3DData.rx, -90, 1e-12);
    EXPECT_NEAR(C(0)._3DData.ry, 0, 1e-12);
    // Face centres divided by the sidelength, rounded to six places, which is why the comparison
    // allows 5e-7.
    const double rounded[12][3] = {
        {0, 1.113516, 0},
        {0.805748, 0.497980, -0.585410},
        {0.805748, 0.497980, 0.585410},
        {-0.307768, 0.497980, 0.947214},
        {-0.995959, 0.497980, 0},
        {-0.307768, 0.497980, -0.947214},
        {0.995959, -0.497980, 0},
        {0.307768, -0.497980, 0.947214},
        {-0.805748, -0.497980, 0.585410},
        {-0.805748, -0.497980, -0.585410},
        {0.307768, -0.497980, -0.947214},
        {0, -1.113516, 0},
    };
    for (int f = 0; f < 12; ++f) {
        const std::string what = "face " + std::to_string(f + 1);
        const TConductor& c = C(f);
        EXPECT_EQ(c.elementsetting, "solenoid 64 6,882 1 0 0");
        ASSERT_EQ(c.elements.size(), 64u);
        ExpectPointNear(Translation(f) / 10, {rounded[f][0], rounded[f][1], rounded[f][2]}, 5e-7,
                        what);
        // The ring's own axis, from its placed wire: the area vector of the loop.
        TPoint3D centre, area;
        for (const TElement& e : c.elements) centre += e.ppos / 64;
        // The sum of (p − centre) × dir over a closed polygon is twice its vector area, so its
        // direction gives the loop's axis and winding sense.
        for (const TElement& e : c.elements) area += CrossProduct(e.ppos - centre, e.pdir);
        const TPoint3D n = ExactFaceNormal(f);
        ExpectPointNear(centre, Translation(f), 1e-12, what + " centre");
        ExpectPointNear(Normalize(Translation(f)), n, 1e-12, what + " centre direction");
        ExpectPointNear(PlacedZAxis(f), n, 1e-12, what + " z axis");
        const TPoint3D axis = Normalize(area);
        // The helix winds clockwise seen from +z, so its area vector is the inward normal.
        ExpectPointNear(axis, -1 * n, 1e-12, what + " wire normal");
    }
    // The offset is subtracted from sidelength·0.688191: 6.882 − 1.5 = 5.382.
    EXPECT_EQ(DodecahedronRingLine(10, 1.5), "solenoid 64 5,382 1 0 0");
}

// Every refusal leaves the conductor list exactly as it was.
TEST_F(WizardTest, RefusalsChangeNothing) {
    RankFormulas bad_at_rank_2;
    bad_at_rank_2.use = {true, false, false, false, true, false};
    // 1/(x − 2) fails only at rank 2, after ranks 0 and 1 already have valid values. The snapshot
    // check therefore needs the whole placement refused, not applied up to the failure.
    bad_at_rank_2.text = {"x*3", "", "", "", "1/(x-2)", ""};
    RankFormulas fine;
    fine.use = {true, false, false, false, false, false};
    fine.text = {"x"};
    struct Case {
        const char* name;
        std::function<void(Workspace&)> action;
        const char* message;
    };
    const Case cases[] = {
        {"guarded failure at a later counter",
         [](Workspace& w) { CreateConductorSeries(w, "Wire %1/(x-3) 2", 5); },
         "formula not valid: '%1/(x-3)' at x = 3"},
        {"raised error", [](Workspace& w) { CreateConductorSeries(w, "Wire 2 %x|0", 3); },
         "formula not valid: '%x|0' at x = 1"},
        {"unknown name", [](Workspace& w) { CreateConductorSeries(w, "Wire 2 %x+q", 3); },
         "formula not valid: '%x+q' at x = 1"},
        {"point as decimal separator",
         [](Workspace& w) { CreateConductorSeries(w, "Wire 2 %1.5", 3); },
         "formula not valid: '%1.5' at x = 1"},
        {"amount 0", [](Workspace& w) { CreateConductorSeries(w, "Wire 2 2", 0.4); },
         "amount must be within 1 … 10000"},
        {"amount too large", [](Workspace& w) { CreateConductorSeries(w, "Wire 2 2", 10001); },
         "amount must be within 1 … 10000"},
        {"amount not a number", [](Workspace& w) { CreateConductorSeries(w, "Wire 2 2", NAN); },
         "amount must be within 1 … 10000"},
        {"generator throws on the second line",
         [](Workspace& w) {
             // Going by the expected message, the first counter's line is accepted and the second
             // exceeds the generator's magnitude limit. The series must then leave no conductor
             // from the first line behind.
             CreateConductorSeries(w, "Solenoid 64 %10^(101*rnd(x/(x+1))) 1 0 0", 3);
         },
         "'1E101' is out of range (at most 1E100 in magnitude)"},
        {"word that is no number", [](Workspace& w) { CreateConductorSeries(w, "Wire 2 ab", 3); },
         "'ab' is not a valid floating point value"},
        // Another tab's line (a particle ensemble's) would add conductors without elements.
        {"shape the generator does not know",
         [](Workspace& w) { CreateConductorSeries(w, "Ellipsoid 9 9 5 1 1 1 4 4 2", 8); },
         "'ELLIPSOID' is not a shape of the generator"},
        {"too few numbers for the shape",
         [](Workspace& w) { CreateConductorSeries(w, "Wire %x", 2); },
         "the generator line [Wire 1] builds no elements; the shape takes: *[2] Wire <N> <length>"},
        {"rank formula fails at rank 2",
         [&](Workspace& w) {
             PlaceByRank(w, std::vector<int>{0, 1, 2}, bad_at_rank_2);
         },
         "formula not valid: 'ry' '1/(x-2)' at x = 2"},
        {"rank with nothing selected",
         [&](Workspace& w) { PlaceByRank(w, std::vector<int>{}, fine); }, "no conductor selected"},
        {"rank with an index beyond the list",
         [&](Workspace& w) {
             // Index 3 lies past the three wires, and it is refused even though index 0 is valid.
             PlaceByRank(w, std::vector<int>{0, 3}, fine);
         },
         "no conductor [3]"},
        {"sphere of 0 coils", [](Workspace& w) { SpreadOnSphere(w, std::vector<int>{}, 50, true); },
         "no conductor selected"},
        {"sphere of more coils than conductors",
         [](Workspace& w) {
             SpreadOnSphere(w, std::vector<int>{0, 1, 2, 3}, 50, true);
         },
         "no conductor [3]"},
        {"sphere radius below 0",
         [](Workspace& w) {
             SpreadOnSphere(w, std::vector<int>{0, 1}, -1, true);
         },
         "radius must be within 0 … 10000 mm"},
        {"sphere radius beyond the range",
         [](Workspace& w) {
             // The upper bound is 10000 mm, so 10000.5 is just outside the range.
             SpreadOnSphere(w, std::vector<int>{0, 1}, 10000.5, true);
         },
         "radius must be within 0 … 10000 mm"},
        {"sidelength 0", [](Workspace& w) { CreateDodecahedronCoils(w, 0, 0); },
         "sidelength must be above 0 and at most 10000 mm"},
        {"ring radius below 0", [](Workspace& w) { CreateDodecahedronCoils(w, 10, 7); },
         "ring radius -0,118 mm (sidelength · 0,688191 − offset) must be above 0"},
        {"ring radius rounding to 0", [](Workspace& w) { CreateDodecahedronCoils(w, 10, 6.8818); },
         "ring radius 0 mm (sidelength · 0,688191 − offset) must be above 0"},
    };
    // Three wires, so index 3 in the cases above always names a missing conductor.
    AddWires(3);
    // A non-default placement on conductor 1 makes any reset of rotation or translation visible in
    // the snapshot.
    SetPlacement(ws, 1, {.rx = 4, .ry = 5, .rz = 6, .tx = 1, .ty = 2, .tz = 3});
    const Snapshot before = Take();
    for (const Case& k : cases) {
        // Each action must throw an OrbError with the exact text; returning normally counts as a
        // failure.
        try {
            k.action(ws);
            ADD_FAILURE() << k.name << ": not refused";
        } catch (const OrbError& error) {
            EXPECT_EQ(std::string(error.what()), k.message) << k.name;
        }
        // Checked after every case, including ones that failed to throw, so a partial change is
        // caught case by case.
        EXPECT_TRUE(Take() == before) << k.name;
    }
}
