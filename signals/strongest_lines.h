// The lines of a receive spectrum: which frequencies carry the signal. A particle's
// nonlinear magnetization turns a drive at f into lines at its harmonics (and, with two
// drive frequencies, at their mixing products); the strongest of them are what a
// scanner's receive chain is designed for.
#pragma once

#include "core/arrays.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbweave {

struct SpectralLine {
    std::int64_t bin = 0; // index into the spectrum
    double frequency = 0; // bin · SR / N, Hz
    double magnitude = 0; // |X[bin]|
};

// The `count` strongest lines of the spectrum of N real samples (N complex values, the
// full transform), strongest first: the bins 1 … N/2 whose magnitude is above zero and
// not below either neighbour (a line's leakage into the bins beside it is not a line of
// its own), ties in bin order. Bin 0, the mean, is no line; bins below 1e-12 of the
// largest bin (the mean included) are the transform's rounding and left out. Empty for N
// below 3.
std::vector<SpectralLine> StrongestLines(const TComplex1DArray& spectrum, double SR,
                                         std::size_t count);

} // namespace orbweave
