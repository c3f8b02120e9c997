/*
 * Gets the machine's physical memory from sysconf, and the address space left under RLIMIT_AS less
 * the mapped size read from /proc/self/statm. UsableMemory takes the smaller of the two that is
 * known and marks which one it is. CheckMemoryBudget uses that basis only when no machine size is
 * passed, falls back to 16 GB, and throws InputError before anything is allocated.
 */
#include "core/machine_memory.h"

#include "core/errors.h"
#include "core/number_format.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace orbweave {

namespace {

// The size of the process's mapped address space (the first field of /proc/self/statm,
// in pages); 0 when it cannot be read.
std::uint64_t MappedBytes() {
    // Any failure to open or parse the file, or an unusable page size, gives 0, which
    // AddressSpaceLeftBytes then treats as nothing mapped yet.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (read != 1 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

} // namespace

std::uint64_t MachineMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t AddressSpaceLeftBytes() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    const std::uint64_t cap = static_cast<std::uint64_t>(limit.rlim_cur);
    const std::uint64_t mapped = MappedBytes();
    // A limit already reached leaves a single page rather than "no limit".
    return mapped < cap ? cap - mapped : 4096;
}

MemoryBasis UsableMemory() {
    const std::uint64_t physical = MachineMemoryBytes();
    const std::uint64_t left = AddressSpaceLeftBytes();
    // The limit wins only when it is known and smaller: a 4 GB limit with 2 GB mapped leaves 2 GB,
    // which beats 16 GB of RAM and switches the message to the limit.
    if (left != 0 && (physical == 0 || left < physical)) return {left, true};
    return {physical, false};
}

void CheckMemoryBudget(double bytes, const std::string& what, std::uint64_t machine) {
    MemoryBasis basis{machine, false};
    if (machine == 0) basis = UsableMemory();
    const double have = basis.bytes > 0 ? static_cast<double>(basis.bytes) : 16.0 * (1 << 30);
    // Half the basis is the threshold: with 8 GB, a 4 GB request passes and 4.1 GB is refused.
    if (bytes <= have / 2) return;
    auto gigabytes = [](double b) { return FormatFloat("0.0", b / (1 << 30)) + " GB"; };
    throw InputError("refused: " + what + ", about " + gigabytes(bytes) + " of memory; " +
                     (basis.address_space_limit ? "this process may map " + gigabytes(have) +
                                                      " more (address-space limit)"
                                                : "this machine has " + gigabytes(have)));
}

} // namespace orbweave
