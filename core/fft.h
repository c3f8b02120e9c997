// Fourier transforms of real series (the spectra of data sets and system-function rows).
#pragma once

#include "core/arrays.h"

#include <cstddef>
#include <cstdint>

namespace orbweave {

// The discrete Fourier transform of the real series a: N complex values
// F[k] = Σ a[n]·e^(−2πi·k·n/N), k = 0 … N−1 (the upper half mirrors the lower one
// conjugated). An empty series gives an empty spectrum. Computed with FFTW straight into
// the result; the plan of each size is made once (estimated, a few milliseconds) and
// shared by every thread.
TComplex1DArray FFTR1D(const TReal1DArray& a);
// The same into F (resized to N; its storage is reused, so a worker that transforms series
// after series allocates nothing once F has grown), with the mirrored upper half filled
// only up to bin `upto`: a caller that reads no higher bin skips the rest of the copy
// (bins above it are left as they were).
void FFTR1DInto(const TReal1DArray& a, TComplex1DArray& F, std::size_t upto = SIZE_MAX);

// The inverse: the real series of N values whose transform is F (only the lower half and
// the middle of F are read).
TReal1DArray FFTR1DInverse(const TComplex1DArray& F);

// The same two transforms computed with ALGLIB: the reference the FFTW results are
// checked against (they agree within rounding) and the baseline they are measured against.
TComplex1DArray FFTR1DReference(const TReal1DArray& a);
TReal1DArray FFTR1DInverseReference(const TComplex1DArray& F);

} // namespace orbweave
