// Coloured line segments as the engine hands them to the 3D view.
#pragma once

#include "core/vector3d.h"

#include <cstdint>
#include <vector>

namespace orbweave {

// Segment k runs from vertices[2k] to vertices[2k+1] in colours[k] (ARGB).
struct LineList {
    std::vector<TPoint3D> vertices;
    std::vector<std::uint32_t> colours;

    void Clear() {
        vertices.clear();
        colours.clear();
    }
    std::size_t SegmentCount() const { return colours.size(); }
    void Add(const TPoint3D& a, const TPoint3D& b, std::uint32_t colour) {
        vertices.push_back(a);
        vertices.push_back(b);
        colours.push_back(colour);
    }
};

// Light material of a mesh: ambient, diffuse and specular colours (ARGB), shininess and
// opacity 0 … 1.
struct MeshMaterial {
    std::uint32_t ambient = 0xFFFFFFFF;
    std::uint32_t diffuse = 0xFFFFFFFF;
    std::uint32_t specular = 0xFFFFFFFF;
    double shininess = 1000;
    double opacity = 1;
};

} // namespace orbweave
