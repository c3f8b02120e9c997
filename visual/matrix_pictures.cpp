/*
 * Lays voxel positions out as a flat picture grid and draws per-voxel vectors on it. LayoutVoxels
 * finds the distinct coordinates of each axis. It takes the two axes with the most values as
 * columns and rows, keeps the middle layer of the third, and records each voxel's cell. VoxelGrid
 * then spreads any per-voxel vector onto those cells. MatrixRowsPicture measures every row's
 * picture first, allocates one canvas, then draws and copies the rows one at a time side by side
 * above a caption. MatrixRowsPictureBytes repeats the measuring without a matrix, and
 * ComparisonPicture checks that two grids match before drawing them with their correlation.
 */
#include "visual/matrix_pictures.h"

#include "core/errors.h"
#include "core/number_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orbweave {

namespace {

// Axis 0 is X, 1 is Y and any other value is Z.
double Coordinate(const TPoint3D& p, int axis) {
    return axis == 0 ? p.X : axis == 1 ? p.Y : p.Z;
}

// The distinct values of one coordinate, sorted, merged within `tolerance`.
std::vector<double> Distinct(const TPoint1DArray& positions, int axis, double tolerance) {
    std::vector<double> v;
    v.reserve(positions.size());
    for (const TPoint3D& p : positions) v.push_back(Coordinate(p, axis));
    std::sort(v.begin(), v.end());
    std::vector<double> out;
    // A value starts a new entry only when it lies more than `tolerance` above the last kept one,
    // so each merged run is stored as its smallest value; with tolerance t, the values 0, 0.6t and
    // 1.2t give 0 and 1.2t.
    for (double x : v)
        if (out.empty() || x - out.back() > tolerance) out.push_back(x);
    return out;
}

std::size_t IndexOf(const std::vector<double>& values, double x, double tolerance) {
    // Finds the first distinct value not below x − tolerance. For a coordinate taken from the same
    // positions, this is the value it was merged into, because no earlier kept value lies within
    // tolerance of it.
    const auto it = std::lower_bound(values.begin(), values.end(), x - tolerance);
    return static_cast<std::size_t>(it - values.begin());
}

} // namespace

VoxelLayout LayoutVoxels(const TPoint1DArray& positions) {
    VoxelLayout l;
    // Every voxel starts undrawn; with no positions the layout stays 0 × 0 with empty axes.
    l.cell.assign(positions.size(), -1);
    if (positions.empty()) return l;
    double extent = 0;
    for (const TPoint3D& p : positions)
        extent = std::max({extent, std::abs(p.X), std::abs(p.Y), std::abs(p.Z)});
    // The merge tolerance scales with the largest absolute coordinate: an extent of 100 mm gives
    // 1.01e-7 mm, and the + 1 keeps it above zero when all coordinates are 0.
    const double tolerance = 1e-9 * (extent + 1);
    std::array<std::vector<double>, 3> distinct;
    for (int a = 0; a < 3; ++a)
        distinct[static_cast<std::size_t>(a)] = Distinct(positions, a, tolerance);
    std::array<int, 3> axes{0, 1, 2};
    // Orders the axes by descending distinct count, and the stable sort keeps x before y before z
    // on ties; a 10 × 10 × 1 grid draws x across and y down, with z as the single layer.
    std::stable_sort(axes.begin(), axes.end(), [&](int a, int b) {
        return distinct[static_cast<std::size_t>(a)].size() >
               distinct[static_cast<std::size_t>(b)].size();
    });
    const auto& across = distinct[static_cast<std::size_t>(axes[0])];
    const auto& down = distinct[static_cast<std::size_t>(axes[1])];
    const auto& depth = distinct[static_cast<std::size_t>(axes[2])];
    static const char* const kNames[3] = {"x [mm]", "y [mm]", "z [mm]"};
    static const char* const kAxis[3] = {"x", "y", "z"};
    l.cols = static_cast<std::int32_t>(across.size());
    l.rows = static_cast<std::int32_t>(down.size());
    l.x = {kNames[axes[0]], across.front(), across.back()};
    l.y = {kNames[axes[1]], down.front(), down.back()};
    // For an even count the lower of the two middles is drawn: 4 distinct depths give index 1, 5
    // give index 2.
    const double middle = depth[(depth.size() - 1) / 2];
    // A flat grid with one depth value gets no layer text.
    if (depth.size() > 1)
        l.layer = std::string(kAxis[axes[2]]) + " = " + FloatToStr(middle) + " mm";
    for (std::size_t v = 0; v < positions.size(); ++v) {
        // Voxels off the drawn layer keep cell -1.
        if (std::abs(Coordinate(positions[v], axes[2]) - middle) > tolerance) continue;
        const std::size_t c = IndexOf(across, Coordinate(positions[v], axes[0]), tolerance);
        const std::size_t r = IndexOf(down, Coordinate(positions[v], axes[1]), tolerance);
        // Cells are row-major: with 3 columns, column 2 of row 1 is cell 5.
        l.cell[v] = static_cast<std::int64_t>(r * across.size() + c);
    }
    return l;
}

ScalarGrid VoxelGrid(const VoxelLayout& layout, std::span<const double> values) {
    ScalarGrid g{layout.cols, layout.rows, {}};
    g.values.assign(static_cast<std::size_t>(layout.cols) * static_cast<std::size_t>(layout.rows),
                    std::numeric_limits<double>::quiet_NaN());
    // Only the first min(voxels, values) voxels are placed; extra values are ignored, and cells of
    // voxels without a value stay NaN.
    for (std::size_t v = 0; v < layout.cell.size() && v < values.size(); ++v)
        if (layout.cell[v] >= 0) g.values[static_cast<std::size_t>(layout.cell[v])] = values[v];
    return g;
}

namespace {

// Each row's picture is in arbitrary units, titled by its row number, at least 200 pixels.
PictureStyle RowStyle(std::size_t k) {
    PictureStyle style;
    style.unit = "a.u.";
    style.title = "row " + std::to_string(k);
    style.min_pixels = 200;
    return style;
}

std::string RowsCaption(std::size_t rows, std::size_t voxels, const VoxelLayout& layout) {
    std::string caption = "the first " + std::to_string(rows) + " rows of the system matrix over " +
                          std::to_string(voxels) + " voxels";
    if (!layout.layer.empty()) caption += ", layer " + layout.layer;
    return caption;
}

} // namespace

ArgbBitmap MatrixRowsPicture(const TReal2DArray& matrix, const TPoint1DArray& positions,
                             int count) {
    const VoxelLayout layout = LayoutVoxels(positions);
    // A negative count draws no rows, and no more rows are drawn than the matrix has.
    const std::size_t rows = std::min(matrix.rows(), static_cast<std::size_t>(std::max(count, 0)));
    // A grid of the layout's size without values, which is enough for LayoutOf to measure a
    // picture.
    const ScalarGrid shape{layout.cols, layout.rows, {}};
    std::vector<ArgbBitmap> frames; // each row's place, drawn into one at a time
    int width = 0, height = 0;
    // The first pass only measures: the pictures sit side by side, so their widths add up and the
    // tallest sets the height.
    for (std::size_t k = 0; k < rows; ++k) {
        const PictureLayout l = LayoutOf(shape, RowStyle(k));
        width += l.width;
        height = std::max(height, l.height);
    }
    const std::string caption = RowsCaption(rows, positions.size(), layout);
    ArgbBitmap out = SideBySide({}, caption); // the caption's size alone
    const int caption_height = out.height;
    // One canvas, wide enough for the pictures or the caption (whichever is wider), with the
    // caption strip below the pictures.
    out = ArgbBitmap(std::max(width, out.width), height + caption_height, 0xFFFFFFFF);
    int x = 0;
    // The second pass draws each row and copies it in at its running x offset, so each picture
    // must have the size LayoutOf measured for the canvas.
    for (std::size_t k = 0; k < rows; ++k) {
        const ArgbBitmap p =
            AnnotatedPicture(VoxelGrid(layout, matrix[k]), layout.x, layout.y, RowStyle(k));
        for (int j = 0; j < p.height; ++j)
            for (int i = 0; i < p.width; ++i) out.at(x + i, j) = p.at(i, j);
        x += p.width;
    }
    // The caption is rendered again and copied below the pictures, clipped to the canvas width.
    const ArgbBitmap text = SideBySide({}, caption);
    for (int j = 0; j < text.height; ++j)
        for (int i = 0; i < text.width && i < out.width; ++i) out.at(i, height + j) = text.at(i, j);
    return out;
}

double MatrixRowsPictureBytes(const TPoint1DArray& positions, int count) {
    const VoxelLayout layout = LayoutVoxels(positions);
    const double n = static_cast<double>(positions.size());
    const ScalarGrid shape{layout.cols, layout.rows, {}};
    const double cells = static_cast<double>(layout.cols) * layout.rows;
    // Uses the same LayoutOf measuring as MatrixRowsPicture, but takes `count` as given, since
    // there is no matrix to bound it.
    const std::size_t rows = static_cast<std::size_t>(std::max(count, 0));
    double width = 0, height = 0, one = 0;
    for (std::size_t k = 0; k < rows; ++k) {
        const PictureLayout l = LayoutOf(shape, RowStyle(k));
        width += l.width;
        height = std::max<double>(height, l.height);
        // `one` tracks the largest single row picture, the only one held at a time.
        one = std::max(one, static_cast<double>(l.width) * l.height);
    }
    const ArgbBitmap text = SideBySide({}, RowsCaption(rows, positions.size(), layout));
    const double caption = static_cast<double>(text.width) * text.height;
    // Bitmaps are counted at four bytes a pixel; the canvas is the wider of the pictures and the
    // caption, and as tall as the pictures plus the caption.
    const double whole = std::max<double>(width, text.width) * (height + text.height);
    // The layout (cells and the sorted coordinates), one row's grid, image and picture,
    // the caption's bitmap, the whole; then the encoding: its RGBA copy, the encoded bytes
    // (a quarter of the copy at most for these flat pictures) and the buffers of the
    // PNG library and its compressor.
    return n * (sizeof(std::int64_t) + 2 * sizeof(double)) + cells * (sizeof(double) + 4) +
           4 * (one + caption) + 4 * whole + 5 * whole + 1024 * 1024;
}

ArgbBitmap ComparisonPicture(const ScalarGrid& a, const std::string& title_a, const ScalarGrid& b,
                             const std::string& title_b, const PictureAxis& x,
                             const PictureAxis& y) {
    // Sizes are checked before any drawing; the message gives both grids as cols x rows.
    if (a.cols != b.cols || a.rows != b.rows || a.values.size() != b.values.size())
        throw InputError("the images to compare differ in size: " + std::to_string(a.cols) + " x " +
                         std::to_string(a.rows) + " and " + std::to_string(b.cols) + " x " +
                         std::to_string(b.rows));
    PictureStyle style;
    style.unit = "a.u.";
    // Both pictures share one style apart from the title, and they use the same axes.
    style.min_pixels = 320;
    style.title = title_a;
    const ArgbBitmap left = AnnotatedPicture(a, x, y, style);
    style.title = title_b;
    const ArgbBitmap right = AnnotatedPicture(b, x, y, style);
    // r is NaN for empty or constant grids, which the caption shows as "not defined"; otherwise it
    // is printed with four decimals.
    const double r = Correlation(a.values, b.values);
    const std::string caption =
        "correlation r = " +
        (std::isfinite(r) ? FormatFloat("0.0000", r) : std::string("not defined")) + " over " +
        std::to_string(a.values.size()) + " values";
    return SideBySide({left, right}, caption);
}

double Correlation(std::span<const double> a, std::span<const double> b) {
    const std::size_t n = std::min(a.size(), b.size());
    // Only the first n = min of both lengths are used; n = 0 gives NaN.
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    double ma = 0, mb = 0;
    // The means are computed first, then the sums of centred products.
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // A constant vector has no spread, so the correlation is not defined. For a = {1, 2, 3} and b
    // = {2, 4, 6}: means 2 and 4, sab = 4, saa = 2, sbb = 8, r = 4 / √16 = 1.
    if (saa == 0 || sbb == 0) return std::numeric_limits<double>::quiet_NaN();
    return sab / std::sqrt(saa * sbb);
}

} // namespace orbweave
