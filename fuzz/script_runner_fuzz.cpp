// Feeds arbitrary bytes as a script to the run loop of a fresh workspace. Commands that
// wait, start timers, read or write files outside the scratch folder or exchange data
// with other programs are left out (stubbed) before the run, and a run is ended after a
// fixed number of executed lines, so every input finishes quickly. Besides not crashing:
// the run ends in one of its four ways with its flags reset, and the memory keeps its
// order by falling name length.
#include "fuzz/fuzz_support.h"

#include "app/host.h"
#include "core/text_split.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace orbweave;

constexpr std::size_t kBudget = std::size_t{64} << 20;
constexpr int kLineBudget = 20000;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Commands whose work is waiting, timers, files or other programs.
bool Stubbed(const std::string& word) {
    if (word.find("SAVE") != std::string::npos || word.find("LOAD") != std::string::npos)
        return true;
    for (const char* w :
         {"SLEEP", "ACTIVATE_TIMER", "INTERRUPT", "SENDMMF_DATA", "GETMMF_DATA", "SCREENSHOT",
          "GENERATE_DATASET", "GENERATE_SM_DATA", "GENERATE_COMPASS_DATA"})
        if (word == w) return true;
    return false;
}

template <class List> bool OrderedByFallingLength(const List& list) {
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i - 1].name.size() < list[i].name.size()) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    for (std::string& line : SplitScriptText(fuzz::AsText(data, size))) {
        const std::vector<std::string> w = SplitText(line, " ", kTrimBoth, true, true);
        if (!w.empty() && Stubbed(w.front())) continue;
        lines.push_back(std::move(line));
    }
    RecordingHost host;
    Workspace ws(host);
    ws.folders.project = fuzz::ScratchFolder();
    ws.folders.script = fuzz::ScratchFolder();
    int executed = 0;
    ws.scripting.high_responsibility = true;
    ws.scripting.keep_responsive = [&] {
        if (++executed > kLineBudget) ws.scripting.AbortRequested = true;
    };
    ScriptEnd end = ScriptEnd::Error;
    {
        fuzz::AllocationBudget budget(kBudget);
        if (!fuzz::Guarded([&] { end = RunScriptLines(ws, lines); }, true)) return 0;
    }
    if (end != ScriptEnd::Finished && end != ScriptEnd::Error && end != ScriptEnd::Aborted &&
        end != ScriptEnd::LoopBreak)
        Fail("the run ended in no known way");
    if (ws.ScriptRunning || ws.scripting.exec_depth != 0 || ws.scripting.LoopBreak)
        Fail("a run left its flags set");
    if (!OrderedByFallingLength(ws.memory.params) || !OrderedByFallingLength(ws.memory.data))
        Fail("the memory lost its order by falling name length");
    (void)ListMemory(ws);
    return 0;
}
