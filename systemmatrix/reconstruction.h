// Image reconstruction: the particle concentration per voxel from a system matrix and a
// measurement, by the regularized Kaczmarz method.
//
// The system S c = u (rows × voxels, real; a complex system is given as two real rows per
// frequency, real and imaginary part) is solved in the Tikhonov sense, min |S c - u|² +
// λ' |c|², by Kaczmarz sweeps over the extended system [S  √λ' I] (c, v) = u: for each row r
//     β = (u_r - s_r·c - √λ' v_r) / (|s_r|² + λ'),   c += β s_r,   v_r += √λ' β.
// The given λ is relative to the matrix: λ' = λ · |S|²/voxels (the squared Frobenius norm
// per voxel, the mean energy of a row times rows/voxels), so that one λ suits matrices of
// any scale, whatever the units of the signal.
// One iteration is one sweep over every row in order; rows without energy are left out.
// With `nonnegative` every value below 0 is set to 0 after each sweep (a concentration is
// never negative). λ = 0 is the plain Kaczmarz method.
#pragma once

#include "core/arrays.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orbweave {

struct KaczmarzOptions {
    std::int64_t iterations = 10; // sweeps, 1 or more
    double lambda = 0;            // 0 or more, relative to |S|²/voxels
    bool nonnegative = false;
};

struct KaczmarzResult {
    TReal1DArray c;      // one value per voxel (column)
    double residual = 0; // |u - S c| after the last sweep
};

// Throws InputError when u does not have one value per row, when the matrix is empty,
// when the iterations are below 1 or λ is negative or not finite. `after_sweep` (optional)
// is called after each sweep with its number (1 …); it may throw to stop the solve.
KaczmarzResult SolveKaczmarz(const TReal2DArray& S, const TReal1DArray& u,
                             const KaczmarzOptions& options,
                             const std::function<void(std::int64_t)>& after_sweep = {});

// The real system of complex rows: row 2k is the real part of complex row k, row 2k+1 its
// imaginary part. `columns[v]` holds voxel v's complex column (every one the same length);
// only its first `bins` values are taken (all when `bins` is larger).
TReal2DArray InterleavedRows(const std::vector<TComplex1DArray>& columns,
                             std::size_t bins = SIZE_MAX);

} // namespace orbweave
