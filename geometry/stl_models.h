// The STL models of the workspace: loading, placing and deleting, and the actions of the
// "STL settings" panel of the 3D tab. Models are addressed by their index in ws.stls;
// deleting one moves every later one down by one.
#pragma once

#include "model/stl_model.h"

#include <cstdint>
#include <span>
#include <string>

namespace orbweave {

struct Workspace;

// The colour of a freshly loaded model (ARGB).
inline constexpr std::uint32_t kSTLDefaultColor = 0xFF0000FF;

// Where LoadSTLModel finds `file_name`: the name as written if that file exists, else
// ProjectFolder + name, else the volume-image folder + name; "" when none exists.
std::string FindSTLFile(const Workspace& ws, const std::string& file_name);

// Reads an STL file into a new model (index −1 or outside the list) or into the model at
// `index` ("replace": it keeps its place, its placement and generator settings return to
// the defaults). With `normalize` the read triangles are centred and scaled to a largest
// extent of 1. Returns the model's index, or −1 with the message
// "[-1] cannot find STL-file [<name without folder>]!" when the file is found nowhere.
// A file that cannot be read throws the reader's error (ReadSTLFile) and changes no model.
// A file that holds no triangles is loaded as an empty model with the message
// "STL file <path> holds no triangles: the model is empty".
int LoadSTLModel(Workspace& ws, const std::string& file_name, int index, bool normalize = false);

// Rebuilds the placed copy _STLData from _STLData_orig: per corner the rotations about x,
// y and z (each only when its angle is not 0) of the position and the normal, the normal
// times _dir when _dir is not 1, then the translation; with _dir = −1 the first two corners
// of every triangle swap (reversed winding). Gives the model a new revision, so the view
// uploads it again. An index outside the list does nothing.
void UpdateSTLModel(Workspace& ws, int index);

// Removes one model (an index outside the list does nothing) or all of them.
void DeleteSTLModel(Workspace& ws, int index);
void DeleteAllSTLModels(Workspace& ws);

// --- Actions of the "STL settings" panel ------------------------------------------------

// A list row: "[" index "] " filename.
std::string STLModelRow(const Workspace& ws, int index);
// "#vertices=" and the triangle count of the model as read.
std::string STLVertexCountLabel(const Workspace& ws, int index);

// The placement the panel applies to every selected model: angles in degrees.
struct STLPlacement {
    double scale = 10;
    double rx_deg = 0, ry_deg = 0, rz_deg = 0;
    double tx = 0, ty = 0, tz = 0;
    bool flip_normals = false;
};
// For each listed model: _rx … _rz := degrees·π/180, _tx … _tz, _dir := −1 when flipping
// else 1, _scale; then UpdateSTLModel. InputError (nothing changed) for a scale outside
// 0,01 … 1000, an angle outside −360 … 360, a translation outside −1000 … 1000, or an
// index outside the list.
void SetSTLPlacement(Workspace& ws, std::span<const int> indices, const STLPlacement& p);
// "visible", "opacity" (0 … 100) and the colour box, each applied to the listed models.
void SetSTLVisible(Workspace& ws, std::span<const int> indices, bool visible);
void SetSTLOpacity(Workspace& ws, std::span<const int> indices, int percent);
void SetSTLColor(Workspace& ws, std::span<const int> indices, std::uint32_t argb);
// "del sel" / "clear all": ask "Delete stl-model?" / "Delete all stl-models?" (nothing is
// asked for an empty selection or list) and delete when confirmed. Return whether anything
// was deleted.
bool AskDeleteSTLModel(Workspace& ws, int index);
bool AskDeleteAllSTLModels(Workspace& ws);

// A new number for UpdateSTLModel's revisions, unique within the process.
std::uint64_t NextSTLRevision();

} // namespace orbweave
