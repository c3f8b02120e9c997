#include "particles/fokker_planck_algebra.h"

#include "core/errors.h"
#include "core/mul_add.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace orbweave::fokker_planck {

FpScratch& Scratch() {
    thread_local FpScratch scratch;
    return scratch;
}

// vals := the entries of A(ξ)/D off the degree diagonal
void Values(const FpSystem& sys, bool axial, const TPoint3D& xi, std::vector<double>& vals) {
    const std::size_t m = sys.ei.size();
    vals.resize(m);
    const double x = xi.X, y = xi.Y, z = xi.Z;
    if (axial) {
        for (std::size_t k = 0; k < m; ++k) vals[k] = sys.c0[k] + z * sys.cz[k];
    } else {
        for (std::size_t k = 0; k < m; ++k)
            vals[k] = sys.c0[k] + x * sys.cx[k] + y * sys.cy[k] + z * sys.cz[k];
    }
}

// band := [identity] - scale·D·A for the entries vals
void Assemble(const FpSystem& sys, const std::vector<double>& vals, double scale, bool identity,
              std::vector<double>& band) {
    const int n = static_cast<int>(sys.lambda.size()), w = sys.width, kl = sys.kl;
    band.assign(static_cast<std::size_t>(n) * w, 0);
    for (int i = 0; i < n; ++i) band[i * w + kl] = (identity ? 1.0 : 0.0) - scale * sys.lambda[i];
    for (std::size_t k = 0; k < sys.ei.size(); ++k)
        band[sys.ei[k] * w + (sys.ej[k] - sys.ei[k] + kl)] -= scale * vals[k];
}

// LU factorization of the band with partial pivoting (rows swapped only right of the pivot
// column; the multipliers of each step kept apart), as banded LAPACK solvers do.
void Factor(const FpSystem& sys, FpScratch& s) {
    const int n = static_cast<int>(sys.lambda.size()), w = sys.width, kl = sys.kl, ku = sys.ku;
    std::vector<double>& band = s.band;
    s.piv.assign(n, 0);
    s.mult.assign(static_cast<std::size_t>(n) * (kl + 1), 0);
    for (int k = 0; k < n; ++k) {
        const int last = std::min(n - 1, k + kl);
        int pr = k;
        double best = std::fabs(band[k * w + kl]);
        for (int r = k + 1; r <= last; ++r) {
            const double v = std::fabs(band[r * w + (k - r + kl)]);
            if (v > best) best = v, pr = r;
        }
        s.piv[k] = pr;
        const int cEnd = std::min(n - 1, k + kl + ku);
        if (pr != k)
            for (int c = k; c <= cEnd; ++c)
                std::swap(band[k * w + (c - k + kl)], band[pr * w + (c - pr + kl)]);
        const double piv = band[k * w + kl];
        if (piv == 0) throw MathError("Floating point division by zero");
        double* rowk = &band[k * w + kl - k];
        for (int r = k + 1; r <= last; ++r) {
            double* rowr = &band[r * w + kl - r];
            const double f = rowr[k] / piv;
            s.mult[static_cast<std::size_t>(k) * (kl + 1) + (r - k)] = f;
            rowr[k] = 0;
            if (f == 0) continue;
            for (int c = k + 1; c <= cEnd; ++c) rowr[c] -= f * rowk[c];
        }
    }
    // The back substitution multiplies by these (a division per row would cost more than
    // the rest of a narrow band's work).
    s.invDiag.resize(n);
    for (int k = 0; k < n; ++k) s.invDiag[k] = 1 / band[k * w + kl];
}

// b := (factored matrix)⁻¹ b
void Solve(const FpSystem& sys, const FpScratch& s, std::vector<double>& b) {
    const int n = static_cast<int>(sys.lambda.size()), w = sys.width, kl = sys.kl, ku = sys.ku;
    for (int k = 0; k < n; ++k) {
        if (s.piv[k] != k) std::swap(b[k], b[s.piv[k]]);
        const int last = std::min(n - 1, k + kl);
        const double bk = b[k];
        if (bk != 0)
            for (int r = k + 1; r <= last; ++r)
                b[r] -= s.mult[static_cast<std::size_t>(k) * (kl + 1) + (r - k)] * bk;
    }
    for (int k = n - 1; k >= 0; --k) {
        const int cEnd = std::min(n - 1, k + kl + ku);
        const double* rowk = &s.band[k * w + kl - k];
        double sum = b[k];
        for (int c = k + 1; c <= cEnd; ++c) sum -= rowk[c] * b[c];
        b[k] = sum * s.invDiag[k];
    }
}

// out := D·A in for the entries vals
void Apply(const FpSystem& sys, double D, const std::vector<double>& vals,
           const std::vector<double>& in, std::vector<double>& out) {
    const std::size_t n = sys.lambda.size();
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = sys.lambda[i] * in[i];
    for (std::size_t k = 0; k < sys.ei.size(); ++k) out[sys.ei[k]] += vals[k] * in[sys.ej[k]];
    for (double& v : out) v *= D;
}

// The coefficients of one degree l in the full basis, seen from its order 0: row[m] is the
// cos mφ coefficient and row[-m] the sin mφ one, that is z_m = row[m] + i row[-m].
// Each helper updates the orders 1 … count of one degree (order 0 is done by the caller).

// z_m := conj(e^{i m α}) z_m: the turn about z.
void TurnDegree(double* __restrict row, const double* __restrict cosm,
                const double* __restrict sinm, int count) {
    for (int m = 1; m <= count; ++m) {
        const double p = row[m], q = row[-m];
        row[m] = cosm[m] * p + sinm[m] * q;
        row[-m] = cosm[m] * q - sinm[m] * p;
    }
}

// z_m -= (a_m + i b_m) y_m
void SubtractProduct(double* __restrict row, const double* __restrict y, const double* __restrict a,
                     const double* __restrict b, int count) {
    for (int m = 1; m <= count; ++m) {
        const double yr = y[m], yi = y[-m];
        row[m] -= a[m] * yr - b[m] * yi;
        row[-m] -= a[m] * yi + b[m] * yr;
    }
}

// z_m := (a_m + i b_m) z_m
void MultiplyBy(double* __restrict row, const double* __restrict a, const double* __restrict b,
                int count) {
    for (int m = 1; m <= count; ++m) {
        const double r = row[m], i = row[-m];
        row[m] = a[m] * r - b[m] * i;
        row[-m] = a[m] * i + b[m] * r;
    }
}

// c := the coefficients of W(R_z(α) u): within each degree cos mφ and sin mφ mix.
void TurnAboutZ(int N, double alpha, FpScratch& s, std::vector<double>& c) {
    s.cosm.resize(N + 1);
    s.sinm.resize(N + 1);
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    s.cosm[0] = 1;
    s.sinm[0] = 0;
    for (int m = 1; m <= N; ++m) {
        s.cosm[m] = s.cosm[m - 1] * ca - s.sinm[m - 1] * sa;
        s.sinm[m] = s.sinm[m - 1] * ca + s.cosm[m - 1] * sa;
    }
    for (int l = 1; l <= N; ++l) TurnDegree(c.data() + l * l + l, s.cosm.data(), s.sinm.data(), l);
}

// c := X c (or Xᵀ c)
void QuarterTurnApply(const FpTurn& X, bool transpose, FpScratch& s, std::vector<double>& c) {
    // Four lanes of outputs; two columns at a time into separate sums, so that the
    // multiply-adds of a lane do not wait on each other.
    typedef double Lanes __attribute__((vector_size(32), aligned(8)));
    s.tmp.resize(c.size());
    for (const FpTurn::Block& blk : X.blocks) {
        const std::vector<int>& ins = transpose ? blk.rows : blk.cols;
        const std::vector<int>& outs = transpose ? blk.cols : blk.rows;
        const std::size_t stride = transpose ? blk.colsPadded : blk.rowsPadded;
        const double* columns = transpose ? blk.byRow.data() : blk.byColumn.data();
        const std::size_t ni = ins.size(), no = outs.size();
        s.acc.resize(stride);
        for (std::size_t o = 0; o < stride; o += 8) {
            Lanes a0{}, a1{}, b0{}, b1{};
            std::size_t i = 0;
            for (; i + 1 < ni; i += 2) {
                const double u = c[static_cast<std::size_t>(ins[i])];
                const double v = c[static_cast<std::size_t>(ins[i + 1])];
                const double* p = columns + i * stride + o;
                const double* q = p + stride;
                Lanes p0, p1, q0, q1;
                std::memcpy(&p0, p, sizeof p0);
                std::memcpy(&p1, p + 4, sizeof p1);
                std::memcpy(&q0, q, sizeof q0);
                std::memcpy(&q1, q + 4, sizeof q1);
                a0 += p0 * u;
                a1 += p1 * u;
                b0 += q0 * v;
                b1 += q1 * v;
            }
            if (i < ni) {
                const double u = c[static_cast<std::size_t>(ins[i])];
                const double* p = columns + i * stride + o;
                Lanes p0, p1;
                std::memcpy(&p0, p, sizeof p0);
                std::memcpy(&p1, p + 4, sizeof p1);
                a0 += p0 * u;
                a1 += p1 * u;
            }
            a0 += b0;
            a1 += b1;
            std::memcpy(s.acc.data() + o, &a0, sizeof a0);
            std::memcpy(s.acc.data() + o + 4, &a1, sizeof a1);
        }
        for (std::size_t o = 0; o < no; ++o) s.tmp[static_cast<std::size_t>(outs[o])] = s.acc[o];
    }
    c.swap(s.tmp);
}

// out := the product of the rows r with in; W > 0 the rows' width known to the compiler.
template <std::size_t W>
void ApplyRowsOf(const FpRows& r, const std::vector<double>& in, std::vector<double>& out) {
    const std::size_t n = r.rows, w = W ? W : r.width;
    out.resize(n);
    const double* x = in.data();
    for (std::size_t i = 0; i < n; ++i) {
        const int* col = r.col.data() + i * w;
        const double* val = r.val.data() + i * w;
        double sum = 0;
        for (std::size_t k = 0; k < w; ++k) sum = MulAdd(val[k], x[col[k]], sum);
        out[i] = sum;
    }
}

void ApplyRows(const FpRows& r, const std::vector<double>& in, std::vector<double>& out) {
    switch (r.width) {
    case 2:
        return ApplyRowsOf<2>(r, in, out);
    case 3:
        return ApplyRowsOf<3>(r, in, out);
    case 4:
        return ApplyRowsOf<4>(r, in, out);
    case 6:
        return ApplyRowsOf<6>(r, in, out);
    default:
        return ApplyRowsOf<0>(r, in, out);
    }
}

// LU factors (no pivoting: the Thomas algorithm) of M = I - scale (Λ + ξ_z Cz), order by
// order, for SolveAlongZ. Relaxation makes M's symmetric part dominant (its pivots only grow
// for Brownian rotation); false when a pivot is nonetheless small against its row, and the
// step then factors with pivoting instead.
bool FactorAlongZ(const FpTurnedFrame& f, const std::vector<double>& lambda, double scale,
                  double xiZ, FpScratch& s) {
    if (s.tri == &f && s.triScale == scale && s.triXi == xiZ) return true;
    s.tri = nullptr;
    const int N = f.N;
    const std::size_t rows = static_cast<std::size_t>(N + 1) * (N + 1);
    for (auto* v : {&s.multRe, &s.multIm, &s.invRe, &s.invIm, &s.supRe, &s.supIm}) v->resize(rows);
    const double g = scale * xiZ;
    bool ok = true;
    for (int l = 0; l <= N; ++l) {
        const std::size_t t0 = static_cast<std::size_t>(l) * (N + 1), p0 = t0 - (N + 1);
        const double d0 = 1 - scale * lambda[static_cast<std::size_t>(f.axial ? l : l * l + l)];
        for (int m = 0; m <= (f.axial ? 0 : l); ++m) {
            const std::size_t t = t0 + m, p = p0 + m; // rows (l, m) and (l - 1, m)
            double dr = d0 - g * f.re[1][t], di = -g * f.im[1][t];
            const double size = std::fabs(dr) + std::fabs(di);
            s.supRe[t] = -g * f.re[2][t];
            s.supIm[t] = -g * f.im[2][t];
            double mr = 0, mi = 0;
            if (m < l) {
                const double ar = -g * f.re[0][t], ai = -g * f.im[0][t];
                mr = ar * s.invRe[p] - ai * s.invIm[p];
                mi = ar * s.invIm[p] + ai * s.invRe[p];
                dr -= mr * s.supRe[p] - mi * s.supIm[p];
                di -= mr * s.supIm[p] + mi * s.supRe[p];
            }
            s.multRe[t] = mr;
            s.multIm[t] = mi;
            const double n2 = dr * dr + di * di;
            ok = ok && n2 >= 1e-12 * size * size && n2 <= 1e300;
            const double inv = 1 / n2;
            s.invRe[t] = dr * inv;
            s.invIm[t] = -di * inv;
        }
    }
    if (!ok) return false;
    s.tri = &f;
    s.triScale = scale;
    s.triXi = xiZ;
    return true;
}

// b := M⁻¹ b for the factors of FactorAlongZ (the degrees in turn, all orders side by side).
void SolveAlongZ(const FpScratch& s, std::vector<double>& b) {
    const int N = s.tri->N;
    const bool axial = s.tri->axial;
    double* x = b.data();
    auto row = [x, axial](int l) { return x + (axial ? l : l * l + l); };
    auto orders = [axial](int l) { return axial ? 0 : l; }; // orders above 0 in degree l
    auto at = [N](const std::vector<double>& v, int l) { return v.data() + l * (N + 1); };
    for (int l = 1; l <= N; ++l) {
        double* cur = row(l);
        const double* prev = row(l - 1);
        cur[0] -= at(s.multRe, l)[0] * prev[0]; // order 0 is real
        SubtractProduct(cur, prev, at(s.multRe, l), at(s.multIm, l), orders(l - 1));
    }
    for (int l = N; l >= 0; --l) {
        double* cur = row(l);
        if (l < N) {
            const double* next = row(l + 1);
            cur[0] -= at(s.supRe, l)[0] * next[0];
            SubtractProduct(cur, next, at(s.supRe, l), at(s.supIm, l), orders(l));
        }
        cur[0] *= at(s.invRe, l)[0];
        MultiplyBy(cur, at(s.invRe, l), at(s.invIm, l), orders(l));
    }
}

} // namespace orbweave::fokker_planck
