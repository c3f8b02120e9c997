#include "scripting/commands_global.h"

#include "app/workspace.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "scripting/script_commands.h"

namespace orbweave::script_cmd {

namespace {

// A 0/1 switch argument (default `fallback` when absent).
bool Switch(ScriptRun& run, std::size_t k, bool fallback) {
    const std::int64_t v = IntArg(run, k, fallback ? 1 : 0);
    if (v != 0 && v != 1) throw InputError(run.tok[0] + ": the switch is 0 or 1, not " + IntToStr(v));
    return v == 1;
}

} // namespace

void Global_SMC(ScriptRun& run) { run.ws.memory.show_script_cmds = Switch(run, 1, false); }

void Global_update_inductance(ScriptRun& run) { run.ws.realtime_inductance = Switch(run, 1, false); }

// The setters check their ranges and leave the setting as it was when they refuse.
void Global_SAMPLINGRATE(ScriptRun& run) { SetSR(run.ws, IntArg(run, 1)); }
void Global_DATASIZE(ScriptRun& run) { SetDataSize(run.ws, IntArg(run, 1)); }
void Global_DATAOFFSET(ScriptRun& run) { SetDataDelay(run.ws, IntArg(run, 1)); }
void Global_DATASCALE(ScriptRun& run) { SetDataScale(run.ws, NumberArg(run, 1)); }

void Global_MT_DATACALC(ScriptRun& run) {
    const bool mt = Switch(run, 1, false);
    const bool v2 = Switch(run, 2, run.ws.settings.MT_useV2);
    run.ws.settings.MT_datacalc = mt;
    run.ws.settings.MT_useV2 = v2;
}

void Global_NOISE(ScriptRun& run) {
    const std::int64_t type = IntArg(run, 1);
    const double level = NumberArg(run, 2, run.ws.settings.noisevalue);
    if (type != 0 && type != 1) throw InputError("Global_NOISE: the noise type is 0 or 1, not " + IntToStr(type));
    SetNoiseLevel(run.ws, level);
    SetNoiseType(run.ws, static_cast<std::int32_t>(type));
}

void Global_MINDIST(ScriptRun& run) { SetMinDistance(run.ws, NumberArg(run, 1)); }

} // namespace orbweave::script_cmd
