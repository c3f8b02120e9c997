#include "app/host.h"
#include "app/tick.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "field/conductor_field.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/motion.h"
#include "signals/receive.h"
#include "visual/slice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>

using namespace orbweave;

namespace {

class TickTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
};

TEST_F(TickTest, SamplesPerTickAdvanceCurrentsAndTime) {
    const int c = AddConductor(ws, "Wire 4 20");
    ASSERT_TRUE(SetCurrentSettings(ws, ws.conductors[0], 4, "x*2"));
    SetSamplesPerTick(ws, 5);
    EXPECT_TRUE(Tick(ws));
    EXPECT_EQ(ws.SampleCounter, 5);
    EXPECT_EQ(ws.conductors[static_cast<std::size_t>(c)].current, 10);
    EXPECT_EQ(host.repaints, 1) << "the view is drawn once per tick, not per sample";
    ws.SampleCounter = 245;
    Tick(ws);
    EXPECT_EQ(ws.tick.time_label, "250 0,25 ms");
    EXPECT_EQ(ws.tick.tick_label.rfind("timer1: ", 0), 0u);
    EXPECT_NE(ws.tick.tick_label.find(" ms [ticks: "), std::string::npos);
    EXPECT_EQ(ws.tick.camera_label2, "RY=0 RX=0 CZ=-100");
    ResetTime(ws);
    EXPECT_EQ(ws.SampleCounter, 0);
    EXPECT_THROW(SetSamplesPerTick(ws, 0), InputError);
    EXPECT_THROW(SetTickInterval(ws, 1001), InputError);
}

TEST_F(TickTest, AutoUpdatingArraysFollowEverySampleAndStaleOnesShowTheNote) {
    AddConductor(ws, "Solenoid 32 10 1 0 0");
    ASSERT_TRUE(SetCurrentSettings(ws, ws.conductors[0], 4, "x"));
    const int m = AddMFA(ws, "Cuboid 3 1 1 1 1 1");
    ws.mfas[static_cast<std::size_t>(m)].autoupdate = true;
    SetSamplesPerTick(ws, 3);
    Tick(ws);
    const TMFA& set = ws.mfas[static_cast<std::size_t>(m)];
    EXPECT_FALSE(set.changed);
    // after the last sample the field is the unit field times the current 3
    EXPECT_DOUBLE_EQ(set.data[1].dir.Z, CondInf(set, 1)[0].Z * 3);
    EXPECT_DOUBLE_EQ(set.data[1].lastdir.Z, CondInf(set, 1)[0].Z * 2);
    ASSERT_EQ(host.progress.size(), 2u) << "only the first, stale update shows the note";
    EXPECT_EQ(host.progress[0].title, "pre-calculation");
    EXPECT_EQ(host.progress[0].text, "MFA [0]");
    EXPECT_TRUE(host.progress[0].show);
    EXPECT_FALSE(host.progress[1].show);
}

TEST_F(TickTest, RenderingCanBeSwitchedOff) {
    AddConductor(ws, "Solenoid 32 10 1 0 0");
    const int s = AddSlice(ws);
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    ws.tick.DoRender = false;
    Tick(ws);
    EXPECT_TRUE(ws.slices[0].MFA.changed) << "not refreshed";
    EXPECT_EQ(host.repaints, 0);
    EXPECT_EQ(ws.SampleCounter, 1);
    ws.tick.DoRender = true;
    Tick(ws);
    EXPECT_FALSE(ws.slices[0].MFA.changed);
    EXPECT_EQ(host.repaints, 1);
}

// The slice feeding the field preview sends values, or with "show bmp-data" the pixel
// words of its picture (and then no dB/dt series).
TEST_F(TickTest, ShowBmpDataReachesTheSliceRefresh) {
    AddConductor(ws, "Solenoid 32 10 1 0 0");
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 6, 6);
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    SetSliceShow1D(ws, s, true);
    Tick(ws);
    ASSERT_FALSE(host.field_previews.empty());
    EXPECT_LT(host.field_previews.back()[0].y[0], 1e9);
    ws.tick.show_bmp_data = true;
    Tick(ws);
    EXPECT_GE(host.field_previews.back()[0].y[0], 4278190080.0); // an opaque ARGB word
    EXPECT_TRUE(host.field_previews.back()[2].y.empty());
}

TEST_F(TickTest, SliceImagesEveryXCountAcrossSlices) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "orbweave_tick";
    std::filesystem::remove_all(dir);
    ws.folders.project = dir.string() + "/";
    AddConductor(ws, "Solenoid 32 10 1 0 0");
    for (int i = 0; i < 2; ++i) ws.slices[static_cast<std::size_t>(AddSlice(ws))].autoupdate = true;
    ws.tick.SaveSliceImages = true;
    ws.tick.SliceImageEvery = 2;
    Tick(ws);
    Tick(ws);
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        files.push_back(f.path().filename().string());
    std::sort(files.begin(), files.end());
    const std::string second = ws.slices[1].name;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "slice" + second + "_0000001.PNG");
    EXPECT_EQ(files[1], "slice" + second + "_0000002.PNG");
    std::filesystem::remove_all(dir);
}

TEST_F(TickTest, AnErrorEndsOnlyThatTick) {
    AddConductor(ws, "Wire 4 20");
    ASSERT_TRUE(SetCurrentSettings(ws, ws.conductors[0], 4, "1%(x-2)"));
    EXPECT_TRUE(Tick(ws));  // sample 1: 1 % -1
    EXPECT_FALSE(Tick(ws)); // sample 2: 1 % 0 raises
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.back(), "Division by zero");
    EXPECT_TRUE(Tick(ws)); // the timer goes on
    EXPECT_EQ(ws.SampleCounter, 3);
    EXPECT_EQ(RunTicks(ws, 4), 4);
}

// An auto-updating ensemble follows every sample: a moving one steps its placement each
// sample, and the field at its particles is that of its new positions. An update that
// finds the ensemble stale shows the note "MNP [i]".
TEST_F(TickTest, AutoUpdatingEnsemblesMoveAndFollowTheField) {
    AddConductor(ws, "Solenoid 32 10 1 0 0");
    const int e = add_mnp(ws, "CUSTOM 1 0 0 0", false); // not updated yet: stale
    TEnsemble& ens = ws.ensembles[static_cast<std::size_t>(e)];
    ens.autoupdate = true;
    set_moving_speed(ws, e, "0 0 1 0 0 0 0 0 0"); // 1 mm along z per step
    SetEnsembleMoving(ws, e, true);
    host.progress.clear();
    SetSamplesPerTick(ws, 3);
    ASSERT_TRUE(Tick(ws));
    EXPECT_DOUBLE_EQ(ens.mnps[0].ppos.Z, 3.0) << "one step per sample";
    ASSERT_TRUE(Tick(ws));
    EXPECT_DOUBLE_EQ(ens.mnps[0].ppos.Z, 6.0);
    // The field at the particle is the solenoid's field at its new place z = 6.
    const TPoint3D want = ConductorField(ws, 0, {0, 0, 6}, false);
    ASSERT_NE(want.Z, 0.0);
    EXPECT_NEAR(ens.MFA.data[0].dir.Z, want.Z, 1e-9 * std::fabs(want.Z));
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress[0].title, "pre-calculation");
    EXPECT_EQ(host.progress[0].text, "MNP [0]");
    EXPECT_FALSE(host.progress.back().show) << "every note is closed again";
}

// A host whose repaint fails with something other than an engine error.
class ThrowingHost : public RecordingHost {
public:
    int mode = 0;
    void Repaint() override {
        if (mode == 1) throw std::bad_alloc();
        if (mode == 2) throw std::runtime_error("broken view");
        if (mode == 3) throw 42;
        RecordingHost::Repaint();
    }
};

// Whatever a tick throws ends that tick with a notice and never escapes it; the open
// progress note is closed and the next tick runs normally.
TEST(TickFaults, EveryExceptionEndsOnlyItsTick) {
    ThrowingHost host;
    Workspace ws(host);
    AddConductor(ws, "Wire 4 20");
    const int s = AddSlice(ws);
    ws.slices[static_cast<std::size_t>(s)].autoupdate = true;
    struct Case {
        int mode;
        const char* notice;
    };
    const Case cases[] = {
        {1, "not enough memory"}, {2, "internal error: broken view"}, {3, "internal error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        host.mode = c.mode;
        ws.slices[static_cast<std::size_t>(s)].MFA.changed = true; // the note opens
        host.progress.clear();
        bool ok = true;
        EXPECT_NO_THROW(ok = Tick(ws));
        EXPECT_FALSE(ok);
        ASSERT_FALSE(host.notices.empty());
        EXPECT_EQ(host.notices.back(), c.notice);
        ASSERT_FALSE(host.progress.empty());
        EXPECT_FALSE(host.progress.back().show);
        host.mode = 0;
        EXPECT_TRUE(Tick(ws));
    }
}

// A receive coil with "live preview" gets one point per sample; after "reset" the first
// point is dropped and the series restarts from the second sample's time.
TEST_F(TickTest, ReceivePreviewPointsFollowEverySampleAndResetDropsOne) {
    const int drive = AddConductor(ws, "Solenoid 32 20 2 0 2");
    ASSERT_TRUE(SetCurrentSettings(ws, ws.conductors[0], 4, "sin(2*pi*x*25000/SR)"));
    const int rx = AddConductor(ws, "Solenoid 32 25 5 0 4");
    SetReceiveCoil(ws, rx, true);
    SetLivePreview(ws, rx, true);
    ws.conductors[static_cast<std::size_t>(rx)].datamode = 0;
    const int e = add_mnp(ws, "CUBOID 2 2 2 3 3 3", true);
    ws.ensembles[static_cast<std::size_t>(e)].autoupdate = true;
    (void)drive;

    SetSamplesPerTick(ws, 5);
    ASSERT_TRUE(Tick(ws));
    ASSERT_EQ(host.receive_points.size(), 5u) << "one point per sample";
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(host.receive_points[k].coil, rx);
        EXPECT_EQ(host.receive_points[k].title, ws.conductors[static_cast<std::size_t>(rx)].name);
        EXPECT_DOUBLE_EQ(host.receive_points[k].x, static_cast<double>(k + 1)) << "µs";
    }
    EXPECT_EQ(host.receive_points.back().y, ws.conductors[static_cast<std::size_t>(rx)].RXvalue);
    EXPECT_NE(host.receive_points.back().y, 0.0) << "the particles answer the drive field";

    ResetTime(ws);
    EXPECT_EQ(host.receive_clears, 1);
    host.receive_points.clear();
    SetSamplesPerTick(ws, 1);
    ASSERT_TRUE(Tick(ws));
    EXPECT_TRUE(host.receive_points.empty()) << "the first point after a reset is dropped";
    ASSERT_TRUE(Tick(ws));
    ASSERT_EQ(host.receive_points.size(), 1u);
    EXPECT_DOUBLE_EQ(host.receive_points[0].x, 2.0);
}

} // namespace
