// A receive spectrum as files that any other tool reads: a CSV table and an SVG picture.
#pragma once

#include "core/arrays.h"
#include "io/svg_plot.h"

#include <string>

namespace orbweave {

// The bins 0 … N/2 of the spectrum of N real samples (N complex values, the full
// transform) as CSV: the header "frequency_hz,real,imag,abs", then one row per bin with
// numbers in the C format (decimal point, shortest form that reads back to the same
// double). Written under a temporary name and renamed; OrbError when it cannot be
// written.
void WriteSpectrumCsv(const std::string& path, const TComplex1DArray& spectrum, double SR);

// The same bins as a chart (io/svg_plot.h): the magnitude on a logarithmic axis (at most
// nine decades below the largest value) over the frequency with the SI prefix that keeps
// the numbers short (Hz, kHz, MHz), `title` above, each pixel column a spike up to the
// largest bin in it, so that no line is lost however many bins there are.
Chart SpectrumChart(const TComplex1DArray& spectrum, double SR, const std::string& title);

} // namespace orbweave
