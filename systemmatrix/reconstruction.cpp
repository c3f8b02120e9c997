/*
 * Solves S c = u in the regularized Kaczmarz sense, and builds the real interleaved matrix from
 * complex system-function columns. SolveKaczmarz validates its input, then computes each row's
 * squared length with Dot and applies the optional group energy weights. It scales λ by the
 * weighted total energy, then sweeps the rows that have energy, updating c and the auxiliary
 * vector v row by row. Residual measures |u - S c| with the unweighted rows, either after every
 * sweep or once at the end.
 */
#include "systemmatrix/reconstruction.h"

#include "core/errors.h"
#include "core/number_format.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace orbweave {

namespace {

// With fewer than four terms everything goes into s0. The grouping can change the last bits of the
// result compared with a plain left-to-right sum.
double Dot(const double* a, const double* b, std::size_t n) {
    // Four partial sums let the compiler keep several multiply-adds in flight.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        s0 += a[j] * b[j];
        s1 += a[j + 1] * b[j + 1];
        s2 += a[j + 2] * b[j + 2];
        s3 += a[j + 3] * b[j + 3];
    }
    for (; j < n; ++j) s0 += a[j] * b[j];
    return (s0 + s1) + (s2 + s3);
}

double Residual(const TReal2DArray& S, const TReal1DArray& u, const double* c) {
    const std::size_t n = S.cols();
    double sum = 0;
    for (std::size_t r = 0; r < S.rows(); ++r) {
        // Uses the unweighted row and measurement, so the residual does not depend on the
        // weighting option.
        const double e = u[r] - Dot(S.data() + r * n, c, n);
        sum += e * e;
    }
    return std::sqrt(sum);
}

} // namespace

KaczmarzResult SolveKaczmarz(const TReal2DArray& S, const TReal1DArray& u, const KaczmarzOptions& o,
                             const std::function<void(std::int64_t)>& after_sweep) {
    const std::size_t rows = S.rows(), n = S.cols();
    if (rows == 0 || n == 0) throw InputError("Kaczmarz: the system matrix is empty");
    if (u.size() != rows)
        throw InputError(
            "Kaczmarz: the measurement has " + IntToStr(static_cast<std::int64_t>(u.size())) +
            " values, the system matrix " + IntToStr(static_cast<std::int64_t>(rows)) + " rows");
    if (o.iterations < 1) throw InputError("Kaczmarz: the iterations must be 1 or more");
    if (!(o.lambda >= 0) || !std::isfinite(o.lambda))
        throw InputError("Kaczmarz: lambda must be 0 or more, not " + FloatToStr(o.lambda));
    // Requiring row_group to divide rows keeps the group loops below inside the matrix.
    if (o.row_group == 0 || rows % o.row_group != 0)
        throw InputError("Kaczmarz: rows come in groups of " +
                         IntToStr(static_cast<std::int64_t>(o.row_group)) + ", the matrix has " +
                         IntToStr(static_cast<std::int64_t>(rows)) + " rows");

    TReal1DArray norm(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const double* s = S.data() + r * n;
        norm[r] = Dot(s, s, n);
    }
    // The weight of each row: 1, or 1/|group| with energy weighting. The weighted row is
    // w·s_r with the measurement w·u_r; its energy w²·|s_r|².
    TReal1DArray weight(rows, 1.0);
    if (o.weighting == KaczmarzOptions::Weighting::Energy)
        for (std::size_t g = 0; g < rows; g += o.row_group) {
            double e = 0;
            // The weight is shared by the group. For example, a pair of rows with squared lengths
            // 3 and 1 gives e = 4, so both rows get weight 0.5. A group with no energy gets weight
            // 0 and is later left out of the sweep.
            for (std::size_t r = g; r < g + o.row_group; ++r) e += norm[r];
            for (std::size_t r = g; r < g + o.row_group; ++r)
                weight[r] = e > 0 ? 1 / std::sqrt(e) : 0;
        }
    double energy = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        // norm becomes the weighted squared length w²|s_r|². energy is then the squared Frobenius
        // norm of the weighted matrix.
        norm[r] *= weight[r] * weight[r];
        energy += norm[r];
    }
    // For example, λ 0.1 with energy 200 over 10 voxels gives λ' = 2 and root ≈ 1.414.
    const double lambda = o.lambda * energy / static_cast<double>(n);
    const double root = std::sqrt(lambda);

    // The rows visited, in sweep order: those with energy.
    std::vector<std::size_t> order;
    order.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r)
        if (norm[r] > 0) order.push_back(r);
    std::mt19937_64 gen(o.seed);

    KaczmarzResult out;
    out.c.assign(n, 0.0);
    TReal1DArray v(rows, 0.0);
    double* c = out.c.data();
    const std::size_t clamped = std::min(o.nonnegative_columns, n);
    for (std::int64_t it = 1; it <= o.iterations; ++it) {
        if (o.random_order)
            for (std::size_t i = order.size(); i > 1; --i)
                std::swap(order[i - 1], order[gen() % i]);
        for (const std::size_t r : order) {
            const double* s = S.data() + r * n;
            const double w = weight[r];
            // The weighted residual of row r is w·u_r - w·s_r·c, and root·v[r] is the
            // regularization term. The step then moves c along the weighted row w·s_r.
            const double beta = (w * (u[r] - Dot(s, c, n)) - root * v[r]) / (norm[r] + lambda);
            const double step = beta * w;
            for (std::size_t j = 0; j < n; ++j) c[j] += step * s[j];
            v[r] += root * beta;
        }
        if (o.nonnegative)
            for (std::size_t j = 0; j < clamped; ++j) c[j] = c[j] < 0 ? 0 : c[j];
        if (o.residual_per_sweep) out.residuals.push_back(Residual(S, u, c));
        if (after_sweep) after_sweep(it);
    }
    // residuals is never empty at this point, because iterations is at least 1 and each sweep adds
    // one entry.
    out.residual = o.residual_per_sweep ? out.residuals.back() : Residual(S, u, c);
    return out;
}

TReal2DArray InterleavedRows(const std::vector<TComplex1DArray>& columns, std::size_t bins) {
    if (columns.empty()) return TReal2DArray();
    for (const TComplex1DArray& col : columns)
        if (col.size() != columns[0].size())
            throw InputError("the system-function vectors differ in length");
    // Takes at most `bins` complex values per column. The result has 2k rows and one column per
    // voxel.
    const std::size_t k = std::min(bins, columns[0].size()), n = columns.size();
    TReal2DArray S(2 * k, n);
    for (std::size_t v = 0; v < n; ++v)
        for (std::size_t r = 0; r < k; ++r) {
            S[2 * r][v] = columns[v][r].x;
            S[2 * r + 1][v] = columns[v][r].y;
        }
    return S;
}

} // namespace orbweave
