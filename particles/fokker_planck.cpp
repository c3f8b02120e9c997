#include "particles/fokker_planck.h"

#include "core/errors.h"
#include "core/number_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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

// The operator in one basis for given 1/α and σ: the entries' coefficients per unit ξ_x,
// ξ_y, ξ_z (precession folded in) and the constant anisotropy part, so that
// A(ξ) = D (Λ + ξ_x Cx + ξ_y Cy + ξ_z Cz + C0) with Λ = -l(l+1) on the diagonal. Shared by
// every particle of the same kind (cached).
struct FpSystem {
    std::shared_ptr<const FpOperators> ops;
    std::vector<int> ei, ej;
    std::vector<double> cx, cy, cz, c0, lambda;
    int kl = 0, ku = 0, width = 0;
    // Full basis without anisotropy: the part of the operator a field along the frame's z
    // leaves (orders |m| never mix), renumbered order by order (|m|, then l, then cos/sin),
    // where it is a narrow band of independent blocks; perm[k] is the full basis index of
    // renumbered coefficient k.
    std::shared_ptr<const FpSystem> zPart;
    std::vector<int> perm;
};

// A real rotation of the coefficients, degree by degree, as rows of nonzeros (indices of
// the full basis).
struct FpTurn {
    std::vector<int> rowStart, col;
    std::vector<double> val;
};

namespace {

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
    if (!axial && sigma == 0) {
        auto z = std::make_shared<FpSystem>();
        z->ops = ops;
        std::vector<int> inv(n);
        for (int am = 0; am <= N; ++am)
            for (int l = am; l <= N; ++l)
                for (int sign = 0; sign < (am ? 2 : 1); ++sign) {
                    const int m = sign ? -am : am;
                    inv[l * l + l + m] = static_cast<int>(sys->perm.size());
                    sys->perm.push_back(l * l + l + m);
                }
        for (std::size_t k = 0; k < sys->ei.size(); ++k) {
            if (sys->cz[k] == 0) continue;
            const int i = inv[sys->ei[k]], j = inv[sys->ej[k]];
            z->ei.push_back(i);
            z->ej.push_back(j);
            z->cx.push_back(0);
            z->cy.push_back(0);
            z->cz.push_back(sys->cz[k]);
            z->c0.push_back(0);
            z->kl = std::max(z->kl, i - j);
            z->ku = std::max(z->ku, j - i);
        }
        z->lambda.resize(n);
        for (std::size_t k = 0; k < n; ++k) z->lambda[k] = sys->lambda[sys->perm[k]];
        z->width = 2 * z->kl + z->ku + 1;
        sys->zPart = std::move(z);
    }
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
    // Half the entries vanish (the turn keeps the parity in x): rows of nonzeros only.
    auto turn = std::make_shared<FpTurn>();
    turn->rowStart.push_back(0);
    for (int l = 0; l <= N; ++l) {
        const int d = 2 * l + 1;
        for (int r = 0; r < d; ++r) {
            for (int c = 0; c < d; ++c) {
                const double v = (*X)[l][static_cast<std::size_t>(r * d + c)];
                if (std::fabs(v) < 1e-14) continue;
                turn->col.push_back(l * l + c);
                turn->val.push_back(v);
            }
            turn->rowStart.push_back(static_cast<int>(turn->col.size()));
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
    std::vector<double> zvals, tmp, cosm, sinm;
    std::vector<int> piv;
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
    for (int l = 1; l <= N; ++l)
        for (int m = 1; m <= l; ++m) {
            double& p = c[static_cast<std::size_t>(l * l + l + m)];
            double& q = c[static_cast<std::size_t>(l * l + l - m)];
            const double cp = p, cq = q;
            p = s.cosm[m] * cp + s.sinm[m] * cq;
            q = s.cosm[m] * cq - s.sinm[m] * cp;
        }
}

// c := X c (or Xᵀ c)
void QuarterTurnApply(const FpTurn& X, bool transpose, FpScratch& s, std::vector<double>& c) {
    const std::size_t n = c.size();
    s.tmp.assign(n, 0);
    const int* rs = X.rowStart.data();
    const int* col = X.col.data();
    const double* val = X.val.data();
    if (transpose) {
        for (std::size_t r = 0; r < n; ++r) {
            const double v = c[r];
            for (int k = rs[r]; k < rs[r + 1]; ++k) s.tmp[col[k]] += val[k] * v;
        }
    } else {
        for (std::size_t r = 0; r < n; ++r) {
            double sum = 0;
            for (int k = rs[r]; k < rs[r + 1]; ++k) sum += val[k] * c[col[k]];
            s.tmp[r] = sum;
        }
    }
    c.swap(s.tmp);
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
    if (!axial_ && rotating_ && sys_->zPart && p_.degree <= kMaxTurningDegree) {
        AdvanceTurning(b0, B1, dt);
        return;
    }
    const FpSystem& sys = *sys_;
    FpScratch& s = Scratch();
    const int n = static_cast<int>(x_.size());
    const int steps = p_.substeps;
    const double h = dt / steps;
    constexpr double gamma = 1 + 1 / std::numbers::sqrt2;
    for (int st = 0; st < steps; ++st) {
        const double t0 = double(st) / steps, t1 = double(st + 1) / steps;
        const TPoint3D x0{xa.X + (xb.X - xa.X) * t0, xa.Y + (xb.Y - xa.Y) * t0,
                          xa.Z + (xb.Z - xa.Z) * t0};
        const TPoint3D x1{xa.X + (xb.X - xa.X) * t1, xa.Y + (xb.Y - xa.Y) * t1,
                          xa.Z + (xb.Z - xa.Z) * t1};
        // ROS2: (I - γhJ) k1 = f(t, x) + γh f_t;
        //       (I - γhJ) k2 = f(t + h, x + h k1) - 2 k1 - γh f_t;
        //       x ← x + h (3 k1 + k2) / 2,   J = A(ξ(t)), f_t = A'(t) x, γ = 1 + 1/√2.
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
}

void FokkerPlanckParticle::TurnFrame(const TPoint3D& xi) {
    if (!quarter_) quarter_ = QuarterTurn(p_.degree);
    FpScratch& s = Scratch();
    const double th = std::atan2(std::hypot(xi.X, xi.Y), xi.Z), ph = std::atan2(xi.Y, xi.X);
    // Q = R_z(φ) R_y(θ) R_z(-φ) turns e_z to the field's direction in the present frame
    // (the shortest turn). The new coefficients are those of W(Q u): the turns applied in
    // reverse order, R_y(θ) = P R_z(θ) Pᵀ through the quarter turn P.
    const int N = p_.degree;
    TurnAboutZ(N, ph, s, x_);
    QuarterTurnApply(*quarter_, false, s, x_);
    TurnAboutZ(N, th, s, x_);
    QuarterTurnApply(*quarter_, true, s, x_);
    TurnAboutZ(N, -ph, s, x_);
    const double cf = std::cos(ph), sf = std::sin(ph), ct = std::cos(th), st = std::sin(th);
    const double Rz1[3][3] = {{cf, -sf, 0}, {sf, cf, 0}, {0, 0, 1}};
    const double Ry[3][3] = {{ct, 0, st}, {0, 1, 0}, {-st, 0, ct}};
    const double Rz2[3][3] = {{cf, sf, 0}, {-sf, cf, 0}, {0, 0, 1}};
    double T[3][3], Q[3][3], Rn[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            T[i][j] = 0;
            for (int k = 0; k < 3; ++k) T[i][j] += Ry[i][k] * Rz2[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Q[i][j] = 0;
            for (int k = 0; k < 3; ++k) Q[i][j] += Rz1[i][k] * T[k][j];
        }
    // new frame rows = Qᵀ R
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Rn[i][j] = 0;
            for (int k = 0; k < 3; ++k) Rn[i][j] += Q[k][i] * R_[k][j];
        }
    std::copy(&Rn[0][0], &Rn[0][0] + 9, &R_[0][0]);
}

void FokkerPlanckParticle::AdvanceTurning(const TPoint3D& B0, const TPoint3D& B1, double dt) {
    const FpSystem& sys = *sys_;
    const FpSystem& z = *sys.zPart;
    FpScratch& s = Scratch();
    const int n = static_cast<int>(x_.size());
    const int steps = p_.substeps;
    const double h = dt / steps;
    constexpr double gamma = 1 + 1 / std::numbers::sqrt2;
    auto along = [&](double t) {
        return TPoint3D{B0.X + (B1.X - B0.X) * t, B0.Y + (B1.Y - B0.Y) * t,
                        B0.Z + (B1.Z - B0.Z) * t};
    };
    // (I - γhJ) k = b in the renumbered basis of the axial part
    auto solve = [&](std::vector<double>& b) {
        s.tmp.resize(n);
        for (int k = 0; k < n; ++k) s.tmp[k] = b[sys.perm[k]];
        Solve(z, s, s.tmp);
        for (int k = 0; k < n; ++k) b[sys.perm[k]] = s.tmp[k];
    };
    for (int st = 0; st < steps; ++st) {
        const TPoint3D Ba = along(double(st) / steps), Bb = along(double(st + 1) / steps);
        // The frame follows the field: at the start of each step its z is along ξ, so the
        // Jacobian never mixes orders and factors as narrow independent blocks.
        TPoint3D x0 = ToFrame(Ba);
        if (!OnAxis(x0)) {
            TurnFrame(x0);
            x0 = ToFrame(Ba);
        }
        x0.X = x0.Y = 0;
        const TPoint3D x1 = ToFrame(Bb);
        Values(sys, false, x0, s.vals0);
        Values(sys, false, x1, s.vals1);
        if (!(s.sys == &z && s.D == D_ && s.h == h && s.xi.Z == x0.Z)) {
            s.sys = nullptr;
            Values(z, true, x0, s.zvals);
            Assemble(z, s.zvals, gamma * h * D_, true, s.band);
            Factor(z, s);
            s.sys = &z;
            s.D = D_;
            s.h = h;
            s.xi = x0;
        }
        Apply(sys, D_, s.vals0, x_, s.f0);
        Apply(sys, D_, s.vals1, x_, s.f1);
        s.ft.resize(n);
        s.k1.resize(n);
        for (int i = 0; i < n; ++i) {
            s.ft[i] = (s.f1[i] - s.f0[i]) / h;
            s.k1[i] = s.f0[i] + gamma * h * s.ft[i];
        }
        solve(s.k1);
        s.y.resize(n);
        for (int i = 0; i < n; ++i) s.y[i] = x_[i] + h * s.k1[i];
        Apply(sys, D_, s.vals1, s.y, s.f1);
        s.k2.resize(n);
        for (int i = 0; i < n; ++i) s.k2[i] = s.f1[i] - 2 * s.k1[i] - gamma * h * s.ft[i];
        solve(s.k2);
        for (int i = 0; i < n; ++i) x_[i] += h * (1.5 * s.k1[i] + 0.5 * s.k2[i]);
    }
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
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (ops.l[i] != 1) continue;
        for (int k = 0; k < 3; ++k) f[k] += ops.moment[k][i] * x_[i];
    }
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
