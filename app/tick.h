// The simulation tick: simulated time advances by whole samples; currents and
// auto-updating probes follow every sample, the visual results once per tick.
#pragma once

#include <cstdint>
#include <string>

namespace orbweave {

struct Workspace;

// One timer event: SamplesPerTick samples (currents, auto-updating field-arrow arrays),
// then, with DoRender, the auto-updating slices, the periodic images and a repaint; the
// camera, tick and time labels are written. An error of a step ends the tick, is shown
// to the user as a notice, and false is returned; the next tick starts afresh.
bool Tick(Workspace& ws);

// Runs n ticks in a row (the command line's headless timer); stops at the first error.
// Returns the number of ticks that completed.
std::int64_t RunTicks(Workspace& ws, std::int64_t n);

// "reset": the sample counter back to 0.
void ResetTime(Workspace& ws);

// Setters of the Timer group; values outside their range throw InputError.
void SetSamplesPerTick(Workspace& ws, std::int64_t samples); // 1 … 1000000
void SetTickInterval(Workspace& ws, std::int64_t ms);        // 1 … 1000

// "<SampleCounter> <time in ms formatted 0.######> ms", e.g. "250 0,25 ms".
std::string TimeLabel(const Workspace& ws);

} // namespace orbweave
