// How much memory this machine has, for refusing work that could never fit.
#pragma once

#include <cstdint>
#include <string>

namespace orbweave {

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t MachineMemoryBytes();

// Refuses, before anything is allocated, work that would need more than half of the
// memory of a machine with `machine` bytes (the machine's own when 0; 16 GB when even
// that is unknown): InputError "refused: " + what + ", about <bytes> GB of memory; this
// machine has <machine> GB" (what = "the line would make 64000000 elements").
void CheckMemoryBudget(double bytes, const std::string& what, std::uint64_t machine = 0);

} // namespace orbweave
