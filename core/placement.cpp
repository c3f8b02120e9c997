/*
 * Turns a T3DData into a placement matrix and copies the nine non-increment values between
 * T3DData, T3DData2 and flat lists.
 */
#include "core/placement.h"

#include "core/errors.h"

#include <string>

namespace orbweave {

TMatrix3D ComposePlacement(const T3DData& p, bool withTranslation, int rotconv) {
    const TMatrix3D s = CreateScaling(p.sx, p.sy, p.sz);
    const TMatrix3D t = withTranslation ? CreateTranslation(p.tx, p.ty, p.tz) : TMatrix3D{};
    // Angles are stored in degrees and converted here; 90 becomes about 1,5708 radians.
    const double a = p.rx * kDegToRad;
    const double b = p.ry * kDegToRad;
    const double c = p.rz * kDegToRad;
    switch (rotconv) {
    case 0:
        return s * CreateRotationX(a) * CreateRotationY(b) * CreateRotationZ(c) * t;
    case 1:
        return s * CreateRotationZ(c) * CreateRotationY(b) * CreateRotationX(a) * t;
    case 2:
        // Conventions 2 and 3 pass rx, ry, rz in that order to the combined rotation builders.
        return s * CreateRotationYawPitchRoll(a, b, c) * t;
    case 3:
        return s * CreateRotationHeadingPitchBank(a, b, c) * t;
    default:
        throw InputError("Unknown rotation convention " + std::to_string(rotconv) +
                         " (allowed: 0 to 3)");
    }
}

T3DData2 SnapshotPlacement(const T3DData& p) {
    return {p.rx, p.ry, p.rz, p.tx, p.ty, p.tz, p.sx, p.sy, p.sz};
}

void RestorePlacement(T3DData& p, const T3DData2& s) {
    p.rx = s.rx;
    p.ry = s.ry;
    p.rz = s.rz;
    p.tx = s.tx;
    p.ty = s.ty;
    p.tz = s.tz;
    p.sx = s.sx;
    p.sy = s.sy;
    p.sz = s.sz;
}

// Lists longer than nine are accepted; values past index 8 are ignored.
T3DData2 PlacementFromList(std::span<const double> v) {
    if (v.size() < 9)
        throw InputError("a placement takes nine values (tx ty tz rx ry rz sx sy sz), not " +
                         std::to_string(v.size()));
    // The list starts with the translation, but T3DData2 starts with the angles, so fields are
    // mapped by index: v[0..2] to tx..tz, v[3..5] to rx..rz.
    return {.rx = v[3],
            .ry = v[4],
            .rz = v[5],
            .tx = v[0],
            .ty = v[1],
            .tz = v[2],
            .sx = v[6],
            .sy = v[7],
            .sz = v[8]};
}

} // namespace orbweave
