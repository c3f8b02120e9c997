/*
 * Pins the element types of the integer array aliases and checks the storage rules of the
 * multidimensional arrays. Each array is one row-major block with the last index fastest and is
 * zero-filled on construction. Resize keeps every element whose indices fit both the old and the
 * new shape and zero-fills the rest. The views returned by operator[] point into that same block,
 * as the address comparison shows.
 */
#include "core/arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace orbweave {
namespace {

static_assert(std::is_same_v<TInteger1DArray::value_type, std::int32_t>);
static_assert(std::is_same_v<TLongWord1DArray::value_type, std::uint32_t>);
static_assert(std::is_same_v<TWord1DArray::value_type, std::uint16_t>);
static_assert(std::is_same_v<TSmallInt1DArray::value_type, std::int16_t>);
static_assert(std::is_same_v<TByte1DArray::value_type, std::uint8_t>);
static_assert(std::is_same_v<TShortInt1DArray::value_type, std::int8_t>);
// This pins the byte size of the dim header, so changing its count or element type breaks the
// build.
static_assert(sizeof(TData7D{}.dim) == 32);

// Each digit gives one index while all indices stay below 10; the +1 keeps tags nonzero, so they
// never match zero-filled cells.
double Tag(std::size_t i, std::size_t j, std::size_t k = 0, std::size_t l = 0) {
    return static_cast<double>(1000 * i + 100 * j + 10 * k + l + 1);
}

TEST(Arrays, Array2DIsRowMajorAndZeroFilled) {
    TReal2DArray a(3, 4);
    EXPECT_EQ(a.rows(), 3u);
    EXPECT_EQ(a.cols(), 4u);
    EXPECT_EQ(a.size(), 12u);
    EXPECT_FALSE(a.empty());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i].size(), 4u);
        for (double v : a[i]) EXPECT_EQ(v, 0);
    }
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j) a[i][j] = Tag(i, j);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(a.data()[i * 4 + j], Tag(i, j));

    const TReal2DArray& c = a;
    EXPECT_EQ(c[2][3], Tag(2, 3));
    // The write through a shows up through the const reference, so both read the same storage.
    a.fill(-1);
    EXPECT_EQ(c[1][2], -1);
    EXPECT_TRUE(TReal2DArray().empty());
}

TEST(Arrays, Array2DResizeKeepsValuesAndZeroFills) {
    struct Case {
        std::size_t rows, cols;
    };
    // The shapes grow and shrink each dimension and take each one to zero.
    const Case shapes[] = {{5, 4}, {2, 4}, {3, 6}, {3, 2}, {6, 1}, {1, 7}, {0, 3}, {3, 0}};
    for (const Case& to : shapes) {
        SCOPED_TRACE(std::to_string(to.rows) + "x" + std::to_string(to.cols));
        TReal2DArray a(3, 4);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 4; ++j) a[i][j] = Tag(i, j);
        a.resize(to.rows, to.cols);
        ASSERT_EQ(a.rows(), to.rows);
        ASSERT_EQ(a.cols(), to.cols);
        ASSERT_EQ(a.size(), to.rows * to.cols);
        for (std::size_t i = 0; i < to.rows; ++i)
            for (std::size_t j = 0; j < to.cols; ++j)
                EXPECT_EQ(a[i][j], (i < 3 && j < 4) ? Tag(i, j) : 0.0) << i << "," << j;
    }
}

TEST(Arrays, Array3DViewsAndResize) {
    TReal3DArray v(2, 3, 4);
    EXPECT_EQ(v.size1(), 2u);
    EXPECT_EQ(v.size2(), 3u);
    EXPECT_EQ(v.size3(), 4u);
    EXPECT_EQ(v.size(), 24u);
    EXPECT_EQ(v[1].rows(), 3u);
    EXPECT_EQ(v[1][2].size(), 4u);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 4; ++k) v[i][j][k] = Tag(i, j, k);
    // One contiguous block, last index fastest.
    EXPECT_EQ(v.data()[(1 * 3 + 2) * 4 + 3], Tag(1, 2, 3));
    EXPECT_EQ(v(1, 0, 2), Tag(1, 0, 2));
    // The plane view v[1] starts at the element [1][0][0] of the whole block.
    EXPECT_EQ(&v[1][0][0], v[1].data());
    EXPECT_EQ(std::as_const(v)[1][1][1], Tag(1, 1, 1));

    struct Case {
        std::size_t n1, n2, n3;
    };
    // The shapes grow or shrink one extent at a time, and one of them empties the volume.
    const Case shapes[] = {{4, 3, 4}, {1, 3, 4}, {2, 5, 4}, {2, 3, 6}, {3, 1, 2}, {0, 3, 4}};
    for (const Case& to : shapes) {
        SCOPED_TRACE(std::to_string(to.n1) + "x" + std::to_string(to.n2) + "x" +
                     std::to_string(to.n3));
        TReal3DArray r = v;
        r.resize(to.n1, to.n2, to.n3);
        ASSERT_EQ(r.size(), to.n1 * to.n2 * to.n3);
        for (std::size_t i = 0; i < to.n1; ++i)
            for (std::size_t j = 0; j < to.n2; ++j)
                for (std::size_t k = 0; k < to.n3; ++k)
                    EXPECT_EQ(r[i][j][k], (i < 2 && j < 3 && k < 4) ? Tag(i, j, k) : 0.0);
    }
}

TEST(Arrays, Array4DAndComplexArrays) {
    TComplex4DArray c(2, 2, 3, 2);
    EXPECT_EQ(c.size(), 24u);
    EXPECT_EQ(c[1][1][2].size(), 2u);
    // Complex elements start as 0 + 0i.
    EXPECT_EQ(c[1][1][2][1].x, 0);
    EXPECT_EQ(c[1][1][2][1].y, 0);
    c[1][0][2][1] = Complex{3, -4};
    EXPECT_EQ(c.data()[((1 * 2 + 0) * 3 + 2) * 2 + 1].y, -4);
    c.resize(3, 2, 4, 2);
    // Growing the first and third extents keeps [1][0][2][1] and zero-fills the new cells.
    EXPECT_EQ(c[1][0][2][1].x, 3);
    EXPECT_EQ(c[2][1][3][1].x, 0);

    TComplex2DArray rows(2, 3);
    rows[1][2] = Complex{1, 2};
    rows.resize(3, 4);
    EXPECT_EQ(rows[1][2].y, 2);
    EXPECT_EQ(rows[2][3].x, 0);
}

TEST(Arrays, SevenDimensionalBlock) {
    TData7D d;
    for (std::int32_t v : d.dim) EXPECT_EQ(v, 0);
    d.data.resize({2, 1, 3, 1, 2, 1, 4});
    EXPECT_EQ(d.data.size(), 48u);
    // size(2) is the extent of the third dimension.
    EXPECT_EQ(d.data.size(2), 3u);
    d.data.at(1, 0, 2, 0, 1, 0, 3) = 7.5;
    // Row-major: the last index runs fastest.
    const std::size_t offset = ((((1 * 1 + 0) * 3 + 2) * 1 + 0) * 2 + 1) * 4 + 3;
    EXPECT_EQ(d.data.data()[offset], 7.5);
    d.data.at(0, 0, 1, 0, 0, 0, 2) = -1;

    d.data.resize({3, 1, 3, 2, 2, 1, 5});
    EXPECT_EQ(d.data.at(1, 0, 2, 0, 1, 0, 3), 7.5);
    EXPECT_EQ(d.data.at(0, 0, 1, 0, 0, 0, 2), -1);
    double sum = 0;
    for (std::size_t i = 0; i < d.data.size(); ++i) sum += d.data.data()[i];
    EXPECT_EQ(sum, 6.5); // every new element is zero

    d.data.resize({1, 1, 2, 1, 1, 1, 3});
    // Shrinking keeps the element whose indices still fit, and the size falls to 1*1*2*1*1*1*3 =
    // 6.
    EXPECT_EQ(d.data.at(0, 0, 1, 0, 0, 0, 2), -1);
    EXPECT_EQ(d.data.size(), 6u);
}

TEST(Arrays, FieldDefaults) {
    TField f;
    // A default field is empty, with zero sizes and coordinates.
    EXPECT_TRUE(f.data.empty());
    EXPECT_EQ(f.sx, 0);
    EXPECT_EQ(f.sy, 0);
    EXPECT_EQ(f.mincoords.x, 0);
    EXPECT_EQ(f.maxcoords.y, 0);
}

} // namespace
} // namespace orbweave
