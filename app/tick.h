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

// Every auto-updating field-arrow array (update_MFA), then every auto-updating ensemble
// (update_MNP), in list order; one whose kept fields are stale shows the progress note
// "pre-calculation" / "MFA [i]" or "MNP [i]" while it is rebuilt. The tick runs this at
// every sample, a data-set run once before it starts when the scene changed.
void UpdateAutoUpdatingProbes(Workspace& ws);

// The two camera read-out labels from the camera rig: "X=… Y=… Z=…" (pivot) and
// "RY=… RX=… CZ=…" (yaw, tilt, distance), every number formatted "0.###".
void RefreshCameraLabels(Workspace& ws);

// "save now": a screenshot of the 3D view written to ProjectFolder + "screenshot" +
// SampleCounter formatted "0000000" + ".PNG". Returns the file written, or "" when the
// host has no view to take a picture of.
std::string SaveScreenshotNow(Workspace& ws);

// "reset": the sample counter back to 0; the receive coils' preview series are emptied
// and the first point after the reset is dropped.
void ResetTime(Workspace& ws);

// Setters of the Timer group; values outside their range throw InputError.
void SetSamplesPerTick(Workspace& ws, std::int64_t samples); // 1 … 1000000
void SetTickInterval(Workspace& ws, std::int64_t ms);        // 1 … 1000

// "<SampleCounter> <time in ms formatted 0.######> ms", e.g. "250 0,25 ms".
std::string TimeLabel(const Workspace& ws);

} // namespace orbweave
