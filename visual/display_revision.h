// Revision numbers of display data (slice pictures, arrow meshes). Each call returns a
// number never handed out before in this process, so a viewer that caches uploaded data
// by revision cannot mistake one list entry's data for another's after entries move.
#pragma once

#include <atomic>
#include <cstdint>

namespace orbweave {

inline std::uint64_t NextDisplayRevision() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace orbweave
