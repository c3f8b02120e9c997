// Script commands of the shared-memory exchange: sending a data set through a pipeline's
// block and reading a block back (io/shared_memory.h).
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

void Sendmmf_data(ScriptRun& run);
void GetMMF_data(ScriptRun& run);

} // namespace orbweave::script_cmd
