// The bounding box of a vector kernel's points and the test of a tile of elements against
// it: one test per tile that stands for the per-lane tests of all its points. Rounding is
// monotone, so the gap between the tile's box and this box never exceeds any lane's gap to
// the tile's box, and the farthest extent never falls short of any lane's; when the boxes
// are far apart in the sense of the kernels' lane test (squared gap above the near limit,
// squared farthest extent below the far limit), every lane is far. A box is usable only
// when no coordinate of a point is NaN (such a point is left to the per-lane tests); a NaN
// bound of the tile reaches one of the two sums as in the lane test. The sums round after
// every operation (the engine is compiled without contraction).
//
// Included only by the kernel files, which are compiled with their own instruction-set
// flags: everything here is in an unnamed namespace, so each kernel file has its own copy
// and the linker never picks one compiled for another instruction set.
#pragma once

#include "core/vector3d.h"

namespace orbweave {
namespace {

struct PointBox {
    double lo[3], hi[3];
    bool usable = true;
};

// The box around p alone.
inline PointBox BoxAround(const TPoint3D& p) {
    return {{p.X, p.Y, p.Z}, {p.X, p.Y, p.Z}, true};
}

inline void Include(PointBox& box, const TPoint3D& p) {
    const double c[3] = {p.X, p.Y, p.Z};
    for (int a = 0; a < 3; ++a) {
        box.usable = box.usable && c[a] == c[a];
        box.lo[a] = c[a] < box.lo[a] ? c[a] : box.lo[a];
        box.hi[a] = c[a] > box.hi[a] ? c[a] : box.hi[a];
    }
}

// max as vmaxpd computes it: the second operand when either is NaN.
inline double MaxLikeVmaxpd(double a, double b) {
    return a > b ? a : b;
}

// The tile [lo, hi] is far from every point of the box.
inline bool BoxIsFar(const PointBox& box, const double lo[3], const double hi[3], double near_limit,
                     double far_limit) {
    double gap[3], far[3];
    for (int a = 0; a < 3; ++a) {
        gap[a] = MaxLikeVmaxpd(0.0, MaxLikeVmaxpd(lo[a] - box.hi[a], box.lo[a] - hi[a]));
        far[a] = MaxLikeVmaxpd(hi[a] - box.lo[a], box.hi[a] - lo[a]);
    }
    const double g2 = (gap[0] * gap[0] + gap[1] * gap[1]) + gap[2] * gap[2];
    const double f2 = (far[0] * far[0] + far[1] * far[1]) + far[2] * far[2];
    return box.usable && g2 > near_limit && f2 < far_limit;
}

} // namespace
} // namespace orbweave
