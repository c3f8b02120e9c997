// orbweave-cli eval, demo and ticks, and opening a file named on the command line.
#include "app/demo_scene.h"
#include "app/tick.h"
#include "cli/commands.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/formula.h"
#include "core/number_format.h"
#include "field/biot_savart.h"
#include "field/conductor_field.h"
#include "model/workspace.h"
#include "scripting/startup.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <limits>
#include <memory>
#include <ostream>

namespace orbweave::cli {

bool OpenFile(Session& s, const std::string& file) {
    // The engine's messages about the file do not always name it; while it is opened
    // the printing host puts its name in front of those that do not.
    if (s.host) s.host->subject = file;
    const OpenResult r = OpenFromCommandLine(s.ws, {file});
    if (s.host) s.host->subject.clear();
    return r == OpenResult::Opened;
}

// --- eval ---------------------------------------------------------------------------------

Command AddEvalCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "eval", "Evaluates FORMULA at the point x, y, z (default 0) and the sampling rate SR\n"
                "(default 1) and prints the value.");
    SetUsage(*app, "FORMULA [x y z SR]");
    // A formula may start with '-' ("-x+1") and a value may be negative: every word after
    // "eval" is taken as it is, none as an option.
    app->allow_extras();
    app->footer(
        "Numbers use the decimal comma; SR is a whole number. Exits 1 with \"formula not\n"
        "valid\" when the formula fails the validity check (at x = y = z = 0, SR = 1), and\n"
        "also when an operation failed at the given values and counted as 0.");
    return {
        app, [app](Session& s) -> int {
            const std::vector<std::string> words = app->remaining();
            if (words.size() != 1 && words.size() != 5)
                throw UsageProblem{"eval takes a formula, optionally followed by x y z SR"};
            const std::string& formula = words[0];
            double x = 0, y = 0, z = 0;
            std::int32_t sr = 1;
            if (words.size() == 5) {
                // Any real is a value here: evaluating is what the formula is for.
                std::size_t k = 1;
                try {
                    x = StrToFloat(words[k]);
                    y = StrToFloat(words[++k]);
                    z = StrToFloat(words[++k]);
                    sr = StrToInt(words[++k]);
                } catch (const OrbError& e) {
                    throw UsageProblem{"x y z SR: '" + words[k] + "' is not a number (" + e.what() +
                                       ")"};
                }
            }
            const double value = EvaluateFormula(formula, x, y, z, sr);
            const bool failed_here = FormulaErrorIndication();
            s.out << FloatToStr(value) << '\n';
            if (!IsFormulaValid(formula)) {
                s.err << "formula not valid\n";
                return 1;
            }
            if (failed_here) {
                // Valid at the checking values, but an operation failed at these values and
                // counted as 0: the printed value is not a real result.
                s.err << "formula not valid at these values (a failed operation counted as 0)\n";
                return 1;
            }
            return 0;
        }};
}

// --- demo ---------------------------------------------------------------------------------

namespace {

// The demo job: the demo scanner (a gradient pair and two saddle-coil drive pairs).
// Writes slices of |B| and of each component through the centre, the field query there
// and a report.
int RunDemo(Session& s, std::string out_dir) {
    Workspace& ws = s.ws;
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
        const int i = AddSlice(ws);
        SetSlicePlacement(ws, i, {.rx = 90, .sx = 8, .sy = 8});
        SetSliceSize(ws, i, 200, 200);
        AcceptSliceSettings(ws, i,
                            {.range_auto = false,
                             .plottype = kSliceNormal,
                             .collectiontype = collections[k],
                             .rendertype_value = 0,
                             .range_min = k == 0 ? 0.0 : -1500.0,
                             .range_max = 1500});
        Get_Image_Slice(ws, i);
        const TSlice& slice = ws.slices[static_cast<std::size_t>(i)];
        const std::string written =
            SaveBitmapToFile(slice.Texture, out_dir + "slice_xz_" + component_names[k] + ".png");
        lines.push_back("written: " + written + " (" + SliceRangeLabel(slice) + ")");
    }

    const std::string path = out_dir + "report.txt";
    WriteTextLines(path, lines);
    for (const std::string& l : lines) s.out << PrintableText(l) << '\n';
    s.out << "written: " << PrintableText(path) << '\n';
    return 0;
}

} // namespace

Command AddDemoCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "demo", "Runs the demo job: a small field-free-point scanner (a gradient pair and two\n"
                "saddle-coil drive pairs) advanced a quarter drive period. Writes report.txt\n"
                "(the coils, their currents and the field query at the centre) and slices of\n"
                "|B| and of each component through the centre (slice_xz_*.png).");
    SetUsage(*app, "[--out DIR]");
    auto out_dir = std::make_shared<std::string>("results");
    app->add_option("--out", *out_dir, "the folder of the results (made when missing)")
        ->type_name("DIR")
        ->capture_default_str();
    return {app, [out_dir](Session& s) {
                if (out_dir->empty()) throw UsageProblem{"--out needs a value"};
                return RunDemo(s, *out_dir);
            }};
}

// --- ticks --------------------------------------------------------------------------------

Command AddTicksCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "ticks", "Opens FILE, if given, as the desktop program does, then runs N simulation\n"
                 "ticks without a window and prints the time (samples and ms) and the tick\n"
                 "label.");
    SetUsage(*app, "N [FILE]");
    struct Options {
        std::string count, file;
    };
    auto o = std::make_shared<Options>();
    app->add_option("N", o->count, "the number of ticks, a whole number of at least 0")
        ->type_name("")
        ->required()
        ->check(WholeArgument());
    app->add_option("FILE", o->file, "a conductor list (.cnl) to open first")->type_name("");
    app->footer("Exits 1 when FILE cannot be opened or a tick failed.");
    return {app, [app, o](Session& s) -> int {
                const std::int64_t n =
                    Whole("N", o->count, 0, std::numeric_limits<std::int64_t>::max());
                const bool opens = app->count("FILE") > 0;
                if (opens && o->file.empty())
                    throw UsageProblem{"FILE needs a value: the name of a file"};
                if (opens && !OpenFile(s, o->file)) return 1;
                const std::int64_t done = RunTicks(s.ws, n);
                // The time, also when no tick ran; the tick label once a tick wrote it.
                s.out << TimeLabel(s.ws) << '\n';
                if (!s.ws.tick.tick_label.empty()) s.out << s.ws.tick.tick_label << '\n';
                return done == n ? 0 : 1;
            }};
}

} // namespace orbweave::cli
