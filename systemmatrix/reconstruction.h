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
// never negative); `nonnegative_columns` limits that to the first columns (the real parts
// when the unknowns are complex values split into real and imaginary part). λ = 0 is the
// plain Kaczmarz method.
//
// Row-energy weighting (`weighting` Energy) solves the system with every row divided by
// its length, W S c = W u, W = diag(1/|s_r|), so that strong rows (low harmonics) do not
// outweigh weak ones in the regularised solution; `row_group` rows share one weight, the
// length of the group (2: the real and imaginary row of one complex row keep their
// ratio). λ is then relative to the weighted matrix.
//
// `random_order` visits the rows of each sweep in a random order drawn from `seed` (a
// Fisher-Yates shuffle over a 64-bit Mersenne twister, the same on every platform), which
// breaks up runs of similar neighbouring rows. With `residual_per_sweep` the residual
// |u − S c| of the unweighted system is also kept after every sweep (one more pass over
// the matrix per sweep).
#pragma once

#include "core/arrays.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orbweave {

struct KaczmarzOptions {
    std::int64_t iterations = 10; // sweeps, 1 or more
    double lambda = 0;            // 0 or more, relative to |S|²/voxels
    bool nonnegative = false;
    enum class Weighting { None, Energy } weighting = Weighting::None;
    std::size_t row_group = 1;                  // rows sharing one weight
    std::size_t nonnegative_columns = SIZE_MAX; // columns the nonnegativity applies to
    bool random_order = false;
    std::uint64_t seed = 1;
    bool residual_per_sweep = false;
};

struct KaczmarzResult {
    TReal1DArray c;                // one value per voxel (column)
    double residual = 0;           // |u - S c| after the last sweep
    std::vector<double> residuals; // with residual_per_sweep: |u - S c| after each sweep
};

// Throws InputError when u does not have one value per row, when the matrix is empty,
// when the iterations are below 1, λ is negative or not finite, or row_group is 0 or does
// not divide the rows. `after_sweep` (optional)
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
