/*
 * Tests an ensemble's motion per update step. set_moving_speed reads nine step increments (three
 * shifts, three turns in degrees, three scale steps) and an optional tenth word, a reset period.
 * update_MNP applies one step only while ismoving is set. Path motion instead slides the particles
 * along a conductor by a fraction of its length per step. movement_info turns a step text into
 * rates per second, per data set and per step. Add returns the ensemble at the index add_mnp gives
 * back, and AddSquare builds a closed 10 mm square, a path 40 mm long.
 */
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/motion.h"
#include "tests/test_shapes.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orbweave;

namespace {

class MotionTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    TEnsemble& Add(const std::string& settings) {
        return ws.ensembles[static_cast<std::size_t>(add_mnp(ws, settings, true))];
    }
    int AddSquare() {
        return test::AddPath(ws, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);
    }
};

TEST_F(MotionTest, ResetPeriodJumpsBackToStoredPlacement) {
    TEnsemble& e = Add("CUBOID 1 1 1 1 1 1");
    set_position_mnp(ws, 0, {.tz = 5});
    // The tenth word, 3, is the reset period: steps 1 and 2 move z to 6 and 7, and step 3 returns
    // to the stored 5.
    set_moving_speed(ws, 0, "0 0 1 0 0 0 0 0 0 3");
    EXPECT_EQ(e.ismoving_cmd, "0 0 1 0 0 0 0 0 0 3");
    EXPECT_EQ(e.ismoving_reset, 3);
    EXPECT_EQ(e.ismoving_counter, 3);
    // The placement that the reset returns to is stored when the speed is set, so the earlier tz
    // of 5 is kept.
    EXPECT_EQ(e._3DDataStorage.tz, 5);
    e.ismoving = true;
    const double expected[] = {6, 7, 5, 6, 7, 5, 6};
    for (double z : expected) {
        update_MNP(ws, 0);
        test::ExpectPointNear(e.mnps[0].ppos, {0, 0, z}, 1e-9);
        // Motion steps never set changed, on reset steps or on ordinary ones.
        EXPECT_FALSE(e.changed);
    }
}

TEST_F(MotionTest, NineWordsMoveWithoutEnd) {
    TEnsemble& e = Add("CUBOID 2 1 1 1 1 1");
    // Commas are decimal separators and surrounding spaces are trimmed. With nine words there is
    // no reset period, so reset and counter stay -1.
    set_moving_speed(ws, 0, "  0,5 0 0 0 0 90 0,1 0 0  ");
    EXPECT_EQ(e.ismoving_reset, -1);
    EXPECT_EQ(e.ismoving_counter, -1);
    EXPECT_EQ(e._3DData.dsx, 0.1);
    e.ismoving = true;
    for (int i = 0; i < 4; ++i) update_MNP(ws, 0);
    EXPECT_DOUBLE_EQ(e._3DData.tx, 2);
    EXPECT_DOUBLE_EQ(e._3DData.rz, 360);
    // Four scale steps of 0,1 from 1 give 1,4.
    EXPECT_NEAR(e._3DData.sx, 1.4, 1e-12);
    // Scale 1,4 then a full turn, then the shift: particle 1 at +0,5 ends at 0,7 + 2.
    test::ExpectPointNear(e.mnps[1].ppos, {2.7, 0, 0}, 1e-9);
    // The counter still counts down once per step without a period, from -1 to -5.
    EXPECT_EQ(e.ismoving_counter, -5);
    // Without ismoving nothing moves.
    e.ismoving = false;
    update_MNP(ws, 0);
    EXPECT_DOUBLE_EQ(e._3DData.tx, 2);
}

TEST_F(MotionTest, ShortOrMalformedStepTextsChangeNothing) {
    TEnsemble& e = Add("CUBOID 1 1 1 1 1 1");
    // An eight-word text is ignored without an error, and the default step text stays.
    set_moving_speed(ws, 0, "1 2 3 4 5 6 7 8");
    EXPECT_EQ(e.ismoving_cmd, "0 0 0,001 0 0 0 0 0 0");
    EXPECT_EQ(e._3DData.dtx, 0);
    // A ninth word that is not a number throws, and so does a reset period that is not an integer
    // (next line). Neither one changes the stored step.
    EXPECT_THROW(set_moving_speed(ws, 0, "1 2 3 4 5 6 7 8 x"), ConversionError);
    EXPECT_THROW(set_moving_speed(ws, 0, "1 2 3 4 5 6 7 8 9 2,5"), ConversionError);
    EXPECT_EQ(e.ismoving_cmd, "0 0 0,001 0 0 0 0 0 0");
    EXPECT_EQ(e._3DData.dtx, 0);
    EXPECT_EQ(e.ismoving_reset, -1);
}

TEST_F(MotionTest, PathMotionSlidesParticlesAlongTheConductor) {
    AddSquare();
    TEnsemble& e = Add("CONDUCTOR 0 4");
    SetPathSpeed(ws, 0, "0,25");
    EXPECT_EQ(e.ismoving_path_speed, 0.25);
    EXPECT_TRUE(SetPathMoving(ws, 0, true));
    // The four particles start at fractions 0, 0,25, 0,5 and 0,75, and one step of 0,25 moves each
    // one to the next corner.
    update_MNP(ws, 0);
    // Fractions 0.25, 0.5, 0.75 and 1.0 of the 40 mm path.
    test::ExpectPointNear(e.mnps[0].ppos, {10, 0, 0}, 1e-9);
    test::ExpectPointNear(e.mnps[1].ppos, {10, 10, 0}, 1e-9);
    test::ExpectPointNear(e.mnps[2].ppos, {0, 10, 0}, 1e-9);
    test::ExpectPointNear(e.mnps[3].ppos, {0, 0, 0}, 1e-9);
    update_MNP(ws, 0);
    test::ExpectPointNear(e.mnps[0].ppos, {10, 10, 0}, 1e-9);
    EXPECT_DOUBLE_EQ(e.ismoving_path_position, 0.5);
    // A new speed restarts from the path's beginning.
    SetPathSpeed(ws, 0, "0,125");
    update_MNP(ws, 0);
    test::ExpectPointNear(e.mnps[0].ppos, {5, 0, 0}, 1e-9);
}

TEST_F(MotionTest, PathMotionNeedsAndLosesItsConductor) {
    AddSquare();
    TEnsemble& cube = Add("CUBOID 1 1 1 1 1 1");
    // Ensemble 0 is a cuboid, not on a conductor, so path motion is refused.
    EXPECT_FALSE(SetPathMoving(ws, 0, true));
    EXPECT_FALSE(cube.ismoving_path);

    TEnsemble& e = Add("CONDUCTOR 0 4");
    ASSERT_TRUE(SetPathMoving(ws, 1, true));
    SetPathSpeed(ws, 1, "0,1");
    DeleteConductor(ws, 0);
    // The update finds the conductor gone, turns path motion off and clears its index, but keeps
    // all four particles.
    update_MNP(ws, 1);
    EXPECT_FALSE(e.ismoving_path);
    EXPECT_EQ(e.ismoving_path_index, -1);
    EXPECT_EQ(e.mnps.size(), 4u);
}

TEST_F(MotionTest, MovementInfoDescribesTheBoxes) {
    // Rates scale the per-step value by SR for a second and by datasize for a data set: 0,5
    // mm/step gives 500 mm/s and 50 mm/ds.
    ws.settings.SR = 1000;
    ws.settings.datasize = 100;
    const std::string still = " mm/s  |  0 mm/ds  |  0 mm/step";
    const std::string rot = "=0 °/s  |  0 °/ds  |  0 °/step";
    const std::string scale = "=0 1/s  |  0 1/ds  |  0 1/step";
    const std::string global = "** global movement: \rdtx=0" + still + "\rdty=0" + still +
                               "\rdtz=500 mm/s  |  50 mm/ds  |  0,5 mm/step" + "\rdrx" + rot +
                               "\rdry" + rot + "\rdrz" + rot + "\rdsx" + scale + "\rdsy" + scale +
                               "\rdsz" + scale;
    EXPECT_EQ(movement_info(ws, "0 0 0,5 0 0 0 0 0 0", "0,01", -1), global);
    EXPECT_EQ(movement_info(ws, "0 0 0,5 0 0 0 0 0 0 3", "0,01", -1),
              global + "\r** RESET of position after 3 steps");
    // A text of eight words gives no info at all.
    EXPECT_EQ(movement_info(ws, "0 0 0,5 0 0 0 0 0", "0,01", -1), "");

    AddSquare();
    Add("CONDUCTOR 0 4");
    Add("CUBOID 1 1 1 1 1 1");
    const std::string path = "\r** path movement: \rspeed=400 mm/s  |  40 mm/ds  |  clength=40";
    // The path part is 0,01 × 40 mm = 0,4 mm per step, hence 400 mm/s and 40 mm/ds. The cuboid at
    // index 1 has no path part.
    EXPECT_EQ(movement_info(ws, "1 2 3", "0,01", 0), path);
    EXPECT_EQ(movement_info(ws, "1 2 3", "0,01", 1), "");
    EXPECT_EQ(movement_info(ws, "0 0 0,5 0 0 0 0 0 0", "0,01", 0), global + path);

    // An empty step text on an ensemble without a path leaves nothing to show, so no message box
    // appears.
    ShowMovementInfo(ws, "", "0,01", 1);
    EXPECT_TRUE(host.message_boxes.empty());
    ShowMovementInfo(ws, "", "0,01", 0);
    ASSERT_EQ(host.message_boxes.size(), 1u);
    EXPECT_EQ(host.message_boxes[0], path);
}

} // namespace
