// Utilities of the triangle-mesh record TSTLData: normalizing, merging coincident corners
// into shared vertices (sequentially or in parallel), one smoothing pass, and the vertex
// and index data a scene mesh is filled from.
#pragma once

#include "core/stl_data.h"
#include "core/vector3d.h"

#include <cstdint>
#include <vector>

namespace orbweave {

// The geometric tolerance of vertex merging and mesh cutting: the default of the workspace
// setting.
inline constexpr double kMeshTolerance = 1e-6;

// Centres the corners on the origin (the middle of their bounding box) and scales them so
// that the largest extent becomes `size`. Normals are unchanged. An empty mesh, or one whose
// corners all coincide, is only centred.
void NormalizeSTL(TSTLData& mesh, double size);

// Fills `vertexlist` and `indexlist`: corners are taken in order, and each joins the first
// unique vertex (in list order) whose stored (single-precision) position differs from the
// corner's in every coordinate by less than `eps`, adding its normal to the vertex's normal
// sum; a corner that matches none starts a new unique vertex.
void BuildVertexList(TSTLData& mesh, double eps = kMeshTolerance);

// The same on the shared worker pool: corners 1 … 3·count − 1 in parallel tasks, merging
// into a vertex and appending a vertex under one lock. Every corner joins a vertex within
// `eps` of it, the first such vertex of the list at the time it looks; the order of the
// unique vertices depends on the timing of the tasks.
void STLVertexList_new_MT(TSTLData& mesh, double eps = kMeshTolerance);

// One smoothing pass over the unique vertices (needs the vertex list): each moves to the
// mean of itself and, for every corner merged into it, the unique vertices of that corner's
// two triangle neighbours (each counted once per such corner). All new positions are
// computed from the old ones. Does nothing without a vertex list.
void SmoothMeshVertices(TSTLData& mesh);

// One vertex of a scene mesh.
struct SceneMeshVertex {
    float px = 0, py = 0, pz = 0;
    float nx = 0, ny = 0, nz = 0;
};

// What a scene mesh is filled with.
struct SceneMeshData {
    std::vector<SceneMeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// With `useSharedVertices` and a vertex list: one vertex per unique vertex (position +
// offset, normal = the vertex's normal sum) and `indexlist` as the indices. Otherwise one
// vertex per corner (position + offset, its normal) with index i for corner i.
void BuildSceneMesh(const TSTLData& mesh, SceneMeshData& out, bool useSharedVertices,
                    const TPoint3D& offset);

// The least and largest corner coordinates; both (0, 0, 0) for an empty mesh.
void MeshBounds(const TSTLData& mesh, TPoint3D& least, TPoint3D& largest);

} // namespace orbweave
