// Iso-surface extraction for field-arrow arrays: voxel grid, marching cubes and
// tetrahedra, vertex merge and smoothing.
#include "visual/iso_surface.h"

#include "core/mesh_vertices.h"

#include "core/number_format.h"
#include "core/text_split.h"
#include "core/worker_pool.h"
#include "model/workspace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace orbweave {

// Turns a 3-D field of field-arrow nodes into a triangle mesh of one level surface. PrepareIsoGrid
// picks a grid shape with IsoGridFor (the recorded grid, or one fitted from the nodes' indices)
// and writes each node's mapped value into a voxel array with a one-voxel border. PolygonizeGrid
// then walks every cell of that array with the cube or tetrahedron tables below and appends
// triangles through TriangleSink. BuildIsoSurface drives these steps and stores the mesh and its
// scene position on the array. When the workspace asks for it, it merges shared vertices and
// smooths them with SmoothIsoVertices. The corner table comes first: corner i is the offset of the
// cell's i-th grid point, and bit i of a cell's case is set when that point's value is at or below
// the level.
const std::array<TIVector3D, 8> kCubeCorners = {{
    {0, 0, 0},
    {1, 0, 0},
    {1, 1, 0},
    {0, 1, 0},
    {0, 0, 1},
    {1, 0, 1},
    {1, 1, 1},
    {0, 1, 1},
}};

// Edge e of a cell joins the two corners listed here, by their index in kCubeCorners. Both
// kMarchingCubesEdges bits and kMarchingCubesTriangles entries number edges in this order.
const std::array<std::array<std::int8_t, 2>, 12> kCubeEdgeCorners = {{
    {0, 1},
    {1, 2},
    {2, 3},
    {3, 0},
    {4, 5},
    {5, 6},
    {6, 7},
    {7, 4},
    {0, 4},
    {1, 5},
    {2, 6},
    {3, 7},
}};

// Bit e is set when edge e is cut: exactly the edges the case's triangles use.
const std::array<std::uint16_t, 256> kMarchingCubesEdges = {
    0x000, 0x109, 0x203, 0x30a, 0x406, 0x50f, 0x605, 0x70c, 0x80c, 0x905, 0xa0f, 0xb06, 0xc0a,
    0xd03, 0xe09, 0xf00, 0x190, 0x099, 0x393, 0x29a, 0x596, 0x49f, 0x795, 0x69c, 0x99c, 0x895,
    0xb9f, 0xa96, 0xd9a, 0xc93, 0xf99, 0xe90, 0x230, 0x339, 0x033, 0x13a, 0x636, 0x73f, 0x435,
    0x53c, 0xa3c, 0xb35, 0x83f, 0x936, 0xe3a, 0xf33, 0xc39, 0xd30, 0x3a0, 0x2a9, 0x1a3, 0x0aa,
    0x7a6, 0x6af, 0x5a5, 0x4ac, 0xbac, 0xaa5, 0x9af, 0x8a6, 0xfaa, 0xea3, 0xda9, 0xca0, 0x460,
    0x569, 0x663, 0x76a, 0x066, 0x16f, 0x265, 0x36c, 0xc6c, 0xd65, 0xe6f, 0xf66, 0x86a, 0x963,
    0xa69, 0xb60, 0x5f0, 0x4f9, 0x7f3, 0x6fa, 0x1f6, 0x0ff, 0x3f5, 0x2fc, 0xdfc, 0xcf5, 0xfff,
    0xef6, 0x9fa, 0x8f3, 0xbf9, 0xaf0, 0x650, 0x759, 0x453, 0x55a, 0x256, 0x35f, 0x055, 0x15c,
    0xe5c, 0xf55, 0xc5f, 0xd56, 0xa5a, 0xb53, 0x859, 0x950, 0x7c0, 0x6c9, 0x5c3, 0x4ca, 0x3c6,
    0x2cf, 0x1c5, 0x0cc, 0xfcc, 0xec5, 0xdcf, 0xcc6, 0xbca, 0xac3, 0x9c9, 0x8c0, 0x8c0, 0x9c9,
    0xac3, 0xbca, 0xcc6, 0xdcf, 0xec5, 0xfcc, 0x0cc, 0x1c5, 0x2cf, 0x3c6, 0x4ca, 0x5c3, 0x6c9,
    0x7c0, 0x950, 0x859, 0xb53, 0xa5a, 0xd56, 0xc5f, 0xf55, 0xe5c, 0x15c, 0x055, 0x35f, 0x256,
    0x55a, 0x453, 0x759, 0x650, 0xaf0, 0xbf9, 0x8f3, 0x9fa, 0xef6, 0xfff, 0xcf5, 0xdfc, 0x2fc,
    0x3f5, 0x0ff, 0x1f6, 0x6fa, 0x7f3, 0x4f9, 0x5f0, 0xb60, 0xa69, 0x963, 0x86a, 0xf66, 0xe6f,
    0xd65, 0xc6c, 0x36c, 0x265, 0x16f, 0x066, 0x76a, 0x663, 0x569, 0x460, 0xca0, 0xda9, 0xea3,
    0xfaa, 0x8a6, 0x9af, 0xaa5, 0xbac, 0x4ac, 0x5a5, 0x6af, 0x7a6, 0x0aa, 0x1a3, 0x2a9, 0x3a0,
    0xd30, 0xc39, 0xf33, 0xe3a, 0x936, 0x83f, 0xb35, 0xa3c, 0x53c, 0x435, 0x73f, 0x636, 0x13a,
    0x033, 0x339, 0x230, 0xe90, 0xf99, 0xc93, 0xd9a, 0xa96, 0xb9f, 0x895, 0x99c, 0x69c, 0x795,
    0x49f, 0x596, 0x29a, 0x393, 0x099, 0x190, 0xf00, 0xe09, 0xd03, 0xc0a, 0xb06, 0xa0f, 0x905,
    0x80c, 0x70c, 0x605, 0x50f, 0x406, 0x30a, 0x203, 0x109, 0x000,
};

// For each of the 256 cube cases, the cut edges of its triangles, three edge indices per triangle,
// ended by -1. The loop in PolygonizeGrid stops at the first negative entry, so every row must
// hold a -1 within its 16 slots; a row with five triangles uses 15 slots and keeps its terminator
// in the last one.
const std::array<std::array<std::int8_t, 16>, 256> kMarchingCubesTriangles = {{
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 8, 3, 9, 8, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 2, 10, 0, 2, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 8, 3, 2, 10, 8, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1},
    {3, 11, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 11, 2, 8, 11, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 0, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 11, 2, 1, 9, 11, 9, 8, 11, -1, -1, -1, -1, -1, -1, -1},
    {3, 10, 1, 11, 10, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 10, 1, 0, 8, 10, 8, 11, 10, -1, -1, -1, -1, -1, -1, -1},
    {3, 9, 0, 3, 11, 9, 11, 10, 9, -1, -1, -1, -1, -1, -1, -1},
    {9, 8, 10, 10, 8, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 3, 0, 7, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 1, 9, 4, 7, 1, 7, 3, 1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 4, 7, 3, 0, 4, 1, 2, 10, -1, -1, -1, -1, -1, -1, -1},
    {9, 2, 10, 9, 0, 2, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1},
    {2, 10, 9, 2, 9, 7, 2, 7, 3, 7, 9, 4, -1, -1, -1, -1},
    {8, 4, 7, 3, 11, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 4, 7, 11, 2, 4, 2, 0, 4, -1, -1, -1, -1, -1, -1, -1},
    {9, 0, 1, 8, 4, 7, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1},
    {4, 7, 11, 9, 4, 11, 9, 11, 2, 9, 2, 1, -1, -1, -1, -1},
    {3, 10, 1, 3, 11, 10, 7, 8, 4, -1, -1, -1, -1, -1, -1, -1},
    {1, 11, 10, 1, 4, 11, 1, 0, 4, 7, 11, 4, -1, -1, -1, -1},
    {4, 7, 8, 9, 0, 11, 9, 11, 10, 11, 0, 3, -1, -1, -1, -1},
    {4, 7, 11, 4, 11, 9, 9, 11, 10, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 4, 0, 8, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 5, 4, 1, 5, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 5, 4, 8, 3, 5, 3, 1, 5, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 9, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 8, 1, 2, 10, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {5, 2, 10, 5, 4, 2, 4, 0, 2, -1, -1, -1, -1, -1, -1, -1},
    {2, 10, 5, 3, 2, 5, 3, 5, 4, 3, 4, 8, -1, -1, -1, -1},
    {9, 5, 4, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 11, 2, 0, 8, 11, 4, 9, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 5, 4, 0, 1, 5, 2, 3, 11, -1, -1, -1, -1, -1, -1, -1},
    {2, 1, 5, 2, 5, 8, 2, 8, 11, 4, 8, 5, -1, -1, -1, -1},
    {10, 3, 11, 10, 1, 3, 9, 5, 4, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 5, 0, 8, 1, 8, 10, 1, 8, 11, 10, -1, -1, -1, -1},
    {5, 4, 0, 5, 0, 11, 5, 11, 10, 11, 0, 3, -1, -1, -1, -1},
    {5, 4, 8, 5, 8, 10, 10, 8, 11, -1, -1, -1, -1, -1, -1, -1},
    {9, 7, 8, 5, 7, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 3, 0, 9, 5, 3, 5, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 7, 8, 0, 1, 7, 1, 5, 7, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 3, 3, 5, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 7, 8, 9, 5, 7, 10, 1, 2, -1, -1, -1, -1, -1, -1, -1},
    {10, 1, 2, 9, 5, 0, 5, 3, 0, 5, 7, 3, -1, -1, -1, -1},
    {8, 0, 2, 8, 2, 5, 8, 5, 7, 10, 5, 2, -1, -1, -1, -1},
    {2, 10, 5, 2, 5, 3, 3, 5, 7, -1, -1, -1, -1, -1, -1, -1},
    {7, 9, 5, 7, 8, 9, 3, 11, 2, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 7, 9, 7, 2, 9, 2, 0, 2, 7, 11, -1, -1, -1, -1},
    {2, 3, 11, 0, 1, 8, 1, 7, 8, 1, 5, 7, -1, -1, -1, -1},
    {11, 2, 1, 11, 1, 7, 7, 1, 5, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 8, 8, 5, 7, 10, 1, 3, 10, 3, 11, -1, -1, -1, -1},
    {5, 7, 0, 5, 0, 9, 7, 11, 0, 1, 0, 10, 11, 10, 0, -1},
    {11, 10, 0, 11, 0, 3, 10, 5, 0, 8, 0, 7, 5, 7, 0, -1},
    {11, 10, 5, 7, 11, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {10, 6, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 0, 1, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 8, 3, 1, 9, 8, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {1, 6, 5, 2, 6, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 6, 5, 1, 2, 6, 3, 0, 8, -1, -1, -1, -1, -1, -1, -1},
    {9, 6, 5, 9, 0, 6, 0, 2, 6, -1, -1, -1, -1, -1, -1, -1},
    {5, 9, 8, 5, 8, 2, 5, 2, 6, 3, 2, 8, -1, -1, -1, -1},
    {2, 3, 11, 10, 6, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 0, 8, 11, 2, 0, 10, 6, 5, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 2, 3, 11, 5, 10, 6, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 6, 1, 9, 2, 9, 11, 2, 9, 8, 11, -1, -1, -1, -1},
    {6, 3, 11, 6, 5, 3, 5, 1, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 11, 0, 11, 5, 0, 5, 1, 5, 11, 6, -1, -1, -1, -1},
    {3, 11, 6, 0, 3, 6, 0, 6, 5, 0, 5, 9, -1, -1, -1, -1},
    {6, 5, 9, 6, 9, 11, 11, 9, 8, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 6, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 3, 0, 4, 7, 3, 6, 5, 10, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 0, 5, 10, 6, 8, 4, 7, -1, -1, -1, -1, -1, -1, -1},
    {10, 6, 5, 1, 9, 7, 1, 7, 3, 7, 9, 4, -1, -1, -1, -1},
    {6, 1, 2, 6, 5, 1, 4, 7, 8, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 5, 5, 2, 6, 3, 0, 4, 3, 4, 7, -1, -1, -1, -1},
    {8, 4, 7, 9, 0, 5, 0, 6, 5, 0, 2, 6, -1, -1, -1, -1},
    {7, 3, 9, 7, 9, 4, 3, 2, 9, 5, 9, 6, 2, 6, 9, -1},
    {3, 11, 2, 7, 8, 4, 10, 6, 5, -1, -1, -1, -1, -1, -1, -1},
    {5, 10, 6, 4, 7, 2, 4, 2, 0, 2, 7, 11, -1, -1, -1, -1},
    {0, 1, 9, 4, 7, 8, 2, 3, 11, 5, 10, 6, -1, -1, -1, -1},
    {9, 2, 1, 9, 11, 2, 9, 4, 11, 7, 11, 4, 5, 10, 6, -1},
    {8, 4, 7, 3, 11, 5, 3, 5, 1, 5, 11, 6, -1, -1, -1, -1},
    {5, 1, 11, 5, 11, 6, 1, 0, 11, 7, 11, 4, 0, 4, 11, -1},
    {0, 5, 9, 0, 6, 5, 0, 3, 6, 11, 6, 3, 8, 4, 7, -1},
    {6, 5, 9, 6, 9, 11, 4, 7, 9, 7, 11, 9, -1, -1, -1, -1},
    {10, 4, 9, 6, 4, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 10, 6, 4, 9, 10, 0, 8, 3, -1, -1, -1, -1, -1, -1, -1},
    {10, 0, 1, 10, 6, 0, 6, 4, 0, -1, -1, -1, -1, -1, -1, -1},
    {8, 3, 1, 8, 1, 6, 8, 6, 4, 6, 1, 10, -1, -1, -1, -1},
    {1, 4, 9, 1, 2, 4, 2, 6, 4, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 8, 1, 2, 9, 2, 4, 9, 2, 6, 4, -1, -1, -1, -1},
    {0, 2, 4, 4, 2, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 3, 2, 8, 2, 4, 4, 2, 6, -1, -1, -1, -1, -1, -1, -1},
    {10, 4, 9, 10, 6, 4, 11, 2, 3, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 2, 2, 8, 11, 4, 9, 10, 4, 10, 6, -1, -1, -1, -1},
    {3, 11, 2, 0, 1, 6, 0, 6, 4, 6, 1, 10, -1, -1, -1, -1},
    {6, 4, 1, 6, 1, 10, 4, 8, 1, 2, 1, 11, 8, 11, 1, -1},
    {9, 6, 4, 9, 3, 6, 9, 1, 3, 11, 6, 3, -1, -1, -1, -1},
    {8, 11, 1, 8, 1, 0, 11, 6, 1, 9, 1, 4, 6, 4, 1, -1},
    {3, 11, 6, 3, 6, 0, 0, 6, 4, -1, -1, -1, -1, -1, -1, -1},
    {6, 4, 8, 11, 6, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 10, 6, 7, 8, 10, 8, 9, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 7, 3, 0, 10, 7, 0, 9, 10, 6, 7, 10, -1, -1, -1, -1},
    {10, 6, 7, 1, 10, 7, 1, 7, 8, 1, 8, 0, -1, -1, -1, -1},
    {10, 6, 7, 10, 7, 1, 1, 7, 3, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 6, 1, 6, 8, 1, 8, 9, 8, 6, 7, -1, -1, -1, -1},
    {2, 6, 9, 2, 9, 1, 6, 7, 9, 0, 9, 3, 7, 3, 9, -1},
    {7, 8, 0, 7, 0, 6, 6, 0, 2, -1, -1, -1, -1, -1, -1, -1},
    {7, 3, 2, 6, 7, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 11, 10, 6, 8, 10, 8, 9, 8, 6, 7, -1, -1, -1, -1},
    {2, 0, 7, 2, 7, 11, 0, 9, 7, 6, 7, 10, 9, 10, 7, -1},
    {1, 8, 0, 1, 7, 8, 1, 10, 7, 6, 7, 10, 2, 3, 11, -1},
    {11, 2, 1, 11, 1, 7, 10, 6, 1, 6, 7, 1, -1, -1, -1, -1},
    {8, 9, 6, 8, 6, 7, 9, 1, 6, 11, 6, 3, 1, 3, 6, -1},
    {0, 9, 1, 11, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 8, 0, 7, 0, 6, 3, 11, 0, 11, 6, 0, -1, -1, -1, -1},
    {7, 11, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 6, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 8, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 9, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 1, 9, 8, 3, 1, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1},
    {10, 1, 2, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 3, 0, 8, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {2, 9, 0, 2, 10, 9, 6, 11, 7, -1, -1, -1, -1, -1, -1, -1},
    {6, 11, 7, 2, 10, 3, 10, 8, 3, 10, 9, 8, -1, -1, -1, -1},
    {7, 2, 3, 6, 2, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {7, 0, 8, 7, 6, 0, 6, 2, 0, -1, -1, -1, -1, -1, -1, -1},
    {2, 7, 6, 2, 3, 7, 0, 1, 9, -1, -1, -1, -1, -1, -1, -1},
    {1, 6, 2, 1, 8, 6, 1, 9, 8, 8, 7, 6, -1, -1, -1, -1},
    {10, 7, 6, 10, 1, 7, 1, 3, 7, -1, -1, -1, -1, -1, -1, -1},
    {10, 7, 6, 1, 7, 10, 1, 8, 7, 1, 0, 8, -1, -1, -1, -1},
    {0, 3, 7, 0, 7, 10, 0, 10, 9, 6, 10, 7, -1, -1, -1, -1},
    {7, 6, 10, 7, 10, 8, 8, 10, 9, -1, -1, -1, -1, -1, -1, -1},
    {6, 8, 4, 11, 8, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 6, 11, 3, 0, 6, 0, 4, 6, -1, -1, -1, -1, -1, -1, -1},
    {8, 6, 11, 8, 4, 6, 9, 0, 1, -1, -1, -1, -1, -1, -1, -1},
    {9, 4, 6, 9, 6, 3, 9, 3, 1, 11, 3, 6, -1, -1, -1, -1},
    {6, 8, 4, 6, 11, 8, 2, 10, 1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 3, 0, 11, 0, 6, 11, 0, 4, 6, -1, -1, -1, -1},
    {4, 11, 8, 4, 6, 11, 0, 2, 9, 2, 10, 9, -1, -1, -1, -1},
    {10, 9, 3, 10, 3, 2, 9, 4, 3, 11, 3, 6, 4, 6, 3, -1},
    {8, 2, 3, 8, 4, 2, 4, 6, 2, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 2, 4, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 9, 0, 2, 3, 4, 2, 4, 6, 4, 3, 8, -1, -1, -1, -1},
    {1, 9, 4, 1, 4, 2, 2, 4, 6, -1, -1, -1, -1, -1, -1, -1},
    {8, 1, 3, 8, 6, 1, 8, 4, 6, 6, 10, 1, -1, -1, -1, -1},
    {10, 1, 0, 10, 0, 6, 6, 0, 4, -1, -1, -1, -1, -1, -1, -1},
    {4, 6, 3, 4, 3, 8, 6, 10, 3, 0, 3, 9, 10, 9, 3, -1},
    {10, 9, 4, 6, 10, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 5, 7, 6, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 5, 11, 7, 6, -1, -1, -1, -1, -1, -1, -1},
    {5, 0, 1, 5, 4, 0, 7, 6, 11, -1, -1, -1, -1, -1, -1, -1},
    {11, 7, 6, 8, 3, 4, 3, 5, 4, 3, 1, 5, -1, -1, -1, -1},
    {9, 5, 4, 10, 1, 2, 7, 6, 11, -1, -1, -1, -1, -1, -1, -1},
    {6, 11, 7, 1, 2, 10, 0, 8, 3, 4, 9, 5, -1, -1, -1, -1},
    {7, 6, 11, 5, 4, 10, 4, 2, 10, 4, 0, 2, -1, -1, -1, -1},
    {3, 4, 8, 3, 5, 4, 3, 2, 5, 10, 5, 2, 11, 7, 6, -1},
    {7, 2, 3, 7, 6, 2, 5, 4, 9, -1, -1, -1, -1, -1, -1, -1},
    {9, 5, 4, 0, 8, 6, 0, 6, 2, 6, 8, 7, -1, -1, -1, -1},
    {3, 6, 2, 3, 7, 6, 1, 5, 0, 5, 4, 0, -1, -1, -1, -1},
    {6, 2, 8, 6, 8, 7, 2, 1, 8, 4, 8, 5, 1, 5, 8, -1},
    {9, 5, 4, 10, 1, 6, 1, 7, 6, 1, 3, 7, -1, -1, -1, -1},
    {1, 6, 10, 1, 7, 6, 1, 0, 7, 8, 7, 0, 9, 5, 4, -1},
    {4, 0, 10, 4, 10, 5, 0, 3, 10, 6, 10, 7, 3, 7, 10, -1},
    {7, 6, 10, 7, 10, 8, 5, 4, 10, 4, 8, 10, -1, -1, -1, -1},
    {6, 9, 5, 6, 11, 9, 11, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {3, 6, 11, 0, 6, 3, 0, 5, 6, 0, 9, 5, -1, -1, -1, -1},
    {0, 11, 8, 0, 5, 11, 0, 1, 5, 5, 6, 11, -1, -1, -1, -1},
    {6, 11, 3, 6, 3, 5, 5, 3, 1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 10, 9, 5, 11, 9, 11, 8, 11, 5, 6, -1, -1, -1, -1},
    {0, 11, 3, 0, 6, 11, 0, 9, 6, 5, 6, 9, 1, 2, 10, -1},
    {11, 8, 5, 11, 5, 6, 8, 0, 5, 10, 5, 2, 0, 2, 5, -1},
    {6, 11, 3, 6, 3, 5, 2, 10, 3, 10, 5, 3, -1, -1, -1, -1},
    {5, 8, 9, 5, 2, 8, 5, 6, 2, 3, 8, 2, -1, -1, -1, -1},
    {9, 5, 6, 9, 6, 0, 0, 6, 2, -1, -1, -1, -1, -1, -1, -1},
    {1, 5, 8, 1, 8, 0, 5, 6, 8, 3, 8, 2, 6, 2, 8, -1},
    {1, 5, 6, 2, 1, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 6, 1, 6, 10, 3, 8, 6, 5, 6, 9, 8, 9, 6, -1},
    {10, 1, 0, 10, 0, 6, 9, 5, 0, 5, 6, 0, -1, -1, -1, -1},
    {0, 3, 8, 5, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {10, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 5, 10, 7, 5, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {11, 5, 10, 11, 7, 5, 8, 3, 0, -1, -1, -1, -1, -1, -1, -1},
    {5, 11, 7, 5, 10, 11, 1, 9, 0, -1, -1, -1, -1, -1, -1, -1},
    {10, 7, 5, 10, 11, 7, 9, 8, 1, 8, 3, 1, -1, -1, -1, -1},
    {11, 1, 2, 11, 7, 1, 7, 5, 1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 1, 2, 7, 1, 7, 5, 7, 2, 11, -1, -1, -1, -1},
    {9, 7, 5, 9, 2, 7, 9, 0, 2, 2, 11, 7, -1, -1, -1, -1},
    {7, 5, 2, 7, 2, 11, 5, 9, 2, 3, 2, 8, 9, 8, 2, -1},
    {2, 5, 10, 2, 3, 5, 3, 7, 5, -1, -1, -1, -1, -1, -1, -1},
    {8, 2, 0, 8, 5, 2, 8, 7, 5, 10, 2, 5, -1, -1, -1, -1},
    {9, 0, 1, 5, 10, 3, 5, 3, 7, 3, 10, 2, -1, -1, -1, -1},
    {9, 8, 2, 9, 2, 1, 8, 7, 2, 10, 2, 5, 7, 5, 2, -1},
    {1, 3, 5, 3, 7, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 7, 0, 7, 1, 1, 7, 5, -1, -1, -1, -1, -1, -1, -1},
    {9, 0, 3, 9, 3, 5, 5, 3, 7, -1, -1, -1, -1, -1, -1, -1},
    {9, 8, 7, 5, 9, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {5, 8, 4, 5, 10, 8, 10, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {5, 0, 4, 5, 11, 0, 5, 10, 11, 11, 3, 0, -1, -1, -1, -1},
    {0, 1, 9, 8, 4, 10, 8, 10, 11, 10, 4, 5, -1, -1, -1, -1},
    {10, 11, 4, 10, 4, 5, 11, 3, 4, 9, 4, 1, 3, 1, 4, -1},
    {2, 5, 1, 2, 8, 5, 2, 11, 8, 4, 5, 8, -1, -1, -1, -1},
    {0, 4, 11, 0, 11, 3, 4, 5, 11, 2, 11, 1, 5, 1, 11, -1},
    {0, 2, 5, 0, 5, 9, 2, 11, 5, 4, 5, 8, 11, 8, 5, -1},
    {9, 4, 5, 2, 11, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 5, 10, 3, 5, 2, 3, 4, 5, 3, 8, 4, -1, -1, -1, -1},
    {5, 10, 2, 5, 2, 4, 4, 2, 0, -1, -1, -1, -1, -1, -1, -1},
    {3, 10, 2, 3, 5, 10, 3, 8, 5, 4, 5, 8, 0, 1, 9, -1},
    {5, 10, 2, 5, 2, 4, 1, 9, 2, 9, 4, 2, -1, -1, -1, -1},
    {8, 4, 5, 8, 5, 3, 3, 5, 1, -1, -1, -1, -1, -1, -1, -1},
    {0, 4, 5, 1, 0, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {8, 4, 5, 8, 5, 3, 9, 0, 5, 0, 3, 5, -1, -1, -1, -1},
    {9, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 11, 7, 4, 9, 11, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1},
    {0, 8, 3, 4, 9, 7, 9, 11, 7, 9, 10, 11, -1, -1, -1, -1},
    {1, 10, 11, 1, 11, 4, 1, 4, 0, 7, 4, 11, -1, -1, -1, -1},
    {3, 1, 4, 3, 4, 8, 1, 10, 4, 7, 4, 11, 10, 11, 4, -1},
    {4, 11, 7, 9, 11, 4, 9, 2, 11, 9, 1, 2, -1, -1, -1, -1},
    {9, 7, 4, 9, 11, 7, 9, 1, 11, 2, 11, 1, 0, 8, 3, -1},
    {11, 7, 4, 11, 4, 2, 2, 4, 0, -1, -1, -1, -1, -1, -1, -1},
    {11, 7, 4, 11, 4, 2, 8, 3, 4, 3, 2, 4, -1, -1, -1, -1},
    {2, 9, 10, 2, 7, 9, 2, 3, 7, 7, 4, 9, -1, -1, -1, -1},
    {9, 10, 7, 9, 7, 4, 10, 2, 7, 8, 7, 0, 2, 0, 7, -1},
    {3, 7, 10, 3, 10, 2, 7, 4, 10, 1, 10, 0, 4, 0, 10, -1},
    {1, 10, 2, 8, 7, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 1, 4, 1, 7, 7, 1, 3, -1, -1, -1, -1, -1, -1, -1},
    {4, 9, 1, 4, 1, 7, 0, 8, 1, 8, 7, 1, -1, -1, -1, -1},
    {4, 0, 3, 7, 4, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 8, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {9, 10, 8, 10, 11, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 9, 3, 9, 11, 11, 9, 10, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 10, 0, 10, 8, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1},
    {3, 1, 10, 11, 3, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 2, 11, 1, 11, 9, 9, 11, 8, -1, -1, -1, -1, -1, -1, -1},
    {3, 0, 9, 3, 9, 11, 1, 2, 9, 2, 11, 9, -1, -1, -1, -1},
    {0, 2, 11, 8, 0, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {3, 2, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 8, 2, 8, 10, 10, 8, 9, -1, -1, -1, -1, -1, -1, -1},
    {9, 10, 2, 0, 9, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 8, 2, 8, 10, 0, 1, 8, 1, 10, 8, -1, -1, -1, -1},
    {1, 10, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1, 3, 8, 9, 1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 9, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 3, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
}};

// Splits a cell into six tetrahedra by corner index. Every one of them holds corners 0 and 6, so
// they share the cell's main diagonal. The case bits of their four vertices are taken from the
// cube's case in the listed order.
const std::array<std::array<std::int8_t, 4>, 6> kCubeTetrahedra = {{
    {0, 5, 1, 6},
    {0, 1, 2, 6},
    {0, 2, 3, 6},
    {0, 3, 7, 6},
    {0, 7, 4, 6},
    {0, 4, 5, 6},
}};

// For each 4-bit tetrahedron case, bit e is set when tetrahedron edge e (numbered as in
// kTetrahedronEdgeVertices) is cut. Cases 0 and 15 have no cut edge, and PolygonizeGrid skips them
// on a zero entry.
const std::array<std::uint8_t, 16> kTetrahedronEdges = {
    0x00, 0x0d, 0x13, 0x1e, 0x26, 0x2b, 0x35, 0x38, 0x38, 0x35, 0x2b, 0x26, 0x1e, 0x13, 0x0d, 0x00,
};

// Triangles per tetrahedron case, as triples of tetrahedron edge indices ended by -1, so a case
// holds at most two triangles. The seventh slot keeps the terminator after the longest row.
const std::array<std::array<std::int8_t, 7>, 16> kTetrahedronTriangles = {{
    {-1, -1, -1, -1, -1, -1, -1},
    {0, 3, 2, -1, -1, -1, -1},
    {0, 1, 4, -1, -1, -1, -1},
    {1, 4, 2, 2, 4, 3, -1},
    {1, 2, 5, -1, -1, -1, -1},
    {0, 3, 5, 0, 5, 1, -1},
    {0, 2, 5, 0, 5, 4, -1},
    {5, 4, 3, -1, -1, -1, -1},
    {3, 4, 5, -1, -1, -1, -1},
    {4, 5, 0, 5, 2, 0, -1},
    {1, 5, 0, 5, 3, 0, -1},
    {5, 2, 1, -1, -1, -1, -1},
    {3, 4, 2, 2, 4, 1, -1},
    {4, 1, 0, -1, -1, -1, -1},
    {2, 3, 0, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1},
}};

namespace {

// The tetrahedron's edges as pairs of its vertices.
constexpr std::array<std::array<std::int8_t, 2>, 6> kTetrahedronEdgeVertices = {{
    {0, 1},
    {1, 2},
    {2, 0},
    {0, 3},
    {1, 3},
    {2, 3},
}};

// Appends the triangles of one grid to a mesh: positions scaled by the spacing, winding
// by the selector, the normal of the stored corners.
class TriangleSink {
public:
    // Keeps a reference to the mesh, so the sink must not outlive it. The spacing gives the mesh
    // units per grid step on each axis, and the flag selects the winding.
    TriangleSink(TSTLData& mesh, const TPoint3D& spacing, bool flip)
        : mesh_(mesh), d_(spacing), flip_(flip) {}

    // Appends one triangle as three corners with one face normal and raises the triangle count by
    // one. Without the flag, the second and third corners are swapped, so the stored winding is
    // the reverse of the table's order. With the flag, the table's order is kept.
    void Add(const TPoint3D& p0, const TPoint3D& p1, const TPoint3D& p2) {
        const TPoint3D P0 = Place(p0);
        const TPoint3D P1 = Place(flip_ ? p1 : p2);
        const TPoint3D P2 = Place(flip_ ? p2 : p1);
        // The face normal comes from the placed, reordered corners. The same normal is stored
        // three times, once per corner, to keep Normals in step with vertex.
        const TPoint3D n = Normalize(CrossProduct(P1 - P2, P0 - P1));
        mesh_.vertex.insert(mesh_.vertex.end(), {P0, P1, P2});
        mesh_.Normals.insert(mesh_.Normals.end(), {n, n, n});
        ++mesh_.count;
    }

private:
    // Grid point p lands at d·(p + 1): with d = 0.5 on x, grid x = 0 goes to 0.5 and grid x = 3
    // goes to 2.0. The extra step is what the existing notes on the grid position count on.
    TPoint3D Place(const TPoint3D& p) const {
        return {d_.X * (p.X + 1), d_.Y * (p.Y + 1), d_.Z * (p.Z + 1)};
    }
    // The mesh being filled.
    TSTLData& mesh_;
    TPoint3D d_;
    bool flip_;
};

// The point where the level cuts the edge between grid points a and b (values fa, fb).
// The edge is always taken from its lower end, so the two cells that share an edge
// compute bit-identical points and the merge joins them exactly.
TPoint3D CutPoint(TPoint3D a, TPoint3D b, double fa, double fb, double iso) {
    if (std::tie(b.Z, b.Y, b.X) < std::tie(a.Z, a.Y, a.X)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    // Linear interpolation from the lower end. For example, fa = 0.2, fb = 0.8 and iso = 0.5 give
    // mu = 0.5, the edge's midpoint. Equal values would divide by zero, so they take the midpoint
    // instead.
    const double mu = fa == fb ? 0.5 : (iso - fa) / (fb - fa);
    return a + (b - a) * mu;
}

} // namespace

// Builds the mesh of the level `iso` over a grid indexed (z, y, x) with x fastest. The spacing
// scales positions, `algorithm` picks tetrahedra only when it equals kMarchingTetrahedra (any
// other value runs cubes), and `flip_normals` goes to the sink. The result is named "MC-data".
TSTLData PolygonizeGrid(const TReal3DArray& grid, const TPoint3D& resolution,
                        std::int32_t algorithm, double iso, bool flip_normals) {
    TSTLData out;
    out.name = "MC-data";
    const std::size_t nz = grid.size1(), ny = grid.size2(), nx = grid.size3();
    // A grid with fewer than two points on any axis has no cell, so the empty named mesh is
    // returned.
    if (nx < 2 || ny < 2 || nz < 2) return out;
    TriangleSink sink(out, resolution, flip_normals);
    const double* values = grid.data();
    const bool tetrahedra = algorithm == kMarchingTetrahedra;
    // Flat offset of each corner from the cell's first point: (z·ny + y)·nx + x. For nx = 4 and ny
    // = 3, corner 6 at (1, 1, 1) lies (3 + 1)·4 + 1 = 17 values on.
    std::array<std::size_t, 8> offset{};
    for (std::size_t i = 0; i < 8; ++i)
        offset[i] = (static_cast<std::size_t>(kCubeCorners[i].z) * ny +
                     static_cast<std::size_t>(kCubeCorners[i].y)) *
                        nx +
                    static_cast<std::size_t>(kCubeCorners[i].x);
    std::array<double, 8> f{};
    std::array<TPoint3D, 8> corner{};
    // Cut points by edge index. Twelve slots serve the cube edges, and the first six slots are
    // reused per tetrahedron. Only the edges in the current mask are written, and the case's
    // triangles read only those edges.
    std::array<TPoint3D, 12> cut{};
    // Cells start at every point but the last on each axis, so x + offset[i] stays inside the row
    // data.
    for (std::size_t z = 0; z + 1 < nz; ++z)
        for (std::size_t y = 0; y + 1 < ny; ++y) {
            const double* row = values + (z * ny + y) * nx;
            for (std::size_t x = 0; x + 1 < nx; ++x) {
                unsigned cube = 0;
                for (std::size_t i = 0; i < 8; ++i) {
                    f[i] = row[x + offset[i]];
                    // Values at or below the level set the corner's bit, so "inside" here means
                    // not above the level.
                    if (f[i] <= iso) cube |= 1u << i;
                }
                // Cells wholly inside or outside hold no surface in either algorithm.
                if (cube == 0 || cube == 255) continue;
                // Grid coordinates of the cell's first point. Corner positions are built from it,
                // and the sink later scales them to mesh units.
                const TPoint3D base{static_cast<double>(x), static_cast<double>(y),
                                    static_cast<double>(z)};
                for (std::size_t i = 0; i < 8; ++i)
                    corner[i] = base + TPoint3D{static_cast<double>(kCubeCorners[i].x),
                                                static_cast<double>(kCubeCorners[i].y),
                                                static_cast<double>(kCubeCorners[i].z)};
                // Marching cubes: cut the masked edges, then emit the case's triangles and go to
                // the next cell.
                if (!tetrahedra) {
                    const unsigned edges = kMarchingCubesEdges[cube];
                    for (std::size_t e = 0; e < 12; ++e) {
                        if ((edges & (1u << e)) == 0) continue;
                        const auto a = static_cast<std::size_t>(kCubeEdgeCorners[e][0]);
                        const auto b = static_cast<std::size_t>(kCubeEdgeCorners[e][1]);
                        cut[e] = CutPoint(corner[a], corner[b], f[a], f[b], iso);
                    }
                    const std::array<std::int8_t, 16>& tri = kMarchingCubesTriangles[cube];
                    for (std::size_t k = 0; tri[k] >= 0; k += 3)
                        sink.Add(cut[static_cast<std::size_t>(tri[k])],
                                 cut[static_cast<std::size_t>(tri[k + 1])],
                                 cut[static_cast<std::size_t>(tri[k + 2])]);
                    continue;
                }
                // Marching tetrahedra: every tetrahedron builds its own 4-bit case and cut points
                // from the shared corner values. Its cut points then lie on cell edges, face
                // diagonals or the main diagonal.
                for (const std::array<std::int8_t, 4>& tet : kCubeTetrahedra) {
                    unsigned c = 0;
                    for (std::size_t v = 0; v < 4; ++v)
                        if (cube & (1u << tet[v])) c |= 1u << v;
                    const unsigned edges = kTetrahedronEdges[c];
                    if (edges == 0) continue;
                    for (std::size_t e = 0; e < 6; ++e) {
                        if ((edges & (1u << e)) == 0) continue;
                        // Maps the tetrahedron edge's two vertices back to cube corner indices, so
                        // the corner positions and values can be reused.
                        const auto a = static_cast<std::size_t>(
                            tet[static_cast<std::size_t>(kTetrahedronEdgeVertices[e][0])]);
                        const auto b = static_cast<std::size_t>(
                            tet[static_cast<std::size_t>(kTetrahedronEdgeVertices[e][1])]);
                        cut[e] = CutPoint(corner[a], corner[b], f[a], f[b], iso);
                    }
                    const std::array<std::int8_t, 7>& tri = kTetrahedronTriangles[c];
                    for (std::size_t k = 0; tri[k] >= 0; k += 3)
                        sink.Add(cut[static_cast<std::size_t>(tri[k])],
                                 cut[static_cast<std::size_t>(tri[k + 1])],
                                 cut[static_cast<std::size_t>(tri[k + 2])]);
                }
            }
        }
    return out;
}

namespace {

// Access to one axis of an integer vector by number: 0 is x, 1 is y, and any other value is z.
std::int32_t& Component(TIVector3D& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
std::int32_t Component(const TIVector3D& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
// The same per-axis access for real points: 0 is X, 1 is Y, and any other value is Z.
double& Component(TPoint3D& v, int axis) {
    return axis == 0 ? v.X : axis == 1 ? v.Y : v.Z;
}
double Component(const TPoint3D& v, int axis) {
    return axis == 0 ? v.X : axis == 1 ? v.Y : v.Z;
}

// Gradient arrays are those whose gradient view is 1 to 4. ForEachNode reads their data in groups.
bool IsGradientArray(const TMFA& m) {
    return m.gradientview >= 1 && m.gradientview <= 4;
}

// The settings keywords that make no grid of their own.
bool SettingsSetNoGrid(const std::string& settings) {
    // Only the first word of the settings text counts, compared without case. Empty text also
    // makes no grid of its own.
    const std::vector<std::string> p = SplitText(settings, " ", kTrimBoth, true, false);
    if (p.empty()) return true;
    const std::string key = AsciiUpper(p[0]);
    return key == "HOLLOWELLIPSOID" || key == "CUSTOM";
}

// The nodes of an array: every element, or each gradient group's first point.
template <class F> void ForEachNode(const TMFA& m, F&& f) {
    // With step 7, only elements 0, 7, 14 and so on are visited.
    const std::size_t step = IsGradientArray(m) ? 7 : 1;
    for (std::size_t i = 0; i < m.data.size(); i += step) f(m.data[i]);
}

// True when the recorded grid can hold the nodes. Each size must be at least one, each spacing
// must be finite and nonzero, and every node's index must lie in [0, size) on every axis. An array
// without nodes passes if the sizes and spacing pass.
bool RecordedGridHoldsNodes(const TMFA& m) {
    const TIVector3D n = m.MCube_size;
    const TPoint3D d = m.MCube_res;
    if (n.x < 1 || n.y < 1 || n.z < 1) return false;
    for (int a = 0; a < 3; ++a)
        if (!(Component(d, a) != 0) || !std::isfinite(Component(d, a))) return false;
    bool inside = true;
    ForEachNode(m, [&](const TMFAelement& e) {
        for (int a = 0; a < 3; ++a) {
            const std::int32_t i = Component(e.indices, a);
            // One node outside is enough to fail. The scan still runs to the end, since the lambda
            // cannot stop ForEachNode.
            if (i < 0 || i >= Component(n, a)) inside = false;
        }
    });
    return inside;
}

// Sizes the grid from the nodes' indices and fits spacing and origin per axis.
IsoGridShape ShapeFromIndices(const TMFA& m) {
    IsoGridShape shape;
    shape.from_indices = true;
    // Starts at -1, so that without valid nodes each axis gets 0 nodes.
    TIVector3D top{-1, -1, -1};
    std::array<double, 3> sum_i{}, sum_p{};
    double count = 0;
    ForEachNode(m, [&](const TMFAelement& e) {
        if (e.indices.x < 0 || e.indices.y < 0 || e.indices.z < 0) return;
        count += 1;
        for (int a = 0; a < 3; ++a) {
            Component(top, a) = std::max(Component(top, a), Component(e.indices, a));
            sum_i[static_cast<std::size_t>(a)] += Component(e.indices, a);
            sum_p[static_cast<std::size_t>(a)] += Component(e.pos, a);
        }
    });
    for (int a = 0; a < 3; ++a) Component(shape.nodes, a) = Component(top, a) + 1;
    // Without valid nodes, there is nothing to fit: unit spacing is used and the position stays at
    // its default.
    if (count == 0) {
        shape.spacing = {1, 1, 1};
        return shape;
    }
    std::array<double, 3> mean_i{}, mean_p{}, var{}, cov{};
    for (std::size_t a = 0; a < 3; ++a) {
        mean_i[a] = sum_i[a] / count;
        mean_p[a] = sum_p[a] / count;
    }
    // Second pass: the spread of the indices and their covariance with the positions, both about
    // the means, per axis.
    ForEachNode(m, [&](const TMFAelement& e) {
        if (e.indices.x < 0 || e.indices.y < 0 || e.indices.z < 0) return;
        for (int a = 0; a < 3; ++a) {
            const auto k = static_cast<std::size_t>(a);
            const double di = Component(e.indices, a) - mean_i[k];
            var[k] += di * di;
            cov[k] += di * (Component(e.pos, a) - mean_p[k]);
        }
    });
    std::array<double, 3> d{};
    std::array<bool, 3> fitted{};
    double fitted_sum = 0;
    int fitted_count = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        // Least-squares slope of position on index. For indices 0, 1, 2 at positions 10, 12, 14,
        // the means are 1 and 12, var = 2, cov = 4, and the slope is 2. A sign of the slope is
        // kept, so a position that falls as the index rises gives a negative spacing.
        const double slope = var[a] > 0 ? cov[a] / var[a] : 0;
        // An axis where every node has the same index (var 0), or whose slope is 0 or not finite,
        // is not fitted.
        fitted[a] = slope != 0 && std::isfinite(slope);
        if (fitted[a]) {
            d[a] = slope;
            fitted_sum += std::fabs(slope);
            ++fitted_count;
        }
    }
    for (int a = 0; a < 3; ++a) {
        const auto k = static_cast<std::size_t>(a);
        if (!fitted[k]) {
            const double recorded = std::fabs(Component(m.MCube_res, a));
            // An unfitted axis takes the recorded spacing's size if it is positive and finite.
            // Otherwise it takes the mean size of the fitted slopes, and failing those, 1.
            d[k] = recorded > 0 && std::isfinite(recorded) ? recorded
                   : fitted_count > 0                      ? fitted_sum / fitted_count
                                                           : 1.0;
        }
        Component(shape.spacing, a) = d[k];
        // Node i lands at d·(i + 2) in the mesh (voxel i + 1, one more for the point's
        // place in the grid), and at origin + d·i in the scene.
        const double origin = mean_p[k] - d[k] * mean_i[k];
        // In the example above, origin = 12 − 2·1 = 10 and position = 10 − 2·2 = 6. Node 0 then
        // sits at 6 + 2·(0 + 2) = 10, as in the scene.
        Component(shape.position, a) = origin - 2 * d[k];
    }
    return shape;
}

// Voxels of the padded grid: one empty layer before and after the nodes on each axis. For example,
// 10 × 10 × 10 nodes give 12³ = 1728. The sum is done in 64 bits, so large sizes do not overflow
// the product.
std::int64_t VoxelCount(const IsoGridShape& s) {
    return (static_cast<std::int64_t>(s.nodes.x) + 2) * (static_cast<std::int64_t>(s.nodes.y) + 2) *
           (static_cast<std::int64_t>(s.nodes.z) + 2);
}

} // namespace

// Uses the recorded size and spacing as they are, unless the settings keyword makes no grid or the
// recorded grid fails to hold the nodes. In those cases the shape is fitted from the indices.
IsoGridShape IsoGridFor(const TMFA& m) {
    if (SettingsSetNoGrid(m.settings) || !RecordedGridHoldsNodes(m)) return ShapeFromIndices(m);
    IsoGridShape shape;
    shape.nodes = m.MCube_size;
    shape.spacing = m.MCube_res;
    // Centred grids: node i sits at (i - (n - 1)/2)·d, i.e. the mesh goes to -(N + 1)·d/2
    // for the N = n + 2 voxels.
    for (int a = 0; a < 3; ++a)
        Component(shape.position, a) =
            -(Component(shape.nodes, a) + 2 + 1) * Component(shape.spacing, a) / 2;
    return shape;
}

// Fills the array's voxel grid for the shape from IsoGridFor and returns that shape. The grid is
// cleared first, so a shape over kMaxIsoVoxels leaves it empty; BuildIsoSurface reads that as its
// signal to stop.
IsoGridShape PrepareIsoGrid(TMFA& m, const IsoSurfaceSettings& settings) {
    const IsoGridShape shape = IsoGridFor(m);
    m.MCubeData = TReal3DArray{};
    if (VoxelCount(shape) > kMaxIsoVoxels) return shape;
    const auto NX = static_cast<std::size_t>(shape.nodes.x) + 2;
    const auto NY = static_cast<std::size_t>(shape.nodes.y) + 2;
    const auto NZ = static_cast<std::size_t>(shape.nodes.z) + 2;
    // Sized z, y, x to match the (z, y, x) order PolygonizeGrid reads. Every layer is then written
    // by the fill below.
    m.MCubeData = TReal3DArray(NZ, NY, NX, kForOverwrite);
    // The data mapping ("use real data": min … max to 0 … 1) and the inversion apply to every
    // voxel: the empty ones get the mapped 0, the nodes their mapped value, as written.
    const double lo = settings.min, hi = settings.max;
    // When min equals max, the span is taken as 1 to avoid dividing by zero. A min above max gives
    // a negative span and still maps min to 0 and max to 1. For example, min 6 and max 2 map 4 to
    // (4 − 6)/(−4) = 0.5.
    const double span = hi - lo == 0 ? 1 : hi - lo;
    // With real data, the value is clamped to the range and scaled. For example, min 2 and max 6
    // map 4 to 0.5 and map 0, clamped to 2, to 0. Inversion then turns x into 1 − x.
    const auto mapped = [&](double x) {
        if (settings.use_real_data)
            x = (std::clamp(x, std::min(lo, hi), std::max(lo, hi)) - lo) / span;
        return settings.invert ? 1 - x : x;
    };
    double* v = m.MCubeData.data();
    const std::size_t layer = NX * NY;
    // Without real data, the empty value is 0 (1 when inverted). With real data, it is 0 mapped
    // like any value, so a range of −2 … 2 gives 0.5.
    const double empty = mapped(0.0);
    // Clears the grid layer by layer, in parallel over z.
    ParallelFor(0, static_cast<std::int64_t>(NZ) - 1, [&](std::int64_t z) {
        std::fill_n(v + static_cast<std::size_t>(z) * layer, layer, empty);
    });
    // Reads every element of _data, not only the nodes ForEachNode visits. Elements outside the
    // shape are skipped, and a later element with the same indices overwrites an earlier one.
    for (const TMFAelement& e : m._data) {
        const TIVector3D i = e.indices;
        if (i.x < 0 || i.y < 0 || i.z < 0 || i.x >= shape.nodes.x || i.y >= shape.nodes.y ||
            i.z >= shape.nodes.z)
            continue;
        // Node (i.x, i.y, i.z) goes one voxel in from the border on each axis. Without real data,
        // every node gets the mapped 1 (0 when inverted).
        m.MCubeData(static_cast<std::size_t>(i.z) + 1, static_cast<std::size_t>(i.y) + 1,
                    static_cast<std::size_t>(i.x) + 1) = mapped(settings.use_real_data ? e.l : 1.0);
    }
    return shape;
}

// Rebuilds the array's mesh from scratch. The mesh is reset and named, and the scene position is
// set before the size check, so an oversized grid leaves an empty mesh at the new position plus a
// message to the host.
void BuildIsoSurface(Workspace& ws, TMFA& m, const IsoSurfaceSettings& settings) {
    const IsoGridShape shape = PrepareIsoGrid(m, settings);
    m.STLData = TSTLData{};
    m.STLData.name = m.name;
    m.Mesh.position = shape.position;
    if (m.MCubeData.empty()) {
        ws.host.AddMessage(m.name + ": iso-surface grid of " + IntToStr(VoxelCount(shape)) +
                           " voxels is too large (at most " + IntToStr(kMaxIsoVoxels) + ")");
        return;
    }
    // A grid whose spacing runs against the scene axes an odd number of times mirrors the
    // mesh; the winding is turned with it so that the normals still face away from the
    // shown nodes.
    int negative = 0;
    // Counts the axes with negative spacing. For spacing (1, −1, 1) the count is 1, odd, so the
    // winding chosen by the user setting is turned.
    for (int a = 0; a < 3; ++a) negative += Component(shape.spacing, a) < 0 ? 1 : 0;
    const bool flip = settings.flip_normals != (negative % 2 == 1);
    m.STLData = PolygonizeGrid(m.MCubeData, shape.spacing, IsoAlgorithmOf(settings.mesher),
                               settings.level, flip);
    // Replaces the "MC-data" name PolygonizeGrid gives with the array's own.
    m.STLData.name = m.name;
    // Smoothing needs triangles to merge. BuildVertexList must run first, since SmoothIsoVertices
    // works on the merged vertex and index lists it fills.
    if (ws.mcube_smooth && m.STLData.count > 0) {
        BuildVertexList(m.STLData, kMeshTolerance, settings.multi_threading);
        SmoothIsoVertices(m.STLData);
    }
}

// Smooths a mesh whose vertices have been merged into a vertex list and an index list. Without a
// vertex list it leaves the mesh unchanged.
void SmoothIsoVertices(TSTLData& mesh) {
    if (mesh.vertexlist.empty()) return;
    SmoothMeshVertices(mesh);
    // Every corner takes its vertex's new position and unit normal sum, so that the
    // per-corner mesh equals the shared one.
    const std::size_t corners = std::min(MeshCorners(mesh), mesh.indexlist.size());
    for (std::size_t i = 0; i < corners; ++i) {
        const TVertexList& v = mesh.vertexlist[mesh.indexlist[i]];
        mesh.vertex[i] = {v.px, v.py, v.pz};
        // The stored normal is renormalised to unit length before it is copied to the corner.
        mesh.Normals[i] = Normalize(TPoint3D{v.nx, v.ny, v.nz});
    }
}

} // namespace orbweave
