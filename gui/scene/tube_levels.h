// Coarser index lists of a conductor tube for when it is small on the screen.
//
// The software rasteriser pays mostly per triangle, and a tube a few pixels wide gains
// nothing from twelve sides or from a ring at every element. A level reuses the tube's own
// vertices: it connects every k-th ring vertex (sides = resolution / k, at least 4) and
// joins runs of up to 2, 4, 8 or 16 elements into one wall from the first element's ring to the
// last one's end ring, skipping the rings between. Only elements with no cap between them
// and a turn of at most kMaxJoinTurn degrees at each joint are joined. No vertex moves, so a
// level keeps the full tube's normals and lies on its surface up to the chords it takes.
//
// The tube must follow the layout BuildConductorTube documents: per element an optional
// start cap of `res` triangles (all three corner normals equal), 2 * res wall triangles in
// ring order, an optional end cap of `res` triangles.
#pragma once

#include "core/stl_data.h"
#include "core/vector3d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbweave::gui {

// Largest turn (degrees) at a joint whose ring a coarse level may skip; sharper corners
// keep their ring so they are not cut.
inline constexpr double kMaxJoinTurn = 20;

struct TubeLevel {
    int sides = 0;         // ring vertices used
    int path_step = 1;     // elements joined at most into one wall: 1, 2, 4, 8 or 16
    double join_error = 0; // mm: largest distance of a skipped ring's centre from its chord
    std::size_t first = 0; // first index of the level in the index list
    std::size_t count = 0; // number of indices (3 per triangle)
};

// A run of consecutive elements of a tube: its triangles [first_triangle, end_triangle)
// and its elements [first_element, first_element + element_count). A long tube is drawn
// piece by piece, each with the level its own distance from the eye allows.
struct TubePiece {
    std::size_t first_triangle = 0, end_triangle = 0;
    std::size_t first_element = 0, element_count = 0;
};

// Splits the tube into pieces of `elements_per_piece` elements (the last may be shorter).
// A mesh that does not follow the tube layout is one piece of all its triangles with no
// elements.
std::vector<TubePiece> SplitTube(const TSTLData& mesh, int ring_resolution,
                                 std::size_t elements_per_piece);

// The levels of one piece, as BuildTubeLevels below but over the piece's triangles only
// (level 0 is the piece's part of the full index list; joins never cross the piece's
// ends). `directions` holds every element's direction of the whole tube.
std::vector<TubeLevel> BuildTubeLevels(const TSTLData& mesh, int ring_resolution,
                                       const std::vector<TPoint3D>& directions,
                                       std::vector<std::uint32_t>& indices, const TubePiece& piece);

// `indices` holds one vertex index per corner of `mesh` (as MergeCorners makes them); this
// is level 0 (all sides, path step 1). The coarser levels are appended to `indices`: for
// every k dividing `ring_resolution` (taken as at least 3) that leaves at least 4 sides,
// path steps 1, 2, 4, 8 and 16. `directions` holds each element's direction (pdir); when it does
// not have one entry per element, no elements are joined. Returns every level, level 0
// first, then by falling sides and rising path step. A mesh that does not follow the tube
// layout gets level 0 only.
std::vector<TubeLevel> BuildTubeLevels(const TSTLData& mesh, int ring_resolution,
                                       const std::vector<TPoint3D>& directions,
                                       std::vector<std::uint32_t>& indices);

// The level to draw for a tube `tube_px` pixels wide on the screen at `pixels_per_mm`:
// the fewest sides that keep each side at most `max_side_px` pixels long (all sides when
// none is coarse enough), then the longest path step whose join error stays within
// `max_join_px` pixels. Returns an index into `levels`.
std::size_t ChooseTubeLevel(const std::vector<TubeLevel>& levels, double tube_px,
                            double pixels_per_mm, double max_side_px, double max_join_px);

} // namespace orbweave::gui
