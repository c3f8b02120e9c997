// The SVG chart writer, read back as a reader of the picture would: the tick numbers at
// their places define each axis, and the drawn points must sit where those numbers say
// the data values are.
#include "io/svg_plot.h"

#include "core/fft.h"
#include "core/number_format.h"
#include "io/fourier_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace orbweave {
namespace {

using Attributes = std::map<std::string, std::string>;

// Collects every name="value" pair of a tag into a map, names with word characters, colons and
// hyphens. A name written twice keeps its last value, and values keep their entities undecoded, so
// a title "b <c>" reads back as "b &lt;c&gt;".
Attributes AttributesOf(const std::string& tag) {
    Attributes a;
    static const std::regex kAttribute(R"re(([\w:-]+)="([^"]*)")re");
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), kAttribute);
         it != std::sregex_iterator(); ++it)
        a[(*it)[1]] = (*it)[2];
    return a;
}

// A missing attribute fails the test and returns NaN, so every later EXPECT_NEAR on that number
// fails as well. std::stod reads the coordinate with a point, while tick labels carry a decimal
// comma and go through StrToFloat instead.
double Number(const Attributes& a, const std::string& name) {
    const auto it = a.find(name);
    EXPECT_NE(it, a.end()) << name;
    return it == a.end() ? NAN : std::stod(it->second); // SVG coordinates use the point
}

// One <text> element: its attributes and its character content as written, entities included.
struct Text {
    Attributes a;
    std::string text;
};

// The <text class="cls"> elements in document order.
std::vector<Text> Texts(const std::string& svg, const std::string& cls) {
    std::vector<Text> out;
    // Matches only text elements with no markup inside, so a label holding a nested element would
    // not be found at all.
    static const std::regex kText(R"re(<text([^>]*)>([^<]*)</text>)re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kText);
         it != std::sregex_iterator(); ++it) {
        Attributes a = AttributesOf((*it)[1]);
        // The map is a local copy, so looking up "class" with [] on a text without one only adds
        // an empty entry that never equals a class asked for.
        if (a["class"] == cls) out.push_back({a, (*it)[2]});
    }
    return out;
}

// Pixel edges of the plotting frame. SVG y grows downward, so top is smaller than bottom.
struct Box {
    double left, top, right, bottom;
};

// Needs the rect written with class="plot-area" first and self-closed. If it is missing, the match
// stays empty, the test fails, and every edge becomes NaN through Number.
Box PlotArea(const std::string& svg) {
    static const std::regex kRect(R"re(<rect class="plot-area"([^>]*)/>)re");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(svg, m, kRect));
    const Attributes a = AttributesOf(m[1]);
    const double x = Number(a, "x"), y = Number(a, "y");
    return {x, y, x + Number(a, "width"), y + Number(a, "height")};
}

struct Group {
    Attributes a;
    std::string body;
};

// The <g class="cls"> groups with what they hold.
std::vector<Group> Groups(const std::string& svg, const std::string& cls) {
    std::vector<Group> out;
    // The lazy match ends each group at the first </g> after it, so a group's body is only its
    // text up to that closing tag.
    static const std::regex kGroup(R"re(<g([^>]*)>([\s\S]*?)</g>)re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kGroup);
         it != std::sregex_iterator(); ++it) {
        Attributes a = AttributesOf((*it)[1]);
        if (a["class"] == cls) out.push_back({a, (*it)[2]});
    }
    return out;
}

using Points = std::vector<std::pair<double, double>>;

// Every polyline of a series group, each as its list of points.
std::vector<Points> Polylines(const std::string& body) {
    std::vector<Points> lines;
    // Only polylines whose first attribute is points are read; each match becomes one list of
    // points.
    static const std::regex kLine(R"re(<polyline points="([^"]*)")re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), kLine);
         it != std::sregex_iterator(); ++it) {
        Points p;
        const std::string text = (*it)[1];
        // Pairs "x,y" in plain decimal notation; a coordinate written with an exponent would not
        // be read.
        static const std::regex kPoint(R"re((-?[\d.]+),(-?[\d.]+))re");
        for (auto q = std::sregex_iterator(text.begin(), text.end(), kPoint);
             q != std::sregex_iterator(); ++q)
            p.emplace_back(std::stod((*q)[1]), std::stod((*q)[2]));
        lines.push_back(std::move(p));
    }
    return lines;
}

// "10⁻¹²" → -12; anything else fails the test.
int DecadeExponent(const std::string& label) {
    EXPECT_EQ(label.rfind("10", 0), 0u) << label;
    static const std::vector<std::string> kDigits = {"⁰", "¹", "²", "³", "⁴",
                                                     "⁵", "⁶", "⁷", "⁸", "⁹"};
    std::size_t at = 2;
    int sign = 1, value = 0, digits = 0;
    if (label.compare(at, std::string("⁻").size(), "⁻") == 0)
        sign = -1, at += std::string("⁻").size();
    while (at < label.size()) {
        bool found = false;
        for (int d = 0; d < 10; ++d)
            if (label.compare(at, kDigits[d].size(), kDigits[d]) == 0) {
                value = value * 10 + d, at += kDigits[d].size(), found = true, ++digits;
                break;
            }
        if (!found) {
            ADD_FAILURE() << "not a power of ten: " << label;
            return 0;
        }
    }
    EXPECT_GT(digits, 0) << label;
    return sign * value;
}

// An axis as its tick numbers define it: value = a + b · pixel (linear, the numbers times
// `factor`) or log10(value) = a + b · pixel (decades).
struct ReadAxis {
    // Linear map from a pixel coordinate to a value, or to log10 of the value on a decade axis.
    double a = 0, b = 0;
    bool log = false;
    double Value(double pixel) const { return log ? std::pow(10.0, a + b * pixel) : a + b * pixel; }
    // Inverse of Value. On a log axis a value of zero or less gives log10 of -inf or NaN, so only
    // positive data can be placed.
    double Pixel(double value) const { return ((log ? std::log10(value) : value) - a) / b; }
};

// Builds the map from the first and last tick alone, then checks that every tick in between sits
// within 0.02 pixel of where the map puts its number. Example with invented pixels: "0" at x 60
// and "3" at x 660 give b = 3/600 = 0,005 per pixel and a = -0,3.
ReadAxis AxisFromTicks(const std::vector<Text>& ticks, const std::string& coordinate,
                       double factor = 1) {
    ReadAxis r;
    EXPECT_GE(ticks.size(), 2u);
    if (ticks.size() < 2) return r;
    // A decade label is "10" followed by a byte of 0x80 or more, the start of a superscript. A
    // plain tick "10" or "100" therefore reads as linear.
    r.log = ticks.front().text.rfind("10", 0) == 0 && ticks.front().text.size() > 2 &&
            static_cast<unsigned char>(ticks.front().text[2]) >= 0x80;
    auto value = [&](const Text& t) {
        // On a decade axis a tick's value is its exponent. A linear tick's number is scaled by
        // factor, so "1,25" with factor 1e6 stands for 1,25e6.
        return r.log ? static_cast<double>(DecadeExponent(t.text)) : StrToFloat(t.text) * factor;
    };
    const double p0 = Number(ticks.front().a, coordinate), p1 = Number(ticks.back().a, coordinate);
    const double v0 = value(ticks.front()), v1 = value(ticks.back());
    r.b = (v1 - v0) / (p1 - p0);
    r.a = v0 - r.b * p0;
    // Every tick in between sits where the map puts its number.
    for (const Text& t : ticks)
        EXPECT_NEAR((value(t) - r.a) / r.b, Number(t.a, coordinate), 0.02) << t.text;
    return r;
}

PlotSeries Series(std::string title, std::vector<double> x, std::vector<double> y) {
    PlotSeries s;
    s.title = std::move(title);
    s.x = std::move(x);
    s.y = std::move(y);
    return s;
}

// A series of odd extremes: x 0,3 … 2,9, y between about -0,37 and 1,21.
PlotSeries Wave(int n = 53) {
    std::vector<double> x, y;
    for (int k = 0; k < n; ++k) {
        x.push_back(0.3 + 2.6 * k / (n - 1));
        y.push_back(0.42 + 0.79 * std::sin(0.37 * k));
    }
    return Series("wave", x, y);
}

// Two written decimals are off by at most 0,005 pixel, and 0,006 leaves a little room on top of
// that.
constexpr double kPixel = 0.006; // coordinates are written with two decimals

TEST(SvgChart, TheTickNumbersPlaceEveryDrawnPointAtItsDataValue) {
    const PlotSeries s = Wave();
    Chart chart;
    chart.title = "wave";
    chart.series = {s};
    chart.x = {.title = {"position", "mm"}};
    chart.y = {.title = {"height", "mm"}};
    const std::string svg = ChartSvg(chart);

    const std::vector<Text> xt = Texts(svg, "x-tick"), yt = Texts(svg, "y-tick");
    // The decimal comma, never the point; the steps here are fractions.
    bool comma = false;
    // Both axes must use digits with an optional minus and a comma fraction, and at least one tick
    // must carry a comma.
    for (const auto* ticks : {&xt, &yt})
        for (const Text& t : *ticks) {
            EXPECT_TRUE(std::regex_match(t.text, std::regex(R"(-?\d+(,\d+)?)"))) << t.text;
            comma = comma || t.text.find(',') != std::string::npos;
        }
    EXPECT_TRUE(comma);
    const ReadAxis x = AxisFromTicks(xt, "x"), y = AxisFromTicks(yt, "y");
    EXPECT_FALSE(x.log);
    EXPECT_FALSE(y.log);

    // The axes end on their outer ticks, around the data.
    const Box box = PlotArea(svg);
    // Ticks come in document order: the first x tick sits at the left edge, and the first y tick,
    // the smallest value, sits at the bottom.
    EXPECT_NEAR(Number(xt.front().a, "x"), box.left, kPixel);
    EXPECT_NEAR(Number(xt.back().a, "x"), box.right, kPixel);
    EXPECT_NEAR(Number(yt.front().a, "y"), box.bottom, kPixel);
    EXPECT_NEAR(Number(yt.back().a, "y"), box.top, kPixel);

    const std::vector<Group> groups = Groups(svg, "series");
    ASSERT_EQ(groups.size(), 1u);
    const std::vector<Points> lines = Polylines(groups[0].body);
    ASSERT_EQ(lines.size(), 1u);
    // Each drawn point is compared with its own data point, which needs one polyline with exactly
    // one point per sample.
    ASSERT_EQ(lines[0].size(), s.x.size()); // few points: every one drawn
    for (std::size_t k = 0; k < s.x.size(); ++k) {
        EXPECT_NEAR(lines[0][k].first, x.Pixel(s.x[k]), kPixel) << k;
        EXPECT_NEAR(lines[0][k].second, y.Pixel(s.y[k]), kPixel) << k;
    }
    EXPECT_EQ(Texts(svg, "x-title").at(0).text, "position [mm]");
    EXPECT_EQ(Texts(svg, "y-title").at(0).text, "height [mm]");
    EXPECT_EQ(Texts(svg, "title").at(0).text, "wave");
}

TEST(SvgChart, TightAxesPutTheDataExtremesOnTheFrame) {
    const PlotSeries s = Wave();
    Chart chart;
    chart.series = {s};
    chart.x = {.tight = true};
    chart.y = {.tight = true};
    const std::string svg = ChartSvg(chart);
    const Box box = PlotArea(svg);
    const Points p = Polylines(Groups(svg, "series").at(0).body).at(0);
    // Pairs compare by x first, so this finds the leftmost and rightmost points.
    const auto [x_lo, x_hi] = std::minmax_element(p.begin(), p.end());
    const auto [y_lo, y_hi] = std::minmax_element(
        p.begin(), p.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_NEAR(x_lo->first, box.left, kPixel);
    EXPECT_NEAR(x_hi->first, box.right, kPixel);
    // The largest y value has the smallest pixel y, so the pixel minimum lies on the top edge.
    EXPECT_NEAR(y_lo->second, box.top, kPixel);    // the largest value at the top
    EXPECT_NEAR(y_hi->second, box.bottom, kPixel); // the smallest at the bottom
    // And they are the data's extremes.
    const std::size_t top = static_cast<std::size_t>(y_lo - p.begin());
    EXPECT_EQ(s.y[top], *std::max_element(s.y.begin(), s.y.end()));
}

TEST(SvgChart, ValuesOverDecadesGetALogarithmicAxisOfPowersOfTen) {
    // y = 10^(k/10): six decades, a straight line on a logarithmic axis.
    std::vector<double> x, y;
    // k/10 runs from 0 to 6, so y covers 10⁰ … 10⁶ and the axis needs seven decade ticks, 10⁰ to
    // 10⁶.
    for (int k = 0; k <= 60; ++k) x.push_back(k), y.push_back(std::pow(10.0, k / 10.0));
    const std::string svg = ChartSvg(SeriesChart({Series("decades", x, y)}, ""));
    const std::vector<Text> yt = Texts(svg, "y-tick");
    ASSERT_EQ(yt.size(), 7u);
    for (std::size_t d = 0; d < yt.size(); ++d)
        EXPECT_EQ(DecadeExponent(yt[d].text), static_cast<int>(d));
    const ReadAxis ya = AxisFromTicks(yt, "y");
    const ReadAxis xa = AxisFromTicks(Texts(svg, "x-tick"), "x");
    ASSERT_TRUE(ya.log);
    // The x data start at 0, which has no logarithm, so that axis has to stay linear.
    EXPECT_FALSE(xa.log); // it starts at 0
    const Box box = PlotArea(svg);
    const Points p = Polylines(Groups(svg, "series").at(0).body).at(0);
    ASSERT_EQ(p.size(), y.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
        EXPECT_NEAR(p[k].second, ya.Pixel(y[k]), kPixel) << k;
        EXPECT_NEAR(p[k].first, xa.Pixel(x[k]), kPixel) << k;
    }
    // y 1 is the lowest value and 1e6 the highest, and they land on the bottom and top edges.
    EXPECT_NEAR(p.front().second, box.bottom, kPixel);
    EXPECT_NEAR(p.back().second, box.top, kPixel);
}

// The cases bound the rule from both sides: 1 … 1000 spans three decades and is logarithmic, 1 …
// 999 is not, and a zero, a negative value or a single value keeps the axis linear whatever the
// spread.
TEST(SvgChart, TheAutomaticScaleIsLogarithmicOnlyForPositiveValuesOverDecades) {
    struct Case {
        const char* what;
        std::vector<double> y;
        bool log;
    } cases[] = {
        {"three decades", {1, 10, 1000}, true},
        {"small values over decades", {2e-9, 5e-7, 3e-4}, true},
        {"just under three decades", {1, 999}, false},
        {"a zero", {0, 1, 1e6}, false},
        {"a negative value", {-1, 1e3, 1e6}, false},
        {"one value", {1e5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x(c.y.size());
        for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>(k);
        const std::string svg = ChartSvg(SeriesChart({Series("s", x, c.y)}, ""));
        const ReadAxis y = AxisFromTicks(Texts(svg, "y-tick"), "y");
        EXPECT_EQ(y.log, c.log);
        if (!c.log) continue;
        // The axis spans whole decades around the data.
        const auto [lo, hi] = std::minmax_element(c.y.begin(), c.y.end());
        const Box box = PlotArea(svg);
        // The frame must reach below the smallest value and above the largest one; the 1e-9
        // relative slack absorbs rounding in pow. The last check keeps the bottom within one
        // decade under the minimum, so 2e-9 may get 1e-9 but not 1e-10.
        EXPECT_LE(y.Value(box.bottom), *lo * (1 + 1e-9));
        EXPECT_GE(y.Value(box.top), *hi * (1 - 1e-9));
        EXPECT_GT(y.Value(box.bottom), *lo / 10.01);
    }
}

TEST(SvgChart, AxisTitlesCarryTheUnitWithThePrefixTheTickNumbersAreCountedIn) {
    struct Case {
        AxisTitle title;
        bool si_prefix;
        double largest;
        const char* shown;
        double factor; // what a tick number is multiplied by to give the value
    } cases[] = {
        {{"frequency", "Hz"}, true, 1.25e6, "frequency [MHz]", 1e6},
        {{"frequency", "Hz"}, true, 48e3, "frequency [kHz]", 1e3},
        {{"frequency", "Hz"}, true, 50, "frequency [Hz]", 1},
        {{"time", "s"}, true, 5e-6, "time [µs]", 1e-6},
        {{"signal", "V"}, false, 3e-7, "signal [×10⁻⁹ V]", 1e-9},
        {{"count", ""}, false, 25000, "count [×10³]", 1e3},
        {{"count", ""}, false, 50, "count", 1},
        {{"", "mm"}, false, 50, "[mm]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<double> x, y;
        // x runs from a tenth of largest up to largest in 20 steps, so 1,25e6 gives 125000 …
        // 1250000, which sets the prefix.
        for (int k = 0; k <= 20; ++k) x.push_back(c.largest * (0.1 + 0.9 * k / 20)), y.push_back(k);
        Chart chart;
        chart.series = {Series("s", x, y)};
        chart.x = {.title = c.title, .si_prefix = c.si_prefix};
        const std::string svg = ChartSvg(chart);
        EXPECT_EQ(Texts(svg, "x-title").at(0).text, c.shown);
        const std::vector<Text> ticks = Texts(svg, "x-tick");
        // Once the prefix or the ×10ⁿ factor is taken out, every tick number stays below 1000 in
        // magnitude.
        for (const Text& t : ticks) EXPECT_LT(std::abs(StrToFloat(t.text)), 1000) << t.text;
        const ReadAxis xa = AxisFromTicks(ticks, "x", c.factor);
        const Points p = Polylines(Groups(svg, "series").at(0).body).at(0);
        ASSERT_EQ(p.size(), x.size());
        for (std::size_t k = 0; k < p.size(); ++k)
            EXPECT_NEAR(xa.Value(p[k].first), x[k], std::abs(xa.b) * kPixel) << k;
    }
}

TEST(SvgChart, ALegendNamesEverySeriesInItsColour) {
    const std::vector<PlotSeries> three = {
        Series("a", {0, 1}, {0, 1}), Series("b <c>", {0, 1}, {1, 2}), Series("d", {0, 1}, {2, 0})};
    const std::string svg = ChartSvg(SeriesChart(three, "graph"));
    EXPECT_EQ(Texts(svg, "title").at(0).text, "graph");
    const std::vector<Group> series = Groups(svg, "series");
    const std::vector<Group> legend = Groups(svg, "legend");
    ASSERT_EQ(series.size(), 3u);
    ASSERT_EQ(legend.size(), 1u);
    // A legend entry is a line followed directly by its text; the line's stroke must match the
    // colour of the series it names.
    static const std::regex kEntry(
        R"re(<line[^>]*stroke="([^"]*)"[^>]*/>\s*<text[^>]*>([^<]*)</text>)re");
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto it = std::sregex_iterator(legend[0].body.begin(), legend[0].body.end(), kEntry);
         it != std::sregex_iterator(); ++it)
        entries.emplace_back((*it)[1], (*it)[2]);
    ASSERT_EQ(entries.size(), 3u);
    const char* names[] = {"a", "b &lt;c&gt;", "d"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(entries[k].second, names[k]);
        EXPECT_EQ(entries[k].first, series[k].a.at("stroke"));
    }
    // The first two series must not share one colour.
    EXPECT_EQ(series[0].a.at("stroke") == series[1].a.at("stroke"), false);

    // One series: its title above, no legend.
    const std::string one = ChartSvg(SeriesChart({three[1]}, "graph"));
    EXPECT_EQ(Texts(one, "title").at(0).text, "b &lt;c&gt;");
    EXPECT_TRUE(Groups(one, "legend").empty());
}

// Both series have the same x axis, so it keeps its title. Their y quantities differ, so the y
// title stays empty, while a single series shows its own "BZ".
TEST(SvgChart, SeriesChartsTitleTheAxesTheSeriesAgreeOn) {
    PlotSeries a = Series("a", {0, 1}, {0, 1}), b = Series("b", {0, 1}, {0, 2});
    a.x_axis = b.x_axis = {"current", "A"};
    a.y_axis = {"BZ", ""};
    b.y_axis = {"BX", ""};
    const Chart both = SeriesChart({a, b}, "graph");
    EXPECT_EQ(both.x.title.quantity, "current");
    EXPECT_EQ(both.x.title.unit, "A");
    EXPECT_EQ(both.y.title.quantity, "");
    const std::string svg = ChartSvg(both);
    EXPECT_EQ(Texts(svg, "x-title").at(0).text, "current [A]");
    EXPECT_EQ(Texts(svg, "y-title").at(0).text, "");
    EXPECT_EQ(Texts(ChartSvg(SeriesChart({a}, "")), "y-title").at(0).text, "BZ");
}

TEST(SvgChart, AMillionPointsKeepEveryPeakInAFewPoints) {
    // A million samples of a slow sine, one sample apart on x, with two single-sample extremes
    // that a thinned line must not lose.
    std::vector<double> x(1000000), y(1000000);
    for (std::size_t k = 0; k < x.size(); ++k)
        x[k] = static_cast<double>(k), y[k] = std::sin(k * 1e-3);
    y[654321] = 7.5;   // one sample high above the rest
    y[123456] = -3.25; // and one below
    Chart chart;
    chart.series = {Series("many", x, y)};
    const std::string svg = ChartSvg(chart);
    // The whole picture stays under 200000 bytes, and the line has at most 2800 points.
    EXPECT_LT(svg.size(), 200000u);
    const ReadAxis ya = AxisFromTicks(Texts(svg, "y-tick"), "y");
    // With no unit, x values up to 999999 are counted in thousands, so the title shows only the
    // factor and the ticks are read with 1e3.
    EXPECT_EQ(Texts(svg, "x-title").at(0).text, "[×10³]");
    const ReadAxis xa = AxisFromTicks(Texts(svg, "x-tick"), "x", 1e3);
    const Points p = Polylines(Groups(svg, "series").at(0).body).at(0);
    EXPECT_LE(p.size(), 4u * 700);
    // The comparison is by pixel y, so the smallest pixel, bound to hi, is the highest value
    // (7,5), and lo is the lowest (-3,25).
    const auto [hi, lo] = std::minmax_element(p.begin(), p.end(),
                                              [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_NEAR(hi->second, ya.Pixel(7.5), kPixel);
    EXPECT_NEAR(lo->second, ya.Pixel(-3.25), kPixel);
    EXPECT_NEAR(hi->first, xa.Pixel(654321), kPixel);
    EXPECT_NEAR(lo->first, xa.Pixel(123456), kPixel);
    // The points keep their order along x.
    EXPECT_TRUE(
        std::is_sorted(p.begin(), p.end(), [](auto& a, auto& b) { return a.first < b.first; }));
}

// NaN samples at 2 and 5 split the line into 0–1 and 3–4. Sample 6 is left alone and cannot form a
// line, so it is drawn as a circle.
TEST(SvgChart, PointsThatCannotBeDrawnBreakTheLine) {
    const double nan = std::nan("");
    Chart chart;
    chart.series = {Series("gaps", {0, 1, 2, 3, 4, 5, 6}, {1, 2, nan, 3, 4, nan, 5})};
    const std::vector<Points> lines = Polylines(Groups(ChartSvg(chart), "series").at(0).body);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[1].size(), 2u);
    EXPECT_NE(ChartSvg(chart).find("<circle"), std::string::npos); // the lone last point

    // Nothing to draw: the frame and the axes all the same, no line.
    const std::string empty = ChartSvg(Chart{});
    EXPECT_EQ(empty.rfind("<?xml", 0), 0u);
    EXPECT_NE(empty.find("class=\"plot-area\""), std::string::npos);
    EXPECT_EQ(empty.find("<polyline"), std::string::npos);
    EXPECT_NE(empty.find("</svg>"), std::string::npos);
}

TEST(SvgChart, ASpectrumIsOneSpikePerColumnUpToItsBinOnDecades) {
    // 4096 samples at 2,5 MHz: a line at bin 160 (about 97,7 kHz) and its third harmonic.
    // A little noise puts every bin within the nine decades shown.
    TReal1DArray s(4096);
    // uint32 arithmetic wraps at 2³², so noise / 2³² lies in [0, 1), and the added noise stays
    // below 1e-3.
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Over 4096 samples sin(160 t) runs exactly 160 periods, so its energy lands in bin 160.
        // The 0,01 amplitude at 480 is the third harmonic.
        const double t = 2 * 3.141592653589793 * static_cast<double>(i) / 4096;
        noise = noise * 1664525u + 1013904223u;
        s[i] = 3 * std::sin(160 * t) + 0.01 * std::sin(480 * t) + 1e-3 * (noise / 4294967296.0);
    }
    const TComplex1DArray spectrum = FFTR1D(s);
    const std::string svg = ChartSvg(SpectrumChart(spectrum, 2500000, "spectrum of rx"));
    EXPECT_EQ(Texts(svg, "title").at(0).text, "spectrum of rx");
    EXPECT_EQ(Texts(svg, "x-title").at(0).text, "frequency [MHz]");
    EXPECT_EQ(Texts(svg, "y-title").at(0).text, "magnitude |X| [a.u.]");
    const ReadAxis xa = AxisFromTicks(Texts(svg, "x-tick"), "x", 1e6);
    const ReadAxis ya = AxisFromTicks(Texts(svg, "y-tick"), "y");
    ASSERT_TRUE(ya.log);
    const Box box = PlotArea(svg);
    // The frequency axis runs from 0 to half the sampling rate exactly.
    EXPECT_NEAR(xa.Value(box.left), 0, 1);
    // Half of the 2500000 sampling rate is 1250000 Hz, the right edge of the frequency axis.
    EXPECT_NEAR(xa.Value(box.right), 1250000, 1);

    // Each column is drawn as a path "M x bottom V top", a vertical stroke from the frame's bottom
    // up to its value.
    static const std::regex kSpike(R"(M([\d.]+) ([\d.]+)V([\d.]+))");
    const std::string d = Groups(svg, "series").at(0).body;
    std::vector<std::pair<double, double>> spikes; // x, top
    for (auto it = std::sregex_iterator(d.begin(), d.end(), kSpike); it != std::sregex_iterator();
         ++it) {
        EXPECT_NEAR(std::stod((*it)[2]), box.bottom, kPixel);
        spikes.emplace_back(std::stod((*it)[1]), std::stod((*it)[3]));
    }
    // At most one spike per pixel column of the frame's width, and more than 600 of them.
    EXPECT_LE(spikes.size(), static_cast<std::size_t>(box.right - box.left));
    EXPECT_GT(spikes.size(), 600u);
    // The tallest spike has the smallest top in pixels. Bin 160 lies at 160 · 2500000 / 4096 =
    // 97656,25 Hz.
    const auto top = std::min_element(spikes.begin(), spikes.end(),
                                      [](auto& a, auto& b) { return a.second < b.second; });
    const double f = 160.0 * 2500000 / 4096;
    EXPECT_NEAR(top->first, xa.Pixel(f), kPixel);
    // The spike's height is the magnitude of bin 160, the hypot of its two components.
    EXPECT_NEAR(top->second, ya.Pixel(std::hypot(spectrum[160].x, spectrum[160].y)), kPixel);
    // The harmonic stands where its bin says, as a column of its own.
    bool third = false;
    // The last spike found within kPixel of the harmonic's column decides whether the check
    // passes.
    for (const auto& [x, t] : spikes)
        if (std::abs(x - xa.Pixel(3 * f)) < kPixel)
            third = std::abs(t - ya.Pixel(std::hypot(spectrum[480].x, spectrum[480].y))) < kPixel;
    EXPECT_TRUE(third);
    // At most nine decades below the top one.
    const std::vector<Text> yt = Texts(svg, "y-tick");
    // The y ticks run from the lowest decade to the top one, at most nine decades apart.
    EXPECT_LE(DecadeExponent(yt.back().text) - DecadeExponent(yt.front().text), 9);
}

} // namespace
} // namespace orbweave

namespace orbweave {
namespace {

// Marked points sit where the tick numbers put their values (a logarithmic y axis here),
// carry their label, and a point outside the axes is left out.
TEST(SvgChart, MarksSitAtTheirValuesWithTheirLabels) {
    Chart chart;
    // Values from 1e-3 to 1 on an axis asked to be logarithmic, read back through decade ticks.
    chart.series = {Series("lines", {0, 1, 2, 3, 4}, {1e-3, 1, 1e-2, 0.5, 1e-1})};
    chart.y = {.title = {"magnitude", "a.u."}, .scale = AxisScale::Logarithmic};
    // Each mark is x, y and a label. x 9 lies beyond the data's 0 … 4, so only the first two marks
    // may appear.
    chart.marks = {{1, 1, "1"}, {3, 0.5, "2"}, {9, 1, "x"}};
    const std::string svg = ChartSvg(chart);
    const ReadAxis x = AxisFromTicks(Texts(svg, "x-tick"), "x");
    const ReadAxis y = AxisFromTicks(Texts(svg, "y-tick"), "y");
    ASSERT_TRUE(y.log);
    const std::vector<Group> marks = Groups(svg, "mark");
    ASSERT_EQ(marks.size(), 2u);
    static const std::regex kCircle(R"re(<circle([^>]*)/>)re");
    static const std::regex kLabel(R"re(<text[^>]*>([^<]*)</text>)re");
    // The marks keep their order, so group k belongs to chart.marks[k]: its circle sits on the
    // mark's value and its text is the label.
    for (std::size_t k = 0; k < 2; ++k) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(marks[k].body, m, kCircle));
        const Attributes a = AttributesOf(m[1]);
        EXPECT_NEAR(Number(a, "cx"), x.Pixel(chart.marks[k].x), kPixel);
        EXPECT_NEAR(Number(a, "cy"), y.Pixel(chart.marks[k].y), kPixel);
        ASSERT_TRUE(std::regex_search(marks[k].body, m, kLabel));
        EXPECT_EQ(m[1], chart.marks[k].label);
    }
}

} // namespace
} // namespace orbweave
