#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "io/data_files.h"
#include "io/slice_file.h"
#include "model/workspace.h"
#include "visual/slice.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

// The command-line slice command is compiled into the program, not the engine library;
// its argument handling is tested here against the same engine.
#include "cli/slice_command.h"

using namespace orbweave;

namespace {

namespace fs = std::filesystem;

// The field of the conductor "Wire 1 2": one element starting at (-1, 0, 0) with the
// segment vector (2, 0, 0), so B(P) = 100 µT · current · (2, 0, 0) × r / |r|³ with
// r = (-1, 0, 0) - P, i.e. 200 · current · (0, -r.z, r.y) / |r|³.
TPoint3D WireB(const TPoint3D& p, double current) {
    const TPoint3D r{-1 - p.X, -p.Y, -p.Z};
    const double d = std::sqrt(r.X * r.X + r.Y * r.Y + r.Z * r.Z);
    return TPoint3D{0, -r.Z, r.Y} * (200 * current / (d * d * d));
}

// The opaque pixel of grey level g: g in red, green and blue.
std::uint32_t Grey(std::uint32_t g) {
    return 0xFF000000u | g << 16 | g << 8 | g;
}

void ExpectClose(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::abs(expected))) << what;
}

class SliceTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    TSlice& S(int i) { return ws.slices[static_cast<std::size_t>(i)]; }
    double& Current(int c) { return ws.conductors[static_cast<std::size_t>(c)].current; }

    // A 4 x 3 slice lifted to z = 1 over the wire: Bx = 0, By > 0 and Bz of both signs
    // (rows y = -4.67, -1.33, 2). Four columns and three rows, so a swap of rows and
    // columns shows.
    int SmallSlice() {
        const int s = AddSlice(ws);
        SetSliceSize(ws, s, 4, 3);
        SetSlicePlacement(ws, s, {.tz = 1});
        return s;
    }
    void Settings(int s, int plot, int collection, int render = 0, double value = 1) {
        AcceptSliceSettings(ws, s,
                            {.range_auto = S(s).range_auto,
                             .plottype = plot,
                             .collectiontype = collection,
                             .rendertype = render,
                             .rendertype_value = value,
                             .range_min = S(s).range_min,
                             .range_max = S(s).range_max});
    }
    void FixedRange(int s, double lo, double hi) {
        AcceptSliceSettings(ws, s,
                            {.range_auto = false,
                             .plottype = S(s).plottype,
                             .collectiontype = S(s).collectiontype,
                             .rendertype = S(s).rendertype,
                             .rendertype_value = static_cast<double>(S(s).rendertype_value),
                             .range_min = lo,
                             .range_max = hi});
    }
    // The wire's field at every sample of slice s for the given current.
    std::vector<TPoint3D> Expected(int s, double current) {
        std::vector<TPoint3D> b;
        for (const TMFAelement& e : S(s).MFA.data) b.push_back(WireB(e.pos, current));
        return b;
    }
    std::vector<double> Values(int s) {
        std::vector<double> t;
        for (const TMFAelement& e : S(s).MFA.data) t.push_back(e.t);
        return t;
    }
};

TEST_F(SliceTest, NewSliceDefaultsNamesAndGrid) {
    const int a = AddSlice(ws);
    const int b = AddSlice(ws);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(S(a).name, "slice0");
    EXPECT_EQ(S(b).name, "slice1");
    DeleteSlice(ws, 0);
    // The new slice has index 1, and "slice1" is taken.
    EXPECT_EQ(S(AddSlice(ws)).name, "slice2");

    const TSlice& s = S(0);
    EXPECT_EQ(s.MFA.name, "slice1MFA");
    EXPECT_TRUE(s.MFA.changed);
    EXPECT_EQ(s.MFA.scale, 1.0);
    EXPECT_TRUE(s.isVisible && s.range_auto);
    EXPECT_FALSE(s.autoupdate || s.show1D || s.showline);
    EXPECT_EQ(s.sizeX, 100);
    EXPECT_EQ(s.sizeY, 100);
    EXPECT_EQ(s.range_min, 0);
    EXPECT_EQ(s.range_max, 1);
    EXPECT_EQ(s.rendertype_value, 1);
    EXPECT_EQ(s.plottype + s.collectiontype + s.rendertype, 0);
    EXPECT_EQ(s.slice.width, 10);
    EXPECT_EQ(s.slice.height, 10);
    EXPECT_FALSE(s.slice.pickable);

    ASSERT_EQ(s.MFA.data.size(), 10000u);
    const TPoint3D p0 = s.MFA.data[0].pos;
    EXPECT_NEAR(p0.X, -5 + 0.01, 1e-12);
    EXPECT_NEAR(p0.Y, -5 + 0.01, 1e-12);
    EXPECT_EQ(p0.Z, 0);
    // Columns run along x, rows along y, 0.1 mm apart.
    EXPECT_NEAR(s.MFA.data[1].pos.X - p0.X, 0.1, 1e-12);
    EXPECT_EQ(s.MFA.data[1].pos.Y, p0.Y);
    EXPECT_NEAR(s.MFA.data[100].pos.Y - p0.Y, 0.1, 1e-12);
    EXPECT_EQ(s.MFA.data[100].pos.X, p0.X);
    EXPECT_NEAR(s.MFA.data[9999].pos.X, 4.91, 1e-12);
}

TEST_F(SliceTest, PlacementMovesTheGridAtTheNextImage) {
    const int s = AddSlice(ws);
    Get_Image_Slice(ws, s);
    EXPECT_FALSE(S(s).MFA.changed);

    // Translation (1, 2, 3), a quarter turn about z, twice as wide.
    SetSlicePlacement(ws, s, {.rz = 90, .tx = 1, .ty = 2, .tz = 3, .sx = 2});
    EXPECT_TRUE(S(s).MFA.changed);
    EXPECT_EQ(S(s).Viewmatrix2.m41, 0);
    EXPECT_EQ(S(s).Viewmatrix.m42, 2);
    Get_Image_Slice(ws, s);
    EXPECT_FALSE(S(s).MFA.changed);
    // L = (2, 0, 0) turned to (0, 2, 0), U = (0, 1, 0) turned to (-1, 0, 0):
    // pos0 = C - U·5 - L·5 + L/100 + U/100.
    const auto& d = S(s).MFA.data;
    const TPoint3D expected[] = {{5.99, -7.98, 3}, {5.99, -7.78, 3}, {5.89, -7.98, 3}};
    const std::size_t index[] = {0, 1, 100};
    for (int k = 0; k < 3; ++k)
        test::ExpectPointNear(d[index[k]].pos, expected[k], 1e-12, std::to_string(index[k]));

    // One value at a time.
    SetSlicePlacement(
        ws, s, {.rx = 9, .ry = 9, .rz = 9, .tx = 9, .ty = 9, .tz = 7, .sx = 9, .sy = 9, .sz = 9},
        2);
    EXPECT_EQ(S(s)._3DData.tz, 7);
    EXPECT_EQ(S(s)._3DData.tx, 1);
    EXPECT_EQ(S(s)._3DData.sx, 2);
    EXPECT_THROW(SetSlicePlacement(ws, s, {}, 9), InputError);
    EXPECT_THROW(SetSlicePlacement(ws, 5, {}), InputError);
}

TEST_F(SliceTest, ComponentsAndAutoRangeSpanTheGreyRamp) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    // The grey levels round((t − min)/(max − min)·255) of the wire's field over the
    // 4 × 3 samples, worked out by hand. The columns (x = −4,75, −2,25, 0,25, 2,75) lie
    // symmetric about the wire's middle x = −1, so every row reads a b b a.
    struct Case {
        int collection;
        double (*component)(const TPoint3D&);
        std::uint32_t grey[12];
    };
    const Case cases[] = {
        {0,
         [](const TPoint3D& b) { return Length(b); },
         {0, 29, 29, 0, 4, 255, 255, 4, 9, 175, 175, 9}},
        {4,
         [](const TPoint3D& b) { return b.Y; },
         {0, 9, 9, 0, 24, 255, 255, 24, 18, 132, 132, 18}},
        {5,
         [](const TPoint3D& b) { return b.Z; },
         {134, 151, 151, 134, 132, 255, 255, 132, 91, 0, 0, 91}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection);
        Settings(s, 0, c.collection);
        Get_Image_Slice(ws, s);
        const std::vector<TPoint3D> b = Expected(s, 1);
        std::vector<double> t;
        for (std::size_t i = 0; i < b.size(); ++i) {
            t.push_back(c.component(b[i]));
            ExpectClose(S(s).MFA.data[i].t, t.back(), "t " + std::to_string(i));
        }
        const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
        ExpectClose(S(s).range_min, *lo, "range_min");
        ExpectClose(S(s).range_max, *hi, "range_max");
        EXPECT_EQ(S(s).range_min_preview, S(s).range_min);
        const ArgbBitmap& img = S(s).Texture;
        ASSERT_EQ(img.width, 4);
        ASSERT_EQ(img.height, 3);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(img.at(x, y), Grey(c.grey[y * 4 + x])) << x << "," << y;
        // The darkest pixel is the smallest value, the brightest the largest.
        EXPECT_EQ(img.pixels[static_cast<std::size_t>(lo - t.begin())], Grey(0));
        EXPECT_EQ(img.pixels[static_cast<std::size_t>(hi - t.begin())], Grey(255));
    }

    // Bx is 0 everywhere: a span of 0 counts as 1 and every pixel is black.
    Settings(s, 0, 3);
    Get_Image_Slice(ws, s);
    EXPECT_EQ(S(s).range_min, 0);
    EXPECT_EQ(S(s).range_max, 0);
    for (std::uint32_t p : S(s).Texture.pixels) EXPECT_EQ(p, 0xFF000000u);
}

// Samples 5 and 6 (row 1, columns 1 and 2) lie at x = −2,25 and 0,25, y = −4/3, z = 1:
// r = (−1, 0, 0) − P = (±5/4, 4/3, −1), |r| = 25/12, so |B| = 200·(5/3)/(25/12)³
// = 36,864 µT. A fixed range puts that value at its ends, in between or outside.
TEST_F(SliceTest, FixedRangeGreyAtTheEndsAndInBetween) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    struct Case {
        double lo, hi;
        std::uint32_t grey;
        const char* what;
    };
    const Case cases[] = {
        {36.864, 50, 0, "at the lower end"},
        {20, 36.864, 255, "at the upper end"},
        {0, 110.592, 85, "a third of the way: 255/3"},
        {-36.864, 73.728, 170, "two thirds of the way"},
        {26.864, 56.864, 85, "10 of 30 above the lower end"},
        {0, 72, 131, "36,864/72·255 = 130,56"},
        {40, 50, 0, "below the range: clamped to black"},
        {10, 30, 255, "above the range: clamped to white"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedRange(s, c.lo, c.hi);
        Get_Image_Slice(ws, s);
        EXPECT_NEAR(S(s).MFA.data[5].t, 36.864, 1e-12);
        EXPECT_EQ(S(s).Texture.at(1, 1), Grey(c.grey));
        EXPECT_EQ(S(s).Texture.at(2, 1), Grey(c.grey));
        EXPECT_EQ(S(s).range_min, c.lo) << "a fixed range stays as set";
        EXPECT_EQ(S(s).range_max, c.hi);
    }
}

TEST_F(SliceTest, BinaryPlotAndOpacity) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    Settings(s, 2, 5, 1, 10); // contour rendering does not touch the binary plot
    FixedRange(s, -5, 3);
    S(s).opacity = 0.5; // alpha round(127.5) = 128
    Get_Image_Slice(ws, s);
    const std::vector<TPoint3D> b = Expected(s, 1);
    int inside = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const bool in = -5 <= b[i].Z && b[i].Z <= 3;
        inside += in;
        EXPECT_EQ(S(s).Texture.pixels[i], in ? 0x80FFFFFFu : 0x80000000u) << i;
    }
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, 12);
    // A fixed range stays as set; the preview range follows the values.
    EXPECT_EQ(S(s).range_min, -5);
    EXPECT_EQ(S(s).range_max, 3);
    EXPECT_LT(S(s).range_min_preview, -5);
}

TEST_F(SliceTest, ContourBandsByRemainder) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    // Bz over the range −10 … 30 gives these grey levels (unclamped), by hand:
    //   row 0: 90 113 113 90   row 1: 88 252 252 88   row 2: 33 −88 −88 33
    // A level is white when its remainder (truncating, with the level's sign) is at most 1:
    //   period 10: 90 → 0, 113 → 3, 88 → 8, 252 → 2, 33 → 3, −88 → −8
    //   period 3:  90 → 0, 113 → 2, 88 → 1, 252 → 0, 33 → 0, −88 → −1
    //   period 1 (also what a period of 0 becomes): every remainder is 0
    constexpr bool W = true, B = false;
    struct Case {
        double value;
        std::int32_t period; // what the period is after the image
        bool white[12];
    };
    const Case cases[] = {
        {10, 10, {W, B, B, W, B, B, B, B, B, W, W, B}},
        {3, 3, {W, B, B, W, W, W, W, W, W, W, W, W}},
        {0, 1, {W, W, W, W, W, W, W, W, W, W, W, W}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Settings(s, 1, 5, 1, c.value);
        FixedRange(s, -10, 30);
        Get_Image_Slice(ws, s);
        EXPECT_EQ(S(s).rendertype_value, c.period);
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(S(s).Texture.pixels[i], c.white[i] ? 0xFFFFFFFFu : 0xFF000000u) << i;
    }
    // Levels 0, 1, 10, 11, 20, 21 are white with period 10, all others black.
    Settings(s, 1, 5, 1, 10);
    const std::int64_t levels[] = {0, 1, 2, 9, 10, 11, 12, 20, 21, 22, 255};
    const bool white[] = {true, true, false, false, true, true, false, true, true, false, false};
    for (std::size_t k = 0; k < std::size(levels); ++k) {
        // Put the value of one sample exactly on a grey level: t = lo + g/255·span.
        const double bz = Expected(s, 1)[0].Z;
        FixedRange(s, bz - static_cast<double>(levels[k]) / 255.0, bz - levels[k] / 255.0 + 1);
        Get_Image_Slice(ws, s);
        EXPECT_EQ(S(s).Texture.pixels[0], white[k] ? 0xFFFFFFFFu : 0xFF000000u) << levels[k];
    }
}

TEST_F(SliceTest, TemporalChangeStartsFromZeroHistory) {
    const int w = AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    struct Step {
        double current;
        double factor; // t = factor · |c(1 A)|
    };
    for (int collection : {0, 5}) {
        SCOPED_TRACE(collection);
        BuildSliceGrid(ws, s); // a new grid starts the history again
        Settings(s, 3, collection);
        const Step steps[] = {{1, 1}, {3, 2}, {3, 0}, {-1, collection == 5 ? 4.0 : 2.0}};
        for (const Step& st : steps) {
            Current(w) = st.current;
            Get_Image_Slice(ws, s);
            const std::vector<TPoint3D> b = Expected(s, 1);
            for (std::size_t i = 0; i < b.size(); ++i) {
                const double c = collection == 0 ? Length(b[i]) : b[i].Z;
                ExpectClose(S(s).MFA.data[i].t, st.factor * std::abs(c), "t");
            }
        }
    }
    // Another plot type discards the history; coming back shows the full value again.
    Settings(s, 0, 0);
    Get_Image_Slice(ws, s);
    EXPECT_TRUE(S(s).datafield.empty());
    Settings(s, 3, 0);
    Get_Image_Slice(ws, s);
    ExpectClose(S(s).MFA.data[5].t, Length(Expected(s, -1)[5]), "after switching back");
}

TEST_F(SliceTest, SpatialChangeToTheNeighbours) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    for (int collection : {0, 3, 4, 5}) {
        SCOPED_TRACE(collection);
        Settings(s, 4, collection);
        Get_Image_Slice(ws, s);
        const std::vector<TPoint3D> b = Expected(s, 1);
        for (std::size_t i = 0; i < 12; ++i) {
            const std::size_t j = i % 4, k = i / 4;
            double t = 0;
            if (j < 3 && k < 2) {
                const double right = Distance(b[i + 1], b[i]), below = Distance(b[i + 4], b[i]);
                t = collection == 0   ? right + below
                    : collection == 3 ? right
                    : collection == 5 ? below
                                      : 0;
            }
            ExpectClose(S(s).MFA.data[i].t, t, "t " + std::to_string(i));
        }
    }
}

TEST_F(SliceTest, PhaseComparesWithThePreviousDirection) {
    const int w = AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    Settings(s, 5, 0);
    const double expected_t[] = {0, 1, -1};
    const double currents[] = {1, 2, -1};
    for (int k = 0; k < 3; ++k) {
        Current(w) = currents[k];
        Get_Image_Slice(ws, s);
        for (const TMFAelement& e : S(s).MFA.data) {
            ExpectClose(e.t, expected_t[k], "image " + std::to_string(k));
            ExpectClose(Length(e.dir), 1, "unit direction");
        }
    }
    // Direction cosines for the component types.
    Settings(s, 5, 4);
    Get_Image_Slice(ws, s);
    const std::vector<TPoint3D> b = Expected(s, -1);
    for (std::size_t i = 0; i < b.size(); ++i)
        ExpectClose(S(s).MFA.data[i].t, b[i].Y / Length(b[i]), "cos y");
}

TEST_F(SliceTest, RotationAccumulatesChangeAndMean) {
    const int w = AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    struct Step {
        double current;
        double factor; // t = ln(factor · |B(1 A)|) over the kept components
        std::int32_t dummy;
    };
    for (int collection : {0, 4}) {
        SCOPED_TRACE(collection);
        BuildSliceGrid(ws, s);
        Settings(s, 6, collection);
        // 1st: mean B, change |B|. 2nd at 3 A: mean 2B, change |B| + 2|B|. 3rd at -1 A:
        // mean (2·2B - B)/3 = B, change 3|B| + (|3B| - |-B|); a reversal of the field
        // alone changes no magnitude.
        const Step steps[] = {{1, 2, 1}, {3, 5, 2}, {-1, 6, 3}};
        for (const Step& st : steps) {
            Current(w) = st.current;
            Get_Image_Slice(ws, s);
            EXPECT_EQ(S(s).dummy, st.dummy);
            const std::vector<TPoint3D> b = Expected(s, 1);
            for (std::size_t i = 0; i < b.size(); ++i) {
                TPoint3D kept = b[i];
                if (collection == 4) kept.Y = 0;
                ExpectClose(S(s).MFA.data[i].t, std::log(st.factor * Length(kept)), "t");
            }
        }
        // "reset" restarts the mean and the count: at 3 A, mean 3B and change 3|B|.
        ResetSlice(ws, s);
        EXPECT_EQ(S(s).dummy, 0);
        Current(w) = 3;
        Get_Image_Slice(ws, s);
        EXPECT_EQ(S(s).dummy, 1);
        const std::vector<TPoint3D> b = Expected(s, 1);
        TPoint3D kept = b[7];
        if (collection == 4) kept.Y = 0;
        ExpectClose(S(s).MFA.data[7].t, std::log(6 * Length(kept)), "after reset");
    }
}

TEST_F(SliceTest, HoldModesKeepTheExtremePixelOverUpdates) {
    const int w = AddConductor(ws, "Wire 1 2");
    const int plain = SmallSlice(), hold_max = SmallSlice(), hold_min = SmallSlice();
    Settings(hold_max, 0, 1);
    Settings(hold_min, 0, 2);
    for (int s : {plain, hold_max, hold_min}) FixedRange(s, 0, 20);
    const double currents[] = {1, 0.4, 2, 0.1, 1.5};
    std::vector<std::uint32_t> high(12, 0), low(12, 0xFFFFFFFF);
    for (double c : currents) {
        Current(w) = c;
        for (int s : {plain, hold_max, hold_min}) Get_Image_Slice(ws, s);
        for (std::size_t i = 0; i < 12; ++i) {
            high[i] = std::max(high[i], S(plain).Texture.pixels[i]);
            low[i] = std::min(low[i], S(plain).Texture.pixels[i]);
        }
        EXPECT_EQ(S(hold_max).Texture.pixels, high) << c;
        EXPECT_EQ(S(hold_min).Texture.pixels, low) << c;
    }
    EXPECT_NE(high, low);

    // "reset" starts the held images again: transparent black and opaque white.
    ResetSlice(ws, hold_max);
    ResetSlice(ws, hold_min);
    EXPECT_EQ(S(hold_max).Texture.pixels, std::vector<std::uint32_t>(12, 0));
    EXPECT_EQ(S(hold_min).Texture.pixels, std::vector<std::uint32_t>(12, 0xFFFFFFFF));
    Current(w) = 0.7;
    for (int s : {plain, hold_max, hold_min}) Get_Image_Slice(ws, s);
    EXPECT_EQ(S(hold_max).Texture.pixels, S(plain).Texture.pixels);
    EXPECT_EQ(S(hold_min).Texture.pixels, S(plain).Texture.pixels);

    // A size change restarts them too.
    Current(w) = 0.2;
    for (int s : {plain, hold_max}) {
        SetSliceSize(ws, s, 2, 2);
        Get_Image_Slice(ws, s);
    }
    EXPECT_EQ(S(hold_max).Texture, S(plain).Texture);
}

TEST_F(SliceTest, CentreLineAndFieldPreviewGraph) {
    const int w = AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    const int other = SmallSlice();
    SetSliceShow1D(ws, other, true);
    SetSliceShowLine(ws, other, true);
    SetSliceShow1D(ws, s, true);
    SetSliceShowLine(ws, s, true);
    EXPECT_FALSE(S(other).show1D || S(other).showline);
    ws.settings.SR = 1000;

    Get_Image_Slice(ws, s);
    // Column 4 div 2 = 2 is marked yellow.
    for (std::int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(S(s).Texture.at(2, y), 0xFFFFFF00u);
        EXPECT_NE(S(s).Texture.at(1, y), 0xFFFFFF00u);
    }
    const double dx = 10.0 / 3;
    const std::vector<double> t = Values(s);
    const std::vector<double> column = {t[2], t[6], t[10]};
    const auto& series = S(s).preview;
    EXPECT_EQ(series[0].title, "B-Field");
    EXPECT_EQ(series[0].y, column);
    ASSERT_EQ(series[0].x.size(), 3u);
    EXPECT_EQ(series[0].x[2], 2 * dx);
    EXPECT_EQ(series[1].title, "dB/dr");
    ASSERT_EQ(series[1].y.size(), 2u);
    EXPECT_EQ(series[1].x[0], dx);
    EXPECT_DOUBLE_EQ(series[1].y[1], std::abs(column[1] - column[2]) / dx);
    // The first image compares with a zero history.
    EXPECT_EQ(series[2].title, "dB/dt");
    EXPECT_EQ(series[2].y, (std::vector<double>{-column[1] * 1000, -column[2] * 1000}));
    // The series go to the field preview with their x in mm, replacing what it showed;
    // the graph window gets nothing.
    EXPECT_TRUE(host.plots.empty());
    ASSERT_EQ(host.field_previews.size(), 1u);
    ASSERT_EQ(host.field_previews[0].size(), 3u);
    EXPECT_EQ(host.field_previews[0][0].title, "B-Field");
    EXPECT_EQ(host.field_previews[0][0].x, (std::vector<double>{0, dx, 2 * dx}));
    EXPECT_EQ(host.field_previews[0][2].y, series[2].y);

    Current(w) = 2;
    Get_Image_Slice(ws, s);
    // The history holds the first image's column.
    EXPECT_DOUBLE_EQ(S(s).preview[2].y[0], (column[1] - 2 * column[1]) * 1000);
    ASSERT_EQ(host.field_previews.size(), 2u);
    EXPECT_EQ(host.field_previews[1][0].y.size(), 3u) << "a new image replaces the series";

    // With "show bmp-data" the graph shows the pixel words and has no dB/dt series.
    Get_Image_Slice(ws, s, true);
    // Pixel (2, 0) before the centre line painted it: |B| at grey 29 of the auto range,
    // whatever the current (as in ComponentsAndAutoRangeSpanTheGreyRamp).
    EXPECT_EQ(S(s).preview[0].y[0], static_cast<double>(Grey(29)));
    EXPECT_TRUE(S(s).preview[2].y.empty());
    ASSERT_EQ(host.field_previews.size(), 3u);
    EXPECT_EQ(host.field_previews[2][1].title, "dB/dr");
    EXPECT_TRUE(host.field_previews[2][2].y.empty());
}

TEST_F(SliceTest, ResetImageAndResetSlice) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    Reset_Image(ws, s, 0x12345678);
    EXPECT_EQ(S(s).Texture, ArgbBitmap(4, 3, 0x12345678));

    Settings(s, 3, 0);
    S(s).show1D = true;
    Get_Image_Slice(ws, s);
    ASSERT_EQ(S(s).datafield.size(), 12u);
    ASSERT_EQ(S(s).datafield2.size(), 3u);
    const int repaints = host.repaints;
    ResetSlice(ws, s);
    EXPECT_EQ(host.repaints, repaints + 1);
    EXPECT_EQ(S(s).range_min, 1e99);
    EXPECT_EQ(S(s).range_max, -1e99);
    EXPECT_EQ(S(s).range_min_preview, 1e99);
    EXPECT_EQ(S(s).range_max_preview, -1e99);
    EXPECT_EQ(S(s).datafield, std::vector<double>(12, 0.0));
    EXPECT_EQ(S(s).datafield2, std::vector<double>(3, 0.0));
    // Not a hold mode: the texture stays.
    EXPECT_EQ(S(s).Texture.width, 4);

    // With a fixed range only the preview range restarts; the tick does its own repaint.
    FixedRange(s, 1, 2);
    ws.tick.running = true;
    ResetSlice(ws, s);
    EXPECT_EQ(S(s).range_min, 1);
    EXPECT_EQ(host.repaints, repaints + 1);
}

TEST_F(SliceTest, FieldCopyWithExtremes) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    const TField f = SliceToField(ws, s, 3);
    EXPECT_EQ(f.sx, 4);
    EXPECT_EQ(f.sy, 3);
    ASSERT_EQ(f.data.rows(), 3u);
    ASSERT_EQ(f.data.cols(), 4u);
    const std::vector<TPoint3D> b = Expected(s, 1);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j) ExpectClose(f.data[i][j], b[i * 4 + j].Z, "Bz");
    // Bz is largest just below the wire (row 1, y = -1.33) and smallest above it
    // (row 2, y = 2), both in the column nearest x = -1.
    EXPECT_EQ(f.maxcoords.x, 1);
    EXPECT_EQ(f.maxcoords.y, 1);
    EXPECT_EQ(f.mincoords.x, 1);
    EXPECT_EQ(f.mincoords.y, 2);
    ExpectClose(f.max, b[5].Z, "max");
    ExpectClose(f.min, b[9].Z, "min");

    const TField m = SliceToField(ws, s, 0);
    ExpectClose(m.data[2][3], Length(b[11]), "abs");
    EXPECT_EQ(SliceToField(ws, s, 1).max, 0); // Bx is 0
    EXPECT_THROW(SliceToField(ws, s, 4), InputError);

    // A placement change since the last image is taken into account.
    SetSlicePlacement(ws, s, {.tz = 5});
    const TField moved = SliceToField(ws, s, 0);
    ExpectClose(moved.data[0][0], Length(WireB(S(s).MFA.data[0].pos, 1)), "moved");
    EXPECT_EQ(S(s).MFA.data[0].pos.Z, 5);
    EXPECT_FALSE(S(s).MFA.changed);
}

TEST_F(SliceTest, SampleSetFollowsChangeMarks) {
    const int w = AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    Get_Image_Slice(ws, s);
    EXPECT_FALSE(S(s).MFA.changed);
    // Only a current: recombined, nothing marked.
    Current(w) = 4;
    Get_Image_Slice(ws, s);
    ExpectClose(S(s).MFA.data[3].dir.Y, WireB(S(s).MFA.data[3].pos, 4).Y, "4 A");
    // A new conductor marks every sample set; the next image includes it.
    AddConductor(ws, "Wire 1 2");
    EXPECT_TRUE(S(s).MFA.changed);
    Get_Image_Slice(ws, s);
    ExpectClose(S(s).MFA.data[3].dir.Y, WireB(S(s).MFA.data[3].pos, 5).Y, "4 A + 1 A");
    // Serial and parallel evaluation give the same image.
    const ArgbBitmap parallel = S(s).Texture;
    ws.settings.MT_useV2 = false;
    S(s).MFA.changed = true;
    Get_Image_Slice(ws, s);
    EXPECT_EQ(S(s).Texture, parallel);
    // No slice selected: nothing happens.
    Get_Image_Slice(ws, -1);
    Get_Image_Slice(ws, 7);
    RefreshSliceImage(ws, 7);
}

TEST_F(SliceTest, RefreshShowsThePrecalculationNoteOnlyWhenStale) {
    AddConductor(ws, "Wire 1 2");
    SmallSlice();
    const int s = SmallSlice();
    RefreshSliceImage(ws, s);
    ASSERT_EQ(host.progress.size(), 2u);
    EXPECT_TRUE(host.progress[0].show);
    EXPECT_EQ(host.progress[0].title, "pre-calculation");
    EXPECT_EQ(host.progress[0].text, "slice [1]");
    EXPECT_FALSE(host.progress[1].show);
    RefreshSliceImage(ws, s);
    EXPECT_EQ(host.progress.size(), 2u);
}

TEST_F(SliceTest, PanelSettingsAndSize) {
    const int s = AddSlice(ws);
    AcceptSliceSettings(ws, s,
                        {.plottype = 6,
                         .collectiontype = 5,
                         .rendertype = 1,
                         .rendertype_value = 2.5,
                         .range_min = 7,
                         .range_max = 8});
    EXPECT_EQ(S(s).plottype, 6);
    EXPECT_EQ(S(s).collectiontype, 5);
    EXPECT_EQ(S(s).rendertype, 1);
    EXPECT_EQ(S(s).rendertype_value, 2); // rounded half to even
    EXPECT_EQ(S(s).range_min, 0);
    EXPECT_EQ(S(s).range_max, 0.001);
    AcceptSliceSettings(ws, s, {.range_auto = false, .range_min = 7, .range_max = 8});
    EXPECT_EQ(S(s).range_min, 7);
    EXPECT_EQ(S(s).range_max, 8);
    EXPECT_FALSE(S(s).range_auto);
    EXPECT_THROW(AcceptSliceSettings(ws, s, {.plottype = 7, .range_max = 0}), InputError);
    EXPECT_THROW(AcceptSliceSettings(ws, s, {.collectiontype = 6, .range_max = 0}), InputError);
    EXPECT_THROW(AcceptSliceSettings(ws, s, {.rendertype = 2, .range_max = 0}), InputError);

    SetSliceSize(ws, s, 2.4, 3.6);
    EXPECT_EQ(S(s).sizeX, 2);
    EXPECT_EQ(S(s).sizeY, 4);
    EXPECT_EQ(S(s).MFA.data.size(), 8u);
    EXPECT_NEAR(S(s).MFA.data[1].pos.X, -5 + 11.0 / 2, 1e-12);
    EXPECT_NEAR(S(s).MFA.data[2].pos.Y, -5 + 11.0 / 4, 1e-12); // row 1: rows divide by sizeY
    EXPECT_THROW(SetSliceSize(ws, s, 0, 5), InputError);
    EXPECT_THROW(SetSliceSize(ws, s, 5, 4097), InputError);
    EXPECT_EQ(S(s).sizeX, 2);
}

TEST_F(SliceTest, DeletingAndListTexts) {
    for (int i = 0; i < 4; ++i) AddSlice(ws);
    DeleteSlice(ws, 9);
    DeleteSlice(ws, -1);
    EXPECT_EQ(ws.slices.size(), 4u);

    host.answers = {false, true};
    const int selected[] = {0, 2};
    EXPECT_FALSE(DeleteSlicesAsked(ws, selected));
    EXPECT_EQ(ws.slices.size(), 4u);
    EXPECT_TRUE(DeleteSlicesAsked(ws, selected));
    ASSERT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(host.questions[1], "Delete 2 slices(s)?");
    ASSERT_EQ(ws.slices.size(), 2u);
    EXPECT_EQ(S(0).name, "slice1");
    EXPECT_EQ(S(1).name, "slice3");

    S(1).autoupdate = true;
    const SliceListEntry e = SliceListCaption(ws, 1);
    EXPECT_EQ(e.text, "[1] slice3");
    EXPECT_EQ(e.detail, "auto");
    EXPECT_EQ(e.colour, 0xFF00FFFFu);
    S(0).isVisible = false;
    EXPECT_EQ(SliceListCaption(ws, 0).detail, "");
    EXPECT_EQ(SliceListCaption(ws, 0).colour, 0xFF000000u);

    S(0).range_min_preview = 0.04;
    S(0).range_max_preview = 1234.56;
    EXPECT_EQ(SliceRangeLabel(S(0)), "min: 0,0 µT | max: 1234,6 µT");

    host.answers = {true};
    EXPECT_TRUE(DeleteAllSlicesAsked(ws));
    EXPECT_EQ(host.questions.back(), "Delete all Slices?");
    EXPECT_TRUE(ws.slices.empty());
    EXPECT_FALSE(DeleteAllSlicesAsked(ws));
    EXPECT_EQ(host.questions.size(), 3u);
}

ArgbBitmap ReadPng(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    ArgbBitmap out(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height));
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = std::uint32_t{rgba[4 * i + 3]} << 24 | std::uint32_t{rgba[4 * i]} << 16 |
                        std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2];
    return out;
}

class SliceFilesTest : public SliceTest {
protected:
    test::TempFolder folder{"slice"};
    const fs::path& dir = folder.path();
    void SetUp() override { ws.folders.project = folder / "project/"; }
};

TEST_F(SliceFilesTest, SaveNowWritesPngAndFieldFile) {
    AddConductor(ws, "Wire 1 2");
    const int s = SmallSlice();
    ws.SampleCounter = 42;
    EXPECT_EQ(SliceImageFileName(ws, s, ".PNG"), ws.folders.project + "sliceslice0_0000042.PNG");

    Get_Image_Slice(ws, s);
    const std::string png = SaveSliceNow(ws, s, SliceSaveKind::Png);
    EXPECT_EQ(png, ws.folders.project + "sliceslice0_0000042.PNG");
    EXPECT_EQ(ReadPng(png), S(s).Texture);

    const std::string field = SaveSliceNow(ws, s, SliceSaveKind::Field2D);
    EXPECT_EQ(field, ws.folders.project + "sliceslice0_0000042.2df");
    EXPECT_EQ(fs::file_size(field), 32u + 8u * 12u);
    const TField back = ReadField(field);
    EXPECT_EQ(back.sx, 4);
    EXPECT_EQ(back.sy, 3);
    ExpectClose(back.data[1][2], Length(WireB(S(s).MFA.data[6].pos, 1)), "abs B");

    // A slice that never made an image has nothing to encode.
    const int fresh = AddSlice(ws);
    EXPECT_THROW(
        {
            try {
                SaveSliceNow(ws, fresh, SliceSaveKind::Png);
            } catch (const OrbError& e) {
                EXPECT_STREQ(e.what(), "Error saving Bitmap to [.PNG]");
                throw;
            }
        },
        OrbError);
}

TEST_F(SliceFilesTest, CommandBuildsPlacesAndWrites) {
    std::ostringstream out, err;
    const std::string png = (dir / "pair.png").string(), field = (dir / "pair.2df").string();
    const std::vector<std::string> args = {"--conductor",
                                           "Wire 1 2",
                                           "--current",
                                           "2",
                                           "--conductor",
                                           "Wire 1 2",
                                           "--conductor-place",
                                           "0 0 3 0 0 0 1 1 1",
                                           "--current",
                                           "-0,5",
                                           "--place",
                                           "0 0 1 0 0 0 1 1 1",
                                           "--size",
                                           "5",
                                           "--plot",
                                           "0",
                                           "--collection",
                                           "5",
                                           "--png",
                                           png,
                                           "--2df",
                                           field};
    ASSERT_EQ(RunSliceCommand(ws, args, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("written: " + png), std::string::npos);
    EXPECT_NE(out.str().find("min: "), std::string::npos);
    ASSERT_EQ(ws.conductors.size(), 2u);
    EXPECT_EQ(Current(0), 2);
    EXPECT_EQ(Current(1), -0.5);
    EXPECT_EQ(ws.conductors[1]._3DData.tz, 3);
    ASSERT_EQ(ws.slices.size(), 1u);
    EXPECT_EQ(S(0).sizeX, 5);
    EXPECT_EQ(ReadPng(png), S(0).Texture);
    // The second wire is placed 3 mm up: the samples (z = 1) lie 2 mm below it.
    const TMFAelement& e = S(0).MFA.data[7];
    TPoint3D below = e.pos;
    below.Z -= 3;
    ExpectClose(ReadField(field).data[1][2], Length(WireB(e.pos, 2) + WireB(below, -0.5)),
                "field of both wires");
}

TEST_F(SliceFilesTest, CommandRefusesWrongArguments) {
    const std::string png = (dir / "x.png").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"--png", png}, 2, "slice needs at least one --conductor"},
        {{"--conductor", "Wire 1 2"}, 2, "slice needs --png FILE"},
        {{"--current", "1", "--conductor", "Wire 1 2", "--png", png},
         2,
         "--current must follow a --conductor"},
        {{"--conductor", "Wire 1 2", "--place", "0 0 0", "--png", png},
         2,
         "--place takes 9 numbers in one argument"},
        {{"--conductor", "Wire 1 2", "--range", "0.5 1", "--png", png},
         2,
         "--range: '0.5' is not a number"},
        {{"--conductor", "Wire 1 2", "--size", "0", "--png", png}, 2, "--size must be 1"},
        {{"--conductor", "Wire 1 2", "--plot", "7", "--png", png}, 2, "--plot must be 0"},
        {{"--conductor", "Wire 1 2", "--png"}, 2, "--png needs a value"},
        {{"--conductor", "Wire 1 2", "--colour", "1", "--png", png},
         2,
         "unknown slice option --colour"},
        {{"--conductor", "Wire 1 2", "--png", (dir / "x.jpg").string()},
         1,
         "Error saving Bitmap to [.jpg]"},
    };
    for (const Case& c : cases) {
        RecordingHost h;
        Workspace w(h);
        std::ostringstream out, err;
        EXPECT_EQ(RunSliceCommand(w, c.args, out, err), c.status) << c.err;
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        if (c.status == 2) {
            EXPECT_NE(err.str().find("usage: orbweave-cli slice"), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(png));
}

} // namespace
