// The one worker pool of the program and its blocking parallel loop.
//
// Every parallel loop of the engine goes through ParallelFor: it runs an inclusive index
// range on the pool's workers, returns only when every iteration has finished, and
// raises the first error of an iteration to the caller. Iterations write only storage
// owned by their index; totals shared between iterations are added under SharedLock().
// A ParallelFor started from inside an iteration runs serially on that worker, so a
// parallel loop never nests another.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace orbweave {

class WorkerPool {
public:
    // The pool's minimum and maximum worker counts. The minimum is the number of
    // workers the pool keeps ready (one per logical processor); the maximum is the
    // limit on concurrently running iterations.
    int MinWorkers() const;
    int MaxWorkers() const;
    // Sets the maximum. A value of 0 or less, or a call from inside a parallel loop,
    // is refused and leaves the maximum unchanged; returns whether it was accepted.
    bool SetMaxWorkers(int count);

    struct State;
    State* state_ = nullptr;
};

// The process-wide pool, created on first use.
WorkerPool& GetWorkerPool();
// The one lock for totals that several iterations add into.
std::mutex& SharedLock();
// Number of logical processors of the host.
int LogicalProcessorCount();
// The most threads a ParallelFor over `iterations` indices runs at once: 1 for a single
// index, a single-worker pool or a loop inside a loop; otherwise the pool's limit, no
// more than the threads the scheduler runs and no more than the indices.
int ConcurrentWorkers(std::int64_t iterations);
// True on a thread that is running an iteration of a parallel loop.
bool InParallelLoop();

// The lines of the threading report shown at start-up: "minworkers: ", "maxworkers: ",
// "logical CPUs: ", then the maximum is set to five times the processor count and
// "setworkers [n]: True" (or "False") appended.
std::vector<std::string> ConfigureWorkersAtStartUp();
// "setworkers [n]: True" or "... False" for a request to set the maximum to n.
std::string SetWorkersReport(int count);

// Range form: body(ctx, begin, end) over half-open blocks covering [first, last + 1).
using ParallelRangeBody = void (*)(void* ctx, std::int64_t begin, std::int64_t end);
void ParallelForRanges(std::int64_t first, std::int64_t last, std::int64_t grain, void* ctx,
                       ParallelRangeBody body);

// body(i) for every i from first to last inclusive.
template <class Body> void ParallelFor(std::int64_t first, std::int64_t last, Body&& body) {
    using B = std::remove_reference_t<Body>;
    ParallelForRanges(first, last, 1, const_cast<void*>(static_cast<const void*>(&body)),
                      [](void* ctx, std::int64_t b, std::int64_t e) {
                          B& f = *static_cast<B*>(ctx);
                          for (std::int64_t i = b; i < e; ++i) f(i);
                      });
}

// body(begin, end) for half-open blocks of at least `grain` indices covering
// first … last inclusive; for loops whose iterations are too cheap to pay one call each.
template <class Body>
void ParallelForBlocks(std::int64_t first, std::int64_t last, std::int64_t grain, Body&& body) {
    using B = std::remove_reference_t<Body>;
    ParallelForRanges(
        first, last, grain, const_cast<void*>(static_cast<const void*>(&body)),
        [](void* ctx, std::int64_t b, std::int64_t e) { (*static_cast<B*>(ctx))(b, e); });
}

} // namespace orbweave
