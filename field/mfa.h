// Sample sets and field-arrow arrays: computing the field at every point of a set (the
// record is model/mfa.h), and the array list with its settings language, updates and
// applied fields.
#pragma once

#include "core/arrays.h"
#include "core/matrix3d.h"
#include "core/vector3d.h"
#include "model/mfa.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;

// Computes the field at every point of the set. While the set's `changed` is set (or
// its kept fields do not match the number of points and conductors), the per-conductor
// fields are rebuilt first; then, at every call, lastdir := dir and dir := the sum over
// the conductors in use and not receiving of current × their kept field, in list order.
// With `parallel` the stale conductors are refreshed first and the points are spread
// over the worker pool; otherwise the points are taken in order and each point's
// conductors are spread over the pool. Both give identical values. The caller clears
// `changed`.
void Compute_MFA2(Workspace& ws, TMFA& set, bool parallel);

// Copies a particle ensemble's magnetization into an ensemble-bound array: `data` gets the
// length of the ensemble's points, MCube_size and MCube_res are taken over, and for every
// particle i below lastM.size() pos and indices come from the ensemble's point i and dir
// from lastM[i][0], reduced to the components `component` selects (0 all; 1, 2, 3 only x,
// y, z; 4 x and y; 5 x and z; 6 y and z; any other value copies no vector). Returns false,
// leaving the copy as far as it got, when a particle has no point or no magnetization.
bool CopyEnsembleMagnetization(const TMFA& ensemble_points, const std::vector<TPoint1DArray>& lastM,
                               std::int32_t component, TMFA& out);

// --- The array list and the settings language ------------------------------------------

// The usage lines of the settings language, as the settings box shows them.
inline constexpr std::array<std::string_view, 5> kMFAUsage = {
    "[6] (G)(x/y/z)Cuboid <#x> <#y> <#z> <dx> <dy> <dz>",
    "[9] (G)(x/y/z)Ellipsoid <#x> <#y> <#z> <dx> <dy> <dz> <rx> <ry> <rz>",
    "[12] HollowEllipsoid <#x> <#y> <#z> <dx> <dy> <dz> <rx> <ry> <rz> <rx2> <ry2> <rz2>",
    "[1+3xN] Custom <#N> (<x1> <y1> <z1> ... <xn> <yn> <zn>) or (<x-formula> <y-formula> "
    "<z-formula>)",
    "[1] MNP <mnpindex> (<0..6>) !!requires RX conductor!!",
};

// The settings line of the "add MFA" button.
inline constexpr std::string_view kMFADefaultSettings = "Cuboid 11 1 11 1 1 1";

// Grids larger than this many points (counting every point of a gradient group) are
// refused with InputError "MFA grid too large": element indices are 32-bit.
inline constexpr std::int64_t kMaxMFAElements = 2147483647;

// Appends an array with the defaults of a new array (name "MFA" + the smallest free number
// from its index on), stores `settings` and generates its elements. Returns the index. A
// conversion error of the settings line reaches the caller; the array stays in the list.
int AddMFA(Workspace& ws, const std::string& settings);

// Regenerates the elements of array `index` from its settings line:
//   CUBOID / GXCUBOID / GYCUBOID / GZCUBOID / GCUBOID      nx ny nz dx dy dz
//   ELLIPSOID / GXELLIPSOID / … / GELLIPSOID               nx ny nz dx dy dz rx ry rz
//   HOLLOWELLIPSOID                       nx ny nz dx dy dz rx ry rz rx2 ry2 rz2
//   CUSTOM n fx fy fz   or   CUSTOM n x1 y1 z1 … xn yn zn   (numbers or formulas)
//   MNP ensemble [component 0 … 6]
// Keywords are case-insensitive, numbers use the decimal comma, counts are rounded. Grid
// nodes are centred on the origin (n = 3: -d, 0, d; n = 4: -1,5d … 1,5d). Cuboids list
// their nodes x fastest, hollow ellipsoids z fastest; the gradient keywords put a group of
// seven points at every node (the node, then -x, +x, -y, +y, -z, +z by a third of the
// spacing). A line with too few pieces, an unknown keyword or a CUSTOM piece count that
// fits neither form leaves the array empty and `changed` as it was; otherwise `changed` is
// set. A piece that is not a number raises ConversionError with the elements generated so
// far kept. An index outside the list does nothing.
void ParseMFASettings(Workspace& ws, int index);

// Refreshes the field values of array `index`: an ensemble-bound array copies its
// ensemble's magnetization (falling back to mnp_index -1, flags untouched, when that
// fails); any other array outside the "custom" mode recomputes its field with
// Compute_MFA2 (parallel over points when MT_useV2 is on). Then `changed` is cleared and
// `changed3D` set. Logs "update_MFA.mnp_index i" or "update_MFA.changed i" to the script
// log (shown with "show script-cmds").
void update_MFA(Workspace& ws, int index);

// The "change" action: stores `text` as the settings line (unless it is blank),
// regenerates the elements and updates the field, showing the progress note
// "pre-calculation" / "MFA [index]" while the kept fields are rebuilt.
void ChangeMFASettings(Workspace& ws, int index, const std::string& text);

// Divides every field vector by the largest field magnitude of the array (nothing when
// that is 0).
void NormalizeMFA(Workspace& ws, int index);

// "apply matrix": the linear field dir = o + pos·M (row vector times matrix, m11 … m33 as
// entered row by row), then NormalizeMFA; the array switches to the "custom" mode with
// scale 1, `changed` cleared and `changed3D` set.
void ApplyMFAField(Workspace& ws, int index, const TMatrix& M, const TPoint3D& o);

// The linear field of "apply matrix" that comes closest to the array's present field: M
// and o minimising the sum over the elements of |o + pos·M - dir|² (least squares; the
// field as it is, not normalised). Along a direction in which the element positions do
// not spread (all elements in a plane, on a line or at one point) the field's change
// cannot be told; the fit takes it as 0 there, which gives the smallest M among all best
// fits, and o then carries the mean field. InputError for an index outside the list or an
// array without elements.
struct MFALinearField {
    TMatrix M;
    TPoint3D o;
};
MFALinearField FitMFALinearField(const Workspace& ws, int index);

// "reset kept voxels": forgets the display list and the rotation-mode accumulation.
void ResetMFAKept(Workspace& ws, int index);

// Removes one array (later ones move down; an index outside the list does nothing) or all.
void DeleteMFA(Workspace& ws, int index);
void DeleteAllMFAs(Workspace& ws);

// The panel's "del" and "del all": ask "Delete <count> MFA(s)?" / "Delete all MFAs?"
// (nothing is asked for an empty selection or list) and,
// when confirmed, delete (the selection from the highest index down). Return whether
// anything was deleted.
bool AskDeleteMFAs(Workspace& ws, std::span<const int> indices);
bool AskDeleteAllMFAs(Workspace& ws);

} // namespace orbweave
