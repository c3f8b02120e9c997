// orbweave-cli: the simulator without a window, for batch runs and scripts.
#include "cli/run_cli.h"

#include <iostream>

int main(int argc, char** argv) {
    return orbweave::cli::RunCli({argv + 1, argv + argc}, std::cout, std::cerr);
}
