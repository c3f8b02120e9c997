/*
 * Setters for the View tab's switches, each writing one field of the workspace's settings, tick
 * state or session flags. The scene-aid and background setters then call RepaintIfIdle so the 3D
 * view redraws when neither the tick nor a script is running; the other setters leave drawing to
 * later work.
 */
#include "model/view_settings.h"

#include "core/errors.h"
#include "model/workspace.h"

namespace orbweave {

void SetDoRender(Workspace& ws, bool on) {
    ws.tick.DoRender = on;
}

void SetTickRunning(Workspace& ws, bool on) {
    ws.tick.running = on;
}

void SetShownSlice(Workspace& ws, int slice) {
    // Any negative index becomes -1 (for example -5 gives -1), so -1 is the only value meaning "no
    // slice".
    ws.tick.shown_slice = slice < 0 ? -1 : slice;
}

void SetCinemaMode(Workspace& ws, bool on) {
    ws.settings.cinemode = on;
}

void SetFullscreen(Workspace& ws, bool on) {
    ws.settings.fullscreen = on;
}

void SetSceneAid(Workspace& ws, SceneAid aid, bool on) {
    Settings& s = ws.settings;
    switch (aid) {
    case SceneAid::Grid:
        s.show_grid = on;
        break;
    case SceneAid::Axes:
        s.show_Origin = on;
        break;
    case SceneAid::Direction:
        s.show_direction = on;
        break;
    case SceneAid::IndicatorCube:
        s.show_indcube = on;
        break;
    }
    RepaintIfIdle(ws);
}

void SetBackgroundColour(Workspace& ws, std::uint32_t argb) {
    ws.settings.BackgroundColor = argb;
    RepaintIfIdle(ws);
}

void SetSaveScreenshots(Workspace& ws, bool on) {
    ws.tick.SaveScreenshots = on;
}

void SetScreenshotEvery(Workspace& ws, std::int64_t every) {
    // The upper bound keeps the value within int32 before the cast. A value of 0 or less throws
    // and leaves both the period and the counter unchanged.
    if (every < 1 || every > 2147483647)
        throw InputError("save every X image: X must be 1 or more");
    ws.tick.ScreenshotEvery = static_cast<std::int32_t>(every);
    ws.tick.ScreenshotCounter = 0;
}

void SetProjectFolder(Workspace& ws, const std::string& folder) {
    if (folder.empty()) throw InputError("no folder given");
    ws.folders.project = folder;
    // For example "/data/out" becomes "/data/out/". back() is reached only for a non-empty name.
    if (ws.folders.project.back() != '/') ws.folders.project += '/';
}

void SetPrecalculation(Workspace& ws, bool on) {
    ws.precalculation = on;
}

void SetHighPrecisionLangevin(Workspace& ws, bool on) {
    ws.highprec_langevin = on;
}

void SetRealtimeInductance(Workspace& ws, bool on) {
    ws.realtime_inductance = on;
    // Switching off leaves the stale flag as it was.
    if (on) ws.local_inductances_stale = true;
}

void SetMTInductance(Workspace& ws, bool on) {
    ws.mt_inductance = on;
}

} // namespace orbweave
