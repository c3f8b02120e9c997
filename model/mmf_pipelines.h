// The shared-memory pipeline records of a workspace: the three blocks data sets are
// sent through, while they are mapped, and their send counters. Opening, sending and
// reading are in io/shared_memory.h, which also describes the block layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orbweave {

inline constexpr std::size_t kMMFMaxValues = 2000000;
inline constexpr std::size_t kMMFHeaderBytes = 16;
inline constexpr std::size_t kMMFBlockBytes = kMMFHeaderBytes + 8 * kMMFMaxValues;
inline constexpr int kMMFPipelines = 3;

// One pipeline's block while it is mapped.
struct TMMFHandle {
    std::string MMFname;                // the name as typed
    unsigned char* PMMFsend = nullptr;  // the mapped block, or nullptr
    std::int64_t hFileMappingSend = -1; // the shared-memory file descriptor, or -1
    std::int32_t _lasttag1 = 0;         // tag 1 last seen by a receiving script command

    // Unmaps the block and closes its descriptor (nothing when it is not open).
    void Release();
};

// The three pipelines of a workspace and their send counters. Closing (or destroying
// the record) unmaps every block; the named blocks stay for the peers.
struct MMFPipelines {
    MMFPipelines() = default;
    MMFPipelines(const MMFPipelines&) = delete;
    MMFPipelines& operator=(const MMFPipelines&) = delete;
    ~MMFPipelines();

    std::array<TMMFHandle, kMMFPipelines> handles;
    std::array<std::int32_t, kMMFPipelines> send_counter{};
    std::string base_name = "MMFSim"; // the base name of the "data generation" group
};

} // namespace orbweave
