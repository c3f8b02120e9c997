// How much memory this process can have, for refusing work that could never fit.
#pragma once

#include <cstdint>
#include <string>

namespace orbweave {

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t MachineMemoryBytes();

// The address space this process may still map: its address-space limit (ulimit -v,
// RLIMIT_AS) less what it has mapped already; 0 when there is no limit (or it cannot be
// read).
std::uint64_t AddressSpaceLeftBytes();

// What work may be measured against: the smaller of the physical memory and the address
// space left under a limit, and which of the two it is.
struct MemoryBasis {
    std::uint64_t bytes = 0; // 0 when neither is known
    bool address_space_limit = false;
};
MemoryBasis UsableMemory();

// Refuses, before anything is allocated, work that would need more than half of the
// memory of a machine with `machine` bytes (when 0: the smaller of this machine's memory
// and the address space its limit leaves the process; 16 GB when neither is known):
// InputError "refused: " + what + ", about <bytes> GB of memory; this machine has
// <machine> GB" (what = "the line would make 64000000 elements"), or, when the
// address-space limit is the smaller, "…; this process may map <left> GB more
// (address-space limit)".
void CheckMemoryBudget(double bytes, const std::string& what, std::uint64_t machine = 0);

} // namespace orbweave
