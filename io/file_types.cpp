#include "io/file_types.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "model/workspace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbweave {

namespace {

namespace fs = std::filesystem;

// Both files carry this text; unregister removes only files that do.
constexpr const char* kMark = "written by Orbweave's \"register\"; \"unregister\" removes it";

// The program's icon in the desktop's icon theme (hicolor), as the package installs it.
constexpr const char* kThemeIcon = "orbweave";

std::string Strip(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// One argument of a desktop entry's Exec key, always quoted: inside the quotes a double
// quote, backquote, dollar sign and backslash are escaped with a backslash, and '%' is
// doubled (field codes). The value as a whole is a desktop-entry string, whose own
// escaping doubles every backslash once more.
std::string ExecArgument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// The path of `program` on PATH, empty when it is not there.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

// Runs `tool folder` with its output discarded and returns a line about it.
std::string RunCacheTool(const std::string& tool, const std::string& folder) {
    const std::string exe = FindOnPath(tool);
    if (exe.empty()) return tool + " is not installed; the desktop reads the change later";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string arg0 = exe, arg1 = folder;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return tool + " could not be started (" + std::strerror(spawned) + ")";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return tool + " " + folder + ": done";
    return tool + " " + folder + " failed (exit status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
}

void RefreshCaches(const std::string& data_folder, FileTypeReport& report) {
    const std::string mime = data_folder + "/mime";
    if (fs::is_directory(mime)) report.lines.push_back(RunCacheTool("update-mime-database", mime));
    const std::string apps = data_folder + "/applications";
    if (fs::is_directory(apps))
        report.lines.push_back(RunCacheTool("update-desktop-database", apps));
}

// The folders of `path`'s parent chain that do not exist yet, the deepest last.
std::vector<fs::path> MissingFolders(const fs::path& file) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = file.parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        if (p == p.parent_path()) break;
    }
    return missing;
}

bool Marked(const std::string& path) {
    try {
        return ReadFileBytes(path).find(kMark) != std::string::npos;
    } catch (const OrbError&) {
        return false;
    }
}

// The icon the desktop shows for the program: the icons folder's logo_main.png or .svg
// when it has one the desktop can read, else the icon theme's "orbweave" (which the
// package installs).
std::string ProgramIcon(const Workspace& ws) {
    for (const char* name : {"logo_main.png", "logo_main.svg"}) {
        const std::string path = ws.folders.icons + name;
        std::error_code ec;
        if (!ws.folders.icons.empty() && fs::is_regular_file(path, ec)) return path;
    }
    return kThemeIcon;
}

std::string MimeXml(bool marked) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (marked) xml += "<!-- " + std::string(kMark) + " -->\n";
    xml += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const TFileRegisterInformation& t : ProgramFileTypes()) {
        xml += "  <mime-type type=\"" + t.MimeType + "\">\n";
        xml += "    <comment>" + t.FileTypeDescription + "</comment>\n";
        // All three are text files, so a text editor is offered as well.
        xml += "    <sub-class-of type=\"text/plain\"/>\n";
        xml += "    <glob pattern=\"*" + t.Extension + "\"/>\n";
        xml += "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    return xml;
}

// `exec` is the Exec key's program part, already quoted as the key needs it.
std::string DesktopEntry(bool marked, const std::string& exec, const std::string& icon) {
    std::string text = marked ? "# " + std::string(kMark) + "\n" : std::string();
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Orbweave\n";
    text += "GenericName=MPI scanner simulator\n";
    text += "Comment=Magnetic fields of coils and the response of magnetic nanoparticles\n";
    text += "Exec=" + exec + " %f\n";
    text += "Icon=" + icon + "\n";
    text += "Terminal=false\n";
    // One main category (Science), so menus list the program once.
    text += "Categories=Science;Physics;\n";
    text += "Keywords=MPI;magnetic particle imaging;coil;Biot-Savart;nanoparticle;\n";
    text += "MimeType=";
    for (const TFileRegisterInformation& t : ProgramFileTypes()) text += t.MimeType + ";";
    text += "\n";
    return text;
}

} // namespace

const std::vector<TFileRegisterInformation>& ProgramFileTypes() {
    static const std::vector<TFileRegisterInformation> types{
        {".orb5", "application/x-orbweave-project", "ORB5 project file"},
        {".orbs", "application/x-orbweave-script", "ORB5 project file"},
        {".cnl", "application/x-orbweave-conductor-list", "ORB5 project file"},
    };
    return types;
}

std::string UserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return Strip(xdg);
    const char* home = std::getenv("HOME");
    const std::string base = home && home[0] == '/' ? Strip(home) : fs::current_path().string();
    return (base == "/" ? "" : base) + "/.local/share";
}

std::string MimePackageFile(const std::string& data_folder) {
    return Strip(data_folder) + "/mime/packages/orbweave.xml";
}

std::string DesktopEntryFile(const std::string& data_folder) {
    return Strip(data_folder) + "/applications/orbweave.desktop";
}

std::string MimePackageText() {
    return MimeXml(true);
}

std::string DesktopEntryText(const Workspace& ws, const std::string& program) {
    return DesktopEntry(true, ExecArgument(program), ProgramIcon(ws));
}

std::string SystemMimePackageText() {
    return MimeXml(false);
}

std::string SystemDesktopEntryText() {
    return DesktopEntry(false, "orbweave", kThemeIcon);
}

FileTypeReport RegisterFileTypes(Workspace& ws, const FileTypeSetup& setup) {
    if (setup.program.empty() || setup.program[0] != '/')
        throw InputError("the program that opens the files must be given as an absolute path");
    std::error_code ec;
    if (!fs::is_regular_file(setup.program, ec))
        throw InputError("the program " + setup.program + " does not exist");
    if (setup.data_folder.empty() || setup.data_folder[0] != '/')
        throw InputError("the data folder must be an absolute path");

    const std::string files[2] = {MimePackageFile(setup.data_folder),
                                  DesktopEntryFile(setup.data_folder)};
    const std::string texts[2] = {MimePackageText(), DesktopEntryText(ws, setup.program)};

    // What to put back should a later file fail.
    struct Before {
        std::optional<std::string> content; // empty: the file did not exist
        std::vector<fs::path> missing;      // folders made for it
    };
    std::vector<Before> done;
    try {
        for (int i = 0; i < 2; ++i) {
            Before b;
            if (fs::is_regular_file(files[i], ec)) b.content = ReadFileBytes(files[i]);
            b.missing = MissingFolders(files[i]);
            WriteFileAtomically(files[i], texts[i]);
            done.push_back(std::move(b));
        }
    } catch (const OrbError& e) {
        for (std::size_t i = done.size(); i-- > 0;) {
            try {
                if (done[i].content)
                    WriteFileAtomically(files[i], *done[i].content);
                else
                    fs::remove(files[i], ec);
            } catch (const OrbError&) {
                // It was writable a moment ago; nothing more can be done here.
            }
            for (auto f = done[i].missing.rbegin(); f != done[i].missing.rend(); ++f)
                fs::remove(*f, ec); // only when empty
        }
        throw OrbError("registering the file types failed: " + std::string(e.what()));
    }

    FileTypeReport report;
    for (const TFileRegisterInformation& t : ProgramFileTypes())
        report.lines.push_back("registered " + t.Extension + " as " + t.MimeType);
    report.lines.push_back("wrote " + files[0]);
    report.lines.push_back("wrote " + files[1]);
    RefreshCaches(Strip(setup.data_folder), report);
    return report;
}

FileTypeReport UnregisterFileTypes(const std::string& data_folder) {
    if (data_folder.empty() || data_folder[0] != '/')
        throw InputError("the data folder must be an absolute path");
    FileTypeReport report;
    for (const std::string& file : {MimePackageFile(data_folder), DesktopEntryFile(data_folder)}) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(file, ec))) {
            report.lines.push_back("not registered: " + file + " does not exist");
            continue;
        }
        if (!Marked(file)) {
            report.lines.push_back("left " + file + ": it was not written by register");
            continue;
        }
        if (!fs::remove(file, ec) || ec)
            throw OrbError("unregistering the file types failed: cannot remove file: " + file +
                           " (" + (ec ? ec.message() : std::string("not removed")) + ")");
        report.lines.push_back("removed " + file);
    }
    RefreshCaches(Strip(data_folder), report);
    return report;
}

} // namespace orbweave
