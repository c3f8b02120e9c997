// orbweave-cli run: the main job. Loads a project and simulates the scanner it holds: the
// picture of every visible slice, the field at the origin, and for every used receive
// coil a data set (.mpi and .dbl), its spectrum as CSV and as an SVG picture, and a table
// of its strongest spectral lines; the same text goes to standard output and report.txt.
#include "app/data_runs.h"
#include "app/startup.h"
#include "app/workspace.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/job_progress.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "field/biot_savart.h"
#include "field/conductor_field.h"
#include "io/fourier_files.h"
#include "io/mdf_scene.h"
#include "io/project_file.h"
#include "particles/ensemble_list.h"
#include "signals/strongest_lines.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>

namespace fs = std::filesystem;

namespace orbweave::cli {

namespace {

// A name made safe as part of a file name: letters, digits, '-', '_' and '.' stay, every
// other character becomes '_'.
std::string FileNamePart(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        out += keep ? c : '_';
    }
    return out.empty() ? std::string("_") : out;
}

bool IsUsedReceiver(const TConductor& c) { return c.isUsed && c.isRX; }

// "2,1382E+19": four decimals in the scientific form, with the decimal comma.
std::string Scientific(double v) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.4E", v);
    std::string text = buffer;
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

// The strongest lines of a spectrum as table rows, with the level and the frequency
// relative to the strongest (harmonics of a drive show as whole numbers there).
void LineTable(std::vector<std::string>& lines, const std::vector<SpectralLine>& strongest) {
    lines.push_back("   #   frequency [Hz]   |X|           level [dB]   f / f of #1");
    for (std::size_t k = 0; k < strongest.size(); ++k) {
        const SpectralLine& l = strongest[k];
        const double db = 20 * std::log10(l.magnitude / strongest[0].magnitude);
        const double ratio = l.frequency / strongest[0].frequency;
        std::string row = "  " + std::string(k + 1 < 10 ? " " : "") + std::to_string(k + 1);
        auto column = [&](const std::string& text, std::size_t width) {
            row += "   " + text + std::string(text.size() < width ? width - text.size() : 0, ' ');
        };
        column(FormatFloat("0.###", l.frequency), 14);
        column(Scientific(l.magnitude), 11);
        column(FormatFloat("0.00", db), 10);
        column(FormatFloat("0.000", ratio), 0);
        lines.push_back(row);
    }
}

int RunProject(Session& s, const std::string& project, const std::string& out_option,
               const std::string& mdf_option, bool fourier, bool allow_incomplete) {
    Workspace& ws = s.ws;
    std::vector<std::string> report;
    JobProgress* active = nullptr; // the progress line shown while results are printed
    auto print = [&](const std::string& line) {
        if (active) {
            active->Print(s.out, PrintableText(line));
        } else {
            s.out << PrintableText(line) << '\n';
        }
    };
    auto say = [&](const std::string& line) {
        report.push_back(line);
        print(line);
    };

    const bool terminal = &s.err == &std::cerr && JobProgress::StandardErrorIsTerminal();
    const bool shown = s.host && s.host->show_progress; // not with --quiet
    // Steps: load, then what the project holds (known after the load), then the report.
    JobProgress load_progress(s.err, terminal, 1, shown);
    PrintingHost* host = s.host;
    // The progress notes go to the job's lines while it runs, and nowhere once it ended.
    struct Reset {
        PrintingHost* host;
        ~Reset() {
            if (host) host->on_progress = nullptr;
        }
    } reset{host};
    if (host && host->show_progress)
        host->on_progress = [&](const std::string& t, const std::string& x) {
            load_progress.Note(t, x);
        };
    const InterruptScope interrupts(ws);
    load_progress.Begin("load " + project);
    std::vector<ProjectProblem> problems;
    const bool loaded = LoadProjectToSimulate(s, project, allow_incomplete, &problems);
    const double load_seconds = load_progress.End();
    if (host) host->on_progress = nullptr;
    if (!loaded) return 1;
    StopIfInterrupted();

    const std::string out = OutputFolder(out_option);
    ws.folders.project = out;
    // The MDF file's folder is made, and found writable, before the run rather than after it.
    const std::string mdf_file =
        mdf_option.empty()
            ? std::string()
            : OutputFolder(mdf_option) + FileNamePart(FileNameStem(project)) + ".mdf";
    if (!mdf_file.empty()) CheckWritable(mdf_file);

    std::vector<int> slices, coils;
    for (std::size_t i = 0; i < ws.slices.size(); ++i)
        if (ws.slices[i].isVisible) slices.push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < ws.conductors.size(); ++i)
        if (IsUsedReceiver(ws.conductors[i])) coils.push_back(static_cast<int>(i));

    say(WindowCaption());
    say("project: " + fs::absolute(project).lexically_normal().string());
    say("output: " + out);
    say("field kernel: " + std::string(FieldKernelName()));
    std::size_t particles = 0;
    for (const TEnsemble& e : ws.ensembles)
        if (e.isUsed) particles += e.mnps.size();
    say("scene: " + std::to_string(ws.conductors.size()) + " conductors, " +
        std::to_string(ws.slices.size()) + " slices, " + std::to_string(ws.ensembles.size()) +
        " ensembles (" + std::to_string(particles) + " particles in use), " +
        std::to_string(coils.size()) + " receive coils");
    say("data size: " + std::to_string(ws.settings.datasize) + " samples at " +
        std::to_string(ws.settings.SR) + " Hz");
    // Run with --allow-incomplete: what the scene lacks.
    for (const ProjectProblem& p : problems) say("not loaded: " + ProblemText(p));
    say("load: " + FormatFloat("0.00", load_seconds) + " s");

    // The field query, the slices, the coils and the report.
    JobProgress progress(s.err, terminal, static_cast<int>(slices.size() + coils.size()) + 2,
                         shown);
    if (host && host->show_progress)
        host->on_progress = [&](const std::string& t, const std::string& x) { progress.Note(t, x); };
    active = &progress;

    // The field at the origin at the first sample.
    progress.Begin("field at the origin");
    const FieldQueryResult q = FieldQuery(ws, {0, 0, 0});
    say("field at the origin:");
    for (const std::string& l : q.lines) say("  " + l);
    progress.End();

    for (int i : slices) {
        StopIfInterrupted();
        const TSlice& slice = ws.slices[static_cast<std::size_t>(i)];
        progress.Begin("slice [" + std::to_string(i) + "] " + slice.name);
        Get_Image_Slice(ws, i);
        const std::string written = SaveBitmapToFile(
            slice.Texture, out + "slice_" + std::to_string(i) + "_" + FileNamePart(slice.name) +
                               ".png");
        const double took = progress.End();
        say("slice [" + std::to_string(i) + "] " + slice.name + ": " + written + " (" +
            SliceRangeLabel(slice) + ", " + FormatFloat("0.00", took) + " s)");
    }

    for (int c : coils) {
        StopIfInterrupted();
        const std::string coil = ws.conductors[static_cast<std::size_t>(c)].name;
        const std::string base = FileNamePart(coil);
        progress.Begin("data set of [" + std::to_string(c) + "] " + coil);
        // The run keeps its data and spectrum under the file name, where they are read back.
        ws.data_run.preview_spectrum = true;
        DataRunViews views;
        views.stopped = [] { return InterruptSignal() != 0; };
        generate_data(ws, views, {.coil = c,
                                  .name = base + ".mpi",
                                  .keep = true,
                                  .reset = ws.settings.resetMNP});
        say("receive coil [" + std::to_string(c) + "] " + coil + ":");
        // A run without particles in use gives no samples and ends before writing.
        const int kept = FindData(ws, base + ".mpi", false);
        if (kept < 0 || ws.memory.data[static_cast<std::size_t>(kept)].cdata.empty()) {
            say("  no signal: no particles in use, nothing written");
            progress.End();
            continue;
        }
        const TSData& d = ws.memory.data[static_cast<std::size_t>(kept)];
        say("  data set: " + out + base + ".mpi (" + std::to_string(d.data.size()) + " samples)");
        WriteSpectrumCsv(out + "spectrum_" + base + ".csv", d.cdata, ws.settings.SR);
        WriteChartSvg(out + "spectrum_" + base + ".svg",
                      SpectrumChart(d.cdata, ws.settings.SR, "spectrum of " + coil));
        say("  spectrum: " + out + "spectrum_" + base + ".csv, " + out + "spectrum_" + base +
            ".svg");
        const std::vector<SpectralLine> strongest = StrongestLines(d.cdata, ws.settings.SR, 10);
        if (strongest.empty()) {
            say("  no spectral lines (the signal is constant)");
        } else {
            say("  the " + std::to_string(strongest.size()) + " strongest lines:");
            LineTable(report, strongest);
            for (std::size_t k = report.size() - strongest.size() - 1; k < report.size(); ++k)
                print(report[k]);
        }
        const double took = progress.End();
        say("  time: " + FormatFloat("0.00", took) + " s");
    }

    if (!mdf_option.empty()) {
        // Every coil's kept data set as one channel of one measurement.
        std::vector<TReal1DArray> channels;
        std::vector<int> used;
        for (int c : coils) {
            const int kept = FindData(ws, FileNamePart(ws.conductors[static_cast<std::size_t>(c)].name) + ".mpi", false);
            if (kept < 0 || ws.memory.data[static_cast<std::size_t>(kept)].data.empty()) continue;
            channels.push_back(ws.memory.data[static_cast<std::size_t>(kept)].data);
            used.push_back(c);
        }
        StopIfInterrupted();
        const MdfScene scene =
            DescribeScene(ws, used, ws.settings.datasize, ws.settings.dataoffset, FileNameStem(project));
        const std::string made = WriteMdfMeasurement(mdf_file, scene, channels, fourier);
        say(made.empty() ? std::string("MDF: no signal, nothing written")
                         : "MDF measurement: " + made + " (" + std::to_string(channels.size()) +
                               " receive channels, " + std::to_string(scene.drive.size()) +
                               " drive channels)");
    }

    StopIfInterrupted();
    progress.Begin("report");
    say("total: " + FormatFloat("0.00", load_seconds + progress.Elapsed()) + " s");
    const std::string path = out + "report.txt";
    WriteTextLines(path, report);
    progress.End();
    print("written: " + path);
    return 0;
}

} // namespace

Command AddRunCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "run", "The main job: loads a project and simulates its scanner. Writes the picture\n"
               "of every visible slice, and for every used receive coil its data set\n"
               "(.mpi and .dbl), its spectrum as CSV (frequency_hz,real,imag,abs) and as an\n"
               "SVG picture; prints the field at the origin and the ten strongest spectral\n"
               "lines of every coil, and writes the same to report.txt.");
    SetUsage(*app, "PROJECT.orb5 [--out DIR] [--mdf DIR [--fourier]] [--allow-incomplete]");
    struct Options {
        std::string project, out = "results", mdf;
        bool fourier = false, allow_incomplete = false;
    };
    auto o = std::make_shared<Options>();
    app->add_option("project", o->project, "the project file")->type_name("PROJECT.orb5")->required();
    app->add_option("--out", o->out, "the folder for the results (default: results)")
        ->type_name("DIR");
    app->add_option("--mdf", o->mdf,
                    "also write the data sets of the receive coils as one MDF measurement\n"
                    "(HDF5), DIR/PROJECT.mdf")
        ->type_name("DIR");
    app->add_flag("--fourier", o->fourier, "with --mdf: the data in Fourier form (spectra)");
    AddAllowIncompleteFlag(*app, o->allow_incomplete);
    app->footer("Example:\n  orbweave-cli run examples/ffp_scanner.orb5 --out results");
    return {app, [o](Session& s) -> int {
        if (o->out.empty()) throw UsageProblem{"--out needs a value"};
        if (o->fourier && o->mdf.empty()) throw UsageProblem{"--fourier goes with --mdf"};
        return RunProject(s, o->project, o->out, o->mdf, o->fourier, o->allow_incomplete);
    }};
}

} // namespace orbweave::cli
