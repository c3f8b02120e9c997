// The STL model: a triangle mesh read from a file and placed in the scene.
#pragma once

#include "core/stl_data.h"
#include "core/vector3d.h"

#include <cstdint>
#include <string>

namespace orbweave {

struct TSTLlist {
    std::string name;

    // The model's file, placement and particle-generator settings as the project file
    // stores them, with the values a freshly loaded model gets. Kept here so that a
    // project saves every model of the list; the triangles come with the STL reader.
    std::string filename;             // file name without folder
    double _rx = 0, _ry = 0, _rz = 0; // rotation about x, y, z in radians
    double _tx = 0, _ty = 0, _tz = 0; // translation in mm
    double _scale = 1;                // uniform scale of the scene mesh
    double _opacity = 0.5;            // 0 … 1
    std::int32_t _dir = 1;            // 1, or -1 for flipped normals
    bool _visible = true;
    std::uint32_t _color = 0xFF0000FF;                  // ARGB ambient colour
    std::int32_t _gen_cx = 5, _gen_cy = 5, _gen_cz = 5; // generator: half counts
    double _gen_dx = 0.5, _gen_dy = 0.5, _gen_dz = 0.5; // generator: spacings in mm
    TPoint3D _gen_dir{0, 0, 1};                         // generator: slicing direction
    bool _gen_invert = false;            // generator: take the points outside the mesh
    std::int32_t _gen_type = 0;          // generator: 0 "cuboid", 1 "tube  (2 vars)"
    double _gen_par1 = 0, _gen_par2 = 0; // generator: tube semi-axes in grid steps

    // The triangles as read (and normalized, if asked), and the placed copy that is shown
    // and cut into particle grids. The placed copy is rebuilt from the original on every
    // placement change, so placements never accumulate.
    TSTLData _STLData_orig;
    TSTLData _STLData;
    // Counts the rebuilds of _STLData, so the 3D view uploads the mesh again only when it
    // changed; colour, opacity, visibility and scale are read at every frame.
    std::uint64_t revision = 0;
};

} // namespace orbweave
