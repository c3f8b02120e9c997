// Script commands that set the global settings of the workspace.
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

void Global_SMC(ScriptRun& run);
void Global_update_inductance(ScriptRun& run);
void Global_SAMPLINGRATE(ScriptRun& run);
void Global_DATASIZE(ScriptRun& run);
void Global_DATAOFFSET(ScriptRun& run);
void Global_DATASCALE(ScriptRun& run);
void Global_MT_DATACALC(ScriptRun& run);
void Global_NOISE(ScriptRun& run);
void Global_MINDIST(ScriptRun& run);

} // namespace orbweave::script_cmd
