// Receive coils in the running simulation: the live value of each tick sample, the preview
// points, and the settings of the receive-coil group.
#include "signals/receive.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/datasets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

class ReceiveTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
    int drive = -1, rx = -1, ens = -1;

    void SetUp() override {
        drive = AddConductor(ws, "Solenoid 32 20 10 0 4");
        EXPECT_TRUE(SetCurrentSettings(ws, C(drive), kCurrentSine, "20 25000 0"));
        rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
        SetReceiveCoil(ws, rx, true);
        ens = add_mnp(ws, "CUBOID 2 2 2 3 3 3", true);
        set_position_mnp(ws, ens, {.ty = 1, .tz = 20});
        E()._relax2 = 3;
        E().initMdir = {0, 1, 0};
        E().autoupdate = true;
        reset_mnpstate(ws, ens);
    }
    TConductor& C(int i) { return ws.conductors[static_cast<std::size_t>(i)]; }
    TEnsemble& E() { return ws.ensembles[static_cast<std::size_t>(ens)]; }

    // What the tick does before the receive coils: currents at `sample`, then the
    // auto-updating ensembles (their present field).
    void AdvanceTo(std::int64_t sample) {
        ws.SampleCounter = sample;
        for (TConductor& c : ws.conductors) c.current = CurrentValue(ws, c, sample, 0);
        update_MNP(ws, ens);
    }
};

// The live value sees each particle's present field, which is the field the sample engine
// recombines: sample after sample the two agree to the bit, derivative included.
TEST_F(ReceiveTest, LiveValueFollowsTheSampleEngine) {
    C(rx).datacomp = kModelRelax2; // with memory, so the particles' history matters too
    C(rx).datamode = 1;
    const auto lastM = E().lastM;
    TReal1DArray series;
    Calc_Dataset(ws, series, rx, 40, 0, 1.0, false, 0);
    E().lastM = lastM;
    ASSERT_EQ(C(rx).indvalue, 0.0) << "a run leaves the live values alone";
    for (std::int64_t n = 0; n < 40; ++n) {
        AdvanceTo(n);
        calc_rx_live(ws, rx);
        ASSERT_EQ(C(rx).RXvalue, series[static_cast<std::size_t>(n)]) << n;
    }
    EXPECT_EQ(C(rx).RXvalue, (C(rx).indvalue - C(rx).indvalue_last) * ws.settings.SR);
    C(rx).datamode = 0;
    calc_rx_live(ws, rx);
    EXPECT_EQ(C(rx).RXvalue, C(rx).indvalue);
}

// "B-field" modes sum the field magnitudes and leave the particles where they were.
TEST_F(ReceiveTest, FieldModesSumFieldMagnitudesWithoutAdvancingParticles) {
    AdvanceTo(3);
    const auto lastM = E().lastM;
    double want = 0;
    for (const TMFAelement& p : E().MFA.data) want += Length(p.dir);
    ASSERT_GT(want, 0);
    for (const std::uint8_t mode : {2, 3}) {
        C(rx).datamode = mode;
        calc_rx_live(ws, rx);
        EXPECT_DOUBLE_EQ(C(rx).indvalue, want);
        EXPECT_EQ(C(rx).RXvalue, C(rx).indvalue);
        EXPECT_EQ(E().lastM, lastM);
    }
    // An unused ensemble does not count.
    SetEnsemblesUsed(ws, std::vector<int>{ens}, false);
    calc_rx_live(ws, rx);
    EXPECT_EQ(C(rx).indvalue, 0.0);
}

TEST_F(ReceiveTest, LiveValueGivesEveryParticleAHistoryOfRelax2Entries) {
    C(rx).datacomp = kModelRelax2;
    AdvanceTo(1);
    E()._relax2 = 6; // changed without an update: the rows still hold 3
    calc_rx_live(ws, rx);
    for (const auto& row : E().lastM) EXPECT_EQ(row.size(), 6u);
}

TEST_F(ReceiveTest, PreviewPointsOfReceiveCoilsWithLivePreview) {
    const int quiet = AddConductor(ws, "Solenoid 16 30 1 0 0");
    SetReceiveCoil(ws, quiet, true);
    SetLivePreview(ws, rx, true);
    SetLivePreview(ws, drive, true); // not a receive coil: never plotted
    C(rx).datamode = 0;
    AdvanceTo(250);
    std::vector<ReceivePreviewPoint> points{{9, 9, 9}};
    UpdateReceiveCoils(ws, &points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].coil, rx);
    EXPECT_DOUBLE_EQ(points[0].x, 250.0) << "µs at SR = 1 MHz";
    EXPECT_EQ(points[0].y, C(rx).RXvalue);
    EXPECT_NE(C(quiet).indvalue, 0.0) << "every receive coil gets its live value";

    SetNoiseType(ws, 1);
    ws.settings.noisevalue = 1e6;
    ws.settings.SR = 2000000;
    for (int i = 0; i < 50; ++i) {
        UpdateReceiveCoils(ws, &points);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_DOUBLE_EQ(points[0].x, 125.0);
        const double noise = points[0].y - C(rx).RXvalue;
        EXPECT_GE(noise, 0.0);
        EXPECT_LT(noise, 1e6);
    }
    SetNoiseType(ws, 0);
    EXPECT_EQ(PreviewNoise(ws), 0.0);
}

// ---------------------------------------------------------------------------------------
// The receive-coil group

TEST_F(ReceiveTest, ReceiveCoilSwitchAndNumbers) {
    const int other = AddConductor(ws, "Wire 4 20");
    SetReceiveCoil(ws, other, true);
    ASSERT_TRUE(SetRXNumber(ws, rx, 1));
    ASSERT_TRUE(SetRXNumber(ws, other, 1)); // the second "RX-1" takes the number
    EXPECT_EQ(C(other).RXnumber, 1);
    EXPECT_EQ(C(rx).RXnumber, 0);
    EXPECT_FALSE(SetRXNumber(ws, drive, 2)) << "only receive coils carry numbers";
    EXPECT_EQ(C(drive).RXnumber, 0);
    EXPECT_THROW(SetRXNumber(ws, rx, 3), InputError);

    C(other).modechanged = false;
    SetReceiveCoil(ws, other, false);
    EXPECT_FALSE(C(other).isRX);
    EXPECT_FALSE(C(other).graph);
    EXPECT_EQ(C(other).RXnumber, 0);
    EXPECT_TRUE(C(other).modechanged);
    SetReceiveCoil(ws, other, true);
    EXPECT_TRUE(C(other).graph);
    EXPECT_THROW(SetReceiveCoil(ws, 99, true), InputError);
}

TEST_F(ReceiveTest, ListSettingsAcceptTheirItemsOnly) {
    SetDataComponent(ws, rx, 9, 3);
    EXPECT_EQ(C(rx).datacomp, 39);
    SetDataMode(ws, rx, 3);
    EXPECT_EQ(C(rx).datamode, 3);
    SetSensMapMode(ws, rx, 2);
    EXPECT_EQ(C(rx).use_sensmap, 2);
    const struct {
        const char* name;
        std::function<void()> set;
    } refused[] = {
        {"component 10", [&] { SetDataComponent(ws, rx, 10, 0); }},
        {"PPI 4", [&] { SetDataComponent(ws, rx, 0, 4); }},
        {"data mode 4", [&] { SetDataMode(ws, rx, 4); }},
        {"data mode -1", [&] { SetDataMode(ws, rx, -1); }},
        {"sensmap 3", [&] { SetSensMapMode(ws, rx, 3); }},
    };
    for (const auto& k : refused) {
        EXPECT_THROW(k.set(), InputError) << k.name;
        EXPECT_EQ(C(rx).datacomp, 39) << k.name;
        EXPECT_EQ(C(rx).datamode, 3) << k.name;
        EXPECT_EQ(C(rx).use_sensmap, 2) << k.name;
    }
}

} // namespace
