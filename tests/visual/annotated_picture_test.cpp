#include "visual/annotated_picture.h"

#include "app/host.h"
#include "cli/command_support.h"
#include "core/placement.h"
#include "model/workspace.h"
#include "visual/bitmap_font.h"
#include "visual/slice.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orbweave;

namespace {

// The dark pixels of `text` drawn alone on white, compared with the same box of `picture`.
bool ShowsText(const ArgbBitmap& picture, int x, int y, const std::string& text) {
    const int w = TextWidth(text, 2), h = kGlyphHeight * 2;
    ArgbBitmap alone(w, h, 0xFFFFFFFF);
    DrawText(alone, 0, 0, text, 2, 0xFF000000);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const bool ink = alone.at(i, j) == 0xFF000000;
            const bool shown = picture.at(x + i, y + j) == 0xFF000000;
            if (ink != shown) return false;
        }
    return true;
}

// A ramp of 4 columns × 2 rows from -3 to 4.
ScalarGrid Ramp() {
    ScalarGrid g{4, 2, {}};
    for (int i = 0; i < 8; ++i) g.values.push_back(i - 3.0);
    return g;
}

TEST(AnnotatedPictureTest, RangeAndBarPositionLinearAndLogarithmic) {
    const ScalarGrid g{3, 1, {-2.0, 10.0, 1000.0}};
    const GridRange r = RangeOf(g);
    EXPECT_EQ(r.min, -2.0);
    EXPECT_EQ(r.max, 1000.0);
    EXPECT_EQ(r.positive, 10.0);
    struct Case {
        double v;
        ValueScale scale;
        double want;
    };
    const Case cases[] = {
        {-2, ValueScale::Linear, 0},         {1000, ValueScale::Linear, 1},
        {499, ValueScale::Linear, 0.5},      {10, ValueScale::Logarithmic, 0},
        {100, ValueScale::Logarithmic, 0.5}, {1000, ValueScale::Logarithmic, 1},
        {-2, ValueScale::Logarithmic, 0},    {std::nan(""), ValueScale::Linear, 0}};
    for (const Case& c : cases) EXPECT_NEAR(BarPosition(c.v, r, c.scale), c.want, 1e-12) << c.v;
    // A flat grid sits in the middle of its bar; NaN and infinities are not part of the range.
    const GridRange flat = RangeOf({2, 1, {5.0, std::nan("")}});
    EXPECT_EQ(flat.min, 5.0);
    EXPECT_EQ(flat.max, 5.0);
    EXPECT_EQ(BarPosition(5.0, flat, ValueScale::Linear), 0.5);
    // Logarithmic only for positive values over at least three decades.
    EXPECT_EQ(ReadableScale({35.5, 2.4e6, 35.5}), ValueScale::Logarithmic);
    EXPECT_EQ(ReadableScale({1, 999, 1}), ValueScale::Linear);
    EXPECT_EQ(ReadableScale({0, 1e6, 1}), ValueScale::Linear);
    EXPECT_EQ(BarNumber(1234.5678), "1235");
    EXPECT_EQ(BarNumber(-0.012345678), "-0,01235");
}

TEST(AnnotatedPictureTest, ImageBarAndEndNumbersShowTheGridsRange) {
    const ScalarGrid g = Ramp();
    PictureStyle style;
    style.min_pixels = 100;
    const PictureLayout l = LayoutOf(g, style);
    EXPECT_EQ(l.zoom, 25); // 4 columns enlarged to at least 100 px
    EXPECT_EQ(l.image_width, 100);
    EXPECT_EQ(l.image_height, 50);
    const ArgbBitmap p = AnnotatedPicture(g, {"x [mm]", -1.5, 1.5}, {"y [mm]", 0, 1}, style);
    ASSERT_EQ(p.width, l.width);
    ASSERT_EQ(p.height, l.height);
    // Each value a 25 × 25 block in its colour: the first (the minimum) at the top left,
    // the last (the maximum) at the bottom right.
    for (int k = 0; k < 8; ++k) {
        const int cx = l.image_x + (k % 4) * 25 + 12, cy = l.image_y + (k / 4) * 25 + 12;
        EXPECT_EQ(p.at(cx, cy), ColorMapArgb(ColorMapKind::Viridis, k / 7.0)) << k;
    }
    // The bar runs from the maximum's colour at the top to the minimum's at the bottom.
    EXPECT_EQ(p.at(l.bar_x + 3, l.image_y), ColorMapArgb(ColorMapKind::Viridis, 1));
    EXPECT_EQ(p.at(l.bar_x + 3, l.image_y + l.image_height - 1),
              ColorMapArgb(ColorMapKind::Viridis, 0));
    EXPECT_TRUE(ShowsText(p, l.bar_numbers_x, l.image_y, "4"));
    EXPECT_TRUE(ShowsText(p, l.bar_numbers_x, l.image_y + l.image_height - l.text_height, "-3"));
    EXPECT_FALSE(ShowsText(p, l.bar_numbers_x, l.image_y, "5"));
}

TEST(AnnotatedPictureTest, LogarithmicBarStartsAtTheSmallestPositiveValue) {
    const ScalarGrid g{4, 1, {0.0, 0.5, 5.0, 50.0}};
    PictureStyle style;
    style.scale = ValueScale::Logarithmic;
    style.map = ColorMapKind::Magma;
    style.min_pixels = 200;
    const PictureLayout l = LayoutOf(g, style);
    const ArgbBitmap p = AnnotatedPicture(g, {"x [mm]", 0, 3}, {"y [mm]", 0, 0}, style);
    EXPECT_TRUE(ShowsText(p, l.bar_numbers_x, l.image_y, "50"));
    EXPECT_TRUE(ShowsText(p, l.bar_numbers_x, l.image_y + l.image_height - l.text_height, "0,5"));
    // 5 is halfway between 0,5 and 50 on the logarithmic scale.
    EXPECT_EQ(p.at(l.image_x + 2 * l.zoom + 1, l.image_y + 1),
              ColorMapArgb(ColorMapKind::Magma, 0.5));
    EXPECT_EQ(p.at(l.image_x + 1, l.image_y + 1), ColorMapArgb(ColorMapKind::Magma, 0));
}

// Every character of slice names and units has a glyph; a capital without one of its own
// looks like its small letter, and an unknown character like a box, never like nothing.
TEST(AnnotatedPictureTest, FontDrawsNamesAndMarksMissingGlyphs) {
    for (char32_t c : std::u32string(U"0123456789,.-+[]()_µ×abcdefghiklmnoprstuvwxyzBET"))
        EXPECT_TRUE(HasGlyph(c)) << static_cast<std::uint32_t>(c);
    auto drawn = [](const std::string& text) {
        ArgbBitmap b(TextWidth(text, 1), kGlyphHeight, 0);
        DrawText(b, 0, 0, text, 1, 0xFFFFFFFF);
        return b;
    };
    EXPECT_FALSE(HasGlyph(U'G'));
    EXPECT_EQ(drawn("G"), drawn("g"));
    const ArgbBitmap box = drawn("\u00e9"); // é: no glyph
    EXPECT_EQ(box.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(box.at(4, 6), 0xFFFFFFFFu);
    EXPECT_EQ(TextWidth("µT", 2), 2 * (2 * kGlyphAdvance - 1)); // two characters, not three bytes
}

TEST(AnnotatedPictureTest, SideBySideKeepsEachPictureAndWritesTheCaption) {
    const ArgbBitmap a(3, 2, 0xFF112233), b(4, 5, 0xFF445566);
    const ArgbBitmap both = SideBySide({a, b}, "r = 0,9");
    EXPECT_GE(both.width, 7);
    EXPECT_EQ(both.at(2, 1), 0xFF112233u);
    EXPECT_EQ(both.at(3, 4), 0xFF445566u);
    EXPECT_TRUE(ShowsText(both, 8, 5 + 6, "r = 0,9"));
}

// A long straight wire along x and a slice across it: the x-z plane through the wire.
// The value at every pixel must be the closed-form field of a straight segment at the
// coordinates the picture's axes give that pixel, so the axes are in mm and in place.
TEST(AnnotatedPictureTest, SliceAxesGiveTheSceneCoordinatesOfThePixels) {
    RecordingHost host;
    Workspace ws{host};
    const int c = cli::BuildConductor(ws, "Wire 2000 2000");
    cli::SetConstantCurrent(ws, c, 3);
    const int s = AddSlice(ws);
    // Turned 90° about x and placed 10 mm off the wire in y: x along the wire, the rows
    // along z, every pixel 10 … 16 mm from it.
    SetSlicePlacement(ws, s, PlacementFromList(std::vector<double>{0, 10, 0, 90, 0, 0, 1, 1, 1}));
    SetSliceSize(ws, s, 21, 21);
    Get_Image_Slice(ws, s);
    const SliceGrid g = SliceValues(ws, s);
    EXPECT_EQ(g.unit, "µT");
    EXPECT_EQ(g.x.title, "x [mm]");
    EXPECT_EQ(g.y.title, "z [mm]");
    EXPECT_NEAR(std::abs(g.x.last - g.x.first), 10 * 20.0 / 21, 0.02);
    for (int row : {0, 10, 20})
        for (int col : {0, 7, 20}) {
            const double x = g.x.first + (g.x.last - g.x.first) * col / 20.0;
            const double z = g.y.first + (g.y.last - g.y.first) * row / 20.0;
            const double r = std::hypot(10.0, z);
            const double half = 1000.0;
            const double b =
                100.0 * 3 / r *
                ((half - x) / std::hypot(half - x, r) + (half + x) / std::hypot(half + x, r));
            EXPECT_NEAR(g.grid.values[static_cast<std::size_t>(row * 21 + col)], b, 1e-3 * b)
                << row << ", " << col;
        }
    // Turned 45° about z, the columns run along no scene axis: u and v from the centre.
    SetSlicePlacement(ws, s, PlacementFromList(std::vector<double>{5, 5, 0, 0, 0, 45, 1, 1, 1}));
    Get_Image_Slice(ws, s);
    const SliceGrid turned = SliceValues(ws, s);
    EXPECT_EQ(turned.x.title, "u [mm]");
    EXPECT_EQ(turned.y.title, "v [mm]");
    EXPECT_NEAR(turned.x.first, -turned.x.last, 1e-9);
}

} // namespace
