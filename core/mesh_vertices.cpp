#include "core/mesh_vertices.h"

#include "core/worker_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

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

bool Matches(const TPoint3D& v, const TPoint3D& p, double eps) {
    return std::abs(v.X - p.X) < eps && std::abs(v.Y - p.Y) < eps && std::abs(v.Z - p.Z) < eps;
}

void Merge(TVertexList& v, const TSTLData& mesh, std::size_t corner) {
    const TPoint3D& n = mesh.Normals[corner];
    v.indices.push_back(static_cast<std::uint32_t>(corner));
    v.nx += static_cast<float>(n.X), v.ny += static_cast<float>(n.Y),
        v.nz += static_cast<float>(n.Z);
}

// A cell of the merge grid: a position divided by the tolerance, floored.
struct CellKey {
    double x, y, z;
    bool operator==(const CellKey&) const = default;
};
struct CellHash {
    std::size_t operator()(const CellKey& k) const {
        std::uint64_t h = std::bit_cast<std::uint64_t>(k.x + 0.0);
        h = h * 0x9E3779B97F4A7C15ULL ^ std::bit_cast<std::uint64_t>(k.y + 0.0);
        h = h * 0x9E3779B97F4A7C15ULL ^ std::bit_cast<std::uint64_t>(k.z + 0.0);
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

CellKey CellOf(double x, double y, double z, double eps) {
    return {std::floor(x / eps), std::floor(y / eps), std::floor(z / eps)};
}

} // namespace

double MergeTolerance(const TSTLData& mesh, double eps) {
    const std::size_t corners = MeshCorners(mesh);
    double scale = 0;
    for (std::size_t i = 0; i < corners; ++i) {
        const TPoint3D& p = mesh.vertex[i];
        for (const double c : {p.X, p.Y, p.Z})
            if (std::isfinite(c)) scale = std::max(scale, std::abs(c));
    }
    return std::max(eps, kMeshRelativeTolerance * scale);
}

std::size_t MeshCorners(const TSTLData& mesh) {
    return std::min({std::size_t{mesh.count} * 3, mesh.vertex.size(), mesh.Normals.size()});
}

void BuildVertexList(TSTLData& mesh, double eps, bool parallel) {
    const std::size_t corners = MeshCorners(mesh);
    mesh.vertexlist.clear();
    mesh.indexlist.assign(corners, 0);
    if (corners == 0) return;
    // Without a usable tolerance nothing matches: every corner is a vertex of its own.
    const bool merge = eps > 0 && std::isfinite(eps);
    if (merge) eps = MergeTolerance(mesh, eps);
    std::vector<CellKey> cells(merge ? corners : 0);
    if (merge) {
        auto prepare = [&](std::int64_t begin, std::int64_t end) {
            for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
                const TPoint3D& p = mesh.vertex[i];
                cells[i] = CellOf(p.X, p.Y, p.Z, eps);
            }
        };
        if (parallel)
            ParallelForBlocks(0, static_cast<std::int64_t>(corners) - 1, 4096, prepare);
        else
            prepare(0, static_cast<std::int64_t>(corners));
    }
    // A vertex within eps of a corner lies in the corner's cell or a neighbouring one.
    // Unique vertices per cell, chained: head[cell] is the latest, next[j] the one before.
    // Corners are compared with the exact (double) position of the corner that started each
    // vertex, not with its stored single-precision copy: away from the origin the rounding
    // to single precision alone is larger than the tolerance.
    std::unordered_map<CellKey, std::uint32_t, CellHash> head;
    std::vector<std::uint32_t> next;
    std::vector<TPoint3D> exact;
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i < corners; ++i) {
        const TPoint3D& p = mesh.vertex[i];
        // A corner off to infinity (a placement scaled by 1E308) matches nothing and joins
        // no cell: in one shared cell such corners would be compared with each other, one
        // by one, for ever longer.
        const bool finite = std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
        std::uint32_t found = kNone;
        if (merge && finite) {
            const CellKey& c = cells[i];
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const auto it = head.find({c.x + dx, c.y + dy, c.z + dz});
                        if (it == head.end()) continue;
                        for (std::uint32_t j = it->second; j != kNone; j = next[j])
                            if (j < found && Matches(exact[j], p, eps)) found = j;
                    }
        }
        if (found == kNone) {
            found = static_cast<std::uint32_t>(mesh.vertexlist.size());
            mesh.vertexlist.push_back(NewVertex(mesh, i));
            if (merge) {
                exact.push_back(p);
                next.push_back(kNone);
                if (finite) {
                    auto [it, inserted] = head.try_emplace(cells[i], found);
                    if (!inserted) next.back() = it->second;
                    it->second = found;
                }
            }
        } else {
            Merge(mesh.vertexlist[found], mesh, i);
        }
        mesh.indexlist[i] = found;
    }
    mesh.vertexlist.shrink_to_fit();
}

void SmoothMeshVertices(TSTLData& mesh) {
    const std::size_t corners = std::min(MeshCorners(mesh), mesh.indexlist.size());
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

} // namespace orbweave
