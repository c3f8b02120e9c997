/*
 * Turns a TSTLData corner list into indexed vertex data, and gives quad meshes texture
 * coordinates. MergeCorners converts each corner's position and normal to floats and keys them by
 * their exact bit patterns in a hash map. Each new key gets the next vertex index, so equal
 * corners share one vertex. QuadTextureCoordinates walks the triangles in pairs and maps each pair
 * that shares its first corner and one further corner onto the unit square.
 */
#include "gui/scene/vertex_merge.h"

#include "core/mesh_vertices.h"

#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

namespace orbweave::gui {

namespace {

// The six floats of a vertex as bit patterns (-0 folded into 0), for exact comparison.
struct CornerKey {
    // Position words, then normal words, in MeshVertex order.
    std::array<std::uint32_t, 6> bits;
    bool operator==(const CornerKey&) const = default;
};

struct CornerKeyHash {
    std::size_t operator()(const CornerKey& k) const {
        // FNV-style mixing of the six words, with a final shift-xor that carries high bits into
        // the low bits a bucket index uses.
        std::uint64_t h = 1469598103934665603ull;
        for (const std::uint32_t b : k.bits) {
            h ^= b;
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

std::uint32_t Bits(float f) {
    // Comparison is exact, so without this -0 and +0 would give different keys and split one
    // vertex into two.
    if (f == 0) f = 0; // -0 → +0
    return std::bit_cast<std::uint32_t>(f);
}

float F(double v) {
    return static_cast<float>(v);
}

} // namespace

void MergeCorners(const TSTLData& mesh, std::vector<MeshVertex>& vertices,
                  std::vector<std::uint32_t>& indices) {
    vertices.clear();
    indices.clear();
    const std::size_t corners = MeshCorners(mesh);
    // A trailing partial triangle is dropped; for example, 10 corners leave 9 used.
    const std::size_t used = corners - corners % 3;
    indices.reserve(used);
    std::unordered_map<CornerKey, std::uint32_t, CornerKeyHash> seen;
    seen.reserve(used / 2 + 1);
    for (std::size_t k = 0; k < used; ++k) {
        const TPoint3D& p = mesh.vertex[k];
        const TPoint3D& n = mesh.Normals[k];
        const MeshVertex v{F(p.X), F(p.Y), F(p.Z), F(n.X), F(n.Y), F(n.Z)};
        const CornerKey key{
            {Bits(v.px), Bits(v.py), Bits(v.pz), Bits(v.nx), Bits(v.ny), Bits(v.nz)}};
        // try_emplace keeps the first index for a key, so a repeated corner reuses it; for
        // example, corners A, B, A give vertices A, B and indices 0, 1, 0.
        const auto [it, added] = seen.try_emplace(key, static_cast<std::uint32_t>(vertices.size()));
        if (added) vertices.push_back(v);
        indices.push_back(it->second);
    }
}

std::vector<float> QuadTextureCoordinates(const TSTLData& mesh) {
    // Bounded by both count and the stored corners, so the loop never reads past the vertex array.
    const std::size_t triangles = std::min<std::size_t>(mesh.count, mesh.vertex.size() / 3);
    std::vector<float> uv(triangles * 6, 0.0f);
    const auto set = [&uv](std::size_t corner, float u, float v) {
        uv[2 * corner] = u;
        uv[2 * corner + 1] = v;
    };
    for (std::size_t t = 0; t + 1 < triangles; t += 2) {
        const std::size_t a = 3 * t, b = 3 * (t + 1);
        const std::array<TPoint3D, 3> A = {mesh.vertex[a], mesh.vertex[a + 1], mesh.vertex[a + 2]};
        const std::array<TPoint3D, 3> B = {mesh.vertex[b], mesh.vertex[b + 1], mesh.vertex[b + 2]};
        if (!(A[0] == B[0])) continue;
        // The diagonal: the corner (besides the first) both triangles have.
        int da = -1, db = -1;
        // The search stops at the first match, so when both corners 1 and 2 of A match, corner 1
        // is the diagonal.
        for (int i = 1; i <= 2 && da < 0; ++i)
            for (int j = 1; j <= 2; ++j)
                if (A[static_cast<std::size_t>(i)] == B[static_cast<std::size_t>(j)]) {
                    da = i;
                    db = j;
                    break;
                }
        // A pair without a shared diagonal keeps (0, 0), and the loop still advances by two.
        if (da < 0) continue;
        set(a, 0, 1);
        set(b, 0, 1);
        set(a + static_cast<std::size_t>(da), 1, 0);
        set(b + static_cast<std::size_t>(db), 1, 0);
        set(a + static_cast<std::size_t>(3 - da), 1, 1);
        set(b + static_cast<std::size_t>(3 - db), 0, 0);
    }
    return uv;
}

} // namespace orbweave::gui
