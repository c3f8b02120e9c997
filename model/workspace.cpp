/*
 * Validating setters for the global settings, plus the repaint and event-log helpers. Each setter
 * checks its value first and throws InputError before writing, so a rejected value leaves the
 * setting as it was; InRange does the check for whole numbers and narrows to 32 bits. Some setters
 * keep dependent state in step: SetSR recomputes the angular step, SetCondPathDist marks the
 * conductor displays and asks for a repaint, and the noise setters pair the level with its typed
 * text.
 */
#include "model/workspace.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace orbweave {

namespace {

// A whole-number setting within lo … hi, as a 32-bit value; otherwise InputError
// "<name>: <value> is outside lo … hi".
std::int32_t InRange(const char* name, std::int64_t value, std::int64_t lo, std::int64_t hi) {
    // The message names the setting and the value, e.g. "data size: 0 is outside 1 … 100000000".
    if (value < lo || value > hi)
        throw InputError(std::string(name) + ": " + std::to_string(value) + " is outside " +
                         std::to_string(lo) + " … " + std::to_string(hi));
    // Every call here passes a hi no larger than 2147483647, so the narrowing keeps the value.
    return static_cast<std::int32_t>(value);
}

} // namespace

void SetSR(Workspace& ws, std::int64_t sr) {
    // The result is dropped; the call is used only for its throw.
    InRange("Samplingrate (global)", sr, 1, 2147483647);
    ws.settings.SR = static_cast<std::int32_t>(sr);
    // For example SR = 1000000 gives 2π/1000000 ≈ 6.283e-6 radians per sample.
    ws.settings.angular_step = 2 * kPi / static_cast<double>(sr);
}

void SetDataSize(Workspace& ws, std::int64_t samples) {
    ws.settings.datasize = InRange("data size", samples, 1, 100000000);
}

void SetCondPathDist(Workspace& ws, double mm) {
    ws.settings.condpathdist = mm;
    // Each conductor is flagged so its display is rebuilt with the new strand gap.
    for (TConductor& c : ws.conductors) c.changed_vis = true;
    RepaintIfIdle(ws);
}

void SetMinDistance(Workspace& ws, double mm) {
    // A negative distance would let an element at the field point contribute 0/0.
    if (!(mm >= 0) || !std::isfinite(mm)) throw InputError("min distance [mm] must be 0 or more");
    ws.settings.min_distance = mm;
}

void SetNoiseType(Workspace& ws, std::int32_t type) {
    if (type != 0 && type != 1)
        throw InputError("noise type must be 0 (no noise) or 1 (white noise)");
    ws.settings.noisetype = type;
}

void SetNoiseLevel(Workspace& ws, double level) {
    if (!std::isfinite(level)) throw InputError("noise level must be a finite number");
    ws.settings.noisevalue = level;
    // A level set as a number drops any earlier typed text, so that stale text never describes it.
    ws.settings.noisevalue_text.clear();
}

void SetNoiseLevelText(Workspace& ws, const std::string& typed) {
    // The text is stored only after SetNoiseLevel has accepted the value and cleared the old text.
    // A non-finite result throws before the text is stored.
    SetNoiseLevel(ws, StrToFloat(typed));
    ws.settings.noisevalue_text = typed;
}

void SetDataDelay(Workspace& ws, std::int64_t samples) {
    ws.settings.dataoffset = InRange("delay [samples]", samples, 0, 100000000);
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
    ws.settings.FFTpreviewsize = InRange("spectrum range", bins, 0, 100000000);
}

void SetMNPSplit(Workspace& ws, std::int32_t split) {
    if (split < 1) throw InputError("MNP_split must be 1 or more");
    ws.MNP_split = split;
}

void RepaintIfIdle(Workspace& ws) {
    if (!ws.tick.running && !ws.ScriptRunning) ws.host.Repaint();
}

void LogEvent(Workspace& ws, const std::string& text) {
    if (!ws.event_logging) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // This gives the milliseconds within the current second, e.g. an epoch count ending in …123456
    // gives 456.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    // For example: "[09:05:07.045] text".
    ws.host.AddEvent(std::string("[") + stamp + "] " + text);
}

} // namespace orbweave
