/*
 * Holds the fixed list of tutorial topics and turns a chosen entry into a file URL that points
 * into the program's own documentation, with the section part kept after '#'.
 */
#include "app/tutorials.h"

#include "model/workspace.h"

#include <filesystem>

namespace orbweave {

const std::array<TutorialEntry, kTutorialCount>& TutorialEntries() {
    // Built once on the first call. The initializer must give kTutorialCount entries: with fewer,
    // the last entries would hold null pointers, which TutorialAddress turns into strings.
    static const std::array<TutorialEntry, kTutorialCount> entries = {{
        {"first steps", "README.md#the-two-commands"},
        {"transmit and receive coils", "README.md#desktop-program"},
        {"conductors", "README.md#desktop-program"},
        {"coil painting", "README.md#desktop-program"},
        {"the conductor wizard", "README.md#desktop-program"},
        {"combining conductors", "README.md#numbers-and-formulas"},
        {"field-free-point imaging", "README.md#example-scanners"},
        {"field-free-line imaging", "README.md#example-scanners"},
        {"a scanner model", "README.md#example-scanners"},
        {"particle distributions from meshes", "README.md#desktop-program"},
        {"scripting several conductors", "README.md#scripts"},
        {"a rodin coil", "README.md#desktop-program"},
        {"Halbach imaging", "README.md#example-scanners"},
        {"Halbach CT", "README.md#example-scanners"},
        {"a real-time visualisation framework",
         "README.md#text-labels-control-panel-shared-memory"},
        {"investigating trajectories", "README.md#scripts"},
        {"the 3D interface", "README.md#desktop-program"},
        {"system matrices", "README.md#files-for-reconstruction-tools-mdf"},
        {"a real-time reconstruction framework", "README.md#from-simulation-to-image"},
    }};
    return entries;
}

std::string TutorialAddress(const Workspace& ws, int index) {
    if (index < 0 || index >= kTutorialCount) return "";
    const std::string target = TutorialEntries()[static_cast<std::size_t>(index)].target;
    // Without '#', find returns npos, substr(0, npos) takes the whole target, and the URL gets no
    // section.
    const std::size_t hash = target.find('#');
    // Example: a program folder /x/build/bin and "README.md#scripts" normalize to /x/README.md,
    // and "#scripts" is then appended; generic_string writes '/' as the separator.
    const std::filesystem::path file =
        (std::filesystem::path(ws.folders.program) / ".." / ".." / target.substr(0, hash))
            .lexically_normal();
    return "file://" + file.generic_string() +
           (hash == std::string::npos ? "" : target.substr(hash));
}

} // namespace orbweave
