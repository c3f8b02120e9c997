// Colour-mapped pictures of scalar grids with their scale: the grid drawn through a colour
// map, enlarged to a readable size, with axes whose tick numbers give the coordinate in mm
// and a colour bar whose ends are labelled with the grid's smallest and largest value.
// Slices (the slice command's --annotate, the main job's report), system-matrix rows and
// reconstructions are drawn with it. Numbers are in the program's format (decimal comma).
#pragma once

#include "core/argb_bitmap.h"
#include "visual/colormap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;
struct TSlice;

// cols × rows values, row after row; row 0 is drawn at the top.
struct ScalarGrid {
    std::int32_t cols = 0, rows = 0;
    std::vector<double> values;
};

// An axis of the picture: its title with unit ("x [mm]") and the coordinate of the first
// and the last column (row) centre.
struct PictureAxis {
    std::string title;
    double first = 0, last = 0;
};

enum class ValueScale { Linear, Logarithmic };

struct PictureStyle {
    ColorMapKind map = ColorMapKind::Viridis;
    ValueScale scale = ValueScale::Linear;
    std::string unit = "µT"; // of the values, written above the colour bar
    std::string title;       // above the picture ("" for none)
    int min_pixels = 400;    // the grid is enlarged by a whole factor to at least this size
};

// The smallest and largest finite value (both 0 without one). `positive` is the smallest
// value above 0 (0 when there is none), the bottom of a logarithmic bar.
struct GridRange {
    double min = 0, max = 0, positive = 0;
};
GridRange RangeOf(const ScalarGrid& grid);

// The place of value v on the colour bar, 0 at its bottom end and 1 at its top: linear
// from min to max, or logarithmic from `positive` to max (values at or below 0 at the
// bottom). A bar of one value puts every value in its middle; NaN at the bottom.
double BarPosition(double v, const GridRange& range, ValueScale scale);

// The scale that shows a grid best: logarithmic when every value is above 0 and the
// largest is at least 1000 times the smallest (a field near a conductor's wires next to
// a field-free region), linear otherwise.
ValueScale ReadableScale(const GridRange& range);

// The text of a value on the colour bar: four significant digits, decimal comma.
std::string BarNumber(double v);

// The grid as a bare image, one pixel per value; a value that is not finite (a cell
// without data) is light grey.
ArgbBitmap ColourMappedImage(const ScalarGrid& grid, ColorMapKind map, ValueScale scale);

// Where the parts of an annotated picture lie, in pixels.
struct PictureLayout {
    std::int32_t width = 0, height = 0; // of the whole picture
    std::int32_t image_x = 0, image_y = 0, image_width = 0, image_height = 0;
    std::int32_t bar_x = 0, bar_width = 0; // the bar spans the image's height
    // The left edge of the bar's numbers: the maximum's top at image_y, the minimum's
    // bottom at image_y + image_height; text lines are text_height pixels high.
    std::int32_t bar_numbers_x = 0, text_height = 0;
    int zoom = 1; // pixels per grid value along each axis
};
PictureLayout LayoutOf(const ScalarGrid& grid, const PictureStyle& style);

// The whole picture on white: title, enlarged image framed, ticks and numbers on the left
// and bottom axes, the axis titles, the colour bar right of the image with the unit above
// it and the maximum at its top, the minimum at its bottom (for a logarithmic bar the
// smallest positive value, and "log" beside the unit).
ArgbBitmap AnnotatedPicture(const ScalarGrid& grid, const PictureAxis& x, const PictureAxis& y,
                            const PictureStyle& style);

// Several pictures side by side with a line of text under them (for example phantom and
// reconstruction with their correlation).
ArgbBitmap SideBySide(const std::vector<ArgbBitmap>& pictures, const std::string& caption);

// A slice's displayed values as a grid with its axes: pixel (x, y) of the slice image is
// value (column x, row y). An axis along a scene axis is titled by it ("x [mm]") and
// numbered with the scene coordinate; any other by "u [mm]" / "v [mm]" and the distance
// from the plane's centre. Compute the slice first.
struct SliceGrid {
    ScalarGrid grid;
    PictureAxis x, y;
    std::string unit; // "µT", or "" for the unitless plot types
};
SliceGrid SliceValues(const Workspace& ws, int index);
SliceGrid SliceValues(const TSlice& slice);

// The annotated picture of a computed slice.
ArgbBitmap AnnotatedSlice(const Workspace& ws, int index, ColorMapKind map, ValueScale scale);

} // namespace orbweave
