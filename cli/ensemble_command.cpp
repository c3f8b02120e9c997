// orbweave-cli ensemble: a particle ensemble from a distribution line, with its particle
// count, extent and first positions.
#include "cli/commands.h"
#include "core/number_format.h"
#include "io/points_3dv.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <span>

namespace orbweave::cli {

namespace {

// How many particle positions the ensemble command lists.
constexpr std::size_t kListedParticles = 5;

} // namespace

// The distribution line is a required positional argument; --save is optional.
Command AddEnsembleCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "ensemble", "Makes a particle ensemble from a distribution line and prints its particle\n"
                    "count, the extent of the placed positions (least and largest value per\n"
                    "axis) and the first positions.");
    SetUsage(*app, "\"DISTRIBUTION LINE\" [--save FILE.3dv]");
    struct Options {
        std::string line, save;
    };
    auto o = std::make_shared<Options>();
    // An empty type name keeps a type placeholder out of the help line.
    app->add_option("LINE", o->line, "the distribution line (\"Cuboid 2 2 2 1 1 1\")")
        ->type_name("")
        ->required();
    app->add_option("--save", o->save, "write the placed positions as a point file (.3dv)")
        ->type_name("FILE");
    app->footer("Distribution lines:" + UsageLines(kMNPUsage) +
                "\nNumbers use the decimal comma; positions in mm.");
    return {app, [app, o](Session& s) -> int {
                const std::string what = "the distribution line";
                // "required" only asks that an argument be present, so a line of blanks alone is
                // rejected here.
                if (TrimBlanks(o->line).empty())
                    throw UsageProblem{"LINE needs a value: a distribution line such as "
                                       "\"Cuboid 2 2 2 1 1 1\""};
                const bool saved = app->count("--save") > 0;
                // --save given with an empty value is refused; without --save, saved is false and
                // nothing is written.
                if (saved && o->save.empty()) throw UsageProblem{"--save needs a value"};
                int e = -1;
                // add_mnp runs inside FromArgument with `what` as the argument's name; it sets e
                // to the index of the new ensemble, which the next line uses.
                FromArgument(what, o->line, [&] { e = add_mnp(s.ws, o->line, true); });
                const TEnsemble& ensemble = s.ws.ensembles[static_cast<std::size_t>(e)];
                // A line that parses but places no particles is a usage problem; the message lists
                // the accepted distribution lines.
                if (ensemble.mnps.empty()) {
                    // A file the line names that is found nowhere, with the places looked in.
                    const std::string missing = MissingDistributionFileText(s.ws, o->line);
                    throw UsageProblem{what + " \"" + o->line + "\" makes no particles" +
                                           (missing.empty() ? "" : " (" + missing + ")") +
                                           "; it takes one of:",
                                       UsageLines(kMNPUsage)};
                }

                // Seeded from the first particle, which exists since the list is not empty. Each
                // axis is taken on its own, so the corners need not be particles: (0, 5, 1) and
                // (2, 1, 3) give min (0, 1, 1) and max (2, 5, 3).
                TPoint3D least = ensemble.mnps[0].ppos, largest = least;
                for (const TParticle& p : ensemble.mnps) {
                    least = {std::min(least.X, p.ppos.X), std::min(least.Y, p.ppos.Y),
                             std::min(least.Z, p.ppos.Z)};
                    largest = {std::max(largest.X, p.ppos.X), std::max(largest.Y, p.ppos.Y),
                               std::max(largest.Z, p.ppos.Z)};
                }
                s.out << "particles: " << ensemble.mnps.size() << '\n'
                      << "min [mm]: " << FixedPoint(least.X, least.Y, least.Z) << '\n'
                      << "max [mm]: " << FixedPoint(largest.X, largest.Y, largest.Z) << '\n';
                // At most kListedParticles lines: 3 particles list [0] to [2], 100 particles list
                // [0] to [4].
                const std::size_t listed = std::min(kListedParticles, ensemble.mnps.size());
                for (std::size_t i = 0; i < listed; ++i) {
                    const TPoint3D& p = ensemble.mnps[i].ppos;
                    s.out << "[" << i << "] " << FixedPoint(p.X, p.Y, p.Z) << '\n';
                }
                // The file is written only after everything is printed, and the path it was
                // written to is printed last.
                if (saved) {
                    const std::string written = SaveEnsemble3dv(s.ws, e, o->save);
                    s.out << "written: " << PrintableText(written) << '\n';
                }
                return 0;
            }};
}

} // namespace orbweave::cli
