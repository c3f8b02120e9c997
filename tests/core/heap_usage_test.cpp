// The test program's replacements of the global allocation functions (tests/heap_usage.h)
// and their own check. They are kept out of line so the compiler does not pair an inlined
// free() with a call site it knows as operator new.
#include "heap_usage.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

thread_local bool t_count_allocations = false;
thread_local long t_allocations = 0;
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void Allocated(void* p) {
    const auto size = static_cast<std::int64_t>(::malloc_usable_size(p));
    const std::int64_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void Freed(void* p) {
    if (p)
        g_live.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)),
                         std::memory_order_relaxed);
}

} // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (t_count_allocations) ++t_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        Allocated(p);
        return p;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return ::operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    Freed(p);
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    ::operator delete(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete(p);
}
// The nothrow forms too (the standard library takes its temporary buffers with them): a
// block they hand out is freed by the operator delete above, so it must come from malloc
// as well, not from a sanitizer's own operator new.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
}

namespace orbweave::test {

void CountAllocations(bool on) {
    if (on) t_allocations = 0;
    t_count_allocations = on;
}
long CountedAllocations() {
    return t_allocations;
}
std::int64_t HeapLiveBytes() {
    return g_live.load();
}
std::int64_t HeapPeakBytes() {
    return g_peak.load();
}
void MarkHeapPeak() {
    g_peak.store(g_live.load());
}

} // namespace orbweave::test

namespace {

using namespace orbweave::test;

TEST(HeapUsage, CountsAllocationsAndTheLiveBytesAndTheirPeak) {
    CountAllocations(true);
    auto v = std::make_unique<std::vector<double>>(100, 1.0);
    volatile double* escape = v->data();
    CountAllocations(false);
    EXPECT_EQ(escape[99], 1.0);
    EXPECT_EQ(CountedAllocations(), 2); // the vector and its values

    // A block of 8 MB made and freed on another thread: live goes back, the peak keeps it.
    MarkHeapPeak();
    const std::int64_t before = HeapLiveBytes();
    std::thread([] {
        std::vector<char> block(8 << 20, 1);
        volatile char* keep = block.data();
        (void)keep;
    }).join();
    EXPECT_LT(std::llabs(HeapLiveBytes() - before), 1 << 20);
    EXPECT_GE(HeapPeakBytes() - before, 8 << 20);
    EXPECT_LT(HeapPeakBytes() - before, 9 << 20);
}

} // namespace
