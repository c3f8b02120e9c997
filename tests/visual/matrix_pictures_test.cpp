#include "visual/matrix_pictures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orbweave;

namespace {

// A 4 (x) × 3 (y) × 3 (z) grid with y fastest, as voxel lists come: columns along x, rows
// along y, the middle z layer drawn; each drawn voxel in the cell of its coordinates.
TEST(MatrixPicturesTest, VoxelsGoToTheCellsOfTheirCoordinates) {
    TPoint1DArray positions;
    for (int ix = 0; ix < 4; ++ix)
        for (int iz = 0; iz < 3; ++iz)
            for (int iy = 0; iy < 3; ++iy)
                positions.push_back({ix * 2.0 - 3, iy * 2.0 - 2, iz * 5.0});
    const VoxelLayout l = LayoutVoxels(positions);
    EXPECT_EQ(l.cols, 4);
    EXPECT_EQ(l.rows, 3);
    EXPECT_EQ(l.x.title, "x [mm]");
    EXPECT_EQ(l.x.first, -3);
    EXPECT_EQ(l.x.last, 3);
    EXPECT_EQ(l.y.title, "y [mm]");
    EXPECT_EQ(l.y.first, -2);
    EXPECT_EQ(l.layer, "z = 5 mm");
    std::vector<double> values;
    for (std::size_t v = 0; v < positions.size(); ++v) values.push_back(static_cast<double>(v));
    const ScalarGrid g = VoxelGrid(l, values);
    ASSERT_EQ(g.values.size(), 12u);
    for (std::size_t v = 0; v < positions.size(); ++v) {
        const TPoint3D& p = positions[v];
        if (p.Z != 5) {
            EXPECT_EQ(l.cell[v], -1);
            continue;
        }
        const auto col = static_cast<std::size_t>(std::lround((p.X + 3) / 2));
        const auto row = static_cast<std::size_t>(std::lround((p.Y + 2) / 2));
        EXPECT_EQ(g.values[row * 4 + col], static_cast<double>(v));
    }
    // A flat grid in x-z: z takes the rows, no layer.
    const VoxelLayout flat =
        LayoutVoxels({{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}, {2, 1, 0}, {2, 1, 1}});
    EXPECT_EQ(flat.cols, 3);
    EXPECT_EQ(flat.rows, 2);
    EXPECT_EQ(flat.y.title, "z [mm]");
    EXPECT_EQ(flat.layer, "");
}

TEST(MatrixPicturesTest, CorrelationOfKnownPairs) {
    const std::vector<double> a{1, 2, 3, 4};
    struct Case {
        std::vector<double> b;
        double r;
    };
    const Case cases[] = {{{2, 4, 6, 8}, 1},
                          {{-1, -2, -3, -4}, -1},
                          {{1, 3, 2, 4}, 0.8}, // covariance 4, variances 5 and 5
                          {{1, -1, -1, 1}, 0}};
    for (const Case& c : cases) EXPECT_NEAR(Correlation(a, c.b), c.r, 1e-12);
    EXPECT_TRUE(std::isnan(Correlation(a, std::vector<double>{3, 3, 3, 3})));
}

// The rows side by side: each row's picture takes its place, the values of row k are the
// matrix's row k over the grid.
TEST(MatrixPicturesTest, RowsPictureHoldsEachRowOverTheGrid) {
    const TPoint1DArray positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    TReal2DArray m(6, 4);
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t v = 0; v < 4; ++v) m[k][v] = static_cast<double>(k == 1 ? 3 - v : v);
    const ArgbBitmap p = MatrixRowsPicture(m, positions, 4);
    PictureStyle style;
    style.min_pixels = 200;
    const PictureLayout l = LayoutOf({2, 2, {}}, style);
    EXPECT_EQ(p.width, 4 * l.width);
    // Row 0: voxel 0 (x 0, y 0) is the minimum, top left; row 1 the reverse.
    const int cx = l.image_x + l.zoom / 2, cy = l.image_y + l.zoom / 2;
    EXPECT_EQ(p.at(cx, cy), ColorMapArgb(ColorMapKind::Viridis, 0));
    EXPECT_EQ(p.at(l.width + cx, cy), ColorMapArgb(ColorMapKind::Viridis, 1));
    EXPECT_EQ(p.at(l.width + cx + l.zoom, cy + l.zoom), ColorMapArgb(ColorMapKind::Viridis, 0));
}

} // namespace
