/*
 * Resolves, loads, saves and clears the files of the script slots, and lists the script folder.
 * SlotAt gives load, save and clear one shared slot check, with -1 standing for the selected slot.
 * LoadScriptToSlot gets its path from FindScriptFile, and ScriptSlotLabel does its own range check
 * so that it never throws.
 */
#include "io/script_files.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/text_split.h"
#include "model/workspace.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orbweave {

namespace fs = std::filesystem;

namespace {

// -1 is replaced before the range check, so a selected_slot outside 0 … kScriptSlots-1 also
// throws.
ScriptSlot& SlotAt(Workspace& ws, int slot) {
    if (slot == -1) slot = ws.scripting.selected_slot;
    if (slot < 0 || slot >= kScriptSlots) throw InputError("no script slot is selected");
    return ws.scripting.editors[static_cast<std::size_t>(slot)];
}

// The error_code overload turns a missing path or a refused access into false instead of an
// exception.
bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool IsScriptFile(const fs::directory_entry& e) {
    std::error_code ec;
    // The extension is compared after AsciiUpper, so ".orbs", ".ORBS" and ".Orbs" all count.
    return e.is_regular_file(ec) && AsciiUpper(e.path().extension().string()) == ".ORBS";
}

} // namespace

std::string FindScriptFile(const Workspace& ws, const std::string& name) {
    if (name.empty()) return "";
    // A name that already reaches a file, absolute or relative to the current directory, wins over
    // both folders.
    if (IsFile(name)) return name;
    const std::string file = fs::path(name).filename().string();
    // Project folder before script folder, and in each the name as written before its bare file
    // name: "x/a.orbs" with project "/p" tries /p/x/a.orbs, then /p/a.orbs.
    for (const std::string& folder : {ws.folders.project, ws.folders.script}) {
        if (folder.empty()) continue;
        if (IsFile(fs::path(folder) / name)) return (fs::path(folder) / name).string();
        if (IsFile(fs::path(folder) / file)) return (fs::path(folder) / file).string();
    }
    return "";
}

bool LoadScriptToSlot(Workspace& ws, const std::string& file_name, int slot) {
    if (file_name.empty()) return false;
    ScriptSlot& s = SlotAt(ws, slot);
    const std::string found = FindScriptFile(ws, file_name);
    if (found.empty()) {
        ws.host.ShowMessage("cannot find scripting-file [" +
                            fs::path(file_name).filename().string() + "]!");
        return false;
    }
    // The slot keeps the name as the caller gave it, not the resolved path, and drops a selection
    // that pointed into the old lines.
    s.lines = ReadTextLines(found);
    s.file_name = file_name;
    s.selection.clear();
    return true;
}

std::string SaveScriptSlot(Workspace& ws, int slot, const std::string& file_name) {
    ScriptSlot& s = SlotAt(ws, slot);
    const std::string path = ReplaceFileExtension(file_name, ".orbs");
    WriteTextLines(path, s.lines);
    // The remembered name carries the forced extension, so the label then shows "name.orbs".
    s.file_name = path;
    return path;
}

void ClearScriptSlot(Workspace& ws, int slot) {
    ScriptSlot& s = SlotAt(ws, slot);
    s.lines.clear();
    s.selection.clear();
    s.file_name.clear();
}

std::string ScriptSlotLabel(const Workspace& ws, int slot) {
    // Unlike SlotAt, -1 is not resolved here and gives the placeholder.
    if (slot < 0 || slot >= kScriptSlots) return "<scriptname>";
    const std::string& f = ws.scripting.editors[static_cast<std::size_t>(slot)].file_name;
    return f.empty() ? "<scriptname>" : fs::path(f).filename().string();
}

std::vector<std::string> ListScriptFolder(const Workspace& ws) {
    std::vector<std::string> sub, top;
    std::error_code ec;
    if (!ws.folders.script.empty() && fs::is_directory(ws.folders.script, ec)) {
        for (const fs::directory_entry& e : fs::directory_iterator(ws.folders.script, ec)) {
            if (IsScriptFile(e)) {
                top.push_back(e.path().filename().string());
            } else if (e.is_directory(ec)) {
                for (const fs::directory_entry& f : fs::directory_iterator(e.path(), ec))
                    if (IsScriptFile(f))
                        sub.push_back(e.path().filename().string() + "\\" +
                                      f.path().filename().string());
            }
        }
    }
    // std::sort on strings orders bytewise, so "B.orbs" comes before "a.orbs".
    std::sort(sub.begin(), sub.end());
    std::sort(top.begin(), top.end());
    std::vector<std::string> list{"<select>"};
    list.insert(list.end(), sub.begin(), sub.end());
    list.insert(list.end(), top.begin(), top.end());
    return list;
}

} // namespace orbweave
