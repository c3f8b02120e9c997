#include "app/run_project.h"

#include "app/data_runs.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/version.h"
#include "field/biot_savart.h"
#include "field/conductor_field.h"
#include "io/fourier_files.h"
#include "io/mdf_scene.h"
#include "io/svg_plot.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "signals/strongest_lines.h"
#include "visual/image_writer.h"
#include "visual/slice.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace orbweave {

namespace fs = std::filesystem;

namespace {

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
    return lines;
}

// The job's report as it is made, with the steps and their times, told to the follower.
class Job {
public:
    Job(const RunProjectFollower& follow) : follow_(follow), start_(Clock::now()) {}

    void Say(const std::string& line) {
        report_.push_back(line);
        if (follow_.line) follow_.line(line);
    }
    void Begin(const std::string& step) {
        SafePoint();
        step_start_ = Clock::now();
        if (follow_.step_begins) follow_.step_begins(step);
    }
    // The seconds the step took.
    double End() {
        const double took = Seconds(step_start_);
        if (follow_.step_ends) follow_.step_ends(took);
        return took;
    }
    void SafePoint() const {
        if (follow_.safe_point) follow_.safe_point();
    }
    double Elapsed() const { return Seconds(start_); }
    std::vector<std::string>& report() { return report_; }

private:
    using Clock = std::chrono::steady_clock;
    static double Seconds(Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    }

    const RunProjectFollower& follow_;
    Clock::time_point start_, step_start_;
    std::vector<std::string> report_;
};

} // namespace

std::string RunProjectMdfFile(const RunProjectOptions& o) {
    if (o.mdf.empty()) return "";
    const std::string stem = o.project.empty() ? std::string("scene") : FileNameStem(o.project);
    return OutputFolder(o.mdf) + FileNamePart(stem) + ".mdf";
}

RunProjectResult RunProject(Workspace& ws, const RunProjectOptions& o,
                            const RunProjectFollower& follow) {
    Job job(follow);
    const std::string out = OutputFolder(o.out);
    ws.folders.project = out;
    // The MDF file's folder is made, and found writable, before the run rather than after it.
    const std::string mdf_file = RunProjectMdfFile(o);
    if (!mdf_file.empty()) CheckWritable(mdf_file);

    std::vector<int> slices, coils;
    for (std::size_t i = 0; i < ws.slices.size(); ++i)
        if (ws.slices[i].isVisible) slices.push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < ws.conductors.size(); ++i)
        if (IsUsedReceiver(ws.conductors[i])) coils.push_back(static_cast<int>(i));
    // The field query, the slices, the coils and the report.
    if (follow.steps) follow.steps(static_cast<int>(slices.size() + coils.size()) + 2);

    job.Say(WindowCaption());
    if (!o.project.empty())
        job.Say("project: " + fs::absolute(o.project).lexically_normal().string());
    job.Say("output: " + out);
    job.Say("field kernel: " + std::string(FieldKernelName()));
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

    // The field at the origin at the first sample.
    job.Begin("field at the origin");
    const FieldQueryResult q = FieldQuery(ws, {0, 0, 0});
    job.Say("field at the origin:");
    for (const std::string& l : q.lines) job.Say("  " + l);
    job.End();

    for (int i : slices) {
        const TSlice& slice = ws.slices[static_cast<std::size_t>(i)];
        job.Begin("slice [" + std::to_string(i) + "] " + slice.name);
        Get_Image_Slice(ws, i);
        const std::string written =
            SaveBitmapToFile(slice.Texture, out + "slice_" + std::to_string(i) + "_" +
                                                FileNamePart(slice.name) + ".png");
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
            job.End();
            continue;
        }
        const TSData& d = ws.memory.data[static_cast<std::size_t>(kept)];
        channels.push_back(d.data);
        channel_coils.push_back(c);
        job.Say("  data set: " + out + base + ".mpi (" + std::to_string(d.data.size()) +
                " samples)");
        const std::string spectrum = out + "spectrum_" + base;
        WriteSpectrumCsv(spectrum + ".csv", d.cdata, ws.settings.SR);
        WriteChartSvg(spectrum + ".svg",
                      SpectrumChart(d.cdata, ws.settings.SR, "spectrum of " + coil));
        job.Say("  spectrum: " + spectrum + ".csv, " + spectrum + ".svg");
        const std::vector<SpectralLine> strongest = StrongestLines(d.cdata, ws.settings.SR, 10);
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
        const std::string made = WriteMdfMeasurement(mdf_file, scene, channels, o.fourier);
        job.Say(made.empty() ? std::string("MDF: no signal, nothing written")
                             : "MDF measurement: " + made + " (" + std::to_string(channels.size()) +
                                   " receive channels, " + std::to_string(scene.drive.size()) +
                                   " drive channels)");
    }

    job.Begin("report");
    job.Say("total: " + FormatFloat("0.00", std::max(o.load_seconds, 0.0) + job.Elapsed()) + " s");
    RunProjectResult result;
    result.report_file = out + "report.txt";
    WriteTextLines(result.report_file, job.report());
    job.End();
    result.report = std::move(job.report());
    return result;
}

} // namespace orbweave
