#include "field/biot_savart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace orbweave {

namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kDoublesPerLine = kAlignment / sizeof(double);

std::size_t RoundUpToLine(std::size_t n) {
    return (n + kDoublesPerLine - 1) / kDoublesPerLine * kDoublesPerLine;
}

std::size_t TilesFor(std::size_t n) {
    return n / PackedElements::kTileSize + (n % PackedElements::kTileSize != 0);
}

} // namespace

// ---------------------------------------------------------------------------------------
// PackedElements

void PackedElements::AlignedFree::operator()(double* p) const {
    ::operator delete(p, std::align_val_t(kAlignment));
}

void PackedElements::Reserve(std::size_t n) {
    if (n <= capacity_) return;
    const std::size_t capacity = RoundUpToLine(n);
    const std::size_t tile_capacity = RoundUpToLine(TilesFor(capacity));
    const std::size_t total = 6 * capacity + 6 * tile_capacity;
    std::unique_ptr<double[], AlignedFree> data(
        static_cast<double*>(::operator new(total * sizeof(double), std::align_val_t(kAlignment))));
    // Keep what is packed, so that a Reserve between packing and evaluation is harmless.
    const std::size_t count = count_;
    const std::size_t tiles = TileCount();
    for (std::size_t k = 0; k < 6 && count > 0; ++k) {
        std::copy_n(data_.get() + k * capacity_, count, data.get() + k * capacity);
        std::copy_n(data_.get() + 6 * capacity_ + k * tile_capacity_, tiles,
                    data.get() + 6 * capacity + k * tile_capacity);
    }
    data_ = std::move(data);
    capacity_ = capacity;
    tile_capacity_ = tile_capacity;
}

PackedElements::PackedElements(const PackedElements& other) {
    *this = other;
}

PackedElements& PackedElements::operator=(const PackedElements& other) {
    if (this == &other) return *this;
    count_ = 0;
    if (other.count_ == 0) return *this;
    Reserve(other.count_);
    const std::size_t tiles = other.TileCount();
    for (int k = 0; k < 6; ++k) {
        std::copy_n(other.array(k), other.count_, array(k));
        std::copy_n(other.tile_array(k), tiles, tile_array(k));
    }
    count_ = other.count_;
    return *this;
}

PackedElements::PackedElements(PackedElements&& other) noexcept
    : data_(std::move(other.data_)), count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      tile_capacity_(std::exchange(other.tile_capacity_, 0)) {}

PackedElements& PackedElements::operator=(PackedElements&& other) noexcept {
    if (this == &other) return *this;
    data_ = std::move(other.data_);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    tile_capacity_ = std::exchange(other.tile_capacity_, 0);
    return *this;
}

void PackedElements::Resize(std::size_t n) {
    count_ = 0;
    if (n == 0) return;
    Reserve(n);
    count_ = n;
}

void PackedElements::FinishTiles(std::size_t first, std::size_t end) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double* c[3] = {X(), Y(), Z()};
    double* lo[3] = {tile_array(0), tile_array(1), tile_array(2)};
    double* hi[3] = {tile_array(3), tile_array(4), tile_array(5)};
    end = std::min(end, TileCount());
    for (std::size_t t = first; t < end; ++t) {
        const std::size_t begin = t * kTileSize;
        const std::size_t end = std::min(count_, begin + kTileSize);
        bool has_nan = false;
        for (int a = 0; a < 3; ++a) {
            double l = c[a][begin], h = c[a][begin];
            for (std::size_t i = begin; i < end; ++i) {
                const double v = c[a][i];
                if (std::isnan(v)) has_nan = true;
                l = std::min(l, v);
                h = std::max(h, v);
            }
            lo[a][t] = l;
            hi[a][t] = h;
        }
        // A start point with a NaN coordinate never contributes (its d > min_distance is
        // false). A NaN box makes every lane group treat the tile as near, so the kernel
        // applies the exact test to each element.
        if (has_nan) {
            for (int a = 0; a < 3; ++a) lo[a][t] = hi[a][t] = nan;
        }
    }
}

void PackElements(PackedElements& out, const TPoint3D* ppos, const TPoint3D* pdir, std::size_t n) {
    out.Resize(n);
    for (std::size_t i = 0; i < n; ++i) out.Set(i, ppos[i], pdir[i]);
    out.FinishPacking();
}

// ---------------------------------------------------------------------------------------
// Reference and portable kernel

TPoint3D UnitFieldReference(const TPoint3D* ppos, const TPoint3D* pdir, std::size_t n,
                            const TPoint3D& point, double min_distance) {
    TPoint3D s{};
    for (std::size_t e = 0; e < n; ++e) {
        const TPoint3D r = ppos[e] - point;
        const double d = Length(r);
        if (d > min_distance) {
            const double k = ((1 / d) / d) / d;
            s = s + CrossProduct(pdir[e], r) * k;
        }
    }
    return s * 100.0;
}

namespace detail {

double SquaredDistanceThreshold(double min_distance) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (std::isnan(min_distance) || min_distance == inf) return inf;
    if (min_distance < 0) return -inf;
    // sqrt is correctly rounded and monotone, so {s >= 0 : sqrt(s) <= min_distance} is an
    // interval [0, T]. Start from the rounded square and step to its upper end; this
    // takes at most a few steps.
    double s = std::min(min_distance * min_distance, std::numeric_limits<double>::max());
    while (s > 0 && std::sqrt(s) > min_distance) s = std::nextafter(s, 0.0);
    for (;;) {
        const double up = std::nextafter(s, inf);
        if (std::sqrt(up) > min_distance) break;
        s = up;
    }
    return s;
}

namespace {

// One block of up to kPortablePointBlock points. The loop over the lanes has no
// dependence between lanes and vectorises; each lane performs exactly the operations of
// UnitFieldReference in the same order, so the results are bit-identical to it. A lane
// whose element is too close adds 0.0, which leaves its sum unchanged: a sum that starts
// at +0 and is only ever added to can never become -0.
void PortableBlock(const PackedElements& el, const TPoint3D* points, std::size_t count,
                   double min_distance, TPoint3D* out) {
    constexpr std::size_t L = kPortablePointBlock;
    alignas(64) double px[L], py[L], pz[L];
    alignas(64) double sx[L] = {}, sy[L] = {}, sz[L] = {};
    for (std::size_t j = 0; j < L; ++j) {
        const TPoint3D& p = points[std::min(j, count - 1)];
        px[j] = p.X;
        py[j] = p.Y;
        pz[j] = p.Z;
    }
    const double* X = el.X();
    const double* Y = el.Y();
    const double* Z = el.Z();
    const double* DX = el.DX();
    const double* DY = el.DY();
    const double* DZ = el.DZ();
    const std::size_t n = el.Count();
    alignas(64) double tx[L], ty[L], tz[L], dd[L];
    for (std::size_t e = 0; e < n; ++e) {
        const double ex = X[e], ey = Y[e], ez = Z[e];
        const double dx = DX[e], dy = DY[e], dz = DZ[e];
        // Two loops: the terms of all lanes, then the sums. Kept apart (and not unrolled),
        // so that the compiler cannot move the arithmetic into a branch per lane; both
        // loops vectorise.
#pragma GCC unroll 1
        for (std::size_t j = 0; j < L; ++j) {
            const double rx = ex - px[j];
            const double ry = ey - py[j];
            const double rz = ez - pz[j];
            const double d = std::sqrt(rx * rx + ry * ry + rz * rz);
            const double k = ((1 / d) / d) / d;
            dd[j] = d;
            tx[j] = (dy * rz - dz * ry) * k;
            ty[j] = (dz * rx - dx * rz) * k;
            tz[j] = (dx * ry - dy * rx) * k;
        }
#pragma GCC unroll 1
        for (std::size_t j = 0; j < L; ++j) {
            double ax = 0.0, ay = 0.0, az = 0.0;
            if (dd[j] > min_distance) {
                ax = tx[j];
                ay = ty[j];
                az = tz[j];
            }
            sx[j] += ax;
            sy[j] += ay;
            sz[j] += az;
        }
    }
    for (std::size_t j = 0; j < count; ++j) out[j] = {sx[j] * 100.0, sy[j] * 100.0, sz[j] * 100.0};
}

} // namespace

void UnitFieldAtPointsPortable(const PackedElements& elements, const TPoint3D* points,
                               std::size_t count, double min_distance, TPoint3D* out) {
    for (std::size_t i = 0; i < count; i += kPortablePointBlock) {
        const std::size_t m = std::min(kPortablePointBlock, count - i);
        PortableBlock(elements, points + i, m, min_distance, out + i);
    }
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Dispatch

namespace {

struct KernelChoice {
    detail::UnitFieldKernel kernel;
    const char* name;
    std::size_t block;
};

const KernelChoice& Chosen() {
    static const KernelChoice choice =
        detail::Avx512KernelAvailable()
            ? KernelChoice{detail::UnitFieldAtPointsAvx512, "avx512", detail::kAvx512PointBlock}
            : KernelChoice{detail::UnitFieldAtPointsPortable, "portable",
                           detail::kPortablePointBlock};
    return choice;
}

} // namespace

void UnitFieldAtPoints(const PackedElements& elements, const TPoint3D* points, std::size_t count,
                       double min_distance, TPoint3D* out) {
    if (count == 0) return;
    Chosen().kernel(elements, points, count, min_distance, out);
}

TPoint3D UnitFieldAtPoint(const PackedElements& elements, const TPoint3D& point,
                          double min_distance) {
    TPoint3D b;
    Chosen().kernel(elements, &point, 1, min_distance, &b);
    return b;
}

const char* FieldKernelName() {
    return Chosen().name;
}

std::size_t FieldKernelPointBlock() {
    return Chosen().block;
}

} // namespace orbweave
