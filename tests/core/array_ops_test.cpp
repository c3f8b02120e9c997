/*
 * Checks the volume, field and vector helpers against hand-worked results and against each other.
 * Small helpers build volumes from listed or seeded random values, read them back in storage
 * order, and compare two volumes by shape and raw bytes, so signed zeros and rounding differences
 * count. Each operation that takes a parallel flag is run both ways. The ArrayOpsParallel fixture
 * also changes the worker pool limit and puts it back afterwards, so later tests see the limit
 * they started with.
 */
#include "core/array_ops.h"
#include "core/errors.h"
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace orbweave {
namespace {

// Copies values in storage order, last index fastest; callers pass exactly n1*n2*n3 numbers so
// every element is set.
TReal3DArray VolumeOf(std::size_t n1, std::size_t n2, std::size_t n3,
                      const std::vector<double>& values) {
    TReal3DArray v(n1, n2, n3);
    std::copy(values.begin(), values.end(), v.data());
    return v;
}

// Storage order matches the order the cases list their values, so a whole volume compares with one
// EXPECT_EQ.
std::vector<double> ValuesOf(const TReal3DArray& v) {
    return {v.data(), v.data() + v.size()};
}

// A fixed seed makes every run see the same volume; drawing from [-3, 5) gives both signs and a
// nonzero range for Normalize.
TReal3DArray RandomVolume(std::size_t n1, std::size_t n2, std::size_t n3, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-3.0, 5.0);
    TReal3DArray v(n1, n2, n3);
    for (double& x : v.flat()) x = dist(gen);
    return v;
}

// memcmp compares bytes, so 0.0 and -0.0 differ here where operator== would call them equal; the
// shapes are checked first so the byte count fits both blocks.
bool SameBits(const TReal3DArray& a, const TReal3DArray& b) {
    return a.size1() == b.size1() && a.size2() == b.size2() && a.size3() == b.size3() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(ArrayOps, VolumeMinMax) {
    const TReal3DArray v = RandomVolume(3, 4, 5, 1);
    const auto [lo, hi] = std::minmax_element(v.data(), v.data() + v.size());
    // The expected extremes come from std::minmax_element over the flat block.
    const VolumeRange r = VolumeMinMax(v);
    EXPECT_EQ(r.min, *lo);
    EXPECT_EQ(r.max, *hi);

    // Among equal extremes the first counts, which decides the sign of a zero extreme
    // (elements 3 and 8 of the block, so a scan in strides of 8 sees them out of order).
    TReal3DArray z(1, 2, 9, 5.0);
    z[0][0][3] = 0.0;
    z[0][0][8] = -0.0;
    // The +0 at element 3 comes first and the -0 at element 8 ties with it, so the minimum keeps
    // the positive sign.
    EXPECT_FALSE(std::signbit(VolumeMinMax(z).min));
    z[0][0][3] = -0.0;
    z[0][0][8] = 0.0;
    EXPECT_TRUE(std::signbit(VolumeMinMax(z).min));
    // After filling with -5 the zeros become the maxima; z[0][1][8] is flat element 17 (1*9+8), so
    // the tie spans both rows.
    z.fill(-5.0);
    z[0][0][3] = -0.0;
    z[0][1][8] = 0.0;
    EXPECT_TRUE(std::signbit(VolumeMinMax(z).max));
    EXPECT_EQ(VolumeMinMax(z).min, -5.0);

    // An empty volume yields the sentinels 1e99 and -1e99, with min above max, so a caller must
    // check for this before using the pair as a range.
    const VolumeRange empty = VolumeMinMax(TReal3DArray());
    EXPECT_EQ(empty.min, 1e99);
    EXPECT_EQ(empty.max, -1e99);
}

TEST(ArrayOps, NormalizeMapsOntoUnitRange) {
    struct Case {
        std::string name;
        std::vector<double> in;
        bool includeZero;
        std::vector<double> out;
    };
    // Values map to (x - min) / (max - min). With include zero a positive min is lowered to 0:
    // {2,4,6,8} uses range 8, so 2 gives 0.25. A constant volume has range 0 and gives zeros, but
    // with include zero the min drops to 0 and 3/3 gives ones.
    const std::vector<Case> cases = {
        {"plain", {2, 4, 6, 10}, false, {0, 0.25, 0.5, 1}},
        {"include zero lowers a positive min", {2, 4, 6, 8}, true, {0.25, 0.5, 0.75, 1}},
        {"include zero keeps a negative min", {-2, 0, 2, 6}, true, {0, 0.25, 0.5, 1}},
        {"constant volume gives zeros", {3, 3, 3, 3}, false, {0, 0, 0, 0}},
        {"constant with include zero gives ones", {3, 3, 3, 3}, true, {1, 1, 1, 1}},
        {"zero volume stays zero", {0, 0, 0, 0}, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (bool parallel : {false, true}) {
            SCOPED_TRACE(c.name + (parallel ? " parallel" : " serial"));
            // Shape 2x1x2 holds the four listed values in order.
            TReal3DArray v = VolumeOf(2, 1, 2, c.in);
            Normalize(v, c.includeZero, parallel);
            EXPECT_EQ(ValuesOf(v), c.out);
        }
    }
}

TEST(ArrayOps, ClippedNormalize) {
    const std::vector<double> in = {-5, 0, 2, 5, 10, 20};
    struct Case {
        std::string name;
        double lo, hi;
        bool zeroBelow, zeroAbove;
        std::vector<double> out;
    };
    // The window is applied first, then (x - lo) / (hi - lo). Without zeroing, values are clamped:
    // 20 in [0,10] gives 1. With zeroBelow, values under lo become 0 instead, so for lo 2, hi 10,
    // 0 gives (0 - 2) / 8 = -0.25. zeroAbove does the same above hi. With lo equal to hi every
    // value clamps to 5 and the range is taken as 1, so all give 0.
    const std::vector<Case> cases = {
        {"clamp to window", 0, 10, false, false, {0, 0, 0.2, 0.5, 1, 1}},
        {"zero below", 2, 10, true, false, {-0.25, -0.25, 0, 0.375, 1, 1}},
        {"zero above", 0, 10, false, true, {0, 0, 0.2, 0.5, 1, 0}},
        {"both zero", 2, 12, true, true, {-0.2, -0.2, 0, 0.3, 0.8, -0.2}},
        {"empty window counts as range 1", 5, 5, false, false, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (bool parallel : {false, true}) {
            SCOPED_TRACE(c.name + (parallel ? " parallel" : " serial"));
            TReal3DArray v = VolumeOf(3, 2, 1, in);
            Normalize(v, c.lo, c.hi, c.zeroBelow, c.zeroAbove, parallel);
            const std::vector<double> got = ValuesOf(v);
            ASSERT_EQ(got.size(), c.out.size());
            // Quotients such as 2 / 10 are inexact, so these compare within a few ulps rather than
            // exactly.
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.out[i]) << i;
        }
    }
}

TEST(ArrayOps, Invert) {
    const std::vector<double> in = {-1, 0, 0.25, 1, 3};
    struct Case {
        std::string name;
        int mode;
        double lo, hi;
        std::vector<double> out;
    };
    // Mode 1 gives 1 - x and ignores the window: 3 gives -2. Mode 0 clamps into [lo, hi], then
    // gives 1 - (x - lo) / (hi - lo): 0.25 in [0, 2] gives 1 - 0.125 = 0.875. An empty window
    // clamps everything to lo and gives ones. Any other mode, negative included, leaves the values
    // as they were.
    const std::vector<Case> cases = {
        {"mode 1", 1, 0, 0, {2, 1, 0.75, 0, -2}},
        {"mode 0 clamps into the window", 0, 0, 2, {1, 1, 0.875, 0.5, 0}},
        {"mode 0 with an empty window gives ones", 0, 0.25, 0.25, {1, 1, 1, 1, 1}},
        {"other mode leaves the volume", 2, 0, 1, in},
        {"negative mode leaves the volume", -1, 0, 1, in},
    };
    for (const Case& c : cases) {
        for (bool parallel : {false, true}) {
            SCOPED_TRACE(c.name + (parallel ? " parallel" : " serial"));
            TReal3DArray v = VolumeOf(5, 1, 1, in);
            Invert(v, c.mode, c.lo, c.hi, parallel);
            EXPECT_EQ(ValuesOf(v), c.out);
        }
    }
}

TEST(ArrayOps, CopyIsDeep) {
    for (bool parallel : {false, true}) {
        const TReal3DArray src = RandomVolume(4, 3, 2, 7);
        // Writing into the copy afterwards shows it has storage of its own.
        TReal3DArray copy = Dynamic_R3DA_Copy(src, parallel);
        EXPECT_TRUE(SameBits(copy, src));
        copy[2][1][1] = 99;
        EXPECT_NE(src[2][1][1], 99);
    }
    // An empty source gives an empty copy in the parallel path too.
    EXPECT_TRUE(Dynamic_R3DA_Copy(TReal3DArray(), true).empty());
}

// Runs every parallel operation on the same random volume under several worker limits and
// compares with the serial result bit for bit.
class ArrayOpsParallel : public ::testing::Test {
protected:
    // The test changes the limit of the pool that GetWorkerPool returns, so the value is saved
    // here.
    void SetUp() override { saved_ = GetWorkerPool().MaxWorkers(); }
    // TearDown also runs after a failed ASSERT in the test body, so the limit is restored either
    // way.
    void TearDown() override { GetWorkerPool().SetMaxWorkers(saved_); }
    int saved_ = 1;
};

TEST_F(ArrayOpsParallel, ParallelFormsMatchSerialBitForBit) {
    // None of the extents 37, 11 and 13 is divisible by 2 or 8, so work cannot be shared out
    // evenly at any of the tested limits.
    const TReal3DArray source = RandomVolume(37, 11, 13, 42);
    using Op = std::function<void(TReal3DArray&, bool)>;
    // Each op works in place; Copy replaces its argument with the copy it makes.
    const std::vector<std::pair<std::string, Op>> ops = {
        {"Normalize", [](TReal3DArray& v, bool p) { Normalize(v, false, p); }},
        {"Normalize include zero", [](TReal3DArray& v, bool p) { Normalize(v, true, p); }},
        {"Normalize clipped",
         [](TReal3DArray& v, bool p) { Normalize(v, -1.0, 2.5, true, false, p); }},
        {"Invert 0", [](TReal3DArray& v, bool p) { Invert(v, 0, -0.5, 3.0, p); }},
        {"Invert 1", [](TReal3DArray& v, bool p) { Invert(v, 1, 0, 0, p); }},
        {"Copy", [](TReal3DArray& v, bool p) { v = Dynamic_R3DA_Copy(v, p); }},
    };
    TField field;
    // The field is 23 rows by 17 columns, filled from the first 391 values of the source volume;
    // sx counts columns and sy counts rows.
    field.data = TReal2DArray(23, 17);
    std::copy_n(source.data(), field.data.size(), field.data.data());
    field.sx = 17;
    field.sy = 23;

    // Whole numbers 0 to 3 with zeros of both signs: the sign of a zero minimum shows in
    // the results, so the per-slab reduction must pick the same zero as the serial scan.
    TReal3DArray zeros(9, 5, 7);
    std::mt19937_64 gen(5);
    for (double& x : zeros.flat()) {
        // The draw gives whole numbers 0 to 3, and a second draw turns about half of the zeros
        // into -0.0.
        x = static_cast<double>(gen() % 4);
        if (x == 0 && gen() % 2 == 0) x = -0.0;
    }

    const std::vector<const TReal3DArray*> inputs = {&source, &zeros};
    // Limits of 1, 2 and 8 cover a single worker as well as even and uneven splits; SetMaxWorkers
    // reports whether the limit was accepted.
    for (int workers : {1, 2, 8}) {
        ASSERT_TRUE(GetWorkerPool().SetMaxWorkers(workers));
        for (const auto& [name, op] : ops) {
            for (const TReal3DArray* input : inputs) {
                SCOPED_TRACE(name + " with " + std::to_string(workers) + " workers");
                // Both runs start from their own copy of the same input, so any difference comes
                // from the parallel path alone.
                TReal3DArray serial = *input;
                TReal3DArray parallel = *input;
                op(serial, false);
                op(parallel, true);
                EXPECT_TRUE(SameBits(serial, parallel));
            }
        }
        // The factors shrink, keep and enlarge the field, and the parallel result must match in
        // data and in shape.
        for (double factor : {0.37, 1.0, 2.6}) {
            SCOPED_TRACE("Scale_field " + std::to_string(factor));
            const TField a = Scale_field(field, factor, false);
            const TField b = Scale_field(field, factor, true);
            EXPECT_EQ(a.data, b.data);
            EXPECT_EQ(a.sx, b.sx);
            EXPECT_EQ(a.sy, b.sy);
        }
    }
    // The range reduction sees the extremes of every slab, not only those of the first.
    TReal3DArray v = source;
    // The last element becomes the largest value. It runs under the limit of 8 left by the loop,
    // so it ends at exactly 1 only if the maximum of the final share reached the reduction.
    v[36][10][12] = 1000;
    Normalize(v, false, true);
    EXPECT_EQ(v[36][10][12], 1);
}

// Content of a 2x3x4 volume tagged by position, and the plane a grown index came from.
double Tagged(std::size_t i, std::size_t j, std::size_t k) {
    // Each digit gives one index while all indices stay below 10, and the +1 keeps every tag
    // nonzero.
    return static_cast<double>(100 * i + 10 * j + k + 1);
}

TEST(ArrayOps, InsertVolumePlaneAlongEveryAxis) {
    struct Case {
        int axis;
        int index;
        bool after;
        std::size_t expectedPos; // where the new plane lands
    };
    // Extents: first index 2, second 3, third 4; axis 0 grows the third index.
    const Case cases[] = {
        {0, -5, false, 0}, {0, 1, false, 1},  {0, 1, true, 2},  {0, 99, false, 3},
        {0, 99, true, 4},  {1, -5, false, 0}, {1, 2, false, 2}, {1, 99, false, 2},
        {1, 99, true, 3},  {2, -5, false, 0}, {2, -5, true, 1}, {2, 99, false, 1},
        {2, 99, true, 2},
    };
    // The index is clamped into [0, extent - 1] and the plane goes before it, or after it when the
    // flag is set. On axis 1 (extent 3), index 99 becomes 2, so the plane lands at 2, or at 3 with
    // after. On axis 2 (extent 2), -5 with after lands at 1.
    for (const Case& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + " index " + std::to_string(c.index) +
                     (c.after ? " after" : ""));
        TReal3DArray v(2, 3, 4);
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t k = 0; k < 4; ++k) v[i][j][k] = Tagged(i, j, k);
        InsertVolumePlane(v, c.axis, c.index, -7.5, c.after);

        // Axis numbers run opposite to index order: axis 0 grows n[2], the third extent.
        const int dim = 2 - c.axis;
        std::size_t n[3] = {2, 3, 4};
        ++n[dim];
        ASSERT_EQ(v.size1(), n[0]);
        ASSERT_EQ(v.size2(), n[1]);
        ASSERT_EQ(v.size3(), n[2]);
        for (std::size_t i = 0; i < n[0]; ++i)
            for (std::size_t j = 0; j < n[1]; ++j)
                for (std::size_t k = 0; k < n[2]; ++k) {
                    std::size_t idx[3] = {i, j, k};
                    if (idx[dim] == c.expectedPos) {
                        EXPECT_EQ(v[i][j][k], -7.5);
                        continue;
                    }
                    // Cells past the new plane have moved up by one, so their source index is one
                    // lower.
                    if (idx[dim] > c.expectedPos) --idx[dim];
                    EXPECT_EQ(v[i][j][k], Tagged(idx[0], idx[1], idx[2]));
                }
    }

    TReal3DArray v = RandomVolume(2, 2, 2, 3);
    const TReal3DArray before = v;
    // Axis 3 and axis -1 are outside 0 to 2, and both calls must leave shape and bits unchanged.
    InsertVolumePlane(v, 3, 0, 1, false);
    InsertVolumePlane(v, -1, 0, 1, false);
    EXPECT_TRUE(SameBits(v, before));
}

// Cell values 10*i + j name row and column; the range and coordinate fields get distinct values so
// tests can see they are copied through unchanged.
TField FieldOf(std::size_t rows, std::size_t cols) {
    TField f;
    f.data = TReal2DArray(rows, cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) f.data[i][j] = static_cast<double>(10 * i + j);
    f.sx = static_cast<std::int32_t>(cols);
    f.sy = static_cast<std::int32_t>(rows);
    f.min = -1;
    f.max = 99;
    f.mincoords = TCoord{1, 2};
    f.maxcoords = TCoord{3, 4};
    return f;
}

TEST(ArrayOps, ScaleFieldShapesAndSamples) {
    struct Case {
        std::size_t rows, cols;
        double factor;
        std::int32_t newRows, newCols;
    };
    const Case cases[] = {
        {2, 3, 2.0, 4, 6},   {5, 3, 0.5, 2, 2}, // 2.5 and 1.5 both round to 2 (half to even)
        {7, 9, 1.5, 10, 14},                    // 10.5 -> 10, 13.5 -> 14
        {4, 4, 1.0, 4, 4},   {3, 3, 0.1, 0, 0},
    };
    // The 3x3 field scaled by 0.1 gives a 0x0 field, so the sampling loops do not run and only the
    // shape and range checks apply.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " by " +
                     std::to_string(c.factor));
        const TField src = FieldOf(c.rows, c.cols);
        const TField out = Scale_field(src, c.factor, false);
        EXPECT_EQ(out.sy, c.newRows);
        EXPECT_EQ(out.sx, c.newCols);
        ASSERT_EQ(out.data.rows(), static_cast<std::size_t>(c.newRows));
        ASSERT_EQ(out.data.cols(), static_cast<std::size_t>(c.newCols));
        for (std::size_t i = 0; i < out.data.rows(); ++i)
            for (std::size_t j = 0; j < out.data.cols(); ++j) {
                // Each output cell samples the source at trunc(index / factor); with factor 1.5,
                // output row 4 reads source row 2 (4 / 1.5 ≈ 2.67).
                const auto si = static_cast<std::size_t>(std::trunc(i / c.factor));
                const auto sj = static_cast<std::size_t>(std::trunc(j / c.factor));
                EXPECT_EQ(out.data[i][j], src.data[si][sj]) << i << "," << j;
            }
        EXPECT_EQ(out.min, -1);
        EXPECT_EQ(out.max, 99);
    }
    // Doubling repeats every cell in a 2x2 block.
    const TField twice = Scale_field(FieldOf(2, 3), 2.0, true);
    // From the 2x3 field, [3][5] comes from [1][2] = 12, [2][1] from [1][0] = 10, and [1][1] from
    // [0][0] = 0.
    EXPECT_EQ(twice.data[3][5], 12);
    EXPECT_EQ(twice.data[2][1], 10);
    EXPECT_EQ(twice.data[1][1], 0);
}

TEST(ArrayOps, CropFieldTakesInclusiveRectangle) {
    const TField src = FieldOf(5, 6);
    // The arguments are x0, y0, x1, y1, with both corners included: columns 1 to 4 and rows 2 to
    // 3.
    const TField out = CropField(src, 1, 2, 4, 3);
    EXPECT_EQ(out.sx, 4);
    EXPECT_EQ(out.sy, 2);
    ASSERT_EQ(out.data.rows(), 2u);
    ASSERT_EQ(out.data.cols(), 4u);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(out.data[i][j], src.data[2 + i][1 + j]);
    EXPECT_EQ(out.min, -1);
    EXPECT_EQ(out.max, 99);
    EXPECT_EQ(out.mincoords.x, 1);
    EXPECT_EQ(out.maxcoords.y, 4);

    // A one-cell crop at the last column (5) and last row (4) is accepted and reads src[4][5] =
    // 45.
    const TField one = CropField(src, 5, 4, 5, 4);
    EXPECT_EQ(one.data[0][0], 45);

    struct Bad {
        int x0, y0, x1, y1;
    };
    // These throw for a negative corner, x1 past the last column, y1 past the last row, and
    // reversed corners on either axis.
    for (const Bad& b :
         {Bad{-1, 0, 2, 2}, Bad{0, 0, 6, 2}, Bad{0, 0, 2, 5}, Bad{3, 0, 2, 2}, Bad{0, 3, 2, 2}})
        EXPECT_THROW(CropField(src, b.x0, b.y0, b.x1, b.y1), InputError);
}

TEST(ArrayOps, FlattenAndComplexConversions) {
    TReal2DArray rows(2, 3);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) rows[i][j] = static_cast<double>(10 * i + j);
    EXPECT_EQ(Flatten2D(rows), (TReal1DArray{0, 1, 2, 10, 11, 12}));
    // Rows are joined in order, and an empty row adds nothing.
    EXPECT_EQ(Flatten2D(TInteger1DReal1DArray{{1, 2}, {}, {3}}), (TReal1DArray{1, 2, 3}));

    TComplex2DArray c(2, 1);
    c[0][0] = Complex{3, -4};
    c[1][0] = Complex{-1, 0};
    // Mode 0 takes real parts, 1 imaginary parts, 2 magnitudes, and 3 interleaves real and
    // imaginary; any other mode throws.
    EXPECT_EQ(ComplexRowsToVector(c, 0), (TReal1DArray{3, -1}));
    EXPECT_EQ(ComplexRowsToVector(c, 1), (TReal1DArray{-4, 0}));
    EXPECT_EQ(ComplexRowsToVector(c, 2), (TReal1DArray{5, 1}));
    EXPECT_EQ(ComplexRowsToVector(c, 3), (TReal1DArray{3, -4, -1, 0}));
    EXPECT_THROW(ComplexRowsToVector(c, 4), InputError);

    const TComplex1DArray v = {{3, -4}, {0, 2}};
    EXPECT_EQ(ComplexToReal(v, 0), (TReal1DArray{3, 0}));
    EXPECT_EQ(ComplexToReal(v, 1), (TReal1DArray{-4, 2}));
    EXPECT_EQ(ComplexToReal(v, 2), (TReal1DArray{5, 2}));
    EXPECT_EQ(ComplexToReal(v, 3), (TReal1DArray{3, -4, 0, 2}));
    // Mode 4 interleaves in the other order, imaginary first; modes outside 0 to 4 throw.
    EXPECT_EQ(ComplexToReal(v, 4), (TReal1DArray{-4, 3, 2, 0}));
    EXPECT_THROW(ComplexToReal(v, 5), InputError);
    EXPECT_THROW(ComplexToReal(v, -1), InputError);
}

TEST(ArrayOps, ComplexMagnitude) {
    // The signs of both parts have no effect on the result.
    EXPECT_EQ(ComplexMagnitude(3, 4), 5);
    EXPECT_EQ(ComplexMagnitude(-4, 3), 5);
    EXPECT_EQ(ComplexMagnitude(0, -2), 2);
    EXPECT_EQ(ComplexMagnitude(-7, 0), 7);
    EXPECT_EQ(ComplexMagnitude(0, 0), 0);
    // The squares would overflow or underflow; the scaled form does not.
    EXPECT_DOUBLE_EQ(ComplexMagnitude(3e200, 4e200), 5e200);
    EXPECT_DOUBLE_EQ(ComplexMagnitude(3e-200, -4e-200), 5e-200);
    // The Complex overload gives the same result as the two-part form.
    EXPECT_EQ(ComplexMagnitude(Complex{6, 8}), 10);
}

TEST(ArrayOps, ForwardDifference) {
    struct Case {
        TReal1DArray in;
        int times;
        TReal1DArray out;
    };
    const Case cases[] = {
        {{1, 4, 9}, 1, {3, 5, 5}},
        {{1, 4, 9}, 2, {2, 0, 0}},
        {{1, 4, 9, 16, 25}, 2, {2, 2, 2, 0, 0}},
        {{1, 4, 9}, 0, {1, 4, 9}},
        {{5}, 3, {5}},
        {{}, 1, {}},
    };
    // Each pass replaces v[i] with v[i+1] - v[i], and the last element repeats the difference
    // before it: {1,4,9} becomes {3,5,5}, then {2,0,0}. Vectors of zero or one element stay as
    // they are.
    for (const Case& c : cases) {
        TReal1DArray v = c.in;
        ForwardDifference(v, c.times);
        EXPECT_EQ(v, c.out);
    }
}

TEST(ArrayOps, UnwrapPhaseRecoversARamp) {
    struct Case {
        int unit;
        double full;
        double tol;
    };
    // Unit 0 is degrees and must come back exactly, because every ramp value (-144 plus multiples
    // of 22.5 or -108) is representable. Unit 1 is radians and gets a tolerance of 1e-12.
    for (const Case& c : {Case{0, 360.0, 0.0}, Case{1, 2 * std::numbers::pi, 1e-12}}) {
        SCOPED_TRACE(c.unit);
        const double half = c.full / 2;
        // A ramp rising a sixteenth of a turn per step, and one falling 0.3 turns per step.
        for (double step : {0.0625 * c.full, -0.3 * c.full}) {
            TReal1DArray ramp, wrapped;
            for (int i = 0; i < 60; ++i) {
                const double x = -0.4 * c.full + step * i;
                ramp.push_back(x);
                // Wrap into [-half, half).
                wrapped.push_back(x - c.full * std::floor((x + half) / c.full));
            }
            // The count equals the length, so every sample is unwrapped.
            UnwrapPhase(wrapped, static_cast<int>(wrapped.size()), c.unit);
            for (std::size_t i = 0; i < ramp.size(); ++i)
                EXPECT_NEAR(wrapped[i], ramp[i], c.tol) << i;
        }
    }
}

TEST(ArrayOps, UnwrapPhaseFirstValueCountAndUnit) {
    TReal1DArray v = {725, -170, 170, 5};
    UnwrapPhase(v, 3, 0);
    // 725 comes into (-360, 360) as 5; -170 is a fall of 895 (one turn added); 170
    // rises by 340 (one turn taken off again); the fourth value is beyond count.
    EXPECT_EQ(v, (TReal1DArray{5, 190, 170, 5}));

    // A negative first value keeps its sign when brought into range, so -400 gives -40 rather than
    // 320, and a count larger than the vector is accepted.
    TReal1DArray neg = {-400};
    UnwrapPhase(neg, 10, 0);
    EXPECT_EQ(neg[0], -40);

    TReal1DArray untouched = {1, 2};
    // A count of 0 changes nothing, while unit 2 throws even though the count would cover the
    // vector.
    UnwrapPhase(untouched, 0, 1);
    EXPECT_EQ(untouched, (TReal1DArray{1, 2}));
    EXPECT_THROW(UnwrapPhase(untouched, 2, 2), InputError);
}

TEST(ArrayOps, SignedPowerAndSign) {
    struct Case {
        double a, b, expected;
    };
    const Case cases[] = {
        {-8, 1.0 / 3, -2}, {0, 0, 1},      {0, 2, 0},     {1e-16, 0, 1},
        {1e-16, 3, 0},     {-2, 1e-16, 1}, {-2, 2, 4},    {-2, 3, -8},
        {-2, -1, -0.5},    {-2, 4, 16},    {-4, 0.5, -2}, {2, 0.5, std::sqrt(2.0)},
        {3, 2, 9},         {-3, 0, 1},
    };
    // The expected values show how the cases are chosen. An exponent as small as 1e-16 gives 1. A
    // base that small gives 0 unless the exponent is zero. A whole exponent acts like an ordinary
    // power, so -2^2 = 4. A fractional exponent applies the base's sign to |a|^b, so -8^(1/3) = -2
    // and -4^0.5 = -2.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SignedPower(c.a, c.b), c.expected) << c.a << " ^ " << c.b;

    EXPECT_EQ(Sign(-3), -1);
    EXPECT_EQ(Sign(-1e-300), -1);
    // Zero of either sign counts as positive.
    EXPECT_EQ(Sign(0.0), 1);
    EXPECT_EQ(Sign(-0.0), 1);
    EXPECT_EQ(Sign(2.5), 1);
}

} // namespace
} // namespace orbweave
