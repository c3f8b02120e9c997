// The Biot–Savart kernel: the unit-current field of one conductor's placed elements.
//
// Each element is a straight current segment given by its start point ppos and its
// segment vector pdir (millimetres). For a field point P the sum is taken over the
// elements in element order:
//
//     r = ppos[e] - P            (element minus point; this fixes the sign convention)
//     d = Length(r)
//     S += CrossProduct(pdir[e], r) * k,   k = ((1/d)/d)/d,   only when d > min_distance
//
// and the field for 1 A is S * 100 µT (mu0/4pi = 1e-7 T m/A with lengths in mm). An element
// whose start lies within min_distance of P (or exactly on P, even with min_distance 0)
// contributes nothing.
//
// The elements are packed once into structure-of-arrays form (PackedElements); the
// evaluation then runs several points at once, one point per SIMD lane, with the element
// values shared by all lanes. Every lane adds its elements strictly in element order with
// one accumulator per component, so a point's result never depends on which other points
// share the call, on their number or on the point's position among them. Serial and
// parallel evaluations over any partition of the points are therefore bit-identical.
//
// Two kernels exist: "avx512" (1/d^3 from a reciprocal square root estimate refined by a
// series, each contribution within a few units in the last place of the formula above)
// and "portable" (the formula as written, bit-identical to UnitFieldReference). The choice
// is made once per process from the processor's features, so every caller gets the same
// arithmetic. The minimum-distance rule is exact in both.
#pragma once

#include "core/packed_elements.h"
#include "core/vector3d.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace orbweave {

// out[i] = the field in µT for a current of 1 A at points[i], for i < count.
void UnitFieldAtPoints(const PackedElements& elements, const TPoint3D* points, std::size_t count,
                       double min_distance, TPoint3D* out);

// The same for one point; bit-identical to the entry UnitFieldAtPoints gives for it.
TPoint3D UnitFieldAtPoint(const PackedElements& elements, const TPoint3D& point,
                          double min_distance);

// The formula evaluated plainly, one element after the other, with k = ((1/d)/d)/d.
TPoint3D UnitFieldReference(const TPoint3D* ppos, const TPoint3D* pdir, std::size_t n,
                            const TPoint3D& point, double min_distance);

// "avx512" or "portable": the kernel this process uses.
const char* FieldKernelName();

// Number of points the kernel evaluates together; callers that split the points of a
// sample set into blocks waste the fewest lanes with blocks that are multiples of it.
std::size_t FieldKernelPointBlock();

namespace detail {

// Points per call of the inner loops: lane groups of 8 doubles, several of which share
// each element's loaded values.
inline constexpr std::size_t kPortablePointBlock = 8;
inline constexpr std::size_t kAvx512PointBlock = 24;

using UnitFieldKernel = void (*)(const PackedElements&, const TPoint3D*, std::size_t, double,
                                 TPoint3D*);

// The two kernels, for tests and benchmarks that compare them. The AVX-512 kernel may be
// called only when Avx512KernelAvailable() is true.
void UnitFieldAtPointsPortable(const PackedElements& elements, const TPoint3D* points,
                               std::size_t count, double min_distance, TPoint3D* out);
void UnitFieldAtPointsAvx512(const PackedElements& elements, const TPoint3D* points,
                             std::size_t count, double min_distance, TPoint3D* out);
bool Avx512KernelAvailable();

// The largest d² (as the formula computes it, ((rx*rx + ry*ry) + rz*rz)) whose square
// root does not exceed min_distance: an element contributes exactly when its d² exceeds
// this value. -infinity when min_distance is negative (every element contributes),
// +infinity when it is NaN or +infinity (none does).
double SquaredDistanceThreshold(double min_distance);

} // namespace detail

} // namespace orbweave
