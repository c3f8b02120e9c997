// An ensemble's Fokker–Planck relaxation setting inside the particle engine: it replaces
// the response of whichever model the receive coil's data component selects, starts in the
// equilibrium of the first field after every reset, and leaves everything as it was while
// it is off.
#include "particles/fokker_planck.h"
#include "particles/magnetization.h"

#include "app/host.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace orbweave {
namespace {

class RelaxationEnsembleTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    void SetUp() override {
        ws.settings.SR = 2500000;
        TEnsemble& e = ws.ensembles.emplace_back();
        e._R = 12.5; // a 25 nm core
        e.mnps.resize(2);
        e.MFA.data.resize(2);
        e.lastMPPI.assign(2, TPoint3D{});
        e.weightpattern = {1.0, 0.5};
        reset_mnpstate(ws, 0);
    }

    // The drive: 12 mT (in µT) at 25 kHz along z, 2 periods.
    static std::vector<TPoint3D> Drive() {
        std::vector<TPoint3D> B(200);
        for (std::size_t i = 0; i < B.size(); ++i)
            B[i] = {0, 0, 12000 * std::sin(2 * std::numbers::pi * 25e3 * i / 2.5e6)};
        return B;
    }

    TReal1DArray Series(std::uint8_t datacomp, std::int32_t particle = 0) {
        SeriesRequest req;
        req.particle = particle;
        req.rx = {datacomp, kSensMap};
        req.sdir = {0, 0, 1};
        req.slen = 2;
        req.size = 200;
        const std::vector<TPoint3D> B = Drive();
        TReal1DArray out;
        ParticleSeriesFromFields(ws, req, B, out);
        return out;
    }
};

TEST_F(RelaxationEnsembleTest, ReplacesTheResponseOfEveryModelAndRestartsAfterAReset) {
    const TReal1DArray langevin = Series(kModelLangevin);
    TEnsemble& e = ws.ensembles[0];
    e.relaxfp.model = 1;
    reset_mnpstate(ws, 0);
    ASSERT_EQ(e.fp_state.size(), 2u);

    // The same particle alone: its moment fraction times Msat·c, along the coil's
    // direction, times the coil's field per unit current.
    std::vector<TPoint3D> tesla = Drive();
    for (TPoint3D& b : tesla) b = b * 1e-6;
    const std::vector<TPoint3D> m = RelaxationResponse(tesla, 2.5e6, EnsembleRelaxation(e));
    for (const std::uint8_t model : {kModelLangevin, kModelRelax, kModelLangevinEq}) {
        SCOPED_TRACE(int(model));
        reset_mnps(ws);
        const TReal1DArray out = Series(model);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], 480000 * m[i].Z * 2, 1e-9 * 480000) << i;
    }
    // Relaxation shows: the relaxing response differs from the equilibrium curve by a lag.
    reset_mnps(ws);
    const TReal1DArray relaxed = Series(kModelLangevin);
    double most = 0;
    for (std::size_t i = 0; i < relaxed.size(); ++i)
        most = std::max(most, std::fabs(relaxed[i] - langevin[i]));
    EXPECT_GT(most, 0.05 * 480000 * 2);
    // The weight pattern scales it as it scales every model.
    reset_mnps(ws);
    const TReal1DArray half = Series(kModelLangevin, 1);
    EXPECT_NEAR(half[100], 0.5 * relaxed[100], 1e-9 * 480000);

    // Off again: the coil's model answers as before.
    e.relaxfp.model = 0;
    reset_mnpstate(ws, 0);
    EXPECT_TRUE(e.fp_state.empty());
    EXPECT_EQ(Series(kModelLangevin), langevin);
}

// A system-matrix voxel's series (driving currents, in blocks where the model allows) carries
// the relaxation as the field-by-field series does: the relaxing particle is not skipped.
TEST_F(RelaxationEnsembleTest, CurrentDrivenSeriesInBlocksRelaxesToo) {
    TEnsemble& e = ws.ensembles[0];
    e.relaxfp.model = 1;
    reset_mnpstate(ws, 0);
    e.MFA.cond_count = 1;
    e.MFA.cond_inf = {{0, 0, 12000}, {0, 0, 12000}}; // µT per unit current, both particles
    const std::vector<TPoint3D> B = Drive();
    TReal2DArray currents(1, B.size());
    for (std::size_t i = 0; i < B.size(); ++i) currents[0][i] = B[i].Z / 12000;
    for (const std::uint8_t model : {kModelLangevin, kModelDelta}) {
        SCOPED_TRACE(int(model));
        reset_mnps(ws);
        const TReal1DArray fromFields = Series(model);
        reset_mnps(ws);
        SeriesRequest req;
        req.rx = {model, kSensMap};
        req.sdir = {0, 0, 1};
        req.slen = 2;
        req.size = 200;
        req.block = true;
        TReal1DArray out;
        ParticleSeries(ws, req, currents, std::vector<std::int32_t>{0}, out);
        ASSERT_EQ(out.size(), fromFields.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], fromFields[i], 1e-9 * 480000) << i;
    }
}

TEST_F(RelaxationEnsembleTest, ARandomEasyAxisPerParticleComesFromTheSeededGenerator) {
    TEnsemble& e = ws.ensembles[0];
    e.relaxfp.model = 2;
    e.relaxfp.anisotropy = 5000;
    e.relaxfp.easy_axis_random = true;
    reset_mnpstate(ws, 0);
    ASSERT_EQ(e.fp_state.size(), 2u);
    const TPoint3D a = e.fp_state[0]->Parameters().easyAxis;
    const TPoint3D b = e.fp_state[1]->Parameters().easyAxis;
    EXPECT_NEAR(Length(a), 1, 1e-12);
    EXPECT_NE(a.X, b.X);
    e.relaxfp.easy_axis_random = false;
    reset_mnpstate(ws, 0);
    EXPECT_EQ(e.fp_state[1]->Parameters().easyAxis.Z, 1);
}

} // namespace
} // namespace orbweave
