// "clear all" of scripts and the window: the whole scene and the script memory.
#pragma once

namespace orbweave {

struct Workspace;

// "clear all": every plot series (unless the graph keeps all plots), the script memory,
// then every conductor, field-arrow array, ensemble and slice.
void ClearAll(Workspace& ws);

} // namespace orbweave
