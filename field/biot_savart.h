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
// Three kernels exist: "avx512" and "avx2" (1/d^3 from a reciprocal square root estimate
// refined by a series, each contribution within a few units in the last place of the
// formula above) and "portable" (the formula as written, bit-identical to
// UnitFieldReference). The choice is made once per process, so every caller gets the same
// arithmetic: the fastest kernel the processor has, or the one the environment variable
// ORBWEAVE_KERNEL names ("avx512", "avx2" or "portable"). A name the processor cannot run,
// or no kernel's name, is refused: every field evaluation (and FieldKernelName) then
// throws an InputError that names the variable, instead of quietly using another kernel.
// The minimum-distance rule is exact in all three.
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

// "avx512", "avx2" or "portable": the kernel this process uses. Throws InputError when
// ORBWEAVE_KERNEL asks for a kernel this process cannot use.
const char* FieldKernelName();

// Number of points the kernel evaluates together; callers that split the points of a
// sample set into blocks waste the fewest lanes with blocks that are multiples of it.
std::size_t FieldKernelPointBlock();

namespace detail {

// Points per call of the inner loops: lane groups of 8 (AVX2: 4) doubles, several of
// which share each element's loaded values.
inline constexpr std::size_t kPortablePointBlock = 8;
inline constexpr std::size_t kAvx512PointBlock = 24;
inline constexpr std::size_t kAvx2PointBlock = 16;

// The environment variable that forces a kernel.
inline constexpr const char* kFieldKernelVariable = "ORBWEAVE_KERNEL";

using UnitFieldKernel = void (*)(const PackedElements&, const TPoint3D*, std::size_t, double,
                                 TPoint3D*);

// The kernels, for tests and benchmarks that compare them. The AVX-512 and AVX2 kernels
// may be called only when Avx512KernelAvailable() and Avx2KernelAvailable() are true.
void UnitFieldAtPointsPortable(const PackedElements& elements, const TPoint3D* points,
                               std::size_t count, double min_distance, TPoint3D* out);
void UnitFieldAtPointsAvx512(const PackedElements& elements, const TPoint3D* points,
                             std::size_t count, double min_distance, TPoint3D* out);
void UnitFieldAtPointsAvx2(const PackedElements& elements, const TPoint3D* points,
                           std::size_t count, double min_distance, TPoint3D* out);
bool Avx512KernelAvailable();
bool Avx2KernelAvailable();

// One kernel with its name and point block.
struct FieldKernelChoice {
    UnitFieldKernel kernel;
    const char* name;
    std::size_t block;
};

// The kernel for a value of ORBWEAVE_KERNEL (nullptr or "" when it is not set) on a
// processor with the given features: the named kernel, or else the fastest one it has.
// Throws InputError naming the variable for an unknown name or a kernel the processor
// lacks.
FieldKernelChoice SelectFieldKernel(const char* requested, bool has_avx2, bool has_avx512);

// The arrays of a PackedElements as plain pointers, for the AVX2 kernel: its file is
// compiled with its own instruction-set flags and calls no inline function of a shared
// header (see biot_savart_avx2.cpp).
struct ElementArrays {
    const double *x, *y, *z, *dx, *dy, *dz;
    const double *lox, *loy, *loz, *hix, *hiy, *hiz;
    std::size_t count, tiles;
};
// threshold is SquaredDistanceThreshold(min_distance); count >= 1.
void UnitFieldAtPointsAvx2Arrays(const ElementArrays& elements, const TPoint3D* points,
                                 std::size_t count, double threshold, TPoint3D* out);
// Whether this build holds the AVX2 code (an x86-64 compiler that took the flags).
bool Avx2KernelCompiled();

// The largest d² (as the formula computes it, ((rx*rx + ry*ry) + rz*rz)) whose square
// root does not exceed min_distance: an element contributes exactly when its d² exceeds
// this value. -infinity when min_distance is negative (every element contributes),
// +infinity when it is NaN or +infinity (none does).
double SquaredDistanceThreshold(double min_distance);

} // namespace detail

} // namespace orbweave
