// Change marks: how geometry changes announce themselves.
//
// A change never recomputes anything; it sets marks, and the next consumer that finds a
// mark rebuilds its kept value and clears the mark. The kept values and their marks:
//   placed elements ppos/pdir (+ packed copy)  conductor.changed    -> field evaluation
//   display representation                     conductor.changed_vis -> conductor display
//   receive sensitivity                        conductor.modechanged -> receive coils
//   per-conductor unit fields of a sample set  set.changed          -> Compute_MFA2
// Currents never make a unit field stale; they are recombined at every update.
#pragma once

namespace orbweave {

struct Workspace;

// Marks what a change of conductor `index` makes stale (index may be -1 for none).
// Every mode sets the workspace's SceneChanged first.
//   0  all sample sets; every conductor gets modechanged, changed, changed_vis
//   1  as 0, but conductor index is skipped
//   2  every conductor except index gets changed, changed_vis (sample sets untouched)
//   3  every conductor except index gets modechanged (sample sets untouched)
//   4  conductor index gets changed, changed_vis, modechanged
//   5  all sample sets, then as 4
// "All sample sets" are the stand-alone field-arrow arrays and the sets inside every
// slice and every particle ensemble. Any other mode only sets SceneChanged.
void MarkChanged(Workspace& ws, int mode, int index);

// Sets `changed` of every sample set of the workspace.
void MarkAllSampleSets(Workspace& ws);

} // namespace orbweave
