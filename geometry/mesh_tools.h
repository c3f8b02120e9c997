// Utilities of the triangle-mesh record TSTLData: normalizing, the bounds, and the vertex
// and index data a scene mesh is filled from (the shared vertices: core/mesh_vertices.h).
#pragma once

#include "core/mesh_vertices.h"
#include "core/stl_data.h"
#include "core/vector3d.h"

#include <cstdint>
#include <vector>

namespace orbweave {

// Centres the corners on the origin (the middle of their bounding box) and scales them so
// that the largest extent becomes `size`. Normals are unchanged. An empty mesh, or one whose
// corners all coincide, is only centred.
void NormalizeSTL(TSTLData& mesh, double size);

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
