// orbweave-cli SCRIPT.orbs [--param NAME=VALUE ...] [--out DIR] [--sandbox DIR]
//                          [--time-limit SECONDS]
#pragma once

#include "cli/command_support.h"

#include <string>
#include <vector>

namespace orbweave::cli {

// The options of a script run.
struct ScriptFileOptions {
    std::vector<std::string> params; // --param NAME=VALUE
    std::string out;                 // --out DIR
    std::string sandbox;             // --sandbox DIR
    std::string time_limit;          // --time-limit SECONDS as typed ("": none)
};

// Runs the script file as slot 1 with the project folder DIR (default: the script's
// folder, in a sandbox the sandbox), the parameters set before it starts (and taken by
// its interface section). With --sandbox every file the script reads or writes must lie
// inside that folder (reading also in the script's own folder); --out must lie inside it
// too. With --time-limit the run stops after that many seconds as Ctrl+C stops it.
// Exit status: 0 finished, 1 stopped on an error (the stop message on standard error),
// 124 stopped by the time limit, 130 aborted by Ctrl+C (SIGINT), 143 by SIGTERM.
int RunScriptFile(Session& s, const std::string& file, const ScriptFileOptions& options);

} // namespace orbweave::cli
