// Shared vertices of a triangle mesh (TSTLData): coincident corners merged into unique
// vertices, and one smoothing pass over them. STL models,
// iso-surfaces and OBJ export build their shared-vertex lists with these.
#pragma once

#include "core/stl_data.h"

#include <cstddef>

namespace orbweave {

// The geometric tolerance of vertex merging and mesh cutting: the default of the workspace
// setting.
inline constexpr double kMeshTolerance = 1e-6;

// The corners a mesh has: 3·count, less when its corner or normal arrays are shorter.
std::size_t MeshCorners(const TSTLData& mesh);

// The part of a mesh's size (its largest absolute corner coordinate) below which corners
// count as one in any case. Copies of one corner computed along different paths (rotated,
// interpolated, moved) differ by a few units in the last place of a double (2,2e-16 of the
// coordinate); this leaves a wide margin above that, while the cells of the merge grid
// stay numbered exactly (fewer than 2^53 of them along an axis).
inline constexpr double kMeshRelativeTolerance = 1e-13;

// The tolerance BuildVertexList merges `mesh` with: `eps`, or kMeshRelativeTolerance times
// the largest absolute corner coordinate when that is more (non-finite coordinates are
// passed over).
double MergeTolerance(const TSTLData& mesh, double eps);

// Fills `vertexlist` and `indexlist`: corners are taken in order, and each joins the first
// unique vertex (in list order) whose position, the exact (double) position of the corner
// that started it, differs from the corner's in every coordinate by less than the
// tolerance (MergeTolerance(mesh, eps)), adding its normal to the vertex's normal sum; a
// corner that matches none starts a new unique vertex. The vertex stores its position in
// single precision. Candidates are found through a grid of cells as wide as the tolerance,
// so the work grows linearly with the corners. With `parallel` the corners' cells are
// computed on the worker pool; the merge itself stays in corner order, so the list never
// depends on it.
void BuildVertexList(TSTLData& mesh, double eps = kMeshTolerance, bool parallel = false);

// One smoothing pass over the unique vertices (needs the vertex list): each moves to the
// mean of itself and, for every corner merged into it, the unique vertices of that corner's
// two triangle neighbours (each counted once per such corner). All new positions are
// computed from the old ones. Does nothing without a vertex list.
void SmoothMeshVertices(TSTLData& mesh);

} // namespace orbweave
