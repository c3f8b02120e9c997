/*
 * Draws colour-mapped pictures of scalar grids with axes and a colour bar. RangeOf gives the
 * finite minimum, maximum and smallest positive value, and BarPosition turns a value into a place
 * from 0 to 1 on the bar. ColourMappedImage and the bar's marks both use that place. LayoutOf sets
 * the pixel positions from the grid size, and AnnotatedPicture draws into that layout using Ticks
 * and AxisOffset for the axes. SliceValues turns a computed slice into a grid with axes from
 * AxisAlong, AnnotatedSlice feeds it to AnnotatedPicture, and SideBySide joins finished pictures
 * in a row.
 */
#include "visual/annotated_picture.h"

#include "core/number_format.h"
#include "model/workspace.h"
#include "visual/bitmap_font.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbweave {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kGreyLine = 0xFF808080;
constexpr std::uint32_t kNoValue = 0xFFE4E4E4;     // a cell without a finite value
constexpr int kScale = 2;                          // font scale
constexpr int kLine = kGlyphHeight * kScale;       // text height
constexpr int kCharWidth = kGlyphAdvance * kScale; // text advance
constexpr int kTick = 5;                           // tick length
// Six characters' advance plus a 24-pixel margin.
constexpr int kLeft = 12 * kCharWidth / 2 + 24;    // room for y tick numbers
constexpr int kTop = 2 * kLine + 18;               // title and y title
constexpr int kBottom = kLine * 2 + 24;            // x tick numbers and title
constexpr int kBarGap = 24, kBarWidth = 22;
// Eleven characters' advance plus 16 pixels for the numbers right of the bar.
constexpr int kRight = 11 * kCharWidth + 16; // bar numbers

// Clipped to the bitmap, so a rectangle partly or wholly outside draws only its inside part; a
// zero or negative width or height draws nothing.
void FillRect(ArgbBitmap& b, int x, int y, int w, int h, std::uint32_t colour) {
    for (int j = std::max(y, 0); j < std::min(y + h, b.height); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, b.width); ++i) b.at(i, j) = colour;
}

// A one-pixel black border just outside the rectangle, so no pixel inside it is covered.
void Frame(ArgbBitmap& b, int x, int y, int w, int h) {
    FillRect(b, x - 1, y - 1, w + 2, 1, kBlack);
    FillRect(b, x - 1, y + h, w + 2, 1, kBlack);
    FillRect(b, x - 1, y - 1, 1, h + 2, kBlack);
    FillRect(b, x + w, y - 1, 1, h + 2, kBlack);
}

// Round tick values (1, 2 or 5 times a power of ten apart) inside [lo, hi], about five.
std::vector<double> Ticks(double lo, double hi) {
    // An empty, inverted or non-finite range yields the single tick lo, for example when an axis
    // has first == last.
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return {lo};
    const double raw = (hi - lo) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // Picks the smallest of 1, 2, 5 or 10 times the power that reaches raw. For lo 0 and hi 37,
    // raw is 7.4 and power is 1, so step is 10 and the ticks are 0, 10, 20, 30.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    std::vector<double> ticks;
    // The 1e-9 tolerances keep an end value that is a multiple of step despite rounding error.
    for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
        const double v = k * step;
        // Snaps a rounding residue near zero to exactly 0, so it is not printed as a tiny number.
        ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

// The pixel offset (0 … length) of coordinate v on an axis whose first and last value
// sit at the centres of the first and last of `count` cells of `zoom` pixels.
double AxisOffset(double v, const PictureAxis& axis, int count, int zoom) {
    const double half = zoom / 2.0;
    if (count <= 1 || axis.last == axis.first) return half;
    // For 4 cells of zoom 10 with first 0 and last 30, v = 30 gives 5 + 1·3·10 = 35, the centre of
    // the fourth cell. Since first and last are used as given, a descending axis is placed
    // correctly too.
    return half + (v - axis.first) / (axis.last - axis.first) * (count - 1) * zoom;
}

double RoundSignificant(double v, int digits) {
    if (v == 0 || !std::isfinite(v)) return v;
    // For v = 1234.567 and 4 digits, the decade is 3, so the scale is 1 and the result is 1235.
    const double scale = std::pow(10.0, digits - 1 - std::floor(std::log10(std::abs(v))));
    return std::round(v * scale) / scale;
}

} // namespace

GridRange RangeOf(const ScalarGrid& grid) {
    // Starting at the infinities lets the first finite value set every field; non-finite values
    // are skipped.
    GridRange r{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity()};
    for (double v : grid.values) {
        if (!std::isfinite(v)) continue;
        r.min = std::min(r.min, v);
        r.max = std::max(r.max, v);
        if (v > 0) r.positive = std::min(r.positive, v);
    }
    // With no finite value, min is still above max, so both become 0.
    if (r.min > r.max) r.min = r.max = 0;
    if (!std::isfinite(r.positive)) r.positive = 0;
    return r;
}

double BarPosition(double v, const GridRange& range, ValueScale scale) {
    if (std::isnan(v)) return 0;
    // A logarithmic request with no positive value falls back to the linear mapping below.
    if (scale == ValueScale::Logarithmic && range.positive > 0) {
        if (v <= 0) return 0;
        const double lo = std::log10(range.positive), hi = std::log10(range.max);
        // Only one distinct positive value, so everything sits in the middle of the bar.
        if (hi <= lo) return 0.5;
        return std::clamp((std::log10(v) - lo) / (hi - lo), 0.0, 1.0);
    }
    if (range.max <= range.min) return 0.5;
    return std::clamp((v - range.min) / (range.max - range.min), 0.0, 1.0);
}

ValueScale ReadableScale(const GridRange& range) {
    // For example, min 0.01 and max 10 give a logarithmic scale; any value at or below 0 keeps it
    // linear.
    return range.min > 0 && range.max >= 1000 * range.min ? ValueScale::Logarithmic
                                                          : ValueScale::Linear;
}

std::string BarNumber(double v) {
    return FloatToStr(RoundSignificant(v, 4));
}

ArgbBitmap ColourMappedImage(const ScalarGrid& grid, ColorMapKind map, ValueScale scale) {
    const GridRange range = RangeOf(grid);
    ArgbBitmap image(grid.cols, grid.rows);
    // Stops at the shorter of the pixels and the values, so a values vector of the wrong length
    // never indexes past either.
    for (std::size_t i = 0; i < image.pixels.size() && i < grid.values.size(); ++i)
        image.pixels[i] = std::isfinite(grid.values[i])
                              ? ColorMapArgb(map, BarPosition(grid.values[i], range, scale))
                              : kNoValue;
    return image;
}

PictureLayout LayoutOf(const ScalarGrid& grid, const PictureStyle& style) {
    PictureLayout l;
    const int longest = std::max({grid.cols, grid.rows, 1});
    // The zoom is the ceiling of min_pixels over the longer side, at least 1. For 400 pixels and
    // 64 columns, (400 + 63) / 64 = 7, so the image is 448 pixels wide.
    l.zoom = std::max(1, (style.min_pixels + longest - 1) / longest);
    l.image_width = std::max(grid.cols, 0) * l.zoom;
    l.image_height = std::max(grid.rows, 0) * l.zoom;
    l.image_x = kLeft;
    l.image_y = kTop;
    l.bar_x = l.image_x + l.image_width + kBarGap;
    l.bar_width = kBarWidth;
    l.bar_numbers_x = l.bar_x + l.bar_width + 6;
    l.text_height = kLine;
    l.width = l.bar_x + l.bar_width + kRight;
    // Reserves at least four text lines of height, even for a very small image.
    l.height = l.image_y + std::max(l.image_height, 4 * kLine) + kBottom;
    return l;
}

ArgbBitmap AnnotatedPicture(const ScalarGrid& grid, const PictureAxis& x, const PictureAxis& y,
                            const PictureStyle& style) {
    const PictureLayout l = LayoutOf(grid, style);
    ArgbBitmap out(l.width, l.height, kWhite);
    const GridRange range = RangeOf(grid);
    // Uses the same condition as BarPosition's logarithmic branch, so the " log" unit, the end
    // number and the marks agree with the colours.
    const bool log = style.scale == ValueScale::Logarithmic && range.positive > 0;

    if (!style.title.empty()) DrawText(out, l.image_x, 4, style.title, kScale, kBlack);
    // The image, each value a zoom × zoom block.
    const ArgbBitmap image = ColourMappedImage(grid, style.map, style.scale);
    for (int j = 0; j < l.image_height; ++j)
        for (int i = 0; i < l.image_width; ++i)
            out.at(l.image_x + i, l.image_y + j) = image.at(i / l.zoom, j / l.zoom);
    Frame(out, l.image_x, l.image_y, l.image_width, l.image_height);

    // The bottom axis: ticks and numbers, the title centred under them.
    const int bottom = l.image_y + l.image_height;
    // Tick values run from the smaller to the larger end, and AxisOffset places them by first and
    // last, so descending axes get ticks as well.
    for (double v : Ticks(std::min(x.first, x.last), std::max(x.first, x.last))) {
        const int px =
            l.image_x + static_cast<int>(std::lround(AxisOffset(v, x, grid.cols, l.zoom)));
        FillRect(out, px, bottom + 1, 1, kTick, kBlack);
        const std::string text = FloatToStr(v);
        DrawText(out, px - TextWidth(text, kScale) / 2, bottom + kTick + 4, text, kScale, kBlack);
    }
    DrawText(out, l.image_x + (l.image_width - TextWidth(x.title, kScale)) / 2,
             bottom + kTick + 4 + kLine + 8, x.title, kScale, kBlack);
    // The left axis: numbers right-aligned to the ticks, the title above them.
    for (double v : Ticks(std::min(y.first, y.last), std::max(y.first, y.last))) {
        const int py =
            l.image_y + static_cast<int>(std::lround(AxisOffset(v, y, grid.rows, l.zoom)));
        // The tick ends at image_x - 1, touching the frame's left line.
        FillRect(out, l.image_x - 1 - kTick, py, kTick, 1, kBlack);
        const std::string text = FloatToStr(v);
        DrawText(out, l.image_x - kTick - 4 - TextWidth(text, kScale), py - kLine / 2, text, kScale,
                 kBlack);
    }
    // Clamped to x = 2, so a title wider than the margin still starts inside the picture.
    DrawText(out, std::max(2, l.image_x - TextWidth(y.title, kScale) - 4), l.image_y - kLine - 6,
             y.title, kScale, kBlack);

    // The colour bar: top row the maximum, bottom row the minimum.
    const int h = l.image_height;
    for (int j = 0; j < h; ++j) {
        // Row 0 gets t = 1 (the maximum) and the last row t = 0; a one-row bar gets the middle
        // colour.
        const double t = h <= 1 ? 0.5 : 1.0 - static_cast<double>(j) / (h - 1);
        FillRect(out, l.bar_x, l.image_y + j, l.bar_width, 1, ColorMapArgb(style.map, t));
    }
    Frame(out, l.bar_x, l.image_y, l.bar_width, h);
    const std::string unit = style.unit + (log ? std::string(" log") : std::string());
    DrawText(out, l.bar_x, l.image_y - kLine - 6, unit, kScale, kBlack);
    const int number_x = l.bar_numbers_x;
    DrawText(out, number_x, l.image_y, BarNumber(range.max), kScale, kBlack);
    // On a logarithmic bar the bottom is the smallest positive value, since BarPosition puts that
    // value at 0.
    DrawText(out, number_x, l.image_y + h - kLine, BarNumber(log ? range.positive : range.min),
             kScale, kBlack);
    // Inner marks: whole decades on a logarithmic bar, round values on a linear one.
    std::vector<double> marks;
    if (log) {
        // For positive 0.03 and max 250, e runs from -1 to 2, giving marks 0.1, 1, 10 and 100.
        for (double e = std::ceil(std::log10(range.positive)); e <= std::log10(range.max); e += 1)
            marks.push_back(std::pow(10.0, e));
    } else if (range.max > range.min) {
        marks = Ticks(range.min, range.max);
    }
    for (double v : marks) {
        const double t = BarPosition(v, range, style.scale);
        // The same top-to-bottom inversion as the bar's fill, so a mark sits on the row of its
        // colour.
        const int py = l.image_y + static_cast<int>(std::lround((1 - t) * (h - 1)));
        FillRect(out, l.bar_x + l.bar_width - 6, py, 6, 1, kGreyLine);
        // Only where the number keeps a line's half clear of the two end numbers.
        if (py - kLine / 2 > l.image_y + kLine + kLine / 2 &&
            py + kLine / 2 < l.image_y + h - kLine - kLine / 2)
            DrawText(out, number_x, py - kLine / 2, BarNumber(v), kScale, kGreyLine);
    }
    return out;
}

ArgbBitmap SideBySide(const std::vector<ArgbBitmap>& pictures, const std::string& caption) {
    int width = 0, height = 0;
    for (const ArgbBitmap& p : pictures) {
        width += p.width;
        height = std::max(height, p.height);
    }
    // Widened when the caption needs more room than the pictures.
    width = std::max(width, TextWidth(caption, kScale) + 16);
    // Adds a caption strip only when there is text; pictures shorter than the tallest keep white
    // below them.
    ArgbBitmap out(width, height + (caption.empty() ? 0 : kLine + 16), kWhite);
    int x = 0;
    for (const ArgbBitmap& p : pictures) {
        for (int j = 0; j < p.height; ++j)
            for (int i = 0; i < p.width; ++i) out.at(x + i, j) = p.at(i, j);
        x += p.width;
    }
    if (!caption.empty()) DrawText(out, 8, height + 6, caption, kScale, kBlack);
    return out;
}

namespace {

// An axis along the samples from `a` (first) to `b` (last): named by the scene axis it
// runs along, else by `name` with the distance from `centre`.
PictureAxis AxisAlong(const TPoint3D& a, const TPoint3D& b, const TPoint3D& fallback_dir,
                      const TPoint3D& centre, const char* name) {
    TPoint3D d = b - a;
    // Samples that coincide, as in a single column or row, take the slice plane's direction
    // instead.
    if (Length(d) == 0) d = fallback_dir;
    if (Length(d) == 0) return {std::string(name) + " [mm]", 0, 0};
    d = Normalize(d);
    const double c[3] = {d.X, d.Y, d.Z};
    const double pa[3] = {a.X, a.Y, a.Z}, pb[3] = {b.X, b.Y, b.Z};
    static const char* const kNames[3] = {"x [mm]", "y [mm]", "z [mm]"};
    for (int k = 0; k < 3; ++k)
        if (std::abs(c[k]) > 1 - 1e-9) return {kNames[k], pa[k], pb[k]};
    // Otherwise the numbers are the signed distances of the end samples from the centre along the
    // direction.
    return {std::string(name) + " [mm]", DotProduct(a - centre, d), DotProduct(b - centre, d)};
}

} // namespace

SliceGrid SliceValues(const Workspace& ws, int index) {
    // at() throws std::out_of_range for an index outside the slice list.
    return SliceValues(ws.slices.at(static_cast<std::size_t>(index)));
}

SliceGrid SliceValues(const TSlice& s) {
    SliceGrid g;
    g.grid.cols = s.sizeX;
    g.grid.rows = s.sizeY;
    // The product is taken in size_t, so large sizes do not overflow int.
    const std::size_t n = static_cast<std::size_t>(s.sizeX) * static_cast<std::size_t>(s.sizeY);
    const TMFAElement_Type& d = s.MFA.data;
    g.grid.values.reserve(n);
    // Copies at most n values; shorter data gives a shorter values vector.
    for (std::size_t i = 0; i < n && i < d.size(); ++i) g.grid.values.push_back(d[i].t);
    g.unit = s.plottype == kSlicePhase || s.plottype == kSliceRotation ? "" : "µT";
    // With short or empty data the axes keep their empty titles and 0 coordinates.
    if (d.size() < n || n == 0) return g;
    const std::size_t cols = static_cast<std::size_t>(s.sizeX);
    // right is the last sample of row 0 and down the first sample of the last row, the far ends of
    // the two axes.
    const TPoint3D first = d[0].pos, right = d[cols - 1].pos, down = d[n - cols].pos;
    const TPoint3D centre = (d[0].pos + d[n - 1].pos) * 0.5;
    // L and U are the view matrix's x and y directions, used as fallbacks when a row or a column
    // has only one sample.
    const TPoint3D L = Transform(TPoint3D{1, 0, 0}, s.Viewmatrix2);
    const TPoint3D U = Transform(TPoint3D{0, 1, 0}, s.Viewmatrix2);
    g.x = AxisAlong(first, right, L, centre, "u");
    g.y = AxisAlong(first, down, U, centre, "v");
    return g;
}

ArgbBitmap AnnotatedSlice(const Workspace& ws, int index, ColorMapKind map, ValueScale scale) {
    const SliceGrid g = SliceValues(ws, index);
    PictureStyle style;
    style.map = map;
    style.scale = scale;
    // Unitless plot types are labelled "a.u." above the bar.
    style.unit = g.unit.empty() ? std::string("a.u.") : g.unit;
    style.title = ws.slices.at(static_cast<std::size_t>(index)).name;
    return AnnotatedPicture(g.grid, g.x, g.y, style);
}

} // namespace orbweave
