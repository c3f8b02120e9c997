// orbweave-cli as a function: the program's main calls it with its arguments, and tests
// call it in-process with streams of their own.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace orbweave {
struct Workspace;
}

namespace orbweave::cli {

// The help of the program itself (orbweave-cli --help).
extern const char* const kProgramHelp;

// Parses `args` (the words after the program's name), starts a workspace and runs the
// command, a file or nothing. Results go to `out`; the threading report, progress notes,
// the engine's messages and every problem go to `err`, made printable. Returns the exit
// status: 0 success (also for --help), 1 the command failed, 2 wrong arguments (the
// problem and the usage of the program or of the command on `err`).
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct Command;

// One command on a workspace of the caller's, whose host stays as it is: `args` are the
// words after the command's name, `add` adds the command (AddSliceCommand, …). Output,
// problems and exit status as with RunCli.
int RunOneCommand(Command (*add)(CLI::App&), Workspace& ws, const std::vector<std::string>& args,
                  std::ostream& out, std::ostream& err);

} // namespace orbweave::cli
