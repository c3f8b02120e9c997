/*
 * Constructs the workspace with its file readers bound, and offers the checked setters of the
 * global settings. Each setter refuses an out-of-range or non-finite value with InputError and
 * leaves the old setting in place; otherwise it stores the value. SetSR also derives the angular
 * step, and SetCondPathDist marks every conductor for a visual rebuild and may repaint.
 */
#include "app/workspace.h"

#include "core/errors.h"
#include "io/conductor_list_file.h"
#include "io/points_3dv.h"
#include "core/file_io.h"

#include <cmath>

namespace orbweave {

Workspace::Workspace(Host& h) : host(h) {
    // Callers reach the file readers through these pointers in ws.files; here they are bound to
    // the io/ readers.
    files.find_conductor_list = &FindConductorListFile;
    files.read_conductor_list = &ReadConductorListFile;
    files.read_points_3dv = &ReadPoints3dvFile;
}

void SetSR(Workspace& ws, std::int64_t sr) {
    // The upper bound is the largest int32, so the narrowing cast below cannot overflow.
    if (sr < 1 || sr > 2147483647)
        throw InputError("Samplingrate (global): " + std::to_string(sr) +
                         " is outside 1 … 2147483647");
    ws.settings.SR = static_cast<std::int32_t>(sr);
    // This is the phase advance per sample, 2π / SR; SR 1000 gives about 0.00628 rad. It is set
    // together with SR so the two never disagree.
    ws.settings.angular_step = 2 * kPi / static_cast<double>(sr);
}

void SetDataSize(Workspace& ws, std::int64_t samples) {
    if (samples < 1 || samples > 100000000)
        throw InputError("data size: " + std::to_string(samples) +
                         " is outside 1 … 100000000");
    ws.settings.datasize = static_cast<std::int32_t>(samples);
}

void SetCondPathDist(Workspace& ws, double mm) {
    // Any value is accepted; the change only reaches the view through the conductors' changed_vis
    // flags.
    ws.settings.condpathdist = mm;
    for (TConductor& c : ws.conductors) c.changed_vis = true;
    RepaintIfIdle(ws);
}

void SetMinDistance(Workspace& ws, double mm) {
    // A negative distance would let an element at the field point contribute 0/0.
    if (!(mm >= 0) || !std::isfinite(mm))
        throw InputError("min distance [mm] must be 0 or more");
    ws.settings.min_distance = mm;
}

void SetNoiseType(Workspace& ws, std::int32_t type) {
    if (type != 0 && type != 1)
        throw InputError("noise type must be 0 (no noise) or 1 (white noise)");
    ws.settings.noisetype = type;
}

void SetNoiseLevel(Workspace& ws, double level) {
    // Only finiteness is checked; negative levels are stored as given.
    if (!std::isfinite(level)) throw InputError("noise level must be a finite number");
    ws.settings.noisevalue = level;
}

void SetDataDelay(Workspace& ws, std::int64_t samples) {
    if (samples < 0 || samples > 100000000)
        throw InputError("delay [samples]: " + std::to_string(samples) +
                         " is outside 0 … 100000000");
    ws.settings.dataoffset = static_cast<std::int32_t>(samples);
}

void SetDataScale(Workspace& ws, double scale) {
    if (!std::isfinite(scale)) throw InputError("scaling must be a finite number");
    ws.settings.datascale = scale;
}

void SetDerivativePasses(Workspace& ws, std::int32_t passes) {
    if (passes < 0 || passes > 2)
        throw InputError("derivative passes must be 0 (normal), 1 (deriv_1) or 2 (deriv_2)");
    ws.settings.derivative_passes = passes;
}

void SetFFTPreviewSize(Workspace& ws, std::int64_t bins) {
    // 0 is a valid spectrum range.
    if (bins < 0 || bins > 100000000)
        throw InputError("spectrum range: " + std::to_string(bins) +
                         " is outside 0 … 100000000");
    ws.settings.FFTpreviewsize = static_cast<std::int32_t>(bins);
}

void SetMNPSplit(Workspace& ws, std::int32_t split) {
    // There is no upper bound; the value is stored as given.
    if (split < 1) throw InputError("MNP_split must be 1 or more");
    ws.MNP_split = split;
}

void RepaintIfIdle(Workspace& ws) {
    // While the timer or a script runs, no repaint is asked for here.
    if (!ws.tick.running && !ws.ScriptRunning) ws.host.Repaint();
}

} // namespace orbweave
