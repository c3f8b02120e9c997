/*
 * Checks the trajectory-image column builder step by step. PrepareTWIRun checks the upper-case
 * settings words against the series length and returns a run holding the trajectory, the pixel
 * each sample lands on, the fold signs and sizes, the harmonic mask and notes on clamped sample
 * ranges. TWIRawImage averages a series into a raw image along that trajectory and fills the
 * pixels no sample reached, FoldImage adds signed quarters, and TWIPostProcess crops, resamples or
 * transforms the image by type. TWIColumn turns a series and a run into the column, and one test
 * rebuilds its result from the steps called one by one. Refusals are matched on a part of the
 * error text that names the word.
 */
#include "systemmatrix/trajectory_image.h"

#include "core/array_ops.h"
#include "core/errors.h"
#include "core/text_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace orbweave;

namespace {

// Used for the expected trajectory weights and for the sines, cosines and phases of the test
// signals.
constexpr double kPi = std::numbers::pi;

// The settings words as the run hands them over: split at blanks, upper case.
std::vector<std::string> Words(const std::string& line) {
    return SplitText(line, " ", kTrimBoth, true, true);
}

// A small TWI line: 16 x 8 raw image, column image of the same size, trajectory of
// 13 Hz (y) and 97 Hz (x), samples 0 … 19999, no fill, fold or crop. Words appended start
// with word 27 (the derivation); the mask follows from word 28 on.
// Words:        imgX imgY sx sy crop x1 y1 x2 y2 mode rawX rawY f1 f2 dx dy from to fX fY foX foY
// s1 s2 s3 s4
const char* const kSmall = "4 4 16 8 0 0 0 0 0 0 16 8 13 97 0 0 0 19999 0 0 0 0 1 1 1 1";
// Matches the sample range 0 … 19999 in kSmall, so a run built from it uses the whole series and
// writes no notes.
constexpr std::int64_t kSmallN = 20000;
constexpr std::int32_t kSmallSR = 20000;

// The type is word 0, so index i in set replaces word i as the error texts number it. For example
// {3, "17"} replaces sx.
std::vector<std::string> SmallWords(const std::string& type,
                                    const std::vector<std::pair<int, std::string>>& set = {},
                                    const std::string& append = "") {
    std::vector<std::string> w = Words(type + " " + kSmall + " " + append);
    for (const auto& [i, v] : set) w[static_cast<std::size_t>(i)] = v;
    return w;
}

// Copies values in row-major order, the order in which the expected lists below are written.
TReal2DArray Image(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
    TReal2DArray a(rows, cols);
    std::copy(values.begin(), values.end(), a.data());
    return a;
}

// ---- Refusals ------------------------------------------------------------------------

struct RefusalCase {
    const char* what;
    std::vector<std::string> words;
    std::int64_t N;
    const char* message; // a part of the error text
};

// Each case must throw an InputError whose text contains the message. Any other exception escapes
// the catch and fails the test as well.
TEST(TrajectoryImage, RefusesUndefinedSettingsNamingTheWord) {
    std::vector<std::string> shortLine = SmallWords("TWI1");
    // Type plus 25 settings words is one word short of the minimum.
    shortLine.resize(26);
    // After word 27 the mask section is a formula list (word 28), six range words and an optional
    // k3rem (word 35). Seven words after the formula list are accepted elsewhere, but five are
    // refused, as are a bare formula list and a k3rem of 0.
    const RefusalCase cases[] = {
        {"26 words", shortLine, kSmallN, "at least 27 words"},
        {"not a TWI type", SmallWords("TWI4"), kSmallN, "not a trajectory-image type"},
        {"formula list alone", SmallWords("TWI1", {}, "0 X"), kSmallN, "word 28 (formula list)"},
        {"formula section of six words", SmallWords("TWI1", {}, "0 X 0 1 0 0 0"), kSmallN,
         "word 28"},
        {"mask formula not valid", SmallWords("TWI1", {}, "0 X;X/0 0 1 0 0 0 0"), kSmallN,
         "word 28 (formula list): formula not valid: X/0"},
        {"k3rem 0", SmallWords("TWI1", {}, "0 X 0 1 0 0 0 0 0"), kSmallN, "word 35 (k3rem)"},
        {"TWI3 mode 3", SmallWords("TWI3", {{10, "3"}}), kSmallN, "word 10 (mode): mode 3"},
        {"TWI3 mode 4", SmallWords("TWI3", {{10, "4"}}), kSmallN, "word 10 (mode)"},
        {"TWI2 window wider than the image", SmallWords("TWI2", {{3, "17"}}), kSmallN,
         "word 3 (sx)"},
        {"TWI3 window higher than the cropped image",
         SmallWords("TWI3", {{5, "1"}, {8, "15"}, {9, "3"}}), kSmallN, "word 4 (sy)"},
        {"crop right of the image", SmallWords("TWI1", {{5, "1"}, {8, "16"}, {9, "7"}}), kSmallN,
         "word 8 (x2)"},
        {"crop above the image", SmallWords("TWI1", {{5, "1"}, {7, "-1"}, {8, "3"}, {9, "7"}}),
         kSmallN, "word 7 (y1)"},
        {"crop with x2 before x1", SmallWords("TWI1", {{5, "1"}, {6, "5"}, {8, "4"}, {9, "7"}}),
         kSmallN, "word 8 (x2)"},
        {"crop inside the raw image but outside the folded one",
         SmallWords("TWI1", {{5, "1"}, {8, "8"}, {9, "7"}, {21, "1"}}), kSmallN, "word 8 (x2)"},
        {"last sample before the series", SmallWords("TWI1", {{18, "-1"}}), kSmallN,
         "word 18 (to)"},
        {"sx 0", SmallWords("TWI1", {{3, "0"}}), kSmallN, "word 3 (sx)"},
        // 16 x 8 scaled to 8 columns is 4 rows high: sy 8 would give no column.
        {"TWI1 sy off the image's proportions", SmallWords("TWI1", {{3, "8"}}), kSmallN,
         "word 4 (sy): the 16 x 8 image scaled to 8 columns is 4 rows high, not 8"},
        {"sy negative", SmallWords("TWI2", {{4, "-2"}}), kSmallN, "word 4 (sy)"},
        {"raw image 0 rows", SmallWords("TWI1", {{12, "0"}}), kSmallN, "word 12 (rawIMGy)"},
        {"fold of a one-pixel-wide image", SmallWords("TWI1", {{11, "1"}, {21, "1"}}), kSmallN,
         "word 21 (foldX)"},
        {"fold in y of a one-row image", SmallWords("TWI1", {{12, "1"}, {22, "1"}}), kSmallN,
         "word 22 (fy)"},
        {"no samples", SmallWords("TWI1", {{18, "0"}}), 0, "series length N must be at least 1"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Reaching the next line means PrepareTWIRun accepted the settings and returned a run,
        // which counts as a failure.
        try {
            PrepareTWIRun(c.words, c.N, kSmallSR);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A first sample before the series is raised to 0 and a last one beyond it lowered to
// the series' last sample; each change is said in a note naming the word, and the run
// places exactly the samples of the range 0 … N − 1.
TEST(TrajectoryImage, SampleRangeBeyondTheSeriesIsCutToItAndSaid) {
    // The exact range is the reference: it writes no notes, and its pixel list and column are what
    // every clamped run below must reproduce.
    const TWIRun whole =
        PrepareTWIRun(SmallWords("TWI1", {{17, "0"}, {18, "19999"}}), kSmallN, kSmallSR);
    EXPECT_TRUE(whole.notes.empty());
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> notes;
    };
    // The third case uses the 32-bit extremes, which are clamped and reported with their values
    // exactly like the small overshoots.
    const Case cases[] = {
        {"-5",
         "19999",
         {"TWI1 word 17 (from): the first sample -5 lies before the series; sample 0 is the "
          "first"}},
        {"0",
         "25000",
         {"TWI1 word 18 (to): the last sample 25000 lies beyond the series of 20000 samples "
          "(0 … 19999); sample 19999 is the last"}},
        {"-2147483648",
         "2147483647",
         {"TWI1 word 17 (from): the first sample -2147483648 lies before the series; sample 0 "
          "is the first",
          "TWI1 word 18 (to): the last sample 2147483647 lies beyond the series of 20000 "
          "samples (0 … 19999); sample 19999 is the last"}},
    };
    // A fixed-seed random series makes the two columns differ wherever the placed samples differ,
    // which a constant series would hide.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    TReal1DArray series(kSmallN);
    for (double& v : series) v = value(random);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        const TWIRun run =
            PrepareTWIRun(SmallWords("TWI1", {{17, c.from}, {18, c.to}}), kSmallN, kSmallSR);
        EXPECT_EQ(run.notes, c.notes);
        EXPECT_EQ(run.first, 0);
        EXPECT_EQ(run.last, kSmallN - 1);
        EXPECT_EQ(run.pixel, whole.pixel);
        EXPECT_EQ(TWIColumn(series, run), TWIColumn(series, whole));
    }
}

TEST(TrajectoryImage, NumberWordsNameTheWordAndSeriesMustFitTheRun) {
    try {
        // A dot decimal in f1 is a ConversionError naming word 13. Comma decimals such as "-0,5"
        // below are accepted.
        PrepareTWIRun(SmallWords("TWI1", {{13, "0.5"}}), kSmallN, kSmallSR);
        ADD_FAILURE() << "accepted";
    } catch (const ConversionError& e) {
        EXPECT_NE(
            std::string(e.what()).find("word 13 (f1): '0.5' is not a valid floating point value"),
            std::string::npos)
            << e.what();
    }
    const TWIRun run = PrepareTWIRun(SmallWords("TWI1"), kSmallN, kSmallSR);
    // The series length is checked when the column is built: a series one sample shorter than the
    // run's N is refused there.
    EXPECT_THROW(TWIColumn(TReal1DArray(kSmallN - 1), run), InputError);
}

// ---- Trajectory and raw image ----------------------------------------------------------

TEST(TrajectoryImage, TrajectoryStartsAtTheGivenIndexAndKeepsTheSignOfItsOffset) {
    // x steps by f2/SR = 0,3 from t = 1; y by 0,1 from an offset of -0,5.
    const std::vector<TrajectoryPoint> traj = Calc_traj_ssm(4, 1, 100, 300, 0, -0.5, 1000);
    ASSERT_EQ(traj.size(), 4u);
    // x wraps to its fractional part (0.9 + 0.3 = 1.2 becomes 0.2), while y starts below zero and
    // keeps its negative sign instead of wrapping.
    const double wantX[] = {0.3, 0.6, 0.9, 0.2}, wantY[] = {-0.4, -0.3, -0.2, -0.1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(traj[i].x, wantX[i], 1e-12) << i;
        EXPECT_NEAR(traj[i].y, wantY[i], 1e-12) << i;
        // The weight is 1 / (|sin 2πx| + 1e-9). At x = 0.3, sin 0.6π ≈ 0.951 gives a weight of
        // about 1.05, and near x = 0 or 0.5 the weight becomes very large.
        EXPECT_NEAR(traj[i].w, 1 / (std::abs(std::sin(2 * kPi * wantX[i])) + 1e-9), 1e-9) << i;
    }
    // Negative positions fall outside the image and are dropped: nothing lands.
    const TWIRun run =
        PrepareTWIRun(SmallWords("TWI1", {{16, "-0,5"}, {13, "0"}}), kSmallN, kSmallSR);
    TReal2DArray image, count;
    TWIRawImage(TReal1DArray(kSmallN, 1.0), run, image, count);
    for (double v : image.flat()) EXPECT_EQ(v, 0);
    for (double v : count.flat()) EXPECT_EQ(v, 0);
}

// A series equal to the trajectory's x coordinate makes the raw image a ramp along x, the
// same in every row: pixel column c holds the mean of the x that round to c.
TEST(TrajectoryImage, SeriesOfTheXCoordinateGivesARampInX) {
    const TWIRun run = PrepareTWIRun(SmallWords("TWI1"), kSmallN, kSmallSR);
    TReal1DArray series(kSmallN);
    for (std::size_t i = 0; i < series.size(); ++i) series[i] = run.traj[i].x;
    const TReal1DArray column = TWIColumn(series, run);
    ASSERT_EQ(column.size(), 16u * 8u);
    for (std::size_t r = 0; r < 8; ++r)
        for (std::size_t c = 0; c < 16; ++c)
            EXPECT_NEAR(column[r * 16 + c], c / 15.0, 0.5 / 15.0) << "row " << r << " column " << c;
}

// image holds the pixel values and count the samples per pixel, where 0 marks an empty pixel.
// rowOrder chooses whether a pass runs along rows or down columns.
struct FillCase {
    const char* what;
    std::size_t rows, cols;
    std::vector<double> image, count;
    bool rowOrder;
    std::vector<double> want;
};

TEST(TrajectoryImage, FillPassesGiveEmptyPixelsTheMeanOfTheirFilledNeighbours) {
    // Neighbours are the eight surrounding pixels. In "row order", pixel (0,1) sees 0 and 6 and
    // gets 3, then (0,2) sees 3 and 6 and gets 4.5, then (1,0) sees 0 and 3 and gets 1.5, then
    // (1,1) sees 0, 3, 4.5, 1.5 and 6 and gets 3. Column order visits (1,0) first, which sees only
    // 0, so the results differ.
    const FillCase cases[] = {
        {"between two values", 1, 4, {0, 2, 0, 6}, {0, 1, 0, 1}, true, {2, 2, 4, 6}},
        // Later pixels of a pass see the ones filled before them, so the order matters.
        {"row order", 2, 3, {0, 0, 0, 0, 0, 6}, {1, 0, 0, 0, 0, 1}, true, {0, 3, 4.5, 1.5, 3, 6}},
        {"column order",
         2,
         3,
         {0, 0, 0, 0, 0, 6},
         {1, 0, 0, 0, 0, 1},
         false,
         {0, 2, 10.0 / 3, 0, 2, 6}},
        // The first pass only reaches the pixel before the value; passes repeat.
        {"repeated passes", 1, 4, {0, 0, 0, 8}, {0, 0, 0, 1}, true, {8, 8, 8, 8}},
        {"nothing landed", 2, 2, {0, 0, 0, 0}, {0, 0, 0, 0}, true, {0, 0, 0, 0}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.what);
        TReal2DArray image = Image(c.rows, c.cols, c.image), count = Image(c.rows, c.cols, c.count);
        FillEmptyPixels(image, count, c.rowOrder);
        for (std::size_t p = 0; p < c.want.size(); ++p) {
            EXPECT_NEAR(image.data()[p], c.want[p], 1e-12) << p;
            // Counts are checked only in cases whose image changes. "nothing landed" expects the
            // image to stay all zeros, so its counts are not examined.
            if (c.want != c.image) {
                EXPECT_GT(count.data()[p], 0) << p;
            }
        }
    }
}

TEST(TrajectoryImage, RawImageFillsEveryPixelThatSamplesMissed) {
    // Only every third sample lands (the rest leave the image): holes the fill closes.
    TWIRun run = PrepareTWIRun(SmallWords("TWI1", {{19, "1"}}), kSmallN, kSmallSR);
    for (std::size_t i = 0; i < run.pixel.size(); ++i)
        if (i % 3 != 0 || run.pixel[i] % 5 == 0) run.pixel[i] = -1;
    TReal2DArray image, count;
    TWIRun unfilled = run;
    // With fillX off, pixel 0 keeps both count and value at 0, which shows the hole that the fill
    // closes. Word 19 set to 1 turns the fill on in run.
    unfilled.fillX = false;
    TWIRawImage(TReal1DArray(kSmallN, 2.5), unfilled, image, count);
    EXPECT_EQ(count.data()[0], 0);
    EXPECT_EQ(image.data()[0], 0);
    // After the fill every pixel has a count. Since the series is constant, both the landed means
    // and the filled neighbour means are 2.5.
    TWIRawImage(TReal1DArray(kSmallN, 2.5), run, image, count);
    for (std::size_t p = 0; p < image.size(); ++p) {
        EXPECT_GT(count.data()[p], 0) << p;
        EXPECT_NEAR(image.data()[p], 2.5, 1e-12) << p;
    }
}

// ---- Fold ----------------------------------------------------------------------------

struct FoldCase {
    const char* what;
    std::size_t rows, cols;
    bool foldY;
    std::size_t hotRow, hotCol; // the one pixel of value 1
    std::size_t outRows, outCols;
    std::size_t wantRow, wantCol;
    double want; // at (wantRow, wantCol); every other pixel 0
};

TEST(TrajectoryImage, FoldAddsTheFourQuartersWithTheirSigns) {
    const std::int32_t sgn[4] = {1, -1, 1, -1};
    // Each folded pixel is the signed share of its part: a quarter of the value when folding in x
    // and y, a half when folding in x only, with the sign of that part taken from sgn. Sizes halve
    // in the folded directions (4 × 4 to 2 × 2, 3 × 4 to 3 × 2), an odd width of 5 gives 2
    // columns, and the middle column contributes nothing.
    const FoldCase cases[] = {
        {"x and y, first part", 4, 4, true, 1, 0, 2, 2, 1, 0, 0.25},
        {"x and y, second part (mirrored in x)", 4, 4, true, 0, 3, 2, 2, 0, 0, -0.25},
        {"x and y, third part (lower half, mirrored about the middle)", 4, 4, true, 2, 1, 2, 2, 0,
         0, 0.25},
        {"x and y, fourth part (lower half, shifted)", 4, 4, true, 3, 3, 2, 2, 1, 1, -0.25},
        {"x only", 3, 4, false, 2, 2, 3, 2, 2, 1, -0.5},
        {"odd width: column 4 onto column 0", 2, 5, false, 1, 4, 2, 2, 1, 0, -0.5},
        {"odd width: column 2 is dropped", 2, 5, false, 1, 2, 2, 2, 0, 0, 0},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        TReal2DArray a(c.rows, c.cols);
        a[c.hotRow][c.hotCol] = 1;
        const TReal2DArray f = FoldImage(a, c.foldY, sgn);
        ASSERT_EQ(f.rows(), c.outRows);
        ASSERT_EQ(f.cols(), c.outCols);
        for (std::size_t r = 0; r < f.rows(); ++r)
            for (std::size_t k = 0; k < f.cols(); ++k)
                EXPECT_EQ(f[r][k], r == c.wantRow && k == c.wantCol ? c.want : 0) << r << "," << k;
    }
}

// foldY alone folds in x and y; the column is the folded raw image.
TEST(TrajectoryImage, ColumnIsTheFoldedRawImage) {
    // sx 8 and sy 4 equal the folded 8 × 4 image, and there is no crop. Words 24 and 25 set two of
    // the fold signs to -1 instead of 1.
    const TWIRun run = PrepareTWIRun(
        SmallWords("TWI1", {{3, "8"}, {4, "4"}, {19, "1"}, {22, "1"}, {24, "-1"}, {25, "-1"}}),
        kSmallN, kSmallSR);
    EXPECT_EQ(run.foldedX, 8);
    EXPECT_EQ(run.foldedY, 4);
    TReal1DArray series(kSmallN);
    for (std::size_t i = 0; i < series.size(); ++i)
        series[i] = std::sin(0.001 * static_cast<double>(i)) + run.traj[i].x * run.traj[i].y;
    TReal2DArray image, count;
    TWIRawImage(series, run, image, count);
    const TReal1DArray want = Flatten2D(FoldImage(image, true, run.sgn));
    const TReal1DArray got = TWIColumn(series, run);
    ASSERT_EQ(got.size(), 32u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
}

// ---- Post-processing -------------------------------------------------------------------

TWIRun PostRun(int type, std::int32_t sx, std::int32_t sy, bool crop = false,
               std::vector<std::int32_t> rect = {0, 0, 0, 0}, std::int32_t mode = 0) {
    // Sets only the fields the post-processing cases vary and leaves the rest of the run at its
    // defaults.
    TWIRun run;
    run.type = type;
    run.sx = sx;
    run.sy = sy;
    run.do_crop = crop;
    run.x1 = rect[0];
    run.y1 = rect[1];
    run.x2 = rect[2];
    run.y2 = rect[3];
    run.mode = mode;
    return run;
}

TEST(TrajectoryImage, TWI1CropsAndResamples) {
    TReal2DArray a(4, 6);
    // Each cell holds 10 · row + column, so the output values name the cells they came from.
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 6; ++c) a[r][c] = 10.0 * r + c;
    // The crop bounds are inclusive: x 1 … 3 and y 2 … 3 keep cells 21 … 23 and 31 … 33, a 3 × 2
    // image that already matches sx and sy.
    EXPECT_EQ(TWIPostProcess(a, PostRun(1, 3, 2, true, {1, 2, 3, 3})),
              (TReal1DArray{21, 22, 23, 31, 32, 33}));
    // Resampling the 3 × 2 crop to 6 × 4 repeats each cell twice along x and each row twice.
    EXPECT_EQ(TWIPostProcess(a, PostRun(1, 6, 4, true, {1, 2, 3, 3})),
              (TReal1DArray{21, 21, 22, 22, 23, 23, 21, 21, 22, 22, 23, 23,
                            31, 31, 32, 32, 33, 33, 31, 31, 32, 32, 33, 33}));
    // A factor that is not whole: the same cells as the field scaler picks.
    TField field;
    field.data = a;
    field.sx = 6;
    field.sy = 4;
    EXPECT_EQ(TWIPostProcess(a, PostRun(1, 4, 3)),
              Flatten2D(Scale_field(field, 4.0 / 6, false).data));
    // Scaled to 4 columns the image has 3 rows, not 2: no column.
    EXPECT_TRUE(TWIPostProcess(a, PostRun(1, 4, 2)).empty());
    // A crop from x 4 to x 6 reaches past the last column index 5 and is refused.
    EXPECT_THROW(TWIPostProcess(a, PostRun(1, 3, 2, true, {4, 0, 6, 1})), InputError);
}

struct DCCase {
    // dcRow and dcCol are where the constant line must land after the shifted transform.
    std::size_t rows, cols, dcRow, dcCol;
};

// The forward shift stores out[k] = T[(k + L div 2) mod L]: the constant line lands at
// L − L div 2 (the middle for even lengths), a wave of one period one place after it.
TEST(TrajectoryImage, ShiftedTransformPutsTheConstantLineInTheMiddle) {
    // L − L div 2 gives row 6 − 3 = 3 and column 8 − 4 = 4 for 6 × 8, row 5 − 2 = 3 and column 7 −
    // 3 = 4 for 5 × 7, and row 0 and column 2 for 1 × 4.
    for (const DCCase& c : {DCCase{6, 8, 3, 4}, DCCase{5, 7, 3, 4}, DCCase{1, 4, 0, 2}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        for (int wave = 0; wave < 2; ++wave) {
            TComplex2DArray a(c.rows, c.cols);
            for (std::size_t r = 0; r < c.rows; ++r)
                for (std::size_t k = 0; k < c.cols; ++k) {
                    // wave 1 is one full period along each row, so its line sits one column right
                    // of the constant line.
                    const double phase = wave * 2 * kPi * static_cast<double>(k) / c.cols;
                    a[r][k] = {2 * std::cos(phase), 2 * std::sin(phase)};
                }
            FFT2DShift(a, false, true);
            for (std::size_t r = 0; r < c.rows; ++r)
                for (std::size_t k = 0; k < c.cols; ++k) {
                    const bool peak = r == c.dcRow && k == c.dcCol + static_cast<std::size_t>(wave);
                    // The forward transform is unscaled: a line of amplitude 2 sums to 2 · rows ·
                    // cols, for example 96 for 6 × 8.
                    EXPECT_NEAR(a[r][k].x, peak ? 2.0 * c.rows * c.cols : 0, 1e-9) << r << "," << k;
                    EXPECT_NEAR(a[r][k].y, 0, 1e-9) << r << "," << k;
                }
        }
    }
}

TEST(TrajectoryImage, TWI2OfAConstantImageHasItsEnergyInTheCentrePixel) {
    const TReal2DArray a(6, 8, 2.0);
    // A 3 x 3 window: its centre entry (4) is the fifth complex value, whose real part is
    // value 8 of the interleaved column cut to 9 values.
    const TReal1DArray column = TWIPostProcess(a, PostRun(2, 3, 3));
    ASSERT_EQ(column.size(), 9u);
    // 96 is 2 · 6 · 8, the unscaled sum of the constant image.
    for (std::size_t i = 0; i < column.size(); ++i)
        EXPECT_NEAR(column[i], i == 8 ? 96 : 0, 1e-9) << i;
}

TEST(TrajectoryImage, TWI3WithTheWholeWindowGivesTheImageBack) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> value(-3, 3);
    for (const auto& [rows, cols] : {std::pair<std::size_t, std::size_t>{6, 8}, {5, 7}}) {
        TReal2DArray a(rows, cols);
        for (double& v : a.flat()) v = value(gen);
        const auto sx = static_cast<std::int32_t>(cols), sy = static_cast<std::int32_t>(rows);
        // With the window equal to the whole image, mode 0 gives back the real image, mode 1 an
        // imaginary part of zero and mode 2 the magnitudes. Both even (6 × 8) and odd (5 × 7)
        // sizes are covered.
        const TReal1DArray re = TWIPostProcess(a, PostRun(3, sx, sy, false, {0, 0, 0, 0}, 0));
        const TReal1DArray im = TWIPostProcess(a, PostRun(3, sx, sy, false, {0, 0, 0, 0}, 1));
        const TReal1DArray mag = TWIPostProcess(a, PostRun(3, sx, sy, false, {0, 0, 0, 0}, 2));
        ASSERT_EQ(re.size(), rows * cols);
        for (std::size_t p = 0; p < a.size(); ++p) {
            EXPECT_NEAR(re[p], a.data()[p], 1e-12) << rows << "x" << cols << " " << p;
            EXPECT_NEAR(im[p], 0, 1e-12) << p;
            EXPECT_NEAR(mag[p], std::abs(a.data()[p]), 1e-12) << p;
        }
    }
}

// ---- Harmonic mask ---------------------------------------------------------------------

struct MaskCase {
    const char* what;
    std::int64_t N;
    std::string formulas;
    std::pair<std::int32_t, std::int32_t> x, y;
    std::vector<int> passing;
};

TEST(TrajectoryImage, MaskPassesTheLinesTheFormulasNameBelowHalfTheLength) {
    // Lines at or above N / 2 are never passed. For N = 20 that keeps 0 … 9 of X over -3 … 15. X;
    // 2·X + 1 over 0 … 3 gives 0 … 3 and 1, 3, 5, 7, each line once. X·10 + Y over x 0 … 1 and y 0
    // … 2 gives 0, 1, 2, 10, 11, 12.
    const MaskCase cases[] = {
        {"empty list: the lower half", 20, ";", {0, 0}, {0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"two formulas", 20, "X;2*X+1", {0, 3}, {0, 0}, {0, 1, 2, 3, 5, 7}},
        {"negative and upper-half lines dropped",
         20,
         "X",
         {-3, 15},
         {0, 0},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"two counters", 40, "X*10+Y", {0, 1}, {0, 2}, {0, 1, 2, 10, 11, 12}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TComplex1DArray mask = TWIHarmonicMask(c.N, c.formulas, c.x, c.y, {0, 0});
        ASSERT_EQ(mask.size(), static_cast<std::size_t>(c.N));
        std::vector<int> passing;
        for (std::size_t k = 0; k < mask.size(); ++k)
            if (mask[k].x != 0) passing.push_back(static_cast<int>(k));
        EXPECT_EQ(passing, c.passing);
    }
    // k3rem 3 removes 3, 6, 9, … even where a formula named them; line 0 stays.
    const TWIRun run =
        PrepareTWIRun(SmallWords("TWI1", {}, "0 X 0 10 0 0 0 0 3"), kSmallN, kSmallSR);
    std::vector<int> passing;
    for (std::size_t k = 0; k < run.filtercomp.size(); ++k)
        if (run.filtercomp[k].x != 0) passing.push_back(static_cast<int>(k));
    EXPECT_EQ(passing, (std::vector<int>{0, 1, 2, 4, 5, 7, 8, 10}));
}

// Two sines, the mask keeping only the first: the image is the first sine's image.
TEST(TrajectoryImage, MaskedSeriesGivesTheImageOfTheKeptLine) {
    constexpr std::int64_t N = 4000;
    const std::string settings = "4 4 16 8 0 0 0 0 0 0 16 8 13 97 0 0 0 3999 1 1 0 0 1 1 1 1";
    const TWIRun plain = PrepareTWIRun(Words("TWI1 " + settings), N, 4000);
    const TWIRun masked = PrepareTWIRun(Words("TWI1 " + settings + " 0 40 0 0 0 0 0 0"), N, 4000);
    TReal1DArray kept(N), both(N);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i] = std::sin(2 * kPi * 40 * static_cast<double>(i) / N);
        both[i] = kept[i] + 0.7 * std::sin(2 * kPi * 130 * static_cast<double>(i) / N);
    }
    const TReal1DArray want = TWIColumn(kept, plain);
    const TReal1DArray unmasked = TWIColumn(both, plain);
    const TReal1DArray got = TWIColumn(both, masked);
    ASSERT_EQ(got.size(), want.size());
    double difference = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // With the second sine masked out, the column matches the single-sine column to rounding.
        EXPECT_NEAR(got[i], want[i], 1e-9) << i;
        difference = std::max(difference, std::abs(unmasked[i] - want[i]));
    }
    EXPECT_GT(difference, 0.1); // without the mask the second sine shows
}

// ---- The example line ------------------------------------------------------------------

TEST(TrajectoryImage, ExampleLineGivesSixtyByEightyValues) {
    const std::string example =
        "75 35 60 80 1 19 0 138 159 0 320 320 60 2420 0,25 0,25 10 124990 1 "
        "0 1 1 1 -1 1 -1 2";
    constexpr std::int64_t N = 125000;
    TReal1DArray series(N);
    // The cosine runs at 2420 Hz for the rate of 1 000 000 passed below, the trajectory's f2 (word
    // 14), and the sine makes 7 cycles over the record.
    for (std::size_t i = 0; i < series.size(); ++i)
        series[i] = std::sin(2 * kPi * 7 * static_cast<double>(i) / N) +
                    std::cos(2 * kPi * 2420 * static_cast<double>(i) / 1000000);
    for (const char* type : {"TWI1", "TWI2", "TWI3"}) {
        SCOPED_TRACE(type);
        // The same 27 words serve all three types. No mask section follows derivation word 27, so
        // filtercomp stays empty, and folding in x and y halves the 320 × 320 raw image to 160 ×
        // 160.
        const TWIRun run = PrepareTWIRun(Words(std::string(type) + " " + example), N, 1000000);
        EXPECT_EQ(run.imgX, 75);
        EXPECT_EQ(run.imgY, 35);
        EXPECT_EQ(run.sx, 60);
        EXPECT_EQ(run.sy, 80);
        EXPECT_EQ(run.f1, 60);
        EXPECT_EQ(run.f2, 2420);
        EXPECT_EQ(run.foldedX, 160);
        EXPECT_EQ(run.foldedY, 160);
        EXPECT_EQ(run.derivation, 2);
        EXPECT_TRUE(run.filtercomp.empty());
        const TReal1DArray column = TWIColumn(series, run);
        // Every type must give sx · sy = 60 · 80 values, each finite and not all zero.
        ASSERT_EQ(column.size(), 60u * 80u);
        double largest = 0;
        for (double v : column) {
            ASSERT_TRUE(std::isfinite(v));
            largest = std::max(largest, std::abs(v));
        }
        EXPECT_GT(largest, 0);
    }
}

} // namespace
