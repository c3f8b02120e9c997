// The Biot–Savart kernel: the unit-current field of one conductor's placed elements.
//
// Each element is a straight current segment given by its start point ppos and its
// segment vector pdir (millimetres). For a field point P the sum is taken over the
// elements in element order:
//
//     r = ppos[e] - P            (element minus point; this fixes the sign convention)
//     d = Length(r)
//     S += CrossProduct(pdir[e], r) * k,   k = ((1/d)/d)/d,   only when d > min_distance
//
// and the field for 1 A is S * 100 µT (mu0/4pi = 1e-7 T m/A with lengths in mm). An element
// whose start lies within min_distance of P (or exactly on P, even with min_distance 0)
// contributes nothing.
//
// The elements are packed once into structure-of-arrays form (PackedElements); the
// evaluation then runs several points at once, one point per SIMD lane, with the element
// values shared by all lanes. Every lane adds its elements strictly in element order with
// one accumulator per component, so a point's result never depends on which other points
// share the call, on their number or on the point's position among them. Serial and
// parallel evaluations over any partition of the points are therefore bit-identical.
//
// Two kernels exist: "avx512" (1/d^3 from a reciprocal square root estimate refined by a
// series, each contribution within a few units in the last place of the formula above)
// and "portable" (the formula as written, bit-identical to UnitFieldReference). The choice
// is made once per process from the processor's features, so every caller gets the same
// arithmetic. The minimum-distance rule is exact in both.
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

// out[i] = the field in µT for a current of 1 A at points[i], for i < count.
void UnitFieldAtPoints(const PackedElements& elements, const TPoint3D* points, std::size_t count,
                       double min_distance, TPoint3D* out);

// The same for one point; bit-identical to the entry UnitFieldAtPoints gives for it.
TPoint3D UnitFieldAtPoint(const PackedElements& elements, const TPoint3D& point,
                          double min_distance);

// The formula evaluated plainly, one element after the other, with k = ((1/d)/d)/d.
TPoint3D UnitFieldReference(const TPoint3D* ppos, const TPoint3D* pdir, std::size_t n,
                            const TPoint3D& point, double min_distance);

// "avx512" or "portable": the kernel this process uses.
const char* FieldKernelName();

// Number of points the kernel evaluates together; callers that split the points of a
// sample set into blocks waste the fewest lanes with blocks that are multiples of it.
std::size_t FieldKernelPointBlock();

namespace detail {

// Points per call of the inner loops: lane groups of 8 doubles, several of which share
// each element's loaded values.
inline constexpr std::size_t kPortablePointBlock = 8;
inline constexpr std::size_t kAvx512PointBlock = 24;

using UnitFieldKernel = void (*)(const PackedElements&, const TPoint3D*, std::size_t, double,
                                 TPoint3D*);

// The two kernels, for tests and benchmarks that compare them. The AVX-512 kernel may be
// called only when Avx512KernelAvailable() is true.
void UnitFieldAtPointsPortable(const PackedElements& elements, const TPoint3D* points,
                               std::size_t count, double min_distance, TPoint3D* out);
void UnitFieldAtPointsAvx512(const PackedElements& elements, const TPoint3D* points,
                             std::size_t count, double min_distance, TPoint3D* out);
bool Avx512KernelAvailable();

// The largest d² (as the formula computes it, ((rx*rx + ry*ry) + rz*rz)) whose square
// root does not exceed min_distance: an element contributes exactly when its d² exceeds
// this value. -infinity when min_distance is negative (every element contributes),
// +infinity when it is NaN or +infinity (none does).
double SquaredDistanceThreshold(double min_distance);

} // namespace detail

} // namespace orbweave
