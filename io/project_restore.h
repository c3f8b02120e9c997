// Restoring the scene from project text held in memory (undo and redo in the window).
#pragma once

#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// Empties the scene as LoadProjectReplacingScene does and reads `lines` (as
// ProjectFileLines made them) into it, leaving the project folder and the last project
// file as they are. Errors and problems as LoadProject's, the lines named "(undo)".
void RestoreProjectLines(Workspace& ws, const std::vector<std::string>& lines);

} // namespace orbweave
