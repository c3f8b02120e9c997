/*
 * Computes inductances from placed elements as double sums of (dl_a · dl_b) / distance over
 * element pairs, leaving out pairs closer than a cut-off. ElementArrays lays one conductor's
 * element midpoints and vectors out in aligned, lane-padded arrays, and RowSum walks one element
 * against all elements of another in kLanes blocks through AddBlock. calc_inductance,
 * calc_crosstalk and calc_fullinductance build their results from such rows, serially or in blocks
 * run by worker-pool calls that merge under SharedLock. The Float helpers turn zero divisors, NaN
 * and overflow into MathError, and calc_transfer gives the series RLC admittance per frequency
 * bin.
 */
#include "field/inductance.h"

#include "core/errors.h"
#include "core/list_lookup.h"
#include "core/number_format.h"
#include "core/worker_pool.h"
#include "model/record_lookup.h"
#include "model/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace orbweave {

namespace {

// Messages of the MathError thrown by FloatDivide, FloatSqrt and FloatChecked.
constexpr const char* kZeroDivide = "Floating point division by zero";
constexpr const char* kInvalid = "Invalid floating point operation";
constexpr const char* kOverflow = "Floating point overflow";

// Partial sums per row: one per lane of the inner loop. Eight doubles fill one 512-bit or
// two 256-bit registers, and the compiler turns the lane loop into vector instructions.
constexpr std::size_t kLanes = 8;

// Roughly this many element pairs per block of rows handed to a worker.
constexpr std::int64_t kPairsPerBlock = 1 << 15;

// The midpoints and vectors of a conductor's placed elements as structure of arrays,
// 64-byte aligned and padded to a whole number of lanes. Padding entries have a NaN
// midpoint (their distance is never above any cut-off) and a zero vector.
class ElementArrays {
public:
    explicit ElementArrays(const TConductor& c) : count_(c.elements.size()) {
        // Rounds up to a multiple of kLanes: 13 elements give 16 slots, and 0 give 0.
        padded_ = (count_ + kLanes - 1) / kLanes * kLanes;
        // Six arrays of padded_ doubles lie back to back. The extra double keeps the allocation
        // non-empty when there are no elements.
        data_.reset(new (std::align_val_t{64}) double[6 * padded_ + 1]);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t e = 0; e < padded_; ++e) {
            if (e < count_) {
                const TElement& el = c.elements[e];
                // Distances are measured between element midpoints, half a vector beyond each
                // placed start.
                const TPoint3D m = el.ppos + el.pdir / 2;
                Set(e, m.X, m.Y, m.Z, el.pdir.X, el.pdir.Y, el.pdir.Z);
            } else {
                Set(e, nan, nan, nan, 0, 0, 0);
            }
        }
    }

    std::size_t Count() const { return count_; }
    std::size_t Padded() const { return padded_; }
    const double* MX() const { return Array(0); }
    const double* MY() const { return Array(1); }
    const double* MZ() const { return Array(2); }
    const double* DX() const { return Array(3); }
    const double* DY() const { return Array(4); }
    const double* DZ() const { return Array(5); }
    double VectorLength(std::size_t e) const {
        const double x = DX()[e], y = DY()[e], z = DZ()[e];
        return std::sqrt(x * x + y * y + z * z);
    }

private:
    struct AlignedDelete {
        // Frees with the same alignment tag as the new above, since aligned allocation and
        // deallocation must pair.
        void operator()(double* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    // Array k starts at k × padded_, with k from 0 (MX) to 5 (DZ).
    double* Array(int k) const { return data_.get() + static_cast<std::size_t>(k) * padded_; }
    void Set(std::size_t e, double mx, double my, double mz, double dx, double dy, double dz) {
        Array(0)[e] = mx;
        Array(1)[e] = my;
        Array(2)[e] = mz;
        Array(3)[e] = dx;
        Array(4)[e] = dy;
        Array(5)[e] = dz;
    }

    std::size_t count_ = 0;
    std::size_t padded_ = 0;
    std::unique_ptr<double[], AlignedDelete> data_;
};

// Adds the contributions of elements j0 … j0 + kLanes - 1 of `b` to the lane sums: lane k
// takes element j0 + k. With kSkip, lane `skip_lane` is left out (the element itself).
template <bool kSkip>
inline void AddBlock(const ElementArrays& b, std::size_t j0, const double* a, double cut,
                     std::size_t skip_lane, double* acc) {
    // __restrict promises the six arrays do not overlap, so the lane loop can run as vector
    // instructions.
    const double* __restrict mx = b.MX() + j0;
    const double* __restrict my = b.MY() + j0;
    const double* __restrict mz = b.MZ() + j0;
    const double* __restrict dx = b.DX() + j0;
    const double* __restrict dy = b.DY() + j0;
    const double* __restrict dz = b.DZ() + j0;
    for (std::size_t k = 0; k < kLanes; ++k) {
        const double rx = a[0] - mx[k];
        const double ry = a[1] - my[k];
        const double rz = a[2] - mz[k];
        const double d = std::sqrt((rx * rx + ry * ry) + rz * rz);
        const double dot = (a[3] * dx[k] + a[4] * dy[k]) + a[5] * dz[k];
        // A select rather than a branch keeps all lanes doing identical work.
        bool take = d > cut;
        if constexpr (kSkip) take = take && k != skip_lane;
        acc[k] += take ? dot / d : 0.0;
    }
}

// The row of element ea of `a` against all elements of `b`: Σ_j (dl_a · dl_j) / |m_a - m_j|
// over the j whose distance exceeds `cut`, leaving out j = skip (pass kNoSkip for none).
constexpr std::size_t kNoSkip = static_cast<std::size_t>(-1);

double RowSum(const ElementArrays& a, std::size_t ea, const ElementArrays& b, double cut,
              std::size_t skip) {
    const double probe[6] = {a.MX()[ea], a.MY()[ea], a.MZ()[ea],
                             a.DX()[ea], a.DY()[ea], a.DZ()[ea]};
    double acc[kLanes] = {};
    const std::size_t n = b.Padded();
    // Only the block holding skip needs the lane test. For example, skip = 13 gives skip_block 8
    // and lane 5. With kNoSkip, skip_block equals n, so every block takes the unchecked path.
    const std::size_t skip_block = skip == kNoSkip ? n : skip / kLanes * kLanes;
    for (std::size_t j = 0; j < skip_block; j += kLanes) AddBlock<false>(b, j, probe, cut, 0, acc);
    if (skip_block < n) {
        AddBlock<true>(b, skip_block, probe, cut, skip - skip_block, acc);
        for (std::size_t j = skip_block + kLanes; j < n; j += kLanes)
            AddBlock<false>(b, j, probe, cut, 0, acc);
    }
    static_assert(kLanes == 8, "the lanes are added pairwise below");
    // The lanes are combined in a fixed pairwise tree, so a row's value does not depend on
    // scheduling.
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// Rows per block so that one block holds about kPairsPerBlock pairs.
std::int64_t RowGrain(std::size_t inner) {
    // inner = 1000 gives 32768 / 1001 = 32 rows per block. Rows longer than kPairsPerBlock still
    // get one row each.
    return std::max<std::int64_t>(1, kPairsPerBlock / static_cast<std::int64_t>(inner + 1));
}

float ToSingle(double v) {
    // Values beyond float range become ±infinity explicitly, because converting an out-of-range
    // double to float is undefined behaviour.
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        return v > 0 ? inf : -inf;
    return static_cast<float>(v);
}

// Adds the rows of every element of `a` against `b` into v (v[e] += row(e)).
void AddRows(const ElementArrays& a, const ElementArrays& b, double cut, bool self,
             std::vector<double>& v) {
    // With self, e is passed as skip so an element never pairs with itself.
    for (std::size_t e = 0; e < a.Count(); ++e) v[e] += RowSum(a, e, b, cut, self ? e : kNoSkip);
}

} // namespace

double FloatDivide(double x, double y) {
    // A zero divisor or a NaN operand throws: 0/0 and NaN give the invalid-operation error, and a
    // nonzero x over 0 gives the division-by-zero error.
    if (y == 0 || std::isnan(x) || std::isnan(y)) {
        if (x == 0 || std::isnan(x) || std::isnan(y)) throw MathError(kInvalid);
        throw MathError(kZeroDivide);
    }
    const double q = x / y;
    // Finite operands with an infinite quotient have overflowed, for example 1e308 / 1e-10.
    // Infinite operands are not reported here.
    if (std::isinf(q) && std::isfinite(x) && std::isfinite(y)) throw MathError(kOverflow);
    return q;
}

double FloatSqrt(double x) {
    // Negative or NaN input throws instead of returning NaN.
    if (std::isnan(x) || x < 0) throw MathError(kInvalid);
    return std::sqrt(x);
}

double FloatChecked(double v) {
    // NaN maps to invalid and ±infinity to overflow; finite values are returned unchanged.
    if (std::isnan(v)) throw MathError(kInvalid);
    if (std::isinf(v)) throw MathError(kOverflow);
    return v;
}

double calc_inductance(const Workspace& ws, int i1, int i2, bool parallel) {
    const TConductor& c1 = ConductorAt(ws, i1);
    const TConductor& c2 = ConductorAt(ws, i2);
    const bool self = i1 == i2;
    const ElementArrays a(c1);
    std::unique_ptr<const ElementArrays> other;
    if (!self) other = std::make_unique<const ElementArrays>(c2);
    const ElementArrays& b = self ? a : *other;
    // Self pairs use half of Mesh_diameter as the cut-off; mutual pairs use min_distance.
    const double cut = self ? c1.Mesh_diameter / 2 : ws.settings.min_distance;

    double S = 0, W = 0;
    auto row = [&](std::size_t e) { return RowSum(a, e, b, cut, self ? e : kNoSkip); };
    if (parallel) {
        ParallelForBlocks(0, static_cast<std::int64_t>(a.Count()) - 1, RowGrain(b.Count()),
                          [&](std::int64_t first, std::int64_t end) {
                              for (std::int64_t e = first; e < end; ++e) {
                                  const auto ue = static_cast<std::size_t>(e);
                                  const double r = row(ue);
                                  const double w = self ? a.VectorLength(ue) : 0.0;
                                  // S and W are shared by all workers, so each row is added under
                                  // SharedLock. The order of additions follows scheduling, so
                                  // parallel totals can differ from serial ones in the last bits.
                                  std::lock_guard<std::mutex> lock(SharedLock());
                                  S += r;
                                  W += w;
                              }
                          });
    } else {
        for (std::size_t e = 0; e < a.Count(); ++e) {
            S += row(e);
            if (self) W += a.VectorLength(e);
        }
    }
    // The self case adds half the summed element lengths W to the pair sum before the common
    // 1/10000 scaling.
    return self ? (S + W / 2) / 10000 : S / 10000;
}

double calc_crosstalk(const Workspace& ws, int a, int b) {
    ConductorAt(ws, a);
    ConductorAt(ws, b);
    const bool mt = ws.mt_inductance;
    // Here a coil's inductance is its self inductance plus its mutual inductance to every used
    // conductor except a and b.
    auto coil = [&](int x) {
        double L = calc_inductance(ws, x, x, mt);
        for (std::size_t i = 0; i < ws.conductors.size(); ++i) {
            const int ii = static_cast<int>(i);
            if (ii == a || ii == b || !ws.conductors[i].isUsed) continue;
            L += calc_inductance(ws, x, ii, mt);
        }
        return L;
    };
    const double La = coil(a);
    const double Lb = coil(b);
    const double M = calc_inductance(ws, a, b, mt);
    // k = |M| / √(La·Lb). A negative product throws in FloatSqrt, and a zero one throws in
    // FloatDivide.
    return std::fabs(FloatDivide(M, FloatSqrt(La * Lb)));
}

void calc_fullinductance(Workspace& ws, int i, bool parallel) {
    ConductorAt(ws, i);
    TConductor& c = ws.conductors[static_cast<std::size_t>(i)];
    // Every pair here uses min_distance as its cut-off, including pairs of the conductor with
    // itself.
    const double cut = ws.settings.min_distance;
    const ElementArrays a(c);
    const std::size_t n = a.Count();
    std::vector<double> v(n, 0.0);

    // The other used conductors with elements, in list order.
    std::vector<ElementArrays> others;
    for (std::size_t k = 0; k < ws.conductors.size(); ++k) {
        const TConductor& o = ws.conductors[k];
        if (static_cast<int>(k) == i || !o.isUsed || o.elements.empty()) continue;
        others.emplace_back(o);
    }

    if (parallel) {
        // Each row belongs to its element: written without the lock.
        ParallelForBlocks(0, static_cast<std::int64_t>(n) - 1, RowGrain(n),
                          [&](std::int64_t first, std::int64_t end) {
                              for (std::int64_t e = first; e < end; ++e) {
                                  const auto ue = static_cast<std::size_t>(e);
                                  // These rows are assignments, so the self rows must be in place
                                  // before the other conductors' contributions are added.
                                  v[ue] = RowSum(a, ue, a, cut, ue);
                              }
                          });
        // One conductor per iteration: its contributions to every element are formed
        // privately, then added to the totals under the lock.
        ParallelFor(0, static_cast<std::int64_t>(others.size()) - 1, [&](std::int64_t k) {
            std::vector<double> w(n, 0.0);
            AddRows(a, others[static_cast<std::size_t>(k)], cut, false, w);
            std::lock_guard<std::mutex> lock(SharedLock());
            for (std::size_t e = 0; e < n; ++e) v[e] += w[e];
        });
    } else {
        AddRows(a, a, cut, true, v);
        for (const ElementArrays& o : others) AddRows(a, o, cut, false, v);
    }

    double lo = 1e99, hi = -1e99;
    for (std::size_t e = 0; e < n; ++e) {
        // Dividing by the element's own length gives a per-length value. A zero-length element
        // raises MathError.
        v[e] = FloatDivide(v[e], a.VectorLength(e));
        lo = std::min(lo, v[e]);
        hi = std::max(hi, v[e]);
    }
    double span = hi - lo;
    // A near-constant wire gets span 1, so every element maps to 0 instead of dividing by a
    // vanishing difference.
    if (std::fabs(span) < 1e-6) span = 1;
    // Normalised to [0, 1]. For example, lo = 2, hi = 6 and v = 3 give 0.25.
    for (std::size_t e = 0; e < n; ++e) c.elements[e].local_inductance = (v[e] - lo) / span;
    // With no elements, lo and hi keep 1e99 and −1e99, which are stored as +inf and −inf.
    c.inductance_minmax = {ToSingle(lo), ToSingle(hi)};
}

TComplex1DArray calc_transfer(double L, double C, double R, std::int64_t from, std::int64_t to,
                              double SR, std::int64_t N) {
    TComplex1DArray H(static_cast<std::size_t>(std::max<std::int64_t>(N, 0)));
    // Bin 0 is skipped because ω = 0 would make 1/(ωC) divide by zero.
    if (from <= 0) from = 1;
    if (to >= N) to = N - 1;
    // Bin i sits at i·SR/N. For example, SR = 48000 and N = 1024 give 46.875 Hz per bin, so bin 10
    // is 468.75 Hz.
    const double bin = SR / static_cast<double>(N);
    for (std::int64_t i = from; i <= to; ++i) {
        const double w = 2 * kPi * (bin * static_cast<double>(i));
        const double X = w * L - FloatDivide(1, w * C);
        const double Z2 = R * R + X * X;
        // 1/(R + jX) = (R − jX)/(R² + X²), giving the real and imaginary parts of the admittance.
        H[static_cast<std::size_t>(i)] = {FloatDivide(R, Z2), FloatDivide(-X, Z2)};
    }
    return H;
}

void RealtimeInductanceStep(Workspace& ws) {
    if (!ws.realtime_inductance) return;
    // Only conductors whose add_Mesh_Type is kAddMeshIndWire are recomputed, and each
    // recomputation rewrites all of that conductor's local inductances.
    for (std::size_t k = 0; k < ws.conductors.size(); ++k)
        if (ws.conductors[k].add_Mesh_Type == kAddMeshIndWire)
            calc_fullinductance(ws, static_cast<int>(k), ws.mt_inductance);
}

void RefreshLocalInductances(Workspace& ws) {
    if (!ws.local_inductances_stale) return;
    // The flag is cleared even when RealtimeInductanceStep then returns early because
    // realtime_inductance is off.
    ws.local_inductances_stale = false;
    RealtimeInductanceStep(ws);
}

} // namespace orbweave
