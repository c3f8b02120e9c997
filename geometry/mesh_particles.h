// Particle distributions from closed STL models: the placed mesh is cut by a stack of
// parallel planes, each cut is chained into closed outlines, and the nodes of a regular
// grid in each plane that lie inside the outlines (or, inverted, outside) become the
// particles of an ensemble and the set voxels of a voxel grid.
#pragma once

#include "core/arrays.h"
#include "core/stl_data.h"
#include "core/vector3d.h"
#include "geometry/mesh_tools.h"

#include <functional>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// One closed outline per entry; the edge from the last point back to the first is implied.
using TV3DArray = std::vector<TPoint3D>;
using TIntersecData = std::vector<TV3DArray>;

// The voxel grid of the last conversion: [z][y][x] values 0 or 1, cropped to the set
// voxels, with what its NIfTI header needs.
struct STLVoxelGrid {
    TReal3DArray voxels;
    double dx = 0, dy = 0, dz = 0;              // voxel sizes in mm
    std::string description = "STL-conversion"; // the header's name
    std::string size_label;                     // "nifti-size: WxHxD"
    std::string range_label;                    // "[xmin ymin zmin - xmax ymax zmax]"
};

// The largest grid (nodes, (2cx+1)·(2cy+1)·(2cz+1)) a conversion builds.
inline constexpr std::int64_t kMaxSTLGridNodes = 20'000'000;

// Cuts every triangle of `mesh` with the plane through `s` with normal `n`. A corner within
// `eps` of the plane lies in it. Per triangle: an edge lying in the plane is the triangle's
// segment; otherwise its corners in the plane and the points where its edges cross from one
// side to the other (interpolated between the ends) make a segment when they are two. A
// segment is listed unless one with the same ends (either order, each within `eps`) is
// already listed. Segment k is points 2k, 2k+1.
std::vector<TPoint3D> CutMeshByPlane(const TSTLData& mesh, const TPoint3D& s, const TPoint3D& n,
                                     double eps = kMeshTolerance);

// Joins segments end to end (ends within `eps`) into outlines.
TIntersecData ChainSegments(const std::vector<TPoint3D>& segments, double eps = kMeshTolerance);

// The plane's axes and the outlines in plane coordinates (e2·(p − s), e1·(p − s), 0).
struct PlaneOutlines {
    TPoint3D e1, e2;
    TIntersecData outlines;
};
// h is the first of x, y, z whose dot product with unit(n) is below 0,5 (one parallel to n
// is passed over); when there is none (n leans as much towards every axis, such as 1 1 1),
// the axis with the smallest absolute dot product. e1 = unit(unit(n) × h),
// e2 = unit(e1 × unit(n)): any direction of non-zero length gives a plane.
PlaneOutlines ProjectToPlane(const TIntersecData& outlines, const TPoint3D& s, const TPoint3D& n);

// Whether (x, y) lies inside the outlines by the even-odd rule over all their edges.
bool InsideOutlines(const TIntersecData& outlines, double x, double y);

// Whether (x, y) lies within `eps` of an edge of the outlines (the closing edges included).
bool OnOutlines(const TIntersecData& outlines, double x, double y, double eps = kMeshTolerance);

// Fills ensemble `e` (or, with e = −1, a new ensemble with the settings line
// "STL[" + m + "]") with the grid nodes of model m inside its placed mesh, by the model's
// generator settings (_gen_cx … _gen_par2), and makes `grid` the voxel grid of that
// conversion. A node on an outline (within `eps`, OnOutlines) lies on the mesh's surface
// and counts as outside: a cube of side 4 gives only the nodes with |x|, |y| < 2, and
// inverted the others. The ensemble's placement scale becomes the model's _scale and every
// particle weighs 1. Messages "nifti-size: …" and "[… - …]", and, when no node was taken,
// "STL[m] <file>: no particles, none of the N grid nodes lies inside the model" ("outside"
// when inverted, " within the shape" added for a shape other than the cuboid). Returns the
// ensemble's index. InputError, with nothing changed, for a model or ensemble index outside
// its list, a slicing direction of length 0, a tube (_gen_type 1) with a semi-axis of 0, a
// half count below 0 or above 1000, a spacing of 0 or one that is not finite, or a grid of
// more than kMaxSTLGridNodes nodes.
//
// The progress note shows "calc points: <p> %", the share of the cut planes done. The
// fill stops at its next plane once ws.data_run_state.cancel is set (the progress note's
// "cancel"): InputError kFillCancelled, with no ensemble made or changed and the grid as
// it was. The flag is cleared when the fill ends, however it ends.
inline constexpr const char* kFillCancelled = "create mnps from stl cancelled: no particles added";
int GenerateParticlesFromSTL(Workspace& ws, int m, int e, STLVoxelGrid& grid,
                             double eps = kMeshTolerance);

// Zero layers "save nifti" adds before and after the grid along x, y and z.
struct VoxelBorders {
    int x_min = 0, x_max = 0;
    int y_min = 0, y_max = 0;
    int z_min = 0, z_max = 0;
};

// The volume "save nifti" writes: a copy of the grid with the border layers (when given)
// and, with `invert`, every value v as 1 − v. InputError for a negative layer count or a
// result beyond kMaxSTLGridNodes voxels.
TReal3DArray PrepareVoxelVolume(const STLVoxelGrid& grid, const VoxelBorders* borders, bool invert);

// Writes a prepared volume [z][y][x] with the grid's voxel sizes and description; the
// NIfTI writer of the file formats is given by the caller.
using VoxelVolumeWriter = std::function<std::string(
    const std::string& file, const TReal3DArray& volume, const STLVoxelGrid& grid)>;
// "save nifti": nothing happens (returns "") while the grid is empty; otherwise
// PrepareVoxelVolume and `write`, returning the path written.
std::string SaveVoxelGrid(const STLVoxelGrid& grid, const VoxelBorders* borders, bool invert,
                          const std::string& file, const VoxelVolumeWriter& write);

} // namespace orbweave
