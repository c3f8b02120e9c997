// The sandbox of a script that comes from elsewhere (orbweave-cli SCRIPT.orbs --sandbox
// DIR). Every file a script names, to read or to write, passes ScriptFilePath: the
// argument helpers of the commands (FileArg, InputFileArg), the script files exec runs,
// the files of a data-set run, and, once the sandbox is entered, the files that settings
// lines name ("cnl", "3dv", volume images) and the STL models a project names. Outside a
// sandbox the check lets every path through unchanged, so the desktop program and plain
// command-line runs read and write where the script says.
#pragma once

#include <string>
#include <vector>

namespace orbweave {

struct Workspace;

enum class ScriptFileAccess { Read, Write };

// The file `path` a script reads or writes. Without a sandbox: `path` as given. With one:
// the path made absolute (against the working folder) with its symbolic links and ".."
// resolved as far as it exists (std::filesystem::weakly_canonical), which must then lie
// inside the sandbox folder, or, for reading, inside one of its readable folders;
// InputError "the file [<path>] lies outside the sandbox <folder>: not read|written"
// otherwise. Returns the resolved path.
std::string ScriptFilePath(const Workspace& ws, const std::string& path, ScriptFileAccess access);

// Refuses (InputError "<what> is not available in the sandbox <folder>") what a sandboxed
// script may not use at all; nothing without a sandbox.
void RefuseInScriptSandbox(const Workspace& ws, const std::string& what);

// Puts the workspace's script runs into the sandbox `folder` (which must exist; InputError
// otherwise), with `readable` folders that may be read as well (the script's own
// folder), and routes the workspace's settings-line file readers through ScriptFilePath.
void EnterScriptSandbox(Workspace& ws, const std::string& folder,
                        const std::vector<std::string>& readable);

} // namespace orbweave
