// Operations on one-dimensional series: complex transforms, the envelope, ideal spectral
// filters, periodic unwrapping and wrapping, histograms, downsampling, running integrals,
// the area of a closed curve and the mean period of a periodic signal.
//
// None of them keeps state; each works on the series it is given (in place where it
// returns nothing) and throws InputError for arguments it is not defined for.
#pragma once

#include "core/arrays.h"

#include <cstddef>
#include <span>

namespace orbweave {

// The discrete Fourier transform of a complex series in place: forward
// F[k] = Σ c[n]·e^(−2πi·k·n/N), inverse c[n] = (1/N)·Σ F[k]·e^(+2πi·k·n/N). An empty
// series stays empty.
void ComplexFFT(TComplex1DArray& values, bool inverse);

// The magnitude of the analytic signal: the transform of the series with the negative
// frequencies set to 0 and the positive ones doubled (bin 0 and, for even N, bin N/2 kept
// as they are), transformed back. A sine of constant amplitude gives that amplitude.
TReal1DArray Envelope(const TReal1DArray& values);

// Ideal filters of a real series sampled at SR samples per second: bin k of the transform
// stands for the frequency min(k, N − k)·SR/N; the bins outside the pass band are set to
// 0 and the series transformed back.
enum class IdealFilterType { Lowpass = 0, Highpass = 1, Bandpass = 2, Bandstop = 3 };
// Lowpass keeps f ≤ f1, highpass f ≥ f1, bandpass f1 ≤ f ≤ f2, bandstop removes
// f1 ≤ f ≤ f2 (f2 is read by the band filters only). Throws InputError for SR ≤ 0 and for
// a band with f2 < f1.
TReal1DArray IdealFilter(const TReal1DArray& values, double SR, IdealFilterType type, double f1,
                         double f2);

// Removes the jumps of a periodic quantity: wherever a value differs from the one before
// it (both as given) by more than period/2, that value and every later one are moved by
// the whole number of periods nearest to the step. The first value stays. Throws
// InputError for a period that is not positive and finite.
void UnwrapPeriodic(TReal1DArray& values, double period);

// Brings every value into [−period/2, period/2) by whole periods. Same refusal.
void WrapPeriodic(TReal1DArray& values, double period);

// Counts per class of `bins` equal classes of [lo, hi]: v counts in class
// floor((v − lo)/(hi − lo)·bins), v = hi in the last class; values outside [lo, hi] (and
// NaN) are not counted. With lo = hi every value equal to them counts in the last class.
// Throws InputError for no bins or hi < lo.
TReal1DArray Histogram(std::span<const double> values, std::size_t bins, double lo, double hi);

// Every factor-th value (0, factor, 2·factor, …), or with `mean` the mean of each block
// of factor values (the last block holds what is left); ceil(N / factor) values either
// way. Throws InputError for factor 0.
TReal1DArray Downsample(std::span<const double> values, std::size_t factor, bool mean);

// In place: w[0] = 0, w[i] = w[i−1] + (v[i−1] + v[i])/2·dt.
void RunningTrapezoid(TReal1DArray& values, double dt);

// |Σ (x[j] − x[i])·(y[i] + y[j])/2| over i with j = i + 1 and, for the last point, j = 0:
// the area the closed curve through the points encloses (the shorter series sets the
// count).
double ClosedCurveArea(std::span<const double> x, std::span<const double> y);

// The mean period: value j (0 … period − 1) is the mean of v[p·period + j] over the
// whole periods p that fit into the series. Throws InputError when period is 0 or no
// whole period fits.
TReal1DArray PeriodMean(std::span<const double> values, std::size_t period);

} // namespace orbweave
