// The linear algebra of the Fokker–Planck steps: the per-thread work arrays, the operator
// applied to coefficients, the banded LU factorization with partial pivoting, the turned
// frame's complex tridiagonal factorization, and the turns of the coefficients.
#pragma once

#include "core/vector3d.h"
#include "particles/fokker_planck_operators.h"

#include <vector>

namespace orbweave {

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

namespace fokker_planck {

// The calling thread's work arrays.
FpScratch& Scratch();
// vals := the entries of A(ξ)/D off the degree diagonal
void Values(const FpSystem& sys, bool axial, const TPoint3D& xi, std::vector<double>& vals);
// band := [identity] - scale·D·A for the entries vals
void Assemble(const FpSystem& sys, const std::vector<double>& vals, double scale, bool identity,
              std::vector<double>& band);
// LU factorization of s.band with partial pivoting; b := (factored matrix)⁻¹ b.
void Factor(const FpSystem& sys, FpScratch& s);
void Solve(const FpSystem& sys, const FpScratch& s, std::vector<double>& b);
// out := D·A in for the entries vals
void Apply(const FpSystem& sys, double D, const std::vector<double>& vals,
           const std::vector<double>& in, std::vector<double>& out);
// c := the coefficients of W(R_z(α) u); c := X c (or Xᵀ c).
void TurnAboutZ(int N, double alpha, FpScratch& s, std::vector<double>& c);
void QuarterTurnApply(const FpTurn& X, bool transpose, FpScratch& s, std::vector<double>& c);
// out := the product of the rows r with in.
void ApplyRows(const FpRows& r, const std::vector<double>& in, std::vector<double>& out);
// LU factors without pivoting of I - scale (Λ + ξ_z Cz), order by order (false: a pivot too
// small, factor the band instead); b := their inverse times b.
bool FactorAlongZ(const FpTurnedFrame& f, const std::vector<double>& lambda, double scale,
                  double xiZ, FpScratch& s);
void SolveAlongZ(const FpScratch& s, std::vector<double>& b);

} // namespace fokker_planck
} // namespace orbweave
