// The model state of every ensemble (model 9 also turns np and dzeta; particle-particle
// interaction keeps the last moments of the neighbours), to start several data-set runs
// from the same history.
#pragma once

#include "model/workspace.h"

#include <cstddef>
#include <vector>

namespace orbweave::test {

struct ParticleState {
    std::vector<TInteger1DVector1DArray> lastM, np;
    std::vector<TInteger1DReal1DArray> zeta, dzeta;
    std::vector<TPoint1DArray> ppi;

    explicit ParticleState(const Workspace& ws) {
        for (const TEnsemble& e : ws.ensembles) {
            lastM.push_back(e.lastM);
            np.push_back(e.np);
            zeta.push_back(e.zeta_var);
            dzeta.push_back(e.dzeta);
            ppi.push_back(e.lastMPPI);
        }
    }
    void Restore(Workspace& ws) const {
        for (std::size_t i = 0; i < ws.ensembles.size(); ++i) {
            TEnsemble& e = ws.ensembles[i];
            e.lastM = lastM[i];
            e.np = np[i];
            e.zeta_var = zeta[i];
            e.dzeta = dzeta[i];
            e.lastMPPI = ppi[i];
        }
    }
    bool operator==(const ParticleState&) const = default;
};

} // namespace orbweave::test
