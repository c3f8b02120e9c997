// Operations on the workspace's conductor list: create, copy, rename, delete, place,
// connectivity, length and extent, and the property setters of the conductor tab.
// Conductors are addressed by index; deleting one moves the later ones down.
#pragma once

#include "core/placement.h"
#include "core/vector3d.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// Appends a conductor with the record's defaults and a unique name ("conductor" + the
// smallest free number from its index on), storing `setting` (or the default generator
// line when empty), and announces it (MarkChanged 5). Returns the new index.
int AddConductor(Workspace& ws, const std::string& setting = "");

// A new conductor named after the source + "_copy", with the source's generator line,
// path and nine placement values. Currents, colours and display settings are not copied.
int CopyConductor(Workspace& ws, int source);

// Every character outside 0-9, A-Z, a-z and "_" becomes "_"; a leading digit gets "_" in
// front ("3coils/x" -> "_3coils_x").
std::string SanitizedConductorName(const std::string& text);
void RenameConductor(Workspace& ws, int index, const std::string& text);

// Removes one conductor (later ones move down) or all; both then MarkChanged 0. An index
// outside the list does nothing.
void DeleteConductor(Workspace& ws, int index);
void DeleteAllConductors(Workspace& ws);

// Which placement value SetPlacement stores: 0 … 8 one of tx ty tz rx ry rz sx sy sz,
// -1 all nine, -2 none (the record was filled beforehand).
enum PlacementValue : int { kPlaceAll = -1, kPlaceNone = -2 };

// Stores the chosen placement value(s) of `placement`, recomposes both matrices, announces
// the change (MarkChanged 5) and refreshes the placed elements at once.
void SetPlacement(Workspace& ws, int index, const T3DData2& placement, int which = kPlaceAll);

// Recomposes Viewmatrix and ViewMatrix2 from the conductor's placement and convention.
void ComposeConductorMatrices(Workspace& ws, int index);

// Connectivity marks from the placed path and the path distance: units digit 1 where the
// gap to the next element's start exceeds it, then tens digit 1 on the element after.
void ComputeConnectivity(Workspace& ws, int index);

// Mode 0: the sum of the placed element lengths. Mode 1: per element, its own length at
// a strand end (info 1 or 11), else the distance to the next element's start (the last
// wraps to the first).
double ConductorLength(const Workspace& ws, int index, int mode);

// Per axis, the largest minus the smallest coordinate of the placed segment end points;
// (0, 0, 0) for a conductor without elements.
TPoint3D ConductorExtent(const Workspace& ws, int index);

// One word of a "Combine" line after the keyword: a source "[-]index", the index a real
// number rounded half to even ("0,0" names conductor 0) and a leading minus taking the
// source reversed; or a modifier (any word holding a ':'), for which false is returned.
// A source word that is not a number throws ConversionError. The builder and the
// dependency scan both read the words through this.
bool ReadCombineSource(const std::string& word, std::int64_t& index, bool& reversed);

// The indices of the other conductors whose "Combine" line names `index` as a source.
std::vector<int> DependentsOf(const Workspace& ws, int index);

// The white wire-frame cube around a conductor: centre of the bounding box of the placed
// segment end points, and size = box size + 1 + tube diameter on each axis.
struct IndicatorCube {
    bool visible = false;
    TPoint3D centre;
    TPoint3D size;
};
IndicatorCube FitIndicatorCube(const Workspace& ws, int index);

// Property setters of the conductor tab, each applied to every listed conductor.
// "used" also sets the current (the first waveform value when switched on, 0 when off)
// and marks everything stale (MarkChanged 0); the display setters set changed_vis.
void SetConductorsUsed(Workspace& ws, std::span<const int> indices, bool used);
void SetConductorsVisible(Workspace& ws, std::span<const int> indices, bool visible);
void SetConductorsPaused(Workspace& ws, std::span<const int> indices, bool paused);
void SetConductorsUseColor(Workspace& ws, std::span<const int> indices, bool use);
void SetConductorsColor(Workspace& ws, std::span<const int> indices, std::uint32_t argb);
void SetConductors3DModel(Workspace& ws, std::span<const int> indices, bool tube);
void SetConductorsDiameter(Workspace& ws, std::span<const int> indices, double mm);
void SetConductorsResolution(Workspace& ws, std::span<const int> indices, int vertices);
void SetConductorsOpacity(Workspace& ws, std::span<const int> indices, int slider_percent);
void SetConductorsAddMesh(Workspace& ws, std::span<const int> indices, int type);

} // namespace orbweave
