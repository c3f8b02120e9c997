// Script commands that set the global settings of the workspace, and the screenshot of
// the 3D view.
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
void Global_conductor3D(ScriptRun& run);
void Global_grid3d(ScriptRun& run);
void Global_indcube3d(ScriptRun& run);
void Global_backgroundcolor(ScriptRun& run);
void Global_ORIGIN(ScriptRun& run);
void Global_performSVD(ScriptRun& run);
void global_peaklistordering(ScriptRun& run);
void Global_CINEMODE(ScriptRun& run);
void Global_FULLSCREEN(ScriptRun& run);
// Writes the 3D view as a PNG file.
void Global_mcubesmooth(ScriptRun& run);
void Global_SCREENSIZE(ScriptRun& run);
void Global_evo(ScriptRun& run);
void Global_LANGEVINEPS(ScriptRun& run);
void Screenshot(ScriptRun& run);

} // namespace orbweave::script_cmd
