/*
 * Implements the shared generator and the direction table. One mt19937_64, created on first use
 * and seeded from the steady clock, is guarded by generator_lock for every seed and draw. The
 * table is built once through call_once: one seed per 65536-entry block is drawn under the lock,
 * then the blocks are filled on the worker pool with their own generators, so the contents depend
 * on those seeds, not on scheduling. A single atomic counter hands out successive entries.
 */
#include "core/random.h"

#include "core/worker_pool.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace orbweave {

namespace {

std::mutex generator_lock;
std::mt19937_64& Generator() {
    static std::mt19937_64 generator(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return generator;
}

double UniformFrom(std::mt19937_64& g) {
    // 53 random bits: every value a multiple of 2^-53 in [0, 1).
    return static_cast<double>(g() >> 11) * 0x1.0p-53;
}

struct DirectionTable {
    std::unique_ptr<TPoint3D[]> entries;
    std::atomic<std::int64_t> draw{0};
};

DirectionTable& Table() {
    static DirectionTable table;
    return table;
}
std::once_flag table_once;

void BuildTable() {
    DirectionTable& t = Table();
    t.entries.reset(new TPoint3D[static_cast<std::size_t>(kDirectionTableSize)]);
    FillRandomDirections(t.entries.get(), kDirectionTableSize);
}

} // namespace

void SeedRandomFromClock() {
    std::lock_guard<std::mutex> lock(generator_lock);
    Generator().seed(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void SeedRandom(std::uint64_t seed) {
    std::lock_guard<std::mutex> lock(generator_lock);
    Generator().seed(seed);
}

double RandomUniform() {
    std::lock_guard<std::mutex> lock(generator_lock);
    return UniformFrom(Generator());
}

// Example: n = 5 draws from 0..4, n = -5 from -4..0.
std::int64_t RandomInteger(std::int64_t n) {
    if (n == 0) return 0;
    std::lock_guard<std::mutex> lock(generator_lock);
    if (n > 0) return std::uniform_int_distribution<std::int64_t>(0, n - 1)(Generator());
    return std::uniform_int_distribution<std::int64_t>(n + 1, 0)(Generator());
}

void EnsureDirectionTable() {
    std::call_once(table_once, BuildTable);
}

void FillRandomDirections(TPoint3D* out, std::int64_t count) {
    if (count <= 0) return;
    constexpr std::int64_t kBlock = 1 << 16;
    const std::int64_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<std::uint64_t> seeds(static_cast<std::size_t>(blocks));
    {
        std::lock_guard<std::mutex> lock(generator_lock);
        for (auto& s : seeds) s = Generator()();
    }
    ParallelFor(0, blocks - 1, [&](std::int64_t b) {
        std::mt19937_64 g(seeds[static_cast<std::size_t>(b)]);
        // The last block stops at count: 70000 entries give two blocks, the second covering 65536
        // to 69999.
        const std::int64_t end = std::min(count, (b + 1) * kBlock);
        for (std::int64_t i = b * kBlock; i < end; ++i) {
            // three successive draws, in the order u, v, w
            const double u = UniformFrom(g);
            const double v = UniformFrom(g);
            const double w = UniformFrom(g);
            out[i] = Normalize(TPoint3D{u - 0.5, v - 0.5, w - 0.5});
        }
    });
}

const TPoint3D& RandomDirection(std::int64_t i) {
    EnsureDirectionTable();
    // Negative indices wrap: -1 maps to the last entry.
    i %= kDirectionTableSize;
    if (i < 0) i += kDirectionTableSize;
    return Table().entries[static_cast<std::size_t>(i)];
}

const TPoint3D& NextRandomDirection() {
    EnsureDirectionTable();
    DirectionTable& t = Table();
    // A draw first advances the shared counter and then returns the entry it points at,
    // so the first draw returns entry 1. fetch_add hands every caller its own ticket; the
    // modulo makes the walk cyclic (2^63 draws would be needed before it could wrap).
    const std::int64_t ticket = t.draw.fetch_add(1, std::memory_order_relaxed) + 1;
    return t.entries[static_cast<std::size_t>(ticket % kDirectionTableSize)];
}

std::int64_t DirectionDrawPosition() {
    // The counter grows past the table size during draws; the modulo turns it back into the index
    // of the last entry returned.
    return Table().draw.load(std::memory_order_relaxed) % kDirectionTableSize;
}

void SetDirectionDrawPosition(std::int64_t index) {
    // Storing a reduced index means the next draw returns entry index + 1, wrapping to 0 after the
    // last.
    index %= kDirectionTableSize;
    if (index < 0) index += kDirectionTableSize;
    Table().draw.store(index, std::memory_order_relaxed);
}

} // namespace orbweave
