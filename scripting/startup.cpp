#include "scripting/startup.h"

#include "core/errors.h"
#include "core/random.h"
#include "core/text_split.h"
#include "core/worker_pool.h"
#include "io/conductor_list_file.h"
#include "io/project_file.h"
#include "io/script_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orbweave {

namespace fs = std::filesystem;

namespace {

std::string WithSeparator(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

std::string UpperExtension(const std::string& file) {
    return AsciiUpper(fs::path(file).extension().string());
}

} // namespace

std::string ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::current_path() / "orbweave";
    return WithSeparator(exe.parent_path());
}

namespace {

// The data folder of an installed program: <prefix>/share/orbweave, found from the
// program's folder <prefix>/bin/ or, for the Python module, from <prefix>/lib/python3*/.
// Empty when the program does not sit in such a tree.
fs::path InstalledDataFolder(const fs::path& program_folder) {
    std::error_code ec;
    for (const char* up : {"..", "../.."}) {
        const fs::path data = (program_folder / up / "share" / "orbweave").lexically_normal();
        if (fs::is_directory(data, ec)) return data;
    }
    return {};
}

// `folder` when it exists; else the build's copy `staged` when that exists; else `folder`.
fs::path ExistingOr(const fs::path& folder, const fs::path& staged) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && fs::is_directory(staged, ec)) return staged;
    return folder;
}

} // namespace

Folders ResolveFolders(const std::string& program_folder) {
    const fs::path p = fs::absolute(fs::path(program_folder));
    Folders f;
    f.program = WithSeparator(p);
    if (const fs::path data = InstalledDataFolder(p); !data.empty()) {
        // Installed: the textures and icons are the package's; the working folders are
        // the user's, starting where the program was started.
        std::error_code ec;
        fs::path here = fs::current_path(ec);
        if (ec) here = "/";
        f.cnl = f.project = f.volume = f.script = WithSeparator(here);
        f.images = WithSeparator(data / "Images");
        f.icons = WithSeparator(data / "icons");
        return f;
    }
    // A build folder (or a folder two levels below a checkout): the working folders beside
    // it; textures and icons from the checkout, or the copies the build put beside the
    // program (share/orbweave/) when the checkout has none.
    const fs::path root = p / ".." / "..";
    const fs::path staged = p / "share" / "orbweave";
    f.cnl = WithSeparator(root / "cnl");
    f.project = WithSeparator(root / "project");
    f.volume = WithSeparator(root / "3dv");
    f.script = WithSeparator(root / "Script");
    f.images = WithSeparator(ExistingOr(root / "Images", staged / "Images"));
    f.icons = WithSeparator(ExistingOr(root / "icons", staged / "icons"));
    return f;
}

void StartUp(Workspace& ws, const std::string& program_folder) {
    GetWorkerPool();
    ws.settings.angular_step = 2 * kPi / static_cast<double>(ws.settings.SR);
    SeedRandomFromClock();
    ws.folders = ResolveFolders(program_folder.empty() ? ProgramFolder() : program_folder);
    ws.threading_report = ConfigureWorkersAtStartUp();
    ws.set_workers_value = 5 * LogicalProcessorCount();
}

OpenResult OpenFromCommandLine(Workspace& ws, const std::vector<std::string>& args) {
    if (args.empty() || ws.command_line_opened) return OpenResult::NoFile;
    ws.command_line_opened = true;
    const std::string& file = args.front();
    ws.folders.project = WithSeparator(fs::absolute(fs::path(file)).parent_path());
    const std::string ext = UpperExtension(file);
    const char* kind = nullptr;
    if (ext == ".ORB5")
        kind = "project";
    else if (ext == ".CNL")
        kind = "conductor list";
    else if (ext == ".ORBS")
        kind = "script";
    if (!kind) {
        ws.host.ShowMessage("unknown?");
        return OpenResult::Unknown;
    }
    if (ext == ".CNL" || ext == ".ORB5") {
        // A conductor list is appended as a new conductor; a project to the scene's lists.
        try {
            if (ext == ".CNL") {
                LoadConductorList(ws, file, -1);
            } else if (!LoadProject(ws, file)) {
                return OpenResult::Failed; // too new: its notice was shown
            }
        } catch (const OrbError& e) {
            ws.host.ShowMessage(e.what());
            return OpenResult::Failed;
        }
        return OpenResult::Opened;
    }
    // A script goes into the first slot (the window then shows the script tab).
    try {
        if (!LoadScriptToSlot(ws, file, 0)) return OpenResult::Failed;
    } catch (const OrbError& e) {
        ws.host.ShowMessage(e.what());
        return OpenResult::Failed;
    }
    ws.scripting.selected_slot = 0;
    return OpenResult::Opened;
}

} // namespace orbweave
