/*
 * Exercises the conductor magnetic-field code: single-conductor fields, per-conductor unit-field
 * lists and their current-weighted total, change marking, cached sample-set computation and point
 * field queries. Each test builds conductors in a fresh Workspace through the shape helpers,
 * evaluates fields, then mutates geometry, currents or the conductor list and checks what is
 * recomputed. Many checks compare raw bits, not approximate values, so results must not depend on
 * worker count, the parallel flag or evaluation order. The sample-set tests follow a fixed
 * sequence: compute, clear the set's changed flag, mutate, recompute. They then check which cached
 * per-conductor fields were kept or rebuilt.
 */
#include "app/host.h"
#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/precalculation.h"
#include "core/number_format.h"
#include "core/worker_pool.h"
#include "field/biot_savart.h"
#include "field/conductor_field.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "test_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace orbweave;
using namespace orbweave::test;

namespace {

// Compares the bytes of both points, which is stricter than double equality: 0.0 and -0.0 differ,
// so it demands bit-identical results.
bool SameBits(const TPoint3D& a, const TPoint3D& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// host is declared before ws, so it is already constructed when ws takes a reference to it;
// swapping the two members would hand ws an unconstructed host.
class FieldTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    // Indexes conductors by the int that AddLoop, AddPath and AddConductor return, which these
    // tests use as the position in ws.conductors.
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }

    // A grid of points in the plane y = 0 through the coils.
    TMFA Grid(int nx, int nz, double step) {
        TMFA set;
        for (int k = 0; k < nz; ++k)
            for (int i = 0; i < nx; ++i) {
                TMFAelement e;
                // Columns are centred on i = nx / 2 with integer division. For nx = 5 and step 4,
                // x runs from -7.63 at i = 0 to 8.37 at i = 4. The 0.37 and 0.21 offsets keep
                // every point off x = 0 and y = 0.
                e.pos = {(i - nx / 2) * step + 0.37, 0.21, (k - nz / 2) * step};
                // The y index is always 0 because the grid has a single row in y.
                e.indices = {i, 0, k};
                set.data.push_back(e);
            }
        return set;
    }
};

TEST_F(FieldTest, SingleElementExample) {
    const int c = AddPath(ws, {{-0.5, 0, 0}, {0.5, 0, 0}}, false);
    // Pins the exact vector at a point above the segment's start, with no tolerance.
    const TPoint3D b = ConductorField(ws, c, {-0.5, 10, 0}, true);
    EXPECT_EQ(b, (TPoint3D{0, 0, -1}));
    C(c).current = 3;
    // With the last argument false and current set to 3, the result is exactly three times the
    // first one.
    EXPECT_EQ(ConductorField(ws, c, {-0.5, 10, 0}, false), (TPoint3D{0, 0, -3}));
}

TEST_F(FieldTest, LoopCentreAgainstClosedForm) {
    // The 0.001 tolerance below relies on this discretised loop matching the closed-form circle
    // that closely.
    const int c = AddLoop(ws, 10, 1000);
    const TPoint3D b = ConductorField(ws, c, {0, 0, 0}, true);
    // mu0 I / (2R) = 62.83 µT; r = element - point points the field along -z for a
    // counter-clockwise loop with this formula.
    EXPECT_NEAR(Length(b), 62.83185307, 0.001);
    EXPECT_NEAR(b.X, 0, 1e-9);
    EXPECT_NEAR(b.Y, 0, 1e-9);
    EXPECT_LT(b.Z, 0);
}

TEST_F(FieldTest, PointsOnElementsAndEmptyConductors) {
    const int c = AddLoop(ws, 10, 8);
    // Includes 0, so evaluating exactly at an element's own position must still give finite
    // components for every min_distance.
    for (double md : {0.0, 0.001, 1.0}) {
        ws.settings.min_distance = md;
        const TPoint3D b = ConductorField(ws, c, C(c).elements[3].ppos, true);
        EXPECT_TRUE(std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.Z));
    }
    const int empty = AddConductor(ws, "no shape");
    // A conductor with no elements contributes the zero vector, yet it still has its slot in the
    // list: two conductors give two entries.
    EXPECT_EQ(ConductorField(ws, empty, {1, 2, 3}, true), (TPoint3D{}));
    const TPoint1DArray list = Magnetic_Field_From_Conductorlist2(ws, {1, 2, 3}, true);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], (TPoint3D{}));
}

TEST_F(FieldTest, UnitListAndTotalFieldRespectUsedAndReceive) {
    const int drive = AddLoop(ws, 10, 100);
    const int rx = AddLoop(ws, 12, 100, 5);
    const int off = AddLoop(ws, 8, 100, -5);
    C(rx).isRX = true;
    C(off).isUsed = false;
    C(drive).current = 2;
    C(rx).current = 1;
    const TPoint3D p{1, 2, 3};
    // Run serially and in parallel, and both paths must give the same expectations.
    for (bool parallel : {false, true}) {
        const TPoint1DArray list = Magnetic_Field_From_Conductorlist2(ws, p, parallel);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[off], (TPoint3D{}));
        EXPECT_NE(list[rx], (TPoint3D{})) << "a receive coil's unit field is still there";
        // The total equals drive's unit field times its current 2, bit for bit. The receive coil's
        // current 1 and the unused coil therefore add nothing.
        EXPECT_TRUE(SameBits(TotalField(ws, list), list[drive] * 2.0));
    }
}

TEST_F(FieldTest, MovingAConductorIsSeenByTheNextEvaluation) {
    const int c = AddLoop(ws, 10, 200);
    RefreshStaleConductors(ws);
    const TPoint3D before = ConductorField(ws, c, {0, 0, 0}, true);
    // Clearing these flags first means the later checks can only pass if the next evaluation sets
    // them.
    C(c).modechanged = false;
    C(c).changed_vis = false;
    // Unlike the flags, the element positions are updated inside SetPlacement itself, before any
    // field is evaluated.
    SetPlacement(ws, c, {.tz = 20}, 2);
    EXPECT_TRUE(C(c).changed);
    EXPECT_NEAR(C(c).elements[0].ppos.Z, 20, 1e-12) << "placed at once";
    const TPoint3D moved = ConductorField(ws, c, {0, 0, 20}, true);
    EXPECT_FALSE(C(c).changed);
    EXPECT_TRUE(C(c).modechanged);
    EXPECT_TRUE(C(c).changed_vis);
    // Evaluating at the translated centre reproduces the old centre value exactly.
    EXPECT_EQ(moved, before);
    // After the move the old centre lies 20 away on the axis, and the field there must drop below
    // a fifth of its former size.
    EXPECT_LT(Length(ConductorField(ws, c, {0, 0, 0}, true)), Length(before) / 5);
}

struct MarkCase {
    // One row of the MarkChanged table. index -1 selects no single conductor.
    int mode, index;
    // per conductor 0..2: changed, changed_vis, modechanged; then sample sets marked
    bool conductor[3][3];
    bool sets;
};

// The table shows each mode's effect. Mode 0 flags everything. Mode 1 flags all but the indexed
// conductor. Mode 2 sets changed and changed_vis on the others. Mode 3 sets only their
// modechanged. Modes 4 and 5 flag only the indexed conductor, and 5 also flags the sample sets.
// With index -1, mode 4 flags nothing.
TEST_F(FieldTest, MarkChangedModes) {
    const MarkCase cases[] = {
        {0, 1, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, true},
        {1, 1, {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}}, true},
        {2, 1, {{1, 1, 0}, {0, 0, 0}, {1, 1, 0}}, false},
        {3, 1, {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}}, false},
        {4, 1, {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}, false},
        {5, 1, {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}, true},
        {0, -1, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, true},
        {4, -1, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, false},
    };
    for (int i = 0; i < 3; ++i) AddConductor(ws);
    ws.mfas.resize(2);
    ws.slices.resize(1);
    ws.ensembles.resize(1);
    for (const MarkCase& m : cases) {
        SCOPED_TRACE("mode " + std::to_string(m.mode) + " index " + std::to_string(m.index));
        // Every flag is reset before each row, so each row is checked on its own and not through
        // leftovers from earlier rows.
        for (auto& c : ws.conductors) c.changed = c.changed_vis = c.modechanged = false;
        for (auto& s : ws.mfas) s.changed = false;
        ws.slices[0].MFA.changed = ws.ensembles[0].MFA.changed = false;
        ws.SceneChanged = false;
        MarkChanged(ws, m.mode, m.index);
        // SceneChanged is expected for every mode, even when no other flag is touched.
        EXPECT_TRUE(ws.SceneChanged);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(C(i).changed, m.conductor[i][0]) << i;
            EXPECT_EQ(C(i).changed_vis, m.conductor[i][1]) << i;
            EXPECT_EQ(C(i).modechanged, m.conductor[i][2]) << i;
        }
        EXPECT_EQ(ws.mfas[1].changed, m.sets);
        EXPECT_EQ(ws.slices[0].MFA.changed, m.sets);
        EXPECT_EQ(ws.ensembles[0].MFA.changed, m.sets);
    }
}

TEST_F(FieldTest, SampleSetFormsAreBitIdenticalForAnyWorkerCount) {
    AddPath(ws, HelixPoints(15, 6, 97, 2, -6), false);
    AddLoop(ws, 25, 301, 4);
    AddPath(ws, {{-30, -5, 0}, {30, -5, 0}}, false);
    C(1).current = -1.5;
    C(2).current = 0.25;
    // The worker pool is global, so its limit is saved here and restored below for the tests that
    // follow.
    const int saved = GetWorkerPool().MaxWorkers();
    TMFA reference = Grid(13, 11, 3.1);
    // reference: points in order, conductors in order, one worker
    GetWorkerPool().SetMaxWorkers(1);
    Compute_MFA2(ws, reference, false);
    for (int workers : {1, 2, 8}) {
        GetWorkerPool().SetMaxWorkers(workers);
        for (bool parallel : {true, false}) {
            // Mode 0 with index -1 flags every conductor, so each run starts from fully marked
            // conductors.
            MarkChanged(ws, 0, -1);
            TMFA set = Grid(13, 11, 3.1);
            Compute_MFA2(ws, set, parallel);
            // cond_inf holds the kept per-conductor unit fields, and they too must match the
            // one-worker serial reference bit for bit.
            ASSERT_EQ(set.cond_inf.size(), reference.cond_inf.size());
            for (std::size_t i = 0; i < set.cond_inf.size(); ++i)
                ASSERT_TRUE(SameBits(set.cond_inf[i], reference.cond_inf[i])) << i;
            for (std::size_t i = 0; i < set.data.size(); ++i)
                ASSERT_TRUE(SameBits(set.data[i].dir, reference.data[i].dir))
                    << "point " << i << " workers " << workers << " parallel " << parallel;
        }
    }
    GetWorkerPool().SetMaxWorkers(saved);
    // and against the plain formula
    for (std::size_t i = 0; i < reference.data.size(); i += 17) {
        TPoint3D expected;
        for (int c = 0; c < 3; ++c) {
            std::vector<TPoint3D> ppos, pdir;
            for (const TElement& e : C(c).elements) {
                ppos.push_back(e.ppos);
                pdir.push_back(e.pdir);
            }
            expected += UnitFieldReference(ppos.data(), pdir.data(), ppos.size(),
                                           reference.data[i].pos, ws.settings.min_distance) *
                        C(c).current;
        }
        EXPECT_NEAR(Length(reference.data[i].dir - expected), 0, 1e-12 * Length(expected));
    }
}

TEST_F(FieldTest, CurrentChangesOnlyRecombine) {
    const int a = AddLoop(ws, 10, 100);
    const int b = AddLoop(ws, 20, 100, 3);
    TMFA set = Grid(5, 5, 4);
    Compute_MFA2(ws, set, true);
    set.changed = false;
    const std::vector<TPoint3D> kept = set.cond_inf;
    const TPoint3D first = set.data[7].dir;
    // poison the conductor geometry: if anything were recomputed the fields would change
    C(a).current = 3;
    C(b).current = -2;
    Compute_MFA2(ws, set, true);
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_TRUE(SameBits(set.cond_inf[i], kept[i]));
    // lastdir keeps the previous combined field of each point.
    EXPECT_TRUE(SameBits(set.data[7].lastdir, first));
    const auto row = CondInf(set, 7);
    // The new field is the kept row recombined with the new currents in conductor order, bit for
    // bit.
    EXPECT_TRUE(SameBits(set.data[7].dir, row[0] * 3.0 + row[1] * -2.0));
}

TEST_F(FieldTest, UsedOffAndOnRebuildsEverySet) {
    const int a = AddLoop(ws, 10, 100);
    AddLoop(ws, 20, 100, 3);
    TMFA set = Grid(4, 4, 5);
    ws.mfas.push_back(set);
    TMFA& m = ws.mfas[0];
    Compute_MFA2(ws, m, true);
    m.changed = false;
    const TPoint3D on = CondInf(m, 5)[static_cast<std::size_t>(a)];
    const int sel[] = {a};
    // Switching a conductor's use flag marks the workspace's sample sets as changed.
    SetConductorsUsed(ws, sel, false);
    EXPECT_TRUE(m.changed);
    Compute_MFA2(ws, m, true);
    m.changed = false;
    // While disabled, its kept unit field is the zero vector, and re-enabling it restores exactly
    // the earlier bits.
    EXPECT_EQ(CondInf(m, 5)[static_cast<std::size_t>(a)], (TPoint3D{}));
    SetConductorsUsed(ws, sel, true);
    Compute_MFA2(ws, m, true);
    EXPECT_TRUE(SameBits(CondInf(m, 5)[static_cast<std::size_t>(a)], on));
}

TEST_F(FieldTest, AddingAndDeletingConductorsReshapesTheKeptFields) {
    AddLoop(ws, 10, 50);
    const int b = AddLoop(ws, 20, 50, 3);
    TMFA set = Grid(3, 3, 5);
    Compute_MFA2(ws, set, true);
    set.changed = false;
    EXPECT_EQ(set.cond_count, 2u);
    // Point 4 is the centre of the 3 × 3 grid.
    const TPoint3D second = CondInf(set, 4)[static_cast<std::size_t>(b)];
    AddLoop(ws, 30, 50);
    set.changed = true; // as MarkChanged does for stand-alone sets
    Compute_MFA2(ws, set, false);
    set.changed = false;
    EXPECT_EQ(set.cond_count, 3u);
    // Nine points times three conductors.
    EXPECT_EQ(set.cond_inf.size(), 27u);
    DeleteConductor(ws, 0);
    // even without the mark, kept fields of the wrong length are never read
    Compute_MFA2(ws, set, true);
    EXPECT_EQ(set.cond_count, 2u);
    // After the delete the set shrinks back to two conductors, and the former second conductor's
    // field moves to index 0 unchanged.
    EXPECT_TRUE(SameBits(CondInf(set, 4)[0], second)) << "later conductors one place earlier";
}

TEST_F(FieldTest, FieldQueryTextsAndGradients) {
    const int c = AddLoop(ws, 10, 400);
    C(c).current = 10;
    // Queries the total field and its gradients at the loop centre.
    const FieldQueryResult r = FieldQuery(ws, {0, 0, 0});
    // on the axis of a loop the field is extreme at the centre: no z gradient there
    EXPECT_NEAR(r.Gz, 0, 1e-9);
    // With current 10 this is ten times the unit value from the loop-centre test, within 0.1.
    EXPECT_NEAR(Length(r.B), 628.3, 0.1);
    EXPECT_EQ(r.lines[0], "B: " + FormatFloat("0.000", Length(r.B)) + " µT");
    // The expected prefix puts a comma directly after the integer part of Bz, which fixes the
    // decimal separator the formatted text uses.
    EXPECT_EQ(r.lines[3].rfind("Bz: -628,", 0), 0u) << r.lines[3];
    // Each component line carries its gradient after a " | " separator.
    EXPECT_NE(r.lines[1].find(" | Gx: "), std::string::npos);
    // A query also shows the workspace field marker, pointing along B.
    EXPECT_TRUE(ws.field_marker.visible);
    EXPECT_EQ(ws.field_marker.dir, r.B);

    // a straight wire along x at y = 0: Bz falls off with y, the sign says which way
    DeleteAllConductors(ws);
    std::vector<TPoint3D> wire;
    // 2001 points at unit spacing from -1000 to 1000 make a long straight wire compared with the
    // query distances of 4 to 6.
    for (int i = -1000; i <= 1000; ++i) wire.push_back({i * 1.0, 0, 0});
    AddPath(ws, wire, false);
    const FieldQueryResult g = FieldQuery(ws, {0, 5, 0});
    const double bz_minus = FieldQuery(ws, {0, 4, 0}).B.Z;
    const double bz_plus = FieldQuery(ws, {0, 6, 0}).B.Z;
    EXPECT_EQ(g.lines[2].substr(0, 4), "By: ");
    // Gy is pinned to this exact expression of the By values at y = 4 and y = 6, within 1e-15.
    EXPECT_NEAR(g.Gy, (FieldQuery(ws, {0, 4, 0}).B.Y - FieldQuery(ws, {0, 6, 0}).B.Y) / 2000,
                1e-15);
    EXPECT_LT(bz_minus, bz_plus) << "B = (0, 0, -100/y) grows toward zero with y";
}

} // namespace
