// orbweave-cli field: builds conductors with constant currents and prints the field query
// at one point: |B|, each component and its gradient.
#include "cli/commands.h"
#include "field/conductor_field.h"
#include "model/workspace.h"

#include <memory>
#include <ostream>

namespace orbweave::cli {

// Every argument is checked before any conductor is built, so bad arguments leave the workspace
// unchanged.
Command AddFieldCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "field", "Builds conductors from generator lines, each with a constant current, and\n"
                 "prints the field at a point: |B| and each component in µT, and the\n"
                 "gradients in T/m from central differences over ±1 mm.");
    SetUsage(*app, "--conductor \"LINE\" ... [--current \"A ...\"] --at \"x y z\"");
    struct Options {
        std::vector<std::string> lines;
        std::string currents, at;
    };
    auto o = std::make_shared<Options>();
    app->add_option("--conductor", o->lines,
                    "a conductor built from a generator line; repeat for more")
        ->type_name("LINE")
        ->expected(1)
        ->take_all();
    app->add_option("--current", o->currents,
                    "the currents in A, one per conductor in their order\n"
                    "(default 1 each)")
        ->type_name("\"A ...\"")
        ->check(RealsArgument());
    app->add_option("--at", o->at, "the point in mm")
        ->type_name("\"x y z\"")
        ->required()
        ->check(RealsArgument());
    app->footer("Numbers use the decimal comma.");
    return {app, [app, o](Session& s) -> int {
                if (o->lines.empty()) throw UsageProblem{"field needs at least one --conductor"};
                // One current per conductor, 1 A each unless --current is given.
                std::vector<double> currents(o->lines.size(), 1.0);
                if (app->count("--current") > 0) {
                    currents = Reals("--current", o->currents);
                    // The counts must match: two conductors with "1 2 3" give "--current gives 3
                    // current(s) for 2 conductor(s)".
                    if (currents.size() != o->lines.size())
                        throw UsageProblem{"--current gives " + std::to_string(currents.size()) +
                                           " current(s) for " + std::to_string(o->lines.size()) +
                                           " conductor(s)"};
                }
                // Exactly three numbers are asked for, named "x y z" in the message.
                const std::vector<double> p = Reals("--at", o->at, 3, "x y z");
                // The k-th current goes to the conductor built from the k-th line, in the order
                // given.
                for (std::size_t k = 0; k < o->lines.size(); ++k)
                    SetConstantCurrent(s.ws, BuildConductor(s.ws, o->lines[k]), currents[k]);
                // The query runs once, after every conductor has its current, and its lines are
                // printed as they come.
                const FieldQueryResult q = FieldQuery(s.ws, {p[0], p[1], p[2]});
                for (const std::string& line : q.lines) s.out << line << '\n';
                return 0;
            }};
}

} // namespace orbweave::cli
