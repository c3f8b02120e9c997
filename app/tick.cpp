/*
 * Drives simulated time. Tick makes SamplesPerTick calls to AdvanceOneSample. Each call bumps
 * SampleCounter, recomputes every conductor's current for that sample, refreshes the auto-updating
 * probes and the shown slice's range label, and hands receive-coil preview points to the host.
 * With DoRender, Render then refreshes the auto-updating slices, saves slice images and
 * screenshots on their own counters, and asks for a repaint. A thrown error ends the tick where it
 * stands, so samples already advanced stay advanced. ResetTime and the setters change the state
 * the next tick reads.
 */
#include "app/tick.h"

#include "conductors/current.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "field/mfa.h"
#include "model/progress_note.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "signals/receive.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <chrono>

namespace orbweave {

namespace {

// The format pads with zeros, so a counter of 42 gives "0000042".
std::string Counter7(std::int64_t n) {
    return FormatFloat("0000000", static_cast<double>(n));
}

void AdvanceOneSample(Workspace& ws, std::vector<ReceivePreviewPoint>& preview) {
    ++ws.SampleCounter;
    // The counter is advanced before anything else, so currents, probes and receive values all
    // belong to the new sample number; the first sample after a reset is sample 1.
    for (TConductor& c : ws.conductors) c.current = CurrentValue(ws, c, ws.SampleCounter, 0);
    UpdateAutoUpdatingProbes(ws);
    // The label is updated only for a shown index inside the slice list; -1 or an index past the
    // end leaves the old label.
    const int shown = ws.tick.shown_slice;
    if (shown >= 0 && static_cast<std::size_t>(shown) < ws.slices.size())
        ws.tick.slice_range_label = SliceRangeLabel(ws.slices[static_cast<std::size_t>(shown)]);
    // Receive coils: the live value of this sample, plotted for coils with "live preview"
    // (a reset drops the first point after it).
    UpdateReceiveCoils(ws, &preview);
    for (const ReceivePreviewPoint& p : preview) {
        TConductor& c = ws.conductors[static_cast<std::size_t>(p.coil)];
        if (c.graph_drop) {
            // The flag is cleared here, so each reset skips a coil's point once and later points
            // are plotted.
            c.graph_drop = false;
            continue;
        }
        ws.host.AddReceivePoint(p.coil, c.name, p.x, p.y);
    }
}

void Render(Workspace& ws) {
    TickState& t = ws.tick;
    for (std::size_t i = 0; i < ws.slices.size(); ++i) {
        if (!ws.slices[i].autoupdate) continue;
        RefreshSliceImage(ws, static_cast<int>(i), ws.tick.show_bmp_data);
        if (!t.SaveSliceImages) continue;
        // One counter for all slices, advanced once per refreshed slice.
        if (++t.SliceImageCounter >= t.SliceImageEvery) {
            // Saves go only to slices refreshed in this tick. With SliceImageEvery 3 and two
            // auto-updating slices A and B, tick 2 saves A, tick 3 saves B, and so on alternately.
            t.SliceImageCounter = 0;
            const TSlice& s = ws.slices[i];
            SaveBitmapToFile(s.Texture, ws.folders.project + "slice" + s.name + "_" +
                                            Counter7(ws.SampleCounter) + ".PNG");
        }
    }
    // Because && short-circuits, the screenshot counter only advances while SaveScreenshots is on;
    // with ScreenshotEvery 1 every rendered tick writes one.
    if (t.SaveScreenshots && ++t.ScreenshotCounter >= t.ScreenshotEvery) {
        t.ScreenshotCounter = 0;
        SaveScreenshotNow(ws);
    }
    ws.host.Repaint();
}

} // namespace

void UpdateAutoUpdatingProbes(Workspace& ws) {
    for (std::size_t i = 0; i < ws.mfas.size(); ++i) {
        if (!ws.mfas[i].autoupdate) continue;
        WithPrecalculationNote(ws.host, ws.mfas[i].changed, "MFA [" + std::to_string(i) + "]",
                               [&] { update_MFA(ws, static_cast<int>(i)); });
    }
    // Ensembles: new placed positions (and their motion), the kept unit fields rebuilt
    // when stale, the field at every particle.
    for (std::size_t i = 0; i < ws.ensembles.size(); ++i) {
        if (!ws.ensembles[i].autoupdate) continue;
        // An ensemble whose own MFA changed counts as stale as well, so it too shows the note
        // while it is rebuilt.
        const bool stale = ws.ensembles[i].changed || ws.ensembles[i].MFA.changed;
        WithPrecalculationNote(ws.host, stale, "MNP [" + std::to_string(i) + "]",
                               [&] { update_MNP(ws, static_cast<int>(i)); });
    }
}

std::string SaveScreenshotNow(Workspace& ws) {
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    // The file name carries SampleCounter, so two saves within the same sample write the same
    // name.
    if (!ws.host.Screenshot(pixels, w, h)) return "";
    return SaveBitmapToFile(
        pixels, w, h, ws.folders.project + "screenshot" + Counter7(ws.SampleCounter) + ".PNG");
}

void RefreshCameraLabels(Workspace& ws) {
    TickState& t = ws.tick;
    auto f3 = [](double v) { return FormatFloat("0.###", v); };
    t.camera_label1 = "X=" + f3(ws.camera.pivot.X) + " Y=" + f3(ws.camera.pivot.Y) +
                      " Z=" + f3(ws.camera.pivot.Z);
    t.camera_label2 =
        "RY=" + f3(ws.camera.yaw) + " RX=" + f3(ws.camera.tilt) + " CZ=" + f3(ws.camera.distance);
}

bool Tick(Workspace& ws) {
    TickState& t = ws.tick;
    // Cleared before any sample, so a flag raised in an earlier tick does not carry over.
    ws.SceneChanged = false;
    RefreshCameraLabels(ws);
    // The clock starts after the camera labels, so the timing covers the samples and the
    // rendering, also when an error cuts them short.
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    try {
        std::vector<ReceivePreviewPoint> preview;
        for (std::int32_t k = 0; k < t.SamplesPerTick; ++k) AdvanceOneSample(ws, preview);
        if (t.DoRender) Render(ws);
    } catch (...) {
        // Whatever went wrong ends this tick only; the timer goes on and the next tick
        // starts afresh.
        ws.host.ShowNotice(CurrentErrorText());
        ok = false;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Stopwatch ticks of 100 ns.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
    t.tick_label =
        "timer1: " + FormatFloat("0", std::chrono::duration<double, std::milli>(elapsed).count()) +
        " ms [ticks: " + std::to_string(ticks) + "]";
    // Written after an error too, with the sample count reached so far.
    t.time_label = TimeLabel(ws);
    return ok;
}

std::int64_t RunTicks(Workspace& ws, std::int64_t n) {
    std::int64_t done = 0;
    while (done < n && Tick(ws)) ++done;
    return done;
}

void ResetTime(Workspace& ws) {
    // Currents are not recomputed here; the next sample computes them for sample 1.
    ws.SampleCounter = 0;
    bool any = false;
    for (TConductor& c : ws.conductors) {
        if (!c.isRX) continue;
        c.graph_drop = true;
        any = true;
    }
    // The host's series are cleared only when at least one receive coil exists.
    if (any) ws.host.ClearReceiveSeries();
}

void SetSamplesPerTick(Workspace& ws, std::int64_t samples) {
    if (samples < 1 || samples > 1000000) throw InputError("samples per tick must be 1 … 1000000");
    ws.tick.SamplesPerTick = static_cast<std::int32_t>(samples);
}

void SetTickInterval(Workspace& ws, std::int64_t ms) {
    if (ms < 1 || ms > 1000) throw InputError("timer delay [ms] must be 1 … 1000");
    ws.tick.interval_ms = static_cast<std::int32_t>(ms);
}

std::string TimeLabel(const Workspace& ws) {
    // SR is at least 1 through SetSR. Example: SR 2000 and counter 3 give 1000 / 2000 × 3 = 1.5
    // ms.
    const double ms = 1000.0 / ws.settings.SR * static_cast<double>(ws.SampleCounter);
    return std::to_string(ws.SampleCounter) + " " + FormatFloat("0.######", ms) + " ms";
}

} // namespace orbweave
