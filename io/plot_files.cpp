#include "io/plot_files.h"

#include "core/file_io.h"
#include "io/svg_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

namespace orbweave {

void WritePlotCsv(const std::string& path, const PlotSeries& series) {
    std::string text = "x,y\n";
    const std::size_t n = std::min(series.x.size(), series.y.size());
    for (std::size_t k = 0; k < n; ++k) text += CNumber(series.x[k]) + ',' + CNumber(series.y[k]) + '\n';
    WriteFileAtomically(path, text);
}

void WritePlotCsv(const std::string& path, const std::vector<PlotSeries>& series) {
    std::string text = "series,x,y\n";
    for (const PlotSeries& p : series) {
        std::string name = "\"";
        for (char c : p.title) name += c == '"' ? std::string("\"\"") : std::string(1, c);
        name += '"';
        const std::size_t n = std::min(p.x.size(), p.y.size());
        for (std::size_t k = 0; k < n; ++k) text += name + ',' + CNumber(p.x[k]) + ',' + CNumber(p.y[k]) + '\n';
    }
    WriteFileAtomically(path, text);
}

std::string PlotSvg(const std::vector<PlotSeries>& all, const std::string& title) {
    constexpr int kWidth = 800, kHeight = 480;
    constexpr int kLeft = 90, kRight = 24, kTop = 44, kBottom = 56;
    constexpr int kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
    constexpr double kInf = std::numeric_limits<double>::infinity();

    static constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                               "#9467bd", "#8c564b", "#e377c2", "#17becf"};
    double x0 = kInf, x1 = -kInf, y0 = kInf, y1 = -kInf;
    for (const PlotSeries& series : all) {
        const std::size_t n = std::min(series.x.size(), series.y.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (!std::isfinite(series.x[k]) || !std::isfinite(series.y[k])) continue;
            x0 = std::min(x0, series.x[k]);
            x1 = std::max(x1, series.x[k]);
            y0 = std::min(y0, series.y[k]);
            y1 = std::max(y1, series.y[k]);
        }
    }
    const bool any = x0 <= x1;
    if (!any) x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (x1 == x0) x0 -= 0.5, x1 += 0.5;
    if (y1 == y0) y0 -= std::max(0.5, std::abs(y0) * 0.1), y1 += std::max(0.5, std::abs(y1) * 0.1);
    // Axis ends on whole steps.
    const double xs = NiceStep(x1 - x0, 8), ys = NiceStep(y1 - y0, 6);
    x0 = std::floor(x0 / xs) * xs, x1 = std::ceil(x1 / xs) * xs;
    y0 = std::floor(y0 / ys) * ys, y1 = std::ceil(y1 / ys) * ys;
    auto px = [&](double x) { return kLeft + kPlotW * (x - x0) / (x1 - x0); };
    auto py = [&](double y) { return kTop + kPlotH * (1 - (y - y0) / (y1 - y0)); };
    // Fixed labels for steps of everyday size, the scientific form for very small or large
    // ones (a receive signal in volts, a spectrum's magnitudes).
    auto label = [](double v, double step) {
        if (step >= 1e-3 && step < 1e6)
            return SvgNumber(v, step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step))));
        if (std::abs(v) < step * 1e-9) return std::string("0");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3g", v);
        return std::string(buf);
    };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + ' ' +
           std::to_string(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + std::to_string(kWidth / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
           XmlEscaped(all.size() == 1 ? all.front().title : title) + "</text>\n";
    for (double y = y0; y <= y1 + ys * 1e-9; y += ys) {
        const std::string v = SvgNumber(py(y), 1);
        svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kPlotW) + "\" y1=\"" +
               v + "\" y2=\"" + v + "\" stroke=\"#e4e4e4\"/>\n";
        svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + v +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + label(y, ys) + "</text>\n";
    }
    for (double x = x0; x <= x1 + xs * 1e-9; x += xs) {
        const std::string v = SvgNumber(px(x), 1);
        svg += "<line x1=\"" + v + "\" x2=\"" + v + "\" y1=\"" + std::to_string(kTop) + "\" y2=\"" +
               std::to_string(kTop + kPlotH) + "\" stroke=\"#eeeeee\"/>\n";
        svg += "<text x=\"" + v + "\" y=\"" + std::to_string(kTop + kPlotH + 18) +
               "\" text-anchor=\"middle\">" + label(x, xs) + "</text>\n";
    }
    svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
           std::to_string(kPlotW) + "\" height=\"" + std::to_string(kPlotH) +
           "\" fill=\"none\" stroke=\"black\"/>\n";

    for (std::size_t si = 0; any && si < all.size(); ++si) {
        const PlotSeries& series = all[si];
        const std::size_t n = std::min(series.x.size(), series.y.size());
        const char* colour = kColours[si % std::size(kColours)];
        // Per pixel column the first, smallest, largest and last value, joined in order.
        struct Column {
            bool used = false;
            double first = 0, lo = 0, hi = 0, last = 0;
        };
        std::vector<Column> col(kPlotW);
        for (std::size_t k = 0; k < n; ++k) {
            const double x = series.x[k], y = series.y[k];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            const int c = std::clamp(static_cast<int>((x - x0) / (x1 - x0) * (kPlotW - 1) + 0.5), 0, kPlotW - 1);
            Column& cc = col[static_cast<std::size_t>(c)];
            if (!cc.used) cc = {true, y, y, y, y};
            cc.lo = std::min(cc.lo, y), cc.hi = std::max(cc.hi, y), cc.last = y;
        }
        svg += std::string("<path fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"1.2\" d=\"";
        bool started = false;
        for (int c = 0; c < kPlotW; ++c) {
            const Column& cc = col[static_cast<std::size_t>(c)];
            if (!cc.used) continue;
            const std::string x = SvgNumber(kLeft + c + 0.5, 1);
            svg += (started ? "L" : "M") + x + ' ' + SvgNumber(py(cc.first), 1);
            if (cc.lo != cc.hi)
                svg += "L" + x + ' ' + SvgNumber(py(cc.lo), 1) + "L" + x + ' ' + SvgNumber(py(cc.hi), 1) + "L" + x +
                       ' ' + SvgNumber(py(cc.last), 1);
            started = true;
        }
        svg += "\"/>\n";
        if (all.size() > 1) {
            const std::string ly = std::to_string(kTop + 14 + 16 * static_cast<int>(si));
            svg += "<line x1=\"" + std::to_string(kLeft + kPlotW - 150) + "\" x2=\"" +
                   std::to_string(kLeft + kPlotW - 130) + "\" y1=\"" + ly + "\" y2=\"" + ly + "\" stroke=\"" +
                   colour + "\" stroke-width=\"2\"/>\n";
            svg += "<text x=\"" + std::to_string(kLeft + kPlotW - 124) + "\" y=\"" + ly +
                   "\" dominant-baseline=\"middle\">" + XmlEscaped(series.title) + "</text>\n";
        }
    }
    svg += "</svg>\n";
    return svg;
}

void WritePlotSvg(const std::string& path, const PlotSeries& series) {
    WriteFileAtomically(path, PlotSvg({series}, series.title));
}

void WritePlotSvg(const std::string& path, const std::vector<PlotSeries>& series, const std::string& title) {
    WriteFileAtomically(path, PlotSvg(series, title));
}

} // namespace orbweave
