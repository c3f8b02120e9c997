// orbweave-cli SCRIPT.orbs [--param NAME=VALUE ...] [--out DIR]
#pragma once

#include "cli/command_support.h"

#include <string>
#include <vector>

namespace orbweave::cli {

// Runs the script file as slot 1 with the project folder DIR (default: the script's
// folder), the parameters set before it starts (and taken by its interface section).
// Exit status: 0 finished, 1 stopped on an error (the stop message on standard error),
// 130 aborted by Ctrl+C (SIGINT), 143 by SIGTERM.
int RunScriptFile(Session& s, const std::string& file, const std::vector<std::string>& params,
                  const std::string& out);

} // namespace orbweave::cli
