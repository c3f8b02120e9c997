// The AVX2 kernel, for processors with AVX2 and FMA but without AVX-512. This file alone is
// compiled with -mavx2 -mfma (and without AVX-512, so that the code measured on any machine
// is the code an AVX2 processor runs); the kernel is chosen at run time only when the
// processor has the instructions.
//
// Because of those flags, this file calls no inline function of a shared header: such a
// function would be compiled here with VEX encodings, and the linker may keep this copy
// for every caller, also on processors without AVX. (field/kernel_point_box.h is made for
// the kernels: its functions are in an unnamed namespace, so this file has its own copy.) The
// elements therefore arrive as plain arrays (ElementArrays), the points as TPoint3D records read
// member by member, and the threshold already computed.
//
// Layout: one point per lane, 4 points per lane group of doubles, kGroups (4) lane groups
// per call of the inner loop sharing each element's broadcast values (four independent
// chains of operations per element ran 2 % faster than three, with the same arithmetic).
// Every lane keeps one accumulator per component and adds its elements in element order.
//
// Per element and lane:
//   r  = ppos - P,  s = fma(rz, rz, fma(ry, ry, rx·rx))   (within two ulps of |r|²)
//   y0 = rsqrt_ps(float(s))             (<= 24 significant bits, relative error < 1.5·2^-12)
//   e  = 1 - s·y0²                      (y0² exact; |e| < a = 3·2^-12 + 2^-23)
//   k  = y0³ · P(e),  P(e) = 1 + e·(c1 + c2 e + c3 e² + c4 e³), which stands for
//        (1 - e)^(-3/2) = 1 + 3/2 e + 15/8 e² + 35/16 e³ + 315/128 e⁴ + 693/256 e⁵ + ...:
//        the series of degree 5 with its last term replaced by the polynomial of degree 3
//        closest to it on [-a, a] (e⁵ ≈ 5/4 a² e³ - 5/16 a⁴ e, off by at most a⁵/16), so
//        P is within 0.33 units of 2^-53 (relative) of (1 - e)^(-3/2) on all of [-a, a],
//        one multiply-add fewer than the series of degree 5 (which was within 0.01 units).
//        y0³ and the last fused multiply-add round once each, so k is within about two
//        units in the last place of |r|^(-3); the formula's ((1/d)/d)/d is within about
//        three
//   c  = CrossProduct(pdir, r), computed exactly as the formula computes it
//   S += c·k (one fused multiply-add per component)
//
// Per element and lane group that is 23 operations on the two multiply-add ports (ten
// multiplications, ten fused multiply-adds, the estimate and the two conversions) and six
// subtractions, which the processor can also issue on a third port.
//
// The float estimate needs s within the normal float range. k is taken from the estimate
// when 2^-120 <= s <= 2^120, and from the formula itself, ((1/d)/d)/d with
// d = sqrt((rx² + ry²) + rz²), otherwise (points within 1e-18 mm of a start, or farther
// than 1e18 mm, NaN and infinite distances).
//
// Minimum distance and tiles: as in the AVX-512 kernel, an element contributes exactly when
// (rx² + ry²) + rz², rounded as the formula rounds it, exceeds the threshold T of
// SquaredDistanceThreshold. A tile is "far" for the call when, for every lane, the squared
// distance to its bounding box exceeds both T and 2^-119 and the squared distance to the
// box's farthest corner is below 2^119: then every element of the tile contributes and
// takes k from the estimate, and the tile runs without the test and without the range
// check. Otherwise it runs the same arithmetic per lane with both, so the result of a lane
// never depends on the other points of the call. As in the AVX-512 kernel, the test is made
// first once per tile against the bounding box of the call's points (PointBox), and lane
// group by lane group only when that fails.
#include "field/biot_savart.h"
#include "field/kernel_point_box.h"

#if defined(__x86_64__) && defined(__AVX2__) && defined(__FMA__)
#define ORBWEAVE_AVX2_KERNEL 1
#include <immintrin.h>
#else
#define ORBWEAVE_AVX2_KERNEL 0
#endif

namespace orbweave::detail {

#if ORBWEAVE_AVX2_KERNEL

#define ORBWEAVE_AVX2_INLINE inline __attribute__((always_inline))

namespace {

constexpr int kGroups = static_cast<int>(kAvx2PointBlock / 4);
static_assert(kGroups >= 1 && kGroups <= 4 && kAvx2PointBlock % 4 == 0);

// The range of s in which k comes from the float estimate, and the bounds of the tile test
// that guarantee it with a margin for the roundings of the two ways of computing s.
constexpr double kEstimateLow = 0x1p-120;
constexpr double kEstimateHigh = 0x1p+120;
constexpr double kFarLow = 0x1p-119;
constexpr double kFarHigh = 0x1p+119;

template <int G> struct Points { alignas(32) double x[4 * G], y[4 * G], z[4 * G]; };

template <int G> struct Lanes { __m256d sx[G], sy[G], sz[G]; };

struct Element {
    __m256d x, y, z, dx, dy, dz;
};

// (a² + b²) + c² with a rounding after every operation, as Length computes it.
ORBWEAVE_AVX2_INLINE __m256d SumOfSquares(__m256d a, __m256d b, __m256d c) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)),
                         _mm256_mul_pd(c, c));
}

// The bound a of |e| (the estimate's relative error 1.5·2^-12, doubled, and the rounding of
// s to float) and the series' coefficients with the economised last term (see the top).
constexpr double kBoundE = 3 * 0x1p-12 + 0x1p-23;
constexpr double kC1 = 3.0 / 2 - 693.0 / 256 * 5.0 / 16 * kBoundE * kBoundE * kBoundE * kBoundE;
constexpr double kC2 = 15.0 / 8;
constexpr double kC3 = 35.0 / 16 + 693.0 / 256 * 5.0 / 4 * kBoundE * kBoundE;
constexpr double kC4 = 315.0 / 128;

// s^(-3/2) for 2^-120 <= s <= 2^120, from the float estimate and the polynomial P in e.
ORBWEAVE_AVX2_INLINE __m256d InverseCube(__m256d s) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d c1 = _mm256_set1_pd(kC1);
    const __m256d c2 = _mm256_set1_pd(kC2);
    const __m256d c3 = _mm256_set1_pd(kC3);
    const __m256d c4 = _mm256_set1_pd(kC4);
    const __m256d y0 = _mm256_cvtps_pd(_mm_rsqrt_ps(_mm256_cvtpd_ps(s)));
    const __m256d y2 = _mm256_mul_pd(y0, y0);
    const __m256d e = _mm256_fnmadd_pd(s, y2, one);
    const __m256d y3 = _mm256_mul_pd(y2, y0);
    __m256d p = _mm256_fmadd_pd(e, c4, c3);
    p = _mm256_fmadd_pd(p, e, c2);
    p = _mm256_fmadd_pd(p, e, c1);
    p = _mm256_mul_pd(p, e);
    return _mm256_fmadd_pd(y3, p, y3);
}

// Adds one element's contribution to one lane group.
template <bool Near>
ORBWEAVE_AVX2_INLINE void Accumulate(const Element& el, __m256d px, __m256d py, __m256d pz,
                                     __m256d& sx, __m256d& sy, __m256d& sz, __m256d threshold) {
    const __m256d rx = _mm256_sub_pd(el.x, px);
    const __m256d ry = _mm256_sub_pd(el.y, py);
    const __m256d rz = _mm256_sub_pd(el.z, pz);
    const __m256d s = _mm256_fmadd_pd(rz, rz, _mm256_fmadd_pd(ry, ry, _mm256_mul_pd(rx, rx)));
    __m256d k = InverseCube(s);

    const __m256d cx = _mm256_sub_pd(_mm256_mul_pd(el.dy, rz), _mm256_mul_pd(el.dz, ry));
    const __m256d cy = _mm256_sub_pd(_mm256_mul_pd(el.dz, rx), _mm256_mul_pd(el.dx, rz));
    const __m256d cz = _mm256_sub_pd(_mm256_mul_pd(el.dx, ry), _mm256_mul_pd(el.dy, rx));

    if constexpr (Near) {
        // The formula's own d² decides; lanes outside the estimate's range take the
        // formula's k. NaN s is outside the range and never passes the test.
        const __m256d exact = SumOfSquares(rx, ry, rz);
        const __m256d use = _mm256_cmp_pd(exact, threshold, _CMP_GT_OQ);
        const __m256d in_range =
            _mm256_and_pd(_mm256_cmp_pd(s, _mm256_set1_pd(kEstimateLow), _CMP_GE_OQ),
                          _mm256_cmp_pd(s, _mm256_set1_pd(kEstimateHigh), _CMP_LE_OQ));
        if (_mm256_movemask_pd(in_range) != 0xF) {
            const __m256d one = _mm256_set1_pd(1.0);
            const __m256d d = _mm256_sqrt_pd(exact);
            const __m256d formula = _mm256_div_pd(_mm256_div_pd(_mm256_div_pd(one, d), d), d);
            k = _mm256_blendv_pd(formula, k, in_range);
        }
        sx = _mm256_blendv_pd(sx, _mm256_fmadd_pd(cx, k, sx), use);
        sy = _mm256_blendv_pd(sy, _mm256_fmadd_pd(cy, k, sy), use);
        sz = _mm256_blendv_pd(sz, _mm256_fmadd_pd(cz, k, sz), use);
    } else {
        sx = _mm256_fmadd_pd(cx, k, sx);
        sy = _mm256_fmadd_pd(cy, k, sy);
        sz = _mm256_fmadd_pd(cz, k, sz);
    }
}

// The points stay in memory (the subtractions read them as operands); the sums of the four
// groups are local variables, of which the compiler keeps in registers what the sixteen
// registers leave room for (the sums of a group are read and written once per element,
// off the chain that limits the loop).
template <int G, bool Near>
ORBWEAVE_AVX2_INLINE void AccumulateRange(const ElementArrays& el, std::size_t begin,
                                          std::size_t end, const Points<G>& pts, Lanes<G>& ln,
                                          __m256d threshold) {
    __m256d sx[G], sy[G], sz[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        sx[g] = ln.sx[g];
        sy[g] = ln.sy[g];
        sz[g] = ln.sz[g];
    }
    for (std::size_t i = begin; i < end; ++i) {
        const Element e{_mm256_broadcast_sd(el.x + i),  _mm256_broadcast_sd(el.y + i),
                        _mm256_broadcast_sd(el.z + i),  _mm256_broadcast_sd(el.dx + i),
                        _mm256_broadcast_sd(el.dy + i), _mm256_broadcast_sd(el.dz + i)};
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
            Accumulate<Near>(e, _mm256_load_pd(pts.x + 4 * g), _mm256_load_pd(pts.y + 4 * g),
                             _mm256_load_pd(pts.z + 4 * g), sx[g], sy[g], sz[g], threshold);
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        ln.sx[g] = sx[g];
        ln.sy[g] = sy[g];
        ln.sz[g] = sz[g];
    }
}

// Whether every lane of the group lies far from the tile in the sense described at the
// top. A NaN anywhere (point or box) fails one of the comparisons: the maximum returns its
// second operand when either is NaN, and the operands are ordered so that the NaN of a
// point or of either box bound reaches one of the two sums.
ORBWEAVE_AVX2_INLINE bool GroupIsFar(const __m256d lo[3], const __m256d hi[3], __m256d px,
                                     __m256d py, __m256d pz, __m256d near_limit) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d p[3] = {px, py, pz};
    __m256d gap[3], far[3];
    for (int a = 0; a < 3; ++a) {
        gap[a] = _mm256_max_pd(
            zero, _mm256_max_pd(_mm256_sub_pd(lo[a], p[a]), _mm256_sub_pd(p[a], hi[a])));
        far[a] = _mm256_max_pd(_mm256_sub_pd(hi[a], p[a]), _mm256_sub_pd(p[a], lo[a]));
    }
    const __m256d ok = _mm256_and_pd(
        _mm256_cmp_pd(SumOfSquares(gap[0], gap[1], gap[2]), near_limit, _CMP_GT_OQ),
        _mm256_cmp_pd(SumOfSquares(far[0], far[1], far[2]), _mm256_set1_pd(kFarHigh), _CMP_LT_OQ));
    return _mm256_movemask_pd(ok) == 0xF;
}

// Evaluates 1 <= count <= 4·G points; lanes past count repeat the last point.
template <int G>
void EvaluateBlock(const ElementArrays& el, const TPoint3D* points, std::size_t count,
                   double threshold_value, TPoint3D* out) {
    constexpr std::size_t L = 4 * static_cast<std::size_t>(G);
    Points<G> pts;
    PointBox box = BoxAround(points[0]);
    for (std::size_t j = 0; j < L; ++j) {
        const TPoint3D& p = points[j < count ? j : count - 1];
        pts.x[j] = p.X;
        pts.y[j] = p.Y;
        pts.z[j] = p.Z;
        Include(box, p);
    }
    Lanes<G> ln;
    for (int g = 0; g < G; ++g) ln.sx[g] = ln.sy[g] = ln.sz[g] = _mm256_setzero_pd();
    const __m256d threshold = _mm256_set1_pd(threshold_value);
    const double near_limit_value = threshold_value > kFarLow ? threshold_value : kFarLow;
    const __m256d near_limit = _mm256_set1_pd(near_limit_value);

    for (std::size_t t = 0; t < el.tiles; ++t) {
        const std::size_t begin = t * PackedElements::kTileSize;
        const std::size_t end = el.count - begin < PackedElements::kTileSize
                                    ? el.count
                                    : begin + PackedElements::kTileSize;
        const double tile_lo[3] = {el.lox[t], el.loy[t], el.loz[t]};
        const double tile_hi[3] = {el.hix[t], el.hiy[t], el.hiz[t]};
        if (BoxIsFar(box, tile_lo, tile_hi, near_limit_value, kFarHigh)) {
            AccumulateRange<G, false>(el, begin, end, pts, ln, threshold);
            continue;
        }
        const __m256d lo[3] = {_mm256_broadcast_sd(el.lox + t), _mm256_broadcast_sd(el.loy + t),
                               _mm256_broadcast_sd(el.loz + t)};
        const __m256d hi[3] = {_mm256_broadcast_sd(el.hix + t), _mm256_broadcast_sd(el.hiy + t),
                               _mm256_broadcast_sd(el.hiz + t)};
        bool far = true;
        for (int g = 0; g < G; ++g)
            far = far &&
                  GroupIsFar(lo, hi, _mm256_load_pd(pts.x + 4 * g), _mm256_load_pd(pts.y + 4 * g),
                             _mm256_load_pd(pts.z + 4 * g), near_limit);
        if (far)
            AccumulateRange<G, false>(el, begin, end, pts, ln, threshold);
        else
            AccumulateRange<G, true>(el, begin, end, pts, ln, threshold);
    }

    alignas(32) double bx[L], by[L], bz[L];
    for (int g = 0; g < G; ++g) {
        _mm256_store_pd(bx + 4 * g, ln.sx[g]);
        _mm256_store_pd(by + 4 * g, ln.sy[g]);
        _mm256_store_pd(bz + 4 * g, ln.sz[g]);
    }
    for (std::size_t j = 0; j < count; ++j) {
        out[j].X = bx[j] * 100.0;
        out[j].Y = by[j] * 100.0;
        out[j].Z = bz[j] * 100.0;
    }
}

} // namespace

bool Avx2KernelCompiled() {
    return true;
}

void UnitFieldAtPointsAvx2Arrays(const ElementArrays& elements, const TPoint3D* points,
                                 std::size_t count, double threshold, TPoint3D* out) {
    constexpr std::size_t kBlock = kAvx2PointBlock;
    std::size_t i = 0;
    for (; count - i >= kBlock; i += kBlock)
        EvaluateBlock<kGroups>(elements, points + i, kBlock, threshold, out + i);
    const std::size_t rest = count - i;
    if (rest == 0) return;
    // The remaining points take as few lane groups as they need; a lane's arithmetic is
    // the same whatever the number of groups.
    if (rest <= 4)
        EvaluateBlock<1>(elements, points + i, rest, threshold, out + i);
    else if (rest <= 8)
        EvaluateBlock<(kGroups < 2 ? kGroups : 2)>(elements, points + i, rest, threshold, out + i);
    else if (rest <= 12)
        EvaluateBlock<(kGroups < 3 ? kGroups : 3)>(elements, points + i, rest, threshold, out + i);
    else
        EvaluateBlock<kGroups>(elements, points + i, rest, threshold, out + i);
}

#else

// Compiled without AVX2: the kernel is never chosen (Avx2KernelAvailable is false), so the
// entry point is never called.
bool Avx2KernelCompiled() {
    return false;
}

void UnitFieldAtPointsAvx2Arrays(const ElementArrays&, const TPoint3D*, std::size_t, double,
                                 TPoint3D*) {}

#endif

} // namespace orbweave::detail
