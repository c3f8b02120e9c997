// orbweave-cli: the simulator without a window, for batch runs and scripts.
#include "app/demo_scene.h"
#include "app/host.h"
#include "app/startup.h"
#include "app/tick.h"
#include "app/workspace.h"
#include "cli/electrics_command.h"
#include "cli/slice_command.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/formula.h"
#include "core/number_format.h"
#include "field/biot_savart.h"
#include "field/conductor_field.h"
#include "core/worker_pool.h"
#include "core/file_io.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace orbweave;

namespace {

constexpr const char* kUsage =
    R"(usage: orbweave-cli [--workers N] [--quiet] [COMMAND | FILE]

  (nothing)                  start up and print the threading report
  eval FORMULA [x y z SR]    evaluate a formula (numbers with the decimal comma;
                             x, y, z default 0, SR defaults 1)
  demo [--out DIR]           run the demo job and write its results to DIR
                             (default: results)
  electrics --conductor LINE [--conductor LINE] [--diameter d] [--capacity nF]
            [--frequency Hz] print length, resistance, inductance and resonance
  slice --conductor LINE ... [--current A ...] [--place "tx ty tz rx ry rz sx sy sz"]
        [--size N] [--plot P] [--collection C] --png FILE [--2df FILE]
                             compute one slice of those conductors and write it
  ticks N [FILE]             open FILE (if given), then run N simulation ticks
  FILE                       open a project (.orb5), conductor list (.cnl) or
                             script (.orbs) as the desktop program does
  --help                     this text

The threading report and progress notes go to standard error, results to standard
output. Exit status: 0 success, 1 the command failed, 2 wrong arguments.
)";

int Usage(const std::string& problem) {
    std::cerr << "orbweave-cli: " << problem << "\n\n" << kUsage;
    return 2;
}

int Eval(const std::vector<std::string>& args) {
    if (args.empty() || (args.size() != 1 && args.size() != 5))
        return Usage("eval takes a formula, optionally followed by x y z SR");
    const std::string& formula = args[0];
    double x = 0, y = 0, z = 0;
    std::int32_t sr = 1;
    try {
        if (args.size() == 5) {
            x = StrToFloat(args[1]);
            y = StrToFloat(args[2]);
            z = StrToFloat(args[3]);
            sr = StrToInt(args[4]);
        }
    } catch (const OrbError& e) {
        return Usage(e.what());
    }
    double value;
    try {
        value = EvaluateFormula(formula, x, y, z, sr);
    } catch (const OrbError& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    const bool failed_here = FormulaErrorIndication();
    std::cout << FloatToStr(value) << '\n';
    if (!IsFormulaValid(formula)) {
        std::cerr << "formula not valid\n";
        return 1;
    }
    if (failed_here) {
        // Valid at the checking values, but an operation failed at these values and
        // counted as 0: the printed value is not a real result.
        std::cerr << "formula not valid at these values (a failed operation counted as 0)\n";
        return 1;
    }
    return 0;
}

// The demo job: the demo scanner (a gradient pair and two saddle-coil drive pairs).
// Writes slices of |B| and of each component through the centre, the field query there
// and a report.
int Demo(Workspace& ws, const std::vector<std::string>& args) {
    std::string out_dir = "results";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size())
            out_dir = args[++i];
        else
            return Usage("demo takes only --out DIR");
    }
    if (!out_dir.empty() && out_dir.back() != '/') out_dir.push_back('/');
    ws.folders.project = out_dir;

    AddDemoScanner(ws);

    std::vector<std::string> lines;
    lines.push_back(WindowCaption());
    for (const std::string& l : ws.threading_report) lines.push_back(l);
    lines.push_back("field kernel: " + std::string(FieldKernelName()));
    for (std::size_t c = 0; c < ws.conductors.size(); ++c) {
        const TConductor& cond = ws.conductors[c];
        lines.push_back("conductor [" + std::to_string(c) + "] " + cond.name + ": " +
                        cond.elementsetting + ", " + std::to_string(cond.elements.size()) +
                        " elements, " + FormatFloat("0.0", ConductorLength(ws, int(c), 0)) +
                        " mm, current \"" + CurrentDisplayText(cond) + "\"");
    }

    // 10 samples at 1 MHz, a quarter drive period: x drive at its peak, y drive at zero,
    // so the field-free point has moved along x.
    RunTicks(ws, 10);
    lines.push_back("time: " + ws.tick.time_label);
    const FieldQueryResult q = FieldQuery(ws, {0, 0, 0});
    lines.push_back("field at the centre:");
    for (const std::string& l : q.lines) lines.push_back("  " + l);

    // Slices through the centre in the x-z plane, 80 x 80 mm. The plane cuts the wires of
    // the gradient pair, so the grey scale has a fixed range rather than following the
    // values next to the wires.
    const char* component_names[] = {"abs", "x", "y", "z"};
    const int collections[] = {kSliceAbs, kSliceX, kSliceY, kSliceZ};
    for (int k = 0; k < 4; ++k) {
        const int s = AddSlice(ws);
        SetSlicePlacement(ws, s, 0, 0, 0, 90, 0, 0, 8, 8, 1, -1);
        SetSliceSize(ws, s, 200, 200);
        AcceptSliceSettings(ws, s, false, kSliceNormal, collections[k], 0, 0, k == 0 ? 0 : -1500,
                            1500);
        Get_Image_Slice(ws, s);
        const std::string file = out_dir + "slice_xz_" + component_names[k] + ".png";
        SaveBitmapToFile(ws.slices[static_cast<std::size_t>(s)].Texture, file);
        lines.push_back("written: " + file + " (" +
                        SliceRangeLabel(ws.slices[static_cast<std::size_t>(s)]) + ")");
    }

    const std::string path = out_dir + "report.txt";
    WriteTextLines(path, lines);
    for (const std::string& l : lines) std::cout << l << '\n';
    std::cout << "written: " << path << '\n';
    return 0;
}

int Ticks(Workspace& ws, const std::vector<std::string>& args) {
    std::int64_t n;
    if (args.empty() || args.size() > 2 || !TryStrToInt64(args[0], n) || n < 0)
        return Usage("ticks takes a number of ticks and optionally a file");
    if (args.size() == 2 && OpenFromCommandLine(ws, {args[1]}) != OpenResult::Opened) return 1;
    const std::int64_t done = RunTicks(ws, n);
    std::cout << ws.tick.time_label << '\n' << ws.tick.tick_label << '\n';
    return done == n ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool quiet = false;
    std::optional<int> workers;
    while (!args.empty() && args[0].rfind("--", 0) == 0) {
        if (args[0] == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (args[0] == "--quiet") {
            quiet = true;
            args.erase(args.begin());
        } else if (args[0] == "--workers" && args.size() > 1) {
            std::int32_t n;
            if (!TryStrToInt(args[1], n)) return Usage("--workers takes a whole number");
            workers = n;
            args.erase(args.begin(), args.begin() + 2);
        } else {
            return Usage("unknown option " + args[0]);
        }
    }

    PrintingHost host(std::cout, std::cerr);
    host.show_progress = !quiet;
    Workspace ws(host);
    try {
        StartUp(ws);
        if (workers) ws.threading_report.push_back(SetWorkersReport(*workers));
        if (!quiet)
            for (const std::string& l : ws.threading_report) std::cerr << l << '\n';
        if (args.empty()) return 0;
        const std::string command = args[0];
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "eval") return Eval(rest);
        if (command == "demo") return Demo(ws, rest);
        if (command == "electrics") return RunElectricsCommand(ws, rest, std::cout, std::cerr);
        if (command == "slice") return RunSliceCommand(ws, rest, std::cout, std::cerr);
        if (command == "ticks") return Ticks(ws, rest);
        if (args.size() > 1) return Usage("a file is opened alone");
        const OpenResult r = OpenFromCommandLine(ws, args);
        return r == OpenResult::Opened ? 0 : 1;
    } catch (const OrbError& e) {
        std::cerr << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "internal error: " << e.what() << '\n';
        return 1;
    }
}
