// orbweave-cli slice on a workspace of the caller's: builds conductors from generator
// lines, places one slice, computes its image once and writes it as PNG (and optionally as
// a 2D data file).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// `args` are the words after "slice". Results (the range line, then "written: <file>" per
// file once it was written) go to `out`, problems to `err`. Returns 0 on success, 1 when
// the computation or a file failed, 2 for wrong arguments (with the usage text on `err`).
int RunSliceCommand(Workspace& ws, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err);

} // namespace orbweave
