/*
 * Reports whether an MPI launcher started this process, judged only by three environment
 * variables.
 */
#include "cli/mpi_world.h"

#include <cstdlib>

namespace orbweave::cli {

bool LaunchedByMpi() {
    // Only whether a variable is set counts, so one set to an empty value still returns true.
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"})
        if (std::getenv(name)) return true;
    return false;
}

} // namespace orbweave::cli
