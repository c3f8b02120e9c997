#include "io/file_sandbox.h"

#include "core/errors.h"
#include "model/workspace.h"

#include <filesystem>
#include <system_error>

namespace orbweave {

namespace fs = std::filesystem;

namespace {

// Whether `p` is `root` or lies below it; both are absolute and normal, and `root` has
// no trailing separator.
bool Inside(const fs::path& p, const fs::path& root) {
    auto q = p.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

// The folder as the sandbox keeps it: absolute, links resolved, no trailing separator.
fs::path Canonical(const std::string& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) p = fs::absolute(folder).lexically_normal();
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

} // namespace

std::string ScriptFilePath(const Workspace& ws, const std::string& path, ScriptFileAccess access) {
    const ScriptState& st = ws.scripting;
    if (st.sandbox.empty()) return path;
    const fs::path resolved = Canonical(path);
    if (Inside(resolved, st.sandbox)) return resolved.string();
    if (access == ScriptFileAccess::Read)
        for (const std::string& folder : st.sandbox_readable)
            if (Inside(resolved, folder)) return resolved.string();
    throw InputError("the file [" + path + "] lies outside the sandbox " + st.sandbox + ": not " +
                     (access == ScriptFileAccess::Read ? "read" : "written"));
}

void RefuseInScriptSandbox(const Workspace& ws, const std::string& what) {
    if (!ws.scripting.sandbox.empty())
        throw InputError(what + " is not available in the sandbox " + ws.scripting.sandbox);
}

void EnterScriptSandbox(Workspace& ws, const std::string& folder,
                        const std::vector<std::string>& readable) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw InputError("the sandbox [" + folder + "] is no folder");
    ScriptState& st = ws.scripting;
    const bool entered = !st.sandbox.empty();
    st.sandbox = Canonical(folder).string();
    st.sandbox_readable.clear();
    for (const std::string& r : readable) st.sandbox_readable.push_back(Canonical(r).string());
    if (entered) return; // the readers pass the check already
    // The files settings lines name are read through these; each read passes the check
    // first, wherever the search found the file.
    const Workspace* w = &ws;
    SettingsFileReaders& files = ws.files;
    files.read_conductor_list = [w, read = files.read_conductor_list](const std::string& path,
                                                                      auto& elements) {
        read(ScriptFilePath(*w, path, ScriptFileAccess::Read), elements);
    };
    files.read_points_3dv = [w, read = files.read_points_3dv](const std::string& path) {
        return read(ScriptFilePath(*w, path, ScriptFileAccess::Read));
    };
    files.read_volume = [w, read = files.read_volume](const std::string& path, auto& pixdim) {
        return read(ScriptFilePath(*w, path, ScriptFileAccess::Read), pixdim);
    };
}

} // namespace orbweave
