// The one SVG chart writer: every chart the command line and scripts write as a file (a
// script's plots, a saved graph of several series, the receive spectra of a project run).
//
// A chart is a record: its series, a title, per axis a title with its unit and a scale
// (linear, logarithmic, or chosen from the data), and a drawing style. The picture has
// the title above, axis titles with units ("frequency [kHz]"), tick numbers in the
// program's number format (decimal comma), powers of ten on logarithmic axes, grid lines,
// and a legend that names each series when there are several.
//
// The elements carry classes that say what they are, so that a reader (and the tests)
// can find them: "plot-area" (the frame), "title", "x-title", "y-title", "x-tick",
// "y-tick" (the tick numbers, placed at their tick), "series" (one group per series with
// its colour as stroke), "legend" and "mark" (one group per marked point).
#pragma once

#include "model/host.h"

#include <string>
#include <vector>

namespace orbweave {

enum class AxisScale {
    Linear,
    // Whole decades from below the smallest to above the largest positive value, at most
    // Chart::max_decades of them; values ≤ 0 are not drawn (Lines) or drawn as empty
    // columns (Spikes), values below the lowest decade at its edge.
    Logarithmic,
    // Logarithmic when every value on the axis is above 0 and the largest is at least
    // 10^kAutoLogDecades times the smallest, linear otherwise.
    Automatic,
};

inline constexpr int kAutoLogDecades = 3;

struct ChartAxis {
    AxisTitle title = {};
    AxisScale scale = AxisScale::Linear;
    // A linear axis shows its unit with the SI prefix that keeps the tick numbers below
    // 1000 ("kHz", "µs"). Only for units that take one (not "a.u.", "%", "mm"). Without
    // it, very large or small values are shown as multiples of a power of ten named in
    // the axis title ("[×10⁻⁶ V]").
    bool si_prefix = false;
    // The axis ends at the data's extremes instead of at the whole tick steps around them.
    bool tight = false;
};

enum class ChartStyle {
    // Each series a line through its points in their order (gaps at values that cannot be
    // drawn, a dot for a point without neighbours).
    Lines,
    // Each pixel column a stroke from the bottom of the plot to the largest value that
    // falls into it, so that narrow spectral lines show as the spikes they are.
    Spikes,
};

// A point of the chart marked with a ring and a short label above it (the strongest
// lines of a spectrum, numbered).
struct ChartMark {
    double x = 0, y = 0;
    std::string label;
};

struct Chart {
    std::string title = {};
    std::vector<PlotSeries> series = {}; // their own x_axis / y_axis are not read here
    ChartAxis x = {}, y = {};
    ChartStyle style = ChartStyle::Lines;
    int max_decades = 9;               // the most decades a logarithmic axis spans
    std::vector<ChartMark> marks = {}; // drawn over the series; outside the axes: left out
};

inline constexpr int kChartWidth = 800, kChartHeight = 480;

// The picture (kChartWidth × kChartHeight px): the axes fitted to every finite value of every
// series, each series in its own colour. Of the points that fall into one pixel column one after
// another a line keeps the first, the smallest, the largest and the last, so a series of a
// million points draws every peak and the file stays small.
std::string ChartSvg(const Chart& chart);
// Written under a temporary name and renamed; OrbError when it cannot be written.
void WriteChartSvg(const std::string& path, const Chart& chart);

// The chart of graph series as scripts plot them: one series titled by its own title,
// several by `title`; each axis titled as the series title it where they all agree; both
// scales chosen from the data.
Chart SeriesChart(std::vector<PlotSeries> series, const std::string& title);

} // namespace orbweave
