// Operations on volumes, fields and vectors that several subsystems call by name.
//
// Volume operations work in place unless they return a result. Those with a `parallel`
// flag split the first index over the worker pool; every slab a[i] is written only by
// its own iteration and reductions are taken per slab and merged in index order, so the
// parallel form gives the same bits as the serial form.
#pragma once

#include "core/arrays.h"

namespace orbweave {

struct VolumeRange {
    double min;
    double max;
};

// Smallest and largest element, starting from min = 1e99 and max = -1e99 (which is what
// an empty volume returns).
VolumeRange VolumeMinMax(const TReal3DArray& volume);

// Maps the volume onto [0, 1]: every element v becomes (v - min) / range with min and max
// taken over all elements, min lowered to 0 when includeZero and min > 0, and
// range = max - min, or 1 when that is exactly 0 (so a constant volume becomes zeros, and
// with includeZero a positive constant becomes ones).
void Normalize(TReal3DArray& volume, bool includeZero, bool parallel);

// Clipped form with a given window [lo, hi]: an element below lo is replaced by 0 when
// zeroBelow, else by lo; otherwise an element above hi by 0 when zeroAbove, else by hi.
// Both tests look at the original value. Then the element becomes (v - lo) / range with
// range = hi - lo, or 1 when that is exactly 0.
void Normalize(TReal3DArray& volume, double lo, double hi, bool zeroBelow, bool zeroAbove,
               bool parallel);

// mode 1: v becomes 1 - v.
// mode 0: v is clamped into [lo, hi] (below lo becomes lo, otherwise above hi becomes hi)
//         and becomes 1 - (v - lo) / (hi - lo). When hi - lo is exactly 0 the range is
//         taken as 1, as Normalize does, so every element becomes 1 (after clamping it
//         equals lo) instead of a division by zero.
// Any other mode leaves the volume unchanged.
void Invert(TReal3DArray& volume, int mode, double lo, double hi, bool parallel);

// Deep copy with the same three sizes; the slabs are copied in parallel when asked.
TReal3DArray Dynamic_R3DA_Copy(const TReal3DArray& volume, bool parallel = true);

// Grows the volume by one plane along `axis` (0: third index, 1: second index, 2: first
// index). `index` is clamped into the existing range (negative gives 0, beyond the end
// the last index); the planes from the insertion point on move up by one and the new
// plane, at index or at index + 1 when `after`, is filled with `value`. An axis of
// extent 0 gets its plane at 0. Any other axis leaves the volume unchanged.
void InsertVolumePlane(TReal3DArray& volume, int axis, int index, double value, bool after);

// Nearest-neighbour rescale: round(sx·factor) columns by round(sy·factor) rows (rounded
// half to even, a negative result taken as 0); new cell [i][j] takes source cell
// [trunc(i/factor)][trunc(j/factor)]. min, max, mincoords and maxcoords describe the
// source's range and are carried over unchanged. The extents are taken from the data.
TField Scale_field(const TField& field, double factor, bool parallel);

// Columns x0…x1 and rows y0…y1 (inclusive) of the source; min and max (and their
// coordinates) are carried over unchanged. A rectangle that is empty or reaches outside
// the field throws InputError.
TField CropField(const TField& field, int x0, int y0, int x1, int y1);

// Rows concatenated in row order.
TReal1DArray Flatten2D(const TReal2DArray& rows);
TReal1DArray Flatten2D(const TInteger1DReal1DArray& rows);

// Rows concatenated; mode 0 real parts, 1 imaginary parts, 2 magnitudes, 3 interleaved
// real and imaginary (twice the length). Another mode throws InputError.
TReal1DArray ComplexRowsToVector(const TComplex2DArray& rows, int mode);

// mode 0 real, 1 imaginary, 2 magnitude, 3 interleaved (real, imaginary), 4 interleaved
// (imaginary, real). Another mode throws InputError.
TReal1DArray ComplexToReal(const TComplex1DArray& values, int mode);

// |a + ib| without overflow of the squares: with m = max(|a|, |b|), n = min(|a|, |b|),
// m when n is 0, otherwise m·sqrt((n/m)² + 1).
double ComplexMagnitude(double a, double b);
inline double ComplexMagnitude(const Complex& c) {
    return ComplexMagnitude(c.x, c.y);
}

// Repeated `times`: v[j - 1] becomes v[j] - v[j - 1] for j = 1 … n - 1, then the last
// value repeats the one before it. Vectors shorter than 2 are left unchanged.
void ForwardDifference(TReal1DArray& values, int times);

// Removes the jumps of a wrapped phase in the first `count` values (at most the vector's
// length). unit 0: degrees (half turn 180, full turn 360); unit 1: radians (pi, 2 pi);
// another unit throws InputError. The first value is brought into (-full, full) by whole
// turns; every following one gets the running offset added, which loses a full turn when
// the input rises by more than a half turn over the previous input and gains one when it
// falls by more than a half turn.
void UnwrapPhase(TReal1DArray& values, int count, int unit);

// a raised to b with the sign of a kept for odd and fractional exponents: magnitudes
// below 1e-15 count as 0; 0^0 = 1, 0^b = 0; otherwise |a|^b, negated when a < 0 and
// b/2 has a fractional part ((-2)^2 = 4, (-2)^3 = -8, (-8)^(1/3) = -2).
double SignedPower(double a, double b);

// -1 for negative values, otherwise 1 (also for -0 and NaN).
inline double Sign(double v) {
    return v < 0 ? -1.0 : 1.0;
}

} // namespace orbweave
