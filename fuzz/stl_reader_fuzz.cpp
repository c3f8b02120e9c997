// Feeds arbitrary bytes as an STL file: read from a file (binary input through the read
// buffer) and from memory, with both corner orders, then normalized, merged into shared
// vertices, smoothed and cut into outlines. Besides not crashing: both readers agree, the
// corner and normal arrays hold three entries per triangle, a binary file holds as many
// triangles as its head says, and every merged corner lies within the tolerance of its
// vertex.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "geometry/mesh_particles.h"
#include "geometry/mesh_tools.h"
#include "geometry/stl_models.h"
#include "geometry/stl_reader.h"
#include "model/workspace.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Merging compares every corner with every vertex found so far; larger meshes are read
// but not merged, so one input stays fast.
constexpr std::size_t kMergedCorners = 3000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orbweave;
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::string path = fuzz::PutScratchFile("input.stl", bytes);
    for (const bool keep : {false, true}) {
        TSTLData from_file, from_memory;
        const bool file_ok = fuzz::Guarded([&] { ReadSTLFile(from_file, path, keep); });
        const bool memory_ok =
            fuzz::Guarded([&] { ReadSTLBytes(from_memory, bytes, keep, "input"); });
        if (file_ok != memory_ok) Finding("the file and the memory reader disagree on success");
        if (!file_ok) continue;
        if (from_file.vertex != from_memory.vertex || from_file.Normals != from_memory.Normals ||
            from_file.count != from_memory.count || from_file.name != from_memory.name)
            Finding("the file and the memory reader read different meshes");
        TSTLData& m = from_file;
        if (m.vertex.size() != 3 * std::size_t{m.count} || m.Normals.size() != m.vertex.size())
            Finding("corner or normal count is not three per triangle");
        std::uint32_t head = 0;
        if (size >= 84)
            for (int i = 3; i >= 0; --i) head = (head << 8) | data[80 + i];
        const bool binary_size = size >= 84 && 84 + 50 * std::uint64_t{head} == size;
        const bool ascii = !binary_size && size >= 5 && std::memcmp(data, "solid", 5) == 0;
        if (!ascii && head != m.count) Finding("binary triangle count differs from the head");
        if (keep) continue;

        NormalizeSTL(m, 1);
        if (m.vertex.size() <= kMergedCorners) {
            BuildVertexList(m);
            const double tolerance = MergeTolerance(m, kMeshTolerance);
            std::size_t merged = 0;
            for (std::size_t j = 0; j < m.vertexlist.size(); ++j) {
                const TVertexList& v = m.vertexlist[j];
                merged += v.indices.size();
                // Every corner lies within the tolerance of the corner that started its vertex.
                const TPoint3D& first = m.vertex[v.indices.front()];
                for (const std::uint32_t c : v.indices) {
                    if (m.indexlist[c] != j) Finding("index list and vertex list disagree");
                    const TPoint3D& p = m.vertex[c];
                    if (std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z) &&
                        (std::abs(first.X - p.X) >= tolerance ||
                         std::abs(first.Y - p.Y) >= tolerance ||
                         std::abs(first.Z - p.Z) >= tolerance))
                        Finding("a corner was merged into a vertex farther than the tolerance");
                }
            }
            if (merged != m.vertex.size()) Finding("not every corner is in one vertex");
            SmoothMeshVertices(m);
            SceneMeshData scene;
            BuildSceneMesh(m, scene, true, {0, 0, 0});
            for (const std::uint32_t i : scene.indices)
                if (i >= scene.vertices.size()) Finding("scene index beyond its vertices");

            const TIntersecData outlines = ChainSegments(CutMeshByPlane(m, {0, 0, 0}, {0, 0, 1}));
            const PlaneOutlines plane = ProjectToPlane(outlines, {0, 0, 0}, {0, 0, 1});
            (void)InsideOutlines(plane.outlines, 0.1, 0.1);

            // The whole conversion on a small grid, through the workspace.
            RecordingHost host;
            Workspace ws(host);
            ws.folders.project = fuzz::ScratchFolder();
            int model = -1;
            fuzz::Guarded([&] { model = LoadSTLModel(ws, "input.stl", -1, true); });
            if (model == 0) {
                ws.stls[0]._gen_cx = ws.stls[0]._gen_cy = ws.stls[0]._gen_cz = 2;
                ws.stls[0]._gen_dx = ws.stls[0]._gen_dy = ws.stls[0]._gen_dz = 0.25;
                STLVoxelGrid grid;
                fuzz::Guarded([&] { GenerateParticlesFromSTL(ws, 0, -1, grid); });
            }
        }
    }
    return 0;
}
