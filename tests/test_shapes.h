// Conductor paths for tests, built directly as element lists the way the generator
// leaves them: elements set, placed, packed and their connectivity computed.
#pragma once

#include "conductors/change_marks.h"
#include "conductors/conductor_list.h"
#include "conductors/precalculation.h"
#include "model/workspace.h"

#include <cmath>
#include <vector>

namespace orbweave::test {

// Appends a conductor whose path runs through `points` (element i from points[i] to
// points[i + 1]; with `closed` the last element returns to points[0]).
inline int AddPath(Workspace& ws, const std::vector<TPoint3D>& points, bool closed) {
    const int index = AddConductor(ws, "test path");
    TConductor& c = ws.conductors[static_cast<std::size_t>(index)];
    const std::size_t n = closed ? points.size() : points.size() - 1;
    c.elements.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        c.elements[i].pos = points[i];
        c.elements[i].dir = points[(i + 1) % points.size()] - points[i];
    }
    MarkChanged(ws, 5, index);
    perform_precalculation(ws, index, true);
    ComputeConnectivity(ws, index);
    return index;
}

// A helix of `turns` windings, `per_turn` elements each, radius r, rising `pitch` per
// turn, counter-clockwise seen from +z, starting at z0.
inline std::vector<TPoint3D> HelixPoints(double r, int turns, int per_turn, double pitch,
                                         double z0 = 0) {
    std::vector<TPoint3D> p;
    const int n = turns * per_turn;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * kPi * i / per_turn;
        p.push_back({r * std::cos(a), r * std::sin(a), z0 + pitch * i / per_turn});
    }
    return p;
}

// A closed circular loop in the plane z = z0.
inline int AddLoop(Workspace& ws, double r, int n, double z0 = 0) {
    std::vector<TPoint3D> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        p.push_back({r * std::cos(a), r * std::sin(a), z0});
    }
    return AddPath(ws, p, true);
}

} // namespace orbweave::test
