// orbweave-cli electrics: builds conductors from generator lines and prints what the
// coil-electrics panel shows for them: wire length, copper resistance, inductance and the
// resonance figures.
#include "cli/electrics_command.h"

#include "cli/commands.h"
#include "cli/run_cli.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "field/electrics.h"
#include "model/workspace.h"

#include <memory>
#include <ostream>

namespace orbweave {

namespace cli {

namespace {

// Writes each line with its own newline; an empty vector writes nothing.
void Print(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) out << l << '\n';
}

} // namespace

// Registers the subcommand and returns it paired with the action that runs after parsing; the
// options live in a shared Options object that both the parser and the action hold.
Command AddElectricsCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "electrics", "Builds conductors from generator lines and prints the wire length,\n"
                     "the copper resistance, the inductance and the resonance figures.");
    SetUsage(*app, "--conductor \"LINE\" ... [--diameter d] [--capacity nF]\n"
                   "       [--frequency Hz]");
    struct Options {
        std::vector<std::string> lines;
        // The diameter stays empty unless given; capacity and frequency start as the text "100"
        // and "1", which capture_default_str shows in the help.
        std::string diameter, capacity = "100", frequency = "1";
    };
    // Shared ownership because the parser fills these fields while parsing, after this function
    // has returned, and the action reads them later still.
    auto o = std::make_shared<Options>();
    // expected(1) with take_all gives each --conductor one line and keeps every repetition, in
    // order.
    app->add_option("--conductor", o->lines,
                    "a conductor built from a generator line\n"
                    "(\"Solenoid 64 10 1 0 0\"); repeat for more. All are\n"
                    "selected: the first is the coil; with more than one,\n"
                    "\"all\" adds the mutual inductances of the others; with\n"
                    "exactly two the cross-talk is printed")
        ->type_name("LINE")
        ->expected(1)
        ->take_all();
    app->add_option("--diameter", o->diameter,
                    "copper wire diameter in mm (more than 0) for resistance,\n"
                    "cross-section and mass (default: the first conductor's\n"
                    "tube diameter); the self-inductance always uses the\n"
                    "tube diameter as its cut-off")
        ->type_name("d")
        ->check(RealArgument());
    app->add_option("--capacity", o->capacity, "resonance capacity in nF")
        ->type_name("nF")
        ->check(RealArgument())
        ->capture_default_str();
    app->add_option("--frequency", o->frequency, "frequency of the reactance X_L in Hz")
        ->type_name("Hz")
        ->check(RealArgument())
        ->capture_default_str();
    app->footer("Numbers use the decimal comma. When a value cannot be computed (it divides\n"
                "by zero), the lines before it are printed and the command exits 1.");
    return {
        app, [app, o](Session& s) -> int {
            // The option is not marked required, so an empty list is caught here as a usage
            // problem.
            if (o->lines.empty()) throw UsageProblem{"electrics needs at least one --conductor"};
            // Only a diameter that was given is checked here; the fallback from the tube diameter
            // is not.
            if (app->count("--diameter") > 0) PositiveReal("--diameter", o->diameter);
            std::vector<int> selected;
            // All conductors are built before the try, so a failure while building prints no panel
            // lines; selected[0] is the coil.
            for (const std::string& line : o->lines) selected.push_back(BuildConductor(s.ws, line));
            CoilElectricsPanel panel;
            try {
                SelectWireType(panel, 0);
                // Without --diameter the first conductor's Mesh_diameter is turned into text, so
                // the panel reads both cases the same way.
                panel.diameter =
                    app->count("--diameter") > 0
                        ? o->diameter
                        : FloatToStr(
                              s.ws.conductors[static_cast<std::size_t>(selected[0])].Mesh_diameter);
                panel.capacity = o->capacity;
                panel.frequency = o->frequency;
                // With two or more conductors "all" is set and the mutual inductances of the
                // others are added.
                panel.all = selected.size() > 1;

                // Length, then resistance, then inductance; each result is written before the next
                // step runs, and a throw skips the steps after it.
                ElectricsLength(s.ws, panel, selected);
                s.out << "wire length [mm]: " << panel.wire_length << '\n' << panel.result << '\n';
                ElectricsResistance(panel);
                s.out << "resistance [Ohm/m]: " << panel.resistance << '\n' << panel.result << '\n';
                Print(s.out, ElectricsInductance(s.ws, panel, selected));
            } catch (const OrbError&) {
                // The lines the panel produced before the failure are results as well.
                Print(s.out, panel.output);
                // Rethrown, so the failure still reaches the caller after the partial output.
                throw;
            }
            return 0;
        }};
}

} // namespace cli

// Runs just this one subcommand on the caller's workspace and streams, returning its status.
int RunElectricsCommand(Workspace& ws, const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
    return cli::RunOneCommand(cli::AddElectricsCommand, ws, args, out, err);
}

} // namespace orbweave
