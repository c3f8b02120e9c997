#include "core/worker_pool.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace orbweave {

struct WorkerPool::State {
    int min_workers = 1;
    int max_workers = 1;
    std::unique_ptr<tbb::task_arena> arena;
};

namespace {

thread_local int parallel_depth = 0;

struct DepthGuard {
    DepthGuard() { ++parallel_depth; }
    ~DepthGuard() { --parallel_depth; }
};

} // namespace

int LogicalProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

int ConcurrentWorkers(std::int64_t iterations) {
    WorkerPool& pool = GetWorkerPool();
    if (iterations <= 1 || pool.MaxWorkers() == 1 || InParallelLoop()) return 1;
    const std::int64_t threads = pool.state_->arena->max_concurrency();
    return static_cast<int>(std::min({iterations, threads, std::int64_t{pool.MaxWorkers()}}));
}

WorkerPool& GetWorkerPool() {
    static WorkerPool pool;
    static WorkerPool::State state;
    static std::once_flag once;
    std::call_once(once, [] {
        state.min_workers = LogicalProcessorCount();
        state.max_workers = tbb::info::default_concurrency();
        state.arena = std::make_unique<tbb::task_arena>(state.max_workers);
        pool.state_ = &state;
    });
    return pool;
}

int WorkerPool::MinWorkers() const {
    return state_->min_workers;
}
int WorkerPool::MaxWorkers() const {
    return state_->max_workers;
}

bool WorkerPool::SetMaxWorkers(int count) {
    if (count <= 0 || InParallelLoop()) return false;
    // An arena's concurrency is fixed at construction; a new limit gets a new arena.
    // The scheduler never runs more threads than the host has processors, so a maximum
    // above that is kept as the limit but the arena is sized to what can run.
    state_->arena =
        std::make_unique<tbb::task_arena>(std::min(count, tbb::info::default_concurrency()));
    state_->max_workers = count;
    return true;
}

std::mutex& SharedLock() {
    static std::mutex lock;
    return lock;
}

bool InParallelLoop() {
    return parallel_depth > 0;
}

std::string SetWorkersReport(int count) {
    const bool ok = GetWorkerPool().SetMaxWorkers(count);
    return "setworkers [" + std::to_string(count) + "]: " + (ok ? "True" : "False");
}

std::vector<std::string> ConfigureWorkersAtStartUp() {
    WorkerPool& pool = GetWorkerPool();
    const int cpus = LogicalProcessorCount();
    std::vector<std::string> lines;
    lines.push_back("minworkers: " + std::to_string(pool.MinWorkers()));
    lines.push_back("maxworkers: " + std::to_string(pool.MaxWorkers()));
    lines.push_back("logical CPUs: " + std::to_string(cpus));
    lines.push_back(SetWorkersReport(5 * cpus));
    return lines;
}

void ParallelForRanges(std::int64_t first, std::int64_t last, std::int64_t grain, void* ctx,
                       ParallelRangeBody body) {
    if (first > last) return;
    if (grain < 1) grain = 1;
    WorkerPool& pool = GetWorkerPool();
    // Nested loops and single-worker pools run on the calling thread, in index order.
    if (InParallelLoop() || pool.MaxWorkers() == 1 || last - first + 1 <= grain) {
        DepthGuard guard;
        for (std::int64_t b = first; b <= last; b += grain)
            body(ctx, b, std::min(last + 1, b + grain));
        return;
    }
    // tbb::parallel_for cancels the remaining blocks after the first exception and
    // rethrows that exception on this thread once every running block has returned.
    pool.state_->arena->execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::int64_t>(first, last + 1, grain),
                          [&](const tbb::blocked_range<std::int64_t>& r) {
                              DepthGuard guard;
                              body(ctx, r.begin(), r.end());
                          });
    });
}

} // namespace orbweave
