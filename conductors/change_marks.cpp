/*
 * Translates one change of a conductor into stale marks on conductors and sample sets, chosen by a
 * numeric mode. Nothing is recomputed here; consumers find the marks and rebuild.
 */
#include "conductors/change_marks.h"

#include "model/workspace.h"

namespace orbweave {

// Covers the stand-alone field-arrow arrays plus the set inside every slice and every ensemble.
void MarkAllSampleSets(Workspace& ws) {
    for (TMFA& m : ws.mfas) m.changed = true;
    for (TSlice& s : ws.slices) s.MFA.changed = true;
    for (TEnsemble& e : ws.ensembles) e.MFA.changed = true;
}

void MarkChanged(Workspace& ws, int mode, int index) {
    ws.SceneChanged = true;
    const int n = static_cast<int>(ws.conductors.size());
    // Indices outside the list are ignored, so modes 4 and 5 with index -1 mark no conductor. Mode
    // 5 still marks the sample sets.
    auto mark_one = [&](int i) {
        if (i < 0 || i >= n) return;
        TConductor& c = ws.conductors[static_cast<std::size_t>(i)];
        c.changed = true;
        c.changed_vis = true;
        c.modechanged = true;
    };
    switch (mode) {
    case 0:
    case 1:
        MarkAllSampleSets(ws);
        // Mode 1 with an index of -1 or out of range matches no conductor, so it marks all,
        // exactly as mode 0 does.
        for (int i = 0; i < n; ++i)
            if (mode == 0 || i != index) mark_one(i);
        break;
    case 2:
        // Unlike mark_one, this leaves modechanged untouched.
        for (int i = 0; i < n; ++i) {
            if (i == index) continue;
            ws.conductors[static_cast<std::size_t>(i)].changed = true;
            ws.conductors[static_cast<std::size_t>(i)].changed_vis = true;
        }
        break;
    case 3:
        for (int i = 0; i < n; ++i)
            if (i != index) ws.conductors[static_cast<std::size_t>(i)].modechanged = true;
        break;
    case 4:
        mark_one(index);
        break;
    case 5:
        MarkAllSampleSets(ws);
        mark_one(index);
        break;
    default:
        break;
    }
}

} // namespace orbweave
