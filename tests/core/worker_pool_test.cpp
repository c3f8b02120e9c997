/*
 * Tests the process-wide worker pool from GetWorkerPool and the loops built on it. ParallelFor
 * calls a callback once for each index of an inclusive range. ParallelForBlocks hands out
 * half-open sub-ranges. An exception thrown by a callback reaches the caller, and the pool keeps
 * working afterwards. The pool's maximum is state shared by every test, so each test that changes
 * it holds a MaxWorkersGuard that restores it at scope exit. SetMaxWorkers refuses values below 1
 * and any change made while a loop runs. A nested loop runs serially on the thread of its outer
 * iteration.
 */
#include "core/errors.h"
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace orbweave;

namespace {

// Restores the pool's maximum after a test that changes it.
struct MaxWorkersGuard {
    // The maximum is captured at construction, so the destructor restores it even when an ASSERT
    // ends the test early.
    int saved = GetWorkerPool().MaxWorkers();
    ~MaxWorkersGuard() { GetWorkerPool().SetMaxWorkers(saved); }
};

TEST(WorkerPool, EveryIndexOfTheInclusiveRangeOnce) {
    MaxWorkersGuard guard;
    struct Range {
        std::int64_t first, last;
    };
    for (int workers : {1, 2, 8}) {
        ASSERT_TRUE(GetWorkerPool().SetMaxWorkers(workers));
        for (Range r : {Range{0, 9999}, Range{-5, 5}, Range{3, 3}, Range{0, 0}}) {
            // Both ends count: {-5, 5} has 11 indices and {3, 3} has one.
            const std::int64_t n = r.last - r.first + 1;
            // Atomic because workers increment concurrently; each counter must end at exactly 1,
            // which catches both skipped and repeated indices.
            std::vector<std::atomic<int>> hits(static_cast<std::size_t>(n));
            ParallelFor(r.first, r.last, [&](std::int64_t i) {
                hits[static_cast<std::size_t>(i - r.first)].fetch_add(1);
            });
            for (std::int64_t i = 0; i < n; ++i)
                ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), 1)
                    << "workers " << workers << " index " << i + r.first;
        }
    }
}

TEST(WorkerPool, EmptyRangeCallsNothing) {
    int calls = 0;
    // A range whose last index is below its first, as in (5, 4), makes no call at all.
    ParallelFor(5, 4, [&](std::int64_t) { ++calls; });
    ParallelFor(0, -1, [&](std::int64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(WorkerPool, BlocksCoverTheRangeWithoutOverlap) {
    std::vector<std::atomic<int>> hits(1001);
    // Each callback gets [b, e) inside the inclusive range 0 to 1000. The 1001 counters must each
    // end at 1, and b < e shows that no empty block is handed out.
    ParallelForBlocks(0, 1000, 64, [&](std::int64_t b, std::int64_t e) {
        EXPECT_LT(b, e);
        for (std::int64_t i = b; i < e; ++i) hits[static_cast<std::size_t>(i)]++;
    });
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);
}

TEST(WorkerPool, FirstErrorReachesTheCallerAndThePoolGoesOn) {
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> done{0};
        try {
            ParallelFor(0, 999, [&](std::int64_t i) {
                // Index 37 throws; the loop must rethrow the same exception type, with its text,
                // to the caller.
                if (i == 37) throw MathError("Division by zero");
                done++;
            });
            FAIL() << "the error was swallowed";
        } catch (const MathError& e) {
            EXPECT_STREQ(e.what(), "Division by zero");
        }
        EXPECT_LT(done.load(), 1000);
        // No worker is left stuck: a following loop runs to the end.
        std::atomic<int> after{0};
        // Three rounds, each followed by a full loop, show that an error leaves no worker stuck
        // and the pool still usable.
        ParallelFor(0, 9999, [&](std::int64_t) { after++; });
        EXPECT_EQ(after.load(), 10000);
    }
}

TEST(WorkerPool, NestedLoopRunsSeriallyInsideItsIteration) {
    std::atomic<int> inner_total{0};
    std::atomic<bool> nested_on_other_thread{false};
    // The 16 outer iterations each run 100 inner ones, for 1600 in all. Each inner call must run
    // on its outer iteration's thread. InParallelLoop is true inside the loop and false again
    // afterwards.
    ParallelFor(0, 15, [&](std::int64_t) {
        EXPECT_TRUE(InParallelLoop());
        const auto outer_thread = std::this_thread::get_id();
        ParallelFor(0, 99, [&](std::int64_t) {
            if (std::this_thread::get_id() != outer_thread) nested_on_other_thread = true;
            inner_total++;
        });
    });
    EXPECT_EQ(inner_total.load(), 1600);
    EXPECT_FALSE(nested_on_other_thread.load());
    EXPECT_FALSE(InParallelLoop());
}

TEST(WorkerPool, SetMaxWorkersRules) {
    MaxWorkersGuard guard;
    WorkerPool& pool = GetWorkerPool();
    ASSERT_TRUE(pool.SetMaxWorkers(3));
    EXPECT_FALSE(pool.SetMaxWorkers(0));
    EXPECT_FALSE(pool.SetMaxWorkers(-4));
    EXPECT_EQ(pool.MaxWorkers(), 3);
    // SetWorkersReport formats the setter's result as "setworkers [n]: True" or "False"; 0 is
    // refused and leaves the maximum at 3.
    EXPECT_EQ(SetWorkersReport(0), "setworkers [0]: False");
    EXPECT_EQ(pool.MaxWorkers(), 3);
    EXPECT_EQ(SetWorkersReport(8), "setworkers [8]: True");
    EXPECT_EQ(pool.MaxWorkers(), 8);
    std::atomic<int> accepted{0};
    // Every call from inside the running loop is refused, so the maximum stays at 8.
    ParallelFor(0, 3, [&](std::int64_t) { accepted += pool.SetMaxWorkers(2) ? 1 : 0; });
    EXPECT_EQ(accepted.load(), 0) << "the maximum cannot change while a loop runs";
    EXPECT_EQ(pool.MaxWorkers(), 8);
}

TEST(WorkerPool, OneWorkerRunsOnTheCallingThreadInOrder) {
    MaxWorkersGuard guard;
    ASSERT_TRUE(GetWorkerPool().SetMaxWorkers(1));
    std::vector<std::int64_t> order;
    const auto caller = std::this_thread::get_id();
    // With one worker the indices run on the calling thread in ascending order, so the plain
    // vector needs no lock.
    ParallelFor(0, 99, [&](std::int64_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    ASSERT_EQ(order.size(), 100u);
    for (std::int64_t i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(WorkerPool, TotalsUnderTheSharedLock) {
    std::int64_t total = 0;
    ParallelFor(1, 100000, [&](std::int64_t i) {
        const std::int64_t partial = i * 2;
        // SharedLock serialises the updates to the plain total. The sum of 2i for i from 1 to
        // 100000 is 100000 times 100001.
        std::lock_guard<std::mutex> lock(SharedLock());
        total += partial;
    });
    EXPECT_EQ(total, 100000LL * 100001LL);
}

TEST(WorkerPool, StartUpReport) {
    MaxWorkersGuard guard;
    const int cpus = LogicalProcessorCount();
    // Start-up returns four lines and sets the maximum to five times the logical CPU count; with 8
    // CPUs that is 40.
    const std::vector<std::string> lines = ConfigureWorkersAtStartUp();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("minworkers: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("maxworkers: ", 0), 0u);
    EXPECT_EQ(lines[2], "logical CPUs: " + std::to_string(cpus));
    EXPECT_EQ(lines[3], "setworkers [" + std::to_string(5 * cpus) + "]: True");
    EXPECT_EQ(GetWorkerPool().MaxWorkers(), 5 * cpus);
}

// The threads a loop runs at once: never more than its indices, the processors or the
// pool's limit, and a loop does not run on more threads than that.
TEST(WorkerPool, ConcurrentWorkersIsTheMostThreadsALoopRuns) {
    MaxWorkersGuard guard;
    const int cpus = LogicalProcessorCount();
    GetWorkerPool().SetMaxWorkers(5 * cpus);
    // ConcurrentWorkers(n) is the smallest of n, the CPU count and the pool's maximum, but at
    // least 1: 0 gives 1, and 2 gives min(2, cpus).
    EXPECT_EQ(ConcurrentWorkers(1), 1);
    EXPECT_EQ(ConcurrentWorkers(0), 1);
    EXPECT_EQ(ConcurrentWorkers(2), std::min(2, cpus));
    EXPECT_EQ(ConcurrentWorkers(1000), cpus);
    std::atomic<int> active{0}, most{0};
    ParallelFor(0, 199, [&](std::int64_t) {
        const int now = ++active;
        int seen = most.load();
        // Raises most to now unless another thread has already stored a larger value; on failure,
        // seen is reloaded with the current value and the loop retries.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The sleep lengthens each iteration so that concurrent iterations actually overlap and
        // the peak reflects the real thread count.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --active;
    });
    EXPECT_LE(most.load(), ConcurrentWorkers(200));
    GetWorkerPool().SetMaxWorkers(1);
    EXPECT_EQ(ConcurrentWorkers(1000), 1);
}

} // namespace
