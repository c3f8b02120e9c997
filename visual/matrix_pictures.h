// Pictures of vectors over a voxel grid: the first rows of a system matrix (the patterns
// a researcher checks first) and two images of one grid side by side (phantom and
// reconstruction) with a line of text under them.
#pragma once

#include "core/arrays.h"
#include "visual/annotated_picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

// Where each voxel lies in a picture of the grid. Columns run along the axis with the
// most distinct voxel coordinates, rows along the next (ties: x before y before z); of a
// grid with a third dimension the layer nearest its middle is drawn. Row 0 holds the
// smallest coordinate.
struct VoxelLayout {
    std::int32_t cols = 0, rows = 0;
    std::vector<std::int64_t> cell; // per voxel its cell (row · cols + column), -1 if not drawn
    PictureAxis x, y;               // "x [mm]" … with the first and last coordinate
    std::string layer;              // "" or the drawn layer ("z = 0 mm")
};
VoxelLayout LayoutVoxels(const TPoint1DArray& positions);

// values[v] of voxel v on the layout's cells; cells without a drawn voxel are NaN.
ScalarGrid VoxelGrid(const VoxelLayout& layout, std::span<const double> values);

// The first `count` rows of a rows × voxels matrix side by side, each colour-mapped over
// the voxel grid with its own colour bar, titled "row k". One row's picture is alive at a
// time besides the whole.
ArgbBitmap MatrixRowsPicture(const TReal2DArray& matrix, const TPoint1DArray& positions, int count);

// An upper bound of the memory MatrixRowsPicture of `count` rows over these voxels and the
// PNG encoding of its result take, in bytes.
double MatrixRowsPictureBytes(const TPoint1DArray& positions, int count);

// Two images of one grid side by side (a phantom and its reconstruction), each
// colour-mapped with its own colour bar, and under them "correlation r = <r> over <n>
// values" (Pearson, of the two grids' values; "not defined" when either is constant).
// Grids of different sizes are refused with InputError.
ArgbBitmap ComparisonPicture(const ScalarGrid& a, const std::string& title_a, const ScalarGrid& b,
                             const std::string& title_b, const PictureAxis& x,
                             const PictureAxis& y);

// The Pearson correlation of two equally long vectors (NaN when either is constant).
double Correlation(std::span<const double> a, std::span<const double> b);

} // namespace orbweave
