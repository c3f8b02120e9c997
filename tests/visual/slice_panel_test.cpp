#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "visual/slice.h"
#include "visual/slice_panel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace orbweave;

namespace {

class SlicePanelTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    TSlice& S(int i) { return ws.slices[static_cast<std::size_t>(i)]; }
    void AddSlices(int n) {
        for (int i = 0; i < n; ++i) AddSlice(ws);
    }
};

// The y translation box shows and enters the negated ty; the other eight values pass
// through unchanged, and the grid is marked for a rebuild.
TEST_F(SlicePanelTest, PlacementBoxesNegateTheYTranslation) {
    AddSlices(2);
    S(0).MFA.changed = false;
    ApplySlicePlacementBoxes(ws, 0, {1, 2, 3, 10, 20, 30, 2, 3, 1});
    const T3DData& p = S(0)._3DData;
    EXPECT_EQ((std::array<double, 9>{p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.sx, p.sy, p.sz}),
              (std::array<double, 9>{1, -2, 3, 10, 20, 30, 2, 3, 1}));
    EXPECT_TRUE(S(0).MFA.changed);
    EXPECT_EQ(SliceEditorValues(ws, 0).placement,
              (std::array<double, 9>{1, 2, 3, 10, 20, 30, 2, 3, 1}));
    // The other slice is untouched; a slice at the origin shows +0 in the y box.
    EXPECT_EQ(S(1)._3DData.tx, 0.0);
    EXPECT_FALSE(std::signbit(SliceEditorValues(ws, 1).placement[1]));
}

TEST_F(SlicePanelTest, RefusedArgumentsChangeNothing) {
    AddSlices(2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ApplySlicePlacementBoxes(ws, 0, {1, nan, 0, 0, 0, 0, 1, 1, 1}), InputError);
    EXPECT_EQ(S(0)._3DData.tx, 0.0);
    EXPECT_THROW(ApplySlicePlacementBoxes(ws, 2, {1, 0, 0, 0, 0, 0, 1, 1, 1}), InputError);
    // A selection with one index outside the list hides none of the others.
    const std::vector<int> bad{0, 5};
    EXPECT_THROW(SetSlicesVisible(ws, bad, false), InputError);
    EXPECT_TRUE(S(0).isVisible);
    EXPECT_THROW(ToggleSlicesVisible(ws, bad), InputError);
    EXPECT_TRUE(S(0).isVisible);
    for (int percent : {-1, 101}) {
        EXPECT_THROW(SetSliceOpacity(ws, 0, percent), InputError) << percent;
        EXPECT_EQ(S(0).opacity, 1.0);
    }
    ws.tick.SliceImageEvery = 3;
    for (std::int64_t every : {std::int64_t{0}, std::int64_t{1} << 31}) {
        EXPECT_THROW(SetSliceImageEvery(ws, every), InputError) << every;
        EXPECT_EQ(ws.tick.SliceImageEvery, 3);
    }
    EXPECT_THROW(SetSliceAutoUpdate(ws, -1, true), InputError);
    EXPECT_THROW(GenerateSliceImage(ws, 2), InputError);
    EXPECT_THROW(SliceEditorValues(ws, 2), InputError);
}

TEST_F(SlicePanelTest, VisibilityFollowsTheSelection) {
    AddSlices(3);
    const std::vector<int> sel{2, 0};
    SetSlicesVisible(ws, sel, false);
    EXPECT_FALSE(S(0).isVisible);
    EXPECT_TRUE(S(1).isVisible);
    EXPECT_FALSE(S(2).isVisible);
    EXPECT_GT(host.repaints, 0);
    // Toggling follows the first slice in list order: 0 is hidden, so all become visible.
    S(2).isVisible = true;
    EXPECT_TRUE(ToggleSlicesVisible(ws, sel));
    EXPECT_TRUE(S(0).isVisible && S(2).isVisible);
    EXPECT_FALSE(ToggleSlicesVisible(ws, sel));
    EXPECT_FALSE(S(0).isVisible || S(2).isVisible);
    EXPECT_TRUE(S(1).isVisible);
    EXPECT_FALSE(ToggleSlicesVisible(ws, std::vector<int>{}));
}

TEST_F(SlicePanelTest, EditorValuesMirrorTheSlice) {
    AddSlices(1);
    SetSliceSize(ws, 0, 12, 7);
    AcceptSliceSettings(ws, 0,
                        {.range_auto = false,
                         .plottype = 4,
                         .collectiontype = 5,
                         .rendertype = 1,
                         .rendertype_value = 10,
                         .range_min = -2,
                         .range_max = 3});
    SetSliceShow1D(ws, 0, true);
    SetSliceAutoUpdate(ws, 0, true);
    SetSliceOpacity(ws, 0, 35);
    const SliceEditorState e = SliceEditorValues(ws, 0);
    EXPECT_EQ(e.size_x, 12);
    EXPECT_EQ(e.size_y, 7);
    EXPECT_FALSE(e.range_auto);
    EXPECT_EQ(e.range_min, -2.0);
    EXPECT_EQ(e.range_max, 3.0);
    EXPECT_EQ(e.plottype, 4);
    EXPECT_EQ(e.collectiontype, 5);
    EXPECT_EQ(e.rendertype, 1);
    EXPECT_EQ(e.rendertype_value, 10);
    EXPECT_TRUE(e.show1D && e.autoupdate && e.visible);
    EXPECT_FALSE(e.showline);
    EXPECT_EQ(S(0).opacity, 0.35);
    EXPECT_EQ(e.opacity_percent, 35);
}

TEST_F(SlicePanelTest, SaveEveryXRestartsTheCounter) {
    ws.tick.SliceImageCounter = 4;
    SetSliceImageEvery(ws, 7);
    EXPECT_EQ(ws.tick.SliceImageEvery, 7);
    EXPECT_EQ(ws.tick.SliceImageCounter, 0);
    SetSaveSliceImages(ws, true);
    EXPECT_TRUE(ws.tick.SaveSliceImages);
}

// "gen" computes the image with the progress note while the grid is new, repaints, and
// tells whether the field-preview graph was fed.
TEST_F(SlicePanelTest, GenerateComputesTheImageAndReportsThePreview) {
    AddConductor(ws, "Wire 1 2");
    AddSlices(2);
    SetSliceSize(ws, 0, 4, 3);
    GenerateSliceImage(ws, 0);
    EXPECT_EQ(S(0).Texture.width, 4);
    EXPECT_EQ(S(0).Texture.height, 3);
    ASSERT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(host.progress[0].text, "slice [0]");
    EXPECT_TRUE(host.field_previews.empty());
    const int repaints = host.repaints;
    // A second image needs no rebuild: no note.
    SetSliceShow1D(ws, 0, true);
    GenerateSliceImage(ws, 0);
    EXPECT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(host.field_previews.size(), 1u);
    EXPECT_GT(host.repaints, repaints);
    // The tick repaints by itself.
    ws.tick.running = true;
    const int before = host.repaints;
    GenerateSliceImage(ws, 1);
    EXPECT_EQ(host.repaints, before);
}

} // namespace
