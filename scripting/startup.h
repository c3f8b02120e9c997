// Start-up of a session: worker pool, random generator, folders, stopwatch, threading
// report, and the file named on the command line.
#pragma once

#include "core/version.h"
#include "model/workspace.h"

#include <string>
#include <vector>

namespace orbweave {

// The folder of the running program file, absolute, ending with a separator.
std::string ProgramFolder();
// The working folders for a program folder, each absolute with its ".." parts resolved.
// An installed program (<prefix>/bin/, or <prefix>/lib/python3*/ for the Python module,
// with <prefix>/share/orbweave/ present) takes its textures and icons from
// <prefix>/share/orbweave/Images/ and …/icons/, and its working folders (conductor lists,
// projects, volumes, scripts) are the current folder. Any other program folder gives
// <program>/../../cnl/, …/project/, …/3dv/, …/Script/, …/Images/, …/icons/, except that
// Images/ and icons/ become <program>/share/orbweave/Images/ and …/icons/ (the copies a
// build makes beside its programs) when only those exist.
Folders ResolveFolders(const std::string& program_folder);

// Prepares a new workspace the way the program does when it starts: creates the worker
// pool, sets the angular step, seeds the random generator, resolves the folders from
// `program_folder` (the running program's when empty), restarts the stopwatch and fills
// the threading report (setting the pool's maximum to five times the processor count).
// The random direction table is built on its first use.
void StartUp(Workspace& ws, const std::string& program_folder = "");

enum class OpenResult {
    NoFile,       // no argument, or the command line was already handled
    Opened,       // the file was loaded
    NotAvailable, // a known kind that this build cannot load yet
    Unknown,      // "unknown?"
    Failed,       // the load reported an error
};

// Opens the first argument once per workspace: sets ProjectFolder to its folder, then
// goes by its extension (any letter case). A .cnl conductor list is appended as a new
// conductor, a .orb5 project is loaded into the scene (LoadProject, which sets
// ProjectFolder to the project's folder); an error is shown as a message, Failed, and a
// project too new for this build fails after its notice. A .orbs script is loaded into the
// first script slot, which becomes the selected one (LoadScriptToSlot: a missing file
// gives its message, Failed). Anything else shows "unknown?". Every outcome other than
// Opened shows exactly one message or notice.
OpenResult OpenFromCommandLine(Workspace& ws, const std::vector<std::string>& args);

} // namespace orbweave
