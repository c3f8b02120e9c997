// Feeds arbitrary bytes as the settings line of a field-arrow array: a new array is made
// from it, then an existing one is changed to it and updated (the field of one small
// conductor, or the particles of an ensemble for "MNP" lines).
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "field/mfa.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <cstdint>
#include <string>

namespace {

using namespace orbweave;

constexpr std::size_t kBudget = std::size_t{32} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(fuzz::AsText(data, size));
    RecordingHost host;
    Workspace ws(host);
    AddConductor(ws, "Wire 4 20");
    add_mnp(ws, "CUBOID 2 2 2 1 1 1", true);
    const int existing = AddMFA(ws, "CUBOID 2 2 2 1 1 1");

    fuzz::AllocationBudget budget(kBudget);
    fuzz::Guarded([&] { AddMFA(ws, line); }, true);
    fuzz::Guarded([&] { ChangeMFASettings(ws, existing, line); }, true);
    return 0;
}
