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

// Fills `vertexlist` and `indexlist`: corners are taken in order, and each joins the first
// unique vertex (in list order) whose stored (single-precision) position differs from the
// corner's in every coordinate by less than `eps`, adding its normal to the vertex's normal
// sum; a corner that matches none starts a new unique vertex. Candidates are found through
// a grid of cells `eps` wide, so the work grows linearly with the corners. With `parallel`
// the corners' cells are computed on the worker pool; the merge itself stays in corner
// order, so the list never depends on it.
void BuildVertexList(TSTLData& mesh, double eps = kMeshTolerance, bool parallel = false);

// One smoothing pass over the unique vertices (needs the vertex list): each moves to the
// mean of itself and, for every corner merged into it, the unique vertices of that corner's
// two triangle neighbours (each counted once per such corner). All new positions are
// computed from the old ones. Does nothing without a vertex list.
void SmoothMeshVertices(TSTLData& mesh);

} // namespace orbweave
