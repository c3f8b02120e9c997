/*
 * Implements the volume, field and vector operations declared in array_ops.h. Element-wise volume
 * rewrites go through ForEachSlab, which either runs one body over the whole contiguous block or
 * hands each first-index slab to ParallelFor. Ranges come from RangeOf, which scans each slab with
 * ScanRange and folds the slab results in slab order with MergeRange, so the serial and parallel
 * forms report the same extremes. Normalize takes the range before it rewrites anything. The
 * complex conversions share ComplexValuesToReal, which checks the mode before building any output.
 */
#include "core/array_ops.h"

#include "core/errors.h"
#include "core/number_format.h"
#include "core/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <utility>

namespace orbweave {

namespace {

// Start values of every range scan; an empty block keeps them, so its min 1e99 lies above its max
// -1e99.
constexpr double kRangeStartMin = 1e99;
constexpr double kRangeStartMax = -1e99;

// Applies body(first, count) to the whole block at once, or slab by slab (one slab per
// first index) on the worker pool. Element-wise bodies give the same bits either way.
template <class Body> void ForEachSlab(TReal3DArray& volume, bool parallel, Body&& body) {
    // This also returns for a first extent above 0 with a zero second or third extent, where every
    // slab would have length 0.
    if (volume.empty()) return;
    double* base = volume.data();
    if (!parallel) {
        // The slabs lie back to back, so the serial form is one call over the whole block.
        body(base, volume.size());
        return;
    }
    // Slab i starts at i·size2·size3; for example, a 4 x 3 x 5 volume has slabs of 15 elements at
    // offsets 0, 15, 30 and 45.
    const std::size_t slab = volume.size2() * volume.size3();
    // The upper bound passed is the last slab index, as in RangeOf, whose result vector has
    // exactly size1 slots.
    ParallelFor(0, static_cast<std::int64_t>(volume.size1()) - 1,
                [&](std::int64_t i) { body(base + static_cast<std::size_t>(i) * slab, slab); });
}

// The range of a block as one in-order scan from (1e99, -1e99) with strict comparisons
// gives it: NaN is never taken, and among equal extremes the first one counts. The scan
// runs in independent lanes so that it vectorises; lanes find the same extreme values,
// and the only way they can differ from the in-order scan is which of +0 and -0 they keep,
// so a zero extreme is replaced by the first zero of the block.
VolumeRange ScanRange(const double* p, std::size_t n) {
    // Eight independent accumulators remove the chain of dependent compares that a single min/max
    // carries, so the inner loop can be vectorised.
    constexpr std::size_t kLanes = 8;
    VolumeRange r{kRangeStartMin, kRangeStartMax};
    std::size_t i = 0;
    if (n >= kLanes) {
        double lo[kLanes], hi[kLanes];
        std::fill_n(lo, kLanes, kRangeStartMin);
        std::fill_n(hi, kLanes, kRangeStartMax);
        // Lane l sees elements i + l, that is, every eighth element, and starts from the same
        // start values as r.
        for (; i + kLanes <= n; i += kLanes)
            for (std::size_t l = 0; l < kLanes; ++l) {
                const double v = p[i + l];
                // A comparison with NaN is false, so this form keeps the lane's value when v is
                // NaN.
                lo[l] = v < lo[l] ? v : lo[l];
                hi[l] = v > hi[l] ? v : hi[l];
            }
        for (std::size_t l = 0; l < kLanes; ++l) {
            if (lo[l] < r.min) r.min = lo[l];
            if (hi[l] > r.max) r.max = hi[l];
        }
    }
    // Handles the tail of fewer than eight elements, or the whole block when n < 8, in order.
    for (; i < n; ++i) {
        const double v = p[i];
        if (v < r.min) r.min = v;
        if (v > r.max) r.max = v;
    }
    // A zero extreme can only arise from an element equal to 0, so find succeeds. It matches -0 as
    // well, and the first zero is what an in-order scan keeps, because no later zero compares less
    // or greater.
    if (r.min == 0 || r.max == 0) {
        const double* zero = std::find(p, p + n, 0.0);
        if (r.min == 0) r.min = *zero;
        if (r.max == 0) r.max = *zero;
    }
    return r;
}

// Folds the range of a later block into that of an earlier one, keeping the earlier
// extreme on ties, so folding block ranges in order equals one scan over all blocks.
void MergeRange(VolumeRange& total, const VolumeRange& r) {
    // Strict comparisons keep the earlier extreme on ties, including a -0 against a +0 from a
    // later slab.
    if (r.min < total.min) total.min = r.min;
    if (r.max > total.max) total.max = r.max;
}

VolumeRange RangeOf(const TReal3DArray& volume, bool parallel) {
    if (!parallel || volume.empty()) return VolumeMinMax(volume);
    const std::size_t n1 = volume.size1();
    const std::size_t slab = volume.size2() * volume.size3();
    // Each slot is written only by its own iteration. The merge below runs afterwards, in slab
    // order.
    std::vector<VolumeRange> slabs(n1);
    const double* base = volume.data();
    ParallelFor(0, static_cast<std::int64_t>(n1) - 1, [&](std::int64_t i) {
        slabs[static_cast<std::size_t>(i)] =
            ScanRange(base + static_cast<std::size_t>(i) * slab, slab);
    });
    VolumeRange total{kRangeStartMin, kRangeStartMax};
    for (const VolumeRange& r : slabs) MergeRange(total, r);
    return total;
}

// Shared by the complex conversions: mode 0 real, 1 imaginary, 2 magnitude, 3 (real,
// imaginary) pairs, 4 (imaginary, real) pairs; modes above maxMode are refused.
TReal1DArray ComplexValuesToReal(std::span<const Complex> values, int mode, int maxMode,
                                 const char* operation) {
    // An out-of-range mode is rejected before any output is built. For example,
    // ComplexRowsToVector with mode 4 reports "allowed: 0 to 3".
    if (mode < 0 || mode > maxMode)
        throw InputError(std::string(operation) + ": unknown mode " + std::to_string(mode) +
                         " (allowed: 0 to " + std::to_string(maxMode) + ")");
    TReal1DArray out;
    switch (mode) {
    case 0:
        out.reserve(values.size());
        for (const Complex& c : values) out.push_back(c.x);
        break;
    case 1:
        out.reserve(values.size());
        for (const Complex& c : values) out.push_back(c.y);
        break;
    case 2:
        out.reserve(values.size());
        // The scaled magnitude avoids overflow in x² + y².
        for (const Complex& c : values) out.push_back(ComplexMagnitude(c.x, c.y));
        break;
    case 3:
        out.reserve(2 * values.size());
        for (const Complex& c : values) {
            out.push_back(c.x);
            out.push_back(c.y);
        }
        break;
    // Only mode 4 reaches this branch, because the check above rejects anything over maxMode. With
    // the maxMode of 3 passed by ComplexRowsToVector, this branch is unreachable.
    default:
        out.reserve(2 * values.size());
        for (const Complex& c : values) {
            out.push_back(c.y);
            out.push_back(c.x);
        }
        break;
    }
    return out;
}

} // namespace

VolumeRange VolumeMinMax(const TReal3DArray& volume) {
    return ScanRange(volume.data(), volume.size());
}

void Normalize(TReal3DArray& volume, bool includeZero, bool parallel) {
    if (volume.empty()) return;
    const VolumeRange r = RangeOf(volume, parallel);
    // Only a positive min is lowered. For example, with a range of 2…6 the min becomes 0 and the
    // range 6, so 2 maps to 1/3 and 6 maps to 1.
    const double min = (includeZero && r.min > 0) ? 0.0 : r.min;
    double range = r.max - min;
    // Only an exactly constant volume (or one whose min is 0) reaches this; every v - min is then
    // 0, and a range of 1 avoids dividing by zero.
    if (range == 0) range = 1;
    ForEachSlab(volume, parallel, [min, range](double* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p[i] = (p[i] - min) / range;
    });
}

void Normalize(TReal3DArray& volume, double lo, double hi, bool zeroBelow, bool zeroAbove,
               bool parallel) {
    double range = hi - lo;
    if (range == 0) range = 1;
    // A substituted 0 still goes through (v - lo) / range. For example, with lo 10, hi 20 and
    // zeroBelow, the value 5 becomes (0 - 10) / 10 = -1.
    const double below = zeroBelow ? 0.0 : lo;
    const double above = zeroAbove ? 0.0 : hi;
    ForEachSlab(volume, parallel, [=](double* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            double v = p[i];
            // NaN fails both tests and stays NaN.
            if (v < lo)
                v = below;
            else if (v > hi)
                v = above;
            p[i] = (v - lo) / range;
        }
    });
}

void Invert(TReal3DArray& volume, int mode, double lo, double hi, bool parallel) {
    // Mode 1 ignores lo and hi.
    if (mode == 1) {
        ForEachSlab(volume, parallel, [](double* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) p[i] = 1 - p[i];
        });
    } else if (mode == 0) {
        // For example, with lo 2 and hi 6: 2 maps to 1, 4 to 0.5, and 9 is clamped to 6 and maps
        // to 0.
        double range = hi - lo;
        if (range == 0) range = 1;
        ForEachSlab(volume, parallel, [=](double* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                double v = p[i];
                if (v < lo)
                    v = lo;
                else if (v > hi)
                    v = hi;
                p[i] = 1 - (v - lo) / range;
            }
        });
    }
}

TReal3DArray Dynamic_R3DA_Copy(const TReal3DArray& volume, bool parallel) {
    // Parallel copies allocate without a fill, so each worker first touches its own slab's pages
    // while copying.
    if (!parallel || volume.empty()) return volume;
    TReal3DArray copy(volume.size1(), volume.size2(), volume.size3(), kForOverwrite);
    const std::size_t slab = volume.size2() * volume.size3();
    const double* from = volume.data();
    double* to = copy.data();
    ParallelFor(0, static_cast<std::int64_t>(volume.size1()) - 1, [&](std::int64_t i) {
        const std::size_t offset = static_cast<std::size_t>(i) * slab;
        std::copy_n(from + offset, slab, to + offset);
    });
    return copy;
}

void InsertVolumePlane(TReal3DArray& volume, int axis, int index, double value, bool after) {
    if (axis < 0 || axis > 2) return;
    // Storage dimension that grows: axis 0 is the third index, axis 2 the first.
    const int dim = 2 - axis;
    const std::size_t old[3] = {volume.size1(), volume.size2(), volume.size3()};
    std::size_t pos = 0;
    // With extent 0 the plane goes to 0 whatever index and after say. Otherwise, for extent 4,
    // index 9 with after gives pos 3 + 1 = 4 (appended), and index -2 gives pos 0.
    if (old[dim] > 0) {
        const std::int64_t last = static_cast<std::int64_t>(old[dim]) - 1;
        pos = static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, last));
        if (after) ++pos;
    }
    std::size_t grown[3] = {old[0], old[1], old[2]};
    ++grown[dim];

    // Source position of a new index along dimension d, or -1 on the inserted plane.
    auto source = [&](std::size_t x, int d) -> std::int64_t {
        // Example with pos 2 on an old extent of 4: new indices 0 and 1 read 0 and 1, index 2 is
        // the new plane, and indices 3 and 4 read 2 and 3.
        if (d != dim || x < pos) return static_cast<std::int64_t>(x);
        if (x == pos) return -1;
        return static_cast<std::int64_t>(x) - 1;
    };

    TReal3DArray out(grown[0], grown[1], grown[2], kForOverwrite);
    for (std::size_t i = 0; i < grown[0]; ++i) {
        const std::int64_t si = source(i, 0);
        for (std::size_t j = 0; j < grown[1]; ++j) {
            const std::int64_t sj = source(j, 1);
            std::span<double> row = out[i][j];
            // When the growing dimension is the first or second, a row on the new plane consists
            // entirely of new elements.
            if (si < 0 || sj < 0) {
                std::fill(row.begin(), row.end(), value);
                continue;
            }
            // as_const selects the const operator[], which yields read-only spans.
            std::span<const double> in =
                std::as_const(volume)[static_cast<std::size_t>(si)][static_cast<std::size_t>(sj)];
            // Along the last index the new element lies inside each row, so the row is copied
            // before pos, gets value at pos, and the remainder is copied shifted by one.
            if (dim == 2) {
                std::copy_n(in.begin(), pos, row.begin());
                row[pos] = value;
                std::copy(in.begin() + static_cast<std::ptrdiff_t>(pos), in.end(),
                          row.begin() + static_cast<std::ptrdiff_t>(pos) + 1);
            } else {
                std::copy(in.begin(), in.end(), row.begin());
            }
        }
    }
    // The grown array replaces the volume, and the old storage is released.
    volume = std::move(out);
}

TField Scale_field(const TField& field, double factor, bool parallel) {
    const std::size_t rows = field.data.rows();
    const std::size_t cols = field.data.cols();
    // Round half to even: 5 rows × 0.5 = 2.5 gives 2, and 7 × 0.5 = 3.5 gives 4. A negative factor
    // gives 0.
    const std::int64_t newRows =
        std::max<std::int64_t>(0, RoundHalfEven(static_cast<double>(rows) * factor));
    const std::int64_t newCols =
        std::max<std::int64_t>(0, RoundHalfEven(static_cast<double>(cols) * factor));
    constexpr std::int64_t kMaxExtent = std::numeric_limits<std::int32_t>::max();
    // The extents must fit the int32 sx and sy.
    if (newRows > kMaxExtent || newCols > kMaxExtent)
        throw InputError("Scale_field: factor " + FloatToStr(factor) +
                         " makes the field too large");

    TField out;
    out.data = TReal2DArray(static_cast<std::size_t>(newRows), static_cast<std::size_t>(newCols),
                            kForOverwrite);
    out.sx = static_cast<std::int32_t>(newCols);
    out.sy = static_cast<std::int32_t>(newRows);
    out.min = field.min;
    out.max = field.max;
    out.mincoords = field.mincoords;
    out.maxcoords = field.maxcoords;
    // A non-empty result needs non-zero source extents, because 0·factor rounds to 0, so extent -
    // 1 below cannot wrap.
    if (out.data.empty()) return out;

    // Source index trunc(x / factor); the clamp only guards against rounding at the edge.
    auto sourceIndex = [factor](std::int64_t x, std::size_t extent) {
        const auto s = static_cast<std::size_t>(std::trunc(static_cast<double>(x) / factor));
        return std::min(s, extent - 1);
    };
    // The source columns are computed once and shared by every row. With factor 2, new columns 0…5
    // read source columns 0, 0, 1, 1, 2, 2.
    std::vector<std::size_t> sourceCol(static_cast<std::size_t>(newCols));
    for (std::int64_t j = 0; j < newCols; ++j)
        sourceCol[static_cast<std::size_t>(j)] = sourceIndex(j, cols);

    // Each call writes only its own output row, so the rows can run on the pool.
    auto scaleRow = [&](std::int64_t i) {
        std::span<const double> in = field.data[sourceIndex(i, rows)];
        std::span<double> row = out.data[static_cast<std::size_t>(i)];
        for (std::size_t j = 0; j < row.size(); ++j) row[j] = in[sourceCol[j]];
    };
    if (parallel)
        ParallelFor(0, newRows - 1, scaleRow);
    else
        for (std::int64_t i = 0; i < newRows; ++i) scaleRow(i);
    return out;
}

TField CropField(const TField& field, int x0, int y0, int x1, int y1) {
    const auto rows = static_cast<std::int64_t>(field.data.rows());
    const auto cols = static_cast<std::int64_t>(field.data.cols());
    // The bounds are checked against the data's extents, not against sx and sy.
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= cols || y1 >= rows)
        throw InputError("CropField: rectangle (" + std::to_string(x0) + ", " + std::to_string(y0) +
                         ") - (" + std::to_string(x1) + ", " + std::to_string(y1) +
                         ") does not lie in the " + std::to_string(cols) + " x " +
                         std::to_string(rows) + " field");
    TField out;
    const auto newCols = static_cast<std::size_t>(x1 - x0 + 1);
    const auto newRows = static_cast<std::size_t>(y1 - y0 + 1);
    out.data = TReal2DArray(newRows, newCols, kForOverwrite);
    for (std::size_t i = 0; i < newRows; ++i) {
        std::span<const double> in = field.data[static_cast<std::size_t>(y0) + i];
        std::copy_n(in.begin() + x0, newCols, out.data[i].begin());
    }
    out.sx = static_cast<std::int32_t>(newCols);
    out.sy = static_cast<std::int32_t>(newRows);
    out.min = field.min;
    out.max = field.max;
    out.mincoords = field.mincoords;
    out.maxcoords = field.maxcoords;
    return out;
}

TReal1DArray Flatten2D(const TReal2DArray& rows) {
    // Array2D storage is contiguous and row-major, so data() up to size() already runs row after
    // row.
    return TReal1DArray(rows.data(), rows.data() + rows.size());
}

TReal1DArray Flatten2D(const TInteger1DReal1DArray& rows) {
    // The total is counted first so that one reservation holds all rows.
    std::size_t total = 0;
    for (const TReal1DArray& r : rows) total += r.size();
    TReal1DArray out;
    out.reserve(total);
    for (const TReal1DArray& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

TReal1DArray ComplexRowsToVector(const TComplex2DArray& rows, int mode) {
    return ComplexValuesToReal(rows.flat(), mode, 3, "ComplexRowsToVector");
}

TReal1DArray ComplexToReal(const TComplex1DArray& values, int mode) {
    return ComplexValuesToReal(values, mode, 4, "ComplexToReal");
}

double ComplexMagnitude(double a, double b) {
    const double fa = std::fabs(a);
    const double fb = std::fabs(b);
    const double m = std::max(fa, fb);
    const double n = std::min(fa, fb);
    // This also covers a = b = 0, returning 0 without computing 0/0. Example: 3 and 4 give m 4, q
    // 0.75, and 4·sqrt(1.5625) = 5.
    if (n == 0) return m;
    const double q = n / m;
    return m * std::sqrt(q * q + 1);
}

void ForwardDifference(TReal1DArray& values, int times) {
    const std::size_t n = values.size();
    // A times of zero or less also leaves the vector unchanged.
    if (n < 2) return;
    for (int t = 0; t < times; ++t) {
        // Left to right in place, values[j] is still the original when it is read. For example,
        // {1, 4, 9} becomes {3, 5, 5} in one pass.
        for (std::size_t j = 1; j < n; ++j) values[j - 1] = values[j] - values[j - 1];
        values[n - 1] = values[n - 2];
    }
}

void UnwrapPhase(TReal1DArray& values, int count, int unit) {
    double half = 0;
    if (unit == 0)
        half = 180;
    else if (unit == 1)
        half = std::numbers::pi;
    else
        throw InputError("UnwrapPhase: unknown unit " + std::to_string(unit) +
                         " (0 degrees, 1 radians)");
    const double full = 2 * half;
    // A negative count gives 0, and a count beyond the end is cut to the size.
    const std::size_t n = std::min(values.size(), static_cast<std::size_t>(std::max(count, 0)));
    if (n == 0) return;
    // Steps are measured between raw inputs, not between the corrected values.
    double previous = values[0];
    // fmod keeps the sign: -400 degrees gives -40. The turns removed here are not added to offset.
    values[0] = std::fmod(values[0], full);
    double offset = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double v = values[i];
        const double step = v - previous;
        // Example in degrees: inputs 170 then -170 step by -340, below -180, so offset becomes
        // +360 and the second value becomes 190.
        if (step > half)
            offset -= full;
        else if (step < -half)
            offset += full;
        values[i] = v + offset;
        previous = v;
    }
}

double SignedPower(double a, double b) {
    if (std::fabs(a) < 1e-15) a = 0;
    if (std::fabs(b) < 1e-15) b = 0;
    // Any nonzero b, including a negative one, gives 0 for a zero base.
    if (a == 0) return b == 0 ? 1.0 : 0.0;
    double r = std::pow(std::fabs(a), b);
    const double h = b / 2;
    // h has a fractional part for odd integer b and for most fractional b. For example, b = 3
    // gives h 1.5 (negated), b = 2 gives h 1 (kept), and a = -4 with b = 0.5 gives -2.
    if (a < 0 && h != std::trunc(h)) r = -r;
    return r;
}

} // namespace orbweave
