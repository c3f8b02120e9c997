/*
 * Tests how particle magnetization is computed: ensemble state reset, one-sample steps of each
 * static, history, moment, Brownian and spin model, neighbour interaction, and the ensemble and
 * series drivers built on those steps. The fixture gives each ensemble one particle, field-map and
 * interaction entry per position and calls reset_mnpstate to size and fill the per-particle state
 * rows. Step then passes the ensemble's derived constants and particle p's state rows to
 * calc_particle_magnetization, which advances them in place. Series tests run ensemble 0 through
 * ParticleSeries and step an identical twin sample by sample, then compare outputs and final
 * state. DirectionDrawPosition counts random direction draws, so tests can check how many draws
 * each model uses and reproduce a given draw.
 */
#include "particles/magnetization.h"

#include "app/host.h"
#include "core/errors.h"
#include "core/random.h"
#include "core/worker_pool.h"
#include "model/workspace.h"
#include "particles/langevin.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

// Unit axes, used as initial moment directions, sensitivity directions and field directions.
constexpr TPoint3D kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// coth(x) - 1/x in long double (x above 1e-3 here).
double ReferenceLangevin(double xd) {
    // There is no small-argument branch, so 1/x cancels against coth(x) for tiny x. The long
    // double digits cover that loss only for the arguments these tests pass.
    const long double x = xd;
    return static_cast<double>(1 + 2 / std::expm1(2 * x) - 1 / x);
}

// Each test gets a fresh workspace bound to its own recording host, so ensembles and settings
// never carry over between tests.
class MagnetizationTest : public ::testing::Test {
protected:
    RecordingHost host;
    // Members are built in declaration order, so host exists before the workspace is constructed
    // from it.
    Workspace ws{host};

    // An ensemble built as the ensemble list leaves it: particles placed at `positions`,
    // state rows sized, then reset.
    int AddEnsemble(const std::vector<TPoint3D>& positions, int relax2 = 5, TPoint3D initdir = kX) {
        // emplace_back can reallocate the ensembles vector, so this reference is used only within
        // this call. Tests take their own references after all ensembles are added.
        TEnsemble& e = ws.ensembles.emplace_back();
        e._relax2 = relax2;
        e.initMdir = initdir;
        // mnps, MFA.data, lastMPPI and weightpattern all get one entry per position, so index p
        // names the same particle in each.
        e.mnps.resize(positions.size());
        e.MFA.data.resize(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // MFA.data[i].pos is the position the interaction tests later move to change neighbour
            // distances.
            e.mnps[i].pos = e.mnps[i].ppos = positions[i];
            e.MFA.data[i].pos = positions[i];
        }
        e.lastMPPI.assign(positions.size(), TPoint3D{});
        // A weight of 1 makes Step's scale equal to the ensemble's __MSatC.
        e.weightpattern.assign(positions.size(), 1.0);
        const int index = static_cast<int>(ws.ensembles.size()) - 1;
        // Reset runs last. It sizes lastM, np, zeta_var and dzeta to relax2 slots per particle of
        // mnps and fills them from initMdir.
        reset_mnpstate(ws, index);
        return index;
    }

    // One step of particle p of ensemble e with the ensemble's values.
    double Step(int e, int p, std::uint8_t c, TPoint3D& B, std::uint8_t mode = 0,
                TPoint3D sdir = kZ, double slen = 1) {
        // B is in and out: after the call it holds the particle's moment vector, or the field with
        // neighbour terms added. The state rows go by reference, so each call advances particle
        // p's history.
        TEnsemble& en = ws.ensembles[static_cast<std::size_t>(e)];
        return calc_particle_magnetization(
            ws, e, p, en.__alpha, en.weightpattern[static_cast<std::size_t>(p)] * en.__MSatC, c, B,
            sdir, slen, en._relax, en._zetainv, en._brown, en._ppi_align, en._ppi_dipole, mode,
            en.lastM[static_cast<std::size_t>(p)], en.zeta_var[static_cast<std::size_t>(p)],
            en.dzeta[static_cast<std::size_t>(p)], en.np[static_cast<std::size_t>(p)]);
    }
};

// ---------------------------------------------------------------------------------------
// State reset

TEST_F(MagnetizationTest, ResetDerivesConstantsAndSizesAndFillsState) {
    // Three particles with four history slots each, and a unit initial direction that is not an
    // axis.
    const int e = AddEnsemble({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 4, {0, 0.6, 0.8});
    const TEnsemble& en = ws.ensembles[0];
    // Reset derives __alpha from defaults. The expected product is about 4.85e-4 per unit field.
    EXPECT_NEAR(en.__alpha, 3.033157e-10 * 1000 * 480000 / 300, 1e-18);
    EXPECT_DOUBLE_EQ(en.__MSatC, 480000.0);
    // One row per particle, each as long as relax2.
    ASSERT_EQ(en.lastM.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(en.lastM[i].size(), 4u);
        ASSERT_EQ(en.np[i].size(), 4u);
        ASSERT_EQ(en.zeta_var[i].size(), 4u);
        ASSERT_EQ(en.dzeta[i].size(), 4u);
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(en.lastM[i][j], (TPoint3D{0, 0.6, 0.8}));
            EXPECT_EQ(en.np[i][j], (TPoint3D{0, 0.6, 0.8}));
            EXPECT_EQ(en.zeta_var[i][j], 0.0); // _relax = 0: deviation 0
            EXPECT_EQ(en.dzeta[i][j], 0.0);
        }
    }
    (void)e;
}

TEST_F(MagnetizationTest, ResetDrawsRandomDirectionsAndNormalZetaRepeatably) {
    std::vector<TPoint3D> positions(400);
    TEnsemble& en = ws.ensembles.emplace_back();
    en.mnps.resize(positions.size());
    en._relax2 = 50;
    en._relax = 2.0;
    // With initMdir_rnd, reset draws a random unit direction for every slot instead of copying
    // initMdir.
    en.initMdir_rnd = true;
    // The seed fixes every draw, so a second reset with the same seed reproduces them exactly.
    SeedRandom(7);
    reset_mnpstate(ws, 0);
    const auto first_lastM = en.lastM;
    const auto first_zeta = en.zeta_var;

    double sum = 0, sum2 = 0, count = 0;
    for (std::size_t i = 0; i < en.lastM.size(); ++i) {
        for (std::size_t j = 0; j < 50; ++j) {
            EXPECT_NEAR(Length(en.lastM[i][j]), 1.0, 1e-12);
            EXPECT_NEAR(Length(en.np[i][j]), 1.0, 1e-12);
            // np is drawn apart from lastM; equal vectors would mean one draw was used twice.
            EXPECT_FALSE(en.np[i][j] == en.lastM[i][j]);
            sum += en.zeta_var[i][j];
            sum2 += en.zeta_var[i][j] * en.zeta_var[i][j];
            ++count;
        }
    }
    // 400 × 50 = 20000 samples. For σ = 2 the standard error of the mean is 2/√20000 ≈ 0.014, so
    // 0.05 is about 3.5 standard errors.
    const double mean = sum / count;
    EXPECT_NEAR(mean, 0.0, 0.05);
    // zeta_var is drawn normally with standard deviation _relax, here 2.0. With _relax = 0, as in
    // the previous test, every value is 0.
    EXPECT_NEAR(std::sqrt(sum2 / count - mean * mean), 2.0, 0.05);

    SeedRandom(7);
    reset_mnpstate(ws, 0);
    // Exact equality shows that the reset depends only on the seed and on no earlier random state.
    EXPECT_EQ(en.zeta_var, first_zeta);
    ASSERT_EQ(en.lastM.size(), first_lastM.size());
    EXPECT_TRUE(en.lastM[17][3] == first_lastM[17][3]);
}

TEST_F(MagnetizationTest, ResetMnpsRestoresMomentsKeepsOtherState) {
    AddEnsemble({{0, 0, 0}, {5, 0, 0}}, 3, kY);
    TEnsemble& en = ws.ensembles[0];
    // Alters one entry of each kind of state, to see which of them reset_mnps restores.
    en.lastM[1][2] = {3, 3, 3};
    en.lastMPPI[0] = {1, 2, 3};
    en.zeta_var[1][1] = 0.25;
    en.np[0][0] = kZ;
    // reset_mnps restores moment histories from initMdir and clears the interaction vectors.
    // zeta_var and np, filled by reset_mnpstate, survive.
    reset_mnps(ws);
    EXPECT_EQ(en.lastM[1][2], kY);
    EXPECT_EQ(en.lastMPPI[0], TPoint3D{});
    EXPECT_EQ(en.zeta_var[1][1], 0.25);
    EXPECT_EQ(en.np[0][0], kZ);

    // With random initialization, reset_mnps draws fresh unit moments that differ from slot to
    // slot.
    en.initMdir_rnd = true;
    reset_mnps(ws);
    EXPECT_NEAR(Length(en.lastM[1][2]), 1.0, 1e-12);
    EXPECT_FALSE(en.lastM[1][2] == en.lastM[1][1]);
}

// ---------------------------------------------------------------------------------------
// Static models and contribution modes

TEST_F(MagnetizationTest, LangevinModelFollowsLangevinFunctionOverFieldSweep) {
    AddEnsemble({{0, 0, 0}});
    const TEnsemble& en = ws.ensembles[0];
    // The direction (1, −2, 2)/3 has three nonzero components, so each component of the result is
    // checked.
    const TPoint3D dir = Normalize(TPoint3D{1, -2, 2});
    // x = α·field runs from about 4.9e-3 to about 97. That covers the polynomial below 1, the
    // exponential form up to 19 and the saturated tail.
    for (const double field : {10.0, 100.0, 1000.0, 5000.0, 20000.0, 200000.0}) {
        SCOPED_TRACE(field);
        TPoint3D B = dir * field;
        const double c = Step(0, 0, kModelLangevin, B);
        // The expected magnitude is b·L(α|B|), with b = 480000 because the weight is 1.
        const double expected = 480000.0 * ReferenceLangevin(en.__alpha * field);
        EXPECT_NEAR(c, expected, 1e-10 * expected);
        // B comes back as the moment vector along the field, and the same vector becomes the
        // newest history entry, lastM[0][0].
        test::ExpectPointNear(B, dir * expected, 1e-9 * expected);
        test::ExpectPointNear(en.lastM[0][0], dir * expected, 1e-9 * expected);
    }
    // Saturation: at large arguments the response approaches b.
    TPoint3D B = kX * 1e6;
    // α·1e6 ≈ 485, so L ≈ 1 − 1/485 ≈ 0.9979, above 0.997.
    EXPECT_GT(Step(0, 0, kModelLangevin, B), 0.997 * 480000.0);
}

struct StaticCase {
    const char* name;
    std::uint8_t model, mode;
    TPoint3D B, sdir;
    double slen;
    double expected; // in units of b where `in_b`, else absolute
    bool in_b;
};

TEST_F(MagnetizationTest, StaticModelsAndContributionModes) {
    AddEnsemble({{0, 0, 0}});
    const double b = ws.ensembles[0].__MSatC;
    const double a = ws.ensembles[0].__alpha;
    // α·300 ≈ 0.146, inside the polynomial range.
    const double L300 = ReferenceLangevin(a * 300);
    // From the table: coildata returns |(0, 300, 400)| = 500. Delta returns b·slen·cos of the
    // angle to sdir, so (3, 0, 4) against ẑ gives 0.8 and the size of an opposite field does not
    // matter. Just-sign drops slen, and a perpendicular field counts as positive. α·1e-9 ≈ 4.9e-13
    // lies below the threshold, so the result is 0.
    const StaticCase cases[] = {
        {"coildata gives |B|", kModelCoilData, kNoSensMap, {0, 300, 400}, kZ, 1, 500, false},
        {"all data adds |B|", kModelAllData, kNoSensMap, {300, 0, 0}, kZ, 1, 300 + b * L300, false},
        {"delta, sensmap, same side", kModelDelta, kSensMap, {0, 0, 7}, kZ, 2.5, 2.5, true},
        {"delta, sensmap, opposite", kModelDelta, kSensMap, {0, 0, -7e4}, kZ, 2.5, -2.5, true},
        {"delta, sensmap, oblique", kModelDelta, kSensMap, {3, 0, 4}, kZ, 1, 0.8, true},
        {"langevin, just sign -", kModelLangevin, kJustSign, {-300, 0, 0}, kX, 9, -L300, true},
        {"langevin, just sign 0", kModelLangevin, kJustSign, {0, 300, 0}, kX, 9, L300, true},
        {"langevin zero field", kModelLangevin, kSensMap, {0, 0, 0}, kZ, 1, 0, false},
        {"langevin below 1e-9", kModelLangevin, kNoSensMap, {1e-9, 0, 0}, kZ, 1, 0, false},
    };
    for (const StaticCase& t : cases) {
        SCOPED_TRACE(t.name);
        TPoint3D B = t.B;
        const double c = Step(0, 0, t.model, B, t.mode, t.sdir, t.slen);
        const double expected = t.in_b ? t.expected * b : t.expected;
        // The absolute 1e-12 lets zero expectations pass.
        EXPECT_NEAR(c, expected, 1e-9 * std::fabs(expected) + 1e-12);
        // A zero field or zero result must leave no moment vector in B.
        if (t.B == TPoint3D{} || t.expected == 0) {
            EXPECT_EQ(B, TPoint3D{});
        }
    }
}

TEST_F(MagnetizationTest, HighPrecisionSwitchReachesTinyArguments) {
    AddEnsemble({{0, 0, 0}});
    TEnsemble& en = ws.ensembles[0];
    en.__alpha = 1e-13; // α·|B| = 1e-10
    TPoint3D B = kX * 1000;
    // α·|B| = 1e-10 is below the double-precision threshold, so the normal Langevin path gives
    // exactly 0.
    EXPECT_EQ(Step(0, 0, kModelLangevin, B), 0.0);
    // The switch routes through the double-double Langevin: b·x/3 = 480000·1e-10/3 = 1.6e-5,
    // checked to 1e-12 relative.
    ws.highprec_langevin = true;
    B = kX * 1000;
    EXPECT_NEAR(Step(0, 0, kModelLangevin, B), en.__MSatC * 1e-10 / 3, 1e-12 * 1.6e-5);
}

// ---------------------------------------------------------------------------------------
// History models

TEST_F(MagnetizationTest, MovingAverageConvergesAndMovesBySixthAfterStep) {
    // Five history slots and a zero initial direction, so the history starts all zero.
    AddEnsemble({{0, 0, 0}}, 5, {0, 0, 0});
    const TEnsemble& en = ws.ensembles[0];
    const double b = en.__MSatC;
    // The Langevin values at 2000 and 500 are the two levels the average should settle on.
    const double v1 = b * ReferenceLangevin(en.__alpha * 2000);
    const double v2 = b * ReferenceLangevin(en.__alpha * 500);
    double c = 0;
    // From zero history the results grow monotonically toward v1 (the slowest mode of
    // the six-term average decays by about 0.94 per sample).
    double last = 0;
    // 0.94^1000 ≈ e^−62, far below the 1e-9 tolerance, so the history is full of v1.
    for (int k = 0; k < 1000; ++k) {
        TPoint3D B = kX * 2000;
        c = Step(0, 0, kModelRelax2, B);
        EXPECT_GE(c, last - 1e-9);
        last = c;
    }
    EXPECT_NEAR(c, v1, 1e-9 * v1);
    TPoint3D B = kX * 500;
    c = Step(0, 0, kModelRelax2, B);
    // Five stored v1 and one new v2 average to (5·v1 + v2)/6 = v1 + (v2 − v1)/6.
    EXPECT_NEAR(c, v1 + (v2 - v1) / 6, 1e-9 * v1);
    // After a full history of the new value it has settled.
    for (int k = 0; k < 5; ++k) {
        B = kX * 500;
        c = Step(0, 0, kModelRelax2, B);
    }
    // The history holds earlier results, not inputs, so the average feeds back on itself. Five
    // more samples are not enough to reach v2.
    EXPECT_GT(std::fabs(c - v2), 0.0);
    for (int k = 0; k < 1000; ++k) {
        B = kX * 500;
        c = Step(0, 0, kModelRelax2, B);
    }
    EXPECT_NEAR(c, v2, 1e-9 * v1);
}

TEST_F(MagnetizationTest, RelaxModelIsFirstOrderStepResponse) {
    AddEnsemble({{0, 0, 0}}, 3, {0, 0, 0});
    TEnsemble& en = ws.ensembles[0];
    const double b = en.__MSatC;
    const double v = b * ReferenceLangevin(en.__alpha * 1500);

    en._relax = 0; // equals the Langevin model
    TPoint3D B = kY * 1500;
    EXPECT_NEAR(Step(0, 0, kModelRelax, B), v, 1e-9 * v);

    // Clears the history so that the step response starts from zero.
    en.lastM[0].assign(3, TPoint3D{});
    en._relax = 9;
    // With _relax = 9, each step closes 1/(relax + 1) = 0.1 of the remaining gap, so c_k = v(1 −
    // 0.9^k): 0.1·v, then 0.19·v, and so on. The field is along y, so the check reads .Y.
    for (int k = 1; k <= 30; ++k) {
        B = kY * 1500;
        const double c = Step(0, 0, kModelRelax, B);
        EXPECT_NEAR(c, v * (1 - std::pow(0.9, k)), 1e-9 * v);
        // The history keeps the last results, newest first.
        EXPECT_NEAR(en.lastM[0][1].Y, k >= 2 ? v * (1 - std::pow(0.9, k - 1)) : 0, 1e-9 * v);
    }
    // relax = -1 divides by zero: the vector is left undivided, not NaN.
    en._relax = -1;
    B = kY * 1500;
    EXPECT_TRUE(std::isfinite(Step(0, 0, kModelRelax, B)));
}

// ---------------------------------------------------------------------------------------
// Moment models

TEST_F(MagnetizationTest, MomentModelsWithoutRatesKeepMoments) {
    // Both a unit and a zero initial moment, to show that the result follows the stored moments.
    for (const TPoint3D init : {kX, TPoint3D{}}) {
        ws.ensembles.clear();
        AddEnsemble({{0, 0, 0}}, 4, init);
        TEnsemble& en = ws.ensembles[0];
        // With both rates zero, nothing turns the moments in the Langevin-equation models.
        en._brown = 0;
        en._zetainv = 0;
        for (const std::uint8_t model : {kModelLangevinEqStar, kModelLangevinEq}) {
            TPoint3D B = kZ * 3000;
            const double c = Step(0, 0, model, B);
            // The result is four history slots times |init| and does not involve __MSatC. A zero
            // moment gives 0.
            EXPECT_DOUBLE_EQ(c, Length(init) * 4);
            for (const TPoint3D& m : en.lastM[0]) EXPECT_EQ(m, init);
        }
    }
}

TEST_F(MagnetizationTest, LangevinEquationTurnsMomentsTowardFieldAtZetainvRate) {
    const double field = 2000;
    // Two rates, to show that the angle step scales with zetainv.
    for (const double zetainv : {1e-5, 4e-5}) {
        SCOPED_TRACE(zetainv);
        ws.ensembles.clear();
        AddEnsemble({{0, 0, 0}}, 2, kX);
        TEnsemble& en = ws.ensembles[0];
        en._brown = 0;
        en._zetainv = zetainv;
        // The moment starts along x̂, perpendicular to the field along ẑ.
        double theta = kPi / 2;
        for (int k = 0; k < 40; ++k) {
            TPoint3D B = kZ * field;
            const double c = Step(0, 0, kModelLangevinEqStar, B);
            // μ + ζ·B⊥: the angle to the field shrinks by atan(ζ|B| sin θ) per sample.
            theta -= std::atan(zetainv * field * std::sin(theta));
            // The moment stays unit length, so acos of its z component is its angle to the field.
            // At ζ = 1e-5 the first step is atan(0.02) ≈ 0.02 rad.
            EXPECT_NEAR(std::acos(en.lastM[0][0].Z), theta, 1e-9);
            EXPECT_NEAR(c, 2.0, 1e-12);
            test::ExpectPointNear(B, Normalize(en.lastM[0][0]) * 2, 1e-12);
        }
        // Written with cross products, model 8 takes the same path for unit moments.
        en.lastM[0].assign(2, kX);
        TPoint3D B6 = kZ * field;
        Step(0, 0, kModelLangevinEqStar, B6);
        const TPoint3D after6 = en.lastM[0][0];
        en.lastM[0].assign(2, kX);
        TPoint3D B8 = kZ * field;
        Step(0, 0, kModelLangevinEq, B8);
        test::ExpectPointNear(en.lastM[0][0], after6, 1e-15);
    }
}

TEST_F(MagnetizationTest, SplitOtherThanOneStopsModelEight) {
    AddEnsemble({{0, 0, 0}}, 3, kX);
    TEnsemble& en = ws.ensembles[0];
    en._zetainv = 1e-3;
    // With a split of 2, model 8 returns 0, clears B, leaves the history unchanged and draws no
    // directions.
    ws.MNP_split = 2;
    const std::int64_t before = DirectionDrawPosition();
    TPoint3D B = kZ * 1000;
    EXPECT_EQ(Step(0, 0, kModelLangevinEq, B), 0.0);
    EXPECT_EQ(B, TPoint3D{});
    for (const TPoint3D& m : en.lastM[0]) EXPECT_EQ(m, kX);
    EXPECT_EQ(DirectionDrawPosition(), before);
}

TEST_F(MagnetizationTest, LangevinEquation2SplitsRotationBetweenMomentAndAxis) {
    AddEnsemble({{0, 0, 0}}, 2, kX);
    TEnsemble& en = ws.ensembles[0];
    en._brown = 0;
    // Axes along ŷ, perpendicular to the moments along x̂.
    en.np[0].assign(2, kY);

    // zetainv = 0: ρ = 0, only the axes turn.
    en._zetainv = 0;
    // Only the alignment coefficient is set, so the torque acts through a alone.
    en._ppi_align = 1;
    en._ppi_dipole = 0;
    TPoint3D B = kZ * 100;
    Step(0, 0, kModelLangevinEq2, B);
    // With ρ = 0 the moment does not move.
    EXPECT_EQ(en.lastM[0][0], kX);
    // T = a (μ × B) = 0.001·(−100 ŷ); P := unit(P + T × P) with T ∥ P: unchanged; D = 1.
    EXPECT_NEAR(en.dzeta[0][0], 1.0, 1e-15);
    // Axis along x̂ now, perpendicular to the torque −0.1 ŷ.
    en.np[0].assign(2, kX);
    B = kZ * 100;
    Step(0, 0, kModelLangevinEq2, B);
    // T = -0.1 ŷ, T × x̂ = 0.1 ẑ: the axis tips toward +z.
    test::ExpectPointNear(en.np[0][0], Normalize(TPoint3D{1, 0, 0.1}), 1e-15);
    // In these two cases dzeta is 1 for a torque along the axis and 0 for a perpendicular torque.
    EXPECT_NEAR(en.dzeta[0][0], 0.0, 1e-15);

    // Both α terms 0, zetainv ≠ 0: ρ = 1, only the moments turn.
    en._zetainv = 1e-3;
    en._ppi_align = 0;
    en.np[0].assign(2, kY);
    en.lastM[0].assign(2, kX);
    B = kZ * 100;
    Step(0, 0, kModelLangevinEq2, B);
    // With the α terms zero, the axes do not turn.
    EXPECT_EQ(en.np[0][0], kY);
    // T = 0.001 (x̂ × 100 ẑ) = -0.1 ŷ; μ + T × μ = x̂ + 0.1 ẑ.
    test::ExpectPointNear(en.lastM[0][0], Normalize(TPoint3D{1, 0, 0.1}), 1e-15);
}

TEST_F(MagnetizationTest, DrawCountsPerModel) {
    AddEnsemble({{0, 0, 0}}, 3, kX);
    struct Draws {
        std::uint8_t model;
        std::int64_t draws;
    };
    // Models 0 to 5 draw nothing. 6, 8 and 9 draw three directions per step here, equal to the
    // history length of 3, and model 7 draws one.
    const Draws table[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0},
                           {5, 0}, {6, 3}, {7, 1}, {8, 3}, {9, 3}};
    for (const Draws& d : table) {
        SCOPED_TRACE(int(d.model));
        const std::int64_t before = DirectionDrawPosition();
        TPoint3D B = kZ * 100;
        Step(0, 0, d.model, B);
        // The change in draw position counts the directions one step consumed.
        EXPECT_EQ(DirectionDrawPosition() - before, d.draws);
    }
}

TEST_F(MagnetizationTest, BrownNoiseUsesTableEntriesScaledByRootSR) {
    AddEnsemble({{0, 0, 0}}, 1, kX);
    TEnsemble& en = ws.ensembles[0];
    en._zetainv = 0;
    en._brown = 0.5;
    // Noise is scaled by brown/√SR = 0.5/100 = 0.005.
    ws.settings.SR = 10000;
    // Draws are indexed by position, so setting 1234 makes the next draw RandomDirection(1235),
    // which the test can compute itself.
    SetDirectionDrawPosition(1234);
    const TPoint3D xi = RandomDirection(1235);
    TPoint3D B = kZ * 100;
    Step(0, 0, kModelLangevinEqStar, B);
    // Unit moment plus scaled noise, renormalized.
    test::ExpectPointNear(en.lastM[0][0], Normalize(kX + xi * (0.5 / 100)), 1e-15);

    // Model 7: unit vector along the field plus noise, averaged with the history.
    en.lastM[0].assign(1, TPoint3D{});
    SetDirectionDrawPosition(99);
    const TPoint3D xi7 = RandomDirection(100);
    B = kZ * 100;
    const double c = Step(0, 0, kModelUnitBrown, B);
    // The history's one zero entry is averaged with the new noisy unit vector, giving |ẑ +
    // 0.005ξ|/2.
    EXPECT_NEAR(c, Length(kZ + xi7 * 0.005) / 2, 1e-15);
}

// ---------------------------------------------------------------------------------------
// Interaction

TEST_F(MagnetizationTest, InteractionModesAddNeighbourFields) {
    AddEnsemble({{0, 0, 0}, {1, 0, 0}}, 1, kX);
    TEnsemble& en = ws.ensembles[0];
    // The partner is 1 apart, and the coefficients act divided by r³ (see the 8/2³ case below), so
    // here they apply unscaled.
    en._ppi_align = 1000;
    en._ppi_dipole = 500;
    const TPoint3D m{0.3, 0.4, 1.2};
    struct Case {
        std::uint8_t c;
        TPoint3D add;
    };
    // r = unit(q - partner) = -x̂ for particle 0; dipole term r(m·r) - m = (0, -0.4, -1.2).
    const Case cases[] = {{1, {0, 0, 0}},
                          {11, m * 1000},
                          {21, TPoint3D{0, -0.4, -1.2} * 500},
                          {31, m * 1000 + TPoint3D{0, -0.4, -1.2} * 500},
                          {41, {0, 0, 0}}};
    for (const Case& t : cases) {
        SCOPED_TRACE(int(t.c));
        // Particle 0's own stored vector is zero, so only the partner's m contributes.
        en.lastMPPI = {TPoint3D{}, m};
        TPoint3D B{10, 20, 30};
        Step(0, 0, t.c, B);
        test::ExpectPointNear(B, TPoint3D{10, 20, 30} + t.add, 1e-12);
    }
    // At the default distance of 10 mm the comparison is strict: no interaction.
    en.MFA.data[1].pos = {10, 0, 0};
    en.lastMPPI = {TPoint3D{}, m};
    TPoint3D B{10, 20, 30};
    Step(0, 0, 11, B);
    test::ExpectPointNear(B, TPoint3D{10, 20, 30}, 1e-12);
    // Unused ensembles do not interact.
    en.MFA.data[1].pos = {1, 0, 0};
    en.isUsed = false;
    B = {10, 20, 30};
    Step(0, 0, 11, B);
    test::ExpectPointNear(B, TPoint3D{10, 20, 30}, 1e-12);
}

TEST_F(MagnetizationTest, LastParticleRefreshesInteractionState) {
    AddEnsemble({{0, 0, 0}, {2, 0, 0}}, 1, kX);
    TEnsemble& en = ws.ensembles[0];
    en._ppi_align = 8; // 8 / 2³: partners add their stored vector once
    // Both particles sum the stored vectors (zero) first; the last one then copies every
    // lastM[i][0]: particle 0's fresh value and its own previous one.
    TPoint3D B0{0, 5, 0};
    Step(0, 0, 11, B0);
    EXPECT_EQ(B0, (TPoint3D{0, 5, 0}));
    EXPECT_EQ(en.lastMPPI[0], TPoint3D{});
    TPoint3D B1{0, 0, 7};
    Step(0, 1, 11, B1);
    EXPECT_EQ(B1, (TPoint3D{0, 0, 7}));
    // Only after the last particle steps is lastMPPI refreshed from every particle's lastM[i][0].
    EXPECT_EQ(en.lastMPPI[0], (TPoint3D{0, 5, 0}));
    EXPECT_EQ(en.lastMPPI[1], kX); // the initial moment
    // The next step sees them.
    B0 = {0, 5, 0};
    Step(0, 0, 11, B0);
    // Particle 0 gains its partner's stored x̂ times 8/2³ = 1.
    test::ExpectPointNear(B0, TPoint3D{1, 5, 0}, 1e-12);
    B1 = {0, 0, 7};
    Step(0, 1, 11, B1);
    // Particle 1 gains particle 0's stored (0, 5, 0).
    test::ExpectPointNear(B1, TPoint3D{0, 5, 7}, 1e-12);
    // The refresh after particle 1's step copies its newest vector.
    test::ExpectPointNear(en.lastMPPI[1], TPoint3D{0, 0, 7}, 1e-12);
}

TEST_F(MagnetizationTest, InteractionReadsWholeVectorsUnderThreads) {
    // Every particle's own field is (s, s, s) at step s and every partner's stored vector
    // has equal components, so an interaction sum of whole vectors keeps X = Y = Z.
    std::vector<TPoint3D> positions;
    // Twelve particles 0.05 apart, all within the cutoff, so each one sums eleven partners.
    for (int i = 0; i < 12; ++i) positions.push_back({0.05 * i, 0, 0});
    AddEnsemble(positions, 1, {1, 1, 1});
    TEnsemble& en = ws.ensembles[0];
    // A small coefficient keeps the fields finite over 3000 steps while the sum is still nonzero.
    en._ppi_align = 1e-6;
    std::vector<int> torn(positions.size(), 0);
    for (int s = 1; s <= 3000; ++s) {
        // Particles step concurrently, so the last particle's refresh of lastMPPI can overlap
        // other particles' reads. A vector read in pieces from different steps would break X = Y =
        // Z.
        ParallelFor(0, static_cast<std::int64_t>(positions.size()) - 1, [&](std::int64_t p) {
            TPoint3D B{double(s), double(s), double(s)};
            Step(0, static_cast<int>(p), 11, B);
            // Each step with unequal components is counted against its particle.
            if (!(B.X == B.Y && B.Y == B.Z)) ++torn[static_cast<std::size_t>(p)];
        });
    }
    for (const int t : torn) EXPECT_EQ(t, 0);
}

// ---------------------------------------------------------------------------------------
// Spin model

TEST_F(MagnetizationTest, SpinPrecessesAndDecaysPerSample) {
    // At SR 1e6, γ = 42.567 and |B| = 1000, each sample turns 42.567·1000/1e6 = 0.042567 cycles.
    ws.settings.SR = 1000000;
    std::vector<TPoint3D> L{kX};
    const double phi = 2 * kPi * 0.042567;
    // The expectations take T2 = 0.5 and T1 = 1000 as 500 and 1e6 samples at this SR, as if the
    // times were in milliseconds.
    const double E2 = std::exp(-1.0 / 500);
    const double E1 = std::exp(-1.0 / 1e6);
    double par = 0;
    for (int k = 1; k <= 5; ++k) {
        TPoint3D B = kZ * 1000;
        const double c = calc_spin_magnetization(ws, 1000, 0.5, 42.567, B, kY, 2, L);
        const double r = std::pow(E2, k);
        // Each sample, the z component closes 1 − E1 of its gap to 1000.
        par = par + (1000 - par) * (1 - E1);
        // The transverse part starts on x̂, turns by φ toward ŷ and shrinks by E2 every sample.
        const TPoint3D expected{r * std::cos(k * phi), r * std::sin(k * phi), par};
        test::ExpectPointNear(L[0], expected, 1e-12);
        // B is replaced by the spin vector.
        EXPECT_EQ(B, L[0]);
        // The result is the spin's projection on sdir = ŷ times slen = 2.
        EXPECT_NEAR(c, expected.Y * 2, 1e-12);
    }
}

TEST_F(MagnetizationTest, ZeroRateOrTimesAreDivisionByZero) {
    AddEnsemble({{0, 0, 0}}, 2, kX);
    std::vector<TPoint3D> L{kX};
    // Passes only if f throws MathError with exactly this message. Returning normally or throwing
    // another type fails.
    auto expect_div0 = [](auto&& f) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const MathError& e) {
            EXPECT_EQ(std::string(e.what()), "Floating point division by zero");
        }
    };
    TPoint3D B = kZ;
    // T1 = 0, then T2 = 0, then SR = 0, each on its own.
    expect_div0([&] { calc_spin_magnetization(ws, 0, 1, 42, B, kZ, 1, L); });
    expect_div0([&] { calc_spin_magnetization(ws, 1, 0, 42, B, kZ, 1, L); });
    ws.settings.SR = 0;
    expect_div0([&] { calc_spin_magnetization(ws, 1, 1, 42, B, kZ, 1, L); });
    // With SR still 0, models 6 to 9 divide by the rate.
    for (const std::uint8_t model : {6, 7, 8, 9}) {
        SCOPED_TRACE(int(model));
        expect_div0([&] { Step(0, 0, model, B); });
    }
    // Derivative mode over a Langevin series with SR 0 also throws.
    SeriesRequest req;
    req.rx.datacomp = kModelLangevin;
    req.datamode = 1;
    req.size = 4;
    std::vector<TPoint3D> fields(4, kZ);
    TReal1DArray out;
    expect_div0([&] { ParticleSeriesFromFields(ws, req, fields, out); });
    // Models that do not divide by the rate still run.
    B = kZ * 100;
    EXPECT_GT(Step(0, 0, kModelLangevin, B), 0.0);
}

// ---------------------------------------------------------------------------------------
// Ensemble and series forms

TEST_F(MagnetizationTest, EnsembleStepMatchesSingleSteps) {
    // Two identical ensembles. Ensemble 1 is stepped particle by particle as the reference.
    for (int copy = 0; copy < 2; ++copy) AddEnsemble({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 4, kX);
    for (int e = 0; e < 2; ++e) {
        TEnsemble& en = ws.ensembles[static_cast<std::size_t>(e)];
        // The weights scale each particle's b.
        en.weightpattern = {1.0, 0.5, 2.0};
        // MFA.data dir supplies each particle's field for the sample.
        en.MFA.data[0].dir = {100, 0, 0};
        en.MFA.data[1].dir = {0, 200, 0};
        en.MFA.data[2].dir = {0, 0, -300};
    }
    const ReceiveView rx{kModelRelax2, kSensMap};
    // Each particle has its own sensitivity direction and length.
    std::vector<TElement2> sens(3);
    sens[0].dir = kX, sens[0].l = 1;
    sens[1].dir = kY, sens[1].l = 2;
    sens[2].dir = kZ, sens[2].l = 3;
    for (int s = 0; s < 3; ++s) {
        TPoint1DArray moments;
        // Sums the per-particle samples and writes each particle's moment vector.
        const double total = AdvanceEnsembleOneSample(ws, 0, rx, sens, &moments);
        double expected = 0;
        for (int p = 0; p < 3; ++p) {
            TPoint3D B = ws.ensembles[1].MFA.data[static_cast<std::size_t>(p)].dir;
            expected += ParticleSample(ws, 1, p, rx, sens[static_cast<std::size_t>(p)].dir,
                                       sens[static_cast<std::size_t>(p)].l, B);
            EXPECT_EQ(moments[static_cast<std::size_t>(p)], B);
        }
        // Exact equality: the same operations in the same order.
        EXPECT_EQ(total, expected);
    }
}

TEST_F(MagnetizationTest, SeriesMatchesStepByStepWithDelayDerivativeAndPasses) {
    // Ensemble 0 runs as a series; ensemble 1 is its twin stepped sample by sample.
    for (int copy = 0; copy < 2; ++copy) AddEnsemble({{0, 0, 0}}, 3, kX);
    // Forty kept outputs after three leading samples that advance the state and are then dropped.
    const std::int64_t N = 40, d = 3;
    TReal2DArray currents(4, static_cast<std::size_t>(N + d));
    for (std::int64_t n = 0; n < N + d; ++n) {
        currents[0][static_cast<std::size_t>(n)] = std::sin(0.3 * double(n));
        currents[1][static_cast<std::size_t>(n)] = 99; // a receive coil: not driving
        currents[2][static_cast<std::size_t>(n)] = 0.5 * std::cos(0.2 * double(n));
        currents[3][static_cast<std::size_t>(n)] = 0.1;
    }
    // Field per unit current for each coil. Coil 1's (1, 1, 1) would show up if it were summed.
    const std::vector<TPoint3D> unit{{500, 0, 0}, {1, 1, 1}, {0, 800, 100}, {0, 0, 300}};
    for (TEnsemble& en : ws.ensembles) {
        en.MFA.cond_count = 4;
        en.MFA.cond_inf = unit;
        en._zetainv = 1e-4;
        en._brown = 0;
    }
    const std::vector<std::int32_t> driving{0, 2, 3};

    struct Case {
        std::uint8_t datacomp, datamode;
        std::int32_t passes;
    };
    for (const Case t : {Case{kModelLangevin, 0, 0}, Case{kModelRelax2, 1, 0},
                         Case{kModelLangevinEqStar, 0, 1}, Case{kModelCoilData, 1, 2}}) {
        SCOPED_TRACE(int(t.datacomp));
        SeriesRequest req;
        req.ensemble = 0;
        req.rx = {t.datacomp, kSensMap};
        req.datamode = t.datamode;
        req.sdir = Normalize(TPoint3D{1, 1, 0});
        req.slen = 2;
        // The scale multiplies both the samples and the stored vectors.
        req.scale = 3;
        req.size = N;
        req.delay = d;
        req.passes = t.passes;
        TReal1DArray out;
        TPoint1DArray vectors;
        ParticleSeries(ws, req, currents, driving, out, &vectors);
        ASSERT_EQ(out.size(), std::size_t(N));
        ASSERT_EQ(vectors.size(), std::size_t(N));

        TReal1DArray expected(static_cast<std::size_t>(N));
        double prev = 0;
        // Reference: the field is the sum over the driving coils of unit·current. out[0]
        // corresponds to n = d.
        for (std::int64_t n = 0; n < N + d; ++n) {
            TPoint3D B;
            for (const int c : driving)
                B += unit[static_cast<std::size_t>(c)] *
                     currents[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
            const TPoint3D applied = B;
            const double s = 3 * ParticleSample(ws, 1, 0, req.rx, req.sdir, req.slen, B);
            // The derivative is the difference of consecutive scaled samples times 1e6, the SR the
            // series uses. prev carries across the dropped samples, so the first kept value uses
            // sample d − 1.
            const double v = t.datamode == 1 ? (s - prev) * 1e6 : s;
            prev = s;
            if (n < d) continue;
            expected[static_cast<std::size_t>(n - d)] = v;
            test::ExpectPointNear(vectors[static_cast<std::size_t>(n - d)], B * 3, 1e-9);
            // Coildata leaves B as the applied field.
            if (t.datacomp == kModelCoilData)
                test::ExpectPointNear(vectors[static_cast<std::size_t>(n - d)], applied * 3, 1e-9);
        }
        // Each pass is an in-place forward difference from i = 0 upward, so expected[i + 1] is
        // still the old value, and the last entry copies the one before it. For example, [1, 4, 9]
        // becomes [3, 5, 5].
        for (int pass = 0; pass < t.passes; ++pass) {
            for (std::int64_t i = 0; i + 1 < N; ++i)
                expected[static_cast<std::size_t>(i)] = expected[static_cast<std::size_t>(i + 1)] -
                                                        expected[static_cast<std::size_t>(i)];
            expected[static_cast<std::size_t>(N - 1)] = expected[static_cast<std::size_t>(N - 2)];
        }
        // Relative tolerance with an absolute floor of 1e-9, for values near zero.
        for (std::int64_t i = 0; i < N; ++i)
            EXPECT_NEAR(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)],
                        1e-9 * (1 + std::fabs(expected[static_cast<std::size_t>(i)])));
        // The state advanced identically in both.
        test::ExpectPointNear(ws.ensembles[0].lastM[0][0], ws.ensembles[1].lastM[0][0], 1e-12);
    }
}

// The memoryless models in blocks of samples: every stored value and vector within
// rounding of the one-sample form (the field fused, the Langevin function within 1e-15),
// over several blocks with a partial one at the end, each contribution mode, a delay, the
// "first derivative" mode and passes; the particle's state at the end is the same to the
// bit. Ensemble 0 runs in blocks, ensemble 1 (its twin) one sample at a time.
TEST_F(MagnetizationTest, BlockSeriesAgreesWithTheOneSampleForm) {
    // Two slots of history, so the end state is compared over more than one entry.
    for (int copy = 0; copy < 2; ++copy) AddEnsemble({{0, 0, 0}}, 2, kX);
    // 700 samples, so the blocks end with a partial one, plus five dropped at the start.
    const std::int64_t N = 700, d = 5;
    TReal2DArray currents(3, static_cast<std::size_t>(N + d));
    for (std::int64_t n = 0; n < N + d; ++n) {
        const double t = static_cast<double>(n);
        // A common envelope takes the field through zero now and then.
        const double envelope = std::sin(0.009 * t);
        currents[0][static_cast<std::size_t>(n)] = envelope * std::sin(0.031 * t);
        currents[1][static_cast<std::size_t>(n)] = envelope * 0.7 * std::cos(0.017 * t);
        currents[2][static_cast<std::size_t>(n)] = envelope * (0.9 + 0.2 * std::sin(0.05 * t));
    }
    // Fields from near zero (the polynomial) through the exponential form to saturation
    // (alpha is about 4,9e-4 per µT).
    const std::vector<TPoint3D> unit{{6e4, 0, 2e3}, {0, 5e4, 0}, {-1e3, 600, 4.5e4}};
    for (TEnsemble& en : ws.ensembles) {
        en.MFA.cond_count = 3;
        en.MFA.cond_inf = unit;
    }
    const std::vector<std::int32_t> driving{0, 1, 2};
    struct Case {
        std::uint8_t model, mode, datamode;
        std::int32_t passes;
    };
    const Case cases[] = {
        {kModelLangevin, kSensMap, 0, 0},  {kModelLangevin, kNoSensMap, 1, 0},
        {kModelLangevin, kJustSign, 0, 2}, {kModelAllData, kSensMap, 1, 1},
        {kModelCoilData, kSensMap, 0, 0},  {kModelDelta, kJustSign, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.model) << " mode " << int(k.mode));
        // Index 0 is the block run, 1 is the one-sample run with the same datamode and passes, and
        // 2 is the plain one-sample series.
        TReal1DArray out[3];
        TPoint1DArray vectors[3];
        // out[2]: the plain series s(n) of the one-sample form, whose size sets the
        // rounding that the derivative (times SR) and the passes keep.
        for (int e = 0; e < 3; ++e) {
            SeriesRequest req;
            // Ensemble 1 serves both the one-sample run and the plain run.
            req.ensemble = e == 0 ? 0 : 1;
            req.rx = {k.model, k.mode};
            req.datamode = e == 2 ? 0 : k.datamode;
            req.sdir = Normalize(TPoint3D{1, -2, 0.5});
            req.slen = 2;
            req.scale = -1.5;
            req.size = N;
            req.delay = d;
            req.passes = e == 2 ? 0 : k.passes;
            // Only run 0 uses the block path.
            req.block = e == 0;
            ParticleSeries(ws, req, currents, driving, out[e], &vectors[e]);
        }
        ASSERT_EQ(out[0].size(), std::size_t(N));
        ASSERT_EQ(vectors[0].size(), std::size_t(N));
        double peak = 0, vpeak = 0;
        for (std::size_t i = 0; i < out[2].size(); ++i) {
            peak = std::max(peak, std::fabs(out[2][i]));
            vpeak = std::max(vpeak, Length(vectors[2][i]));
        }
        ASSERT_GT(peak, 0);
        // The derivative multiplies values by SR, and each pass can double magnitudes, so the
        // tolerance scales by SR and 2^passes.
        if (k.datamode == 1) peak *= ws.settings.SR;
        peak *= 1 << k.passes;
        for (std::size_t i = 0; i < out[0].size(); ++i) {
            ASSERT_NEAR(out[0][i], out[1][i], 1e-14 * peak) << i;
            ASSERT_NEAR(Length(vectors[0][i] - vectors[1][i]), 0, 1e-14 * vpeak) << i;
        }
        // Bitwise equal state: the block path must leave the particle exactly as the one-sample
        // path does.
        EXPECT_EQ(ws.ensembles[0].lastM, ws.ensembles[1].lastM);
    }
    // The field passed through 0 and reached saturation, so every form was used.
    double lo = 1e300, hi = 0;
    // Recomputes each sample's Langevin argument to show the field covered every form.
    for (std::int64_t n = 0; n < N + d; ++n) {
        TPoint3D B;
        for (const int c : driving)
            B += unit[static_cast<std::size_t>(c)] *
                 currents[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
        const double x = ws.ensembles[0].__alpha * Length(B);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    // Below 1 is the polynomial range and above 19 the saturated tail.
    EXPECT_LT(lo, 1);
    EXPECT_GT(hi, 19);
}

TEST_F(MagnetizationTest, SpinEnsembleSeriesUsesSpinModel) {
    AddEnsemble({{0, 0, 0}}, 1, kX);
    TEnsemble& en = ws.ensembles[0];
    // _type 1 sends ParticleSeriesFromFields to the spin model with these times.
    en._type = 1;
    en._spinT1 = 1000;
    en._spinT2 = 0.5;
    std::vector<TPoint3D> fields(3, kZ * 1000);
    SeriesRequest req;
    req.rx.datacomp = kModelDelta; // ignored for spins
    req.sdir = kY;
    req.slen = 1;
    req.size = 3;
    TReal1DArray out;
    ParticleSeriesFromFields(ws, req, fields, out);
    // Without SR being set, the expected phase and decay match the spin test at SR 1e6. The output
    // is r·sin(kφ), the projection on ŷ with slen 1.
    const double phi = 2 * kPi * 0.042567;
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(out[static_cast<std::size_t>(k - 1)],
                    std::pow(std::exp(-1.0 / 500), k) * std::sin(k * phi), 1e-12);
}

// A stop request ends a series at the next stride of samples (a single voxel of a long
// system-matrix run must not hold up a cancel or a time limit): a stop set before the
// run leaves every sample zero.
TEST_F(MagnetizationTest, AStopRequestEndsALongSeriesWithinAStride) {
    AddEnsemble({{0, 0, 0}}, 1, kX);
    AddEnsemble({{0, 0, 0}}, 1, kX);
    ws.ensembles[1]._type = 1; // spins: the other loop
    // Forty strides, so a stop could end the run long before the final sample.
    const std::int64_t N = 40 * kSeriesStopStride;
    const std::vector<TPoint3D> fields(static_cast<std::size_t>(N), kZ * 1000 + kX * 300);
    for (const int ensemble : {0, 1}) {
        SCOPED_TRACE(ensemble);
        SeriesRequest req;
        req.ensemble = ensemble;
        req.rx = {kModelLangevin, kSensMap};
        req.sdir = kX;
        req.slen = 1;
        req.size = N;
        // The series reads the stop flag through this pointer.
        std::atomic<bool> stop{false};
        req.stop = &stop;
        TReal1DArray full, stopped;
        ParticleSeriesFromFields(ws, req, fields, full);
        ASSERT_EQ(full.size(), std::size_t(N));
        // The full run ends nonzero, so zeros in the stopped run come from the stop.
        EXPECT_NE(full.back(), 0);

        // With the stop set before the run, the output keeps its N entries but every one stays
        // zero.
        stop = true;
        ParticleSeriesFromFields(ws, req, fields, stopped);
        ASSERT_EQ(stopped.size(), std::size_t(N));
        EXPECT_EQ(std::count(stopped.begin(), stopped.end(), 0.0), N);
    }
}

} // namespace
