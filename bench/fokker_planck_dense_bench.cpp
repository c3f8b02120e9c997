// The Fokker–Planck system of one particle stepped the way a general-purpose stiff solver
// steps it, beside the engine's own steps (bench/fokker_planck_bench.cpp has the same
// drives): the figures by which the engine's integrator was chosen. Boost.Odeint's implicit
// steppers (rosenbrock4, implicit_euler) factor the exact Jacobian as a dense uBLAS matrix
// at every step, and Debian's Boost 1.74 uBLAS does not compile as C++20 (it calls
// std::allocator::construct, which C++20 removed), so the same work is done here with a
// dense LU (partial pivoting) inside the engine's ROS2 formulas: the engine's steps per sample,
// in the laboratory frame, the field going linearly between samples. Items are samples. The
// counter "vs_engine" is the largest difference of its mean moment from
// RelaxationResponse's (fraction of saturation): the two solve the same equations.
//   DenseRos2Axial/N: the 1-D drive, order-0 coefficients (N + 1), 10000 samples;
//   DenseRos2_2D/N: the 2-D drive, all (N + 1)² coefficients, 50 samples.
#include "particles/fokker_planck.h"
#include "particles/fokker_planck_operators.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

using namespace orbweave;

namespace {

constexpr double kRate = 2.5e6;

std::vector<TPoint3D> Drive(bool twoD, std::size_t samples) {
    std::vector<TPoint3D> B(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double x = 0.012 * std::sin(2 * std::numbers::pi * 25e3 * t);
        B[i] = twoD ? TPoint3D{x, 0.012 * std::sin(2 * std::numbers::pi * 24.5e3 * t), 0}
                    : TPoint3D{0, 0, x};
    }
    return B;
}

// A = D (Λ + ξ·C) as a dense n × n matrix (row-major).
void DenseOperator(const FpSystem& sys, double D, const TPoint3D& xi, std::vector<double>& A) {
    const std::size_t n = sys.lambda.size();
    A.assign(n * n, 0);
    for (std::size_t i = 0; i < n; ++i) A[i * n + i] = D * sys.lambda[i];
    for (std::size_t k = 0; k < sys.ei.size(); ++k)
        A[static_cast<std::size_t>(sys.ei[k]) * n + sys.ej[k]] +=
            D * (xi.X * sys.cx[k] + xi.Y * sys.cy[k] + xi.Z * sys.cz[k]);
}

void Multiply(const std::vector<double>& A, const std::vector<double>& x, std::vector<double>& y) {
    const std::size_t n = x.size();
    y.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) y[i] += A[i * n + j] * x[j];
}

// M := its LU factors with partial pivoting (rows swapped in piv).
void FactorDense(std::vector<double>& M, std::vector<std::size_t>& piv, std::size_t n) {
    piv.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t r = k + 1; r < n; ++r)
            if (std::fabs(M[r * n + k]) > std::fabs(M[p * n + k])) p = r;
        piv[k] = p;
        if (p != k)
            for (std::size_t c = 0; c < n; ++c) std::swap(M[k * n + c], M[p * n + c]);
        for (std::size_t r = k + 1; r < n; ++r) {
            const double f = M[r * n + k] / M[k * n + k];
            M[r * n + k] = f;
            for (std::size_t c = k + 1; c < n; ++c) M[r * n + c] -= f * M[k * n + c];
        }
    }
}

void SolveDense(const std::vector<double>& M, const std::vector<std::size_t>& piv,
                std::vector<double>& b) {
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::swap(b[k], b[piv[k]]);
        for (std::size_t r = k + 1; r < n; ++r) b[r] -= M[r * n + k] * b[k];
    }
    for (std::size_t k = n; k-- > 0;) {
        for (std::size_t c = k + 1; c < n; ++c) b[k] -= M[k * n + c] * b[c];
        b[k] /= M[k * n + k];
    }
}

void Run(benchmark::State& state, bool twoD, std::size_t samples) {
    RelaxationParameters p;
    p.model = RelaxationModel::Brownian;
    p.coreDiameterNm = 25;
    p.degree = static_cast<int>(state.range(0));
    const std::vector<TPoint3D> B = Drive(twoD, samples);
    const auto sys = fokker_planck::System(p.degree, !twoD, 0, 0);
    const double D = RotationalDiffusion(p),
                 perTesla = MagneticMoment(p) / (kBoltzmann * p.temperatureK);
    const std::size_t n = sys->lambda.size();
    const double gamma = 1 + 1 / std::numbers::sqrt2;
    std::vector<TPoint3D> m(samples);
    std::vector<double> A0, A1, M, f0, f1, ft(n), k1(n), k2(n), y(n);
    std::vector<std::size_t> piv;
    auto xi = [&](const TPoint3D& b) {
        return TPoint3D{perTesla * b.X, perTesla * b.Y, perTesla * b.Z};
    };
    for (auto _ : state) {
        // B(0) = 0: the equilibrium is the uniform distribution.
        std::vector<double> x(n, 0.0);
        x[0] = std::sqrt(1 / (4 * std::numbers::pi));
        for (std::size_t s = 0; s < samples; ++s) {
            // as many steps as the engine takes: ξ changes by at most 1 in each
            const TPoint3D xa = s > 0 ? xi(B[s - 1]) : TPoint3D{}, xb = xi(B[s]);
            const double jump = std::hypot(xb.X - xa.X, xb.Y - xa.Y, xb.Z - xa.Z);
            const int steps = std::max(1, static_cast<int>(std::ceil(jump)));
            const double h = 1 / kRate / steps;
            for (int st = 0; s > 0 && st < steps; ++st) {
                auto at = [&](double t) {
                    return TPoint3D{xa.X + (xb.X - xa.X) * t, xa.Y + (xb.Y - xa.Y) * t,
                                    xa.Z + (xb.Z - xa.Z) * t};
                };
                DenseOperator(*sys, D, at(double(st) / steps), A0);
                DenseOperator(*sys, D, at(double(st + 1) / steps), A1);
                M.assign(n * n, 0);
                for (std::size_t i = 0; i < n * n; ++i) M[i] = -gamma * h * A0[i];
                for (std::size_t i = 0; i < n; ++i) M[i * n + i] += 1;
                FactorDense(M, piv, n);
                Multiply(A0, x, f0);
                Multiply(A1, x, f1);
                for (std::size_t i = 0; i < n; ++i) {
                    ft[i] = (f1[i] - f0[i]) / h;
                    k1[i] = f0[i] + gamma * h * ft[i];
                }
                SolveDense(M, piv, k1);
                for (std::size_t i = 0; i < n; ++i) y[i] = x[i] + h * k1[i];
                Multiply(A1, y, f1);
                for (std::size_t i = 0; i < n; ++i) k2[i] = f1[i] - 2 * k1[i] - gamma * h * ft[i];
                SolveDense(M, piv, k2);
                for (std::size_t i = 0; i < n; ++i) x[i] += h * (1.5 * k1[i] + 0.5 * k2[i]);
            }
            double v[3] = {0, 0, 0};
            for (std::size_t i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) v[k] += sys->ops->moment[k][i] * x[i];
            m[s] = {v[0], v[1], v[2]};
        }
        benchmark::DoNotOptimize(m.data());
    }
    const std::vector<TPoint3D> engine = RelaxationResponse(B, kRate, p);
    double worst = 0;
    for (std::size_t s = 0; s < samples; ++s)
        worst = std::max({worst, std::fabs(m[s].X - engine[s].X), std::fabs(m[s].Y - engine[s].Y),
                          std::fabs(m[s].Z - engine[s].Z)});
    state.counters["vs_engine"] = worst;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

void BM_DenseRos2Axial(benchmark::State& state) {
    Run(state, false, 10000);
}
void BM_DenseRos2_2D(benchmark::State& state) {
    Run(state, true, 50);
}

} // namespace

BENCHMARK(BM_DenseRos2Axial)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseRos2_2D)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
