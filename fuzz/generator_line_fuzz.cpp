// Feeds arbitrary bytes as a generator line, first to a conductor nothing depends on,
// then to one that a "Combine" conductor copies. Besides not crashing: a line whose
// numbers do not convert must leave the conductor's elements as they were.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace orbweave;

constexpr std::size_t kBudget = std::size_t{32} << 20;

// The conductor-list files "cnl" lines may name, in a folder of their own.
const std::string& CnlFolder() {
    static const std::string folder = [] {
        const std::string ring = "4\r\n0 10 0\r\n10 -10 0\r\n10 0 0\r\n-10 -10 0\r\n"
                                 "0 -10 0\r\n-10 10 0\r\n-10 0 0\r\n10 10 0\r\n";
        fuzz::PutScratchFile("ring.cnl", ring);
        fuzz::PutScratchFile("my coil.cnl", ring);
        return fuzz::ScratchFolder();
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(fuzz::AsText(data, size));
    RecordingHost host;
    Workspace ws(host);
    ws.folders.cnl = CnlFolder();
    AddConductor(ws, "Wire 2 20");
    AddConductor(ws, "Arc 4 10 90");
    AddConductor(ws, "Combine 0 -1");
    AddConductor(ws, "Rect 1 20");
    ws.memory.data[static_cast<std::size_t>(FindData(ws, "LIST1", true))].data = {1, 0, 1, 1};

    fuzz::AllocationBudget budget(kBudget);
    const TElement_Type before = ws.conductors[3].elements;
    try {
        create_conductorlist(ws, 3, line);
    } catch (const ConversionError&) {
        if (!fuzz::SameGeometry(before, ws.conductors[3].elements)) {
            std::fprintf(stderr, "a conversion error changed the elements\n");
            std::abort();
        }
    } catch (const OrbError&) {
    } catch (const fuzz::AllocationBudgetExceeded&) {
        return 0;
    }
    fuzz::Guarded([&] { create_conductorlist(ws, 0, line); }, true);
    return 0;
}
