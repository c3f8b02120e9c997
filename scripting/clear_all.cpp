#include "scripting/clear_all.h"

#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "scripting/script_plots.h"
#include "visual/slice.h"

namespace orbweave {

void ClearAll(Workspace& ws) {
    ClearScriptPlots(ws);
    ClearMemory(ws);
    DeleteAllConductors(ws);
    DeleteAllMFAs(ws);
    clear_MNPList(ws);
    DeleteAllSlices(ws);
    // Labels and the control panel's widgets, each list from its last entry down; taking
    // the last entry never moves another one, so no widget command runs on the way.
    ws.labels.clear();
    ScriptState& sc = ws.scripting;
    sc.panel.SliderList.clear();
    sc.panel.ButtonList.clear();
    ++sc.panel.revision;
}

} // namespace orbweave
