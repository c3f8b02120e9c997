// The three script slots and their files (.orbs): loading with the search order,
// saving, clearing, and the script folder's list of scripts.
#pragma once

#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// The file a script name stands for: the name as given when that file exists, else in
// the project folder, else in the script folder; "" when none exists.
std::string FindScriptFile(const Workspace& ws, const std::string& name);

// Loads a script file into slot 0 … 2 (-1: the selected slot). An empty name loads
// nothing; a file found nowhere gives the message "cannot find scripting-file [<name
// without folder>]!" and changes nothing. Returns whether the slot was filled.
bool LoadScriptToSlot(Workspace& ws, const std::string& file_name, int slot);
// "save": writes the slot's lines to `file_name` with the extension forced to .orbs and
// remembers the file; returns the path written.
std::string SaveScriptSlot(Workspace& ws, int slot, const std::string& file_name);
// "clear script" after its confirmation: empties the slot and forgets its file.
void ClearScriptSlot(Workspace& ws, int slot);
// The slot's label: the file name without folder, or "<scriptname>".
std::string ScriptSlotLabel(const Workspace& ws, int slot);
// "update": "<select>", then "subfolder\name.orbs" for the scripts one level down, then
// the names of the scripts in the script folder itself, each group sorted by name.
std::vector<std::string> ListScriptFolder(const Workspace& ws);

} // namespace orbweave
