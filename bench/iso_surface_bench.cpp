// Iso-surface extraction: a sphere's distance field on a 64 x 64 x 64 grid, by marching
// cubes and by marching tetrahedra, and the vertex merge with one smoothing pass. Items:
// grid cells visited (63³ per extraction).
#include "core/mesh_vertices.h"
#include "visual/iso_surface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

using namespace orbweave;

namespace {

constexpr std::size_t kN = 64;
constexpr std::int64_t kCells = (kN - 1) * (kN - 1) * (kN - 1);

// Distance from the grid's centre in cells; the level 24 cuts a sphere of 48 cells across.
TReal3DArray SphereGrid() {
    TReal3DArray g(kN, kN, kN);
    const double c = (kN - 1) / 2.0 + 0.17;
    for (std::size_t z = 0; z < kN; ++z)
        for (std::size_t y = 0; y < kN; ++y)
            for (std::size_t x = 0; x < kN; ++x)
                g(z, y, x) = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c));
    return g;
}

void BM_PolygonizeGrid(benchmark::State& state) {
    const TReal3DArray grid = SphereGrid();
    const auto algorithm = static_cast<std::int32_t>(state.range(0));
    std::uint32_t triangles = 0;
    for (auto _ : state) {
        const TSTLData mesh = PolygonizeGrid(grid, {0.5, 0.5, 0.5}, algorithm, 24);
        triangles = mesh.count;
        benchmark::DoNotOptimize(mesh.vertex.data());
    }
    state.SetItemsProcessed(state.iterations() * kCells);
    state.SetLabel(std::string(algorithm == kMarchingCubes ? "cubes, " : "tetrahedra, ") +
                   std::to_string(triangles) + " triangles");
}
BENCHMARK(BM_PolygonizeGrid)
    ->Arg(kMarchingCubes)
    ->Arg(kMarchingTetrahedra)
    ->Unit(benchmark::kMillisecond);

// Extraction plus the smoothing of the "smoothed" display (shared vertices, one pass).
void BM_PolygonizeAndSmooth(benchmark::State& state) {
    const TReal3DArray grid = SphereGrid();
    const bool parallel = state.range(0) != 0;
    for (auto _ : state) {
        TSTLData mesh = PolygonizeGrid(grid, {0.5, 0.5, 0.5}, kMarchingCubes, 24);
        BuildVertexList(mesh, 1e-6, parallel);
        SmoothIsoVertices(mesh);
        benchmark::DoNotOptimize(mesh.vertex.data());
    }
    state.SetItemsProcessed(state.iterations() * kCells);
    state.SetLabel(parallel ? "merge prepared in parallel" : "sequential");
}
BENCHMARK(BM_PolygonizeAndSmooth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
