#include "cli/electrics_command.h"

#include "app/workspace.h"
#include "conductors/conductor_list.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "field/electrics.h"

#include <optional>
#include <ostream>

namespace orbweave {

const char* const kElectricsCommandUsage =
    R"(usage: orbweave-cli electrics --conductor "LINE" [--conductor "LINE"] ...
                            [--diameter d] [--capacity nF] [--frequency Hz]

  --conductor "LINE"   a conductor built from a generator line ("Solenoid 64 10 1 0 0");
                       repeat for more. All are selected: the first is the coil, with
                       more than one "all" adds the mutual inductances of the others,
                       with exactly two the cross-talk is printed
  --diameter d         copper wire diameter in mm for resistance, cross-section and mass
                       (default: the first conductor's tube diameter); the self-inductance
                       always uses the tube diameter as its cut-off
  --capacity nF        resonance capacity (default 100)
  --frequency Hz       frequency of the reactance X_L (default 1)

Numbers use the decimal comma.
)";

namespace {

struct ElectricsJob {
    std::vector<std::string> conductors;
    std::optional<std::string> diameter;
    std::string capacity = "100";
    std::string frequency = "1";
};

// Wrong arguments: the problem, then what is accepted.
struct UsageProblem {
    std::string text;
};

std::string NumberText(const std::string& option, const std::string& text) {
    double v;
    if (!TryStrToFloat(text, v)) throw UsageProblem{option + ": '" + text + "' is not a number"};
    return text;
}

ElectricsJob Parse(const std::vector<std::string>& args) {
    ElectricsJob job;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) throw UsageProblem{option + " needs a value"};
        const std::string& value = args[++i];
        if (option == "--conductor")
            job.conductors.push_back(value);
        else if (option == "--diameter")
            job.diameter = NumberText(option, value);
        else if (option == "--capacity")
            job.capacity = NumberText(option, value);
        else if (option == "--frequency")
            job.frequency = NumberText(option, value);
        else
            throw UsageProblem{"unknown electrics option " + option};
    }
    if (job.conductors.empty()) throw UsageProblem{"electrics needs at least one --conductor"};
    return job;
}

void Print(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) out << l << '\n';
}

} // namespace

int RunElectricsCommand(Workspace& ws, const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
    ElectricsJob job;
    try {
        job = Parse(args);
    } catch (const UsageProblem& p) {
        err << "orbweave-cli: " << p.text << "\n\n" << kElectricsCommandUsage;
        return 2;
    }
    CoilElectricsPanel panel;
    try {
        std::vector<int> selected;
        for (const std::string& line : job.conductors) {
            const int c = AddConductor(ws, line);
            if (ws.conductors[static_cast<std::size_t>(c)].elements.empty()) {
                err << "electrics: \"" << line << "\" built no elements\n";
                return 1;
            }
            selected.push_back(c);
        }
        SelectWireType(panel, 0);
        panel.diameter =
            job.diameter
                ? *job.diameter
                : FloatToStr(ws.conductors[static_cast<std::size_t>(selected[0])].Mesh_diameter);
        panel.capacity = job.capacity;
        panel.frequency = job.frequency;
        panel.all = selected.size() > 1;

        ElectricsLength(ws, panel, selected);
        out << "wire length [mm]: " << panel.wire_length << '\n' << panel.result << '\n';
        ElectricsResistance(panel);
        out << "resistance [Ohm/m]: " << panel.resistance << '\n' << panel.result << '\n';
        Print(out, ElectricsInductance(ws, panel, selected));
    } catch (const OrbError& e) {
        Print(out, panel.output);
        err << e.what() << '\n';
        return 1;
    }
    return 0;
}

} // namespace orbweave
