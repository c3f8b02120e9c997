// The sample-set record: points in space with the flux density at each point and, per
// point, the unit-current field of every conductor. A field-arrow array is one; a slice
// and a particle ensemble each carry one for their pixels and particles. The operations
// on it are in field/mfa.h.
#pragma once

#include "core/arrays.h"
#include "core/line_list.h"
#include "core/matrix3d.h"
#include "core/stl_data.h"
#include "core/vector3d.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

// One sample point.
struct TMFAelement {
    TPoint3D pos;       // position in mm (scene coordinates)
    TPoint3D dir;       // flux density B at pos in µT
    double t = 0;       // a scalar for displays
    double l = 0;       // display list: the length that goes with a unit direction
    TPoint3D lastdir;   // dir of the previous computation
    TIVector3D indices; // grid node indices; (i, 0, 0) for point lists
};
using TMFAElement_Type = std::vector<TMFAelement>;

// The scene mesh of an array as the 3D view sees it: whether it exists yet, whether it is
// shown, its placement, and a revision that changes whenever STLData was rebuilt (the view
// uploads the triangles again only then). Its opacity is the material's.
struct TMFAMesh {
    bool exists = false;
    bool visible = false;
    bool pickable = false;
    bool depth_write = true;
    TPoint3D position;
    std::uint64_t revision = 0;
};

// Display modes (vis_mode).
enum MFADisplayMode : std::int32_t {
    kMFAVector = 0,
    kMFABelowThreshold = 1,
    kMFAAboveThreshold = 2,
    kMFAUnitVector = 3,
    kMFACustom = 4,
    kMFABelowThresholdHold = 5,
    kMFAAboveThresholdHold = 6,
    kMFARotation = 7,
};

// Display kinds (use3Dmodel).
enum MFADisplayKind : std::uint8_t {
    kMFALines = 0,
    kMFACones = 1,
    kMFAArrows = 2,
    kMFAFieldLines = 3,
};

struct TMFA {
    std::string name;
    bool isVisible = true;
    bool autoupdate = false;
    // Positions or conductors changed: the per-conductor fields must be rebuilt.
    bool changed = true;
    bool changed3D = false;
    std::string settings;
    std::int32_t mnp_index = -1;    // -1, or the particle ensemble the array follows
    std::int32_t mnp_index_vis = 0; // component selection of an ensemble-bound array, 0 … 6
    TMFAElement_Type data;

    // The display list: the entries currently shown in 3D (unit direction in dir, length
    // in l), the kept entries of the hold modes, or the field-line segments.
    TMFAElement_Type _data;
    // Rotation mode: running mean of the field per element, the accumulated magnitude
    // change of the whole array and the number of frames accumulated.
    TPoint1DArray _data2;
    double _W = 0;
    std::int32_t _dummy = 0;

    // 0 plain; 1, 2, 3 groups of seven points showing dB/dx, dB/dy, dB/dz; 4 their sum.
    std::uint8_t gradientview = 0;
    double scale = 0.001;      // mm of drawn vector per µT
    std::int32_t vis_mode = 0; // MFADisplayMode
    double vis_threshold = 0;  // µT, for the threshold and rotation modes
    std::uint32_t color = 0xFF00008B;
    std::uint8_t use3Dmodel = 2; // MFADisplayKind

    // The triangle mesh of cones, arrows or the iso-surface: its scene state, material and
    // triangles. `Mesh.exists` stays false until the first 3D rebuild.
    TMFAMesh Mesh;
    MeshMaterial MatSource;
    TSTLData STLData;
    double Mesh_diameter = 0.5; // cone base radius, arrow head radius (mm)
    double Mesh_Opacity = 1.0;

    bool MCube = false;     // show an iso-surface instead of cones or arrows
    TIVector3D MCube_size;  // grid node counts of the generating settings
    TPoint3D MCube_res;     // grid spacing in mm
    TReal3DArray MCubeData; // voxel values of the iso-surface

    // The per-conductor unit-current fields (µT per A) of every point, one block of
    // data.size() rows by cond_count columns: row i holds point i's field of each
    // conductor in list order, (0, 0, 0) for conductors not in use. Empty until first
    // computed; one block rather than a list per point, so a rebuild for an unchanged
    // number of conductors allocates nothing.
    std::vector<TPoint3D> cond_inf;
    std::size_t cond_count = 0;
};

// Point i's row of the per-conductor fields.
inline std::span<const TPoint3D> CondInf(const TMFA& set, std::size_t i) {
    return {set.cond_inf.data() + i * set.cond_count, set.cond_count};
}

} // namespace orbweave
