// The AVX-512 kernel. It is compiled for AVX-512 through function target attributes (the
// rest of the engine keeps its common flags) and chosen at run time when the processor
// has the instructions.
//
// Layout: one point per lane, 8 points per lane group, up to kGroups lane groups per call
// of the inner loop; each element's six values are loaded once and shared by all lanes.
// Every lane keeps one accumulator per component and adds its elements in element order.
//
// Per element and lane:
//   r  = ppos - P,  s = fma(rz, rz, fma(ry, ry, rx·rx))   (within two ulps of |r|²)
//   y0 = rsqrt14(s)                              (relative error < 2^-14)
//   e  = 1 - s·y0²                               (|e| < 2^-13)
//   k  = y0³ · (1 - e)^(-3/2) = y0³ (1 + 3/2 e + 15/8 e² + 35/16 e³ + 315/128 e⁴)
//        (the next term is below 2^-63 relative; the roundings of y0² and y0³ and of the
//        last fused multiply-add leave k within about one and a half units in the last
//        place of s^(-3/2); the formula's ((1/d)/d)/d is within about three)
//   c  = CrossProduct(pdir, r), computed exactly as the formula computes it
//   S += c·k (one fused multiply-add per component)
//
// Cost: per element and lane group 29 floating-point operations and vrsqrt14pd, which
// takes three micro-operations on the two 512-bit ports. Earlier versions computed s with
// the formula's roundings (two operations more) and cut y0 to 17 bits so that y0² and y0³
// were exact (one more); both cost more throughput than the accuracy they bought.
// Beyond 2^±600 (NaN and infinite distances included) the estimate does not hold, and k
// is the formula's ((1/d)/d)/d instead.
//
// Minimum distance: the formula's rule d > min_distance with d = sqrt((rx² + ry²) + rz²)
// is equivalent to (rx² + ry²) + rz² > T for the threshold T of SquaredDistanceThreshold,
// evaluated with exactly those roundings. Rounding is monotone, so the same expression
// evaluated on the distance from a point to a tile's bounding box is a lower bound of
// every element's value in the tile, and on the distance to the box's farthest corner an
// upper bound: when the first exceeds T (and 2^-599) and the second is below 2^599 for
// every lane of every group, the tile is "far": the test and the range check are left
// out. Otherwise the tile runs the same arithmetic per lane with both and a masked
// accumulation. Whether a tile is far depends on the other points of the call, but the
// arithmetic of a lane never does, so the results do not either. The test is made first
// once per tile against the bounding box of the call's points (PointBox), which implies it
// for every lane, and lane by lane only when that fails: for a tile far from all points one
// scalar test replaces the tests of the three lane groups (about a hundred operations on
// the two 512-bit ports, near 2 % of the work of a tile of 64 elements).
#include "field/biot_savart.h"
#include "field/kernel_point_box.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORBWEAVE_AVX512_KERNEL 1
#include <immintrin.h>
#else
#define ORBWEAVE_AVX512_KERNEL 0
#endif

#include <algorithm>

namespace orbweave::detail {

#if ORBWEAVE_AVX512_KERNEL

#define ORBWEAVE_AVX512 __attribute__((target("avx512f,fma")))
#define ORBWEAVE_AVX512_INLINE ORBWEAVE_AVX512 inline __attribute__((always_inline))

namespace {

constexpr int kGroups = static_cast<int>(kAvx512PointBlock / 8);
static_assert(kGroups >= 1 && kGroups <= 4 && kAvx512PointBlock % 8 == 0);

template <int G> struct Lanes {
    __m512d px[G], py[G], pz[G];
    __m512d sx[G], sy[G], sz[G];
};

struct Element {
    __m512d x, y, z, dx, dy, dz;
};

// (a² + b²) + c² with a rounding after every operation, as Length computes it.
ORBWEAVE_AVX512_INLINE __m512d SumOfSquares(__m512d a, __m512d b, __m512d c) {
    return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, a), _mm512_mul_pd(b, b)),
                         _mm512_mul_pd(c, c));
}

constexpr __mmask8 kAllLanes = 0xFF;

// vmaxpd. The zero-masked intrinsic with a full mask avoids the "undefined" pass-through
// operand of the unmasked one, which GCC 12 reports as maybe-uninitialized.
ORBWEAVE_AVX512_INLINE __m512d Max(__m512d a, __m512d b) {
    return _mm512_maskz_max_pd(kAllLanes, a, b);
}

// The range of s in which k comes from the estimate, and the bounds of the tile test that
// guarantee it with a margin for the roundings of the two ways of computing s.
constexpr double kEstimateLow = 0x1p-600;
constexpr double kEstimateHigh = 0x1p+600;
constexpr double kFarLow = 0x1p-599;
constexpr double kFarHigh = 0x1p+599;

// Adds one element's contribution to one lane group.
template <bool Near>
ORBWEAVE_AVX512_INLINE void Accumulate(const Element& el, __m512d px, __m512d py, __m512d pz,
                                       __m512d& sx, __m512d& sy, __m512d& sz, __m512d threshold) {
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d c1 = _mm512_set1_pd(1.5);
    const __m512d c2 = _mm512_set1_pd(1.875);
    const __m512d c3 = _mm512_set1_pd(2.1875);
    const __m512d c4 = _mm512_set1_pd(2.4609375);

    const __m512d rx = _mm512_sub_pd(el.x, px);
    const __m512d ry = _mm512_sub_pd(el.y, py);
    const __m512d rz = _mm512_sub_pd(el.z, pz);

    // s as a fused sum (within two ulps of |r|², two operations fewer than the formula's
    // rounding); the minimum-distance test below uses the formula's own d².
    const __m512d s = _mm512_fmadd_pd(rz, rz, _mm512_fmadd_pd(ry, ry, _mm512_mul_pd(rx, rx)));
    // y0 is used as vrsqrt14pd gives it, not cut to fewer bits: y2 and y3 then round, which
    // costs about half a unit in the last place of k and saves an operation per lane group.
    const __m512d y0 = _mm512_maskz_rsqrt14_pd(kAllLanes, s);
    const __m512d y2 = _mm512_mul_pd(y0, y0);
    const __m512d e = _mm512_fnmadd_pd(s, y2, one);
    const __m512d y3 = _mm512_mul_pd(y2, y0);
    __m512d p = _mm512_fmadd_pd(e, c4, c3);
    p = _mm512_fmadd_pd(p, e, c2);
    p = _mm512_fmadd_pd(p, e, c1);
    p = _mm512_mul_pd(p, e);
    __m512d k = _mm512_fmadd_pd(y3, p, y3);

    const __m512d cx = _mm512_sub_pd(_mm512_mul_pd(el.dy, rz), _mm512_mul_pd(el.dz, ry));
    const __m512d cy = _mm512_sub_pd(_mm512_mul_pd(el.dz, rx), _mm512_mul_pd(el.dx, rz));
    const __m512d cz = _mm512_sub_pd(_mm512_mul_pd(el.dx, ry), _mm512_mul_pd(el.dy, rx));

    if constexpr (Near) {
        const __m512d exact = SumOfSquares(rx, ry, rz);
        const __mmask8 use = _mm512_cmp_pd_mask(exact, threshold, _CMP_GT_OQ);
        // Outside the estimate's range (NaN included) k is the formula's own.
        const __mmask8 in_range = _mm512_cmp_pd_mask(s, _mm512_set1_pd(kEstimateLow), _CMP_GE_OQ) &
                                  _mm512_cmp_pd_mask(s, _mm512_set1_pd(kEstimateHigh), _CMP_LE_OQ);
        if (in_range != kAllLanes) {
            const __m512d d = _mm512_maskz_sqrt_pd(kAllLanes, exact);
            const __m512d formula = _mm512_div_pd(_mm512_div_pd(_mm512_div_pd(one, d), d), d);
            k = _mm512_mask_blend_pd(in_range, formula, k);
        }
        sx = _mm512_mask3_fmadd_pd(cx, k, sx, use);
        sy = _mm512_mask3_fmadd_pd(cy, k, sy, use);
        sz = _mm512_mask3_fmadd_pd(cz, k, sz, use);
    } else {
        sx = _mm512_fmadd_pd(cx, k, sx);
        sy = _mm512_fmadd_pd(cy, k, sy);
        sz = _mm512_fmadd_pd(cz, k, sz);
    }
}

template <int G, bool Near>
ORBWEAVE_AVX512_INLINE void AccumulateRange(const PackedElements& elements, std::size_t begin,
                                            std::size_t end, Lanes<G>& ln, __m512d threshold) {
    const double* X = elements.X();
    const double* Y = elements.Y();
    const double* Z = elements.Z();
    const double* DX = elements.DX();
    const double* DY = elements.DY();
    const double* DZ = elements.DZ();
    for (std::size_t i = begin; i < end; ++i) {
        const Element el{_mm512_set1_pd(X[i]),  _mm512_set1_pd(Y[i]),  _mm512_set1_pd(Z[i]),
                         _mm512_set1_pd(DX[i]), _mm512_set1_pd(DY[i]), _mm512_set1_pd(DZ[i])};
        Accumulate<Near>(el, ln.px[0], ln.py[0], ln.pz[0], ln.sx[0], ln.sy[0], ln.sz[0], threshold);
        if constexpr (G > 1)
            Accumulate<Near>(el, ln.px[1], ln.py[1], ln.pz[1], ln.sx[1], ln.sy[1], ln.sz[1],
                             threshold);
        if constexpr (G > 2)
            Accumulate<Near>(el, ln.px[2], ln.py[2], ln.pz[2], ln.sx[2], ln.sy[2], ln.sz[2],
                             threshold);
        if constexpr (G > 3)
            Accumulate<Near>(el, ln.px[3], ln.py[3], ln.pz[3], ln.sx[3], ln.sy[3], ln.sz[3],
                             threshold);
    }
}

// Lanes of a group that are not far from the tile: far means that the squared distance to
// the box exceeds near_limit (the larger of the threshold and kFarLow) and the squared
// distance to its farthest corner is below kFarHigh, so that every element of the tile
// contributes and takes k from the estimate. Both sums are computed with the roundings of
// SumOfSquares on per-axis bounds of the elements' |r| components, so the first never
// exceeds and the second is never below any element's value. NaN anywhere (point or box)
// counts as near, which applies the exact per-element test: the maximum returns its second
// operand when either is NaN, and the operands are ordered so that the NaN of a point or
// of either bound reaches one of the two sums.
ORBWEAVE_AVX512_INLINE __mmask8 NearLanes(__m512d lox, __m512d loy, __m512d loz, __m512d hix,
                                          __m512d hiy, __m512d hiz, __m512d px, __m512d py,
                                          __m512d pz, __m512d near_limit) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d gx = Max(zero, Max(_mm512_sub_pd(lox, px), _mm512_sub_pd(px, hix)));
    const __m512d gy = Max(zero, Max(_mm512_sub_pd(loy, py), _mm512_sub_pd(py, hiy)));
    const __m512d gz = Max(zero, Max(_mm512_sub_pd(loz, pz), _mm512_sub_pd(pz, hiz)));
    const __m512d fx = Max(_mm512_sub_pd(hix, px), _mm512_sub_pd(px, lox));
    const __m512d fy = Max(_mm512_sub_pd(hiy, py), _mm512_sub_pd(py, loy));
    const __m512d fz = Max(_mm512_sub_pd(hiz, pz), _mm512_sub_pd(pz, loz));
    const __mmask8 far =
        _mm512_cmp_pd_mask(SumOfSquares(gx, gy, gz), near_limit, _CMP_GT_OQ) &
        _mm512_cmp_pd_mask(SumOfSquares(fx, fy, fz), _mm512_set1_pd(kFarHigh), _CMP_LT_OQ);
    return static_cast<__mmask8>(~far);
}

// Evaluates 1 <= count <= 8·G points; lanes past count repeat the last point.
template <int G>
ORBWEAVE_AVX512 void EvaluateBlock(const PackedElements& elements, const TPoint3D* points,
                                   std::size_t count, double threshold_value, TPoint3D* out) {
    constexpr std::size_t L = 8 * static_cast<std::size_t>(G);
    alignas(64) double bx[L], by[L], bz[L];
    PointBox box = BoxAround(points[0]);
    for (std::size_t j = 0; j < L; ++j) {
        const TPoint3D& p = points[std::min(j, count - 1)];
        bx[j] = p.X;
        by[j] = p.Y;
        bz[j] = p.Z;
        Include(box, p);
    }
    Lanes<G> ln;
    for (int g = 0; g < G; ++g) {
        ln.px[g] = _mm512_load_pd(bx + 8 * g);
        ln.py[g] = _mm512_load_pd(by + 8 * g);
        ln.pz[g] = _mm512_load_pd(bz + 8 * g);
        ln.sx[g] = ln.sy[g] = ln.sz[g] = _mm512_setzero_pd();
    }
    const __m512d threshold = _mm512_set1_pd(threshold_value);
    const __m512d near_limit = _mm512_set1_pd(std::max(threshold_value, kFarLow));

    const std::size_t n = elements.Count();
    const std::size_t tiles = elements.TileCount();
    const double near_limit_value = std::max(threshold_value, kFarLow);
    for (std::size_t t = 0; t < tiles; ++t) {
        const std::size_t begin = t * PackedElements::kTileSize;
        const std::size_t end = std::min(n, begin + PackedElements::kTileSize);
        const double tile_lo[3] = {elements.TileLoX()[t], elements.TileLoY()[t],
                                   elements.TileLoZ()[t]};
        const double tile_hi[3] = {elements.TileHiX()[t], elements.TileHiY()[t],
                                   elements.TileHiZ()[t]};
        if (BoxIsFar(box, tile_lo, tile_hi, near_limit_value, kFarHigh)) {
            AccumulateRange<G, false>(elements, begin, end, ln, threshold);
            continue;
        }
        const __m512d lox = _mm512_set1_pd(elements.TileLoX()[t]);
        const __m512d loy = _mm512_set1_pd(elements.TileLoY()[t]);
        const __m512d loz = _mm512_set1_pd(elements.TileLoZ()[t]);
        const __m512d hix = _mm512_set1_pd(elements.TileHiX()[t]);
        const __m512d hiy = _mm512_set1_pd(elements.TileHiY()[t]);
        const __m512d hiz = _mm512_set1_pd(elements.TileHiZ()[t]);
        __mmask8 near = 0;
        for (int g = 0; g < G; ++g)
            near |=
                NearLanes(lox, loy, loz, hix, hiy, hiz, ln.px[g], ln.py[g], ln.pz[g], near_limit);
        if (near)
            AccumulateRange<G, true>(elements, begin, end, ln, threshold);
        else
            AccumulateRange<G, false>(elements, begin, end, ln, threshold);
    }

    for (int g = 0; g < G; ++g) {
        _mm512_store_pd(bx + 8 * g, ln.sx[g]);
        _mm512_store_pd(by + 8 * g, ln.sy[g]);
        _mm512_store_pd(bz + 8 * g, ln.sz[g]);
    }
    for (std::size_t j = 0; j < count; ++j) out[j] = {bx[j] * 100.0, by[j] * 100.0, bz[j] * 100.0};
}

} // namespace

void UnitFieldAtPointsAvx512(const PackedElements& elements, const TPoint3D* points,
                             std::size_t count, double min_distance, TPoint3D* out) {
    if (count == 0) return;
    const double threshold = SquaredDistanceThreshold(min_distance);
    constexpr std::size_t kBlock = kAvx512PointBlock;
    std::size_t i = 0;
    for (; count - i >= kBlock; i += kBlock)
        EvaluateBlock<kGroups>(elements, points + i, kBlock, threshold, out + i);
    const std::size_t rest = count - i;
    if (rest == 0) return;
    // The remaining points take as few lane groups as they need; a lane's arithmetic is
    // the same whatever the number of groups.
    switch ((rest + 7) / 8) {
    case 1:
        EvaluateBlock<1>(elements, points + i, rest, threshold, out + i);
        break;
    case 2:
        EvaluateBlock<std::min(2, kGroups)>(elements, points + i, rest, threshold, out + i);
        break;
    case 3:
        EvaluateBlock<std::min(3, kGroups)>(elements, points + i, rest, threshold, out + i);
        break;
    default:
        EvaluateBlock<kGroups>(elements, points + i, rest, threshold, out + i);
        break;
    }
}

bool Avx512KernelAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
    }();
    return available;
}

#else

// No AVX-512 code on this target: the portable kernel serves every call.
void UnitFieldAtPointsAvx512(const PackedElements& elements, const TPoint3D* points,
                             std::size_t count, double min_distance, TPoint3D* out) {
    UnitFieldAtPointsPortable(elements, points, count, min_distance, out);
}

bool Avx512KernelAvailable() {
    return false;
}

#endif

} // namespace orbweave::detail
