// The centre column of a slice as "save raw" takes it: which column, which rows, each
// component, and the refusals.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "model/workspace.h"
#include "visual/slice.h"
#include "visual/slice_column.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orbweave;

namespace {

class SliceColumnTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    // A 5 x 4 slice whose samples carry made-up fields: sample (row i, column j) holds
    // (100 i + j, -(100 i + j), 3) with a marker in column 2 so a wrong column shows.
    int MarkedSlice() {
        const int s = AddSlice(ws);
        SetSliceSize(ws, s, 5, 4);
        TSlice& slice = ws.slices[static_cast<std::size_t>(s)];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j) {
                const double v = 100.0 * i + j;
                slice.MFA.data[static_cast<std::size_t>(i * 5 + j)].dir = {v, -v, 3};
            }
        return s;
    }
};

TEST_F(SliceColumnTest, TakesTheCentreColumnTopToBottomForEachComponent) {
    const int s = MarkedSlice();
    // Column 5 div 2 = 2: the values 2, 102, 202, 302.
    struct Case {
        SliceColumnComponent component;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {SliceColumnComponent::X, {2, 102, 202, 302}},
        {SliceColumnComponent::Y, {-2, -102, -202, -302}},
        {SliceColumnComponent::Z, {3, 3, 3, 3}},
        {SliceColumnComponent::Abs,
         {std::sqrt(2 * 2.0 * 2 + 9), std::sqrt(2 * 102.0 * 102 + 9),
          std::sqrt(2 * 202.0 * 202 + 9), std::sqrt(2 * 302.0 * 302 + 9)}},
    };
    for (const Case& c : cases) {
        const TReal1DArray got = SliceCentreColumn(ws, s, c.component);
        ASSERT_EQ(got.size(), c.expected.size()) << static_cast<int>(c.component);
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_DOUBLE_EQ(got[k], c.expected[k])
                << static_cast<int>(c.component) << " row " << k;
    }
}

TEST_F(SliceColumnTest, EvenWidthAndSingleColumnGrids) {
    // Width 4 takes column 2 (right of the middle), width 1 column 0.
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 4, 2);
    TSlice& slice = ws.slices[static_cast<std::size_t>(s)];
    for (std::size_t e = 0; e < slice.MFA.data.size(); ++e)
        slice.MFA.data[e].dir = {static_cast<double>(e), 0, 0};
    EXPECT_EQ(SliceCentreColumn(ws, s, SliceColumnComponent::X), (TReal1DArray{2, 6}));

    SetSliceSize(ws, s, 1, 3);
    for (std::size_t e = 0; e < slice.MFA.data.size(); ++e)
        slice.MFA.data[e].dir = {0, 0, 10.0 + static_cast<double>(e)};
    EXPECT_EQ(SliceCentreColumn(ws, s, SliceColumnComponent::Z), (TReal1DArray{10, 11, 12}));
}

TEST_F(SliceColumnTest, MatchesTheComputedFieldOfAWire) {
    // After a real computation the column is the field the samples got: the same
    // numbers the field-preview graph draws as "B-Field" with collection type abs.
    AddConductor(ws, "Wire 1 2");
    ws.conductors[0].current = 2;
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 7, 6);
    SetSlicePlacement(ws, s, {.tz = 1});
    SetSliceShow1D(ws, s, true);
    Get_Image_Slice(ws, s);
    const TReal1DArray column = SliceCentreColumn(ws, s, SliceColumnComponent::Abs);
    ASSERT_EQ(host.field_previews.size(), 1u);
    EXPECT_EQ(column, host.field_previews[0][0].y);
    const TSlice& slice = ws.slices[static_cast<std::size_t>(s)];
    EXPECT_EQ(SliceCentreColumn(ws, s, SliceColumnComponent::Y)[4],
              slice.MFA.data[4 * 7 + 3].dir.Y);
    EXPECT_NE(column[0], 0.0);
}

TEST_F(SliceColumnTest, RefusesMissingSlicesComponentsAndSamples) {
    const int s = MarkedSlice();
    EXPECT_THROW(SliceCentreColumn(ws, -1, SliceColumnComponent::X), InputError);
    EXPECT_THROW(SliceCentreColumn(ws, 1, SliceColumnComponent::X), InputError);
    EXPECT_THROW(SliceCentreColumn(ws, s, static_cast<SliceColumnComponent>(4)), InputError);
    ws.slices[0].MFA.data.resize(19);
    EXPECT_THROW(SliceCentreColumn(ws, s, SliceColumnComponent::X), InputError);
}

} // namespace
