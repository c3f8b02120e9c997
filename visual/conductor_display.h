// The display representation of a conductor as plain engine data: its colour, the line
// list drawn when the tube is off, the tube mesh with its material, and the textured cube
// of the additional display. The 3D view only hands these on to the renderer.
//
// Everything is built from the placed path (ppos, pdir); the builders reserve their output
// once per rebuild and never allocate per element.
#pragma once

#include "core/line_list.h"
#include "core/stl_data.h"
#include "core/vector3d.h"
#include "model/conductor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// State colour of a conductor (ARGB): `color` when `usecolor`; otherwise grey
// 0xFFA9A9A9 while paused, else cyan 0xFF00FFFF for a receive coil, else yellow
// 0xFFFFFF00 when used, else red 0xFFFF0000.
std::uint32_t DisplayColour(const TConductor& c);

// Colour of an element in the "ind(wire)" display: v = local_inductance * 255 rounded half
// to even and limited to 0 … 255 (NaN counts as 0); red and green 255 - v, blue v, alpha
// taken from `display_colour`.
std::uint32_t InductanceColour(double local_inductance, std::uint32_t display_colour);

// One segment per element from ppos to ppos + pdir, in the display colour, or with
// add_Mesh_Type "ind(wire)" in each element's InductanceColour. Replaces `out`.
void BuildConductorLines(const TConductor& c, LineList& out);

// Direction marks ("show direction"): at most kDirectionMarks per conductor, spread evenly
// over its elements (every ceil(n / kDirectionMarks)-th element, starting with the first). A mark
// is a white chevron in the plane of the element's direction u and a normal v of it, pointing along
// u, centred on the middle of the element: two segments from the tip m + u·h/2 back to m - u·h/2 ±
// v·h/2, with h = max(2 mm, 4·Mesh_diameter) so the mark stands out of the tube. Elements of zero
// length get no mark. Replaces `out`.
inline constexpr std::size_t kDirectionMarks = 32;
void BuildDirectionMarks(const TConductor& c, LineList& out);

// Orthonormal frame of one tube element: tangent, first normal and second normal
// (binormal = tangent x normal).
struct TubeFrame {
    TPoint3D tangent;
    TPoint3D normal;
    TPoint3D binormal;
};

// Limit of the mitre length at a joint, in tube radii. A joint that turns back on itself
// (hairpin) would put the mitred vertex at infinity; it is held at this distance instead.
inline constexpr double kTubeMaxMitre = 4.0;

// Below this length (mm) a tangent counts as zero.
inline constexpr double kTubeMinTangent = 1e-12;

// The per-element frames of the tube (one per element, replaces `frames`).
//
// Tangent: the element's own pdir when a gap follows it (strand end), otherwise the vector
// from its ppos to the next element's ppos (the last wraps to the first). A zero tangent
// falls back to the element's own pdir, then to the previous element's tangent, then (at
// the very start) to the first non-zero tangent further on, and to +x when the whole path
// has none, so every frame is orthonormal.
//
// First normal: Normalize(tangent x f), with f the one of the normalised directions
// (1,1,2), (2,2,5), (3,4,8) whose dot product with the tangent is smallest in magnitude;
// the magnitude matters because a tangent pointing against one of them (e.g. along
// -(1,1,2)) would otherwise pick a direction parallel to it and leave no normal.
// Every frame after the first is then turned about its tangent by the whole number of
// degrees 0 … 359 that maximises the dot product of its first normal with the previous
// element's first normal, so the tube does not twist. When the last element continues into
// the first (a closed path), the last frame is aligned with the first frame the same way,
// so the closing joint does not twist either.
void BuildTubeFrames(const TConductor& c, std::vector<TubeFrame>& frames);

// Number of triangles of the tube: 2 * res per element (the wall from its ring to the next
// ring, or to its own end ring at ppos + pdir at a strand end) plus res for every cap at a
// strand start and at a strand end; res = max(Mesh_resolution, 3).
std::size_t TubeTriangleCount(const TConductor& c);

// The tube of diameter Mesh_diameter around the placed path, as triangles with per-corner
// normals (out.count triangles, 3 corners each in out.vertex / out.Normals, out.name = the
// conductor's name; vertexlist and indexlist are cleared), and its material.
//
// Each element has a ring of res vertices at its ppos: the frame's first normal turned by
// j * 360° / res about the tangent, times the radius r. Where the element continues an
// earlier one (no strand start), the ring vertex is mitred: it lies on the bisector of the
// two elements' ring offsets at distance r^2 / sqrt(r^2 - f^2), f half the distance between
// the offsets, but never farther than kTubeMaxMitre * r; where the two offsets cancel
// exactly the element's own ring vertex is used. The last element of an open strand ends
// in an extra ring at ppos + pdir in its own frame, so the tube covers the whole path; the
// last element of a closed path runs to the (mitred) ring of the first.
// Strand start (info >= 10, or the element before ends a strand) and strand end
// (info % 10 == 1, or the next element starts a strand) are closed by caps fanning to the
// ring centre, with normals along -tangent and +tangent. Wall corners carry the unit
// radial direction of their element's frame as normal, so wall normals are perpendicular
// to that element's axis. Triangles wind counter-clockwise seen from outside and come in
// element order: the start cap (if any), the 2 * res wall triangles, the end cap (if any).
// Zero-length elements and hairpins give degenerate but finite triangles.
//
// Material: ambient and specular = DisplayColour, diffuse white, shininess 1000, opacity
// Mesh_Opacity.
void BuildConductorTube(const TConductor& c, TSTLData& out, MeshMaterial& material);

// Half edge of the additional-display cube, mm.
inline constexpr double kAddMeshCubeHalfEdge = 5.0;

// For add_Mesh_Type "cube1" and "cube2": a cube of half edge 5 mm around the conductor's
// origin (12 triangles, outward normals), corners placed with Viewmatrix and normals with
// ViewMatrix2 (then normalised); a mirroring placement keeps the winding counter-clockwise
// from outside. `texture` becomes ws.folders.images + "cubemagnet1.png" or
// "cubemagnet2.png". For every other type `out` is cleared and `texture` is empty.
void BuildAddMeshCube(const TConductor& c, const Workspace& ws, TSTLData& out,
                      std::string& texture);

// Empties a mesh (triangles, merged vertices and name).
void ClearMesh(TSTLData& mesh);

// When conductor `index` has changed_vis set: rebuilds the lines (tube off; STLData
// cleared) or the tube and its material (tube on; lines cleared), and the additional
// cube, then clears changed_vis and returns true. Otherwise, and for an index outside the
// list, nothing happens and the result is false.
bool UpdateConductorDisplay(Workspace& ws, int index);

} // namespace orbweave
