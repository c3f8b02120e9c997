// orbweave-cli arrays: a field-arrow array from a settings line, with its node count.
#include "cli/commands.h"
#include "core/number_format.h"
#include "field/mfa.h"
#include "model/workspace.h"

#include <memory>
#include <ostream>

namespace orbweave::cli {

Command AddArraysCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "arrays", "Makes a field-arrow array from a settings line and prints its node count\n"
                  "(the gradient keywords place a group of seven sample points at each node).");
    SetUsage(*app, "\"SETTINGS LINE\"");
    // The value lives in a shared string so the handler, which runs after parsing, still sees what
    // CLI11 wrote into it.
    auto line = std::make_shared<std::string>();
    app->add_option("LINE", *line, "the settings line (\"Cuboid 11 1 11 1 1 1\")")
        ->type_name("")
        ->required();
    app->footer("Settings lines:" + UsageLines(kMFAUsage) + "\nNumbers use the decimal comma.");
    return {app, [line](Session& s) -> int {
                const std::string what = "the settings line";
                // A blank line is refused here with the example form, before any array is made
                // from it.
                if (TrimBlanks(*line).empty())
                    throw UsageProblem{"LINE needs a value: a settings line such as "
                                       "\"Cuboid 11 1 11 1 1 1\""};
                int a = -1;
                // FromArgument turns an engine error from AddMFA into a usage problem quoting the
                // line; if AddMFA throws, a is never read, so the index below is always one AddMFA
                // returned.
                FromArgument(what, *line, [&] { a = AddMFA(s.ws, *line); });
                const TMFA& array = s.ws.mfas[static_cast<std::size_t>(a)];
                // A line that parsed but produced no sample points is reported together with the
                // accepted forms.
                if (array.data.empty())
                    throw UsageProblem{what + " \"" + *line +
                                           "\" makes no sample points; it takes one of:",
                                       UsageLines(kMFAUsage)};
                // A nonzero gradientview means seven sample points per node, so 847 data entries
                // print as 121 nodes plus a separate sample-point count.
                const std::size_t per_node = array.gradientview == 0 ? 1 : 7;
                s.out << "nodes: " << array.data.size() / per_node << '\n';
                if (per_node != 1) s.out << "sample points: " << array.data.size() << '\n';
                return 0;
            }};
}

} // namespace orbweave::cli
