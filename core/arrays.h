// The dynamic array types that all subsystems exchange.
//
// All arrays are zero-based and sized at run time; elements are value-initialised (zero)
// when an array is created or grows. Multi-dimensional arrays are one contiguous
// row-major block, indexed a[i][j][k] through light views, so a volume is one
// allocation and its slabs a[i] are contiguous (parallel loops split the first index).
//
// size() is always the total number of elements; the extents are rows()/cols() for 2-D
// and size1()…sizeN() for higher ranks.
#pragma once

#include "core/vector3d.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbweave {

// Allocator whose value-less construction default-initialises: the arrays below zero-fill
// explicitly, and a result that is about to be overwritten in full (ForOverwrite) skips
// the fill, so the first touch of its pages happens in the (parallel) writing loop.
template <class T> struct DefaultInitAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = DefaultInitAllocator<U>; };
    DefaultInitAllocator() noexcept = default;
    template <class U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T> using DenseStorage = std::vector<T, DefaultInitAllocator<T>>;

// Tag for constructors that leave the elements indeterminate; the caller writes all of them.
struct ForOverwrite {};
inline constexpr ForOverwrite kForOverwrite{};

// Non-owning row-major 2-D view; view[r] is row r as a span. T may be const.
template <class T> class View2D {
public:
    View2D(T* data, std::size_t rows, std::size_t cols) : data_(data), rows_(rows), cols_(cols) {}

    std::span<T> operator[](std::size_t row) const { return {data_ + row * cols_, cols_}; }
    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    std::size_t size() const { return rows_ * cols_; }
    T* data() const { return data_; }
    // Every element of the view, row after row.
    std::span<T> flat() const { return {data_, rows_ * cols_}; }

private:
    T* data_;
    std::size_t rows_, cols_;
};

// Non-owning row-major 3-D view; view[i] is a View2D. T may be const.
template <class T> class View3D {
public:
    View3D(T* data, std::size_t n1, std::size_t n2, std::size_t n3)
        : data_(data), n1_(n1), n2_(n2), n3_(n3) {}

    View2D<T> operator[](std::size_t i) const { return {data_ + i * n2_ * n3_, n2_, n3_}; }
    std::size_t size1() const { return n1_; }
    std::size_t size2() const { return n2_; }
    std::size_t size3() const { return n3_; }
    std::size_t size() const { return n1_ * n2_ * n3_; }
    T* data() const { return data_; }
    std::span<T> flat() const { return {data_, size()}; }

private:
    T* data_;
    std::size_t n1_, n2_, n3_;
};

// rows x cols, row-major: a[row] is a span over that row.
template <class T> class Array2D {
public:
    using value_type = T;

    Array2D() = default;
    Array2D(std::size_t rows, std::size_t cols)
        : rows_(rows), cols_(cols), values_(rows * cols, T{}) {}
    Array2D(std::size_t rows, std::size_t cols, ForOverwrite)
        : rows_(rows), cols_(cols), values_(rows * cols) {}
    Array2D(std::size_t rows, std::size_t cols, const T& value)
        : rows_(rows), cols_(cols), values_(rows * cols, value) {}

    std::span<T> operator[](std::size_t row) { return {values_.data() + row * cols_, cols_}; }
    std::span<const T> operator[](std::size_t row) const {
        return {values_.data() + row * cols_, cols_};
    }

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }
    std::span<T> flat() { return values_; }
    std::span<const T> flat() const { return values_; }

    // New shape; every element inside both shapes keeps its [i][j], the rest is zero.
    void resize(std::size_t rows, std::size_t cols) {
        if (cols == cols_) {
            values_.resize(rows * cols, T{});
        } else {
            DenseStorage<T> grown(rows * cols, T{});
            const std::size_t r = std::min(rows, rows_), c = std::min(cols, cols_);
            for (std::size_t i = 0; i < r; ++i)
                std::copy_n(values_.data() + i * cols_, c, grown.data() + i * cols);
            values_.swap(grown);
        }
        rows_ = rows;
        cols_ = cols;
    }
    void fill(const T& value) { std::fill(values_.begin(), values_.end(), value); }
    void clear() { resize(0, 0); }

    bool operator==(const Array2D&) const = default;

private:
    std::size_t rows_ = 0, cols_ = 0;
    DenseStorage<T> values_;
};

// n1 x n2 x n3, row-major: a[i] is a View2D, a[i][j] a span over the last index.
template <class T> class Array3D {
public:
    using value_type = T;

    Array3D() = default;
    Array3D(std::size_t n1, std::size_t n2, std::size_t n3)
        : n1_(n1), n2_(n2), n3_(n3), values_(n1 * n2 * n3, T{}) {}
    Array3D(std::size_t n1, std::size_t n2, std::size_t n3, ForOverwrite)
        : n1_(n1), n2_(n2), n3_(n3), values_(n1 * n2 * n3) {}
    Array3D(std::size_t n1, std::size_t n2, std::size_t n3, const T& value)
        : n1_(n1), n2_(n2), n3_(n3), values_(n1 * n2 * n3, value) {}

    View2D<T> operator[](std::size_t i) { return {values_.data() + i * n2_ * n3_, n2_, n3_}; }
    View2D<const T> operator[](std::size_t i) const {
        return {values_.data() + i * n2_ * n3_, n2_, n3_};
    }
    T& operator()(std::size_t i, std::size_t j, std::size_t k) {
        return values_[(i * n2_ + j) * n3_ + k];
    }
    const T& operator()(std::size_t i, std::size_t j, std::size_t k) const {
        return values_[(i * n2_ + j) * n3_ + k];
    }

    std::size_t size1() const { return n1_; }
    std::size_t size2() const { return n2_; }
    std::size_t size3() const { return n3_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }
    std::span<T> flat() { return values_; }
    std::span<const T> flat() const { return values_; }

    // New shape; every element inside both shapes keeps its [i][j][k], the rest is zero.
    void resize(std::size_t n1, std::size_t n2, std::size_t n3) {
        if (n2 == n2_ && n3 == n3_) {
            values_.resize(n1 * n2 * n3, T{});
        } else {
            DenseStorage<T> grown(n1 * n2 * n3, T{});
            const std::size_t a = std::min(n1, n1_), b = std::min(n2, n2_), c = std::min(n3, n3_);
            for (std::size_t i = 0; i < a; ++i)
                for (std::size_t j = 0; j < b; ++j)
                    std::copy_n(values_.data() + (i * n2_ + j) * n3_, c,
                                grown.data() + (i * n2 + j) * n3);
            values_.swap(grown);
        }
        n1_ = n1;
        n2_ = n2;
        n3_ = n3;
    }
    void fill(const T& value) { std::fill(values_.begin(), values_.end(), value); }
    void clear() { resize(0, 0, 0); }

    bool operator==(const Array3D&) const = default;

private:
    std::size_t n1_ = 0, n2_ = 0, n3_ = 0;
    DenseStorage<T> values_;
};

// n1 x n2 x n3 x n4, row-major: a[i] is a View3D, a[i][j][k] a span over the last index.
template <class T> class Array4D {
public:
    using value_type = T;

    Array4D() = default;
    Array4D(std::size_t n1, std::size_t n2, std::size_t n3, std::size_t n4)
        : n1_(n1), n2_(n2), n3_(n3), n4_(n4), values_(n1 * n2 * n3 * n4, T{}) {}

    View3D<T> operator[](std::size_t i) {
        return {values_.data() + i * n2_ * n3_ * n4_, n2_, n3_, n4_};
    }
    View3D<const T> operator[](std::size_t i) const {
        return {values_.data() + i * n2_ * n3_ * n4_, n2_, n3_, n4_};
    }

    std::size_t size1() const { return n1_; }
    std::size_t size2() const { return n2_; }
    std::size_t size3() const { return n3_; }
    std::size_t size4() const { return n4_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }
    std::span<T> flat() { return values_; }
    std::span<const T> flat() const { return values_; }

    // New shape; every element inside both shapes keeps its index, the rest is zero.
    void resize(std::size_t n1, std::size_t n2, std::size_t n3, std::size_t n4) {
        if (n2 == n2_ && n3 == n3_ && n4 == n4_) {
            values_.resize(n1 * n2 * n3 * n4, T{});
        } else {
            DenseStorage<T> grown(n1 * n2 * n3 * n4, T{});
            const std::size_t a = std::min(n1, n1_), b = std::min(n2, n2_), c = std::min(n3, n3_),
                              d = std::min(n4, n4_);
            for (std::size_t i = 0; i < a; ++i)
                for (std::size_t j = 0; j < b; ++j)
                    for (std::size_t k = 0; k < c; ++k)
                        std::copy_n(values_.data() + ((i * n2_ + j) * n3_ + k) * n4_, d,
                                    grown.data() + ((i * n2 + j) * n3 + k) * n4);
            values_.swap(grown);
        }
        n1_ = n1;
        n2_ = n2;
        n3_ = n3;
        n4_ = n4;
    }
    void fill(const T& value) { std::fill(values_.begin(), values_.end(), value); }
    void clear() { resize(0, 0, 0, 0); }

    bool operator==(const Array4D&) const = default;

private:
    std::size_t n1_ = 0, n2_ = 0, n3_ = 0, n4_ = 0;
    DenseStorage<T> values_;
};

// N-dimensional row-major block addressed by at(i0, …, iN-1).
template <class T, std::size_t N> class ArrayND {
public:
    static_assert(N >= 1);
    using value_type = T;
    using Shape = std::array<std::size_t, N>;

    ArrayND() { shape_.fill(0); }
    explicit ArrayND(const Shape& shape) : shape_(shape), values_(Count(shape), T{}) {}

    template <class... I>
    requires(sizeof...(I) == N) T& at(I... index) {
        return values_[Offset({static_cast<std::size_t>(index)...})];
    }
    template <class... I>
    requires(sizeof...(I) == N) const T& at(I... index) const {
        return values_[Offset({static_cast<std::size_t>(index)...})];
    }

    // Extent of dimension d (0-based).
    std::size_t size(std::size_t d) const { return shape_[d]; }
    const Shape& shape() const { return shape_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }

    // New shape; every element inside both shapes keeps its index, the rest is zero.
    void resize(const Shape& shape) {
        DenseStorage<T> grown(Count(shape), T{});
        Shape common;
        for (std::size_t d = 0; d < N; ++d) common[d] = std::min(shape[d], shape_[d]);
        if (Count(common) > 0) {
            // Walk every index of the common part except the last, copying whole runs.
            Shape idx{};
            bool done = false;
            while (!done) {
                std::size_t from = 0, to = 0;
                for (std::size_t d = 0; d + 1 < N; ++d) {
                    from = from * shape_[d] + idx[d];
                    to = to * shape[d] + idx[d];
                }
                std::copy_n(values_.data() + from * shape_[N - 1], common[N - 1],
                            grown.data() + to * shape[N - 1]);
                done = true;
                for (std::size_t d = N - 1; d-- > 0;) {
                    if (++idx[d] < common[d]) {
                        done = false;
                        break;
                    }
                    idx[d] = 0;
                }
            }
        }
        values_.swap(grown);
        shape_ = shape;
    }
    void fill(const T& value) { std::fill(values_.begin(), values_.end(), value); }

    bool operator==(const ArrayND&) const = default;

private:
    static std::size_t Count(const Shape& s) {
        std::size_t n = 1;
        for (std::size_t e : s) n *= e;
        return n;
    }
    std::size_t Offset(const Shape& idx) const {
        std::size_t o = 0;
        for (std::size_t d = 0; d < N; ++d) {
            assert(idx[d] < shape_[d]);
            o = o * shape_[d] + idx[d];
        }
        return o;
    }

    Shape shape_;
    DenseStorage<T> values_;
};

using TReal1DArray = std::vector<double>;
using TReal2DArray = Array2D<double>;
using TReal3DArray = Array3D<double>;
using TComplex1DArray = std::vector<Complex>;
using TComplex2DArray = Array2D<Complex>;
using TComplex4DArray = Array4D<Complex>;
using TInteger1DArray = std::vector<std::int32_t>;
using TLongWord1DArray = std::vector<std::uint32_t>;
using TWord1DArray = std::vector<std::uint16_t>;
using TSmallInt1DArray = std::vector<std::int16_t>;
using TByte1DArray = std::vector<std::uint8_t>;
using TShortInt1DArray = std::vector<std::int8_t>;
using TPoint1DArray = std::vector<TPoint3D>;
using TV1DA = std::vector<TV3D>;
// Ragged: one vector per particle or conductor, each with its own length.
using TInteger1DReal1DArray = std::vector<TReal1DArray>;
using TInteger1DVector1DArray = std::vector<TPoint1DArray>;
using TReal7DArray = ArrayND<double, 7>;

// A 2-D scalar image with its value range: data[row][column], sx columns, sy rows, the
// extremes and the pixels where they lie.
struct TField {
    TReal2DArray data;
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    double min = 0;
    double max = 0;
    TCoord mincoords;
    TCoord maxcoords;
};

// A block of eight dimension sizes and a 7-D real block.
struct TData7D {
    std::array<std::int32_t, 8> dim{};
    TReal7DArray data;
};
static_assert(sizeof(TData7D::dim) == 32);

} // namespace orbweave
