#include "particles/fokker_planck.h"

#include "core/errors.h"
#include "core/mul_add.h"
#include "core/number_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <utility>

namespace orbweave {

RelaxationModel RelaxationModelByName(const std::string& name) {
    std::string s;
    for (const char c : name) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "brownian" || s == "brown") return RelaxationModel::Brownian;
    if (s == "neel" ||
        s == "n\xc3\xa9"
             "el" ||
        s == "n\xc3\x89"
             "el")
        return RelaxationModel::Neel;
    return RelaxationModel::None;
}

void ValidateRelaxationParameters(const RelaxationParameters& p) {
    auto positive = [](double v, const char* what) {
        if (!(v > 0) || !std::isfinite(v))
            throw InputError(std::string(what) + " must be a positive number");
    };
    positive(p.coreDiameterNm, "core diameter");
    if (p.hydroDiameterNm > 0) positive(p.hydroDiameterNm, "hydrodynamic diameter");
    positive(p.msatKAPerM, "saturation magnetization");
    positive(p.temperatureK, "temperature");
    positive(p.viscosityPaS, "viscosity");
    positive(p.damping, "damping");
    if (!(p.anisotropyJPerM3 >= 0) || !std::isfinite(p.anisotropyJPerM3))
        throw InputError("anisotropy constant must not be negative");
    if (p.degree < 1 || p.degree > 200)
        throw InputError("expansion degree " + IntToStr(p.degree) + " is not within 1 … 200");
    if (p.substeps < 1 || p.substeps > 10000)
        throw InputError("substeps " + IntToStr(p.substeps) + " is not within 1 … 10000");
    const TPoint3D& n = p.easyAxis;
    if (!(n.X * n.X + n.Y * n.Y + n.Z * n.Z > 0)) throw InputError("easy axis must not be zero");
}

double CoreVolume(const RelaxationParameters& p) {
    const double d = p.coreDiameterNm * 1e-9;
    return std::numbers::pi / 6 * d * d * d;
}

double MagneticMoment(const RelaxationParameters& p) {
    return p.msatKAPerM * 1e3 * CoreVolume(p);
}

double BrownianTime(const RelaxationParameters& p) {
    const double d = (p.hydroDiameterNm > 0 ? p.hydroDiameterNm : p.coreDiameterNm) * 1e-9;
    const double vh = std::numbers::pi / 6 * d * d * d;
    return 3 * p.viscosityPaS * vh / (kBoltzmann * p.temperatureK);
}

double NeelTimeZero(const RelaxationParameters& p) {
    const double a = p.damping;
    return (1 + a * a) * MagneticMoment(p) /
           (2 * a * kElectronGyromagnetic * kBoltzmann * p.temperatureK);
}

double AnisotropyBarrier(const RelaxationParameters& p) {
    return p.anisotropyJPerM3 * CoreVolume(p) / (kBoltzmann * p.temperatureK);
}

double RotationalDiffusion(const RelaxationParameters& p) {
    return 1 / (2 * (p.model == RelaxationModel::Neel ? NeelTimeZero(p) : BrownianTime(p)));
}

// --- Galerkin matrices ----------------------------------------------------------------------

// One nonzero coupling (row i, column j) of the basis: the field operators per unit ξ along
// x, y, z without (g) and with (p, times 1/α) precession, and the anisotropy per unit σ.
struct FpEntry {
    int i = 0, j = 0;
    double g[3]{}, p[3]{};
    double ga = 0, pa = 0;
};

struct FpOperators {
    int degree = 0;
    bool axial = false;
    std::vector<int> l, m;         // basis: real Y_lm (m > 0 cos mφ, m < 0 sin |m|φ)
    std::vector<FpEntry> entries;  // sorted by row
    std::vector<int> rowStart;     // entries of row i: rowStart[i] … rowStart[i+1]-1
    std::vector<double> moment[3]; // ∫ u_k Y_a dΩ
    int lower = 0, upper = 0;      // bandwidths
};

namespace {

// Gauss–Legendre nodes and weights on [-1, 1].
void GaussLegendre(int n, std::vector<double>& x, std::vector<double>& w) {
    x.assign(n, 0);
    w.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
        double dp = 1;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            if (n == 1) p0 = 1, p1 = z;
            dp = n * (z * p1 - p0) / (z * z - 1);
            const double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16) break;
        }
        double p0 = 1, p1 = z;
        for (int k = 2; k <= n; ++k) {
            const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
            p0 = p1;
            p1 = p2;
        }
        dp = n * (z * p1 - p0) / (z * z - 1);
        x[i] = z;
        w[i] = 2 / ((1 - z * z) * dp * dp);
    }
}

// Orthonormal associated Legendre functions N_l^m(x) (no Condon–Shortley phase) for
// 0 ≤ m ≤ l ≤ L, their θ derivatives, and N_l^m / sin θ, at x = cos θ (|x| < 1).
struct Legendre {
    int L;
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
        double mm = std::sqrt(1 / (4 * std::numbers::pi));
        for (int m = 0; m <= L; ++m) {
            if (m > 0) mm *= std::sqrt((2.0 * m + 1) / (2.0 * m)) * s;
            at(v, m, m) = mm;
            if (m + 1 <= L) at(v, m + 1, m) = x * std::sqrt(2.0 * m + 3) * mm;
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
                at(dth, l, m) = (l * x * at(v, l, m) - prev) / s;
                at(overSin, l, m) = at(v, l, m) / s;
            }
    }
};

std::shared_ptr<const FpOperators> BuildOperators(int N, bool axial) {
    auto ops = std::make_shared<FpOperators>();
    ops->degree = N;
    ops->axial = axial;
    for (int l = 0; l <= N; ++l)
        for (int m = -l; m <= l; ++m)
            if (!axial || m == 0) {
                ops->l.push_back(l);
                ops->m.push_back(m);
            }
    const int K = static_cast<int>(ops->l.size());
    // Pairs that can couple: |Δl| ≤ 2 and ||m_a| - |m_b|| ≤ 1.
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b)
            if (std::abs(ops->l[a] - ops->l[b]) <= 2 &&
                std::abs(std::abs(ops->m[a]) - std::abs(ops->m[b])) <= 1)
                pairs.emplace_back(a, b);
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
            const double w = gw[it] * 2 * std::numbers::pi / nph;
            const double cp = std::cos(phi), sp = std::sin(phi);
            const double ux = s * cp, uy = s * sp, uz = x;
            for (int b = 0; b < K; ++b) {
                const int l = ops->l[b], m = ops->m[b], am = std::abs(m);
                double T = 1, dT = 0;
                if (m > 0) {
                    T = std::numbers::sqrt2 * std::cos(am * phi);
                    dT = -std::numbers::sqrt2 * am * std::sin(am * phi);
                } else if (m < 0) {
                    T = std::numbers::sqrt2 * std::sin(am * phi);
                    dT = std::numbers::sqrt2 * am * std::cos(am * phi);
                }
                const double yv = leg.at(leg.v, l, am) * T;
                const double yth = leg.at(leg.dth, l, am) * T;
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
                op[b] = {cx + 2 * ux * yv,
                         cy + 2 * uy * yv,
                         cz + 2 * uz * yv,
                         -rx,
                         -ry,
                         -rz,
                         2 * uz * cz + (6 * uz * uz - 2) * yv,
                         -2 * uz * rz};
                ops->moment[0][b] += w * ux * yv;
                ops->moment[1][b] += w * uy * yv;
                ops->moment[2][b] += w * uz * yv;
            }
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
        if (!any) continue;
        ops->entries.push_back(e);
        ops->lower = std::max(ops->lower, a - b);
        ops->upper = std::max(ops->upper, b - a);
    }
    for (auto& mv : ops->moment)
        for (double& v : mv)
            if (std::fabs(v) < 1e-13) v = 0;
    ops->rowStart.assign(K + 1, 0);
    for (const FpEntry& e : ops->entries) ++ops->rowStart[e.i + 1];
    for (int i = 0; i < K; ++i) ops->rowStart[i + 1] += ops->rowStart[i];
    return ops;
}

std::shared_ptr<const FpOperators> Operators(int N, bool axial) {
    static std::mutex lock;
    static std::map<std::pair<int, bool>, std::shared_ptr<const FpOperators>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[{N, axial}];
    if (!slot) slot = BuildOperators(N, axial);
    return slot;
}

TPoint3D Normalized(const TPoint3D& v) {
    const double n = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    return {v.X / n, v.Y / n, v.Z / n};
}

} // namespace

// --- The operator of one kind of particle ----------------------------------------------------

// Without anisotropy the step goes in a frame whose z lies along the field at the step's
// start and whose xz-plane holds the field at its end (FokkerPlanckParticle::AlignFrame).
// The operator then needs two parts only:
//  - a field along z: it never mixes orders and commutes with turns about z, so on each
//    pair (cos mφ, sin mφ) of a degree it acts as a complex number; with
//    z_lm = c_{l,m} + i c_{l,-m} (m ≥ 0) it couples z_lm only to z_{l±1,m} and itself,
//    one complex tridiagonal matrix per order: coupling k ∈ {0, 1, 2} to degree l - 1 + k
//    of row (l, m) is (re[k] + i im[k])[l(N + 1) + m], per unit ξ_z;
//  - a field along x: per unit ξ_x, over the full basis (index l² + l + m).
// Both products go through FpRows: every row holds the same number of entries (padded with
// zeros), so that a product runs without a branch on the row's length.
struct FpRows {
    std::size_t rows = 0, width = 0;
    std::vector<int> col; // entry k of row i at i · width + k
    std::vector<double> val;
};

struct FpTurnedFrame {
    int N = 0;
    std::vector<double> re[3], im[3];
    FpRows alongZ, alongX;
};

// The operator in one basis for given 1/α and σ: the entries' coefficients per unit ξ_x,
// ξ_y, ξ_z (precession folded in) and the constant anisotropy part, so that
// A(ξ) = D (Λ + ξ_x Cx + ξ_y Cy + ξ_z Cz + C0) with Λ = -l(l+1) on the diagonal. Shared by
// every particle of the same kind (cached).
struct FpSystem {
    std::shared_ptr<const FpOperators> ops;
    std::vector<int> ei, ej;
    std::vector<double> cx, cy, cz, c0, lambda;
    int kl = 0, ku = 0, width = 0;
    // Full basis without anisotropy: the operator split for steps in a turned frame.
    std::shared_ptr<const FpTurnedFrame> turned;
};

// A real rotation of the coefficients, degree by degree. Each degree's matrix falls apart
// into dense blocks that share no row and no column (indices of the full basis). A block is
// kept twice, as the columns of the matrix (for the turn) and as its rows (the columns of
// the transpose, for the inverse turn), each padded with zeros to a multiple of 8 values,
// so that both products are sums of whole columns in 4-wide lanes.
struct FpTurn {
    struct Block {
        std::vector<int> rows, cols;
        std::size_t rowsPadded = 0, colsPadded = 0;
        std::vector<double> byColumn; // column c at c · rowsPadded
        std::vector<double> byRow;    // row r at r · colsPadded
    };
    std::vector<Block> blocks;
};

namespace {

// The operator's entries of one part (coefficients c, one per entry of sys) as FpRows.
FpRows RowsOf(const FpSystem& sys, const std::vector<double>& c) {
    FpRows r;
    r.rows = sys.lambda.size();
    std::vector<std::vector<std::pair<int, double>>> byRow(r.rows);
    for (std::size_t k = 0; k < sys.ei.size(); ++k)
        if (c[k] != 0) byRow[static_cast<std::size_t>(sys.ei[k])].emplace_back(sys.ej[k], c[k]);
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
    auto f = std::make_shared<FpTurnedFrame>();
    f->N = N;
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
        if (std::abs(mi) != std::abs(mj) || std::abs(li - lj) > 1) return nullptr;
        const int d = lj - li + 1;
        const std::size_t t = static_cast<std::size_t>(li) * (N + 1) + std::abs(mi);
        (mi >= 0 ? (mj >= 0 ? cc : cs) : (mj >= 0 ? sc : ss))[d][t] += c;
        largest = std::max(largest, std::fabs(c));
    }
    for (int k = 0; k < 3; ++k) {
        for (std::size_t t = 0; t < rows; ++t) {
            if (t % (N + 1) == 0) continue; // order 0: no sine
            if (std::fabs(ss[k][t] - cc[k][t]) > 1e-12 * largest ||
                std::fabs(cs[k][t] + sc[k][t]) > 1e-12 * largest)
                return nullptr;
        }
        f->re[k] = cc[k];
        f->im[k] = sc[k];
    }
    f->alongZ = RowsOf(sys, sys.cz);
    f->alongX = RowsOf(sys, sys.cx);
    return f;
}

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
        const double cx = e.g[0] + invAlpha * e.p[0], cy = e.g[1] + invAlpha * e.p[1],
                     cz = e.g[2] + invAlpha * e.p[2], c0 = sigma * (e.ga + invAlpha * e.pa);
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
    for (std::size_t i = 0; i < n; ++i) sys->lambda[i] = -double(ops->l[i]) * (ops->l[i] + 1);
    sys->width = 2 * sys->kl + sys->ku + 1;
    if (!axial && sigma == 0) sys->turned = BuildTurnedFrame(*sys, N);
    slot = sys;
    return slot;
}

// Real rotation matrices of each degree for the quarter turn P = R_x(-90°) (P e_z = e_y):
// X[l][(a + l)(2l + 1) + (b + l)] = ∫ Y_la(v) Y_lb(P v) dΩ, exact by quadrature (the
// integrands are polynomials of degree ≤ 2N). With them a rotation about y is
// Xᵀ Z(β) X, Z a rotation about z, which only mixes cos mφ and sin mφ.
std::shared_ptr<const FpTurn> QuarterTurn(int N) {
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const FpTurn>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = cache[N];
    if (slot) return slot;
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
                if (part[v] == q) blk.rows.push_back(l * l + v);
                if (part[d + v] == q) blk.cols.push_back(l * l + v);
            }
            const std::size_t nr = blk.rows.size(), nc = blk.cols.size();
            blk.rowsPadded = (nr + 7) / 8 * 8;
            blk.colsPadded = (nc + 7) / 8 * 8;
            blk.byColumn.assign(nc * blk.rowsPadded, 0);
            blk.byRow.assign(nr * blk.colsPadded, 0);
            for (std::size_t r = 0; r < nr; ++r)
                for (std::size_t c = 0; c < nc; ++c) {
                    const int rr = blk.rows[r] - l * l, cc = blk.cols[c] - l * l;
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

// Work arrays of the steps, one set per thread: a particle's own memory is only its
// coefficients. The factored matrix I - γhA(ξ) depends on nothing but the system, D, ξ and
// h, so a factorization is reused while those stay the same.
struct FpScratch {
    const FpSystem* sys = nullptr;
    double D = 0, h = -1;
    TPoint3D xi;
    std::vector<double> band, mult, invDiag, vals0, vals1, f0, f1, ft, k1, k2, y;
    std::vector<double> tmp, acc, cosm, sinm;
    std::vector<int> piv;
    // The turned frame's factored tridiagonal matrices (FactorAlongZ), valid for tri*
    const FpTurnedFrame* tri = nullptr;
    double triScale = 0, triXi = 0;
    std::vector<double> multRe, multIm, invRe, invIm, supRe, supIm, u, v;
};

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

// Rows of a rotation whose third row is the unit vector z.
void FrameAlong(const TPoint3D& z, double R[3][3]) {
    const TPoint3D helper = std::fabs(z.X) < 0.9 ? TPoint3D{1, 0, 0} : TPoint3D{0, 1, 0};
    const double d = helper.X * z.X + helper.Y * z.Y + helper.Z * z.Z;
    const TPoint3D x = Normalized({helper.X - d * z.X, helper.Y - d * z.Y, helper.Z - d * z.Z});
    const TPoint3D y{z.Y * x.Z - z.Z * x.Y, z.Z * x.X - z.X * x.Z, z.X * x.Y - z.Y * x.X};
    const TPoint3D axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        R[r][0] = axes[r].X;
        R[r][1] = axes[r].Y;
        R[r][2] = axes[r].Z;
    }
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
        const double d0 = 1 - scale * lambda[static_cast<std::size_t>(l * l + l)];
        for (int m = 0; m <= l; ++m) {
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
    double* x = b.data();
    auto row = [x](int l) { return x + l * l + l; };
    auto at = [N](const std::vector<double>& v, int l) { return v.data() + l * (N + 1); };
    for (int l = 1; l <= N; ++l) {
        double* cur = row(l);
        const double* prev = row(l - 1);
        cur[0] -= at(s.multRe, l)[0] * prev[0]; // order 0 is real
        SubtractProduct(cur, prev, at(s.multRe, l), at(s.multIm, l), l - 1);
    }
    for (int l = N; l >= 0; --l) {
        double* cur = row(l);
        if (l < N) {
            const double* next = row(l + 1);
            cur[0] -= at(s.supRe, l)[0] * next[0];
            SubtractProduct(cur, next, at(s.supRe, l), at(s.supIm, l), l);
        }
        cur[0] *= at(s.invRe, l)[0];
        MultiplyBy(cur, at(s.invRe, l), at(s.invIm, l), l);
    }
}

} // namespace

// --- One particle ---------------------------------------------------------------------------

FokkerPlanckParticle::FokkerPlanckParticle(const RelaxationParameters& p) : p_(p) {
    ValidateRelaxationParameters(p_);
    if (p_.model == RelaxationModel::None) throw InputError("relaxation model is not set");
    D_ = RotationalDiffusion(p_);
    xiPerTesla_ = MagneticMoment(p_) / (kBoltzmann * p_.temperatureK);
    if (p_.model == RelaxationModel::Neel) {
        sigma_ = AnisotropyBarrier(p_);
        invAlpha_ = 1 / p_.damping;
    }
    // With anisotropy the frame's z is the easy axis for good; otherwise Reset aligns it
    // with the field it starts in.
    axisFixed_ = sigma_ > 0;
    FrameAlong(axisFixed_ ? Normalized(p_.easyAxis) : TPoint3D{0, 0, 1}, R_);
    Reset({0, 0, 0});
}

TPoint3D FokkerPlanckParticle::ToFrame(const TPoint3D& B) const {
    return {xiPerTesla_ * (R_[0][0] * B.X + R_[0][1] * B.Y + R_[0][2] * B.Z),
            xiPerTesla_ * (R_[1][0] * B.X + R_[1][1] * B.Y + R_[1][2] * B.Z),
            xiPerTesla_ * (R_[2][0] * B.X + R_[2][1] * B.Y + R_[2][2] * B.Z)};
}

bool FokkerPlanckParticle::OnAxis(const TPoint3D& xi) const {
    const double t = std::hypot(xi.X, xi.Y);
    return t <= 1e-12 * std::fabs(xi.Z) || t < 1e-14;
}

void FokkerPlanckParticle::Reset(const TPoint3D& B) {
    if (!axisFixed_ && (B.X != 0 || B.Y != 0 || B.Z != 0)) FrameAlong(Normalized(B), R_);
    TPoint3D xi = ToFrame(B);
    axial_ = OnAxis(xi);
    if (axial_) xi.X = xi.Y = 0;
    sys_ = System(p_.degree, axial_, invAlpha_, sigma_);
    const FpSystem& sys = *sys_;
    FpScratch& s = Scratch();
    // Stationary solution: the equations of degree ≥ 1 with the normalization ∫W = 1
    // (c_00 = 1/√(4π)) in place of the conservation row (the first basis function is Y_00).
    Values(sys, axial_, xi, s.vals0);
    Assemble(sys, s.vals0, 1, false, s.band);
    for (int c = 0; c < sys.width; ++c) s.band[c] = 0;
    s.band[sys.kl] = 1;
    s.sys = nullptr; // the band no longer holds a step's matrix
    Factor(sys, s);
    x_.assign(sys.lambda.size(), 0);
    x_[0] = std::sqrt(1 / (4 * std::numbers::pi));
    Solve(sys, s, x_);
    last_ = B;
    started_ = true;
}

void FokkerPlanckParticle::Widen() {
    auto full = System(p_.degree, false, invAlpha_, sigma_);
    std::vector<double> x(full->lambda.size(), 0);
    for (std::size_t i = 0; i < x_.size(); ++i) {
        const int l = sys_->ops->l[i];
        x[static_cast<std::size_t>(l * l + l)] = x_[i]; // order 0 of degree l
    }
    sys_ = std::move(full);
    x_ = std::move(x);
    axial_ = false;
}

void FokkerPlanckParticle::Advance(const TPoint3D& B0, const TPoint3D& B1, double dt) {
    TPoint3D xa = ToFrame(B0), xb = ToFrame(B1); // before last_ changes: B0 may be last_
    const TPoint3D b0 = B0;
    last_ = B1;
    if (!(dt > 0)) return;
    if (axial_) {
        if (OnAxis(xa) && OnAxis(xb))
            xa.X = xa.Y = xb.X = xb.Y = 0;
        else
            Widen();
    }
    const bool turning = !axial_ && rotating_ && sys_->turned && p_.degree <= kMaxTurningDegree;
    // A field that changes ξ by more than kLargestFieldStep within the sample is followed in
    // that many steps: one ROS2 step across a larger jump overshoots (|m| beyond saturation
    // at a jump of ξ ≈ 3) whatever the degree.
    const double jump = std::sqrt((xb.X - xa.X) * (xb.X - xa.X) + (xb.Y - xa.Y) * (xb.Y - xa.Y) +
                                  (xb.Z - xa.Z) * (xb.Z - xa.Z));
    const int steps =
        std::max(p_.substeps, static_cast<int>(std::min(1e4, std::ceil(jump / kLargestFieldStep))));
    const double h = dt / steps;
    auto along = [](const TPoint3D& a, const TPoint3D& b, double t) {
        return TPoint3D{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, a.Z + (b.Z - a.Z) * t};
    };
    for (int st = 0; st < steps; ++st) {
        const double t0 = double(st) / steps, t1 = double(st + 1) / steps;
        if (turning)
            StepTurning(along(b0, B1, t0), along(b0, B1, t1), h);
        else
            StepBand(along(xa, xb, t0), along(xa, xb, t1), h);
    }
}

// One ROS2 step of length h while ξ goes linearly from x0 to x1 (frame coordinates):
//     (I - γhJ) k1 = f(t, x) + γh f_t;
//     (I - γhJ) k2 = f(t + h, x + h k1) - 2 k1 - γh f_t;
//     x ← x + h (3 k1 + k2) / 2,   J = A(ξ(t)), f_t = A'(t) x, γ = 1 + 1/√2,
// with the whole band of I - γhJ factored (partial pivoting).
void FokkerPlanckParticle::StepBand(const TPoint3D& x0, const TPoint3D& x1, double h) {
    const FpSystem& sys = *sys_;
    FpScratch& s = Scratch();
    const int n = static_cast<int>(x_.size());
    constexpr double gamma = 1 + 1 / std::numbers::sqrt2;
    Values(sys, axial_, x0, s.vals0);
    Values(sys, axial_, x1, s.vals1);
    if (!(s.sys == &sys && s.D == D_ && s.h == h && s.xi.X == x0.X && s.xi.Y == x0.Y &&
          s.xi.Z == x0.Z)) {
        s.sys = nullptr;
        Assemble(sys, s.vals0, gamma * h * D_, true, s.band);
        Factor(sys, s);
        s.sys = &sys;
        s.D = D_;
        s.h = h;
        s.xi = x0;
    }
    Apply(sys, D_, s.vals0, x_, s.f0);
    Apply(sys, D_, s.vals1, x_, s.f1);
    s.ft.resize(n);
    s.k1.resize(n);
    for (int i = 0; i < n; ++i) {
        s.ft[i] = (s.f1[i] - s.f0[i]) / h; // A(ξ) is linear in ξ, ξ linear in t
        s.k1[i] = s.f0[i] + gamma * h * s.ft[i];
    }
    Solve(sys, s, s.k1);
    s.y.resize(n);
    for (int i = 0; i < n; ++i) s.y[i] = x_[i] + h * s.k1[i];
    Apply(sys, D_, s.vals1, s.y, s.f1);
    s.k2.resize(n);
    for (int i = 0; i < n; ++i) s.k2[i] = s.f1[i] - 2 * s.k1[i] - gamma * h * s.ft[i];
    Solve(sys, s, s.k2);
    for (int i = 0; i < n; ++i) x_[i] += h * (1.5 * s.k1[i] + 0.5 * s.k2[i]);
}

void FokkerPlanckParticle::TurnFrameAboutZ(double alpha) {
    TurnAboutZ(p_.degree, alpha, Scratch(), x_);
    // The frame turned by Q = R_z(α): new rows = Qᵀ R.
    const double c = std::cos(alpha), s = std::sin(alpha);
    for (int j = 0; j < 3; ++j) {
        const double r0 = R_[0][j], r1 = R_[1][j];
        R_[0][j] = c * r0 + s * r1;
        R_[1][j] = -s * r0 + c * r1;
    }
}

void FokkerPlanckParticle::TurnFrameAboutY(double beta) {
    // R_y(β) = P R_z(β) Pᵀ through the quarter turn P.
    if (!quarter_) quarter_ = QuarterTurn(p_.degree);
    FpScratch& s = Scratch();
    QuarterTurnApply(*quarter_, false, s, x_);
    TurnAboutZ(p_.degree, beta, s, x_);
    QuarterTurnApply(*quarter_, true, s, x_);
    // The frame turned by Q = R_y(β): new rows = Qᵀ R.
    const double c = std::cos(beta), sn = std::sin(beta);
    for (int j = 0; j < 3; ++j) {
        const double r0 = R_[0][j], r2 = R_[2][j];
        R_[0][j] = c * r0 - sn * r2;
        R_[2][j] = sn * r0 + c * r2;
    }
}

void FokkerPlanckParticle::AlignFrame(const TPoint3D& Ba, const TPoint3D& Bb) {
    // Each turn Q gives the coefficients of W(Q u) and the frame rows Qᵀ R. z to ξ(Ba):
    // R_z(φ) R_y(θ) for its polar angles θ, φ in the present frame.
    const TPoint3D x0 = ToFrame(Ba);
    if (!OnAxis(x0)) {
        TurnFrameAboutZ(std::atan2(x0.Y, x0.X));
        TurnFrameAboutY(std::atan2(std::hypot(x0.X, x0.Y), x0.Z));
    }
    // Then about z until ξ(Bb) lies in the xz-plane on the side of +x.
    const TPoint3D x1 = ToFrame(Bb);
    if (x1.X != 0 || x1.Y != 0) TurnFrameAboutZ(std::atan2(x1.Y, x1.X));
}

// The ROS2 step of StepBand in the frame of AlignFrame: there J = D (Λ + ξ_z(t) Cz) never
// mixes orders and factors as one complex tridiagonal matrix per order, and the field at
// the step's end adds only ξ_x(t + h) Cx. About N³ operations per step (the turns) instead
// of the whole band's N⁴.
void FokkerPlanckParticle::StepTurning(const TPoint3D& Ba, const TPoint3D& Bb, double h) {
    AlignFrame(Ba, Bb);
    TPoint3D x0 = ToFrame(Ba), x1 = ToFrame(Bb);
    x0.X = x0.Y = 0;
    x1.Y = 0;
    const FpTurnedFrame& f = *sys_->turned;
    FpScratch& s = Scratch();
    constexpr double gamma = 1 + 1 / std::numbers::sqrt2;
    if (!FactorAlongZ(f, sys_->lambda, gamma * h * D_, x0.Z, s)) {
        StepBand(x0, x1, h);
        return;
    }
    const std::vector<double>& lambda = sys_->lambda;
    const std::size_t n = x_.size();
    const double dz = x1.Z - x0.Z, perH = D_ / h;
    ApplyRows(f.alongZ, x_, s.u);
    ApplyRows(f.alongX, x_, s.v);
    s.ft.resize(n);
    s.k1.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // f(t) = D (Λ + ξ_z Cz) x; f_t = D (ξ_x(t + h) Cx + Δξ_z Cz) x / h
        s.ft[i] = perH * (x1.X * s.v[i] + dz * s.u[i]);
        s.k1[i] = D_ * (lambda[i] * x_[i] + x0.Z * s.u[i]) + gamma * h * s.ft[i];
    }
    SolveAlongZ(s, s.k1);
    s.y.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.y[i] = x_[i] + h * s.k1[i];
    ApplyRows(f.alongZ, s.y, s.u);
    ApplyRows(f.alongX, s.y, s.v);
    s.k2.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        s.k2[i] = D_ * (lambda[i] * s.y[i] + x1.X * s.v[i] + x1.Z * s.u[i]) - 2 * s.k1[i] -
                  gamma * h * s.ft[i];
    SolveAlongZ(s, s.k2);
    for (std::size_t i = 0; i < n; ++i) x_[i] += h * (1.5 * s.k1[i] + 0.5 * s.k2[i]);
}

TPoint3D FokkerPlanckParticle::Sample(const TPoint3D& B, double dt) {
    if (!started_)
        Reset(B);
    else
        Advance(last_, B, dt);
    return CheckedMoment();
}

TPoint3D FokkerPlanckParticle::CheckedMoment() const {
    const TPoint3D m = Moment();
    const double length = std::sqrt(m.X * m.X + m.Y * m.Y + m.Z * m.Z);
    // Truncation leaves a converged expansion within rounding of |m| ≤ 1; a diverging one
    // passes any margin within a few samples.
    if (!(length <= 1 + 1e-6))
        throw InputError("the Fokker–Planck expansion of degree " + IntToStr(p_.degree) +
                         " does not resolve this particle (its mean moment reached " +
                         FloatToStr(length) +
                         " of saturation): raise the degree (the anisotropy barrier or the "
                         "field energy is too high for it)");
    return m;
}

TPoint3D FokkerPlanckParticle::Moment() const {
    double f[3] = {0, 0, 0};
    const FpOperators& ops = *sys_->ops;
    // Degree 1 is index 1 of the axial basis and 1 … 3 of the full one.
    const std::size_t first = 1, last = std::min<std::size_t>(x_.size(), axial_ ? 2 : 4);
    for (std::size_t i = first; i < last; ++i)
        for (int k = 0; k < 3; ++k) f[k] += ops.moment[k][i] * x_[i];
    // Back to the laboratory frame: lab = Rᵀ frame.
    return {R_[0][0] * f[0] + R_[1][0] * f[1] + R_[2][0] * f[2],
            R_[0][1] * f[0] + R_[1][1] * f[1] + R_[2][1] * f[2],
            R_[0][2] * f[0] + R_[1][2] * f[1] + R_[2][2] * f[2]};
}

std::vector<TPoint3D> RelaxationResponse(std::span<const TPoint3D> fieldT, double sampleRate,
                                         const RelaxationParameters& p) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        throw InputError("sampling rate must be a positive number");
    std::vector<TPoint3D> out(fieldT.size());
    if (fieldT.empty()) return out;
    FokkerPlanckParticle particle(p);
    particle.Reset(fieldT[0]);
    out[0] = particle.CheckedMoment();
    const double dt = 1 / sampleRate;
    for (std::size_t n = 1; n < fieldT.size(); ++n) {
        particle.Advance(fieldT[n - 1], fieldT[n], dt);
        out[n] = particle.CheckedMoment();
    }
    return out;
}

} // namespace orbweave
