#include "geometry/mesh_tools.h"

#include "core/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace orbweave {

namespace {

TVertexList NewVertex(const TSTLData& mesh, std::size_t corner) {
    TVertexList v;
    const TPoint3D& p = mesh.vertex[corner];
    const TPoint3D& n = mesh.Normals[corner];
    v.px = static_cast<float>(p.X), v.py = static_cast<float>(p.Y), v.pz = static_cast<float>(p.Z);
    v.nx = static_cast<float>(n.X), v.ny = static_cast<float>(n.Y), v.nz = static_cast<float>(n.Z);
    v.indices.push_back(static_cast<std::uint32_t>(corner));
    return v;
}

bool Matches(const TVertexList& v, const TPoint3D& p, double eps) {
    return std::abs(v.px - p.X) < eps && std::abs(v.py - p.Y) < eps && std::abs(v.pz - p.Z) < eps;
}

void Merge(TVertexList& v, const TSTLData& mesh, std::size_t corner) {
    const TPoint3D& n = mesh.Normals[corner];
    v.indices.push_back(static_cast<std::uint32_t>(corner));
    v.nx += static_cast<float>(n.X), v.ny += static_cast<float>(n.Y), v.nz += static_cast<float>(n.Z);
}

std::size_t Corners(const TSTLData& mesh) {
    return std::min({std::size_t{mesh.count} * 3, mesh.vertex.size(), mesh.Normals.size()});
}

} // namespace

void MeshBounds(const TSTLData& mesh, TPoint3D& least, TPoint3D& largest) {
    least = largest = TPoint3D{};
    if (mesh.vertex.empty()) return;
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
    const double extent =
        std::max({largest.X - least.X, largest.Y - least.Y, largest.Z - least.Z});
    const double f = extent > 0 ? size / extent : 1;
    for (TPoint3D& p : mesh.vertex) p = (p - c) * f;
}

void BuildVertexList(TSTLData& mesh, double eps) {
    const std::size_t corners = Corners(mesh);
    mesh.vertexlist.clear();
    mesh.indexlist.assign(corners, 0);
    if (corners == 0) return;
    mesh.vertexlist.push_back(NewVertex(mesh, 0));
    for (std::size_t i = 1; i < corners; ++i) {
        const TPoint3D& p = mesh.vertex[i];
        std::size_t j = 0;
        while (j < mesh.vertexlist.size() && !Matches(mesh.vertexlist[j], p, eps)) ++j;
        if (j < mesh.vertexlist.size()) {
            Merge(mesh.vertexlist[j], mesh, i);
        } else {
            mesh.vertexlist.push_back(NewVertex(mesh, i));
        }
        mesh.indexlist[i] = static_cast<std::uint32_t>(j);
    }
    mesh.vertexlist.shrink_to_fit();
}

void STLVertexList_new_MT(TSTLData& mesh, double eps) {
    const std::size_t corners = Corners(mesh);
    mesh.vertexlist.clear();
    mesh.indexlist.assign(corners, 0);
    if (corners == 0) return;
    // Room for every corner, so appending never moves the vertices a task is reading.
    // Vertices below `published` are complete and their positions never change; a task
    // scans them without the lock and takes the lock only to look at the newer ones and
    // to merge or append.
    mesh.vertexlist.reserve(corners);
    mesh.vertexlist.push_back(NewVertex(mesh, 0));
    std::atomic<std::size_t> published{1};
    std::mutex lock;
    TVertexList* list = mesh.vertexlist.data();
    ParallelForBlocks(1, static_cast<std::int64_t>(corners) - 1, 256,
                      [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t c = begin; c < end; ++c) {
            const std::size_t i = static_cast<std::size_t>(c);
            const TPoint3D& p = mesh.vertex[i];
            const std::size_t seen = published.load(std::memory_order_acquire);
            std::size_t j = 0;
            while (j < seen && !Matches(list[j], p, eps)) ++j;
            std::lock_guard<std::mutex> guard(lock);
            if (j == seen) {
                const std::size_t now = mesh.vertexlist.size();
                while (j < now && !Matches(list[j], p, eps)) ++j;
            }
            if (j < mesh.vertexlist.size()) {
                Merge(list[j], mesh, i);
            } else {
                mesh.vertexlist.push_back(NewVertex(mesh, i));
                published.store(mesh.vertexlist.size(), std::memory_order_release);
            }
            mesh.indexlist[i] = static_cast<std::uint32_t>(j);
        }
    });
    mesh.vertexlist.shrink_to_fit();
}

void SmoothMeshVertices(TSTLData& mesh) {
    const std::size_t corners = std::min(Corners(mesh), mesh.indexlist.size());
    if (mesh.vertexlist.empty()) return;
    std::vector<TPoint3D> moved(mesh.vertexlist.size());
    const auto at = [&](std::size_t corner) {
        const TVertexList& v = mesh.vertexlist[mesh.indexlist[corner]];
        return TPoint3D{v.px, v.py, v.pz};
    };
    for (std::size_t k = 0; k < mesh.vertexlist.size(); ++k) {
        const TVertexList& v = mesh.vertexlist[k];
        TPoint3D sum{v.px, v.py, v.pz};
        double weight = 1;
        for (const std::uint32_t corner : v.indices) {
            if (corner >= corners) continue;
            const std::size_t first = corner - corner % 3;
            for (std::size_t other = first; other < first + 3; ++other) {
                if (other == corner || other >= corners) continue;
                sum += at(other);
                weight += 1;
            }
        }
        moved[k] = sum / weight;
    }
    for (std::size_t k = 0; k < moved.size(); ++k) {
        TVertexList& v = mesh.vertexlist[k];
        v.px = static_cast<float>(moved[k].X);
        v.py = static_cast<float>(moved[k].Y);
        v.pz = static_cast<float>(moved[k].Z);
    }
}

void BuildSceneMesh(const TSTLData& mesh, SceneMeshData& out, bool useSharedVertices,
                    const TPoint3D& offset) {
    out.vertices.clear();
    out.indices.clear();
    const auto fx = static_cast<float>(offset.X), fy = static_cast<float>(offset.Y),
               fz = static_cast<float>(offset.Z);
    if (useSharedVertices && !mesh.vertexlist.empty()) {
        out.vertices.reserve(mesh.vertexlist.size());
        for (const TVertexList& v : mesh.vertexlist)
            out.vertices.push_back({v.px + fx, v.py + fy, v.pz + fz, v.nx, v.ny, v.nz});
        out.indices = mesh.indexlist;
        return;
    }
    const std::size_t corners = Corners(mesh);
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
