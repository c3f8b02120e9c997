/*
 * Both writers walk the same bins of a full complex transform, 0 through N/2, turning index k into
 * the frequency k·SR/N and each value into its magnitude; one fills CSV text, the other the single
 * series of a spike chart.
 */
#include "io/fourier_files.h"

#include "core/file_io.h"
#include "io/svg_text.h"

#include <cmath>
#include <utility>

namespace orbweave {

void WriteSpectrumCsv(const std::string& path, const TComplex1DArray& spectrum, double SR) {
    std::string text = "frequency_hz,real,imag,abs\n";
    const std::size_t n = spectrum.size();
    // The n > 0 test keeps an empty spectrum from reading bin 0 or dividing by zero; for n = 8 and
    // SR = 1000 the rows are at 0, 125, 250, 375 and 500 Hz.
    for (std::size_t k = 0; n > 0 && k <= n / 2; ++k) {
        const Complex& v = spectrum[k];
        text += CNumber(static_cast<double>(k) * SR / static_cast<double>(n));
        text += ',' + CNumber(v.x) + ',' + CNumber(v.y) + ',' + CNumber(std::hypot(v.x, v.y));
        text += '\n';
    }
    WriteFileAtomically(path, text);
}

Chart SpectrumChart(const TComplex1DArray& spectrum, double SR, const std::string& title) {
    Chart chart;
    chart.title = title;
    chart.style = ChartStyle::Spikes;
    chart.x = {.title = {"frequency", "Hz"}, .si_prefix = true, .tight = true};
    chart.y = {.title = {"magnitude |X|", "a.u."}, .scale = AxisScale::Logarithmic};
    PlotSeries bins;
    bins.title = title;
    const std::size_t n = spectrum.size();
    for (std::size_t k = 0; n > 0 && k <= n / 2; ++k) {
        bins.x.push_back(static_cast<double>(k) * SR / static_cast<double>(n));
        bins.y.push_back(std::hypot(spectrum[k].x, spectrum[k].y));
    }
    chart.series.push_back(std::move(bins));
    return chart;
}

} // namespace orbweave
