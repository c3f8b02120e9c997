// The Fokker–Planck operator of one kind of particle in real spherical harmonics: its
// exact Galerkin matrices (per unit field along x, y, z, with and without precession, and
// per unit anisotropy), the operator for given damping and barrier in the forms the steps
// use, and the real rotation matrices of the coefficients. Built once per kind and shared
// (cached). The physics and the steps are described in particles/fokker_planck.h.
#pragma once

#include <memory>
#include <vector>

namespace orbweave {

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
    std::vector<double> moment[3]; // ∫ u_k Y_a dΩ
};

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
    bool axial = false; // the order-0 basis only (index l), else the full one (l² + l + m)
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
    // Without anisotropy: the operator split for the steps order by order.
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

namespace fokker_planck {

// The operator of degree N (axial: the order-0 basis only) for 1/α and σ (cached).
std::shared_ptr<const FpSystem> System(int N, bool axial, double invAlpha, double sigma);
// The quarter turn of the frame's coefficients up to degree N (cached).
std::shared_ptr<const FpTurn> QuarterTurn(int N);

} // namespace fokker_planck
} // namespace orbweave
