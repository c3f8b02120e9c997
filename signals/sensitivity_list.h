// The sensitivity list of a receive coil: for every particle of every used ensemble, the
// coil's own field per unit current at the particle (unit direction and size). By
// reciprocity the coil picks up a particle's magnetization M as M·(dir·l), so this list is
// all the signal engines need to know about the coil's geometry.
//
// The list is kept with the coil (TConductor::sensmap) and rebuilt lazily: every change
// that can move a particle or the coil (conductor geometry or placement, ensemble
// placement, deleting an ensemble, making the conductor a receive coil) sets the coil's
// `modechanged`, and the next user of the list rebuilds it.
#pragma once

namespace orbweave {

struct Workspace;

// True when conductor `coil` exists, is used and is a receive coil: the only conductors
// that produce signals.
bool IsUsedReceiveCoil(const Workspace& ws, int coil);

// Rebuilds the sensitivity list of conductor `coil` when its `modechanged` is set:
// one entry per particle of every used ensemble, ensembles in list order and particles
// in order, with pos = the particle's placed position, the coil's unit-current field
// there split into its unit vector dir and its length l (dir = 0 and l = 0 where the
// field is zero), and the ensemble and particle indices. `sensitivity` becomes the sum of
// the l in list order, and `modechanged` is cleared. The coil's placed elements are
// refreshed first when stale. Large lists are computed on the worker pool; the values
// do not depend on that. An index outside the list, or a coil without the mark, does
// nothing.
void build_sensmap(Workspace& ws, int coil);

} // namespace orbweave
