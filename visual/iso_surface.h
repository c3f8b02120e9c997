// Iso-surfaces of field-arrow arrays: the nodes an array shows are written into a voxel
// grid, and the surface between shown and empty nodes is extracted by marching cubes or
// marching tetrahedra into a triangle mesh, optionally smoothed, placed around the nodes.
#pragma once

#include "core/arrays.h"
#include "core/stl_data.h"
#include "core/vector3d.h"
#include "field/mfa.h"

#include <array>
#include <cstdint>

namespace orbweave {

struct Workspace;

// The mesher list of the arrays' display settings: both "MCube" entries select marching
// cubes.
enum IsoMesher : std::int32_t {
    kIsoMCubeV1 = 0,
    kIsoMCubeV2 = 1,
    kIsoMTetra = 2,
};

// The polygonizer's algorithms.
enum IsoAlgorithm : std::int32_t {
    kMarchingCubes = 0,
    kMarchingTetrahedra = 1,
};

// 0 (marching cubes) for the two "MCube" entries, 1 (marching tetrahedra) for "MTetra".
inline std::int32_t IsoAlgorithmOf(std::int32_t mesher) {
    return mesher == kIsoMTetra ? kMarchingTetrahedra : kMarchingCubes;
}

// Iso-surface settings shared by all arrays. Smoothing is the workspace's `mcube_smooth`.
struct IsoSurfaceSettings {
    double level = 0.5;                // "fValue": voxels at most this count as inside
    std::int32_t mesher = kIsoMCubeV2; // IsoMesher
    bool use_real_data = false;        // voxel = the entry's length mapped from [min, max]
    double min = 0, max = 1;
    bool invert = false;          // voxel := 1 - voxel
    bool multi_threading = false; // build the shared-vertex list on the worker pool
    bool flip_normals = false;    // store triangles in table order (reversed winding)
};

// The standard marching-cubes case tables: per case (bit i set when corner i is inside),
// the cut edges and up to five triangles as edge triples, the list ended by -1.
extern const std::array<std::uint16_t, 256> kMarchingCubesEdges;
extern const std::array<std::array<std::int8_t, 16>, 256> kMarchingCubesTriangles;

// Marching tetrahedra: the six tetrahedra (cube corners) around the diagonal 0-6, and per
// case (bit i set when tetrahedron vertex i is inside) the cut edges and up to two
// triangles as edge triples, ended by -1. Edges: (t0,t1) (t1,t2) (t2,t0) (t0,t3) (t1,t3)
// (t2,t3).
extern const std::array<std::array<std::int8_t, 4>, 6> kCubeTetrahedra;
extern const std::array<std::uint8_t, 16> kTetrahedronEdges;
extern const std::array<std::array<std::int8_t, 7>, 16> kTetrahedronTriangles;

// Cube corner offsets (corner i) and the corners each of the twelve edges joins.
extern const std::array<TIVector3D, 8> kCubeCorners;
extern const std::array<std::array<std::int8_t, 2>, 12> kCubeEdgeCorners;

// Extracts the surface value = iso from `grid` (indexed [z][y][x]; at least 2 points along
// every axis for any cell) with the algorithm (kMarchingCubes or kMarchingTetrahedra).
// Cells are visited x fastest, then y, then z. A corner is inside when its value is at
// most `iso`; a cut edge's point is interpolated linearly between its corners. Grid point
// (x, y, z) lands at (dx·(x + 1), dy·(y + 1), dz·(z + 1)). Each triangle's table corners
// (p0, p1, p2) are stored as (p0, p2, p1), or in table order with `flip_normals`; all three
// corners get the normal unit((P1 - P2) × (P0 - P1)) of the stored corners P0, P1, P2,
// which points from the values above the level towards those at or below it (reversed
// with `flip_normals`). The result is named "MC-data".
TSTLData PolygonizeGrid(const TReal3DArray& grid, const TPoint3D& resolution,
                        std::int32_t algorithm, double iso, bool flip_normals = false);

// The voxel grid of an array: node counts, spacing, and where the mesh must be placed so
// that node (ix, iy, iz), voxel [iz + 1][iy + 1][ix + 1], lands on its element's position.
struct IsoGridShape {
    TIVector3D nodes;          // node counts; the voxel grid has two more along every axis
    TPoint3D spacing;          // mm between nodes
    TPoint3D position;         // placement of the mesh
    bool from_indices = false; // sized from the elements' indices rather than the settings
};

// Grids made by the cuboid and ellipsoid keywords (and ensemble grids copied by MNP
// arrays) use MCube_size and MCube_res, placed centred on the origin as those grids are.
// Arrays whose settings line sets no grid (hollow ellipsoids, custom point lists), or whose
// recorded grid does not hold every element's indices or has a zero spacing, are sized from
// their elements' indices (largest index + 1 per axis); spacing and placement then come
// from a least-squares fit of the elements' positions against their indices per axis, so
// that every node lies inside the grid and the surface encloses its position. Along an
// axis whose indices do not vary, the spacing is MCube_res's if that is not 0, else the
// mean fitted spacing of the other axes, else 1 mm.
IsoGridShape IsoGridFor(const TMFA& m);

// Grids above this many voxels are not built (the array then shows an empty surface and a
// message says why): 64 Mi doubles, 512 MiB.
inline constexpr std::int64_t kMaxIsoVoxels = std::int64_t{1} << 26;

// Fills MCubeData (shape nz+2, ny+2, nx+2) from the display list `_data`: 1 at every
// listed node (its length `l` mapped from [min, max] to [0, 1] with "use real data"), 0
// elsewhere; inverted with "invert data". Entries outside the grid are skipped. Returns
// the shape used; the grid is left empty when it would exceed kMaxIsoVoxels.
IsoGridShape PrepareIsoGrid(TMFA& m, const IsoSurfaceSettings& settings);

// The whole rebuild of an array with "Marching Cube" on: PrepareIsoGrid, PolygonizeGrid
// into STLData (named as the array), with the workspace's `mcube_smooth` one smoothing
// pass, and the mesh placed by the grid's shape.
void BuildIsoSurface(Workspace& ws, TMFA& m, const IsoSurfaceSettings& settings);

// One smoothing pass over the unique vertices (SmoothMeshVertices; BuildVertexList first),
// then every corner takes its vertex's new position and unit normal sum, so the per-corner
// mesh equals the shared one.
void SmoothIsoVertices(TSTLData& mesh);

} // namespace orbweave
