/*
 * Empties each scene collection through its own routine, except the STL models, whose vector is
 * cleared directly, then hands the emptied workspace to LoadProject.
 */
#include "app/project_actions.h"

#include "app/workspace.h"
#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "io/project_file.h"
#include "particles/ensemble_list.h"
#include "visual/slice.h"

namespace orbweave {

bool LoadProjectReplacingScene(Workspace& ws, const std::string& file) {
    DeleteAllConductors(ws);
    DeleteAllSlices(ws);
    clear_MNPList(ws);
    DeleteAllMFAs(ws);
    ws.stls.clear();
    return LoadProject(ws, file);
}

} // namespace orbweave
