// Writing a system matrix as an MDF file against writing the same bytes with fwrite: 2625
// voxels of 20001 complex bins (840 MB), handed over one voxel at a time as a run does.
// Every case ends with the file on disk (fsync), so the page cache does not hide the
// writes; bytes per second are reported. Needs about 1 GB free in the temporary folder;
// the files are removed after each iteration.
#include "io/mdf_file.h"
#include "io/mdf_scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace orbweave;

constexpr std::int64_t kVoxels = 2625; // 21 x 25 x 5
constexpr std::int64_t kSamples = 40000;
constexpr std::int64_t kBins = kSamples / 2 + 1; // 20001

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("orbweave_bench_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// One voxel's spectrum, different for every voxel so that nothing is written twice.
void FillSpectrum(TComplex1DArray& s, std::int64_t v) {
    for (std::int64_t k = 0; k < kBins; ++k)
        s[static_cast<std::size_t>(k)] = {static_cast<double>(v) + 1e-6 * static_cast<double>(k),
                                          static_cast<double>(k)};
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * kVoxels * kBins *
                            static_cast<std::int64_t>(sizeof(Complex)));
}

void BM_FwriteColumns(benchmark::State& state) {
    const std::string path = TempPath("raw.bin");
    TComplex1DArray s(static_cast<std::size_t>(kBins));
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot open the file");
            break;
        }
        for (std::int64_t v = 0; v < kVoxels; ++v) {
            FillSpectrum(s, v);
            std::fwrite(s.data(), sizeof(Complex), s.size(), f);
        }
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
        std::filesystem::remove(path);
    }
    SetBytes(state);
}
BENCHMARK(BM_FwriteColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The MDF writer's column dataset alone.
void BM_MdfColumns(benchmark::State& state) {
    const std::string path = TempPath("columns.mdf");
    TComplex1DArray s(static_cast<std::size_t>(kBins));
    for (auto _ : state) {
        MdfFile f(path);
        const int set = f.CreateComplexColumns(
            "/measurement/data", {1, 1, static_cast<std::uint64_t>(kBins), kVoxels + 1});
        for (std::int64_t v = 0; v < kVoxels; ++v) {
            FillSpectrum(s, v);
            f.WriteComplexColumn(set, static_cast<std::uint64_t>(v), s);
        }
        f.Commit();
        std::filesystem::remove(path);
    }
    SetBytes(state);
}
BENCHMARK(BM_MdfColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole system-matrix file as a run writes it: header, calibration, the voxels in
// list order (mapped to x-fastest frames), the SNR per bin.
void BM_MdfCalibrationFile(benchmark::State& state) {
    const std::string path = TempPath("sm.mdf");
    MdfScene scene;
    scene.name = "bench";
    scene.sampling_rate = 2.5e6;
    scene.samples = kSamples;
    scene.receive = {"receive_x"};
    scene.tracers = {{"MNP0", 1}};
    TPoint1DArray positions;
    for (int x = 0; x < 21; ++x) // listed z fastest, as a cuboid ensemble lists them
        for (int y = 0; y < 25; ++y)
            for (int z = 0; z < 5; ++z) positions.push_back({x * 1.0, y * 1.0, z * 1.0});
    TComplex1DArray s(static_cast<std::size_t>(kBins)), background(static_cast<std::size_t>(kBins));
    for (auto _ : state) {
        MdfSystemMatrixWriter w(path, scene, positions);
        w.SetBackground(background);
        for (std::int64_t v = 0; v < kVoxels; ++v) {
            FillSpectrum(s, v);
            w.SetVoxel(v, s);
        }
        w.Commit();
        std::filesystem::remove(path);
    }
    SetBytes(state);
}
BENCHMARK(BM_MdfCalibrationFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
