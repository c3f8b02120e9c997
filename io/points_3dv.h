// Point lists (.3dv): particle positions as a headerless sequence of points, each three
// little-endian doubles x, y, z (24 bytes); the point count is the file size divided by 24.
#pragma once

#include "core/arrays.h"

#include <string>

namespace orbweave {

struct Workspace;

// Writes the placed positions (ppos) of ensemble `index` to `file_name` with its extension
// replaced by ".3dv", and returns that path. Throws OrbError "cannot write file: <name>"
// when the file cannot be written, InputError for an index outside the list.
std::string WritePoints3dv(const Workspace& ws, int index, const std::string& file_name);

// The points of a point file; trailing bytes that do not make a whole point are ignored.
// Throws OrbError "cannot read file: <name> (<cause>)" when the file cannot be read, is
// not a plain file or does not fit in memory; no other kind of error.
TPoint1DArray ReadPoints3dvFile(const std::string& file_name);

// Sets the particles of ensemble `index` to the file's points as their own (unplaced)
// positions and marks the ensemble changed. Throws like ReadPoints3dvFile, InputError for
// an index outside the list.
void ReadPoints3dv(Workspace& ws, const std::string& file_name, int index);

// Why a distribution line that names a file made no particles when that file is found
// nowhere: "cannot find point file NAME.3dv (looked in <volume folder> and <project
// folder>)" for "3DV NAME", "cannot find volume image NAME.nii (…)" for the volume-image
// keywords ("NII NAME", "GZ NAME.nii", "IMG", "HDR"). Empty for every other line and when
// the file is found (FindDataFile's search).
std::string MissingDistributionFileText(const Workspace& ws, const std::string& line);

// "save 3dv": writes the placed positions as a point file and sets the settings line to
// "3dv " + the file name without folder and extension. Returns the written path.
std::string SaveEnsemble3dv(Workspace& ws, int index, const std::string& file_name);

} // namespace orbweave
