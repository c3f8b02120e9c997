#include "systemmatrix/reconstruction.h"

#include "core/errors.h"
#include "core/number_format.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orbweave {

namespace {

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

    TReal1DArray norm(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const double* s = S.data() + r * n;
        norm[r] = Dot(s, s, n);
    }
    double energy = 0;
    for (double e : norm) energy += e;
    const double lambda = o.lambda * energy / static_cast<double>(n);
    const double root = std::sqrt(lambda);
    KaczmarzResult out;
    out.c.assign(n, 0.0);
    TReal1DArray v(rows, 0.0);
    double* c = out.c.data();
    for (std::int64_t it = 1; it <= o.iterations; ++it) {
        for (std::size_t r = 0; r < rows; ++r) {
            if (norm[r] == 0) continue;
            const double* s = S.data() + r * n;
            const double beta = (u[r] - Dot(s, c, n) - root * v[r]) / (norm[r] + lambda);
            for (std::size_t j = 0; j < n; ++j) c[j] += beta * s[j];
            v[r] += root * beta;
        }
        if (o.nonnegative)
            for (double& x : out.c) x = x < 0 ? 0 : x;
        if (after_sweep) after_sweep(it);
    }
    double sum = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const double e = u[r] - Dot(S.data() + r * n, c, n);
        sum += e * e;
    }
    out.residual = std::sqrt(sum);
    return out;
}

TReal2DArray InterleavedRows(const std::vector<TComplex1DArray>& columns, std::size_t bins) {
    if (columns.empty()) return TReal2DArray();
    for (const TComplex1DArray& col : columns)
        if (col.size() != columns[0].size())
            throw InputError("the system-function vectors differ in length");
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
