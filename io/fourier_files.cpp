#include "io/fourier_files.h"

#include "core/file_io.h"
#include "io/svg_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace orbweave {


void WriteSpectrumCsv(const std::string& path, const TComplex1DArray& spectrum, double SR) {
    std::string text = "frequency_hz,real,imag,abs\n";
    const std::size_t n = spectrum.size();
    for (std::size_t k = 0; n > 0 && k <= n / 2; ++k) {
        const Complex& v = spectrum[k];
        text += CNumber(static_cast<double>(k) * SR / static_cast<double>(n));
        text += ',' + CNumber(v.x) + ',' + CNumber(v.y) + ',' + CNumber(std::hypot(v.x, v.y));
        text += '\n';
    }
    WriteFileAtomically(path, text);
}

std::string SpectrumSvg(const TComplex1DArray& spectrum, double SR, const std::string& title) {
    constexpr int kWidth = 800, kHeight = 480;
    constexpr int kLeft = 80, kRight = 24, kTop = 44, kBottom = 64;
    constexpr int kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;

    const std::size_t n = spectrum.size();
    const std::size_t bins = n == 0 ? 0 : n / 2 + 1;
    const double f_max = n == 0 ? 1 : std::max(SR / 2, 1e-300);
    // The frequency unit that keeps the labels short.
    double unit = 1;
    const char* unit_name = "Hz";
    if (f_max >= 2e6) {
        unit = 1e6;
        unit_name = "MHz";
    } else if (f_max >= 2e3) {
        unit = 1e3;
        unit_name = "kHz";
    }

    // The largest magnitude per pixel column.
    std::vector<double> column(kPlotW, 0);
    double largest = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        const double m = std::hypot(spectrum[k].x, spectrum[k].y);
        if (!std::isfinite(m)) continue;
        const double f = static_cast<double>(k) * SR / static_cast<double>(n);
        const int c = std::clamp(static_cast<int>(f / f_max * (kPlotW - 1) + 0.5), 0, kPlotW - 1);
        column[static_cast<std::size_t>(c)] = std::max(column[static_cast<std::size_t>(c)], m);
        largest = std::max(largest, m);
    }
    double smallest = largest;
    for (double m : column)
        if (m > 0) smallest = std::min(smallest, m);
    int top = largest > 0 ? static_cast<int>(std::ceil(std::log10(largest))) : 1;
    int bottom = smallest > 0 ? static_cast<int>(std::floor(std::log10(smallest))) : top - 1;
    bottom = std::max(bottom, top - 9);
    if (bottom >= top) bottom = top - 1;
    auto y_of = [&](double m) {
        const double l = m > 0 ? std::log10(m) : bottom;
        const double t = (std::clamp(l, double(bottom), double(top)) - bottom) / (top - bottom);
        return kTop + kPlotH * (1 - t);
    };
    auto x_of = [&](double f) { return kLeft + kPlotW * (f / f_max); };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
           "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
           std::to_string(kWidth) + ' ' + std::to_string(kHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + std::to_string(kWidth / 2) + "\" y=\"24\" text-anchor=\"middle\" "
           "font-size=\"15\">" + XmlEscaped(title) + "</text>\n";

    // Decade grid and labels.
    for (int d = bottom; d <= top; ++d) {
        const std::string y = SvgNumber(y_of(std::pow(10.0, d)), 1);
        svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" +
               std::to_string(kLeft + kPlotW) + "\" y1=\"" + y + "\" y2=\"" + y +
               "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + y +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">1e" + std::to_string(d) +
               "</text>\n";
    }
    // Frequency ticks.
    const double step = NiceStep(f_max / unit, 8);
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    for (double f = 0; f <= f_max / unit * (1 + 1e-9); f += step) {
        const std::string x = SvgNumber(x_of(f * unit), 1);
        svg += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(kTop) +
               "\" y2=\"" + std::to_string(kTop + kPlotH) + "\" stroke=\"#eeeeee\"/>\n";
        svg += "<text x=\"" + x + "\" y=\"" + std::to_string(kTop + kPlotH + 18) +
               "\" text-anchor=\"middle\">" + SvgNumber(f, decimals) + "</text>\n";
    }
    svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) +
           "\" width=\"" + std::to_string(kPlotW) + "\" height=\"" + std::to_string(kPlotH) +
           "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + std::to_string(kLeft + kPlotW / 2) + "\" y=\"" +
           std::to_string(kHeight - 16) + "\" text-anchor=\"middle\">frequency [" + unit_name +
           "]</text>\n";
    svg += "<text transform=\"translate(18 " + std::to_string(kTop + kPlotH / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">magnitude |X| (logarithmic)</text>\n";

    // The spectrum: one vertical stroke per column from the floor to its largest bin, so
    // narrow lines show as the spikes they are.
    if (largest > 0) {
        svg += "<path fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1\" d=\"";
        const std::string floor_y = SvgNumber(kTop + kPlotH, 1);
        for (int c = 0; c < kPlotW; ++c) {
            const double m = column[static_cast<std::size_t>(c)];
            if (!(m > 0)) continue;
            const std::string x = SvgNumber(kLeft + c + 0.5, 1);
            svg += "M" + x + ' ' + floor_y + "V" + SvgNumber(y_of(m), 1);
        }
        svg += "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

void WriteSpectrumSvg(const std::string& path, const TComplex1DArray& spectrum, double SR,
                      const std::string& title) {
    WriteFileAtomically(path, SpectrumSvg(spectrum, SR, title));
}

} // namespace orbweave
