// The window's "Load" and "Save" of a project file.
#pragma once

#include <string>

namespace orbweave {

struct Workspace;

// "Load": empties the scene (conductors, slices, particle ensembles, field-arrow arrays
// and STL models, in this order) and reads `file` into it (LoadProject). Returns what
// LoadProject returns; its errors pass through with the scene holding what was read.
bool LoadProjectReplacingScene(Workspace& ws, const std::string& file);

} // namespace orbweave
