// orbweave-cli slice: builds conductors from generator lines, places one slice, computes
// its image once and writes it as PNG (and optionally as a 2D data file).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

extern const char* const kSliceCommandUsage;

// `args` are the words after "slice". Results ("written: <file>" per file and the range
// line) go to `out`, problems to `err`. Returns 0 on success, 1 when the computation or a
// file failed, 2 for wrong arguments (with the usage text on `err`).
int RunSliceCommand(Workspace& ws, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err);

} // namespace orbweave
