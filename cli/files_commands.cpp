// orbweave-cli register, unregister and obj: the file-type association of the desktop
// program for the current user, and the OBJ export of a project's conductor tubes.
#include "cli/commands.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "geometry/obj_export.h"
#include "io/file_types.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "scripting/startup.h"

#include <filesystem>
#include <memory>
#include <ostream>

namespace orbweave::cli {

namespace {

namespace fs = std::filesystem;

// The desktop program: beside orbweave-cli when installed, in the gui/ folder of a build
// tree.
std::string DesktopProgram() {
    // Tries "orbweave" and then "gui/orbweave" under the program's folder and takes the first
    // regular file; with neither it returns an empty string.
    const std::string folder = ProgramFolder();
    for (const char* name : {"orbweave", "gui/orbweave"}) {
        // The error_code overload makes a path that cannot be inspected count as missing instead
        // of throwing.
        std::error_code ec;
        const fs::path p = fs::path(folder) / name;
        if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
    }
    return {};
}

void Print(std::ostream& out, const FileTypeReport& report) {
    for (const std::string& line : report.lines) out << line << '\n';
}

// Shared by register and unregister, which both work below the user data folder.
constexpr const char* kDataFolderFooter =
    "The files go below $XDG_DATA_HOME, or ~/.local/share when it is not set.";

} // namespace

Command AddRegisterCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "register", "Associates .orb5 projects, .orbs scripts and .cnl conductor lists with the\n"
                    "desktop program for the current user (a shared-mime-info package and a\n"
                    "desktop entry), then refreshes the desktop's caches.");
    SetUsage(*app, "[--program PATH]");
    // Held in a shared pointer because the parser fills it after this function returns.
    auto program = std::make_shared<std::string>();
    app->add_option("--program", *program,
                    "the program that opens the files (default: the desktop\n"
                    "program orbweave beside orbweave-cli)")
        ->type_name("PATH");
    app->footer(kDataFolderFooter);
    return {app, [app, program](Session& s) -> int {
                FileTypeSetup setup;
                setup.data_folder = UserDataFolder();
                if (app->count("--program") > 0) {
                    // --program given with an empty value is refused rather than falling back to
                    // the search.
                    if (program->empty())
                        throw UsageProblem{"--program needs a value: a program file"};
                    // Made absolute against the current directory and normalized, so a relative
                    // path such as ./bin/../orbweave is stored as one full path.
                    setup.program = fs::absolute(*program).lexically_normal().string();
                } else {
                    // An empty result means neither place had the program, so the user is told to
                    // name it.
                    setup.program = DesktopProgram();
                    if (setup.program.empty())
                        throw UsageProblem{
                            "the desktop program orbweave is not beside orbweave-cli; "
                            "name it with --program"};
                }
                Print(s.out, RegisterFileTypes(s.ws, setup));
                return 0;
            }};
}

// Takes no options: only the user data folder decides which files are removed.
Command AddUnregisterCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "unregister", "Removes the file-type association that register made for the current\n"
                      "user (its two files, nothing else), then refreshes the desktop's caches.");
    SetUsage(*app, "");
    app->footer(kDataFolderFooter);
    return {app, [](Session& s) -> int {
                Print(s.out, UnregisterFileTypes(UserDataFolder()));
                return 0;
            }};
}

Command AddObjCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "obj", "Exports the tubes of a project's conductors as a Wavefront OBJ file with an\n"
               "MTL material file beside it, as the conductor tab's \"OBJ\" button does.");
    SetUsage(*app, "PROJECT.orb5 [--conductors \"0 2\"] --out FILE.obj");
    struct Options {
        std::string project, conductors, out;
    };
    auto o = std::make_shared<Options>();
    app->add_option("project", o->project, "the project whose conductors are exported")
        ->type_name("PROJECT.orb5");
    app->add_option("--conductors", o->conductors,
                    "the indices of the conductors to export, in one argument\n"
                    "separated by blanks, in the order of their groups\n"
                    "(default: every conductor)")
        ->type_name("\"N ...\"");
    app->add_option("--out", o->out, "the OBJ file; the MTL file gets its name with \".mtl\"")
        ->type_name("FILE.obj");
    app->footer("Conductors shown as lines have no tube and give empty groups.");
    return {app, [app, o](Session& s) -> int {
                // The project is positional and not marked required, so both missing values are
                // caught here as usage problems.
                if (o->project.empty()) throw UsageProblem{"obj needs a project (PROJECT.orb5)"};
                if (o->out.empty()) throw UsageProblem{"obj needs --out FILE.obj"};
                std::vector<std::int64_t> wanted;
                if (app->count("--conductors") > 0) {
                    // Each blank-separated word must be a whole number; any other word stops the
                    // command before the project is loaded.
                    for (const std::string& word :
                         SplitText(o->conductors, " ", kTrimBoth, true, false)) {
                        std::int64_t i = 0;
                        if (!TryStrToInt64(word, i))
                            throw UsageProblem{"--conductors: '" + word +
                                               "' is not a whole number"};
                        wanted.push_back(i);
                    }
                    // A value of blanks alone yields no index and is refused.
                    if (wanted.empty())
                        throw UsageProblem{"--conductors needs at least one conductor index"};
                }
                // Loading comes after the argument checks, so syntax errors cost no load; a failed
                // load returns 1 with no message here.
                if (!LoadProject(s.ws, o->project)) return 1;
                const std::int64_t count = static_cast<std::int64_t>(s.ws.conductors.size());
                std::vector<int> selected;
                // Indices are checked against the loaded project: with 3 conductors, "0 5" is
                // refused at 5 with "(it has 3)". Repeated indices are kept as given.
                for (std::int64_t i : wanted) {
                    if (i < 0 || i >= count)
                        throw UsageProblem{"--conductors: " + std::to_string(i) +
                                           " is no conductor of " + o->project + " (it has " +
                                           std::to_string(count) + ")"};
                    selected.push_back(static_cast<int>(i));
                }
                // Without --conductors every conductor is exported, in index order.
                if (wanted.empty())
                    for (int i = 0; i < count; ++i) selected.push_back(i);
                // A project with no conductors is a computation error, not a usage problem.
                if (selected.empty()) throw OrbError(o->project + " has no conductor to export");
                const ObjExportResult r = ExportConductorsOBJ(
                    s.ws, selected, fs::absolute(o->out).lexically_normal().string());
                s.out << "conductors: " << selected.size() << '\n'
                      << "triangles: " << r.triangles << '\n'
                      << "obj: " << r.obj_file << '\n'
                      << "mtl: " << r.mtl_file << '\n';
                return 0;
            }};
}

} // namespace orbweave::cli
