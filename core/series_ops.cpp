/*
 * Handles one-dimensional series through the discrete Fourier transform and plain loops. Envelope
 * and IdealFilter take a real series to its spectrum with FFTR1D, change bins there, and go back
 * with ComplexFFT or FFTR1DInverse. The other functions work in single passes. Every refusal is an
 * InputError that shows the offending value.
 */
#include "core/series_ops.h"

#include "core/errors.h"
#include "core/fft.h"
#include "core/number_format.h"

#include <fasttransforms.h>

#include <algorithm>
#include <cmath>

namespace orbweave {

namespace {

void NeedPeriod(double period) {
    // Written as !(period > 0) so that NaN fails too; isfinite then refuses infinity.
    if (!(period > 0) || !std::isfinite(period))
        throw InputError("the period must be a positive number, not " + FloatToStr(period));
}

} // namespace

void ComplexFFT(TComplex1DArray& values, bool inverse) {
    if (values.empty()) return;
    const auto n = static_cast<alglib::ae_int_t>(values.size());
    alglib::complex_1d_array a;
    a.setlength(n);
    for (alglib::ae_int_t k = 0; k < n; ++k) {
        const Complex& c = values[static_cast<std::size_t>(k)];
        a[k] = alglib::complex(c.x, c.y);
    }
    if (inverse)
        alglib::fftc1dinv(a, n);
    else
        alglib::fftc1d(a, n);
    for (alglib::ae_int_t k = 0; k < n; ++k) values[static_cast<std::size_t>(k)] = {a[k].x, a[k].y};
}

TReal1DArray Envelope(const TReal1DArray& values) {
    const std::size_t n = values.size();
    if (n == 0) return {};
    TComplex1DArray F = FFTR1D(values);
    // Bins 1 … (N−1)/2 are the positive frequencies; for even N bin N/2 is shared by both
    // halves and stays single, like bin 0.
    const std::size_t last_positive = (n - 1) / 2;
    for (std::size_t k = 1; k <= last_positive; ++k) F[k] = {2 * F[k].x, 2 * F[k].y};
    // Example: N = 4 doubles bin 1, zeroes bin 3 and keeps bins 0 and 2; N = 5 doubles bins 1 and
    // 2 and zeroes bins 3 and 4. For N = 1 neither loop runs.
    for (std::size_t k = n / 2 + 1; k < n; ++k) F[k] = {0, 0};
    ComplexFFT(F, true);
    TReal1DArray out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::hypot(F[i].x, F[i].y);
    return out;
}

TReal1DArray IdealFilter(const TReal1DArray& values, double SR, IdealFilterType type, double f1,
                         double f2) {
    if (!(SR > 0)) throw InputError("the sampling rate must be positive, not " + FloatToStr(SR));
    const bool band = type == IdealFilterType::Bandpass || type == IdealFilterType::Bandstop;
    if (band && f2 < f1)
        throw InputError("the band " + FloatToStr(f1) + " … " + FloatToStr(f2) + " Hz is empty");
    const std::size_t n = values.size();
    if (n == 0) return {};
    TComplex1DArray F = FFTR1D(values);
    for (std::size_t k = 0; k < n; ++k) {
        // Mirrored bins k and N − k get the same frequency, so both halves are kept or cleared
        // together. Example: N = 8, SR = 100, bin 6 gives min(6, 2)·100/8 = 25 Hz.
        const double f = static_cast<double>(std::min(k, n - k)) * SR / static_cast<double>(n);
        bool keep = true;
        switch (type) {
        case IdealFilterType::Lowpass:
            keep = f <= f1;
            break;
        case IdealFilterType::Highpass:
            keep = f >= f1;
            break;
        case IdealFilterType::Bandpass:
            keep = f >= f1 && f <= f2;
            break;
        case IdealFilterType::Bandstop:
            keep = !(f >= f1 && f <= f2);
            break;
        }
        if (!keep) F[k] = {0, 0};
    }
    return FFTR1DInverse(F);
}

void UnwrapPeriodic(TReal1DArray& values, double period) {
    NeedPeriod(period);
    double offset = 0;
    double previous = values.empty() ? 0 : values[0];
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double step = values[i] - previous;
        previous = values[i];
        // The step is measured between raw values, because previous is read before the offset is
        // added. Example with period 360: 350 then 10 gives a step of −340, round(−0.94) = −1, the
        // offset becomes +360, and 10 becomes 370.
        if (std::abs(step) > period / 2) offset -= period * std::round(step / period);
        values[i] += offset;
    }
}

void WrapPeriodic(TReal1DArray& values, double period) {
    NeedPeriod(period);
    // Example with period 360: 190 gives floor(1.03) = 1 and becomes −170; 180 gives floor(1.0) =
    // 1 and becomes −180, so the upper end maps to the lower.
    for (double& v : values) v -= period * std::floor(v / period + 0.5);
}

TReal1DArray Histogram(std::span<const double> values, std::size_t bins, double lo, double hi) {
    if (bins == 0) throw InputError("a histogram needs at least one class");
    if (!(hi >= lo))
        throw InputError("the histogram range " + FloatToStr(lo) + " … " + FloatToStr(hi) +
                         " is empty");
    TReal1DArray counts(bins);
    const double width = hi - lo;
    for (const double v : values) {
        // Negated so that NaN, which fails every comparison, is skipped.
        if (!(v >= lo && v <= hi)) continue;
        // v = hi never reaches the division, which also covers lo = hi with a width of 0.
        std::size_t c = bins - 1;
        if (v < hi) {
            // Example: lo 0, hi 10, 5 bins, v = 3 gives floor(1.5), class 1. The clamps keep the
            // class within 0 … bins − 1 if rounding lands outside.
            const double at = std::floor((v - lo) / width * static_cast<double>(bins));
            c = std::min(bins - 1, static_cast<std::size_t>(std::max(at, 0.0)));
        }
        counts[c] += 1;
    }
    return counts;
}

TReal1DArray Downsample(std::span<const double> values, std::size_t factor, bool mean) {
    if (factor == 0) throw InputError("the downsampling factor must be at least 1");
    const std::size_t n = values.size();
    // Example: n = 7, factor 3 gives blocks 0–2, 3–5 and 6; with mean, the last value is the mean
    // of one value. first always stays below n.
    TReal1DArray out((n + factor - 1) / factor);
    for (std::size_t b = 0; b < out.size(); ++b) {
        const std::size_t first = b * factor;
        if (!mean) {
            out[b] = values[first];
            continue;
        }
        const std::size_t end = std::min(n, first + factor);
        double sum = 0;
        for (std::size_t i = first; i < end; ++i) sum += values[i];
        out[b] = sum / static_cast<double>(end - first);
    }
    return out;
}

void RunningTrapezoid(TReal1DArray& values, double dt) {
    if (values.empty()) return;
    // previous keeps the raw value of i − 1, since values[i − 1] already holds its integral.
    // Example: 1, 3 with dt 0.5 gives 0, 1.
    double previous = values[0];
    values[0] = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double v = values[i];
        values[i] = values[i - 1] + (previous + v) / 2 * dt;
        previous = v;
    }
}

double ClosedCurveArea(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = std::min(x.size(), y.size());
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The last point pairs with the first to close the curve. Example: for the unit square
        // (0,0), (1,0), (1,1), (0,1), only i = 2 adds −1, so the area is 1. The sign of the
        // direction of travel is dropped, and one or two points give 0.
        const std::size_t j = i + 1 < n ? i + 1 : 0;
        sum += (x[j] - x[i]) * (y[i] + y[j]) / 2;
    }
    return std::abs(sum);
}

TReal1DArray PeriodMean(std::span<const double> values, std::size_t period) {
    if (period == 0) throw InputError("the period must be at least 1 sample");
    // Samples after the last whole period are ignored: 7 values with period 3 average two periods
    // and drop value 6.
    const std::size_t whole = values.size() / period;
    if (whole == 0)
        throw InputError("no whole period of " + IntToStr(static_cast<std::int64_t>(period)) +
                         " samples fits into " +
                         IntToStr(static_cast<std::int64_t>(values.size())) + " values");
    TReal1DArray mean(period);
    for (std::size_t p = 0; p < whole; ++p)
        for (std::size_t j = 0; j < period; ++j) mean[j] += values[p * period + j];
    for (double& v : mean) v /= static_cast<double>(whole);
    return mean;
}

} // namespace orbweave
