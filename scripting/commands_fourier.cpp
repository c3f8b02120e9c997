// Transforms, filters and receive-chain corrections of data sets.
#include "scripting/commands_data.h"

#include "core/array_ops.h"
#include "core/fft.h"
#include "core/number_format.h"
#include "core/series_ops.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/data_command_args.h"
#include "scripting/script_commands.h"

#include <cmath>
#include <numbers>

namespace orbweave::script_cmd {

using namespace data_args;

namespace {

// The product written out: (1+2i)(3+4i) gives 3−8 = −5 and 4+6 = 10, that is −5+10i.
Complex Mul(Complex a, Complex b) {
    return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

Complex Div(Complex a, Complex b) {
    // Scaled by the larger part of b, so that neither square overflows.
    if (std::abs(b.x) >= std::abs(b.y)) {
        // Worked example: 1/(2+i) gives r = 0.5 and d = 2.5, so the result is (1/2.5, −0.5/2.5) =
        // 0.4−0.2i, which equals (2−i)/5.
        const double r = b.y / b.x, d = b.x + b.y * r;
        return {(a.x + a.y * r) / d, (a.y - a.x * r) / d};
    }
    const double r = b.x / b.y, d = b.x * r + b.y;
    return {(a.x * r + a.y) / d, (a.y * r - a.x) / d};
}

void Correct(ScriptRun& run, bool divide) {
    TSData& d = Existing(run, 1);
    // H is a copy, so it keeps the original values even when argument 2 names the same data set
    // that the loop rewrites.
    const TComplex1DArray H = Existing(run, 2).cdata;
    // Existing(run, 2) made nothing, so `d` still refers to the first data set.
    for (std::size_t k = 0; k < d.cdata.size(); ++k) {
        // A bin becomes 0 when H is shorter than the data or, when dividing, when H[k] is 0+0i, so
        // Div never gets a zero divisor. Dividing four bins by a three-bin H leaves bin 3 at 0.
        const bool known = k < H.size() && (!divide || H[k].x != 0 || H[k].y != 0);
        d.cdata[k] = !known ? Complex{} : divide ? Div(d.cdata[k], H[k]) : Mul(d.cdata[k], H[k]);
    }
}

} // namespace

void FFT_data(ScriptRun& run) {
    const TReal1DArray& values = Existing(run, 1).data;
    NeedArgs(run, 2);
    TComplex1DArray F = FFTR1D(values);
    // Only the non-negative-frequency bins are kept, so 8 real values give bins 0…4, five bins.
    if (!F.empty()) F.resize(values.size() / 2 + 1);
    Target(run, 2).cdata = std::move(F);
}

void iFFT_data(ScriptRun& run) {
    const TComplex1DArray& bins = Existing(run, 1).cdata;
    NeedArgs(run, 2);
    // The default length reverses FFT_data's rule: 5 bins give N = 8. A set of 7 values also gives
    // 4 bins, and those would default to N = 6, so N must be given to get 7 back. With 0 or 1 bins
    // the default is below 1 and N is required.
    std::int64_t n = 2 * (static_cast<std::int64_t>(bins.size()) - 1);
    if (HasArg(run, 3))
        n = IntIn(run, 3, 1, kMaxValues, "N");
    else if (n < 1)
        Refuse(run, "the complex part holds " + IntToStr(static_cast<std::int64_t>(bins.size())) +
                        " bins; give N or at least 2 bins");
    // Bins 0 … N/2 are read; those the complex part does not hold count as 0.
    TComplex1DArray F(static_cast<std::size_t>(n));
    // For N = 8 only bins 0…4 are copied even when the complex part holds more, and the rest of F
    // stays zero.
    const std::size_t used = std::min(bins.size(), static_cast<std::size_t>(n / 2 + 1));
    std::copy_n(bins.begin(), used, F.begin());
    TReal1DArray values = FFTR1DInverse(F);
    Target(run, 2).data = std::move(values);
}

void iFFT2_data(ScriptRun& run) {
    TComplex1DArray values = Existing(run, 1).cdata;
    NeedArgs(run, 2);
    // Direction 1, the default, runs the inverse and 0 the forward transform. The transform works
    // in place on a copy, so the source data set is unchanged.
    const bool inverse = IntIn(run, 3, 0, 1, "direction", 1) == 1;
    ComplexFFT(values, inverse);
    Target(run, 2).cdata = std::move(values);
}

void RCC_correction(ScriptRun& run) {
    Correct(run, true);
}
void RCC_correction2(ScriptRun& run) {
    Correct(run, false);
}

void Phase_unwrap_data(ScriptRun& run) {
    const TComplex1DArray& c = Existing(run, 1).cdata;
    NeedArgs(run, 2);
    TReal1DArray phase(c.size());
    // atan2 gives phases in (−π, π], and UnwrapPhase then removes the jumps across that range.
    for (std::size_t i = 0; i < c.size(); ++i) phase[i] = std::atan2(c[i].y, c[i].x);
    UnwrapPhase(phase, static_cast<int>(phase.size()), 1);
    Target(run, 2).data = std::move(phase);
}

void Sliding_kspace(ScriptRun& run) {
    const TReal1DArray& values = Existing(run, 1).data;
    NeedArgs(run, 4);
    const std::int64_t window = IntIn(run, 3, 1, kMaxValues, "window");
    const std::int64_t step = IntIn(run, 4, 1, kMaxValues, "step");
    const std::int64_t half = window / 2;
    // The bins are limited to 0…window/2, the non-negative bins of a real window; a window of 64
    // allows k up to 32.
    const std::int64_t k_from = IntIn(run, 5, 0, half, "k_from", 0);
    const std::int64_t k_to = IntIn(run, 6, k_from, half, "k_to", half);
    const auto n = static_cast<std::int64_t>(values.size());
    // Only full windows count. 100 values with window 32 and step 16 give (100−32)/16 + 1 = 5
    // windows, starting at 0, 16, 32, 48 and 64, and the shorter tail is dropped.
    const std::int64_t windows = n < window ? 0 : (n - window) / step + 1;
    if (windows * (k_to - k_from + 1) > kMaxValues)
        Refuse(run, IntToStr(windows) + " windows of " + IntToStr(k_to - k_from + 1) +
                        " bins are more than a data set holds");
    TComplex1DArray out;
    out.reserve(static_cast<std::size_t>(windows * (k_to - k_from + 1)));
    TReal1DArray part(static_cast<std::size_t>(window));
    for (std::int64_t w = 0; w < windows; ++w) {
        const auto start = values.begin() + static_cast<std::ptrdiff_t>(w * step);
        std::copy(start, start + static_cast<std::ptrdiff_t>(window), part.begin());
        const TComplex1DArray F = FFTR1D(part);
        // The result is window-major: bins k_from…k_to of window 0, then those of window 1, and so
        // on.
        out.insert(out.end(), F.begin() + static_cast<std::ptrdiff_t>(k_from),
                   F.begin() + static_cast<std::ptrdiff_t>(k_to) + 1);
    }
    Target(run, 2).cdata = std::move(out);
}

void Envelope_data(ScriptRun& run) {
    const TReal1DArray& values = Existing(run, 1).data;
    NeedArgs(run, 2);
    TReal1DArray envelope = Envelope(values);
    Target(run, 2).data = std::move(envelope);
}

void filter_complexdata(ScriptRun& run) {
    TSData& d = Existing(run, 1);
    const std::int64_t from = IntIn(run, 2, 0, kMaxValues, "from");
    const std::int64_t to = IntIn(run, 3, from, kMaxValues, "to");
    // Mode 0 keeps bins from…to and zeroes the others; mode 1 zeroes from…to and keeps the rest.
    const bool stop = IntIn(run, 4, 0, 1, "mode", 0) == 1;
    for (std::size_t k = 0; k < d.cdata.size(); ++k) {
        const auto i = static_cast<std::int64_t>(k);
        const bool inside = i >= from && i <= to;
        if (inside == stop) d.cdata[k] = {};
    }
}

void filter_data(ScriptRun& run) {
    const TReal1DArray& values = Existing(run, 1).data;
    NeedArgs(run, 4);
    const auto type = static_cast<IdealFilterType>(IntIn(run, 3, 0, 3, "type"));
    const double f1 = Finite(run, 4, "f1");
    double f2 = f1;
    // f2 is read only for bandpass and bandstop. The other types pass f2 = f1.
    if (type == IdealFilterType::Bandpass || type == IdealFilterType::Bandstop) {
        f2 = Finite(run, 5, "f2");
        if (f2 < f1)
            Refuse(run, "f2 " + FloatToStr(f2) + " Hz lies below f1 " + FloatToStr(f1) + " Hz");
    }
    TReal1DArray filtered = IdealFilter(values, run.ws.settings.SR, type, f1, f2);
    Target(run, 2).data = std::move(filtered);
}

void Calc_transferfunction(ScriptRun& run) {
    NeedArgs(run, 4);
    // L is scaled by 1e-6 and C by 1e-9 before use, while R is used as given.
    const double L = Finite(run, 2, "L") * 1e-6, C = Finite(run, 3, "C") * 1e-9,
                 R = Finite(run, 4, "R");
    if (L < 0) Refuse(run, "L must not be negative");
    if (!(C > 0)) Refuse(run, "C must be positive");
    if (!(R > 0)) Refuse(run, "R must be positive");
    const std::int64_t n = run.ws.settings.datasize;
    // The default range starts at bin 1 and is clipped to n − 1 when the data size is tiny.
    const std::int64_t from = IntIn(run, 5, 0, n - 1, "from", std::min<std::int64_t>(1, n - 1));
    const std::int64_t to = IntIn(run, 6, from, n - 1, "to", n - 1);
    const double SR = run.ws.settings.SR;
    TComplex1DArray H(static_cast<std::size_t>(n));
    for (std::int64_t k = from; k <= to; ++k) {
        // Bin k lies at k·SR/n; H = 1/(R + iX) with X = ωL − 1/(ωC), the admittance of a series
        // RLC circuit. Bins outside from…to stay 0.
        const double w =
            2 * std::numbers::pi * static_cast<double>(k) * SR / static_cast<double>(n);
        if (w == 0) continue; // the capacitor blocks direct current
        const double X = w * L - 1 / (w * C);
        H[static_cast<std::size_t>(k)] = Div({1, 0}, {R, X});
    }
    Target(run, 1).cdata = std::move(H);
}

} // namespace orbweave::script_cmd
