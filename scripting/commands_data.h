// Script commands on data sets, complex data, plots, two-dimensional plots and fields,
// trajectories and relaxation maps, and the C4da/R2da work arrays.
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

} // namespace orbweave::script_cmd
