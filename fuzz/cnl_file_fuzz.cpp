// Feeds arbitrary bytes as the content of a conductor-list file, loaded into a new
// conductor and into an existing one. Besides not crashing: a failed load into the
// existing conductor leaves it as it was, and a file that loaded is saved and loaded
// again to the same saved text.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "conductors/conductor_list.h"
#include "core/file_io.h"
#include "io/conductor_list_file.h"
#include "model/workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace orbweave;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::PutScratchFile("input.cnl", fuzz::AsText(data, size));
    RecordingHost host;
    Workspace ws(host);
    AddConductor(ws, "Rect 1 20");
    const TElement_Type before = ws.conductors[0].elements;
    const std::string line_before = ws.conductors[0].elementsetting;

    if (!fuzz::Guarded([&] { LoadConductorList(ws, path, 0); })) {
        if (!fuzz::SameGeometry(before, ws.conductors[0].elements) ||
            ws.conductors[0].elementsetting != line_before)
            Fail("a failed load changed the conductor");
    }
    int added = -1;
    fuzz::Guarded([&] { added = LoadConductorList(ws, path, -1); });
    if (added < 0) return 0;

    // What loaded is saved; the saved file loads and saves again to the same text.
    const std::string first = SaveConductorList(ws, added, fuzz::ScratchFolder() + "first.cnl");
    int again = -1;
    if (!fuzz::Guarded([&] { again = LoadConductorList(ws, first, -1); }))
        Fail("a saved conductor list does not load");
    const std::string second = SaveConductorList(ws, again, fuzz::ScratchFolder() + "second.cnl");
    if (ReadFileBytes(first) != ReadFileBytes(second)) Fail("saving again changed the text");
    return 0;
}
