// Running orbweave-cli inside a test: its exit status and what it wrote to standard output
// and standard error.
#pragma once

#include "cli/run_cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace orbweave::test {

struct CliRun {
    int status;
    std::string out, err;
};

inline CliRun RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = orbweave::cli::RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

// The same, with --quiet in front (no threading report or progress on `err`).
inline CliRun RunQuiet(std::vector<std::string> args) {
    args.insert(args.begin(), "--quiet");
    return RunCli(args);
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace orbweave::test
