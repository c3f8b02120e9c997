/*
 * Asks the host to confirm leaving; only on yes it deletes the conductors, slices, particle
 * ensembles and field-arrow arrays.
 */
#include "app/exit.h"

#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "visual/slice.h"

namespace orbweave {

bool ConfirmExit(Workspace& ws) {
    if (!ws.host.Confirm("Exit now?")) return false;
    DeleteAllConductors(ws);
    DeleteAllSlices(ws);
    clear_MNPList(ws);
    DeleteAllMFAs(ws);
    return true;
}

} // namespace orbweave
