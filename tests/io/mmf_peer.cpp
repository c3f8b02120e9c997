// A stand-in for the peer process of the shared-memory exchange: it maps a block
// read-only by its system name ("/MMFSim-1") and prints what a reader finds there, so
// that a test can check the block from outside the process that wrote it.
//
// Output, one line: "tag1 <t> sr <SR> n <n> tag2 <t2> fnv <hash>" where hash is the
// 64-bit FNV-1a of the n values' bytes (exact, no number formatting involved); with a
// second argument k, the line goes on with " first <bits of value 0> … <bits of value
// k-1>" as hexadecimal bit patterns.
// Exit codes: 0 read, 2 usage, 3 the block cannot be opened or mapped, 4 it is smaller
// than a block of the exchange.
#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kBlock = kHeader + 8 * std::size_t{2000000};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mmf_peer /name [count of values to print]\n");
        return 2;
    }
    const int fd = shm_open(argv[1], O_RDONLY, 0);
    if (fd < 0) {
        std::perror("shm_open");
        return 3;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kBlock) {
        std::fprintf(stderr, "block too small\n");
        close(fd);
        return 4;
    }
    void* p = mmap(nullptr, kBlock, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        std::perror("mmap");
        return 3;
    }
    auto* block = static_cast<const unsigned char*>(p);
    // Tag 1 first: whatever the writer stored before its tag is visible after it.
    const std::int32_t tag1 =
        std::atomic_ref<std::int32_t>(
            *const_cast<std::int32_t*>(reinterpret_cast<const std::int32_t*>(block)))
            .load(std::memory_order_acquire);
    std::int32_t sr = 0, n = 0, tag2 = 0;
    std::memcpy(&sr, block + 4, 4);
    std::memcpy(&n, block + 8, 4);
    std::memcpy(&tag2, block + 12, 4);
    const std::size_t count =
        n < 0 ? 0 : (static_cast<std::size_t>(n) > 2000000 ? 2000000 : static_cast<std::size_t>(n));
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < 8 * count; ++i) {
        hash ^= block[kHeader + i];
        hash *= 1099511628211ull;
    }
    std::printf("tag1 %" PRId32 " sr %" PRId32 " n %" PRId32 " tag2 %" PRId32 " fnv %" PRIu64, tag1,
                sr, n, tag2, hash);
    if (argc == 3) {
        const std::size_t k = std::strtoul(argv[2], nullptr, 10);
        std::printf(" first");
        for (std::size_t i = 0; i < k && i < count; ++i) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, block + kHeader + 8 * i, 8);
            std::printf(" %016" PRIx64, bits);
        }
    }
    std::printf("\n");
    munmap(p, kBlock);
    return 0;
}
