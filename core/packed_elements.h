// Packed placed elements: a conductor's element starts and segment vectors as
// structure-of-arrays, the layout the field kernel reads. Filled by the placement pass of
// the conductors, read by the field evaluation.
#pragma once

#include "core/vector3d.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace orbweave {

class PackedElements;
void PackElements(PackedElements& out, const TPoint3D* ppos, const TPoint3D* pdir, std::size_t n);
template <class Element>
void PackElements(PackedElements& out, const Element* elements, std::size_t n);

// The placed elements of one conductor as structure-of-arrays: start points (x, y, z) and
// segment vectors (dx, dy, dz), each array 64-byte aligned, plus the bounding box of the
// start points of every tile of kTileSize consecutive elements. The kernel uses the boxes
// to skip the minimum-distance test for tiles that are certainly farther away from all
// points of a lane group. Filled only by PackElements; read-only during evaluation, so
// any number of threads may evaluate the same PackedElements at once.
class PackedElements {
public:
    static constexpr std::size_t kTileSize = 64;

    PackedElements() = default;
    PackedElements(const PackedElements& other);
    PackedElements& operator=(const PackedElements& other);
    PackedElements(PackedElements&& other) noexcept;
    PackedElements& operator=(PackedElements&& other) noexcept;
    ~PackedElements() = default;

    std::size_t Count() const { return count_; }
    // Number of elements the present storage holds without reallocating.
    std::size_t Capacity() const { return capacity_; }
    std::size_t TileCount() const { return count_ / kTileSize + (count_ % kTileSize != 0); }
    // Makes room for n elements; storage is only ever enlarged.
    void Reserve(std::size_t n);
    // Removes all elements and keeps the storage.
    void Clear() { count_ = 0; }

    const double* X() const { return array(0); }
    const double* Y() const { return array(1); }
    const double* Z() const { return array(2); }
    const double* DX() const { return array(3); }
    const double* DY() const { return array(4); }
    const double* DZ() const { return array(5); }
    // Tile bounds, one entry per tile: lowest and highest start coordinate per axis.
    const double* TileLoX() const { return tile_array(0); }
    const double* TileLoY() const { return tile_array(1); }
    const double* TileLoZ() const { return tile_array(2); }
    const double* TileHiX() const { return tile_array(3); }
    const double* TileHiY() const { return tile_array(4); }
    const double* TileHiZ() const { return tile_array(5); }

    // Packing in parallel: BeginPacking sizes the arrays for n elements (keeping the
    // storage when it is large enough); then PackTiles writes the elements of tiles
    // first_tile … end_tile - 1 with their boxes. Calls for disjoint tile ranges may run
    // on different threads; every tile must be written once before evaluation.
    void BeginPacking(std::size_t n) { Resize(n); }
    template <class Element>
    void PackTiles(const Element* elements, std::size_t first_tile, std::size_t end_tile) {
        const std::size_t end = std::min(count_, end_tile * kTileSize);
        for (std::size_t i = first_tile * kTileSize; i < end; ++i)
            Set(i, elements[i].ppos, elements[i].pdir);
        FinishTiles(first_tile, end_tile);
    }

    // Start point and segment vector of element i, as packed.
    TPoint3D Start(std::size_t i) const { return {X()[i], Y()[i], Z()[i]}; }
    TPoint3D Segment(std::size_t i) const { return {DX()[i], DY()[i], DZ()[i]}; }

private:
    struct AlignedFree {
        void operator()(double* p) const;
    };

    double* array(int k) const { return data_.get() + static_cast<std::size_t>(k) * capacity_; }
    double* tile_array(int k) const {
        return data_.get() + 6 * capacity_ + static_cast<std::size_t>(k) * tile_capacity_;
    }
    // Sets the element count (reserving as needed); the elements are then written with
    // Set and the tile bounds computed with FinishPacking.
    void Resize(std::size_t n);
    void Set(std::size_t i, const TPoint3D& ppos, const TPoint3D& pdir) {
        array(0)[i] = ppos.X;
        array(1)[i] = ppos.Y;
        array(2)[i] = ppos.Z;
        array(3)[i] = pdir.X;
        array(4)[i] = pdir.Y;
        array(5)[i] = pdir.Z;
    }
    void FinishPacking() { FinishTiles(0, TileCount()); }
    // Computes the boxes of tiles first … end - 1.
    void FinishTiles(std::size_t first, std::size_t end);

    std::unique_ptr<double[], AlignedFree> data_;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;      // per element array, a multiple of 8
    std::size_t tile_capacity_ = 0; // per tile array, a multiple of 8

    friend void PackElements(PackedElements& out, const TPoint3D* ppos, const TPoint3D* pdir,
                             std::size_t n);
    template <class Element>
    friend void PackElements(PackedElements& out, const Element* elements, std::size_t n);
};

// Packs elements[0 .. n-1], reading each element's ppos and pdir (TPoint3D members).
template <class Element>
void PackElements(PackedElements& out, const Element* elements, std::size_t n) {
    out.Resize(n);
    for (std::size_t i = 0; i < n; ++i) out.Set(i, elements[i].ppos, elements[i].pdir);
    out.FinishPacking();
}

} // namespace orbweave
