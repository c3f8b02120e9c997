// Feeds arbitrary bytes as the content of a project file, loaded into a fresh workspace.
// Besides not crashing: a file that loaded is saved, the saved file loads into another
// workspace, and that one saves to the same bytes.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "core/file_io.h"
#include "io/project_file.h"
#include "model/workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace orbweave;

// Small enough that the fields an ensemble computes at its load (every particle against
// every conductor element) stay quick, large enough for every seed.
constexpr std::size_t kBudget = std::size_t{8} << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::PutScratchFile("input.orb5", fuzz::AsText(data, size));
    RecordingHost host;
    Workspace ws(host);
    bool loaded = false;
    {
        fuzz::AllocationBudget budget(kBudget);
        fuzz::Guarded([&] { loaded = LoadProject(ws, path); }, true);
    }
    if (!loaded) return 0;

    ws.project_file.save_scripting = true; // the script names that loaded are stored too
    const std::string first = SaveProject(ws, fuzz::ScratchFolder() + "first.orb5");
    RecordingHost host2;
    Workspace again(host2);
    bool reloaded = false;
    {
        fuzz::AllocationBudget budget(2 * kBudget);
        if (!fuzz::Guarded([&] { reloaded = LoadProject(again, first); }, true) || !reloaded)
            Fail("a saved project does not load");
    }
    again.project_file.save_scripting = true;
    const std::string second = SaveProject(again, fuzz::ScratchFolder() + "second.orb5");
    if (ReadFileBytes(first) != ReadFileBytes(second)) Fail("saving again changed the text");
    return 0;
}
