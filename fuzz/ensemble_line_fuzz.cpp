// Feeds arbitrary bytes as a particle distribution line: accepted for an existing
// ensemble, which is rebuilt and updated (its sample points take the field of one small
// conductor), then given to a new ensemble.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <cstdint>
#include <string>

namespace {

using namespace orbweave;

constexpr std::size_t kBudget = std::size_t{32} << 20;

// The point lists "3dv" lines may name.
const std::string& VolumeFolder() {
    static const std::string folder = [] {
        std::string points;
        for (int i = 0; i < 10; ++i)
            for (double v : {1.0 * i, -0.5 * i, 2.0})
                points.append(reinterpret_cast<const char*>(&v), sizeof v);
        fuzz::PutScratchFile("cloud.3dv", points);
        return fuzz::ScratchFolder();
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(fuzz::AsText(data, size));
    RecordingHost host;
    Workspace ws(host);
    ws.folders.volume = VolumeFolder();
    AddConductor(ws, "Wire 4 20");

    fuzz::AllocationBudget budget(kBudget);
    const int index = AddNewEnsemble(ws);
    if (!fuzz::Guarded([&] { AcceptEnsembleSettings(ws, index, line); }, true)) return 0;
    fuzz::Guarded([&] { add_mnp(ws, line, true); }, true);
    return 0;
}
