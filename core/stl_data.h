// Triangle meshes: the record shared by conductor tubes, field arrows, iso-surfaces,
// STL models and OBJ export.
#pragma once

#include "core/vector3d.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

// One unique vertex after merging coincident corners.
struct TVertexList {
    float px = 0, py = 0, pz = 0;
    std::vector<std::uint32_t> indices; // the corners merged into it
    float nx = 0, ny = 0, nz = 0;       // sum of the merged corners' normals
};

// A triangle mesh: triangle k has its corners at vertex[3k], vertex[3k+1], vertex[3k+2],
// each corner with its own normal.
struct TSTLData {
    std::string name;
    std::uint32_t count = 0; // number of triangles
    std::vector<TPoint3D> vertex;
    std::vector<TPoint3D> Normals;
    std::vector<TVertexList> vertexlist;  // empty until built
    std::vector<std::uint32_t> indexlist; // per corner, its unique vertex
};

} // namespace orbweave
