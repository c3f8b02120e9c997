#include "field/biot_savart.h"
#include "core/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace orbweave {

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

// The AVX2 kernel's entry: this file has the common flags, so the accessors of
// PackedElements and the threshold run here, and the AVX2 file gets plain arrays.
void UnitFieldAtPointsAvx2(const PackedElements& elements, const TPoint3D* points,
                           std::size_t count, double min_distance, TPoint3D* out) {
    if (count == 0) return;
    const ElementArrays arrays{elements.X(),       elements.Y(),        elements.Z(),
                               elements.DX(),      elements.DY(),       elements.DZ(),
                               elements.TileLoX(), elements.TileLoY(),  elements.TileLoZ(),
                               elements.TileHiX(), elements.TileHiY(),  elements.TileHiZ(),
                               elements.Count(),   elements.TileCount()};
    UnitFieldAtPointsAvx2Arrays(arrays, points, count, SquaredDistanceThreshold(min_distance), out);
}

bool Avx2KernelAvailable() {
    static const bool available = [] {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        __builtin_cpu_init();
        // The processor first: Avx2KernelCompiled is compiled with the AVX2 flags.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
               Avx2KernelCompiled();
#else
        return false;
#endif
    }();
    return available;
}

FieldKernelChoice SelectFieldKernel(const char* requested, bool has_avx2, bool has_avx512) {
    const FieldKernelChoice avx512{UnitFieldAtPointsAvx512, "avx512", kAvx512PointBlock};
    const FieldKernelChoice avx2{UnitFieldAtPointsAvx2, "avx2", kAvx2PointBlock};
    const FieldKernelChoice portable{UnitFieldAtPointsPortable, "portable", kPortablePointBlock};
    if (requested == nullptr || *requested == '\0')
        return has_avx512 ? avx512 : has_avx2 ? avx2 : portable;

    std::string available = has_avx512 ? "avx512, " : "";
    if (has_avx2) available += "avx2, ";
    available += "portable";
    const std::string name = requested;
    const std::string variable = std::string(kFieldKernelVariable) + "=" + name + ": ";
    if (name == "portable") return portable;
    if (name == "avx2") {
        if (has_avx2) return avx2;
        throw InputError(variable +
                         "this processor has no AVX2 and FMA (kernels it has: " + available + ")");
    }
    if (name == "avx512") {
        if (has_avx512) return avx512;
        throw InputError(variable + "this processor has no AVX-512 (kernels it has: " + available +
                         ")");
    }
    throw InputError(variable + "no such field kernel (choose one of: " + available + ")");
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Dispatch

namespace {

// Made on first use. When the variable's kernel is refused the initialisation throws and
// is tried again on the next call, so every evaluation reports the same error.
const detail::FieldKernelChoice& Chosen() {
    static const detail::FieldKernelChoice choice =
        detail::SelectFieldKernel(std::getenv(detail::kFieldKernelVariable),
                                  detail::Avx2KernelAvailable(), detail::Avx512KernelAvailable());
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
