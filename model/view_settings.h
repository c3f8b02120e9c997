// The settings of the "View" tab as engine operations: the window calls these and never
// writes the workspace itself.
#pragma once

#include <cstdint>
#include <string>

namespace orbweave {

struct Workspace;

// "do render": whether the tick's visual phase runs.
void SetDoRender(Workspace& ws, bool on);
// "preview": whether the tick's timer runs (the window starts and stops its timer).
void SetTickRunning(Workspace& ws, bool on);
// The slice whose range the tick writes into the slice range label: the selected slice
// while the "Slice" tab is shown, else -1.
void SetShownSlice(Workspace& ws, int slice);
// The window's cinema mode (side panel hidden) and full-screen state, as stored settings.
void SetCinemaMode(Workspace& ws, bool on);
void SetFullscreen(Workspace& ws, bool on);

// The scene aids of the 3D view and its background; each asks for a repaint.
enum class SceneAid { Grid, Axes, Direction, IndicatorCube };
void SetSceneAid(Workspace& ws, SceneAid aid, bool on);
void SetBackgroundColour(Workspace& ws, std::uint32_t argb);

// "save every X image" of the screenshot group: on/off, and X (1 or more; the running
// counter starts again).
void SetSaveScreenshots(Workspace& ws, bool on);
void SetScreenshotEvery(Workspace& ws, std::int64_t every);

// The folder output files go to (ProjectFolder); a separator is appended when missing.
// An empty name throws InputError.
void SetProjectFolder(Workspace& ws, const std::string& folder);

// "pre-calculation ON": kept and stored with the settings. Unit fields are always kept
// per sample point, so the switch changes no result.
void SetPrecalculation(Workspace& ws, bool on);
// "Langevin (high prec)".
void SetHighPrecisionLangevin(Workspace& ws, bool on);
// "realtime inductance": switching it on computes the local inductances before the next
// drawing of the conductors, and after every placement from then on.
void SetRealtimeInductance(Workspace& ws, bool on);
// "mt inductance": inductances computed on the worker pool.
void SetMTInductance(Workspace& ws, bool on);

} // namespace orbweave
