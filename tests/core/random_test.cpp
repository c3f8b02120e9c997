/*
 * Tests a fixed table of unit directions and a global random generator. RandomDirection reads an
 * entry by an index that wraps around the table size. NextRandomDirection advances a shared draw
 * position and returns the entry at the new position. RandomInteger, RandomUniform and SeedRandom
 * cover the scalar generator. The draw position is global state, so each test that depends on it
 * sets it first with SetDirectionDrawPosition.
 */
#include "core/random.h"
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace orbweave;

namespace {

// Turns a returned reference into its table index by pointer difference from entry 0, which
// assumes every entry lies in one contiguous table; the entry at index 5 gives 5.
std::int64_t IndexOf(const TPoint3D& entry) {
    return &entry - &RandomDirection(0);
}

TEST(RandomDirections, UnitVectorsSpreadOverTheSphere) {
    TPoint3D mean{};
    int octants[8] = {};
    const std::int64_t step = 97; // a sample across the whole table
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < kDirectionTableSize; i += step, ++n) {
        const TPoint3D& d = RandomDirection(i);
        ASSERT_NEAR(Length(d), 1.0, 1e-15) << i;
        mean += d;
        // Each positive component sets one bit of the octant number: X adds 1, Y adds 2, Z adds 4,
        // so (+, -, +) counts in octant 5. A component of exactly zero counts as negative.
        octants[(d.X > 0) + 2 * (d.Y > 0) + 4 * (d.Z > 0)]++;
    }
    mean = mean / static_cast<double>(n);
    EXPECT_LT(Length(mean), 0.01);
    for (int o : octants) EXPECT_NEAR(o / static_cast<double>(n), 0.125, 0.005);
}

TEST(RandomDirections, IndexWrapsAround) {
    EXPECT_EQ(IndexOf(RandomDirection(kDirectionTableSize)), 0);
    EXPECT_EQ(IndexOf(RandomDirection(-1)), kDirectionTableSize - 1);
    SetDirectionDrawPosition(0);
    // The draw advances before it reads: from position 0 it returns entry 1 and leaves the
    // position at 1.
    EXPECT_EQ(IndexOf(NextRandomDirection()), 1) << "the first draw returns entry 1";
    SetDirectionDrawPosition(kDirectionTableSize - 2);
    EXPECT_EQ(IndexOf(NextRandomDirection()), kDirectionTableSize - 1);
    // From kDirectionTableSize - 2 the first draw gives the last entry and the second wraps to
    // entry 0, leaving the position at 0.
    EXPECT_EQ(IndexOf(NextRandomDirection()), 0);
    EXPECT_EQ(DirectionDrawPosition(), 0);
}

TEST(RandomDirections, ConcurrentDrawsEachGetTheirOwnEntry) {
    constexpr std::int64_t kDraws = 400000;
    SetDirectionDrawPosition(0);
    std::vector<std::int64_t> got(kDraws);
    // The range is inclusive, so 0 to kDraws - 1 is kDraws draws; after sorting they must be
    // exactly 1 to kDraws, so no two threads got the same entry.
    ParallelFor(0, kDraws - 1, [&](std::int64_t i) {
        got[static_cast<std::size_t>(i)] = IndexOf(NextRandomDirection());
    });
    std::sort(got.begin(), got.end());
    for (std::int64_t i = 0; i < kDraws; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(DirectionDrawPosition(), kDraws);
}

TEST(RandomGenerator, IntegersInRange) {
    EXPECT_EQ(RandomInteger(0), 0);
    int counts[5] = {};
    for (int i = 0; i < 50000; ++i) {
        const std::int64_t v = RandomInteger(5);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 5);
        counts[v]++;
    }
    for (int c : counts) EXPECT_NEAR(c, 10000, 600);
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t v = RandomInteger(-3);
        // A negative bound gives results from bound + 1 to 0, here -2 to 0.
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 0);
    }
    for (int i = 0; i < 1000; ++i) {
        const double u = RandomUniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(RandomGenerator, SeedRepeatsTheSequence) {
    SeedRandom(1234);
    std::vector<double> a;
    for (int i = 0; i < 10; ++i) a.push_back(RandomUniform());
    SeedRandom(1234);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RandomUniform(), a[static_cast<std::size_t>(i)]);
    // Reseeds from the clock so later tests do not run on the fixed 1234 sequence.
    SeedRandomFromClock();
}

} // namespace
