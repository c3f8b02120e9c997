/*
 * Computes bounding boxes, normalizes size and position, and builds scene-mesh buffers for
 * TSTLData. NormalizeSTL uses MeshBounds for its centre and extent. BuildSceneMesh either copies
 * the shared vertex list together with its index list, or emits one vertex per corner with
 * identity indices, shifting positions by an offset in both cases.
 */
#include "geometry/mesh_tools.h"

#include <algorithm>

namespace orbweave {

void MeshBounds(const TSTLData& mesh, TPoint3D& least, TPoint3D& largest) {
    least = largest = TPoint3D{};
    if (mesh.vertex.empty()) return;
    // Seeding from the first corner keeps (0,0,0) out of the result unless a corner lies there.
    least = largest = mesh.vertex[0];
    for (const TPoint3D& p : mesh.vertex) {
        least = {std::min(least.X, p.X), std::min(least.Y, p.Y), std::min(least.Z, p.Z)};
        largest = {std::max(largest.X, p.X), std::max(largest.Y, p.Y), std::max(largest.Z, p.Z)};
    }
}

void NormalizeSTL(TSTLData& mesh, double size) {
    if (mesh.vertex.empty()) return;
    TPoint3D least, largest;
    MeshBounds(mesh, least, largest);
    const TPoint3D c = (least + largest) * 0.5;
    const double extent = std::max({largest.X - least.X, largest.Y - least.Y, largest.Z - least.Z});
    // Example: x spans 0 … 10 and is the largest extent, with size 2, so f = 0.2 and the centre is
    // 5. The corner at x = 10 moves to 1.
    const double f = extent > 0 ? size / extent : 1;
    for (TPoint3D& p : mesh.vertex) p = (p - c) * f;
}

void BuildSceneMesh(const TSTLData& mesh, SceneMeshData& out, bool useSharedVertices,
                    const TPoint3D& offset) {
    out.vertices.clear();
    out.indices.clear();
    // On the shared path the offset is rounded to float once and added in float. The per-corner
    // path adds it in double and converts afterwards.
    const auto fx = static_cast<float>(offset.X), fy = static_cast<float>(offset.Y),
               fz = static_cast<float>(offset.Z);
    if (useSharedVertices && !mesh.vertexlist.empty()) {
        out.vertices.reserve(mesh.vertexlist.size());
        for (const TVertexList& v : mesh.vertexlist)
            out.vertices.push_back({v.px + fx, v.py + fy, v.pz + fz, v.nx, v.ny, v.nz});
        out.indices = mesh.indexlist;
        return;
    }
    const std::size_t corners = MeshCorners(mesh);
    out.vertices.reserve(corners);
    out.indices.reserve(corners);
    for (std::size_t i = 0; i < corners; ++i) {
        const TPoint3D p = mesh.vertex[i] + offset;
        const TPoint3D& n = mesh.Normals[i];
        out.vertices.push_back({static_cast<float>(p.X), static_cast<float>(p.Y),
                                static_cast<float>(p.Z), static_cast<float>(n.X),
                                static_cast<float>(n.Y), static_cast<float>(n.Z)});
        out.indices.push_back(static_cast<std::uint32_t>(i));
    }
}

} // namespace orbweave
