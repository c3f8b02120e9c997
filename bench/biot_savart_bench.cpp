// The field kernel on a slice-sized job: a helix of 20000 elements (radius 20 mm, 20 turns,
// 1000 elements per turn, pitch 2 mm) evaluated on a 64 x 64 grid of points in the plane
// y = 0 through it. Items are element-point pairs.
#include "core/worker_pool.h"
#include "field/biot_savart.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

constexpr double kMinDistance = 0.001;

struct HelixSlice {
    std::vector<TPoint3D> ppos, pdir, points;
    PackedElements packed;

    HelixSlice() {
        const double radius = 20, pitch = 2;
        const int per_turn = 1000, turns = 20;
        const int n = per_turn * turns;
        auto at = [&](int i) {
            const double t = 2 * std::numbers::pi * i / per_turn;
            return TPoint3D{radius * std::cos(t), radius * std::sin(t),
                            pitch * t / (2 * std::numbers::pi)};
        };
        for (int i = 0; i < n; ++i) {
            ppos.push_back(at(i));
            pdir.push_back(at(i + 1) - at(i));
        }
        PackElements(packed, ppos.data(), pdir.data(), ppos.size());
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j)
                points.push_back({-30 + 60.0 * i / 63, 0, -5 + 50.0 * j / 63});
    }
    std::int64_t Pairs() const { return static_cast<std::int64_t>(ppos.size() * points.size()); }
};

const HelixSlice& Slice() {
    static const HelixSlice slice;
    return slice;
}

// Sets the pool's maximum for one benchmark and restores it afterwards.
struct Workers {
    int saved = GetWorkerPool().MaxWorkers();
    explicit Workers(int n) { GetWorkerPool().SetMaxWorkers(n); }
    ~Workers() { GetWorkerPool().SetMaxWorkers(saved); }
};

// Blocks of points of a multiple of the kernel's point block, one kernel call per block.
void RunBlocks(const HelixSlice& s, detail::UnitFieldKernel kernel, std::size_t block,
               std::vector<TPoint3D>& out) {
    const std::size_t count = s.points.size();
    const std::int64_t blocks = static_cast<std::int64_t>((count + block - 1) / block);
    ParallelForBlocks(0, blocks - 1, 1, [&](std::int64_t b, std::int64_t e) {
        const std::size_t first = static_cast<std::size_t>(b) * block;
        const std::size_t last = std::min(count, static_cast<std::size_t>(e) * block);
        kernel(s.packed, s.points.data() + first, last - first, kMinDistance, out.data() + first);
    });
}

// One kernel on 1 and 2 workers, in blocks of twice its point block; a kernel the
// processor lacks is reported as skipped. The dispatched kernel (ORBWEAVE_KERNEL or the
// fastest one) is the same code as one of these.
struct KernelUnderTest {
    const char* name;
    detail::UnitFieldKernel kernel;
    std::size_t block;
    bool (*available)();
};

bool Always() {
    return true;
}

const KernelUnderTest kKernels[] = {
    {"portable", detail::UnitFieldAtPointsPortable, detail::kPortablePointBlock, Always},
    {"avx2", detail::UnitFieldAtPointsAvx2, detail::kAvx2PointBlock, detail::Avx2KernelAvailable},
    {"avx512", detail::UnitFieldAtPointsAvx512, detail::kAvx512PointBlock,
     detail::Avx512KernelAvailable},
};

void BM_HelixSlice_Kernel(benchmark::State& state, const KernelUnderTest& k) {
    if (!k.available()) {
        state.SkipWithError("this processor cannot run the kernel");
        return;
    }
    const HelixSlice& s = Slice();
    Workers workers(static_cast<int>(state.range(0)));
    std::vector<TPoint3D> out(s.points.size());
    for (auto _ : state) {
        RunBlocks(s, k.kernel, 2 * k.block, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * s.Pairs());
    state.SetLabel(k.name);
}

const bool kKernelBenchmarksRegistered = [] {
    for (const KernelUnderTest& k : kKernels)
        benchmark::RegisterBenchmark((std::string("BM_HelixSlice_Kernel/") + k.name).c_str(),
                                     BM_HelixSlice_Kernel, k)
            ->Arg(1)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return true;
}();

// The plain loop: the formula one element after the other, one point per iteration.
void BM_HelixSlice_Reference(benchmark::State& state) {
    const HelixSlice& s = Slice();
    Workers workers(static_cast<int>(state.range(0)));
    std::vector<TPoint3D> out(s.points.size());
    for (auto _ : state) {
        ParallelFor(0, static_cast<std::int64_t>(s.points.size()) - 1, [&](std::int64_t i) {
            const auto k = static_cast<std::size_t>(i);
            out[k] = UnitFieldReference(s.ppos.data(), s.pdir.data(), s.ppos.size(), s.points[k],
                                        kMinDistance);
        });
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * s.Pairs());
}
BENCHMARK(BM_HelixSlice_Reference)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Packing the helix again into storage that already holds it.
void BM_HelixRepack(benchmark::State& state) {
    const HelixSlice& s = Slice();
    PackedElements packed = s.packed;
    for (auto _ : state) {
        PackElements(packed, s.ppos.data(), s.pdir.data(), s.ppos.size());
        benchmark::DoNotOptimize(packed.X());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.ppos.size()));
}
BENCHMARK(BM_HelixRepack);

} // namespace
