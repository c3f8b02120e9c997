// A build without MPI (ORBWEAVE_WITH_MPI off): there is no world to join. Started by a
// launcher as one of several processes, the program refuses rather than have every
// process run the whole job into the same files.
#include "cli/mpi_world.h"

#include "core/errors.h"

#include <cstdlib>
#include <string>

namespace orbweave::cli {

namespace {

// The number of processes the launcher started, 0 when it does not say.
long LaunchedProcesses() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "SLURM_NTASKS"})
        if (const char* v = std::getenv(name)) return std::strtol(v, nullptr, 10);
    return 0;
}

} // namespace

MpiWorld* JoinMpiWorld() {
    if (!LaunchedByMpi() || LaunchedProcesses() <= 1) return nullptr;
    throw OrbError("this orbweave-cli was built without MPI (ORBWEAVE_WITH_MPI), so its " +
                   std::to_string(LaunchedProcesses()) +
                   " processes cannot share the run; build it with MPI or start it without a "
                   "launcher");
}

int LeaveMpiWorld(int status) {
    return status;
}

} // namespace orbweave::cli
