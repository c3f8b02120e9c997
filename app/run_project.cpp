/*
 * Runs the results job on the current scene and builds two reports in parallel: the text lines
 * collected by a Job, and a ReportPage written as HTML at the end. Control passes through a field
 * query at the origin, then one step per visible slice (raw PNG and annotated picture), then one
 * per used receive coil (data run, spectrum files, strongest lines, report charts). After that
 * comes an optional MDF measurement of the collected channels, and finally report.txt and
 * report.html. Job keeps the lines and step timings and forwards them to the follower hooks. Each
 * Begin first passes the follower's safe point, so a throwing hook ends the run between steps.
 */
#include "app/run_project.h"

#include "app/data_runs.h"
#include "conductors/current.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/version.h"
#include "field/biot_savart.h"
#include "field/conductor_field.h"
#include "io/fourier_files.h"
#include "io/html_report.h"
#include "io/mdf_scene.h"
#include "io/svg_plot.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "signals/strongest_lines.h"
#include "visual/annotated_picture.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace orbweave {

namespace fs = std::filesystem;

namespace {

// Only a conductor that is both used and a receive coil gets a data-set step; every other
// conductor is only listed on the page.
bool IsUsedReceiver(const TConductor& c) {
    return c.isUsed && c.isRX;
}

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
std::vector<std::string> LineTable(const std::vector<SpectralLine>& strongest) {
    std::vector<std::string> lines{
        "   #   frequency [Hz]   |X|           level [dB]   f / f of #1"};
    for (std::size_t k = 0; k < strongest.size(); ++k) {
        const SpectralLine& l = strongest[k];
        // The level is relative to the first entry, so row 1 is always 0 dB; a line at half its
        // magnitude gives 20·log10(0.5) ≈ -6.02 dB.
        const double db = 20 * std::log10(l.magnitude / strongest[0].magnitude);
        // For example, with row 1 at 1000 Hz, a line at 3000 Hz shows 3.000, its third harmonic.
        const double ratio = l.frequency / strongest[0].frequency;
        // Right-aligns the row number in two characters: rows 1 to 9 get an extra space, so "   1"
        // and "  10" line up.
        std::string row = "  " + std::string(k + 1 < 10 ? " " : "") + std::to_string(k + 1);
        // Each column is three spaces, the text, then padding up to `width`; longer text is not
        // cut and pushes the later columns right.
        auto column = [&](const std::string& text, std::size_t width) {
            row += "   " + text + std::string(text.size() < width ? width - text.size() : 0, ' ');
        };
        column(FormatFloat("0.###", l.frequency), 14);
        column(Scientific(l.magnitude), 11);
        column(FormatFloat("0.00", db), 10);
        // Width 0 leaves the last column unpadded.
        column(FormatFloat("0.000", ratio), 0);
        lines.push_back(row);
    }
    return lines;
}

// An argument as a shell reads it back: quoted when it holds anything but plain characters.
std::string ShellWord(const std::string& word) {
    // The word must be non-empty, so an empty argument is still written, as '', and survives as an
    // argument.
    const bool plain = !word.empty() &&
                       word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./,:=+@%") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so `it's` is
    // written as 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command line that makes this run.
std::string CommandLine(const RunProjectOptions& o) {
    std::string line = "orbweave-cli run";
    if (!o.project.empty()) line += " " + ShellWord(o.project);
    line += " --out " + ShellWord(o.out);
    // --fourier is only written together with --mdf, since it only shapes the MDF measurement.
    if (!o.mdf.empty()) line += " --mdf " + ShellWord(o.mdf) + (o.fourier ? " --fourier" : "");
    return line;
}

// The receive signal over time, the time axis in seconds with its SI prefix.
Chart SignalChart(const TReal1DArray& data, double SR, const std::string& title) {
    Chart chart;
    chart.title = title;
    chart.x = {.title = {"time", "s"}, .si_prefix = true, .tight = true};
    chart.y = {.title = {"signal", "a.u."}};
    PlotSeries s;
    s.title = title;
    for (std::size_t k = 0; k < data.size(); ++k) {
        // Sample k sits at k/SR seconds; at SR = 2e6 Hz, sample 3 is at 1.5e-6 s.
        s.x.push_back(static_cast<double>(k) / SR);
        s.y.push_back(data[k]);
    }
    chart.series.push_back(std::move(s));
    return chart;
}

// The job's report as it is made, with the steps and their times, told to the follower.
class Job {
public:
    // The follower is held by reference, so it must outlive the Job; in RunProject it is the
    // caller's argument.
    Job(const RunProjectFollower& follow) : follow_(follow), start_(Clock::now()) {}

    void Say(const std::string& line) {
        report_.push_back(line);
        if (follow_.line) follow_.line(line);
    }
    void Begin(const std::string& step) {
        // The safe point comes before anything else: a throwing hook ends the job without
        // step_begins being told of the new step.
        SafePoint();
        step_name_ = step;
        step_start_ = Clock::now();
        if (follow_.step_begins) follow_.step_begins(step);
    }
    // The seconds the step took.
    double End() {
        // Measures from the last Begin and records the step under the name Begin gave it, for the
        // page's step list.
        const double took = Seconds(step_start_);
        steps_.push_back({step_name_, took});
        if (follow_.step_ends) follow_.step_ends(took);
        return took;
    }
    void SafePoint() const {
        if (follow_.safe_point) follow_.safe_point();
    }
    // Measured from construction, so it covers every step and the time between them, but not the
    // project load.
    double Elapsed() const { return Seconds(start_); }
    std::vector<std::string>& report() { return report_; }
    const std::vector<ReportPage::Step>& steps() const { return steps_; }

private:
    using Clock = std::chrono::steady_clock;
    static double Seconds(Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    }

    const RunProjectFollower& follow_;
    Clock::time_point start_, step_start_;
    std::string step_name_;
    std::vector<std::string> report_;
    std::vector<ReportPage::Step> steps_;
};

} // namespace

// Without a project the measurement is named "scene"; with project "runs/a b.opj" the stem passes
// through FileNamePart and the file ends in "a_b.mdf".
std::string RunProjectMdfFile(const RunProjectOptions& o) {
    if (o.mdf.empty()) return "";
    const std::string stem = o.project.empty() ? std::string("scene") : FileNameStem(o.project);
    return OutputFolder(o.mdf) + FileNamePart(stem) + ".mdf";
}

RunProjectResult RunProject(Workspace& ws, const RunProjectOptions& o,
                            const RunProjectFollower& follow) {
    Job job(follow);
    // `out` is used below as a plain prefix for every file name, e.g. out + "report.txt".
    const std::string out = OutputFolder(o.out);
    ws.folders.project = out;
    // The MDF file's folder is made, and found writable, before the run rather than after it.
    const std::string mdf_file = RunProjectMdfFile(o);
    // A folder or permission problem with the MDF file thus ends the job before any slice or coil
    // work is done.
    if (!mdf_file.empty()) CheckWritable(mdf_file);

    std::vector<int> slices, coils;
    for (std::size_t i = 0; i < ws.slices.size(); ++i)
        if (ws.slices[i].isVisible) slices.push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < ws.conductors.size(); ++i)
        if (IsUsedReceiver(ws.conductors[i])) coils.push_back(static_cast<int>(i));
    // The field query, the slices, the coils and the report.
    if (follow.steps) follow.steps(static_cast<int>(slices.size() + coils.size()) + 2);

    ReportPage page;
    page.version = WindowCaption();
    page.command_line = CommandLine(o);
    page.output = out;
    // A relative project path is resolved against the current working directory.
    if (!o.project.empty()) page.project = fs::absolute(o.project).lexically_normal().string();
    for (const TConductor& c : ws.conductors)
        page.conductors.push_back(
            {c.name, c.elementsetting,
             (c.current_settings >= 0 && c.current_settings < kCurrentKindCount
                  ? std::string(
                        CurrentKindCaptions()[static_cast<std::size_t>(c.current_settings)]) +
                        ": "
                  : std::string()) +
                 CurrentDisplayText(c),
             c.isUsed, c.isRX});
    for (const TEnsemble& e : ws.ensembles)
        page.ensembles.push_back({e.name, e.mnps.size(), e.isUsed});

    job.Say(WindowCaption());
    if (!o.project.empty())
        job.Say("project: " + fs::absolute(o.project).lexically_normal().string());
    job.Say("output: " + out);
    job.Say("field kernel: " + std::string(FieldKernelName()));
    // Only ensembles in use count towards the particle total, while the ensemble count includes
    // unused ones.
    std::size_t particles = 0;
    for (const TEnsemble& e : ws.ensembles)
        if (e.isUsed) particles += e.mnps.size();
    job.Say("scene: " + std::to_string(ws.conductors.size()) + " conductors, " +
            std::to_string(ws.slices.size()) + " slices, " + std::to_string(ws.ensembles.size()) +
            " ensembles (" + std::to_string(particles) + " particles in use), " +
            std::to_string(coils.size()) + " receive coils");
    job.Say("data size: " + std::to_string(ws.settings.datasize) + " samples at " +
            std::to_string(ws.settings.SR) + " Hz");
    // What a scene loaded with parts missing lacks.
    for (const std::string& part : o.not_loaded) job.Say("not loaded: " + part);
    if (o.load_seconds >= 0) job.Say("load: " + FormatFloat("0.00", o.load_seconds) + " s");
    // The scene lines of the report, from the field kernel on.
    for (std::size_t k = o.project.empty() ? 2 : 3; k < job.report().size(); ++k)
        page.summary.push_back(job.report()[k]);

    // The field at the origin at the first sample.
    job.Begin("field at the origin");
    const FieldQueryResult q = FieldQuery(ws, {0, 0, 0});
    job.Say("field at the origin:");
    for (const std::string& l : q.lines) job.Say("  " + l);
    page.field_at_origin.assign(std::begin(q.lines), std::end(q.lines));
    job.End();

    for (int i : slices) {
        const TSlice& slice = ws.slices[static_cast<std::size_t>(i)];
        job.Begin("slice [" + std::to_string(i) + "] " + slice.name);
        // The slice is a reference into ws.slices, so the texture saved next is what
        // Get_Image_Slice left there for this slice.
        Get_Image_Slice(ws, i);
        // `written` is the path returned by the save; the page keeps only its file name, since the
        // page sits in the same folder.
        const std::string written =
            SaveBitmapToFile(slice.Texture, out + "slice_" + std::to_string(i) + "_" +
                                                FileNamePart(slice.name) + ".png");
        // The page's picture: the same values colour-mapped, with axes and colour bar.
        const SliceGrid values = SliceValues(ws, i);
        PictureStyle style;
        style.unit = values.unit.empty() ? std::string("a.u.") : values.unit;
        style.title = slice.name;
        const GridRange range = RangeOf(values.grid);
        // The colour scale comes from the grid's minimum and maximum, which are also stored on the
        // page.
        style.scale = ReadableScale(range);
        const ArgbBitmap picture = AnnotatedPicture(values.grid, values.x, values.y, style);
        const std::string picture_name =
            "report_slice_" + std::to_string(i) + "_" + FileNamePart(slice.name) + ".png";
        SaveBitmapToFile(picture, out + picture_name);
        page.slices.push_back({slice.name,
                               fs::path(written).filename().string(),
                               style.unit,
                               {picture_name, picture.width, picture.height},
                               range.min,
                               range.max});
        // The time is read from End, so the slice's report line follows its step_ends
        // notification.
        const double took = job.End();
        job.Say("slice [" + std::to_string(i) + "] " + slice.name + ": " + written + " (" +
                SliceRangeLabel(slice) + ", " + FormatFloat("0.00", took) + " s)");
    }

    std::vector<TReal1DArray> channels; // the kept data sets, for the MDF measurement
    std::vector<int> channel_coils;
    for (int c : coils) {
        const std::string coil = ws.conductors[static_cast<std::size_t>(c)].name;
        const std::string base = FileNamePart(coil);
        job.Begin("data set of [" + std::to_string(c) + "] " + coil);
        // The run keeps its data and spectrum under the file name, where they are read back.
        ws.data_run.preview_spectrum = true;
        DataRunViews views;
        views.stopped = follow.stopped;
        generate_data(
            ws, views,
            {.coil = c, .name = base + ".mpi", .keep = true, .reset = ws.settings.resetMNP});
        job.Say("receive coil [" + std::to_string(c) + "] " + coil + ":");
        // A run without particles in use gives no samples and ends before writing.
        const int kept = FindData(ws, base + ".mpi", false);
        if (kept < 0 || ws.memory.data[static_cast<std::size_t>(kept)].cdata.empty()) {
            job.Say("  no signal: no particles in use, nothing written");
            page.coils.push_back({coil, "", "no signal: no particles in use", 0, {}, {}, 0, {}});
            job.End();
            continue;
        }
        const TSData& d = ws.memory.data[static_cast<std::size_t>(kept)];
        // channels and channel_coils grow together, so the MDF scene's coil list matches the
        // channels in order and skips coils without signal.
        channels.push_back(d.data);
        channel_coils.push_back(c);
        job.Say("  data set: " + out + base + ".mpi (" + std::to_string(d.data.size()) +
                " samples)");
        const std::string spectrum = out + "spectrum_" + base;
        WriteSpectrumCsv(spectrum + ".csv", d.cdata, ws.settings.SR);
        WriteChartSvg(spectrum + ".svg",
                      SpectrumChart(d.cdata, ws.settings.SR, "spectrum of " + coil));
        job.Say("  spectrum: " + spectrum + ".csv, " + spectrum + ".svg");
        // At most 10 lines; an empty result is reported below as a constant signal.
        const std::vector<SpectralLine> strongest = StrongestLines(d.cdata, ws.settings.SR, 10);
        {
            // The page's charts: the signal, and the spectrum with the strongest lines numbered.
            ReportPage::Coil entry{coil, base + ".mpi", "", d.data.size(), {}, {}, 0, strongest};
            entry.signal = {"report_signal_" + base + ".svg", kChartWidth, kChartHeight};
            WriteChartSvg(out + entry.signal.file,
                          SignalChart(d.data, ws.settings.SR, "signal of " + coil));
            Chart marked = SpectrumChart(d.cdata, ws.settings.SR, "spectrum of " + coil);
            // Up to twice the highest of the strongest lines, where the harmonics are.
            PlotSeries& bins = marked.series.front();
            // By default the chart keeps every bin up to the last frequency.
            double top = bins.x.empty() ? 0 : bins.x.back();
            if (!strongest.empty()) {
                double highest = 0;
                for (const SpectralLine& l : strongest) highest = std::max(highest, l.frequency);
                // With the highest strong line at 75 kHz and bins reaching 1 MHz, the chart is cut
                // at 150 kHz.
                top = std::min(bins.x.back(), 2 * highest);
            }
            std::size_t keep = 0;
            while (keep < bins.x.size() && bins.x[keep] <= top) ++keep;
            // At least 10 bins stay (or all of them when there are fewer), so a cut keeping 4 of
            // 500 bins still shows 10.
            bins.x.resize(std::max<std::size_t>(keep, std::min<std::size_t>(bins.x.size(), 10)));
            bins.y.resize(bins.x.size());
            entry.spectrum_top = bins.x.empty() ? 0 : bins.x.back();
            // Marks are numbered from 1 in the same order as the line table's rows.
            for (std::size_t k = 0; k < strongest.size(); ++k)
                marked.marks.push_back(
                    {strongest[k].frequency, strongest[k].magnitude, std::to_string(k + 1)});
            entry.spectrum = {"report_spectrum_" + base + ".svg", kChartWidth, kChartHeight};
            WriteChartSvg(out + entry.spectrum.file, marked);
            page.coils.push_back(std::move(entry));
        }
        if (strongest.empty()) {
            job.Say("  no spectral lines (the signal is constant)");
        } else {
            job.Say("  the " + std::to_string(strongest.size()) + " strongest lines:");
            for (const std::string& row : LineTable(strongest)) job.Say(row);
        }
        const double took = job.End();
        job.Say("  time: " + FormatFloat("0.00", took) + " s");
    }

    if (!mdf_file.empty()) {
        // Every coil's kept data set as one channel of one measurement.
        job.SafePoint();
        const MdfScene scene =
            DescribeScene(ws, channel_coils, ws.settings.datasize, ws.settings.dataoffset,
                          o.project.empty() ? std::string("scene") : FileNameStem(o.project));
        // An empty path back from the writer means nothing was written, e.g. when no coil gave a
        // signal.
        const std::string made = WriteMdfMeasurement(mdf_file, scene, channels, o.fourier);
        job.Say(made.empty() ? std::string("MDF: no signal, nothing written")
                             : "MDF measurement: " + made + " (" + std::to_string(channels.size()) +
                                   " receive channels, " + std::to_string(scene.drive.size()) +
                                   " drive channels)");
    }

    job.Begin("report");
    // A load time of -1 (not reported) counts as 0 here.
    const double total = std::max(o.load_seconds, 0.0) + job.Elapsed();
    job.Say("total: " + FormatFloat("0.00", total) + " s");
    RunProjectResult result;
    result.report_file = out + "report.txt";
    // report.txt is written after the total line, so it includes it; the page below copies the
    // same lines.
    WriteTextLines(result.report_file, job.report());
    // The page: the steps so far (the report's own step is not done yet), the text report.
    if (o.load_seconds >= 0) page.steps.push_back({"load", o.load_seconds});
    for (const ReportPage::Step& step : job.steps()) page.steps.push_back(step);
    page.total_seconds = total;
    page.report_lines = job.report();
    result.html_file = out + "report.html";
    WriteReportHtml(result.html_file, page);
    // Ending the report step after both files are written gives step_ends its time, which the page
    // cannot include.
    job.End();
    // Moves the lines out of the Job, which is discarded on return.
    result.report = std::move(job.report());
    return result;
}

} // namespace orbweave
