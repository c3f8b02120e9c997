// The display of field-arrow arrays as engine data: line batches for the 1D lines and field
// lines, and the triangle meshes of 3D cones and arrows, rebuilt only when an update has
// set `changed3D`. The 3D view hands these to the renderer unchanged.
#pragma once

#include "core/stl_data.h"
#include "core/vector3d.h"
#include "field/mfa.h"
#include "visual/iso_surface.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orbweave {

struct Workspace;

// Display settings shared by all arrays.
struct MFADisplaySettings {
    std::int32_t mlines = 100;      // "mlines": steps of a traced field line, 1 … 10000
    bool calc_mt = false;           // "calc mt": trace with the points spread over the pool
    std::int32_t fieldline_cap = 5; // longest field (µT) a tracer steps with; 0 = no cap
    // Iso level, mesher, data mapping and winding of the iso-surfaces of arrays whose
    // "Marching Cube" option is on.
    IsoSurfaceSettings iso;
    // Builds the iso-surface of such an array from its display list into its STLData (and
    // sets the mesh position) in place of BuildIsoSurface with `iso`, when set.
    std::function<void(Workspace&, TMFA&)> iso_surface;
};

// One draw call of lines: vertex 2j and 2j + 1 form line j, the index buffer lists the
// vertices in order (16-bit, so a batch never holds more than kMaxLineVertices).
struct MFALineBatch {
    std::vector<TPoint3D> vertices;
    std::vector<std::uint16_t> indices;
    std::uint32_t colour = 0;
    double opacity = 1;
};

inline constexpr std::size_t kMaxLineVertices = 65536;
inline constexpr std::size_t kMaxLinesPerBatch = kMaxLineVertices / 2;

// What one frame draws for the arrays, in drawing order.
struct MFAScene {
    std::vector<MFALineBatch> batches;
    void Clear() { batches.clear(); }
};

inline constexpr std::size_t kConeTriangles = 24;
inline constexpr std::size_t kArrowTriangles = 60;

// One line per shown element (per group of seven for gradient arrays), appended to `scene`
// in batches of at most 32768 lines. Plain arrays: a line from pos to pos + w·scale, with
// w = dir in modes 0 and 4, unit(dir) for elements below (mode 1) or above (mode 2) the
// threshold, unit(dir) for every element in mode 3 (which also stores that unit vector in
// the element's dir); modes 5, 6 and 7 draw nothing. Gradient arrays (gradientview 1 … 4):
// a line from the group's node with the weighted diagonal derivatives, halved; unit length
// in modes 1, 2 and 3, where modes 1 and 2 select the groups by the field at their node.
void DrawMFALines(MFAScene& scene, std::span<TMFAelement> elements, double opacity,
                  std::uint32_t colour, double scale, std::int32_t mode, double threshold,
                  std::uint8_t gradientview);

// Builds the display list `_data` of the 3D kinds from the elements by vis_mode: every
// entry carries the pos and indices of its element (of the group's node for gradient
// arrays), the unit vector of the shown vector in dir and its length in l. Hold modes keep
// the present list and add new positions (never more entries than elements or groups);
// the rotation mode accumulates in `_data2`, `_W` and `_dummy`.
void BuildMFADisplayList(TMFA& m);

// Appends the 24 triangles of a cone (base ring of radius R around p, apex at
// p + u·scale·l) or the 60 of an arrow (head, shaft and tail) to `mesh`, with their
// normals: flat per triangle, smoothed around the ring on the sides, u at the tip.
void AppendCone(TSTLData& mesh, const TPoint3D& p, const TPoint3D& u, double l, double scale,
                double R);
void AppendArrow(TSTLData& mesh, const TPoint3D& p, const TPoint3D& u, double l, double scale,
                 double R);

// Traces two field lines from every element (along and against the field), mlines steps
// each, into `_data`: entries 2·S·k + 2m and 2·S·k + 2m + 1 hold step m of element k's
// forward and backward line as a segment from the tracer position.
void TraceFieldLines(Workspace& ws, TMFA& m, const MFADisplaySettings& settings);

// The per-frame display of array `index` by its display kind: lines into `scene`, or, when
// `changed3D` is set, the rebuilt mesh. An index outside the list does nothing.
void Render_MFA(Workspace& ws, MFAScene& scene, int index, const MFADisplaySettings& settings);

} // namespace orbweave
