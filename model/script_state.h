// The script subsystem's state in a workspace: the three editor slots, the run-state
// flags and switches, and the hooks through which a window or the command line takes
// part in a run (staying responsive, waiting for "next", the log as it is written).
#pragma once

#include "model/control_panel.h"
#include "model/host.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orbweave {

// One editor slot ("script1" … "script3").
struct ScriptSlot {
    std::vector<std::string> lines;  // the editor's text, line by line
    std::string file_name;           // the file last loaded into or saved from the slot
    std::string selection;           // selected editor text; when not empty it alone runs
    bool autorun = false;            // the slot's timer runs it every `interval_ms`
    std::int32_t interval_ms = 1000; // 100 … 10000
};

inline constexpr int kScriptSlots = 3;
// How deep "exec" may call scripts from scripts; a script that calls itself stops here
// with a message instead of exhausting the stack.
inline constexpr int kMaxExecDepth = 32;

struct ScriptState {
    std::array<ScriptSlot, kScriptSlots> editors; // the slots "script1" … "script3"
    int selected_slot = 0; // the slot of the selected tab (-1: the tab shows no slot)

    // Run-state flags. AbortRequested may be set from another thread or a signal
    // handler ("abort", Ctrl+C); the run loop looks at it before and after every line.
    std::atomic<bool> AbortRequested{false};
    bool LoopBreak = false;
    std::atomic<bool> WaitingForNext{false};

    // Option switches.
    bool high_responsibility = false; // "high responsibility (slower calc)"
    bool showmode = false;            // "showmode (disabled saving)"
    bool autofill = true;             // "autofill"

    // Values given from outside a run (the command line's --param, exec's arguments):
    // a parameter defined in a script's interface section takes its value from here
    // instead of from its line.
    std::map<std::string, std::string> preset_params;

    // The folder of the script file being run ("" for editor text): relative names of
    // files a script reads are looked for there after the project folder.
    std::string script_folder;
    // When set (the command line's --out), the project folder stays this folder also after
    // a script loads a project.
    std::string output_folder;

    // The graph's series added by script commands since it was last cleared, and the
    // graph window's "keep all plots" switch (clearing from a script keeps them while on).
    std::vector<PlotSeries> graph;
    bool keep_all_plots = false;

    // The milliseconds of the last run started from a slot.
    std::int64_t elapsed_ms = 0;
    // Depth of nested exec calls of the run in progress (0: the top-level run).
    int exec_depth = 0;

    // Limits of a run of a script that comes from elsewhere (the command line's --sandbox
    // and --time-limit; io/file_sandbox.h and scripting/script_limits.h). With `sandbox` set (a
    // canonical folder), every file a script names must lie inside it, or for reading inside one of
    // `sandbox_readable`. `time_limit_s` (0: none) is the limit the watchdog keeps; it
    // sets TimeLimitReached together with AbortRequested when the time has run out.
    std::string sandbox;
    std::vector<std::string> sandbox_readable;
    double time_limit_s = 0;
    std::atomic<bool> TimeLimitReached{false};

    // The sliders and buttons scripts put on the control panel.
    ControlPanel panel;

    // Hooks, each may be empty.
    // Called between lines (every line with "high responsibility", else every 4096th)
    // and while sleeping or waiting: a window processes its events here.
    std::function<void()> keep_responsive;
    // "interrupt": waits until "next" (WaitingForNext cleared) or "abort". Empty: the
    // run continues at once (the command line).
    std::function<void()> wait_for_next;
};

} // namespace orbweave
