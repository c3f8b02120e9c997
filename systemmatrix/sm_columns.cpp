/*
 * Turns one simulated signal, given as its time series or its spectrum, into a system-matrix
 * column according to the run type. BuildSMColumn dispatches on run.type. Most builders reset the
 * column to run.column_length zeros and then write real/imaginary pairs at bins chosen by GWSMBin,
 * FT1FBin, TWSMBins, a bin range or the peak list. SMHighestBin reports the largest bin each
 * spectral type reads, computed the same way. SMPairEnergies, OrderSMPairs and ReorderSMPairs are
 * meant to run in that order: per-pair energies, a sort that yields an order, then copying row
 * pairs by that order.
 */
#include "systemmatrix/sm_columns.h"

#include "core/fft.h"
#include "core/number_format.h"

#include <algorithm>
#include <utility>

namespace orbweave {

namespace {

// N/SR turns a frequency in Hz into a bin index. For example, N 1000 at SR 1 000 000 gives 0.001,
// so 25 kHz maps to bin 25.
double Spectral(const TSMRun& run) {
    return static_cast<double>(run.N) / static_cast<double>(run.SR);
}

// Appends S[b].re and S[b].im at `at`, returns the next position.
std::size_t PutPair(const TComplex1DArray& S, std::int64_t b, TReal1DArray& column,
                    std::size_t at) {
    const Complex& c = S[static_cast<std::size_t>(b)];
    column[at] = c.x;
    column[at + 1] = c.y;
    return at + 2;
}

// Every builder writes from position 0. Places it does not reach stay 0.
void Reset(const TSMRun& run, TReal1DArray& column) {
    column.assign(static_cast<std::size_t>(run.column_length), 0.0);
}

} // namespace

// For example, ND 10, df 0.5, i 2 and k 3 give 11·2 + 10·3·0.5 = 37.
std::int64_t GWSMBin(const TSMRun& run, std::int64_t i, std::int64_t k) {
    return RoundHalfEven((run.ND + 1) * static_cast<double>(i) +
                         run.ND * static_cast<double>(k) * run.df);
}

std::int64_t FT1FBin(const TSMRun& run, std::int64_t a) {
    // Mode 0 uses the even harmonics 2a, mode 1 the odd harmonics 2a - 1, and any other mode uses
    // a itself. For example, mode 1 with a 3 gives harmonic 5; with f1 1000 and N/SR 0.01 that is
    // bin 50.
    const std::int64_t h = run.mode == 0 ? 2 * a : run.mode == 1 ? 2 * a - 1 : a;
    return RoundHalfEven(static_cast<double>(h) * run.f1 * Spectral(run));
}

std::vector<std::int64_t> TWSMBins(const TSMRun& run) {
    const double q = Spectral(run);
    const std::int64_t half = run.N / 2;
    std::vector<std::int64_t> bins;
    auto take = [&](double f) {
        const std::int64_t b = RoundHalfEven(f * q);
        // Only bins strictly between 0 and N/2 are kept.
        if (b > 0 && b < half) bins.push_back(b);
    };
    for (std::int64_t o = 2; o <= run.m2; ++o)
        for (std::int64_t j = 1; j <= run.m1; ++j) {
            const std::int64_t k = 2 * j - ((o + 1) % 2);
            const double plus = static_cast<double>(o) * run.f2 + static_cast<double>(k) * run.f1;
            const double minus = static_cast<double>(o) * run.f2 - static_cast<double>(k) * run.f1;
            // Mode 0 takes both mixing products, mode 1 only the sum, and mode 2 only the
            // difference.
            if (run.mode != 2) take(plus);
            if (run.mode != 1) take(minus);
        }
    return bins;
}

void GWSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column) {
    Reset(run, column);
    std::size_t at = 0;
    for (std::int64_t i = 0; i < run.mx; ++i)
        for (std::int64_t k = 0; k < run.my; ++k)
            if (i != 0 && k != 0) at = PutPair(S, GWSMBin(run, i, k), column, at);
}

void TWSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column) {
    Reset(run, column);
    std::size_t at = 0;
    for (const std::int64_t b : TWSMBins(run)) {
        const Complex& c = S[static_cast<std::size_t>(b)];
        // mode2 1 writes only the real part, mode2 2 only the imaginary part, and any other value
        // writes both.
        if (run.mode2 != 2) column[at++] = c.x;
        if (run.mode2 != 1) column[at++] = c.y;
    }
}

void FTSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column) {
    Reset(run, column);
    std::size_t at = 0;
    for (std::int64_t k = run.i1; k <= run.i2; ++k) at = PutPair(S, k, column, at);
}

void FT1FColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column) {
    Reset(run, column);
    std::size_t at = 0;
    for (std::int64_t a = run.i1; a <= run.i2; ++a) at = PutPair(S, FT1FBin(run, a), column, at);
}

void ARSMColumn(const TComplex1DArray& S, const TSMRun& run, TReal1DArray& column) {
    Reset(run, column);
    std::size_t at = 0;
    for (const std::int32_t b : run._peaklist) at = PutPair(S, b, column, at);
}

void ASM2Column(const TReal1DArray& s, const TSMRun& run, TReal1DArray& column) {
    Reset(run, column);
    // _varW.first is the delay before the first window, _varY the window length and hop, and _varZ
    // the bin range taken from each window's transform.
    const std::int64_t delay = run._varW.first, pdl = run._varY.first, dx = run._varY.second;
    const std::int64_t k_from = run._varZ.first, k_to = run._varZ.second;
    const auto N = static_cast<std::int64_t>(s.size());
    TReal1DArray window(static_cast<std::size_t>(pdl));
    std::size_t at = 0;
    // Windows are taken only while a full window fits. For example, N 1000, delay 100, pdl 200 and
    // dx 300 give windows starting at 100, 400 and 700.
    for (std::int64_t start = delay; start <= N - pdl; start += dx) {
        std::copy_n(s.begin() + start, pdl, window.begin());
        const TComplex1DArray W = FFTR1D(window);
        for (std::int64_t k = k_from; k <= k_to; ++k) at = PutPair(W, k, column, at);
    }
}

std::int64_t SMHighestBin(const TSMRun& run) {
    // Stays -1 when the type reads no bin, such as an empty peak list or a type without a spectral
    // bin list.
    std::int64_t top = -1;
    switch (run.type) {
    case kGWSM:
        // Starts at 1, matching the i and k of 0 that GWSMColumn skips.
        for (std::int64_t i = 1; i < run.mx; ++i)
            for (std::int64_t k = 1; k < run.my; ++k) top = std::max(top, GWSMBin(run, i, k));
        break;
    case kTWSM:
        for (const std::int64_t b : TWSMBins(run)) top = std::max(top, b);
        break;
    case kFTSM:
        top = run.i2;
        break;
    case kFT1F:
        for (std::int64_t a = run.i1; a <= run.i2; ++a) top = std::max(top, FT1FBin(run, a));
        break;
    case kARSM:
        for (const std::int32_t b : run._peaklist) top = std::max<std::int64_t>(top, b);
        break;
    default:
        break;
    }
    return top;
}

void BuildSMColumn(const TReal1DArray& series, const TComplex1DArray& spectrum, const TSMRun& run,
                   TReal1DArray& column) {
    switch (run.type) {
    case kGWSM:
        GWSMColumn(spectrum, run, column);
        break;
    case kTWSM:
        TWSMColumn(spectrum, run, column);
        break;
    case kFTSM:
        FTSMColumn(spectrum, run, column);
        break;
    case kFT1F:
        FT1FColumn(spectrum, run, column);
        break;
    case kARSM:
        ARSMColumn(spectrum, run, column);
        break;
    case kASM2:
        ASM2Column(series, run, column);
        break;
    case kTWI1:
    case kTWI2:
    case kTWI3:
        // The trajectory-image types replace the whole column rather than resetting it to
        // column_length.
        column = TWIColumn(series, run.twi);
        break;
    default:
        // An unknown type leaves an empty column.
        column.clear();
        break;
    }
}

double SMColumnBytes(const TSMRun& run) {
    const double column = static_cast<double>(run.column_length) * sizeof(double);
    switch (run.type) {
    // The bin list grows by doubling while it is made.
    case kTWSM:
        return column + 2.0 * static_cast<double>(run.rows) * sizeof(std::int64_t);
    case kASM2: {
        const double pdl = run._varY.first;
        // The ASM2 estimate adds one window of pdl doubles and pdl complex values.
        return column + pdl * (sizeof(double) + sizeof(Complex));
    }
    case kTWI1:
    case kTWI2:
    case kTWI3:
        return TWIVoxelBytes(run.twi);
    default:
        return column;
    }
}

std::vector<Complex> SMPairEnergies(const TReal2DArray& matrix) {
    // Pairs are whole row pairs. A last unpaired row is ignored.
    const std::size_t pairs = matrix.rows() / 2;
    std::vector<Complex> E(pairs);
    for (std::size_t k = 0; k < pairs; ++k) {
        // x holds the energy of the real row of the pair, y that of the imaginary row.
        for (const double v : matrix[2 * k]) E[k].x += v * v;
        for (const double v : matrix[2 * k + 1]) E[k].y += v * v;
    }
    return E;
}

void OrderSMPairs(std::vector<Complex>& energies, TInteger1DArray& peaks, TInteger1DArray& order,
                  bool descending) {
    // Sorts by the real-row energy (x) only, with an index-tracking quicksort. order, and a
    // non-empty peaks list, are permuted alongside, so peaks then needs one entry per pair. Equal
    // energies can end up in any order.
    const auto count = static_cast<std::int64_t>(energies.size());
    order.resize(energies.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::int32_t>(k);
    const bool with_peaks = !peaks.empty();
    auto before = [descending](double a, double b) { return descending ? a > b : a < b; };
    auto swap_all = [&](std::int64_t i, std::int64_t j) {
        const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
        std::swap(energies[a], energies[b]);
        std::swap(order[a], order[b]);
        if (with_peaks) std::swap(peaks[a], peaks[b]);
    };
    // Ranges still to sort (an explicit stack instead of recursion: lists of many
    // thousand pairs with equal keys would otherwise recurse deeply).
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    if (count > 1) ranges.emplace_back(0, count - 1);
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.back();
        ranges.pop_back();
        // The pivot value is copied before partitioning, so the swaps below do not change it.
        const double pivot = energies[static_cast<std::size_t>((lo + hi) / 2)].x;
        std::int64_t i = lo, j = hi;
        while (i <= j) {
            while (before(energies[static_cast<std::size_t>(i)].x, pivot)) ++i;
            while (before(pivot, energies[static_cast<std::size_t>(j)].x)) --j;
            if (i <= j) {
                swap_all(i, j);
                ++i;
                --j;
            }
        }
        // Both unsorted sides go on the stack. A range of one element is never pushed.
        if (i < hi) ranges.emplace_back(i, hi);
        if (lo < j) ranges.emplace_back(lo, j);
    }
}

TReal2DArray ReorderSMPairs(const TReal2DArray& matrix, const TInteger1DArray& order) {
    TReal2DArray out(matrix.rows(), matrix.cols());
    // order[k] names the source pair for output pair k, so out pair k takes rows 2·order[k] and
    // 2·order[k] + 1.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto from = static_cast<std::size_t>(order[k]);
        std::ranges::copy(matrix[2 * from], out[2 * k].begin());
        std::ranges::copy(matrix[2 * from + 1], out[2 * k + 1].begin());
    }
    return out;
}

} // namespace orbweave
