/*
 * Script commands that each read and check their arguments, then store one workspace setting or
 * call one workspace setter. Switch handles 0/1 arguments and throws InputError for any other
 * value before anything is stored. Handlers taking several values read and check them all before
 * storing the first. Screenshot writes the 3D view to a named PNG or through SaveScreenshotNow,
 * and logs instead of failing when no picture results.
 */
#include "scripting/commands_global.h"

#include "app/tick.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "model/view_settings.h"
#include "model/workspace.h"
#include "scripting/script_commands.h"
#include "visual/image_writer.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace orbweave::script_cmd {

namespace {

// A 0/1 switch argument (default `fallback` when absent).
bool Switch(ScriptRun& run, std::size_t k, bool fallback) {
    // An absent argument gives the fallback, so Switch(run, 1, true) with no argument is true; a
    // given 2 is refused.
    const std::int64_t v = IntArg(run, k, fallback ? 1 : 0);
    if (v != 0 && v != 1)
        throw InputError(run.tok[0] + ": the switch is 0 or 1, not " + IntToStr(v));
    return v == 1;
}

} // namespace

void Global_SMC(ScriptRun& run) {
    run.ws.memory.show_script_cmds = Switch(run, 1, false);
}

void Global_update_inductance(ScriptRun& run) {
    run.ws.realtime_inductance = Switch(run, 1, false);
}

// The setters check their ranges and leave the setting as it was when they refuse.
void Global_SAMPLINGRATE(ScriptRun& run) {
    SetSR(run.ws, IntArg(run, 1));
}
void Global_DATASIZE(ScriptRun& run) {
    SetDataSize(run.ws, IntArg(run, 1));
}
void Global_DATAOFFSET(ScriptRun& run) {
    SetDataDelay(run.ws, IntArg(run, 1));
}
void Global_DATASCALE(ScriptRun& run) {
    SetDataScale(run.ws, NumberArg(run, 1));
}

void Global_MT_DATACALC(ScriptRun& run) {
    // Both switches are read before either is stored. The second defaults to the current MT_useV2,
    // so giving only the first leaves it as it was.
    const bool mt = Switch(run, 1, false);
    const bool v2 = Switch(run, 2, run.ws.settings.MT_useV2);
    run.ws.settings.MT_datacalc = mt;
    run.ws.settings.MT_useV2 = v2;
}

void Global_NOISE(ScriptRun& run) {
    const std::int64_t type = IntArg(run, 1);
    // The level defaults to the current noisevalue, and the type is checked before SetNoiseLevel
    // so a bad type changes nothing.
    const double level = NumberArg(run, 2, run.ws.settings.noisevalue);
    if (type != 0 && type != 1)
        throw InputError("Global_NOISE: the noise type is 0 or 1, not " + IntToStr(type));
    SetNoiseLevel(run.ws, level);
    SetNoiseType(run.ws, static_cast<std::int32_t>(type));
}

void Global_MINDIST(ScriptRun& run) {
    SetMinDistance(run.ws, NumberArg(run, 1));
}

void Global_conductor3D(ScriptRun& run) {
    const bool tube = Switch(run, 1, true);
    // Indices 0…size−1 are passed, so the chosen model applies to every conductor in the list.
    std::vector<int> all(run.ws.conductors.size());
    std::iota(all.begin(), all.end(), 0);
    SetConductors3DModel(run.ws, all, tube);
}

void Global_grid3d(ScriptRun& run) {
    SetSceneAid(run.ws, SceneAid::Grid, Switch(run, 1, false));
}

void Global_indcube3d(ScriptRun& run) {
    SetSceneAid(run.ws, SceneAid::IndicatorCube, Switch(run, 1, true));
}

void Global_backgroundcolor(ScriptRun& run) {
    NeedArgs(run, 1);
    const std::int64_t argb = IntArg(run, 1);
    // 4294967295 is 2^32 − 1, so the cast to uint32_t loses nothing.
    if (argb < 0 || argb > 4294967295LL)
        throw InputError(
            "Global_backgroundcolor: the colour is a 32-bit ARGB value 0 … 4294967295, not " +
            IntToStr(argb));
    SetBackgroundColour(run.ws, static_cast<std::uint32_t>(argb));
}

void Global_ORIGIN(ScriptRun& run) {
    Settings& s = run.ws.settings;
    const bool show = Switch(run, 1, true);
    // The position is given whole or not at all.
    if (HasArg(run, 2)) NeedArgs(run, 4);
    const double x = NumberArg(run, 2, s.OriginPosX), y = NumberArg(run, 3, s.OriginPosY),
                 z = NumberArg(run, 4, s.OriginPosZ), scale = NumberArg(run, 5, s.OriginScale);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        throw InputError("Global_ORIGIN: the position must be finite");
    // The !(scale > 0) form also refuses NaN, which fails every comparison.
    if (!(scale > 0) || !std::isfinite(scale))
        throw InputError("Global_ORIGIN: the scale must be above 0, not " +
                         FormatFloat("0.######", scale));
    s.OriginPosX = x;
    s.OriginPosY = y;
    s.OriginPosZ = z;
    s.OriginScale = scale;
    // The position is stored even with show 0, so a later ORIGIN 1 without a position shows the
    // axes at the last place.
    SetSceneAid(run.ws, SceneAid::Axes, show);
}

// The script's values of the system-matrix runs are those of the "SM Settings" dialog
// record, which Generate_SM_data reads.
void Global_performSVD(ScriptRun& run) {
    run.ws.system_matrix.dialog.perform_svd = Switch(run, 1, false);
}

void global_peaklistordering(ScriptRun& run) {
    NeedArgs(run, 1);
    const std::int64_t ordering = IntArg(run, 1);
    if (ordering < 0 || ordering > 2)
        throw InputError("global_peaklistordering: the ordering is 0 (none), 1 (descending) or 2 "
                         "(ascending), not " +
                         IntToStr(ordering));
    run.ws.system_matrix.dialog.ordering = static_cast<int>(ordering);
}

void Global_CINEMODE(ScriptRun& run) {
    SetCinemaMode(run.ws, Switch(run, 1, false));
}

void Global_FULLSCREEN(ScriptRun& run) {
    SetFullscreen(run.ws, Switch(run, 1, false));
}

void Global_mcubesmooth(ScriptRun& run) {
    run.ws.mcube_smooth = Switch(run, 1, false);
}

void Global_SCREENSIZE(ScriptRun& run) {
    NeedArgs(run, 2);
    const std::int64_t w = IntArg(run, 1), h = IntArg(run, 2);
    // The range of the "set screen size" boxes.
    if (w < 100 || w > 10000 || h < 100 || h > 10000)
        throw InputError("Global_SCREENSIZE: width and height are 100 … 10000 pixels, not " +
                         IntToStr(w) + " x " + IntToStr(h));
    // A host without a 3D view returns false, and the script goes on after the log line.
    if (!run.ws.host.SetViewSize(static_cast<int>(w), static_cast<int>(h)))
        ScriptLog(run.ws, "Global_SCREENSIZE: there is no 3D view here, nothing sized", true);
}

void Global_evo(ScriptRun& run) {
    run.ws.event_logging = Switch(run, 1, false);
}

void Global_LANGEVINEPS(ScriptRun& run) {
    NeedArgs(run, 1);
    const double eps = NumberArg(run, 1);
    const bool high = Switch(run, 2, run.ws.highprec_langevin);
    // The !(eps >= 0) form refuses NaN as well; high precision defaults to the current setting.
    if (!(eps >= 0) || !std::isfinite(eps))
        throw InputError("Global_LANGEVINEPS: epsilon must be 0 or more, not " + FloatToStr(eps));
    run.ws.langevin_eps = eps;
    SetHighPrecisionLangevin(run.ws, high);
}

void Screenshot(ScriptRun& run) {
    Workspace& ws = run.ws;
    std::string written;
    // With a file name, the host's pixels go to SaveBitmapToFile as PNG; without one,
    // SaveScreenshotNow writes the picture. Either way `written` holds the path, and it is empty
    // when nothing was written.
    if (HasArg(run, 1)) {
        const std::string name = FileArg(run, 1);
        std::vector<std::uint32_t> pixels;
        int w = 0, h = 0;
        if (ws.host.Screenshot(pixels, w, h))
            written = SaveBitmapToFile(pixels, w, h, name, ".png");
    } else {
        written = SaveScreenshotNow(ws);
    }
    // Without a 3D view (the command line) the script goes on, but says that no picture
    // was written.
    if (written.empty()) {
        ScriptLog(ws, "Screenshot: there is no 3D view here, no picture written", true);
        return;
    }
    ScriptLog(ws, "-> screenshot [" + written + "]", false);
}

} // namespace orbweave::script_cmd
