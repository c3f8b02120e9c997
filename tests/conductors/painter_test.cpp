/*
 * Tests the painter, which turns mouse input into painted point paths, then into elements,
 * particles and finally a conductor. Strokes go through PaintMove, PaintLeftPress and PaintRelease
 * on a PainterState, which keeps the paths, the current path index, the picked point and the
 * drawing and dragging flags. A point is added once the pointer is min_distance pixels from the
 * last added point. The dropped list of a path holds the indices of points that are followed by a
 * jump instead of a segment. PaintElements, PaintParticles and PaintToConductor scale pixels to
 * millimetres, split segments into subelements, can centre the path and can close it back to its
 * first point.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "conductors/painter.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orbweave;
using namespace orbweave::test;

namespace {

TPaint PathOf(std::vector<TPoint3D> points, TInteger1DArray dropped = {}) {
    TPaint p;
    p.points = std::move(points);
    p.dropped = std::move(dropped);
    return p;
}

// The three-point path (0, 0), (10, 0), (10, 10).
TPaint Corner(TInteger1DArray dropped = {}) {
    // With the scaling of 0,1 mm per pixel from Options, this path becomes (0, 0), (1, 0), (1, 1)
    // in millimetres.
    return PathOf({Point3D(0, 0, 0), Point3D(10, 0, 0), Point3D(10, 10, 0)}, std::move(dropped));
}

// subelements splits every segment into that many equal elements, centre subtracts the mean of the
// points before scaling, and close adds a segment from the last point back to the first.
PainterSettings Options(int subelements, bool centre, bool close) {
    PainterSettings s;
    s.scaling = 0.1;
    s.subelements = subelements;
    s.center_of_mass = centre;
    s.concat_to_first = close;
    return s;
}

// A stroke: hover and press at `from`, move in one-pixel steps to `to`, release.
void Stroke(PainterState& st, TPoint3D from, TPoint3D to) {
    // The hover comes before the press so the press sees the pointer where it is. The loop takes
    // floor(len) one-pixel steps, so `to` itself is only reached when the length is a whole
    // number. A zero-length stroke is only a press and a release.
    PaintMove(st, from.X, from.Y);
    PaintLeftPress(st, from.X, from.Y);
    const double len = Distance(from, to);
    if (len > 0) {
        const TPoint3D step = (to - from) / len;
        for (int k = 1; k <= static_cast<int>(len); ++k) {
            const TPoint3D p = from + step * k;
            PaintMove(st, p.X, p.Y);
        }
    }
    PaintRelease(st);
}

} // namespace

// The grid spacing is min_distance. Each coordinate is divided by it, rounded half to even and
// multiplied back. With a tolerance of 0 the results must be exact.
TEST(PainterTest, SnapRoundsToTheGridWithHalvesToEven) {
    PainterSettings s;
    s.snap = true;
    s.min_distance = 20;
    // Worked cases at a spacing of 20: 31/20 = 1,55 goes to 2 and 9/20 = 0,45 goes to 0. 30/20 =
    // 1,5 and 10/20 = 0,5 round to the even 2 and 0. 50/20 = 2,5 goes to 2 and 70/20 = 3,5 goes to
    // 4. −11/20 = −0,55 goes to −1 and 29,9/20 = 1,495 goes to 1.
    const struct {
        double x, y;
        TPoint3D want;
    } cases[] = {
        {31, 9, Point3D(40, 0, 0)},
        {30, 10, Point3D(40, 0, 0)},
        {50, 70, Point3D(40, 80, 0)},
        {-11, 29.9, Point3D(-20, 20, 0)},
    };
    for (const auto& c : cases)
        ExpectPointNear(PaintPosition(s, c.x, c.y), c.want, 0,
                        std::to_string(c.x) + "," + std::to_string(c.y));
    s.snap = false;
    ExpectPointNear(PaintPosition(s, 31.5, 9), Point3D(31.5, 9, 0), 0, "no snap");
}

TEST(PainterTest, StrokeAddsPointsAtMinDistance) {
    PainterState st;
    // A press with default settings and no paths creates the first path, holding the press point,
    // and makes it current.
    PaintLeftPress(st, 100, 100);
    ASSERT_EQ(st.paths.size(), 1u);
    EXPECT_TRUE(st.drawing);
    PaintMove(st, 119, 100);
    EXPECT_EQ(st.paths[0].points.size(), 1u) << "19 pixels add no point";
    PaintMove(st, 120, 100);
    ASSERT_EQ(st.paths[0].points.size(), 2u) << "20 pixels add one";
    ExpectPointNear(st.paths[0].points[1], Point3D(120, 100, 0), 0);
    // The distance is Euclidean and measured from the last added point: (12, 16) from (120, 100)
    // is exactly 20.
    PaintMove(st, 132, 116); // 20 pixels diagonally from (120, 100)
    EXPECT_EQ(st.paths[0].points.size(), 3u);
    PaintRelease(st);
    EXPECT_FALSE(st.drawing);
    PaintMove(st, 150, 150);
    EXPECT_EQ(st.paths[0].points.size(), 3u) << "moves after the release only pick";
}

// Which path a second stroke goes to, and whether it starts with a jump.
TEST(PainterTest, SecondStrokeFollowsConcatAndJumpSwitches) {
    // The first stroke leaves points at 0 and 20 px (indices 0 and 1). With concat_to_project the
    // second press joins that path as point 2, and allow_jumps then records a jump after index 1.
    // Without concat the press opens a second path holding only its own point, and no jump is
    // recorded anywhere.
    const struct {
        bool concat, jumps;
        std::size_t paths;
        TInteger1DArray dropped;
    } cases[] = {
        {true, false, 1, {}},
        {true, true, 1, {1}},
        {false, false, 2, {}},
        {false, true, 2, {}},
    };
    for (const auto& c : cases) {
        PainterState st;
        st.settings.concat_to_project = c.concat;
        st.settings.allow_jumps = c.jumps;
        Stroke(st, Point3D(0, 0, 0), Point3D(20, 0, 0));
        Stroke(st, Point3D(100, 100, 0), Point3D(100, 100, 0));
        SCOPED_TRACE(std::to_string(c.concat) + std::to_string(c.jumps));
        EXPECT_EQ(st.paths.size(), c.paths);
        EXPECT_EQ(st.paths[0].dropped, c.dropped);
        // current must name the path that received the second stroke.
        EXPECT_EQ(st.current, static_cast<int>(c.paths) - 1);
        EXPECT_EQ(st.paths.back().points.size(), c.paths == 1 ? 3u : 1u);
    }
}

TEST(PainterTest, NewOneAndClearAll) {
    PainterState st;
    Stroke(st, Point3D(0, 0, 0), Point3D(0, 40, 0));
    // NewPaintPath returns the index of the new path and makes it current. The 40-pixel stroke
    // before it left points at 0, 20 and 40.
    EXPECT_EQ(NewPaintPath(st), 1);
    Stroke(st, Point3D(50, 50, 0), Point3D(50, 50, 0));
    ASSERT_EQ(st.paths.size(), 2u);
    EXPECT_EQ(st.paths[1].points.size(), 1u) << "the stroke after \"new one\" goes to it";
    // A row is "p[", the index in three digits, "] - " and the number of points.
    EXPECT_EQ(PaintPathRow(st.paths, 0), "p[000] - 3");
    EXPECT_EQ(PaintPathRow(st.paths, 1), "p[001] - 1");
    ClearPaintPaths(st);
    EXPECT_TRUE(st.paths.empty());
    EXPECT_EQ(st.current, -1);
}

// A point counts as near only when its distance is strictly below 5 px. Among paths with a near
// point the highest path index wins, even when a lower path has a nearer point. Within the winning
// path the first near point wins.
TEST(PainterTest, PickingTakesTheHighestPathWithinFivePixels) {
    TPaint_Type paths = {PathOf({Point3D(0, 0, 0), Point3D(2, 0, 0)}),
                         PathOf({Point3D(50, 50, 0), Point3D(3, 4, 0), Point3D(1, 1, 0)}),
                         PathOf({Point3D(200, 200, 0)})};
    const struct {
        double x, y;
        PaintPick want;
    } cases[] = {
        {0, 0, {1, 2}},       // (3, 4) is 5 px away: not picked; (1, 1) of path 1 wins over path 0
        {-4, 0, {0, 0}},      // only path 0 is near; its first near point
        {204, 200, {2, 0}},   // 4 px
        {205, 200, {-1, -1}}, // exactly 5 px is not near
        {100, 100, {-1, -1}},
    };
    for (const auto& c : cases) {
        const PaintPick got = NearestPaintPoint(paths, c.x, c.y);
        EXPECT_EQ(got, c.want) << c.x << "," << c.y << " -> " << PaintPickLabel(got);
    }
    // A default PaintPick is {−1, −1}, the value used when nothing is picked.
    EXPECT_EQ(PaintPickLabel({1, 2}), "pi: 1 - i: 2");
    EXPECT_EQ(PaintPickLabel({}), "pi: -1 - i: -1");
}

// In these cases, jump indices at or after the deleted point move down by one and those before it
// stay. Deleting the only point leaves the jump list as it was, and an index past the end changes
// nothing.
TEST(PainterTest, DeletingPointsShiftsJumps) {
    const struct {
        const char* what;
        TPaint path;
        int k;
        std::size_t points;
        TInteger1DArray dropped;
    } cases[] = {
        {"first point", PathOf({{}, {}, {}, {}}, {2}), 0, 3, {1}},
        {"at the jump", PathOf({{}, {}, {}, {}}, {2}), 2, 3, {1}},
        {"after the jump", PathOf({{}, {}, {}, {}}, {1}), 3, 3, {1}},
        {"only point keeps jumps", PathOf({{}}, {0}), 0, 0, {0}},
        {"outside", PathOf({{}, {}}, {0}), 5, 2, {0}},
    };
    // The case is copied because cases is const and DeletePaintPoint edits the path.
    for (auto c : cases) {
        DeletePaintPoint(c.path, c.k);
        EXPECT_EQ(c.path.points.size(), c.points) << c.what;
        EXPECT_EQ(c.path.dropped, c.dropped) << c.what;
    }
}

TEST(PainterTest, PressOnPickedPointDragsAndRightPressDeletes) {
    PainterState st;
    st.settings.snap = true;
    // With snapping, the stroke from 40 to 80 leaves the points (40, 40), (60, 40) and (80, 40).
    Stroke(st, Point3D(40, 40, 0), Point3D(80, 40, 0));
    ASSERT_EQ(st.paths[0].points.size(), 3u);
    PaintMove(st, 62, 41); // hover over (60, 40)
    EXPECT_EQ(st.picked, (PaintPick{0, 1}));
    // A press while a point is picked starts a drag of that point instead of a new stroke.
    PaintLeftPress(st, 62, 41);
    EXPECT_TRUE(st.dragging);
    EXPECT_FALSE(st.drawing);
    // (71, 89) snaps to (80, 80), since 3,55 and 4,45 both round to 4 grid steps.
    PaintMove(st, 71, 89);
    PaintRelease(st);
    EXPECT_EQ(st.paths[0].points.size(), 3u) << "a drag adds no point";
    ExpectPointNear(st.paths[0].points[1], Point3D(80, 80, 0), 0, "moved and snapped");

    // Hovering near the dragged point at (80, 80) picks it again; a right press deletes the picked
    // point, clears the pick and returns true.
    PaintMove(st, 81, 79);
    EXPECT_TRUE(PaintRightPress(st));
    EXPECT_FALSE(st.picked.valid());
    ASSERT_EQ(st.paths[0].points.size(), 2u);
    EXPECT_FALSE(PaintRightPress(st)) << "nothing picked, nothing deleted";
    EXPECT_EQ(st.paths[0].points.size(), 2u);
}

// Scaling and min_distance are raised to their minimum constants, and subelements is kept within 1
// to 1000.
TEST(PainterTest, SettingsAreClamped) {
    PainterSettings s;
    s.scaling = 0;
    s.min_distance = -3;
    s.subelements = 5000;
    s = ClampedPainterSettings(s);
    EXPECT_EQ(s.scaling, kPaintMinScaling);
    EXPECT_EQ(s.min_distance, kPaintMinDistance);
    EXPECT_EQ(s.subelements, 1000);
    s.subelements = 0;
    EXPECT_EQ(ClampedPainterSettings(s).subelements, 1);
}

TEST(PainterTest, ElementsOfTheCornerPath) {
    struct Elem {
        TPoint3D pos, dir;
    };
    const TPoint3D x5 = Point3D(0.5, 0, 0), y5 = Point3D(0, 0.5, 0);
    const struct {
        const char* what;
        TPaint path;
        PainterSettings s;
        std::vector<Elem> want;
    } cases[] = {
        {"open, 2 subelements",
         Corner(),
         Options(2, false, false),
         {{Point3D(0, 0, 0), x5},
          {Point3D(0.5, 0, 0), x5},
          {Point3D(1, 0, 0), y5},
          {Point3D(1, 0.5, 0), y5}}},
        {"closed",
         Corner(),
         Options(2, false, true),
         {{Point3D(0, 0, 0), x5},
          {Point3D(0.5, 0, 0), x5},
          {Point3D(1, 0, 0), y5},
          {Point3D(1, 0.5, 0), y5},
          {Point3D(1, 1, 0), Point3D(-0.5, -0.5, 0)},
          {Point3D(0.5, 0.5, 0), Point3D(-0.5, -0.5, 0)}}},
        {"centre of mass (6,667, 3,333) px",
         Corner(),
         Options(1, true, false),
         {{Point3D(-2.0 / 3, -1.0 / 3, 0), Point3D(1, 0, 0)},
          {Point3D(1.0 / 3, -1.0 / 3, 0), Point3D(0, 1, 0)}}},
        {"jump after point 1",
         Corner({1}),
         Options(1, false, false),
         {{Point3D(0, 0, 0), Point3D(1, 0, 0)}}},
        {"jump after point 1, closed",
         Corner({1}),
         Options(1, false, true),
         {{Point3D(0, 0, 0), Point3D(1, 0, 0)}, {Point3D(1, 1, 0), Point3D(-1, -1, 0)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The centre-of-mass case subtracts ((0 + 10 + 10)/3, (0 + 0 + 10)/3) px before scaling,
        // which gives (−2/3, −1/3) mm for the first point. A jump after point 1 drops the segment
        // from (1, 0) to (1, 1), but closing still adds the segment from (1, 1) back to (0, 0).
        const TElement_Type got = PaintElements(c.path, c.s);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ExpectPointNear(got[i].pos, c.want[i].pos, 1e-12, "pos " + std::to_string(i));
            ExpectPointNear(got[i].dir, c.want[i].dir, 1e-12, "dir " + std::to_string(i));
        }
    }
}

TEST(PainterTest, ParticlesNeverCloseThePath) {
    const struct {
        const char* what;
        TPaint path;
        PainterSettings s;
        TPoint1DArray want;
    } cases[] = {
        {"2 subelements",
         Corner(),
         Options(2, false, true),
         {Point3D(0, 0, 0), Point3D(0.5, 0, 0), Point3D(1, 0, 0), Point3D(1, 0.5, 0)}},
        {"jump after point 1", Corner({1}), Options(1, false, false), {Point3D(0, 0, 0)}},
        {"one point", PathOf({Point3D(3, 3, 0)}), Options(1, false, false), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Particles are the start points of the elements of the open path. Closing never adds one,
        // a jump removes the start of the dropped segment, and a single point gives none.
        const TPoint1DArray got = PaintParticles(c.path, c.s);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) ExpectPointNear(got[i], c.want[i], 1e-12);
    }
}

class PainterConductorTest : public ::testing::Test {
protected:
    // RecordingHost collects the messages the workspace reports, so tests can check that none were
    // shown.
    RecordingHost host;
    Workspace ws{host};
};

// Four strokes, one per side, each stopping short of the next corner; the next stroke's
// press joins the path there, and "concat to first" closes the last side.
TEST_F(PainterConductorTest, SquareOfFourStrokesBecomesAClosedConductor) {
    // Defaults continue the current path and allow no jumps, so all four strokes go to one path
    // with plain segments.
    PainterState st;
    st.settings.concat_to_first = true;
    const TPoint3D corners[] = {Point3D(100, 100, 0), Point3D(300, 100, 0), Point3D(300, 300, 0),
                                Point3D(100, 300, 0)};
    for (int i = 0; i < 4; ++i) {
        const TPoint3D a = corners[i], b = corners[(i + 1) % 4];
        // Each stroke covers 198 of the 200 px and adds points at 0, 20, …, 180: ten per side and
        // 40 in all. The next press, on the corner, is 20 px from the last point and adds it.
        Stroke(st, a, a + (b - a) / 200 * 198); // the last point added is 20 px short
    }
    ASSERT_EQ(st.paths.size(), 1u);
    EXPECT_EQ(st.paths[0].points.size(), 40u);

    // PaintToConductor returns the index of the new conductor. With the default one subelement, 40
    // segments give 40 elements, each 20 px long: 800 px in all.
    const int a = PaintToConductor(ws, st.paths, 0, st.settings);
    ASSERT_EQ(a, 0);
    const TConductor& c = ws.conductors[0];
    EXPECT_EQ(c.elementsetting, "paint");
    ASSERT_EQ(c.elements.size(), 40u);
    EXPECT_NEAR(ConductorLength(ws, a, 0), 80.0, 1e-9) << "800 px at 0,1 mm per px";
    // ppos and pdir are the placed start point and vector; the closing element ends at the first
    // element's start.
    ExpectPointNear(c.elements.back().ppos + c.elements.back().pdir, c.elements.front().ppos, 1e-12,
                    "the path is closed");
    // The square is 200 px wide, which is 20 mm at the default scaling.
    ExpectPointNear(ConductorExtent(ws, a), Point3D(20, 20, 0), 1e-9);
    EXPECT_TRUE(ws.SceneChanged);
    for (const auto& e : c.elements) EXPECT_EQ(e.info, 0) << "no breaks in a closed path";

    // Its generator line applied again leaves the painted elements as they are.
    create_conductorlist(ws, a, "paint");
    ASSERT_EQ(c.elements.size(), 40u);
    EXPECT_NEAR(ConductorLength(ws, a, 0), 80.0, 1e-9);
}

TEST_F(PainterConductorTest, JumpBreaksTheStrand) {
    const TPaint_Type paths = {PathOf(
        {Point3D(0, 0, 0), Point3D(100, 0, 0), Point3D(100, 100, 0), Point3D(200, 100, 0)}, {1})};
    // Only the segments 0→1 and 2→3 become elements, 100 px each, giving 20 mm in total.
    const int a = PaintToConductor(ws, paths, 0, Options(1, false, false));
    const TConductor& c = ws.conductors[static_cast<std::size_t>(a)];
    ASSERT_EQ(c.elements.size(), 2u);
    // Each side of the jump is a strand of its own: it ends (1) and starts one (10).
    EXPECT_EQ(c.elements[0].info, 11);
    EXPECT_EQ(c.elements[1].info, 11);
    EXPECT_NEAR(ConductorLength(ws, a, 0), 20.0, 1e-9);
}

TEST_F(PainterConductorTest, UnusablePathsAreRefusedAndChangeNothing) {
    // Path 2 has two points, but a jump follows point 0, so it has no segment.
    const TPaint_Type paths = {PathOf({}), PathOf({Point3D(5, 5, 0)}),
                               PathOf({Point3D(0, 0, 0), Point3D(10, 0, 0)}, {0})};
    const struct {
        int index;
        const char* message;
    } cases[] = {
        {0, "the painted path p[000] needs at least two points (it has 0)"},
        {1, "the painted path p[001] needs at least two points (it has 1)"},
        {2, "the painted path p[002] has no segment: every point is followed by a jump"},
        {3, "no painted path p[003]"},
        {-1, "no painted path p[-01]"},
    };
    for (const auto& c : cases) {
        try {
            // Each refusal throws InputError with the quoted message. The last two indices lie
            // outside the list, and −1 is printed as p[-01].
            PaintToConductor(ws, paths, c.index, Options(1, true, false));
            ADD_FAILURE() << "path " << c.index << " was accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // PaintPathProblem with closing on finds a usable closing segment for path 2 and reports no
    // problem.
    EXPECT_EQ(PaintPathProblem(paths, 2, true), "") << "the closing segment is no jump";
    // The refused calls added no conductor and left SceneChanged unset.
    EXPECT_TRUE(ws.conductors.empty());
    EXPECT_FALSE(ws.SceneChanged);
}
