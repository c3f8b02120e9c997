/*
 * Turns pointer input into painted paths and a painted path into a conductor. A path is a list of
 * points plus "dropped" indices: a point listed there starts no segment, which leaves a jump.
 * PainterState ties the handlers together. A left press starts or extends a path, and moves then
 * add points at least min_distance apart, drag the picked point or pick the nearest one. A right
 * press deletes the picked point and a release ends drawing or dragging. PaintToConductor
 * validates a path and splits each drawn segment into scaled subelements. It puts them into a new
 * "paint" conductor and then runs precalculation and connectivity on it.
 */
#include "conductors/painter.h"

#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/precalculation.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orbweave {

namespace {

// Linear search. Index i suppresses the segment from point i to point i+1, or from the last point
// back to the first.
bool IsJump(const TPaint& path, std::size_t i) {
    return std::find(path.dropped.begin(), path.dropped.end(), static_cast<std::int32_t>(i)) !=
           path.dropped.end();
}

// Halves go to the even neighbour: with grid 2, v=3 and v=5 both snap to 4.
double SnapCoordinate(double v, double grid) {
    return static_cast<double>(RoundHalfEven(v / grid)) * grid;
}

TPaint* CurrentPath(PainterState& st) {
    // A current of -1, or one left stale by a cleared list, gives no path.
    if (st.current < 0 || st.current >= static_cast<int>(st.paths.size())) return nullptr;
    return &st.paths[static_cast<std::size_t>(st.current)];
}

// Calls f(start, next) for every segment of the path that is drawn: consecutive points not
// separated by a jump, and with `closing` the last point back to the first.
template <class F> void ForEachSegment(const TPaint& path, bool closing, F&& f) {
    const std::size_t count = path.points.size();
    if (count < 2) return;
    const std::size_t starts = closing ? count : count - 1;
    for (std::size_t i = 0; i < starts; ++i) {
        if (IsJump(path, i)) continue;
        // With closing, the modulo wraps the last start back to point 0. Example: 3 points,
        // closing, dropped {1} gives 0→1 and 2→0.
        f(path.points[i], path.points[(i + 1) % count]);
    }
}

std::string PathName(int index) {
    char buf[32];
    // Zero-padded to three digits: 7 gives "p[007]".
    std::snprintf(buf, sizeof buf, "p[%03d]", index);
    return buf;
}

} // namespace

PainterSettings ClampedPainterSettings(PainterSettings s) {
    // The negated test also replaces NaN with the minimum.
    if (!(s.scaling >= kPaintMinScaling)) s.scaling = kPaintMinScaling;
    if (!(s.min_distance >= kPaintMinDistance)) s.min_distance = kPaintMinDistance;
    s.subelements = std::clamp(s.subelements, 1, kPaintMaxSubelements);
    return s;
}

TPoint3D PaintPosition(const PainterSettings& s, double x, double y) {
    if (!s.snap) return Point3D(x, y, 0);
    // Points snap to the min_distance grid, and z is always 0.
    return Point3D(SnapCoordinate(x, s.min_distance), SnapCoordinate(y, s.min_distance), 0);
}

int NewPaintPath(PainterState& st) {
    st.paths.emplace_back();
    st.current = static_cast<int>(st.paths.size()) - 1;
    return st.current;
}

void ClearPaintPaths(PainterState& st) {
    st.paths.clear();
    st.current = -1;
    st.picked = {};
    st.drawing = st.dragging = false;
}

void AddPaintPoint(PainterState& st, const TPoint3D& p) {
    TPaint* path = CurrentPath(st);
    // Without a current path, a new one is made and becomes current.
    if (!path) path = &st.paths[static_cast<std::size_t>(NewPaintPath(st))];
    path->points.push_back(p);
}

void AddPaintJump(PainterState& st) {
    TPaint* path = CurrentPath(st);
    if (!path || path->points.empty()) return;
    // The jump sits at the last point, so the next point starts a new stroke instead of joining
    // it.
    path->dropped.push_back(static_cast<std::int32_t>(path->points.size() - 1));
}

void MovePaintPoint(PainterState& st, int path, int point, const TPoint3D& p) {
    if (path < 0 || path >= static_cast<int>(st.paths.size())) return;
    TPaint& tp = st.paths[static_cast<std::size_t>(path)];
    if (point < 0 || point >= static_cast<int>(tp.points.size())) return;
    tp.points[static_cast<std::size_t>(point)] = p;
}

// Deleting the only point empties the list. Otherwise jump indices at or after k move down one:
// with dropped {4}, deleting point 2 gives {3}, and a jump at point 2 itself passes to point 1.
void DeletePaintPoint(TPaint& path, int k) {
    if (k < 0 || k >= static_cast<int>(path.points.size())) return;
    if (path.points.size() == 1) {
        path.points.clear();
        return;
    }
    path.points.erase(path.points.begin() + k);
    for (auto& d : path.dropped)
        if (d >= k) --d;
}

// Stops at the first point of each path within the pick radius; a later path overrides, so the
// last path with a near point wins. With no near point, the default pick is returned.
PaintPick NearestPaintPoint(const TPaint_Type& paths, double x, double y) {
    PaintPick pick;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const auto& pts = paths[p].points;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double dx = pts[i].X - x, dy = pts[i].Y - y;
            if (dx * dx + dy * dy < kPaintPickRadius2) {
                pick = {static_cast<int>(p), static_cast<int>(i)};
                break; // the first near point of this path; a later path may replace it
            }
        }
    }
    return pick;
}

void PaintLeftPress(PainterState& st, double x, double y) {
    // Over a picked point, a press starts a drag instead of drawing.
    if (st.picked.valid()) {
        st.dragging = true;
        return;
    }
    if (!CurrentPath(st) || !st.settings.concat_to_project) {
        NewPaintPath(st);
    } else if (st.settings.allow_jumps) {
        AddPaintJump(st);
    }
    AddPaintPoint(st, PaintPosition(st.settings, x, y));
    st.drawing = true;
}

bool PaintRightPress(PainterState& st) {
    if (!st.picked.valid()) return false;
    const PaintPick pick = st.picked;
    // The pick is cleared before the bounds check, so even a stale pick is used up.
    st.picked = {};
    if (pick.path >= static_cast<int>(st.paths.size())) return false;
    DeletePaintPoint(st.paths[static_cast<std::size_t>(pick.path)], pick.point);
    return true;
}

void PaintMove(PainterState& st, double x, double y) {
    if (st.drawing) {
        // Drawing clears any hover pick, so a release never leaves a stale point selected.
        st.picked = {};
        TPaint* path = CurrentPath(st);
        if (!path) return;
        if (path->points.empty()) {
            path->points.push_back(PaintPosition(st.settings, x, y));
            return;
        }
        // The distance test runs in single precision, as the pointer positions it compares
        // are whole pixels anyway; it decides exactly at "min distance".
        const TPoint3D& last = path->points.back();
        const float dx = static_cast<float>(x - last.X), dy = static_cast<float>(y - last.Y);
        const float dist = std::sqrt(dx * dx + dy * dy);
        // Compares the raw pointer position, not the snapped one. Example: min_distance 5 and a
        // move from (0,0) to (3,4) gives exactly 5, so the point is added.
        if (dist >= static_cast<float>(st.settings.min_distance))
            path->points.push_back(PaintPosition(st.settings, x, y));
    } else if (st.dragging) {
        MovePaintPoint(st, st.picked.path, st.picked.point, PaintPosition(st.settings, x, y));
    } else {
        // With no button held, only the hover pick is updated.
        st.picked = NearestPaintPoint(st.paths, x, y);
    }
}

void PaintRelease(PainterState& st) {
    st.drawing = st.dragging = false;
}

std::string PaintPathRow(const TPaint_Type& paths, int index) {
    const std::size_t n = index >= 0 && index < static_cast<int>(paths.size())
                              ? paths[static_cast<std::size_t>(index)].points.size()
                              : 0;
    // Example: "p[003] - 12". An index out of range shows 0 points.
    return PathName(index) + " - " + std::to_string(n);
}

std::string PaintPickLabel(const PaintPick& pick) {
    return "pi: " + std::to_string(pick.path) + " - i: " + std::to_string(pick.point);
}

TPoint3D PaintCentre(const TPaint& path, const PainterSettings& s) {
    TPoint3D c{};
    // Without center_of_mass the origin is the centre, so scaling acts about (0,0,0).
    if (!s.center_of_mass || path.points.empty()) return c;
    for (const auto& p : path.points) c += p;
    return c / static_cast<double>(path.points.size());
}

TElement_Type PaintElements(const TPaint& path, const PainterSettings& settings) {
    const PainterSettings s = ClampedPainterSettings(settings);
    const TPoint3D c = PaintCentre(path, s);
    const int n = s.subelements;
    TElement_Type elements;
    ForEachSegment(path, s.concat_to_first, [&](const TPoint3D& a, const TPoint3D& b) {
        const TPoint3D start = (a - c) * s.scaling;
        // Each drawn segment gives n equal elements. Example: (0,0) to (10,0), scaling 1, n=2
        // gives pos (0,0) and (5,0), each with dir (5,0).
        const TPoint3D d = (b - a) * s.scaling / n;
        for (int k = 0; k < n; ++k) {
            TElement e;
            e.pos = start + d * k;
            e.dir = d;
            elements.push_back(e);
        }
    });
    return elements;
}

TPoint1DArray PaintParticles(const TPaint& path, const PainterSettings& settings) {
    const PainterSettings s = ClampedPainterSettings(settings);
    const TPoint3D c = PaintCentre(path, s);
    const int n = s.subelements;
    TPoint1DArray particles;
    // Like PaintElements, but never closing, and only the start points are kept.
    ForEachSegment(path, false, [&](const TPoint3D& a, const TPoint3D& b) {
        const TPoint3D start = (a - c) * s.scaling;
        const TPoint3D d = (b - a) * s.scaling / n;
        for (int k = 0; k < n; ++k) particles.push_back(start + d * k);
    });
    return particles;
}

// An empty result means the path can be converted. Example: two points with dropped {0} have no
// segment, unless closing adds 1→0.
std::string PaintPathProblem(const TPaint_Type& paths, int index, bool closing) {
    if (index < 0 || index >= static_cast<int>(paths.size()))
        return "no painted path " + PathName(index);
    const TPaint& path = paths[static_cast<std::size_t>(index)];
    const std::size_t n = path.points.size();
    if (n < 2)
        return "the painted path " + PathName(index) + " needs at least two points (it has " +
               std::to_string(n) + ")";
    bool segment = false;
    ForEachSegment(path, closing, [&](const TPoint3D&, const TPoint3D&) { segment = true; });
    if (!segment)
        return "the painted path " + PathName(index) +
               " has no segment: every point is followed by a jump";
    return "";
}

int PaintToConductor(Workspace& ws, const TPaint_Type& paths, int index, const PainterSettings& s) {
    if (const std::string problem = PaintPathProblem(paths, index, s.concat_to_first);
        !problem.empty())
        throw InputError(problem);
    // Settings are clamped inside PaintElements, so out-of-range scaling or subelement counts
    // cannot reach the conductor.
    TElement_Type elements = PaintElements(paths[static_cast<std::size_t>(index)], s);

    // The generator keyword "paint" builds nothing: the painted elements are put in.
    const int a = AddConductor(ws, "paint");
    TConductor& c = ws.conductors[static_cast<std::size_t>(a)];
    // The elements go in after AddConductor and before precalculation, which therefore sees the
    // painted list.
    c.elements = std::move(elements);
    c.changed = true;
    RepaintIfIdle(ws);
    perform_precalculation(ws, a, true);
    // Jumps leave gaps in the path; the connectivity marks let the display break the
    // tube there, as it does for any conductor the generator builds.
    ComputeConnectivity(ws, a);
    // Announced as change kind 0 with no single conductor index.
    MarkChanged(ws, 0, -1);
    return a;
}

} // namespace orbweave
