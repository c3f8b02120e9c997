// A painted path as a particle ensemble ("create MNP" of the conductor painter).
#pragma once

#include "conductors/painter.h"

namespace orbweave {

struct Workspace;

// An ensemble with the distribution line "paint" whose particles are those of path
// `index` (PaintParticles). A path that PaintPathProblem refuses (no closing segment
// counts) throws InputError and adds nothing. Returns the new ensemble's index.
int PaintToEnsemble(Workspace& ws, const TPaint_Type& paths, int index, const PainterSettings& s);

} // namespace orbweave
