// orbweave-cli conductor: builds one conductor from a generator line and prints what the
// conductor tab shows of it: element count, path length and extent; optionally saves its
// elements as a conductor list.
#include "cli/commands.h"
#include "conductors/conductor_list.h"
#include "core/number_format.h"
#include "io/conductor_list_file.h"
#include "model/workspace.h"

#include <memory>
#include <ostream>

namespace orbweave::cli {

Command AddConductorCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "conductor", "Builds a conductor from a generator line and prints its element count,\n"
                     "its path length (strand ends count their own element, every other\n"
                     "element the distance to the next one) and its extent per axis.");
    SetUsage(*app, "\"LINE\" [--place \"P\"] [--save FILE.cnl]");
    struct Options {
        std::string line, place, save;
    };
    // The parser writes into these fields while it parses, and the run lambda captures the shared
    // pointer, so the strings outlive this function and can be read once parsing is done.
    auto o = std::make_shared<Options>();
    app->add_option("LINE", o->line, "the generator line (\"Solenoid 64 20 10 0 2\")")
        ->type_name("")
        ->required();
    // The parser check only tests that the argument holds reals; the count of nine is checked when
    // the command runs, by Reals.
    app->add_option("--place", o->place, "placement \"tx ty tz rx ry rz sx sy sz\"")
        ->type_name("P")
        ->check(RealsArgument());
    app->add_option("--save", o->save,
                    "write the elements as a conductor list (.cnl) in the\n"
                    "conductor's own coordinates (without the placement)")
        ->type_name("FILE");
    app->footer("Numbers use the decimal comma; lengths in mm, angles in degrees.");
    return {app, [app, o](Session& s) -> int {
                // count tells an option that was given from one that was not: "--save" given an
                // empty value counts as given but leaves save empty, which the next check refuses.
                const bool placed = app->count("--place") > 0, saved = app->count("--save") > 0;
                // The placement is read before the conductor is built, so a wrong --place throws
                // UsageProblem before anything is appended to the workspace.
                const std::vector<double> place =
                    placed ? Reals("--place", o->place, 9, "tx ty tz rx ry rz sx sy sz")
                           : std::vector<double>{};
                if (saved && o->save.empty()) throw UsageProblem{"--save needs a value"};
                const int c = BuildConductor(s.ws, o->line);
                // The placement is applied before the extent and the length are measured.
                if (placed) PlaceConductor(s.ws, c, place);
                const TConductor& cond = s.ws.conductors[static_cast<std::size_t>(c)];
                const TPoint3D extent = ConductorExtent(s.ws, c);
                s.out << "elements: " << cond.elements.size() << '\n'
                      << "path length [mm]: " << FormatFloat("0.000", ConductorLength(s.ws, c, 1))
                      << '\n'
                      << "extent [mm]: " << FixedPoint(extent.X, extent.Y, extent.Z) << '\n';
                if (saved) {
                    // SaveConductorList returns the name of the file it wrote, which is what gets
                    // printed.
                    const std::string written = SaveConductorList(s.ws, c, o->save);
                    s.out << "written: " << PrintableText(written) << '\n';
                }
                // Failures leave this lambda as exceptions (UsageProblem or engine errors), so the
                // lambda itself only ever returns 0.
                return 0;
            }};
}

} // namespace orbweave::cli
