/*
 * Manages the single aligned block behind PackedElements and computes its per-tile bounding boxes.
 * The block holds six element arrays of capacity_ doubles, then six tile arrays of tile_capacity_
 * doubles; both capacities are multiples of eight, so every array starts on a 64-byte boundary.
 * Resize sets the count and grows the block through Reserve; Set writes elements and FinishTiles
 * derives each tile's box from the start coordinates. Copies duplicate only live elements and
 * tiles; moves hand the block over and leave the source empty.
 */
#include "core/packed_elements.h"

#include <new>
#include <utility>

namespace orbweave {

namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kDoublesPerLine = kAlignment / sizeof(double);

std::size_t RoundUpToLine(std::size_t n) {
    // Example: 13 doubles round up to 16, two 64-byte lines.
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
    // Tiles are sized from the rounded capacity: 100 elements give capacity 104, 2 tiles, tile
    // capacity 8.
    const std::size_t tile_capacity = RoundUpToLine(TilesFor(capacity));
    const std::size_t total = 6 * capacity + 6 * tile_capacity;
    std::unique_ptr<double[], AlignedFree> data(
        static_cast<double*>(::operator new(total * sizeof(double), std::align_val_t(kAlignment))));
    // Keep what is packed, so that a Reserve between packing and evaluation is harmless.
    const std::size_t count = count_;
    const std::size_t tiles = TileCount();
    // With nothing packed the old block may not exist, so no copy is attempted.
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
    // Zeroing count_ first keeps Reserve from copying contents that are about to be overwritten.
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
    // Zeroing count_ before Reserve means a growing Resize copies no stale elements.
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
    // The range is clamped to the real tile count, so callers may pass an end past the last tile.
    end = std::min(end, TileCount());
    for (std::size_t t = first; t < end; ++t) {
        const std::size_t begin = t * kTileSize;
        // The last tile may be partial; its box covers only elements below count_.
        const std::size_t end = std::min(count_, begin + kTileSize);
        bool has_nan = false;
        for (int a = 0; a < 3; ++a) {
            // std::min and std::max keep their first argument when a NaN comparison is false, so a
            // NaN can stick or be skipped; has_nan records it separately.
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
    // Resize comes first and FinishPacking last, so the boxes see all n elements.
    out.Resize(n);
    for (std::size_t i = 0; i < n; ++i) out.Set(i, ppos[i], pdir[i]);
    out.FinishPacking();
}

} // namespace orbweave
