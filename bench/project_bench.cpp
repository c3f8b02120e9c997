// Project files: loading and saving a scene of 100 conductors of 10000 elements each.
// Loading rebuilds every conductor from its generator line, gives it its current and
// places it; saving writes the lines of the file. Items: conductors.
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "io/project_file.h"
#include "model/workspace.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

using namespace orbweave;

namespace {

constexpr int kConductors = 100;

// 100 solenoids of 100 windings with 100 elements each, on a 10 x 10 grid 50 mm apart,
// every one turned and carrying a sine current.
void BuildScene(Workspace& ws) {
    for (int i = 0; i < kConductors; ++i) {
        const int c = AddConductor(ws, "Solenoid 100 10 100 0 0,5");
        SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(c)], kCurrentSine,
                           "2 25000 " + std::to_string(i));
        SetPlacement(ws, c, {.ry = 10.0 * i, .tx = 50.0 * (i % 10), .ty = 50.0 * (i / 10)});
    }
}

// A folder of this process for the benchmark's files, removed when the benchmark ends.
class BenchFolder {
public:
    BenchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("orbweave_project_bench_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void BM_LoadProject_100x10000(benchmark::State& state) {
    BenchFolder folder;
    std::string file;
    std::size_t elements = 0;
    {
        RecordingHost host;
        Workspace ws(host);
        BuildScene(ws);
        for (const TConductor& c : ws.conductors) elements += c.elements.size();
        file = SaveProject(ws, folder.File("scene.orb5"));
    }
    for (auto _ : state) {
        auto host = std::make_unique<RecordingHost>();
        auto ws = std::make_unique<Workspace>(*host);
        LoadProject(*ws, file);
        benchmark::DoNotOptimize(ws->conductors.back().elements.data());
        state.PauseTiming(); // freeing the scene is not part of the load
        ws.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kConductors);
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_LoadProject_100x10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveProject_100x10000(benchmark::State& state) {
    BenchFolder folder;
    RecordingHost host;
    Workspace ws(host);
    BuildScene(ws);
    const std::string file = folder.File("scene.orb5");
    for (auto _ : state) benchmark::DoNotOptimize(SaveProject(ws, file));
    state.SetItemsProcessed(state.iterations() * kConductors);
}
BENCHMARK(BM_SaveProject_100x10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
