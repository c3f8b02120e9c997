// The AVX-512 kernel. It is compiled for AVX-512 through function target attributes (the
// rest of the engine keeps its common flags) and chosen at run time when the processor
// has the instructions.
//
// Layout: one point per lane, 8 points per lane group, up to kGroups lane groups per call
// of the inner loop; each element's six values are loaded once and shared by all lanes.
// Every lane keeps one accumulator per component and adds its elements in element order.
//
// Per element and lane:
//   r  = ppos - P,  s = (rx² + ry²) + rz²  (rounded as the formula rounds it)
//   y0 = rsqrt14(s) cut to 17 significant bits  (relative error < 2^-14 + 2^-16, and
//        y0², y0³ exact)
//   e  = 1 - s·y0²                               (|e| < 2^-12.6)
//   k  = y0³ · (1 - e)^(-3/2) = y0³ (1 + 3/2 e + 15/8 e² + 35/16 e³ + 315/128 e⁴)
//        (the next term is below 2^-61 relative, so k is within about half a unit in the
//        last place of s^(-3/2); the formula's ((1/d)/d)/d is within about three)
//   c  = CrossProduct(pdir, r), computed exactly as the formula computes it
//   S += c·k (one fused multiply-add per component)
//
// Minimum distance: the formula's rule d > min_distance with d = sqrt((rx² + ry²) + rz²)
// is equivalent to (rx² + ry²) + rz² > T for the threshold T of SquaredDistanceThreshold,
// evaluated with exactly those roundings. Rounding is monotone, so the same expression
// evaluated on the distance from a point to a tile's bounding box is a lower bound of
// every element's value in the tile: when it exceeds T for every lane of every group, the
// tile is "far" and the test is left out. Otherwise the tile runs the same arithmetic with
// a masked accumulation. Whether a tile is far depends on the other points of the call,
// but the arithmetic of a lane never does, so the results do not either.
#include "field/biot_savart.h"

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

// Adds one element's contribution to one lane group.
template <bool Near>
ORBWEAVE_AVX512_INLINE void Accumulate(const Element& el, __m512d px, __m512d py, __m512d pz,
                                       __m512d& sx, __m512d& sy, __m512d& sz, __m512d threshold) {
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d c1 = _mm512_set1_pd(1.5);
    const __m512d c2 = _mm512_set1_pd(1.875);
    const __m512d c3 = _mm512_set1_pd(2.1875);
    const __m512d c4 = _mm512_set1_pd(2.4609375);
    const __m512i keep17 = _mm512_set1_epi64(static_cast<long long>(0xFFFFFFF000000000ull));

    const __m512d rx = _mm512_sub_pd(el.x, px);
    const __m512d ry = _mm512_sub_pd(el.y, py);
    const __m512d rz = _mm512_sub_pd(el.z, pz);

    // s rounded exactly as the formula rounds it: k then approximates the formula's own
    // s^(-3/2), and the minimum-distance test below is the formula's test.
    const __m512d s = SumOfSquares(rx, ry, rz);
    // y0 cut to 17 significant bits (vrsqrt14pd gives no more on current processors; the
    // cut makes sure of it): y0² and y0³ are then exact, and k is y0³ times a series in e
    // whose only sizeable rounding is the last fused multiply-add.
    const __m512d y0 = _mm512_castsi512_pd(
        _mm512_and_epi64(_mm512_castpd_si512(_mm512_maskz_rsqrt14_pd(kAllLanes, s)), keep17));
    const __m512d y2 = _mm512_mul_pd(y0, y0);
    const __m512d e = _mm512_fnmadd_pd(s, y2, one);
    const __m512d y3 = _mm512_mul_pd(y2, y0);
    __m512d p = _mm512_fmadd_pd(e, c4, c3);
    p = _mm512_fmadd_pd(p, e, c2);
    p = _mm512_fmadd_pd(p, e, c1);
    p = _mm512_mul_pd(p, e);
    const __m512d k = _mm512_fmadd_pd(y3, p, y3);

    const __m512d cx = _mm512_sub_pd(_mm512_mul_pd(el.dy, rz), _mm512_mul_pd(el.dz, ry));
    const __m512d cy = _mm512_sub_pd(_mm512_mul_pd(el.dz, rx), _mm512_mul_pd(el.dx, rz));
    const __m512d cz = _mm512_sub_pd(_mm512_mul_pd(el.dx, ry), _mm512_mul_pd(el.dy, rx));

    if constexpr (Near) {
        const __mmask8 use = _mm512_cmp_pd_mask(s, threshold, _CMP_GT_OQ);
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

// Lanes of a group for which the tile's box may hold a start point within the minimum
// distance. gap² is computed with the roundings of SumOfSquares on per-axis gaps that are
// never larger than the element's |r| components, so it never exceeds any element's s.
// NaN anywhere (point or box) counts as near, which applies the exact per-element test.
ORBWEAVE_AVX512_INLINE __mmask8 NearLanes(__m512d lox, __m512d loy, __m512d loz, __m512d hix,
                                          __m512d hiy, __m512d hiz, __m512d px, __m512d py,
                                          __m512d pz, __m512d threshold) {
    const __m512d zero = _mm512_setzero_pd();
    // The maximum returns its second operand when either is NaN: zero comes first so that
    // a NaN gap survives.
    const __m512d gx = Max(zero, Max(_mm512_sub_pd(lox, px), _mm512_sub_pd(px, hix)));
    const __m512d gy = Max(zero, Max(_mm512_sub_pd(loy, py), _mm512_sub_pd(py, hiy)));
    const __m512d gz = Max(zero, Max(_mm512_sub_pd(loz, pz), _mm512_sub_pd(pz, hiz)));
    return _mm512_cmp_pd_mask(SumOfSquares(gx, gy, gz), threshold, _CMP_NGT_UQ);
}

// Evaluates 1 <= count <= 8·G points; lanes past count repeat the last point.
template <int G>
ORBWEAVE_AVX512 void EvaluateBlock(const PackedElements& elements, const TPoint3D* points,
                                   std::size_t count, double threshold_value, TPoint3D* out) {
    constexpr std::size_t L = 8 * static_cast<std::size_t>(G);
    alignas(64) double bx[L], by[L], bz[L];
    for (std::size_t j = 0; j < L; ++j) {
        const TPoint3D& p = points[std::min(j, count - 1)];
        bx[j] = p.X;
        by[j] = p.Y;
        bz[j] = p.Z;
    }
    Lanes<G> ln;
    for (int g = 0; g < G; ++g) {
        ln.px[g] = _mm512_load_pd(bx + 8 * g);
        ln.py[g] = _mm512_load_pd(by + 8 * g);
        ln.pz[g] = _mm512_load_pd(bz + 8 * g);
        ln.sx[g] = ln.sy[g] = ln.sz[g] = _mm512_setzero_pd();
    }
    const __m512d threshold = _mm512_set1_pd(threshold_value);

    const std::size_t n = elements.Count();
    const std::size_t tiles = elements.TileCount();
    for (std::size_t t = 0; t < tiles; ++t) {
        const __m512d lox = _mm512_set1_pd(elements.TileLoX()[t]);
        const __m512d loy = _mm512_set1_pd(elements.TileLoY()[t]);
        const __m512d loz = _mm512_set1_pd(elements.TileLoZ()[t]);
        const __m512d hix = _mm512_set1_pd(elements.TileHiX()[t]);
        const __m512d hiy = _mm512_set1_pd(elements.TileHiY()[t]);
        const __m512d hiz = _mm512_set1_pd(elements.TileHiZ()[t]);
        __mmask8 near = 0;
        for (int g = 0; g < G; ++g)
            near |=
                NearLanes(lox, loy, loz, hix, hiy, hiz, ln.px[g], ln.py[g], ln.pz[g], threshold);
        const std::size_t begin = t * PackedElements::kTileSize;
        const std::size_t end = std::min(n, begin + PackedElements::kTileSize);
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
