#include "core/machine_memory.h"

#include "core/errors.h"
#include "core/number_format.h"

#include <unistd.h>

namespace orbweave {

std::uint64_t MachineMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void CheckMemoryBudget(double bytes, const std::string& what, std::uint64_t machine) {
    if (machine == 0) machine = MachineMemoryBytes();
    const double have = machine > 0 ? static_cast<double>(machine) : 16.0 * (1 << 30);
    if (bytes <= have / 2) return;
    auto gigabytes = [](double b) { return FormatFloat("0.0", b / (1 << 30)) + " GB"; };
    throw InputError("refused: " + what + ", about " + gigabytes(bytes) +
                     " of memory; this machine has " + gigabytes(have));
}

} // namespace orbweave
