// orbweave-cli electrics on a workspace of the caller's: builds conductors from generator
// lines and prints what the coil-electrics panel shows for them: wire length, copper
// resistance, inductance and the resonance figures.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

// `args` are the words after "electrics". The panel's lines go to `out`, problems to `err`.
// Returns 0 on success, 1 when the computation failed (the lines produced before the
// failure are printed first), 2 for wrong arguments (with the usage text on `err`).
int RunElectricsCommand(Workspace& ws, const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err);

} // namespace orbweave
