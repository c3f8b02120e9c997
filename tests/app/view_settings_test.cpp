// The "View" tab's settings as engine operations.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "model/conductor.h"
#include "model/view_settings.h"
#include "model/workspace.h"
#include "visual/conductor_display.h"

#include <gtest/gtest.h>

using namespace orbweave;

namespace {

// Each test gets a fresh host and a workspace bound to it, so the repaint counts start from zero
// and no setting leaks between tests.
class ViewSettingsTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};
};

// Scene aids and the background change what the view draws, so each asks for a repaint
// while the tick (which repaints anyway) is stopped, and none while it runs.
TEST_F(ViewSettingsTest, SceneAidsSwitchAndRepaintWhenIdle) {
    // Pairs a scene aid with a pointer to the Settings flag it must set, so one loop checks all
    // four aids through `ws.settings.*c.field`.
    struct Case {
        SceneAid aid;
        bool Settings::*field;
    };
    const Case cases[] = {{SceneAid::Grid, &Settings::show_grid},
                          {SceneAid::Axes, &Settings::show_Origin},
                          {SceneAid::Direction, &Settings::show_direction},
                          {SceneAid::IndicatorCube, &Settings::show_indcube}};
    for (const Case& c : cases) {
        // Each aid is switched on and then off, so both values are stored, and each call adds
        // exactly one repaint because the tick is idle here.
        for (const bool on : {true, false}) {
            const int before = host.repaints;
            SetSceneAid(ws, c.aid, on);
            EXPECT_EQ(ws.settings.*c.field, on);
            EXPECT_EQ(host.repaints, before + 1);
        }
    }
    // Once the tick runs, a background change is still stored but adds no repaint.
    SetTickRunning(ws, true);
    const int before = host.repaints;
    SetBackgroundColour(ws, 0xFF102030);
    EXPECT_EQ(ws.settings.BackgroundColor, 0xFF102030u);
    EXPECT_EQ(host.repaints, before) << "the running tick repaints by itself";
}

TEST_F(ViewSettingsTest, ScreenshotRhythmAndFolder) {
    // The counter is seeded with a non-zero value so that the reset to 0 by SetScreenshotEvery can
    // be seen.
    ws.tick.ScreenshotCounter = 2;
    SetScreenshotEvery(ws, 5);
    EXPECT_EQ(ws.tick.ScreenshotEvery, 5);
    EXPECT_EQ(ws.tick.ScreenshotCounter, 0) << "a new X starts counting afresh";
    // An interval of 0 throws InputError and keeps the earlier 5.
    EXPECT_THROW(SetScreenshotEvery(ws, 0), InputError);
    EXPECT_EQ(ws.tick.ScreenshotEvery, 5);
    SetSaveScreenshots(ws, true);
    EXPECT_TRUE(ws.tick.SaveScreenshots);

    // A missing trailing slash is appended and an existing one is kept; an empty path throws and
    // leaves the previous folder in place.
    SetProjectFolder(ws, "/tmp/shots");
    EXPECT_EQ(ws.folders.project, "/tmp/shots/");
    SetProjectFolder(ws, "/tmp/other/");
    EXPECT_EQ(ws.folders.project, "/tmp/other/");
    EXPECT_THROW(SetProjectFolder(ws, ""), InputError);
    EXPECT_EQ(ws.folders.project, "/tmp/other/");
}

// Switching "realtime inductance" on computes the local inductances of the "ind(wire)"
// conductors before they are next drawn, without waiting for a placement.
TEST_F(ViewSettingsTest, RealtimeInductanceOnComputesBeforeTheNextDrawing) {
    // The first display update builds the elements of the ind(wire) mesh; -1 then marks an
    // inductance as not computed, and changed_vis forces the next update to redraw.
    const int c = AddConductor(ws, "Solenoid 32 10 2 0 1");
    TConductor& cond = ws.conductors[static_cast<std::size_t>(c)];
    cond.add_Mesh_Type = kAddMeshIndWire;
    UpdateConductorDisplay(ws, c);
    cond.elements[0].local_inductance = -1;
    cond.changed_vis = true;
    UpdateConductorDisplay(ws, c);
    // With realtime inductance off, a redraw leaves the -1 in place; once it is on, the same
    // redraw writes a value between 0 and 1.
    EXPECT_EQ(cond.elements[0].local_inductance, -1) << "off: nothing computed";
    SetRealtimeInductance(ws, true);
    cond.changed_vis = true;
    UpdateConductorDisplay(ws, c);
    EXPECT_GE(cond.elements[0].local_inductance, 0);
    EXPECT_LE(cond.elements[0].local_inductance, 1);
}

TEST_F(ViewSettingsTest, SwitchesAreStored) {
    SetDoRender(ws, false);
    EXPECT_FALSE(ws.tick.DoRender);
    SetPrecalculation(ws, false);
    EXPECT_FALSE(ws.precalculation);
    SetHighPrecisionLangevin(ws, true);
    EXPECT_TRUE(ws.highprec_langevin);
    SetMTInductance(ws, false);
    EXPECT_FALSE(ws.mt_inductance);
    // A negative slice is stored as -1 (-5 becomes -1); a non-negative one such as 2 is stored as
    // given.
    SetShownSlice(ws, -5);
    EXPECT_EQ(ws.tick.shown_slice, -1);
    SetShownSlice(ws, 2);
    EXPECT_EQ(ws.tick.shown_slice, 2);
    SetCinemaMode(ws, true);
    EXPECT_TRUE(ws.settings.cinemode);
    SetFullscreen(ws, true);
    EXPECT_TRUE(ws.settings.fullscreen);
}

} // namespace
