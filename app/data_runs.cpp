/*
 * Computes the receive signal of one coil over a whole acquisition and sends it to the previews,
 * files, a shared-memory pipeline and the script memory. GenerateDataSetCommand fills the options
 * for GenerateDataSet. That function runs generate_data for the chosen coil and, with send MMF on,
 * RunFor for every other conductor whose RXnumber is above 0, with both previews off. RunFor
 * checks the coil, the part rule and the memory budget, raises the run counter and dispatches on
 * the data mode: modes 2 and 3 go to VectorRun, the rest to ScalarRun. Both runs compute, preview,
 * check for a stop, then write and keep; only the scalar run also sends to the pipeline.
 */
#include "app/data_runs.h"

#include "core/machine_memory.h"

#include "app/tick.h"
#include "core/errors.h"
#include "core/fft.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "io/data_files.h"
#include "io/shared_memory.h"
#include "model/progress_note.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/magnetization.h"
#include "signals/datasets.h"
#include "signals/sensitivity_list.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

namespace orbweave {

namespace {

// The "00000" pattern gives the number used in the automatic file names and kept set names: per
// particle in a vector run, per run in DataSetPath.
std::string Numbered(std::int64_t n) {
    return FormatFloat("00000", static_cast<double>(n));
}

// ProjectFolder + name, made absolute.
std::string ProjectPath(const Workspace& ws, const std::string& name) {
    // The name is appended to the folder text rather than joined as a path, so any separator
    // between them must come from the folder or the name. absolute resolves a relative result
    // against the current directory, and lexically_normal folds "." and ".." segments.
    return std::filesystem::absolute(std::filesystem::path(ws.folders.project + name))
        .lexically_normal()
        .string();
}

// Timing starts at construction; the steady clock keeps the reported run time unaffected by
// changes to the wall clock.
class Stopwatch {
public:
    std::int64_t Milliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Without a show_time callback only the y values reach the host, so the µs x axis is lost and the
// points are plotted by index.
void ShowTimeSeries(Workspace& ws, const DataRunViews& views, PlotSeries series) {
    if (views.show_time) {
        views.show_time(series);
    } else {
        ws.host.AddPlot(series.y, series.title);
    }
}

std::string AskFileName(const DataRunViews& views, const std::string& filter) {
    return views.ask_file_name ? views.ask_file_name(filter) : std::string();
}

// Called after the signal is computed and before any file, send or kept set, so a stop leaves
// nothing written; the counter raise and the particle reset have already happened.
void StopIfAsked(const DataRunViews& views) {
    if (views.stopped && views.stopped()) throw InputError(kDataRunStopped);
}

void ReportTime(Workspace& ws, const std::string& label, std::int64_t ms) {
    ws.data_run_state.time_label = label + IntToStr(ms) + " ms";
    ws.host.AddMessage(ws.data_run_state.time_label);
}

// The vector run: out holds one point list per particle, the preview shows only the first
// particle's magnitude, and files and kept sets are numbered by particle index.
void VectorRun(Workspace& ws, const DataRunSettings& settings, const DataRunViews& views,
               const DataRunOptions& run) {
    const int coil = run.coil;
    const std::string& name = run.name;
    const TConductor& c = ws.conductors[static_cast<std::size_t>(coil)];
    const std::string coil_name = c.name;
    const int mode = c.datamode;
    const double SR = ws.settings.SR;

    std::vector<TPoint1DArray> out;
    const Stopwatch watch;
    // The scale here is 1.0, so datascale does not apply to vector runs, unlike the scalar path.
    Calc_Dataset_V1D(ws, out, coil, ws.settings.datasize, ws.settings.dataoffset, 1.0);
    if (run.showTime) ReportTime(ws, "1dv time: ", watch.Milliseconds());

    if (settings.preview_time) {
        PlotSeries series{coil_name + "_abs[0]", {}, {}};
        if (!out.empty()) {
            series.x.reserve(out[0].size());
            series.y.reserve(out[0].size());
            for (std::size_t i = 0; i < out[0].size(); ++i) {
                // Sample i lies at i·1e6/SR µs; with SR = 1e6 the samples are 1 µs apart.
                series.x.push_back(static_cast<double>(i) * 1e6 / SR);
                series.y.push_back(Length(out[0][i]));
            }
        }
        ShowTimeSeries(ws, views, std::move(series));
    }

    StopIfAsked(views);
    if (!run.doNotSave) {
        // One point list per particle, written as one set: all of them or none.
        FileSet files;
        if (!name.empty()) {
            const std::string path = ProjectPath(ws, name);
            for (std::size_t p = 0; p < out.size(); ++p)
                WritePointList(path + Numbered(static_cast<std::int64_t>(p)) + ".1dv", out[p],
                               &files);
        } else if (settings.save) {
            // Only the first particle's list goes to the chosen file, and it is written outside
            // the file set, so the Commit below holds nothing of it.
            if (settings.ask_file_name) {
                const std::string file = AskFileName(views, "1dv-files|*.1dv");
                if (!file.empty()) {
                    WritePointList(file, out.empty() ? TPoint1DArray{} : out[0]);
                    ws.host.ShowMessage("only the first dataset is stored...\n[uncheck \"ask "
                                        "for filename\" to store all]");
                }
            } else {
                // Automatic names carry the particle index, not the run counter, so each run
                // writes the same names again.
                for (std::size_t p = 0; p < out.size(); ++p)
                    WritePointList(ws.folders.project + coil_name +
                                       Numbered(static_cast<std::int64_t>(p)) + ".1dv",
                                   out[p], &files);
            }
        }
        files.Commit();
    }

    if (run.keep) {
        // A negative index from FindData skips the set; otherwise its name, length and values are
        // replaced, so a longer older set keeps no tail.
        auto store = [&](const std::string& set_name, auto&& component, const TPoint1DArray& v) {
            const int index = FindData(ws, set_name, true);
            if (index < 0) return;
            TSData& d = ws.memory.data[static_cast<std::size_t>(index)];
            d.name = set_name;
            d.data.resize(v.size());
            for (std::size_t i = 0; i < v.size(); ++i) d.data[i] = component(v[i]);
        };
        for (std::size_t p = 0; p < out.size(); ++p) {
            const std::string base = name + Numbered(static_cast<std::int64_t>(p));
            // Mode 2 keeps X, Y and Z as three sets, e.g. particle 0 of name "a" gives "a" + its
            // number + "_X"; mode 3 keeps one "_ABS" set of magnitudes.
            if (mode == 2) {
                store(
                    base + "_X", [](const TPoint3D& v) { return v.X; }, out[p]);
                store(
                    base + "_Y", [](const TPoint3D& v) { return v.Y; }, out[p]);
                store(
                    base + "_Z", [](const TPoint3D& v) { return v.Z; }, out[p]);
            } else {
                store(
                    base + "_ABS", [](const TPoint3D& v) { return Length(v); }, out[p]);
            }
        }
    }
}

// "send MMF (Win only)": the data set goes to the pipeline of the coil's RXnumber (none
// outside 0 … 2), whose counter is raised first. Of a data set longer than a block holds
// the first kMMFMaxValues values are sent, and the message list says how many were left
// out; the run goes on.
void SendToPipeline(Workspace& ws, int coil, const TReal1DArray& data) {
    const TConductor& c = ws.conductors[static_cast<std::size_t>(coil)];
    const int pipeline = c.RXnumber;
    if (pipeline < 0 || pipeline >= kMMFPipelines) return;
    if (!IsPipelineOpen(ws.mmf, pipeline)) {
        ws.host.AddMessage("send MMF: the block of pipeline " + IntToStr(pipeline) +
                           " is not open (init MMF); " + c.name + " not sent");
        return;
    }
    std::int32_t& counter = ws.mmf.send_counter[static_cast<std::size_t>(pipeline)];
    // The counter moves only with a send that happened, so tag 1 changes with every one.
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
    std::string why;
    if (!SendData(ws.mmf, data, next, ws.settings.SR, 0, pipeline, &why)) {
        ws.host.AddMessage("send MMF: " + why + "; " + c.name + " not sent");
        return;
    }
    counter = next;
    // An empty note means the whole data set fitted in the block.
    const std::string left_out = SentPartNote(c.name, data.size());
    if (!left_out.empty()) ws.host.AddMessage("send MMF: " + left_out);
}

// Part 0, and any value outside 1 … 3, gives the magnitude; 1 gives the real part, 2 the imaginary
// part and 3 the phase in radians from atan2.
double SpectrumValue(const Complex& v, int part) {
    switch (part) {
    case 1:
        return v.x;
    case 2:
        return v.y;
    case 3:
        return std::atan2(v.y, v.x);
    default:
        return std::hypot(v.x, v.y);
    }
}

// The scalar run picks one of three engines: one part of a run in parts, the particle-by-particle
// engine (MT_useV2), or Calc_Dataset with MT_datacalc; datascale and the derivative passes are
// applied on each path.
void ScalarRun(Workspace& ws, const DataRunSettings& settings, const DataRunViews& views,
               const DataRunOptions& run) {
    const int coil = run.coil;
    const std::string& name = run.name;
    const DataRunPart* part = run.part;
    const std::string coil_name = ws.conductors[static_cast<std::size_t>(coil)].name;
    const double SR = ws.settings.SR;
    const std::int64_t N = ws.settings.datasize;
    const std::int64_t d = ws.settings.dataoffset;

    TMPIData set;
    set.Name = coil_name;
    set.Samplingrate = ws.settings.SR;
    {
        const Stopwatch watch;
        if (part) {
            // This process's entries, then the sum of every part where the run goes on.
            build_sensmap(ws, coil);
            const auto [first, last] = part->range(static_cast<std::int64_t>(
                ws.conductors[static_cast<std::size_t>(coil)].sensmap.size()));
            TReal1DArray sum;
            Calc_Dataset_R1D_Part(ws, sum, coil, N, d, ws.settings.datascale, first, last);
            // Processes that do not go on end here: they get no noise, preview, file, send or kept
            // set.
            if (!part->combine(sum)) return;
            // An empty whole sum (no entries) skips Finish_Dataset_R1D and leaves set.data empty.
            if (!sum.empty())
                Finish_Dataset_R1D(ws, std::move(sum), set.data, coil,
                                   ws.settings.derivative_passes);
        } else if (ws.settings.MT_useV2) {
            Calc_Dataset_R1D(ws, set.data, coil, N, d, ws.settings.datascale,
                             ws.settings.derivative_passes);
        } else {
            Calc_Dataset(ws, set.data, coil, N, d, ws.settings.datascale, ws.settings.MT_datacalc,
                         ws.settings.derivative_passes);
        }
        if (run.showTime) ReportTime(ws, "time: ", watch.Milliseconds());
    }

    // Noise is added after timing and before the previews, so the previews, the file, the pipeline
    // and the kept set all carry it.
    if (ws.settings.noisetype == 1) AddWhiteNoise(set.data, ws.settings.noisevalue);

    if (settings.preview_time) {
        PlotSeries series{coil_name + "_full", {}, set.data};
        series.x.resize(set.data.size());
        for (std::size_t i = 0; i < series.x.size(); ++i)
            series.x[i] = static_cast<double>(i) * 1e6 / SR;
        ShowTimeSeries(ws, views, std::move(series));
    }

    TComplex1DArray spectrum;
    bool have_spectrum = false;
    if (settings.preview_spectrum) {
        // With the spectrum preview on, an empty signal ends the run here, before the stop check,
        // so nothing is written, sent or kept.
        if (set.data.empty()) return;
        spectrum = FFTR1D(set.data);
        have_spectrum = true;
        if (views.show_spectrum) {
            const std::size_t n = spectrum.size();
            // The preview runs from bin 0 to FFTpreviewsize (a negative setting gives bin 0 only),
            // capped at the last bin. Bin i lies at i·SR/n Hz; e.g. SR = 1e6 and n = 2000 give 500
            // Hz per bin.
            const std::size_t last = std::min<std::size_t>(
                static_cast<std::size_t>(std::max<std::int32_t>(ws.settings.FFTpreviewsize, 0)),
                n - 1);
            PlotSeries series;
            series.title = coil_name + "_" +
                           kSpectrumPartCaptions[static_cast<std::size_t>(
                               std::clamp(settings.spectrum_part, 0, 3))];
            for (std::size_t i = 0; i <= last; ++i) {
                series.x.push_back(static_cast<double>(i) * SR / static_cast<double>(n));
                series.y.push_back(SpectrumValue(spectrum[i], settings.spectrum_part));
            }
            views.show_spectrum(series);
        }
    }

    StopIfAsked(views);
    if (!run.doNotSave) {
        // The file: the name given, else with "save data" the chosen one (none when the
        // dialog is cancelled) or the coil's name numbered by the run counter.
        std::string path;
        if (!name.empty()) {
            path = DataSetPath(ws, coil, name);
        } else if (settings.save) {
            // A cancelled dialog, or a missing ask_file_name callback, gives "" and so no file.
            path = settings.ask_file_name ? AskFileName(views, "mpi-files|*.mpi")
                                          : DataSetPath(ws, coil, "");
        }
        if (!path.empty()) {
            set.info.push_back("offset: " + IntToStr(d));
            std::string failure;
            // An empty return marks a failed write; the throw also skips the pipeline send and the
            // kept set.
            if (WriteMPIData(path, set, &failure).empty()) throw OrbError(failure);
        }
    }

    // The send comes after the file is written; a send that fails only adds a message.
    if (settings.send_mmf) SendToPipeline(ws, coil, set.data);

    if (run.keep) {
        const std::string set_name = name.empty() ? std::string("INTERN") : name;
        const int index = FindData(ws, set_name, true);
        if (index >= 0) {
            TSData& kept = ws.memory.data[static_cast<std::size_t>(index)];
            kept.name = set_name;
            kept.data = std::move(set.data);
            // The spectrum is cleared when none was computed, so a kept set never pairs new data
            // with an older spectrum.
            if (have_spectrum) {
                kept.cdata = std::move(spectrum);
            } else {
                kept.cdata.clear();
            }
        }
    }
}

} // namespace

// The run counter is raised before each run, so after a run the automatic path names that run's
// file; at() throws for a coil outside the conductor list.
std::string DataSetPath(const Workspace& ws, int coil, const std::string& name) {
    if (!name.empty()) return ProjectPath(ws, name);
    return ws.folders.project + ws.conductors.at(static_cast<std::size_t>(coil)).name +
           Numbered(ws.data_run_state.run_counter) + ".mpi";
}

std::uint64_t DataRunBytes(const Workspace& ws, int coil) {
    const std::uint64_t n =
        static_cast<std::uint64_t>(std::max<std::int32_t>(ws.settings.datasize, 0));
    const TConductor& c = ws.conductors.at(static_cast<std::size_t>(coil));
    if (c.datamode == 2 || c.datamode == 3) {
        std::uint64_t entries = 0;
        // Only particles of used ensembles count; e.g. used ensembles of 100 and 50 particles with
        // N = 2000 give 150 · 2000 entries of sizeof(TPoint3D) bytes each.
        for (const TEnsemble& e : ws.ensembles)
            if (e.isUsed) entries += e.mnps.size();
        return entries * n * sizeof(TPoint3D);
    }
    return n * sizeof(double) + (ws.data_run.preview_spectrum ? n * sizeof(Complex) : 0);
}

namespace {

// generate_data with the window's switches given: the exchange partners' runs switch the
// previews off.
void RunFor(Workspace& ws, const DataRunSettings& settings, const DataRunViews& views,
            const DataRunOptions& run) {
    const int coil = run.coil;
    // A conductor that is not a used receive coil returns silently, before the budget check.
    if (!IsUsedReceiveCoil(ws, coil)) return;
    if (run.part &&
        (!ws.settings.MT_useV2 || ws.conductors[static_cast<std::size_t>(coil)].datamode >= 2))
        throw InputError("generate_data: only a scalar run of the particle-by-particle engine is "
                         "computed in parts");

    // Checked before the scene refresh and the counter raise, so an oversized run changes nothing.
    CheckMemoryBudget(static_cast<double>(DataRunBytes(ws, coil)),
                      "the data set would have " + IntToStr(ws.settings.datasize) + " samples",
                      run.memory_bytes);

    // The probes are refreshed once per scene change; clearing the flag keeps the partner runs
    // from refreshing them again.
    if (ws.SceneChanged) {
        UpdateAutoUpdatingProbes(ws);
        ws.SceneChanged = false;
    }

    // A stop asked for before the run started (a script's time limit, Ctrl+C) stops it at
    // its first check; the flag is cleared when it ends.
    const ScopeExit clear([&ws] { ws.data_run_state.cancel = false; });
    WithProgressNote(ws.host, true, "generate_data", "", [&] {
        std::int32_t& counter = ws.data_run_state.run_counter;
        // The add is unsigned, so the counter wraps instead of overflowing. It is raised before
        // the reset and the run, so DataSetPath already gives this run's number.
        counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
        if (run.reset) reset_mnps(ws);
        const int mode = ws.conductors[static_cast<std::size_t>(coil)].datamode;
        if (mode == 2 || mode == 3) {
            VectorRun(ws, settings, views, run);
        } else {
            ScalarRun(ws, settings, views, run);
        }
    });
}

} // namespace

void generate_data(Workspace& ws, const DataRunViews& views, const DataRunOptions& run) {
    RunFor(ws, ws.data_run, views, run);
}

void GenerateDataSet(Workspace& ws, const DataRunViews& views, const DataRunOptions& run) {
    const int coil = run.coil;
    // With coil -1 the selected run is skipped, yet the partner runs below still happen.
    if (coil != -1) generate_data(ws, views, run);
    if (!ws.data_run.send_mmf) return;
    DataRunSettings quiet = ws.data_run;
    quiet.preview_time = false;
    quiet.preview_spectrum = false;
    for (std::size_t i = 0; i < ws.conductors.size(); ++i) {
        const int other = static_cast<int>(i);
        // The selected coil is not run twice, and conductors with RXnumber 0 or below are skipped;
        // RunFor itself skips any that are not used receive coils.
        if (other == coil || ws.conductors[i].RXnumber <= 0) continue;
        DataRunOptions partner = run;
        partner.coil = other;
        // Partners are never run in parts. The copied options otherwise keep name, doNotSave, keep
        // and reset, so with reset the particles are reset again for each partner.
        partner.part = nullptr;
        RunFor(ws, quiet, views, partner);
    }
}

// The name is empty and doNotSave is false, so saving follows the window's save switches;
// memory_bytes 0 means the budget uses this machine's memory.
void GenerateDataSetCommand(Workspace& ws, const DataRunViews& views, int selected) {
    GenerateDataSet(ws, views,
                    {.coil = selected,
                     .keep = ws.data_run.keep,
                     .showTime = true,
                     .reset = ws.settings.resetMNP});
}

} // namespace orbweave
