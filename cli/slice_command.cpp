// orbweave-cli slice: builds conductors from generator lines, places one slice, computes
// its image once and writes it as PNG (and optionally as a 2D data file and as a
// colour-mapped picture with axes and colour bar).
#include "cli/slice_command.h"

#include "cli/commands.h"
#include "cli/run_cli.h"
#include "conductors/conductor_list.h"
#include "io/data_files.h"
#include "model/workspace.h"
#include "visual/annotated_picture.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>

namespace orbweave {

namespace cli {

namespace {

// The form of a nine-number placement, shown in the error for a wrong --place or
// --conductor-place.
const std::string kPlacementForm = "tx ty tz rx ry rz sx sy sz";

// Every value is kept as typed, with its default as text; RunSlice converts and range-checks it,
// so one error path covers all bad numbers.
struct SliceOptions {
    std::vector<std::string> lines, currents, conductor_places;
    std::string place, size = "100", plot = "0", collection = "0", render = "0", render_value = "1",
                       range, png, field2d, colormap = "viridis", annotate, scale = "linear";
};

// One conductor with the --current and --conductor-place given after its --conductor.
struct ConductorJob {
    // An empty current or place means that the option did not follow this conductor, so the
    // engine's default is kept.
    std::string line;
    std::optional<std::string> current, place;
};

// The conductors in the order given, each with the options that followed it: the parser
// keeps the values of one option together, its parse order says which came when.
std::vector<ConductorJob> ConductorJobs(const CLI::App& app, const SliceOptions& o) {
    // Example: "--conductor A --current 2 --conductor B --conductor-place P" parses as conductor,
    // current, conductor, conductor-place, which gives {A, 2, none} and {B, none, P}.
    std::vector<ConductorJob> jobs;
    // This is a separate index into each option's value vector; it works because each option takes
    // exactly one value per occurrence (expected(1)).
    std::map<std::string, std::size_t> next; // per option, its next value
    for (const CLI::Option* opt : app.parse_order()) {
        const std::string name = opt->get_name();
        const std::vector<std::string>* values = nullptr;
        if (name == "--conductor")
            values = &o.lines;
        else if (name == "--current")
            values = &o.currents;
        else if (name == "--conductor-place")
            values = &o.conductor_places;
        else
            continue;
        const std::string& value = (*values)[next[name]++];
        if (name == "--conductor") {
            jobs.push_back({value, {}, {}});
            continue;
        }
        // A --current or --conductor-place before any --conductor has no conductor to belong to.
        if (jobs.empty()) throw UsageProblem{name + " must follow a --conductor"};
        (name == "--current" ? jobs.back().current : jobs.back().place) = value;
    }
    return jobs;
}

// All options are checked first, then the conductors are built, the slice is placed and computed
// once, and the files are written. Bad input throws UsageProblem before the workspace changes.
int RunSlice(Session& s, const CLI::App& app, const SliceOptions& o) {
    Workspace& ws = s.ws;
    // Every argument is checked before the first conductor is built.
    const std::vector<ConductorJob> jobs = ConductorJobs(app, o);
    if (jobs.empty()) throw UsageProblem{"slice needs at least one --conductor"};
    if (o.png.empty()) throw UsageProblem{"slice needs --png FILE"};
    if (app.count("--2df") > 0 && o.field2d.empty()) throw UsageProblem{"--2df needs a value"};
    std::vector<double> place;
    // --place is parsed only when given; an empty vector leaves the slice's own placement.
    if (app.count("--place") > 0) place = Reals("--place", o.place, 9, kPlacementForm);
    for (const ConductorJob& job : jobs)
        if (job.place) Reals("--conductor-place", *job.place, 9, kPlacementForm);
    // The same N is both width and height of the square slice, within 1 to 4096.
    const double size = static_cast<double>(Whole("--size", o.size, 1, 4096));
    const int plot = static_cast<int>(Whole("--plot", o.plot, 0, 6));
    const int collection = static_cast<int>(Whole("--collection", o.collection, 0, 5));
    const int render = static_cast<int>(Whole("--render", o.render, 0, 1));
    // Without --range the image's own range is used, and the two zeros in range only fill
    // range_min and range_max.
    const bool range_auto = app.count("--range") == 0;
    const std::vector<double> range =
        range_auto ? std::vector<double>{0, 0} : Reals("--range", o.range, 2, "MIN MAX");
    if (app.count("--annotate") > 0 && o.annotate.empty())
        throw UsageProblem{"--annotate needs a value"};
    // count() sees only options that were typed, so the defaults of --colormap and --scale never
    // trigger this error.
    if (o.annotate.empty() && (app.count("--colormap") > 0 || app.count("--scale") > 0))
        throw UsageProblem{"--colormap and --scale need --annotate FILE"};
    // The colour map is checked even without --annotate; the default "viridis" has to be found by
    // ColorMapByName.
    const std::optional<ColorMapKind> map = ColorMapByName(o.colormap);
    if (!map)
        throw UsageProblem{"unknown colour map '" + o.colormap +
                           "' (grey, viridis, magma or diverging)"};
    if (o.scale != "linear" && o.scale != "log")
        throw UsageProblem{"--scale is linear or log, not '" + o.scale + "'"};

    // Conductors are built in command-line order; BuildConductor returns the index that the
    // current and the placement then apply to.
    for (const ConductorJob& job : jobs) {
        const int c = BuildConductor(ws, job.line);
        if (job.current) SetConstantCurrent(ws, c, Real(*job.current));
        if (job.place) PlaceConductor(ws, c, Reals("--conductor-place", *job.place));
    }
    // AddSlice returns the new slice's index, and every following call uses it.
    const int i = AddSlice(ws);
    if (!place.empty()) SetSlicePlacement(ws, i, PlacementFromList(place));
    SetSliceSize(ws, i, size, size);
    AcceptSliceSettings(ws, i,
                        {.range_auto = range_auto,
                         .plottype = plot,
                         .collectiontype = collection,
                         .rendertype = render,
                         .rendertype_value = Real(o.render_value),
                         .range_min = range[0],
                         .range_max = range[1]});
    // The image is computed once here, and the PNG, the 2D field and the annotated picture below
    // all come from it.
    RefreshSliceImage(ws, i);
    const TSlice& slice = ws.slices[static_cast<std::size_t>(i)];
    // The range line is printed first, before any file line.
    s.out << SliceRangeLabel(slice) << '\n';
    // Each file is named only once it was written.
    const std::string png = SaveBitmapToFile(slice.Texture, o.png);
    s.out << "written: " << PrintableText(png) << '\n';
    if (!o.field2d.empty()) {
        // SliceToField with 0 gives the field of this slice that WriteField stores; the name
        // printed is the one WriteField returns.
        const std::string field = WriteField(o.field2d, SliceToField(ws, i, 0));
        s.out << "written: " << PrintableText(field) << '\n';
    }
    if (!o.annotate.empty()) {
        const std::string picture = SaveBitmapToFile(
            AnnotatedSlice(ws, i, *map,
                           o.scale == "log" ? ValueScale::Logarithmic : ValueScale::Linear),
            o.annotate);
        s.out << "written: " << PrintableText(picture) << '\n';
    }
    return 0;
}

} // namespace

// The callback captures app as well as the options because ConductorJobs needs its parse order.
Command AddSliceCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "slice", "Builds conductors from generator lines, computes one slice of their field\n"
                 "and writes it as a PNG image (and the field magnitude as a 2D data file).");
    SetUsage(*app, "--conductor \"LINE\" [--current A] [--conductor-place \"P\"] ...\n"
                   "       [--place \"P\"] [--size N] [--plot P] [--collection C] [--render R]\n"
                   "       [--render-value V] [--range \"MIN MAX\"] --png FILE [--2df FILE]\n"
                   "       [--annotate FILE [--colormap MAP] [--scale linear|log]]");
    auto o = std::make_shared<SliceOptions>();
    app->add_option("--conductor", o->lines,
                    "a conductor built from a generator line\n"
                    "(\"Solenoid 64 20 10 0 2\"); repeat for more")
        ->type_name("LINE")
        ->expected(1)
        ->take_all();
    app->add_option("--current", o->currents,
                    "current in A of the conductor given last\n(default 1)")
        ->type_name("A")
        ->expected(1)
        ->take_all()
        ->check(RealArgument());
    app->add_option("--conductor-place", o->conductor_places,
                    "placement of the conductor given last")
        ->type_name("P")
        ->expected(1)
        ->take_all()
        ->check(RealsArgument());
    app->add_option("--place", o->place,
                    "placement of the slice plane (10 x 10 mm before scaling);\n"
                    "P = \"tx ty tz rx ry rz sx sy sz\" (mm, degrees, factors)")
        ->type_name("P")
        ->check(RealsArgument());
    app->add_option("--size", o->size, "N x N samples and pixels, 1 ... 4096")
        ->type_name("N")
        ->check(WholeArgument())
        ->capture_default_str();
    app->add_option("--plot", o->plot,
                    "0 normal, 1 contour, 2 min_to_max, 3 dB/dt, 4 dB/dr,\n5 phase, 6 rotation")
        ->type_name("P")
        ->check(WholeArgument())
        ->capture_default_str();
    app->add_option("--collection", o->collection, "0 abs, 1 hold max, 2 hold min, 3 x, 4 y, 5 z")
        ->type_name("C")
        ->check(WholeArgument())
        ->capture_default_str();
    app->add_option("--render", o->render, "0 grey ramp, 1 contour bands")
        ->type_name("R")
        ->check(WholeArgument())
        ->capture_default_str();
    app->add_option("--render-value", o->render_value, "contour period in grey levels")
        ->type_name("V")
        ->check(RealArgument())
        ->capture_default_str();
    app->add_option("--range", o->range, "fixed display range in µT (default: the image's own)")
        ->type_name("\"MIN MAX\"")
        ->check(RealsArgument());
    app->add_option("--png", o->png, "the image (required)")->type_name("FILE");
    app->add_option("--2df", o->field2d, "the field magnitude as a 2D data file")
        ->type_name("FILE");
    app->add_option("--annotate", o->annotate,
                    "the slice colour-mapped, with axes in mm and a colour bar\n"
                    "from the image's minimum to its maximum (PNG)")
        ->type_name("FILE");
    app->add_option("--colormap", o->colormap,
                    "colour map of --annotate: grey, viridis, magma or diverging")
        ->type_name("MAP")
        ->capture_default_str();
    app->add_option("--scale", o->scale,
                    "value scale of --annotate: linear, or log (from the smallest\n"
                    "value above 0 to the largest)")
        ->type_name("S")
        ->capture_default_str();
    app->footer("Numbers use the decimal comma. Prints the range of the image, then\n"
                "\"written: FILE\" for each file once it was written.");
    return {app, [app, o](Session& s) { return RunSlice(s, *app, *o); }};
}

} // namespace cli

// The slice command runs on the caller's workspace, parsed and reported as in RunCli.
int RunSliceCommand(Workspace& ws, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err) {
    return cli::RunOneCommand(cli::AddSliceCommand, ws, args, out, err);
}

} // namespace orbweave
