/*
 * Turns one painted path into a new particle ensemble. The path is checked before anything is
 * added, so a refused path leaves the ensemble list unchanged. Its particles then become the
 * points of a fresh ensemble, and the keyword "paint" is set before the list is built.
 */
#include "particles/painted_ensemble.h"

#include "core/errors.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <string>

namespace orbweave {

int PaintToEnsemble(Workspace& ws, const TPaint_Type& paths, int index, const PainterSettings& s) {
    if (const std::string problem = PaintPathProblem(paths, index, false); !problem.empty())
        throw InputError(problem);
    const TPoint1DArray particles = PaintParticles(paths[static_cast<std::size_t>(index)], s);

    const int a = add_mnp(ws, std::string(kMNPDefaultSettings), true);
    SetEnsemblePoints(ws, a, particles);
    // The keyword is set before create_mnplist, which reads it.
    ws.ensembles[static_cast<std::size_t>(a)].settings = "paint";
    // The keyword "paint" keeps the particles and gives each the weight 1.
    create_mnplist(ws, a, true);
    RepaintIfIdle(ws);
    return a;
}

} // namespace orbweave
