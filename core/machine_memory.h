// How much memory this machine has, for refusing work that could never fit.
#pragma once

#include <cstdint>

namespace orbweave {

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t MachineMemoryBytes();

} // namespace orbweave
