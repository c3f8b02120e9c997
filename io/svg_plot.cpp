/*
 * Turns a Chart record into one SVG text and writes it. ChartSvg collects every point whose x and
 * y are both finite, lets PlanAxis choose each axis (logarithmic or linear, its ends, ticks,
 * labels and title), and then appends, in drawing order, the background, title, grid, tick
 * numbers, frame, axis titles, series, marks and legend. AxisPlan::Fraction places a value between
 * 0 and 1 along an axis, and PixelX, PixelY and LinePieces map that fraction into the plot
 * rectangle. SeriesChart builds a Chart from graph series, and WriteChartSvg writes the finished
 * text.
 */
#include "io/svg_plot.h"

#include "core/file_io.h"
#include "core/number_format.h"
#include "io/svg_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

namespace orbweave {

namespace {

// The plot rectangle sits inside the picture by these margins: 800 − 84 − 24 gives a plot 692 px
// wide, and 480 − 44 − 60 gives 376 px high.
constexpr int kWidth = kChartWidth, kHeight = kChartHeight;
constexpr int kLeft = 84, kRight = 24, kTop = 44, kBottom = 60;
constexpr int kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Series and legend rows take their colour by index modulo 8, so a ninth series repeats the first
// colour.
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                    "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// A whole number as superscript digits ("⁻⁶"), for powers of ten.
std::string Superscript(long long n) {
    static constexpr std::array<const char*, 10> kDigits = {"⁰", "¹", "²", "³", "⁴",
                                                            "⁵", "⁶", "⁷", "⁸", "⁹"};
    // The digits come from the absolute value and the sign becomes a superscript minus, so −6
    // gives "6" and then "⁻⁶".
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "⁻" : "";
    // Each ASCII digit indexes the table; the superscripts are multi-byte UTF-8 strings and are
    // appended whole.
    for (char c : digits) out += kDigits[static_cast<std::size_t>(c - '0')];
    return out;
}

std::string PowerOfTen(int exponent) {
    return "10" + Superscript(exponent);
}

// The SI prefix of 10^exponent (a multiple of 3 within −15 … 15).
const char* SiPrefix(int exponent) {
    static constexpr std::array<const char*, 11> kPrefixes = {"f", "p", "n", "µ", "m", "",
                                                              "k", "M", "G", "T", "P"};
    // Maps exponent/3 + 5 onto the table: −6 gives index 3 ("µ") and 3 gives index 6 ("k"). Only
    // −15 … 15 stays inside it, which is why the caller clamps first.
    return kPrefixes[static_cast<std::size_t>(exponent / 3 + 5)];
}

// Where an axis puts a value and what it writes at its ticks.
struct AxisPlan {
    bool log = false;
    double lo = 0, hi = 1; // linear: in shown units (value / factor); log: exponents
    double factor = 1;     // linear: the shown number is value / factor
    std::string title;
    std::vector<std::pair<double, std::string>> ticks; // value and its label
    std::vector<double> minor;                         // log: the unlabelled 2 … 9 steps

    // 0 at the axis' start, 1 at its end; NaN for a value the axis cannot show.
    double Fraction(double v) const {
        // On a logarithmic axis lo and hi are decades, so 0.1 on an axis from −3 to 1 gives (−1 +
        // 3) / 4 = 0.5; zero and negative values give NaN and are not drawn.
        if (!std::isfinite(v)) return kNaN;
        if (log) return v > 0 ? (std::log10(v) - lo) / (hi - lo) : kNaN;
        return (v / factor - lo) / (hi - lo);
    }
};

// An empty list counts as not positive, so an Automatic axis without data stays linear.
bool Positive(const std::vector<double>& values) {
    return !values.empty() &&
           std::all_of(values.begin(), values.end(), [](double v) { return v > 0; });
}

// Gives "frequency [kHz]", "[kHz]" when there is no quantity, or the bare quantity when there is
// no unit.
std::string AxisTitleText(const AxisTitle& t, const std::string& unit_shown) {
    if (unit_shown.empty()) return t.quantity;
    return t.quantity.empty() ? "[" + unit_shown + "]" : t.quantity + " [" + unit_shown + "]";
}

// The plan of an axis over `values` (every finite value on it), in about `parts` steps.
AxisPlan PlanAxis(const ChartAxis& axis, const std::vector<double>& values, int parts,
                  int max_decades) {
    AxisPlan plan;
    // With no values both iterators are end; they are only dereferenced behind `any` or Positive,
    // both false when the list is empty.
    const auto [min_it, max_it] = std::minmax_element(values.begin(), values.end());
    const bool any = !values.empty();
    // Automatic picks log only for all-positive values spanning three decades: 0.5 … 600 qualifies
    // because 600 ≥ 500.
    plan.log = axis.scale == AxisScale::Logarithmic ||
               (axis.scale == AxisScale::Automatic && Positive(values) &&
                *max_it >= *min_it * std::pow(10.0, kAutoLogDecades));

    if (plan.log) {
        // Only positive values count here, because a forced logarithmic axis may still receive
        // values ≤ 0.
        double pmin = std::numeric_limits<double>::infinity(), pmax = 0;
        for (double v : values)
            if (v > 0) pmin = std::min(pmin, v), pmax = std::max(pmax, v);
        if (pmax > 0) {
            plan.lo = std::log10(pmin), plan.hi = std::log10(pmax);
            // Widens to whole decades, with 1e-9 keeping an exact power of ten from gaining an
            // extra decade: values 3 … 4700 give log ends 0.48 and 3.67, so the axis runs over
            // decades 0 … 4.
            if (!axis.tight || plan.lo == plan.hi) {
                plan.hi = std::ceil(plan.hi - 1e-9);
                plan.lo = std::floor(plan.lo + 1e-9);
            }
        } else {
            // Without any positive value the axis shows the single decade 10⁰ … 10¹.
            plan.lo = 0, plan.hi = 1;
        }
        // Keeps the top and cuts the bottom to max_decades: lo −12 and hi 2 with 9 decades become
        // −7 … 2.
        plan.lo = std::max(plan.lo, plan.hi - std::max(max_decades, 1));
        // A single exact power of ten, such as 100, leaves lo = hi = 2 after rounding; the axis
        // then becomes 1 … 2.
        if (plan.lo >= plan.hi) plan.lo = plan.hi - 1;
        // A labelled tick at every whole decade in the span; a tight axis can start mid-decade, so
        // the first tick is rounded up.
        for (double d = std::ceil(plan.lo - 1e-9); d <= plan.hi + 1e-9; ++d)
            plan.ticks.emplace_back(std::pow(10.0, d), PowerOfTen(static_cast<int>(d)));
        // The 2 … 9 minor lines are added only for spans of at most four decades, and only
        // strictly between the ends.
        if (plan.hi - plan.lo <= 4)
            for (double d = std::floor(plan.lo); d < plan.hi; ++d)
                for (int m = 2; m <= 9; ++m) {
                    const double l = d + std::log10(m);
                    if (l > plan.lo && l < plan.hi) plan.minor.push_back(std::pow(10.0, l));
                }
        // A logarithmic axis shows its unit as given, with no prefix and no multiplier.
        plan.title = AxisTitleText(axis.title, axis.title.unit);
        return plan;
    }

    // No data gives 0 … 1, and a single value is widened by 10 % of itself (5 gives 4.5 … 5.5), or
    // by ±0.5 when it is zero.
    double lo = any ? *min_it : 0, hi = any ? *max_it : 1;
    if (lo == hi) {
        const double d = lo != 0 ? std::abs(lo) * 0.1 : 0.5;
        lo -= d, hi += d;
    }
    // The power of ten the tick numbers are counted in: the SI prefix's where asked,
    // else one for very large or small values only.
    const double largest = std::max(std::abs(lo), std::abs(hi));
    // Rounds the magnitude's power down to a multiple of 3: 47000 gives log10 4.67, /3 = 1.56,
    // floor 1, exponent 3; 0.0025 gives exponent −3.
    int exponent = static_cast<int>(std::floor(std::log10(largest) / 3)) * 3;
    std::string unit_shown = axis.title.unit;
    if (axis.si_prefix && !axis.title.unit.empty()) {
        exponent = std::clamp(exponent, -15, 15);
        unit_shown = SiPrefix(exponent) + axis.title.unit;
    } else if (largest >= 1e4 || largest < 1e-2) {
        // Without a prefix, 47000 V becomes ticks counted in thousands and the title "[×10³ V]".
        unit_shown = "×" + PowerOfTen(exponent) + (unit_shown.empty() ? "" : " " + unit_shown);
    } else {
        exponent = 0;
    }
    plan.factor = std::pow(10.0, exponent);
    plan.lo = lo / plan.factor, plan.hi = hi / plan.factor;
    // The step is chosen in shown units, aiming for 8 parts on x and 6 on y.
    const double step = NiceStep(plan.hi - plan.lo, parts);
    if (!axis.tight) {
        // Extends the ends to whole steps, with the tolerance keeping an end already on a step:
        // 4.5 … 5.5 with step 0.2 becomes 4.4 … 5.6.
        plan.lo = std::floor(plan.lo / step + 1e-9) * step;
        plan.hi = std::ceil(plan.hi / step - 1e-9) * step;
    }
    // Takes just enough decimals for the step: 0.2 needs 1, and 0.05 gives ceil(1.30) = 2.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    const std::string pattern =
        decimals == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(decimals), '0');
    // Ticks are the whole multiples of the step between the ends, so 4.4 … 5.6 gives k = 22 … 28,
    // which is seven ticks.
    const long long first = static_cast<long long>(std::ceil(plan.lo / step - 1e-9));
    const long long last = static_cast<long long>(std::floor(plan.hi / step + 1e-9));
    for (long long k = first; k <= last; ++k) {
        const double shown = static_cast<double>(k) * step;
        // The tick position is stored in data units (shown × factor), because Fraction divides by
        // factor again.
        plan.ticks.emplace_back(shown * plan.factor, FormatFloat(pattern, shown));
    }
    plan.title = AxisTitleText(axis.title, unit_shown);
    return plan;
}

// Coordinates are written with at most two decimals.
std::string Num(double v) {
    return SvgNumber(v, 2);
}

double PixelX(const AxisPlan& x, double v) {
    return kLeft + kPlotW * x.Fraction(v);
}
// SVG y grows downward, so the fraction is flipped to put the axis start at the plot's bottom.
double PixelY(const AxisPlan& y, double v) {
    return kTop + kPlotH * (1 - y.Fraction(v));
}

// The points of one series as drawn: runs of points in one pixel column keep their
// first, smallest, largest and last point, in their order; a point that cannot be drawn
// ends a line (empty entries mark the gaps).
std::vector<std::vector<std::pair<double, double>>>
LinePieces(const PlotSeries& s, const AxisPlan& x, const AxisPlan& y) {
    // Starts with one empty piece; a later gap opens a new piece only when the current one already
    // holds points.
    std::vector<std::vector<std::pair<double, double>>> pieces(1);
    const std::size_t n = std::min(s.x.size(), s.y.size());
    std::vector<std::pair<double, double>> run; // the points of the current column run
    int run_column = -1;
    // Keeps, in index order without repeats, the run's first point, lowest value, highest value
    // and last point. Pixel y values 10, 30, 5, 20 and 15 keep indices 0, 1, 2 and 4, and a
    // one-point run keeps just that point.
    auto flush = [&] {
        if (run.empty()) return;
        std::size_t lo = 0, hi = 0;
        for (std::size_t k = 1; k < run.size(); ++k) {
            if (run[k].second > run[lo].second) lo = k; // larger pixel y: smaller value
            if (run[k].second < run[hi].second) hi = k;
        }
        std::vector<std::size_t> keep = {0, lo, hi, run.size() - 1};
        std::sort(keep.begin(), keep.end());
        keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
        for (std::size_t k : keep) pieces.back().push_back(run[k]);
        run.clear();
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double fx = x.Fraction(s.x[k]), fy = y.Fraction(s.y[k]);
        if (!std::isfinite(fx) || !std::isfinite(fy)) {
            flush();
            // Resetting the column means the next drawable point never joins the run from before
            // the gap.
            run_column = -1;
            if (!pieces.back().empty()) pieces.emplace_back();
            continue;
        }
        // Below a logarithmic axis' lowest decade: at its edge.
        const double px = kLeft + kPlotW * (x.log ? std::max(fx, 0.0) : fx);
        const double py = kTop + kPlotH * (1 - (y.log ? std::max(fy, 0.0) : fy));
        const int column = static_cast<int>(std::floor(px));
        if (column != run_column) flush();
        run_column = column;
        run.emplace_back(px, py);
    }
    flush();
    // A trailing empty piece, left by a gap at the end, is dropped.
    if (pieces.back().empty()) pieces.pop_back();
    return pieces;
}

} // namespace

std::string ChartSvg(const Chart& chart) {
    // Only pairs with both coordinates finite shape the axes; points beyond the shorter of x and y
    // are ignored.
    std::vector<double> xs, ys;
    for (const PlotSeries& s : chart.series) {
        const std::size_t n = std::min(s.x.size(), s.y.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (!std::isfinite(s.x[k]) || !std::isfinite(s.y[k])) continue;
            xs.push_back(s.x[k]);
            ys.push_back(s.y[k]);
        }
    }
    const AxisPlan x = PlanAxis(chart.x, xs, 8, chart.max_decades);
    const AxisPlan y = PlanAxis(chart.y, ys, 6, chart.max_decades);
    const std::string left = std::to_string(kLeft), right = std::to_string(kLeft + kPlotW);
    const std::string top = std::to_string(kTop), bottom = std::to_string(kTop + kPlotH);

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
           "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) +
           ' ' + std::to_string(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // Each series group refers to this clip, so lines outside a tight or logarithmic axis stop at
    // the frame.
    svg += "<defs><clipPath id=\"plot\"><rect x=\"" + left + "\" y=\"" + top + "\" width=\"" +
           std::to_string(kPlotW) + "\" height=\"" + std::to_string(kPlotH) +
           "\"/></clipPath></defs>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text class=\"title\" x=\"" + std::to_string(kWidth / 2) +
           "\" y=\"26\" text-anchor=\"middle\" font-size=\"15\">" + XmlEscaped(chart.title) +
           "</text>\n";

    // Grid lines, then the tick numbers beside the frame.
    for (double v : y.minor)
        svg += "<line x1=\"" + left + "\" x2=\"" + right + "\" y1=\"" + Num(PixelY(y, v)) +
               "\" y2=\"" + Num(PixelY(y, v)) + "\" stroke=\"#f2f2f2\"/>\n";
    // Minor lines are drawn first and lighter, the major grid with its numbers next, and the frame
    // after them so it lies on top.
    for (double v : x.minor)
        svg += "<line x1=\"" + Num(PixelX(x, v)) + "\" x2=\"" + Num(PixelX(x, v)) + "\" y1=\"" +
               top + "\" y2=\"" + bottom + "\" stroke=\"#f2f2f2\"/>\n";
    for (const auto& [v, label] : y.ticks) {
        const std::string py = Num(PixelY(y, v));
        svg += "<line x1=\"" + left + "\" x2=\"" + right + "\" y1=\"" + py + "\" y2=\"" + py +
               "\" stroke=\"#dddddd\"/>\n";
        svg += "<text class=\"y-tick\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + py +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + label + "</text>\n";
    }
    for (const auto& [v, label] : x.ticks) {
        const std::string px = Num(PixelX(x, v));
        svg += "<line x1=\"" + px + "\" x2=\"" + px + "\" y1=\"" + top + "\" y2=\"" + bottom +
               "\" stroke=\"#dddddd\"/>\n";
        // The x tick numbers sit 18 px below the plot, centred on their tick.
        svg += "<text class=\"x-tick\" x=\"" + px + "\" y=\"" + std::to_string(kTop + kPlotH + 18) +
               "\" text-anchor=\"middle\">" + label + "</text>\n";
    }
    svg += "<rect class=\"plot-area\" x=\"" + left + "\" y=\"" + top + "\" width=\"" +
           std::to_string(kPlotW) + "\" height=\"" + std::to_string(kPlotH) +
           "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text class=\"x-title\" x=\"" + std::to_string(kLeft + kPlotW / 2) + "\" y=\"" +
           std::to_string(kHeight - 16) + "\" text-anchor=\"middle\">" + XmlEscaped(x.title) +
           "</text>\n";
    // The y title is rotated to run upward along the left margin, 20 px from the edge.
    svg += "<text class=\"y-title\" transform=\"translate(20 " + std::to_string(kTop + kPlotH / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + XmlEscaped(y.title) + "</text>\n";

    for (std::size_t si = 0; si < chart.series.size(); ++si) {
        const PlotSeries& s = chart.series[si];
        const char* colour = kColours[si % std::size(kColours)];
        svg += std::string("<g class=\"series\" clip-path=\"url(#plot)\" fill=\"none\" stroke=\"") +
               colour + "\" stroke-width=\"1.2\">\n";
        if (chart.style == ChartStyle::Spikes) {
            // The largest value of each pixel column, drawn at its own x.
            std::vector<std::pair<double, double>> column(kPlotW, {kNaN, kNaN});
            const std::size_t n = std::min(s.x.size(), s.y.size());
            for (std::size_t k = 0; k < n; ++k) {
                const double fx = x.Fraction(s.x[k]), fy = y.Fraction(s.y[k]);
                if (!std::isfinite(fx) || !std::isfinite(fy)) continue;
                const double px = kLeft + kPlotW * fx;
                // Points beyond a linear axis' ends fall into the first or last column instead of
                // outside the table.
                const int c = std::clamp(static_cast<int>(std::floor(px)) - kLeft, 0, kPlotW - 1);
                auto& [cx, cf] = column[static_cast<std::size_t>(c)];
                // The negated test is also true when the slot still holds NaN, so the first point
                // fills it and later points replace it only when higher.
                if (!(cf >= fy)) cx = px, cf = fy;
            }
            std::string d;
            // Only columns whose maximum lies above the axis start get a stroke, drawn from the
            // plot bottom up to that value.
            for (const auto& [px, fy] : column)
                if (std::isfinite(fy) && fy > 0)
                    d.append("M").append(Num(px)).append(" ").append(bottom).append("V").append(
                        Num(kTop + kPlotH * (1 - fy)));
            if (!d.empty()) svg += "<path d=\"" + d + "\"/>\n";
        } else {
            for (const auto& piece : LinePieces(s, x, y)) {
                // A polyline through one point shows nothing, so a single point becomes a dot of
                // radius 2.
                if (piece.size() == 1) {
                    svg += "<circle cx=\"" + Num(piece[0].first) + "\" cy=\"" +
                           Num(piece[0].second) + "\" r=\"2\" fill=\"" + colour + "\"/>\n";
                    continue;
                }
                svg += "<polyline points=\"";
                for (std::size_t k = 0; k < piece.size(); ++k)
                    svg.append(k ? " " : "")
                        .append(Num(piece[k].first))
                        .append(",")
                        .append(Num(piece[k].second));
                svg += "\"/>\n";
            }
        }
        svg += "</g>\n";
    }

    for (const ChartMark& m : chart.marks) {
        const double fx = x.Fraction(m.x), fy = y.Fraction(m.y);
        // The negated test also drops marks with a NaN fraction, so only marks inside both axes
        // are drawn.
        if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) continue;
        const std::string px = Num(PixelX(x, m.x)), py = Num(PixelY(y, m.y));
        svg += "<g class=\"mark\"><circle cx=\"" + px + "\" cy=\"" + py +
               "\" r=\"4\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"1.5\"/>";
        if (!m.label.empty())
            svg += "<text x=\"" + px + "\" y=\"" + Num(PixelY(y, m.y) - 8) +
                   "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#d62728\">" +
                   XmlEscaped(m.label) + "</text>";
        svg += "</g>\n";
    }

    if (chart.series.size() > 1) {
        // Top right inside the frame: a short line in each series' colour and its title.
        std::size_t longest = 0;
        for (const PlotSeries& s : chart.series) {
            const std::size_t chars = static_cast<std::size_t>(std::count_if(
                s.title.begin(), s.title.end(), [](char c) { return (c & 0xC0) != 0x80; }));
            longest = std::max(longest, chars);
        }
        // The box is 44 px plus 7 per character, counted up to 60 characters: a longest title of
        // 10 gives 114 px. The height is 10 + 16 per series, 58 for three.
        const int w = 44 + 7 * static_cast<int>(std::min<std::size_t>(longest, 60));
        const int h = 10 + 16 * static_cast<int>(chart.series.size());
        // The box is right-aligned 8 px inside the frame, and row si is centred at y0 + 13 +
        // 16·si.
        const int x0 = kLeft + kPlotW - w - 8, y0 = kTop + 8;
        svg += "<g class=\"legend\">\n<rect x=\"" + std::to_string(x0) + "\" y=\"" +
               std::to_string(y0) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
               std::to_string(h) + "\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#999999\"/>\n";
        for (std::size_t si = 0; si < chart.series.size(); ++si) {
            const std::string ly = std::to_string(y0 + 13 + 16 * static_cast<int>(si));
            svg += "<line x1=\"" + std::to_string(x0 + 8) + "\" x2=\"" + std::to_string(x0 + 30) +
                   "\" y1=\"" + ly + "\" y2=\"" + ly + "\" stroke=\"" +
                   kColours[si % std::size(kColours)] + "\" stroke-width=\"2\"/>\n";
            svg += "<text x=\"" + std::to_string(x0 + 36) + "\" y=\"" + ly +
                   "\" dominant-baseline=\"middle\">" + XmlEscaped(chart.series[si].title) +
                   "</text>\n";
        }
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

void WriteChartSvg(const std::string& path, const Chart& chart) {
    // The whole text is built before the write starts, so an exception while building writes
    // nothing.
    WriteFileAtomically(path, ChartSvg(chart));
}

Chart SeriesChart(std::vector<PlotSeries> series, const std::string& title) {
    Chart chart;
    // One series gives the chart its own title; otherwise `title` is used, even for an empty list.
    chart.title = series.size() == 1 ? series.front().title : title;
    // An axis title all series share; none where they differ.
    auto common = [&](AxisTitle PlotSeries::*axis) {
        AxisTitle t = series.empty() ? AxisTitle{} : series.front().*axis;
        for (const PlotSeries& s : series)
            if ((s.*axis).quantity != t.quantity || (s.*axis).unit != t.unit) return AxisTitle{};
        return t;
    };
    chart.x = {.title = common(&PlotSeries::x_axis), .scale = AxisScale::Automatic};
    chart.y = {.title = common(&PlotSeries::y_axis), .scale = AxisScale::Automatic};
    // The series are moved only after `common` has read their axis titles.
    chart.series = std::move(series);
    return chart;
}

} // namespace orbweave
