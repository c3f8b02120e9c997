// Placed-element pre-calculation: a conductor's elements carried into scene coordinates
// (ppos = pos·Viewmatrix, pdir = dir·ViewMatrix2) and packed for the field kernel.
#pragma once

namespace orbweave {

struct Workspace;
struct TConductor;

// Recomputes the placed coordinates (and the packed copy) of every element of conductor
// `index`; with `parallel` the elements are spread over the worker pool (same result).
// The conductor's flags are not touched: after a MarkChanged the next field evaluation
// refreshes once more and clears `changed`.
void perform_precalculation(Workspace& ws, int index, bool parallel);

// The lazy refresh of a stale conductor, done by the field evaluation: when `changed` is
// set, recompute the placed coordinates in order, then clear `changed` and set
// `changed_vis` and `modechanged`. A conductor whose packed copy does not have one entry
// per element is packed again even without the mark. Safe inside a parallel loop whose iteration
// owns the conductor.
void RefreshConductor(TConductor& c);

// The lazy refresh of every stale conductor, on the calling thread. Called before a
// loop over field points runs in parallel, so that workers only read placed elements.
void RefreshStaleConductors(Workspace& ws);

} // namespace orbweave
