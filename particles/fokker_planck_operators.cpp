/*
 * Builds and caches the matrices of the Fokker–Planck operator in the real spherical-harmonic
 * basis, and the fixed quarter turn of the coefficients. BuildOperators integrates each coupling
 * between two basis functions by quadrature on a Gauss–Legendre × uniform-azimuth grid, in eight
 * separate parts, so that System can combine them for any damping and anisotropy; it also
 * integrates the moment vectors. System turns those parts into one particle kind's entries (field
 * coefficients cx, cy, cz, a constant c0, the degree diagonal and the band widths) and, without
 * anisotropy, adds the order-by-order form used in a turned frame. Operators, System and
 * QuarterTurn each keep a mutex-guarded cache, so a key is built once and then shared as a pointer
 * to const.
 */
#include "particles/fokker_planck_operators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <utility>

namespace orbweave::fokker_planck {

namespace {

// Gauss–Legendre nodes and weights on [-1, 1].
void GaussLegendre(int n, std::vector<double>& x, std::vector<double>& w) {
    x.assign(n, 0);
    w.assign(n, 0);
    // Each node is refined by Newton's method on P_n, evaluated by recurrence, and then given its
    // weight.
    for (int i = 0; i < n; ++i) {
        // The starting guess for i = 0 lies nearest +1, so the nodes come out in descending order.
        double z = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
        double dp = 1;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
                // Bonnet's recurrence: after the loop p1 = P_n(z) and p0 = P_{n-1}(z).
                const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            if (n == 1) p0 = 1, p1 = z;
            // P_n'(z) = n (z P_n - P_{n-1}) / (z² - 1); the nodes lie inside (-1, 1), so the
            // denominator is not zero.
            dp = n * (z * p1 - p0) / (z * z - 1);
            const double dz = p1 / dp;
            z -= dz;
            // Stops once the Newton correction is below 1e-16, or after 100 iterations.
            if (std::fabs(dz) < 1e-16) break;
        }
        // The recurrence is run again at the final node, so the weight uses the converged z rather
        // than the last iterate.
        double p0 = 1, p1 = z;
        for (int k = 2; k <= n; ++k) {
            const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
            p0 = p1;
            p1 = p2;
        }
        dp = n * (z * p1 - p0) / (z * z - 1);
        x[i] = z;
        // w_i = 2 / ((1 - z²) P_n'(z)²).
        w[i] = 2 / ((1 - z * z) * dp * dp);
    }
}

// Orthonormal associated Legendre functions N_l^m(x) (no Condon–Shortley phase) for
// 0 ≤ m ≤ l ≤ L, their θ derivatives, and N_l^m / sin θ, at x = cos θ (|x| < 1).
struct Legendre {
    int L;
    // Only entries with m ≤ l are written, so the upper triangle of each (L + 1)² table stays
    // zero.
    std::vector<double> v, dth, overSin; // index l*(L+1) + m
    explicit Legendre(int deg) : L(deg) {
        const std::size_t n = static_cast<std::size_t>(L + 1) * (L + 1);
        v.assign(n, 0);
        dth.assign(n, 0);
        overSin.assign(n, 0);
    }
    double& at(std::vector<double>& a, int l, int m) { return a[l * (L + 1) + m]; }
    void Evaluate(double x) {
        const double s = std::sqrt(std::max(0.0, 1 - x * x));
        // N_0^0 = 1/√(4π). Each order step multiplies by √((2m + 1)/(2m)) sin θ, so for example
        // N_1^1 = √(3/(8π)) sin θ.
        double mm = std::sqrt(1 / (4 * std::numbers::pi));
        for (int m = 0; m <= L; ++m) {
            if (m > 0) mm *= std::sqrt((2.0 * m + 1) / (2.0 * m)) * s;
            at(v, m, m) = mm;
            if (m + 1 <= L) at(v, m + 1, m) = x * std::sqrt(2.0 * m + 3) * mm;
            // This is a three-term recurrence in l at fixed m, started from N_m^m and N_{m+1}^m.
            for (int l = m + 2; l <= L; ++l) {
                const double a = std::sqrt((4.0 * l * l - 1) / (double(l) * l - double(m) * m));
                const double b = std::sqrt(((l - 1.0) * (l - 1) - double(m) * m) /
                                           (4.0 * (l - 1) * (l - 1) - 1));
                at(v, l, m) = a * (x * at(v, l - 1, m) - b * at(v, l - 2, m));
            }
        }
        for (int l = 0; l <= L; ++l)
            for (int m = 0; m <= l; ++m) {
                const double prev =
                    (l > m) ? std::sqrt((2.0 * l + 1) / (2.0 * l - 1) * (l - m) * (l + m)) *
                                  at(v, l - 1, m)
                            : 0.0;
                // This is (l cos θ N_l^m - c N_{l-1}^m) / sin θ, with c the normalization ratio.
                // It divides by s and needs |x| < 1. Gauss nodes meet this, and so do
                // QuarterTurn's arguments, since |sin θ sin φ| < 1 there.
                at(dth, l, m) = (l * x * at(v, l, m) - prev) / s;
                at(overSin, l, m) = at(v, l, m) / s;
            }
    }
};

// Operator parts of degree N, either with all orders or with order 0 only.
std::shared_ptr<const FpOperators> BuildOperators(int N, bool axial) {
    auto ops = std::make_shared<FpOperators>();
    ops->degree = N;
    ops->axial = axial;
    // Basis order: degree by degree, orders -l … l. In the full basis (l, m) sits at index l² + l
    // + m; in the axial basis it sits at index l.
    for (int l = 0; l <= N; ++l)
        for (int m = -l; m <= l; ++m)
            if (!axial || m == 0) {
                ops->l.push_back(l);
                ops->m.push_back(m);
            }
    const int K = static_cast<int>(ops->l.size());
    // Pairs that can couple: |Δl| ≤ 2 and ||m_a| - |m_b|| ≤ 1.
    std::vector<std::pair<int, int>> pairs;
    // Every ordered pair is tested, so this costs K² checks, about N⁴ for the full basis.
    for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b)
            if (std::abs(ops->l[a] - ops->l[b]) <= 2 &&
                std::abs(std::abs(ops->m[a]) - std::abs(ops->m[b])) <= 1)
                pairs.emplace_back(a, b);
    // Eight integrals per candidate pair, one for each part in op below.
    std::vector<std::array<double, 8>> acc(pairs.size(), std::array<double, 8>{});
    for (auto& mv : ops->moment) mv.assign(K, 0);

    // Integrands are polynomials on the sphere of degree ≤ 2N + 2: exact with N + 3
    // Gauss–Legendre nodes in cos θ and 2N + 6 equally spaced azimuths.
    const int nth = N + 3, nph = 2 * N + 6;
    std::vector<double> gx, gw;
    GaussLegendre(nth, gx, gw);
    Legendre leg(N);
    std::vector<double> Y(K), Rx(K), Ry(K), Rz(K);
    std::vector<std::array<double, 8>> op(K);
    for (int it = 0; it < nth; ++it) {
        const double x = gx[it], s = std::sqrt(1 - x * x);
        leg.Evaluate(x);
        for (int ip = 0; ip < nph; ++ip) {
            const double phi = 2 * std::numbers::pi * ip / nph;
            // The quadrature weight per grid point is the Gauss weight times 2π/nph.
            const double w = gw[it] * 2 * std::numbers::pi / nph;
            const double cp = std::cos(phi), sp = std::sin(phi);
            const double ux = s * cp, uy = s * sp, uz = x;
            for (int b = 0; b < K; ++b) {
                const int l = ops->l[b], m = ops->m[b], am = std::abs(m);
                double T = 1, dT = 0;
                // The real harmonic's azimuthal factor is √2 cos mφ for m > 0 and √2 sin |m|φ for
                // m < 0, with dT its φ derivative.
                if (m > 0) {
                    T = std::numbers::sqrt2 * std::cos(am * phi);
                    dT = -std::numbers::sqrt2 * am * std::sin(am * phi);
                } else if (m < 0) {
                    T = std::numbers::sqrt2 * std::sin(am * phi);
                    dT = std::numbers::sqrt2 * am * std::cos(am * phi);
                }
                const double yv = leg.at(leg.v, l, am) * T;
                const double yth = leg.at(leg.dth, l, am) * T;
                // For m = 0 the φ derivative is zero, so overSin is not used.
                const double yphs = am ? leg.at(leg.overSin, l, am) * dT : 0.0;
                // ℛ = u × ∇ = e_φ ∂_θ - e_θ (1/sin θ) ∂_φ
                const double rx = -sp * yth - x * cp * yphs;
                const double ry = cp * yth - x * sp * yphs;
                const double rz = s * yphs;
                Y[b] = yv;
                Rx[b] = rx;
                Ry[b] = ry;
                Rz[b] = rz;
                const double cx = -uz * ry + uy * rz; // (e_x × u)·ℛY
                const double cy = uz * rx - ux * rz;
                const double cz = -uy * rx + ux * ry;
                // Slots 0–2 hold the field drift per component of ξ. Slots 3–5 hold -ℛY, which
                // System multiplies by 1/α. Slots 6–7 hold the drift and precession parts that
                // System multiplies by σ.
                op[b] = {cx + 2 * ux * yv,
                         cy + 2 * uy * yv,
                         cz + 2 * uz * yv,
                         -rx,
                         -ry,
                         -rz,
                         2 * uz * cz + (6 * uz * uz - 2) * yv,
                         -2 * uz * rz};
                // ∫ u Y_b dΩ, so the mean moment is the dot product of these vectors with the
                // coefficients.
                ops->moment[0][b] += w * ux * yv;
                ops->moment[1][b] += w * uy * yv;
                ops->moment[2][b] += w * uz * yv;
            }
            // acc[q][k] accumulates ∫ Y_a · op_k(Y_b), the Galerkin entry of row a and column b;
            // the basis is orthonormal, so no mass matrix is needed.
            for (std::size_t q = 0; q < pairs.size(); ++q) {
                const double ya = w * Y[pairs[q].first];
                const auto& o = op[pairs[q].second];
                auto& a = acc[q];
                for (int k = 0; k < 8; ++k) a[k] += ya * o[k];
            }
        }
    }
    // Round-off of the quadrature is far below this; analytic zeros become exact zeros.
    const double tiny = 1e-11 * (N + 1);
    for (std::size_t q = 0; q < pairs.size(); ++q) {
        const auto [a, b] = pairs[q];
        // Degree-0 rows are left empty, so A has a zero first row and the total probability
        // coefficient never changes.
        if (ops->l[a] == 0) continue; // probability is conserved exactly
        FpEntry e;
        e.i = a;
        e.j = b;
        bool any = false;
        for (int k = 0; k < 8; ++k) {
            double v = acc[q][k];
            if (std::fabs(v) < tiny) v = 0;
            any = any || v != 0;
            if (k < 3)
                e.g[k] = v;
            else if (k < 6)
                e.p[k - 3] = v;
            else if (k == 6)
                e.ga = v;
            else
                e.pa = v;
        }
        // Pairs whose eight parts are all zero produce no entry; in particular this drops the
        // candidates that the selection rules exclude.
        if (!any) continue;
        ops->entries.push_back(e);
    }
    // Exact zeros here let the moment sums skip coefficients that cannot contribute.
    for (auto& mv : ops->moment)
        for (double& v : mv)
            if (std::fabs(v) < 1e-13) v = 0;
    return ops;
}

// The build runs under the lock, so concurrent callers wait for it and all receive the same
// object.
std::shared_ptr<const FpOperators> Operators(int N, bool axial) {
    static std::mutex lock;
    static std::map<std::pair<int, bool>, std::shared_ptr<const FpOperators>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[{N, axial}];
    if (!slot) slot = BuildOperators(N, axial);
    return slot;
}

// The operator's entries of one part (coefficients c, one per entry of sys) as FpRows.
FpRows RowsOf(const FpSystem& sys, const std::vector<double>& c) {
    FpRows r;
    r.rows = sys.lambda.size();
    std::vector<std::vector<std::pair<int, double>>> byRow(r.rows);
    for (std::size_t k = 0; k < sys.ei.size(); ++k)
        if (c[k] != 0) byRow[static_cast<std::size_t>(sys.ei[k])].emplace_back(sys.ej[k], c[k]);
    // The width is the largest number of nonzero coefficients in any row; shorter rows are padded.
    for (const auto& row : byRow) r.width = std::max(r.width, row.size());
    r.col.assign(r.width * r.rows, 0);
    r.val.assign(r.width * r.rows, 0);
    for (std::size_t i = 0; i < r.rows; ++i) // padding: a zero times the row's own value
        for (std::size_t k = 0; k < r.width; ++k) r.col[i * r.width + k] = static_cast<int>(i);
    for (std::size_t i = 0; i < r.rows; ++i)
        for (std::size_t k = 0; k < byRow[i].size(); ++k) {
            r.col[i * r.width + k] = byRow[i][k].first;
            r.val[i * r.width + k] = byRow[i][k].second;
        }
    return r;
}

// The two parts of a full-basis operator without anisotropy; nullptr when its field part
// along z is not of the complex tridiagonal form (the steps then factor the whole band).
std::shared_ptr<const FpTurnedFrame> BuildTurnedFrame(const FpSystem& sys, int N) {
    // Splits the z-field part into three complex coefficients per row (l, |m|), for degree l - 1,
    // l itself and l + 1, as FactorAlongZ expects.
    auto f = std::make_shared<FpTurnedFrame>();
    f->N = N;
    f->axial = sys.ops->axial;
    const std::size_t rows = static_cast<std::size_t>(N + 1) * (N + 1);
    // The four real blocks of each complex coupling: cos row/cos column, sin/sin, sin/cos,
    // cos/sin; the form needs sin/sin = cos/cos and cos/sin = -sin/cos.
    std::vector<double> cc[3], ss[3], sc[3], cs[3];
    for (int k = 0; k < 3; ++k) {
        for (auto* v : {&cc[k], &ss[k], &sc[k], &cs[k]}) v->assign(rows, 0);
    }
    const FpOperators& ops = *sys.ops;
    double largest = 0;
    for (std::size_t k = 0; k < sys.ei.size(); ++k) {
        const double c = sys.cz[k];
        if (c == 0) continue;
        const int li = ops.l[sys.ei[k]], mi = ops.m[sys.ei[k]];
        const int lj = ops.l[sys.ej[k]], mj = ops.m[sys.ej[k]];
        // A coupling that changes |m|, or changes the degree by more than one, does not fit the
        // tridiagonal form.
        if (std::abs(mi) != std::abs(mj) || std::abs(li - lj) > 1) return nullptr;
        // Slot 0 holds the coupling to degree l - 1, slot 1 the coupling within degree l, and slot
        // 2 the coupling to degree l + 1.
        const int d = lj - li + 1;
        const std::size_t t = static_cast<std::size_t>(li) * (N + 1) + std::abs(mi);
        (mi >= 0 ? (mj >= 0 ? cc : cs) : (mj >= 0 ? sc : ss))[d][t] += c;
        largest = std::max(largest, std::fabs(c));
    }
    for (int k = 0; k < 3; ++k) {
        for (std::size_t t = 0; t < rows; ++t) {
            if (t % (N + 1) == 0) continue; // order 0: no sine
            // The coupling acts as multiplication by a + ib on z_m = cos + i sin: cos rows receive
            // a·cos - b·sin and sin rows receive a·sin + b·cos. This requires ss = cc = a and cs =
            // -sc = -b, within 1e-12 of the largest coefficient.
            if (std::fabs(ss[k][t] - cc[k][t]) > 1e-12 * largest ||
                std::fabs(cs[k][t] + sc[k][t]) > 1e-12 * largest)
                return nullptr;
        }
        // Order 0 has no sine, so its cc block alone is the real coupling.
        f->re[k] = cc[k];
        f->im[k] = sc[k];
    }
    // Fixed-width row forms of the z and x field parts, for applying the operator in the turned
    // frame.
    f->alongZ = RowsOf(sys, sys.cz);
    f->alongX = RowsOf(sys, sys.cx);
    return f;
}

} // namespace

// The key uses exact double values of invAlpha and sigma. Operators is called before this lock is
// taken, so the two caches' locks are never held at the same time.
std::shared_ptr<const FpSystem> System(int N, bool axial, double invAlpha, double sigma) {
    static std::mutex lock;
    static std::map<std::tuple<int, bool, double, double>, std::shared_ptr<const FpSystem>> cache;
    auto ops = Operators(N, axial);
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[{N, axial, invAlpha, sigma}];
    if (slot) return slot;
    auto sys = std::make_shared<FpSystem>();
    sys->ops = ops;
    for (const FpEntry& e : ops->entries) {
        // cx, cy and cz multiply ξ's components, and c0 is the field-free anisotropy term; with
        // invAlpha = 0 the precession parts drop out.
        const double cx = e.g[0] + invAlpha * e.p[0], cy = e.g[1] + invAlpha * e.p[1],
                     cz = e.g[2] + invAlpha * e.p[2], c0 = sigma * (e.ga + invAlpha * e.pa);
        // Entries that cancel for these parameters are dropped, for example anisotropy-only
        // entries when sigma = 0.
        if (cx == 0 && cy == 0 && cz == 0 && c0 == 0) continue;
        sys->ei.push_back(e.i);
        sys->ej.push_back(e.j);
        sys->cx.push_back(cx);
        sys->cy.push_back(cy);
        sys->cz.push_back(cz);
        sys->c0.push_back(c0);
        // Without anisotropy only degrees l ± 1 couple: a narrower band.
        sys->kl = std::max(sys->kl, e.i - e.j);
        sys->ku = std::max(sys->ku, e.j - e.i);
    }
    const std::size_t n = ops->l.size();
    sys->lambda.resize(n);
    // The Laplacian on the degree diagonal gives -l(l + 1): -2 for l = 1, which with D = 1/(2τ) is
    // a decay rate of 1/τ.
    for (std::size_t i = 0; i < n; ++i) sys->lambda[i] = -double(ops->l[i]) * (ops->l[i] + 1);
    // The band stores kl extra upper diagonals for the fill-in that partial pivoting creates in
    // Factor. For example, axial couplings of l ± 1 give kl = ku = 1 and a width of 4.
    sys->width = 2 * sys->kl + sys->ku + 1;
    // The tridiagonal form needs the field part to keep |m|, which BuildTurnedFrame checks; it is
    // only attempted without anisotropy.
    if (sigma == 0) sys->turned = BuildTurnedFrame(*sys, N);
    slot = sys;
    return slot;
}

// Real rotation matrices of each degree for the quarter turn P = R_x(-90°) (P e_z = e_y):
// X[l][(a + l)(2l + 1) + (b + l)] = ∫ Y_la(v) Y_lb(P v) dΩ, exact by quadrature (the
// integrands are polynomials of degree ≤ 2N). With them a rotation about y is
// Xᵀ Z(β) X, Z a rotation about z, which only mixes cos mφ and sin mφ.
std::shared_ptr<const FpTurn> QuarterTurn(int N) {
    // The quadrature for N runs while this lock is held, so other callers of QuarterTurn wait even
    // when they ask for a different degree.
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const FpTurn>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[N];
    if (slot) return slot;
    // One dense (2l + 1) × (2l + 1) matrix per degree; the rotation never mixes degrees.
    auto X = std::make_shared<std::vector<std::vector<double>>>(N + 1);
    for (int l = 0; l <= N; ++l)
        (*X)[l].assign(static_cast<std::size_t>(2 * l + 1) * (2 * l + 1), 0);
    const int nth = N + 3, nph = 2 * N + 6;
    std::vector<double> gx, gw;
    GaussLegendre(nth, gx, gw);
    Legendre legA(N), legB(N);
    const std::size_t K = static_cast<std::size_t>(N + 1) * (N + 1);
    std::vector<double> ya(K), yb(K);
    // Real Y_lm at the unit vector u, indexed l² + l + m.
    auto values = [N](Legendre& leg, double ux, double uy, double uz, std::vector<double>& y) {
        // Evaluate overwrites its tables, so the two points use separate Legendre objects (legA
        // and legB).
        leg.Evaluate(uz);
        const double phi = std::atan2(uy, ux);
        for (int l = 0; l <= N; ++l)
            for (int m = -l; m <= l; ++m) {
                const int am = std::abs(m);
                const double T = m > 0   ? std::numbers::sqrt2 * std::cos(am * phi)
                                 : m < 0 ? std::numbers::sqrt2 * std::sin(am * phi)
                                         : 1.0;
                y[static_cast<std::size_t>(l * l + l + m)] = leg.at(leg.v, l, am) * T;
            }
    };
    for (int it = 0; it < nth; ++it) {
        const double x = gx[it], s = std::sqrt(1 - x * x);
        for (int ip = 0; ip < nph; ++ip) {
            const double phi = 2 * std::numbers::pi * ip / nph;
            const double w = gw[it] * 2 * std::numbers::pi / nph;
            const double ux = s * std::cos(phi), uy = s * std::sin(phi), uz = x;
            values(legA, ux, uy, uz, ya);
            values(legB, ux, uz, -uy, yb); // P u
            for (int l = 0; l <= N; ++l) {
                const int d = 2 * l + 1;
                const double* a = &ya[static_cast<std::size_t>(l * l)];
                const double* b = &yb[static_cast<std::size_t>(l * l)];
                double* out = (*X)[l].data();
                // Each grid point adds w·Y_la(u)·Y_lb(Pu) to every entry of the degree's block.
                for (int r = 0; r < d; ++r) {
                    const double wa = w * a[r];
                    for (int c = 0; c < d; ++c) out[r * d + c] += wa * b[c];
                }
            }
        }
    }
    // Half the entries vanish (the turn keeps the parity in x): the blocks are the connected
    // parts of each degree's nonzeros (rows and columns linked by an entry).
    auto turn = std::make_shared<FpTurn>();
    // For each degree, the nonzero entries are grouped into blocks that QuarterTurnApply
    // multiplies as dense pieces.
    for (int l = 0; l <= N; ++l) {
        const int d = 2 * l + 1;
        const std::vector<double>& Xl = (*X)[l];
        auto nonzero = [&](int r, int c) {
            return std::fabs(Xl[static_cast<std::size_t>(r * d + c)]) >= 1e-14;
        };
        std::vector<int> part(2 * d, -1); // rows 0 … d-1, then columns
        int parts = 0;
        for (int start = 0; start < d; ++start) {
            if (part[start] >= 0) continue;
            std::vector<int> stack{start};
            part[start] = parts;
            while (!stack.empty()) {
                const int v = stack.back();
                stack.pop_back();
                // A row node links to every column that has a nonzero entry in that row, and a
                // column node links to every row; the search collects one connected block.
                for (int w = 0; w < d; ++w) {
                    const int node = v < d ? d + w : w;
                    const bool linked = v < d ? nonzero(v, w) : nonzero(w, v - d);
                    if (linked && part[node] < 0) {
                        part[node] = parts;
                        stack.push_back(node);
                    }
                }
            }
            ++parts;
        }
        for (int q = 0; q < parts; ++q) {
            FpTurn::Block blk;
            for (int v = 0; v < d; ++v) {
                // The indices stored are positions in the full coefficient vector (l² + v), not
                // positions within the degree.
                if (part[v] == q) blk.rows.push_back(l * l + v);
                if (part[d + v] == q) blk.cols.push_back(l * l + v);
            }
            const std::size_t nr = blk.rows.size(), nc = blk.cols.size();
            // The sizes are rounded up to multiples of 8 to match QuarterTurnApply's eight outputs
            // per pass; for example, 5 rows pad to 8, with zeros in the padding.
            blk.rowsPadded = (nr + 7) / 8 * 8;
            blk.colsPadded = (nc + 7) / 8 * 8;
            // The same block is stored twice: byColumn (stride rowsPadded) for X c and byRow
            // (stride colsPadded) for Xᵀ c.
            blk.byColumn.assign(nc * blk.rowsPadded, 0);
            blk.byRow.assign(nr * blk.colsPadded, 0);
            for (std::size_t r = 0; r < nr; ++r)
                for (std::size_t c = 0; c < nc; ++c) {
                    const int rr = blk.rows[r] - l * l, cc = blk.cols[c] - l * l;
                    // Entries below 1e-14 inside a block are stored as exact zeros, matching the
                    // test that formed the blocks.
                    const double v =
                        nonzero(rr, cc) ? Xl[static_cast<std::size_t>(rr * d + cc)] : 0.0;
                    blk.byColumn[c * blk.rowsPadded + r] = v;
                    blk.byRow[r * blk.colsPadded + c] = v;
                }
            turn->blocks.push_back(std::move(blk));
        }
    }
    slot = turn;
    return slot;
}

} // namespace orbweave::fokker_planck
