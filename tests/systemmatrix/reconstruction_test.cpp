// The Kaczmarz solver against closed forms: a consistent system is solved exactly, the
// regularized solve reaches the Tikhonov solution (SᵀS + λI)⁻¹Sᵀu, the non-negative
// solve never leaves a negative value; the refusals; the interleaved real rows of complex
// columns.
#include "core/errors.h"
#include "systemmatrix/reconstruction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace orbweave;

TReal2DArray Matrix(std::size_t rows, std::size_t cols, std::initializer_list<double> v) {
    TReal2DArray S(rows, cols);
    std::copy(v.begin(), v.end(), S.data());
    return S;
}

TReal1DArray Times(const TReal2DArray& S, const TReal1DArray& c) {
    TReal1DArray u(S.rows(), 0.0);
    for (std::size_t r = 0; r < S.rows(); ++r)
        for (std::size_t j = 0; j < S.cols(); ++j) u[r] += S[r][j] * c[j];
    return u;
}

// A 4 × 3 system of full column rank.
const TReal2DArray kS = Matrix(4, 3, {1, 2, 0, 0, 1, 3, 2, 0, 1, 1, 1, 1});

TEST(Kaczmarz, SolvesAConsistentSystemAndReportsItsResidual) {
    const TReal1DArray truth = {0.5, -1.25, 2};
    const KaczmarzResult r = SolveKaczmarz(kS, Times(kS, truth), {.iterations = 400});
    ASSERT_EQ(r.c.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(r.c[j], truth[j], 1e-10);
    EXPECT_LT(r.residual, 1e-10);
}

TEST(Kaczmarz, RegularizedSolveReachesTheTikhonovSolution) {
    // An inconsistent right-hand side: the plain solve cannot make the residual vanish.
    const TReal1DArray u = {1, -2, 0.5, 3};
    // λ is relative: 0,05 of |S|²/voxels (the matrix's squared norm is 23, 3 voxels).
    const double lambda = 0.05 * 23 / 3;
    // (SᵀS + λI) c = Sᵀu by Gaussian elimination.
    double A[3][4] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            for (int r = 0; r < 4; ++r) A[i][j] += kS[r][i] * kS[r][j];
        A[i][i] += lambda;
        for (int r = 0; r < 4; ++r) A[i][3] += kS[r][i] * u[r];
    }
    for (int p = 0; p < 3; ++p)
        for (int i = p + 1; i < 3; ++i) {
            const double f = A[i][p] / A[p][p];
            for (int j = p; j < 4; ++j) A[i][j] -= f * A[p][j];
        }
    double c[3];
    for (int i = 2; i >= 0; --i) {
        c[i] = A[i][3];
        for (int j = i + 1; j < 3; ++j) c[i] -= A[i][j] * c[j];
        c[i] /= A[i][i];
    }
    const KaczmarzResult r = SolveKaczmarz(kS, u, {.iterations = 3000, .lambda = 0.05});
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.c[static_cast<std::size_t>(j)], c[j], 1e-9) << j;
    EXPECT_GT(r.residual, 0.1);
}

TEST(Kaczmarz, NonNegativeSolveKeepsEveryValueAtZeroOrAbove) {
    // The unconstrained solution has a negative entry.
    const TReal1DArray u = Times(kS, {1, -2, 1});
    const KaczmarzResult plain = SolveKaczmarz(kS, u, {.iterations = 200});
    ASSERT_LT(plain.c[1], -1);
    std::int64_t sweeps = 0;
    const KaczmarzResult r = SolveKaczmarz(kS, u, {.iterations = 50, .nonnegative = true},
                                           [&](std::int64_t s) { sweeps = s; });
    EXPECT_EQ(sweeps, 50);
    for (double v : r.c) EXPECT_GE(v, 0.0);
}

TEST(Kaczmarz, RowsWithoutEnergyAreSkipped) {
    TReal2DArray S = Matrix(3, 2, {1, 0, 0, 0, 0, 1});
    const KaczmarzResult r = SolveKaczmarz(S, {2, 5, 3}, {.iterations = 5});
    EXPECT_DOUBLE_EQ(r.c[0], 2);
    EXPECT_DOUBLE_EQ(r.c[1], 3);
    EXPECT_DOUBLE_EQ(r.residual, 5); // the empty row's value stays unexplained
}

TEST(Kaczmarz, Refusals) {
    struct Case {
        TReal2DArray S;
        TReal1DArray u;
        KaczmarzOptions o;
        const char* message;
    };
    const Case cases[] = {
        {TReal2DArray(), {}, {}, "Kaczmarz: the system matrix is empty"},
        {kS, {1, 2, 3}, {}, "Kaczmarz: the measurement has 3 values, the system matrix 4 rows"},
        {kS, {1, 2, 3, 4}, {.iterations = 0}, "Kaczmarz: the iterations must be 1 or more"},
        {kS, {1, 2, 3, 4}, {.lambda = -1}, "Kaczmarz: lambda must be 0 or more, not -1"},
        {kS, {1, 2, 3, 4}, {.lambda = NAN}, "Kaczmarz: lambda must be 0 or more, not NAN"},
    };
    for (const Case& c : cases) {
        try {
            SolveKaczmarz(c.S, c.u, c.o);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Kaczmarz, ComplexColumnsBecomeRealAndImaginaryRows) {
    const std::vector<TComplex1DArray> cols = {
        {{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, {{9, 10}, {11, 12}}};
    const TReal2DArray S = InterleavedRows(cols);
    ASSERT_EQ(S.rows(), 4u);
    ASSERT_EQ(S.cols(), 3u);
    const double want[4][3] = {{1, 5, 9}, {2, 6, 10}, {3, 7, 11}, {4, 8, 12}};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(S[r][v], want[r][v]);
    EXPECT_THROW(InterleavedRows({{{1, 2}}, {}}), InputError);
}

} // namespace

// (SᵀWᵀWS + λI) c = SᵀWᵀWu by Gaussian elimination, for the 4 × 3 system.
std::vector<double> WeightedTikhonov(const TReal2DArray& S, const TReal1DArray& u,
                                     const TReal1DArray& w, double lambda) {
    double A[3][4] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            for (int r = 0; r < 4; ++r) A[i][j] += w[r] * w[r] * S[r][i] * S[r][j];
        A[i][i] += lambda;
        for (int r = 0; r < 4; ++r) A[i][3] += w[r] * w[r] * S[r][i] * u[r];
    }
    for (int p = 0; p < 3; ++p)
        for (int i = p + 1; i < 3; ++i) {
            const double f = A[i][p] / A[p][p];
            for (int j = p; j < 4; ++j) A[i][j] -= f * A[p][j];
        }
    std::vector<double> c(3);
    for (int i = 2; i >= 0; --i) {
        c[static_cast<std::size_t>(i)] = A[i][3];
        for (int j = i + 1; j < 3; ++j)
            c[static_cast<std::size_t>(i)] -= A[i][j] * c[static_cast<std::size_t>(j)];
        c[static_cast<std::size_t>(i)] /= A[i][i];
    }
    return c;
}

TEST(Kaczmarz, EnergyWeightingReachesTheWeightedTikhonovSolution) {
    // Rows of norms √5, √10, √5, √3, in groups of one and of two; with energy weighting
    // every row (group) has unit energy, so the weighted matrix's trace is the number of
    // groups and λ' = λ · groups / voxels.
    const TReal1DArray u = {1, -2, 0.5, 3};
    struct Case {
        std::size_t group;
        TReal1DArray w;
    };
    const Case cases[] = {
        {1, {1 / std::sqrt(5.0), 1 / std::sqrt(10.0), 1 / std::sqrt(5.0), 1 / std::sqrt(3.0)}},
        {2, {1 / std::sqrt(15.0), 1 / std::sqrt(15.0), 1 / std::sqrt(8.0), 1 / std::sqrt(8.0)}},
    };
    for (const Case& c : cases) {
        const double groups = 4.0 / static_cast<double>(c.group);
        const std::vector<double> want = WeightedTikhonov(kS, u, c.w, 0.05 * groups / 3);
        KaczmarzOptions o{.iterations = 4000, .lambda = 0.05};
        o.weighting = KaczmarzOptions::Weighting::Energy;
        o.row_group = c.group;
        const KaczmarzResult r = SolveKaczmarz(kS, u, o);
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(r.c[j], want[j], 1e-9) << c.group << " " << j;
        // Without weighting the solution differs: the weighting is not a no-op here.
        const KaczmarzResult plain = SolveKaczmarz(kS, u, {.iterations = 4000, .lambda = 0.05});
        EXPECT_GT(std::abs(plain.c[0] - r.c[0]) + std::abs(plain.c[1] - r.c[1]), 1e-3);
    }
}

TEST(Kaczmarz, RandomOrderIsFixedBySeedAndSolvesToo) {
    const TReal1DArray truth = {0.5, -1.25, 2};
    const TReal1DArray u = Times(kS, truth);
    KaczmarzOptions o{.iterations = 3};
    o.random_order = true;
    o.seed = 42;
    const KaczmarzResult a = SolveKaczmarz(kS, u, o), b = SolveKaczmarz(kS, u, o);
    EXPECT_EQ(a.c, b.c); // the same seed, the same sweeps
    o.seed = 43;
    const KaczmarzResult other = SolveKaczmarz(kS, u, o);
    const KaczmarzResult ordered = SolveKaczmarz(kS, u, {.iterations = 3});
    EXPECT_TRUE(other.c != a.c || ordered.c != a.c); // the order depends on the seed
    o.iterations = 400;
    const KaczmarzResult solved = SolveKaczmarz(kS, u, o);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(solved.c[j], truth[j], 1e-10);
}

TEST(Kaczmarz, ResidualPerSweepFallsToTheFinalOne) {
    const TReal1DArray u = Times(kS, {0.5, -1.25, 2});
    KaczmarzOptions o{.iterations = 30};
    o.residual_per_sweep = true;
    const KaczmarzResult r = SolveKaczmarz(kS, u, o);
    ASSERT_EQ(r.residuals.size(), 30u);
    // Each entry is |u − S c| after that sweep: sweep 1 checked by hand from a solve of
    // one sweep.
    EXPECT_DOUBLE_EQ(r.residuals[0], SolveKaczmarz(kS, u, {.iterations = 1}).residual);
    EXPECT_DOUBLE_EQ(r.residuals.back(), r.residual);
    EXPECT_LT(r.residuals.back(), 1e-3 * r.residuals.front());
}

TEST(Kaczmarz, NonNegativityCanBeLimitedToTheFirstColumns) {
    const TReal1DArray u = Times(kS, {-1, -2, 1});
    KaczmarzOptions o{.iterations = 50, .nonnegative = true};
    o.nonnegative_columns = 1;
    const KaczmarzResult r = SolveKaczmarz(kS, u, o);
    EXPECT_GE(r.c[0], 0.0);
    EXPECT_LT(r.c[1], -0.1); // left free
}
