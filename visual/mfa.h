// Sample sets: points in space with the flux density at each point and, per point, the
// unit-current field of every conductor. A field-arrow array is one; a slice and a
// particle ensemble each carry one for their pixels and particles.
#pragma once

#include "core/arrays.h"
#include "core/vector3d.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// One sample point.
struct TMFAelement {
    TPoint3D pos;     // position in mm (scene coordinates)
    TPoint3D dir;     // flux density B at pos in µT
    double t = 0;     // a scalar for displays
    double l = 0;     // display list: the length that goes with a unit direction
    TPoint3D lastdir; // dir of the previous computation
    TIVector3D indices; // grid node indices; (i, 0, 0) for point lists
};
using TMFAElement_Type = std::vector<TMFAelement>;

struct TMFA {
    std::string name;
    bool isVisible = true;
    bool autoupdate = false;
    // Positions or conductors changed: the per-conductor fields must be rebuilt.
    bool changed = true;
    bool changed3D = false;
    std::string settings;
    std::int32_t mnp_index = -1;
    std::int32_t mnp_index_vis = 0;
    TMFAElement_Type data;

    // The per-conductor unit-current fields (µT per A) of every point, one block of
    // data.size() rows by cond_count columns: row i holds point i's field of each
    // conductor in list order, (0, 0, 0) for conductors not in use. Empty until first
    // computed; one block rather than a list per point, so a rebuild for an unchanged
    // number of conductors allocates nothing.
    std::vector<TPoint3D> cond_inf;
    std::size_t cond_count = 0;
};

// Point i's row of the per-conductor fields.
inline std::span<const TPoint3D> CondInf(const TMFA& set, std::size_t i) {
    return {set.cond_inf.data() + i * set.cond_count, set.cond_count};
}

// Computes the field at every point of the set. While the set's `changed` is set (or
// its kept fields do not match the number of points and conductors), the per-conductor
// fields are rebuilt first; then, at every call, lastdir := dir and dir := the sum over
// the conductors in use and not receiving of current × their kept field, in list order.
// With `parallel` the stale conductors are refreshed first and the points are spread
// over the worker pool; otherwise the points are taken in order and each point's
// conductors are spread over the pool. Both give identical values. The caller clears
// `changed`.
void Compute_MFA2(Workspace& ws, TMFA& set, bool parallel);

} // namespace orbweave
