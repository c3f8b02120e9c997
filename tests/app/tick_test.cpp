#include "app/host.h"
#include "app/tick.h"
#include "app/workspace.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "field/mfa.h"
#include "visual/slice.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
