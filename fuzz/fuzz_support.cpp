/*
 * Replaces every global operator new and delete with wrappers around malloc and free that count
 * live heap bytes, so that inside an AllocationBudget scope any allocation beyond a byte limit
 * throws AllocationBudgetExceeded. The file also provides a per-process scratch folder under the
 * temp directory, which is removed at exit. It has a helper that writes bytes to a file in that
 * folder, and a comparison of element geometry by the raw bytes of pos and dir.
 */
#include "fuzz/fuzz_support.h"

#include <cstring>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <malloc.h>
#include <unistd.h>

namespace {

// Bytes handed out by operator new and not yet returned, and the level above which new
// requests are refused (no limit outside an AllocationBudget scope).
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_limit{std::numeric_limits<std::size_t>::max()};

void* Allocate(std::size_t n, std::size_t alignment = 0) {
    const std::size_t limit = g_limit.load(std::memory_order_relaxed);
    // Testing live > limit - n instead of live + n > limit keeps the sum from wrapping, and n >
    // limit is tested first so limit - n cannot underflow; with limit 100 and live 90, n = 20
    // gives 90 > 80 and is refused, while n = 10 gives 90 > 90, which is false, and is granted.
    if (limit != std::numeric_limits<std::size_t>::max() &&
        (n > limit || g_live.load(std::memory_order_relaxed) > limit - n))
        throw orbweave::fuzz::AllocationBudgetExceeded();
    // The budget check above uses the requested size; a zero-byte request then asks malloc for one
    // byte, so a null result always means failure.
    if (n == 0) n = 1;
    void* p = alignment == 0
                  ? std::malloc(n)
                  : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
    if (!p) throw std::bad_alloc();
    // Counts the usable size malloc reserved rather than n, so Release, which subtracts the same
    // measure for the same block, balances it exactly.
    g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}

void Release(void* p) noexcept {
    if (!p) return;
    g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

// Every form, so that allocation and release always meet in malloc and free (the
// sanitizer still sees those).
void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // Nothrow forms turn both a budget refusal and bad_alloc into a null result.
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace orbweave::fuzz {

AllocationBudget::AllocationBudget(std::size_t bytes) {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const std::size_t live = g_live.load();
    // The limit is relative to the bytes live at construction, so only allocations made during the
    // scope use up the budget. If live + bytes would reach the no-limit value, the limit is capped
    // one below it so that a limit still applies.
    g_limit.store(bytes >= kNone - live ? kNone - 1 : live + bytes);
}

AllocationBudget::~AllocationBudget() {
    // Clears the limit entirely, so a nested budget does not restore the outer one.
    g_limit.store(std::numeric_limits<std::size_t>::max());
}

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        const fs::path p =
            fs::temp_directory_path() / ("orbweave_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(p);
        // atexit takes a plain function pointer, so the lambda cannot capture p and rebuilds the
        // same path from the process id; removal errors go into ec instead of being thrown during
        // exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(
                fs::temp_directory_path() / ("orbweave_fuzz_" + std::to_string(::getpid())), ec);
        });
        return p.string() + "/";
    }();
    return folder;
}

std::string PutScratchFile(const std::string& name, std::string_view bytes) {
    const std::string path = ScratchFolder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failure while flushing also aborts.
    if (!out) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", path.c_str());
        std::abort();
    }
    return path;
}

// Byte comparison makes NaNs with equal bits match and 0.0 differ from -0.0, unlike ==; other
// element fields are not compared.
bool SameGeometry(const TElement_Type& a, const TElement_Type& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i].pos, &b[i].pos, sizeof a[i].pos) != 0 ||
            std::memcmp(&a[i].dir, &b[i].dir, sizeof a[i].dir) != 0)
            return false;
    return true;
}

} // namespace orbweave::fuzz
