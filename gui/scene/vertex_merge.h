// Preparing engine triangle meshes for the GPU: corners that share position and normal
// become one indexed vertex, so the renderer shades each of them once per frame.
#pragma once

#include "core/stl_data.h"

#include <cstdint>
#include <vector>

namespace orbweave::gui {

// One vertex of a lit mesh as the renderer stores it.
struct MeshVertex {
    float px, py, pz;
    float nx, ny, nz;
};

// Turns the whole triangles among the corners of `mesh` (MeshCorners) into unique
// vertices and one index per corner, in corner order. Corners are compared after
// conversion to float, with -0 counting as 0. Replaces `vertices` and `indices`; their
// capacity is kept for the next call.
void MergeCorners(const TSTLData& mesh, std::vector<MeshVertex>& vertices,
                  std::vector<std::uint32_t>& indices);

// Texture coordinates (u, v per corner, in corner order) for a mesh made of quads: two
// triangles each that share their first corner and, among their other corners, the
// diagonal (as the additional cube of a conductor is built, in either winding). The
// shared first corner gets (0, 1), the diagonal (1, 0), the first triangle's remaining
// corner (1, 1) and the second triangle's (0, 0), so every quad shows the whole picture.
// Corners of a pair that shares no
// diagonal, and of an unpaired last triangle, get (0, 0).
std::vector<float> QuadTextureCoordinates(const TSTLData& mesh);

} // namespace orbweave::gui
