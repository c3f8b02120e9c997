// write_file_types DIR: writes the desktop entry and the shared-mime-info package the
// package installs for every user, DIR/orbweave.desktop and DIR/orbweave.xml, from the same
// list of file kinds the in-program registration uses.
#include "core/errors.h"
#include "core/file_io.h"
#include "io/file_types.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_file_types DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        orbweave::WriteFileAtomically(dir + "/orbweave.desktop",
                                      orbweave::SystemDesktopEntryText());
        orbweave::WriteFileAtomically(dir + "/orbweave.xml", orbweave::SystemMimePackageText());
    } catch (const orbweave::OrbError& e) {
        std::fprintf(stderr, "write_file_types: %s\n", e.what());
        return 1;
    }
    return 0;
}
