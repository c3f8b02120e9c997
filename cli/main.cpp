// orbweave-cli: the simulator without a window, for batch runs and scripts.
#include "cli/mpi_world.h"
#include "cli/run_cli.h"

#include <iostream>

int main(int argc, char** argv) {
    // MPI, when a command started it under mpirun or srun, ends after the command.
    return orbweave::cli::LeaveMpiWorld(
        orbweave::cli::RunCli({argv + 1, argv + argc}, std::cout, std::cerr));
}
