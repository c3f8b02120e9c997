// The placement record of every placeable object and the rule that turns it into the
// object's two placement matrices.
//
// An owner (conductor, slice, particle ensemble) keeps its T3DData and a rotation
// convention, and after every change recomputes both matrices:
//   Viewmatrix  = ComposePlacement(data, true, rotconv)   transforms positions;
//   second one  = ComposePlacement(data, false, rotconv)  transforms directions.
#pragma once

#include "core/matrix3d.h"

#include <span>

namespace orbweave {

// Degrees to radians (pi / 180 rounded to double).
inline constexpr double kDegToRad = 0.017453292519943295;

// Placement: rotation angles in degrees, translation in mm, scale factors, each with the
// per-step increment used by ensemble motion. 18 doubles in this order.
struct T3DData {
    double rx = 0, ry = 0, rz = 0;
    double drx = 0, dry = 0, drz = 0;
    double tx = 0, ty = 0, tz = 0;
    double dtx = 0, dty = 0, dtz = 0;
    double sx = 1, sy = 1, sz = 1;
    double dsx = 0, dsy = 0, dsz = 0;
};
static_assert(sizeof(T3DData) == 18 * sizeof(double));

// The placement without its increments: what ensemble motion restores on reset, and the
// nine values the placement setters take, by name at the call site (unnamed values keep
// their defaults: no rotation, no translation, scale 1):
//   SetSlicePlacement(ws, s, {.rx = 90, .tz = 5, .sx = 8, .sy = 8});
struct T3DData2 {
    double rx = 0, ry = 0, rz = 0;
    double tx = 0, ty = 0, tz = 0;
    double sx = 1, sy = 1, sz = 1;
};
static_assert(sizeof(T3DData2) == 9 * sizeof(double));

// The placement matrix: scaling, then the rotations of convention `rotconv`, then (when
// withTranslation) the translation, multiplied left to right:
//   0: S · Rx(rx) · Ry(ry) · Rz(rz) · T
//   1: S · Rz(rz) · Ry(ry) · Rx(rx) · T
//   2: S · YawPitchRoll(rx, ry, rz) · T
//   3: S · HeadingPitchBank(rx, ry, rz) · T
// Any other convention throws InputError, since no matrix is defined for it.
TMatrix3D ComposePlacement(const T3DData& placement, bool withTranslation, int rotconv);

// Copies angles, translation and scales out of a placement, and back into one (the
// increments of the target are left as they are).
T3DData2 SnapshotPlacement(const T3DData& placement);
void RestorePlacement(T3DData& placement, const T3DData2& snapshot);

// The nine values in the order of the placement boxes, script arguments and the placement
// lists of the command line and Python: tx ty tz rx ry rz sx sy sz. Fewer than nine values
// throw InputError.
T3DData2 PlacementFromList(std::span<const double> values);

} // namespace orbweave
