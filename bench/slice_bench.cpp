// Slice images: a full rebuild after a geometry change, and the refresh with only the
// currents changed (recombination of the kept unit fields plus the image).
#include "app/host.h"
#include "conductors/conductor_list.h"
#include "model/workspace.h"
#include "visual/slice.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace orbweave;

namespace {

// A 128 x 128 slice through the axis of a 20000-element coil, its unit fields stale at
// every image (as after a placement change), samples in parallel. Items: samples;
// "pairs" counts element-sample evaluations per second.
void BM_SliceImage_StaleCoil(benchmark::State& state) {
    RecordingHost host;
    Workspace ws(host);
    ws.settings.MT_useV2 = true;
    AddConductor(ws, "Solenoid 200 20 100 0 0,5"); // 200 elements x 100 windings
    const std::int64_t elements = static_cast<std::int64_t>(ws.conductors[0].elements.size());
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 128, 128);
    SetSlicePlacement(ws, s, {.rx = 90, .sx = 8, .sy = 8});
    for (auto _ : state) {
        ws.slices[static_cast<std::size_t>(s)].MFA.changed = true;
        Get_Image_Slice(ws, s);
        benchmark::DoNotOptimize(ws.slices[static_cast<std::size_t>(s)].Texture.pixels.data());
    }
    const std::int64_t samples = 128 * 128;
    state.SetItemsProcessed(state.iterations() * samples);
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["pairs"] = benchmark::Counter(
        static_cast<double>(state.iterations() * samples * elements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SliceImage_StaleCoil)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 256 x 256 slice of four coils whose currents change before every image: the kept unit
// fields are recombined and the image drawn. Items: samples.
void BM_SliceImage_CurrentsOnly(benchmark::State& state) {
    RecordingHost host;
    Workspace ws(host);
    ws.settings.MT_useV2 = true;
    const double z[] = {-30, -10, 10, 30};
    for (double zc : z) {
        const int c = AddConductor(ws, "Solenoid 64 20 5 0 2");
        SetPlacement(ws, c, {.tz = zc});
    }
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 256, 256);
    SetSlicePlacement(ws, s, {.rx = 90, .sx = 10, .sy = 10});
    Get_Image_Slice(ws, s); // builds the kept unit fields once
    std::int64_t step = 0;
    for (auto _ : state) {
        ++step;
        for (std::size_t c = 0; c < ws.conductors.size(); ++c)
            ws.conductors[c].current = std::sin(0.1 * static_cast<double>(step) + c);
        Get_Image_Slice(ws, s);
        benchmark::DoNotOptimize(ws.slices[static_cast<std::size_t>(s)].Texture.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_SliceImage_CurrentsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
