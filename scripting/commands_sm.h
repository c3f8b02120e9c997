// Script commands of system matrices and reconstruction: system-matrix runs kept for the
// script or written as files, matrices loaded from files, the measurement vectors of the
// ARSM and ASM2 types made from data sets, rotation series of data sets, and the Kaczmarz
// reconstruction of an image.
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

void load_SM_data(ScriptRun& run);
void Generate_COMPASS_data(ScriptRun& run);
void Generate_SM_data(ScriptRun& run);
void Calc_arsm_data(ScriptRun& run);
void Prepare_arsm_data(ScriptRun& run);
void prepare_asm2_data(ScriptRun& run);
void Get_min_trend(ScriptRun& run);
void Kaczmarz(ScriptRun& run);

} // namespace orbweave::script_cmd
