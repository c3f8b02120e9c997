// orbweave-cli dataset: a scanner on the command line (drive coils with their current
// waveforms, one receive coil, one particle ensemble) and one data-set run of the receive
// coil: its signal summarised, its spectrum's first bins, and the data written as a data
// set (.mpi descriptor and .dbl values) when asked.
#include "app/data_runs.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/mpi_runs.h"
#include "cli/mpi_world.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "io/mdf_scene.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "signals/receive.h"
#include "signals/sensitivity_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>

namespace orbweave::cli {

namespace {

struct Options {
    std::vector<std::string> drives, waveforms;
    std::string receive, ensemble, size = "2000", delay = "1", mode = "1", component = "0";
    std::string engine = "particles", spectrum = "0", save;
    std::string project, coil, name, out, mdf, seed, passes;
    bool fourier = false, allow_incomplete = false;
};

// --derivative-passes into the workspace, when given.
void SetPasses(Workspace& ws, const Options& o) {
    if (!o.passes.empty())
        SetDerivativePasses(
            ws, static_cast<std::int32_t>(Whole("--derivative-passes", o.passes, 0, 2)));
}

// The largest run number of the data sets of coil `coil_name` that `folder` holds: files
// named coil name + run number ("00000", more digits from 100000 on) + ".mpi" or ".dbl".
// 0 when there are none (or no such folder).
std::int32_t LastRunNumber(const std::string& folder, const std::string& coil_name) {
    namespace fs = std::filesystem;
    std::int64_t last = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.size() <= coil_name.size() + 4 || !file.starts_with(coil_name)) continue;
        const std::string extension = file.substr(file.size() - 4);
        if (extension != ".mpi" && extension != ".dbl") continue;
        const std::string digits =
            file.substr(coil_name.size(), file.size() - coil_name.size() - 4);
        const bool numbered =
            (digits.size() == 5 || (digits.size() > 5 && digits[0] != '0')) &&
            digits.size() <= 10 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (numbered) last = std::max<std::int64_t>(last, std::stoll(digits));
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(last, std::numeric_limits<std::int32_t>::max() - 1));
}

// This process's share of a data-set run of coil `rx`, made by `run` (generate_data with
// the part it is given): the whole run without MPI; under MPI a block of the particles of a
// run that splits (DataRunSplits), or for the other runs the whole run on rank 0 and
// nothing elsewhere. Returns whether this process goes on to print and write.
bool RunShare(Session& s, MpiRun* mpi, int rx, bool seeded,
              const std::function<void(const DataRunPart*)>& run) {
    PrepareDirectionDraws(mpi ? &mpi->world() : nullptr, s.ws, rx, seeded);
    if (!mpi) {
        run(nullptr);
        return true;
    }
    if (DataRunSplits(s.ws, rx)) {
        const DataRunPart part = DataRunPartOfRank(*mpi);
        run(&part);
    } else {
        mpi->Boundary();
        if (mpi->Root()) {
            s.err << "the sample-by-sample engine and the vector data modes are not spread over "
                     "ranks: rank 0 makes the whole data set\n";
            run(nullptr);
        }
    }
    return mpi->Root();
}

// Runs `body` alone, or under mpirun or srun as one rank of the run: the random generator
// seeded alike on every rank first (--seed or rank 0's seed), standard error of the ranks
// other than 0 muted, a boundary at the end, and the verdict of a failure anywhere thrown
// on every rank.
int WithRanks(Session& s, const Options& o, const std::function<int(MpiRun*, bool)>& body) {
    std::optional<std::uint64_t> seed;
    if (!o.seed.empty())
        seed = static_cast<std::uint64_t>(
            Whole("--seed", o.seed, 0, std::numeric_limits<std::int64_t>::max()));
    MpiWorld* world = JoinMpiWorld();
    SeedRun(world, seed);
    const InterruptScope interrupts(s.ws);
    if (!world) return body(nullptr, seed.has_value());
    MpiRun mpi(*world);
    const MutedStream muted(std::cerr, !mpi.Root() && &s.err == &std::cerr);
    try {
        if (body(&mpi, seed.has_value()) != 0)
            throw OrbError("the data set was not made (see the messages above)");
        mpi.Boundary();
    } catch (...) {
        try {
            mpi.Fail(std::current_exception());
        } catch (const MpiVerdict& v) {
            if (v.usage) throw UsageProblem{v.text};
            throw OrbError(v.text);
        }
    }
    return 0;
}

// What a run printed: the coil, the particles, the kept data's size and range, the run
// time, the spectrum's first bins and the file written (each when there is one).
void PrintRun(Session& s, int rx, std::size_t particles, const std::string& kept,
              const PlotSeries& spectrum, const std::string& written) {
    Workspace& ws = s.ws;
    s.out << "coil: " << PrintableText(ws.conductors[static_cast<std::size_t>(rx)].name) << '\n';
    s.out << "particles: " << particles << '\n';
    if (!kept.empty()) {
        const int d = FindData(ws, kept, false);
        const TReal1DArray& data = ws.memory.data[static_cast<std::size_t>(d)].data;
        s.out << "samples: " << data.size() << '\n';
        if (!data.empty()) {
            const auto [lo, hi] = std::minmax_element(data.begin(), data.end());
            s.out << "min: " << FloatToStr(*lo) << '\n' << "max: " << FloatToStr(*hi) << '\n';
        }
    }
    s.out << ws.data_run_state.time_label << '\n';
    for (std::size_t k = 0; k < spectrum.x.size(); ++k)
        s.out << "bin " << k << " (" << FormatFloat("0.###", spectrum.x[k])
              << " Hz): " << FloatToStr(spectrum.y[k]) << '\n';
    if (!written.empty()) s.out << "written: " << PrintableText(written) << '\n';
}

// dataset PROJECT --coil N: one run of the project's receive coil N with the project's
// settings, the data set written into the output folder (the project's folder unless
// --out names another) under --name or the automatic name. The automatic name numbers the
// run as the window's run counter does, after the runs of the coil the folder holds
// already, so a run never replaces an earlier one's data set.
int ProjectDataset(Session& s, const Options& o, std::int64_t bins, MpiRun* mpi, bool seeded) {
    Workspace& ws = s.ws;
    if (!LoadProjectToSimulate(s, o.project, o.allow_incomplete)) return 1;
    const int rx = ProjectReceiveCoil(ws, o.project, o.coil);
    SetPasses(ws, o);
    // Only the process that writes makes the output folder.
    if (!o.out.empty())
        ws.folders.project =
            !mpi || mpi->Root()
                ? OutputFolder(o.out)
                : std::filesystem::absolute(o.out).lexically_normal().string() + "/";
    if (o.name.empty())
        ws.data_run_state.run_counter =
            LastRunNumber(ws.folders.project, ws.conductors[static_cast<std::size_t>(rx)].name);
    if (mpi)
        CheckSameScene(*mpi, ws,
                       "dataset\n" + std::to_string(rx) + "\n" +
                           std::to_string(ws.settings.derivative_passes));
    const std::string mdf = o.mdf.empty()
                                ? std::string()
                                : std::filesystem::absolute(o.mdf).lexically_normal().string();
    if (!mdf.empty() && ws.conductors[static_cast<std::size_t>(rx)].datamode >= 2)
        throw UsageProblem{"--mdf needs a receive coil with a scalar data mode (0 or 1)"};
    if (!mdf.empty() && (!mpi || mpi->Root())) CheckWritable(mdf); // before the run, not after it
    StopIfInterrupted();
    std::size_t particles = 0;
    for (const TEnsemble& e : ws.ensembles)
        if (e.isUsed) particles += e.mnps.size();

    ws.data_run.save = true; // without --name: the automatic name
    ws.data_run.preview_spectrum = bins > 0;
    ws.settings.FFTpreviewsize = static_cast<std::int32_t>(std::max<std::int64_t>(bins - 1, 0));
    DataRunViews views;
    PlotSeries spectrum;
    views.show_spectrum = [&](const PlotSeries& series) { spectrum = series; };
    views.show_time = [](const PlotSeries&) {};
    views.stopped = [] { return InterruptSignal() != 0; };
    if (!RunShare(s, mpi, rx, seeded, [&](const DataRunPart* part) {
            generate_data(ws, views,
                          {.coil = rx,
                           .name = o.name,
                           .keep = true,
                           .showTime = true,
                           .reset = ws.settings.resetMNP,
                           .part = part});
        }))
        return 0;
    const int mode = ws.conductors[static_cast<std::size_t>(rx)].datamode;
    const bool scalar = mode < 2;
    // A vector run writes one point list per particle, numbered from 00000.
    const std::string written =
        scalar ? ReplaceFileExtension(DataSetPath(ws, rx, o.name), ".mpi")
               : (o.name.empty()
                      ? ws.folders.project + ws.conductors[static_cast<std::size_t>(rx)].name
                      : ReplaceFileExtension(DataSetPath(ws, rx, o.name), "")) +
                     "00000.1dv and on (" + std::to_string(particles) + " point lists)";
    PrintRun(s, rx, particles, scalar ? (o.name.empty() ? "INTERN" : o.name) : "", spectrum,
             written);
    if (!mdf.empty()) {
        // The run's data as kept in the script memory, as one measurement of one channel.
        const int kept = FindData(ws, o.name.empty() ? "INTERN" : o.name, false);
        std::vector<TReal1DArray> channels;
        if (kept >= 0 && !ws.memory.data[static_cast<std::size_t>(kept)].data.empty())
            channels.push_back(ws.memory.data[static_cast<std::size_t>(kept)].data);
        const MdfScene scene = DescribeScene(ws, {rx}, ws.settings.datasize, ws.settings.dataoffset,
                                             FileNameStem(o.project));
        const std::string made = WriteMdfMeasurement(mdf, scene, channels, o.fourier);
        s.out << (made.empty() ? "no signal: no MDF file written"
                               : "written: " + PrintableText(made))
              << '\n';
    }
    return 0;
}

// dataset --drive … --receive … --ensemble …: the scene built from the command line and one
// run of its receive coil.
int SceneDataset(Session& s, const Options& options, std::int64_t bins, MpiRun* mpi, bool seeded) {
    Workspace& ws = s.ws;
    const Options* o = &options;
    const std::int64_t size = Whole("--size", o->size, 1, 100000000);
    const std::int64_t delay = Whole("--delay", o->delay, 0, 2147483647);
    const std::int64_t mode = Whole("--mode", o->mode, 0, 3);
    const std::int64_t component = Whole("--component", o->component, 0, 9);

    for (std::size_t k = 0; k < o->drives.size(); ++k) {
        const int c = BuildConductor(ws, o->drives[k]);
        if (o->waveforms.empty()) {
            SetConstantCurrent(ws, c, 1);
        } else if (!SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(c)],
                                       kCurrentFormula, o->waveforms[k])) {
            throw UsageProblem{"--waveform \"" + o->waveforms[k] + "\" is not a valid formula"};
        }
    }
    const int rx = BuildConductor(ws, o->receive);
    SetReceiveCoil(ws, rx, true);
    SetDataMode(ws, rx, static_cast<int>(mode));
    SetDataComponent(ws, rx, static_cast<int>(component), 0);
    const int e = add_mnp(ws, o->ensemble, true);
    if (ws.ensembles[static_cast<std::size_t>(e)].mnps.empty())
        throw UsageProblem{"the distribution line \"" + o->ensemble + "\" made no particles"};
    SetDataSize(ws, size);
    ws.settings.dataoffset = static_cast<std::int32_t>(delay);
    SetPasses(ws, *o);

    ws.settings.MT_useV2 = o->engine == "particles";
    ws.data_run.preview_spectrum = bins > 0;
    ws.settings.FFTpreviewsize = static_cast<std::int32_t>(std::max<std::int64_t>(bins - 1, 0));
    DataRunViews views;
    PlotSeries spectrum;
    views.show_spectrum = [&](const PlotSeries& series) { spectrum = series; };
    views.show_time = [](const PlotSeries&) {};
    views.stopped = [] { return InterruptSignal() != 0; };
    // The file name is taken as given (relative to the working folder).
    ws.folders.project.clear();
    if (mpi) CheckSameScene(*mpi, ws, "dataset\n" + std::to_string(ws.settings.derivative_passes));
    if (!RunShare(s, mpi, rx, seeded, [&](const DataRunPart* part) {
            generate_data(ws, views,
                          {.coil = rx,
                           .name = o->save,
                           .doNotSave = o->save.empty(),
                           .keep = true,
                           .showTime = true,
                           .reset = true,
                           .part = part});
        }))
        return 0;

    const bool kept_scalar = mode < 2;
    PrintRun(s, rx, ws.ensembles[static_cast<std::size_t>(e)].mnps.size(),
             kept_scalar ? (o->save.empty() ? "INTERN" : o->save) : "", spectrum,
             o->save.empty() ? "" : ReplaceFileExtension(o->save, ".mpi"));
    return 0;
}

} // namespace

Command AddDatasetCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "dataset", "Runs one data set of a receive coil: of coil N of a project (with the\n"
                   "project's settings, written into --out or the project's folder), or of a\n"
                   "scene given here: drive coils (each with a current waveform, a formula of\n"
                   "the sample index x and the sampling rate SR), a receive coil and a particle\n"
                   "ensemble. Prints the number of samples, the least and largest value, the\n"
                   "run time and, with --spectrum K, the magnitudes of the first K bins of its\n"
                   "spectrum. Started by mpirun or srun, the particles are spread over the\n"
                   "processes and rank 0 sums their series and writes the files.");
    SetUsage(*app, "PROJECT.orb5 --coil N [--name NAME] [--out DIR] [--spectrum K]\n"
                   "       [--mdf FILE.mdf [--fourier]] [--seed N] [--derivative-passes N]\n"
                   "       [--allow-incomplete]\n"
                   "   or: orbweave-cli dataset --drive \"LINE\" [--waveform \"FORMULA\"] ...\n"
                   "       --receive \"LINE\" --ensemble \"DISTRIBUTION LINE\" [--size N]\n"
                   "       [--delay d] [--mode M] [--component C] [--engine particles|samples]\n"
                   "       [--spectrum K] [--save FILE.mpi] [--seed N] [--derivative-passes N]");
    auto o = std::make_shared<Options>();
    app->add_option("--drive", o->drives, "a drive coil from a generator line; repeat for more")
        ->type_name("LINE")
        ->expected(1)
        ->take_all();
    app->add_option("--waveform", o->waveforms,
                    "the current of a drive coil in A as a formula of x (the sample\n"
                    "index) and SR, one per --drive in their order (default 1 A)")
        ->type_name("FORMULA")
        ->expected(1)
        ->take_all();
    app->add_option("project", o->project,
                    "a project: run its receive coil --coil with the project's settings")
        ->type_name("PROJECT.orb5");
    app->add_option("--coil", o->coil, "with a project: the index of the receive coil")
        ->type_name("N")
        ->check(WholeArgument());
    app->add_option("--name", o->name,
                    "with a project: the data set's file name in the output folder\n"
                    "(default: the coil's name and the run number, \"rx00001.mpi\", the\n"
                    "number one above the coil's data sets the folder holds)")
        ->type_name("NAME");
    app->add_option("--out", o->out, "with a project: the output folder (default: the project's)")
        ->type_name("DIR");
    app->add_option("--mdf", o->mdf,
                    "with a project: also write the data set as an MDF measurement (HDF5)")
        ->type_name("FILE.mdf");
    app->add_flag("--fourier", o->fourier, "with --mdf: the data in Fourier form (spectrum)");
    app->add_option("--seed", o->seed,
                    "seed the random generator with N before the scene is made (random\n"
                    "particles, weights and initial directions, the direction table, noise):\n"
                    "runs with the same N draw the same numbers")
        ->type_name("N")
        ->check(WholeArgument());
    app->add_option("--receive", o->receive, "the receive coil from a generator line")
        ->type_name("LINE");
    app->add_option("--ensemble", o->ensemble, "the particles, a distribution line")
        ->type_name("LINE");
    app->add_option("--size", o->size, "samples of the data set (default 2000)")
        ->type_name("N")
        ->check(WholeArgument());
    app->add_option("--delay", o->delay, "samples run before the first stored one (default 1)")
        ->type_name("d")
        ->check(WholeArgument());
    app->add_option("--mode", o->mode,
                    "0 magnetization, 1 first derivative (default), 2 B-field (x,y,z),\n"
                    "3 B-field (abs)")
        ->type_name("M")
        ->check(WholeArgument());
    app->add_option("--component", o->component,
                    "the magnetization model 0 … 9 (default 0: all data (scalar))")
        ->type_name("C")
        ->check(WholeArgument());
    app->add_option("--engine", o->engine,
                    "particles: particle by particle (default); samples: sample by sample")
        ->type_name("E");
    app->add_option("--spectrum", o->spectrum, "print the magnitudes of the first K bins")
        ->type_name("K")
        ->check(WholeArgument());
    app->add_option("--save", o->save, "write the data set (FILE.mpi and FILE.dbl)")
        ->type_name("FILE");
    app->add_option("--derivative-passes", o->passes,
                    "derivative passes of a scalar data set: 0 normal (default), 1 deriv_1,\n"
                    "2 deriv_2")
        ->type_name("N")
        ->check(WholeArgument());
    AddAllowIncompleteFlag(*app, o->allow_incomplete);
    app->footer(
        "Numbers use the decimal comma. Example:\n"
        "  orbweave-cli dataset --drive \"Solenoid 64 40 10 0 4\" \\\n"
        "    --waveform \"20*sin(2*pi*x*25000/SR)\" --receive \"Solenoid 64 30 20 0 2\" \\\n"
        "    --ensemble \"Cuboid 3 3 3 1 1 1\" --size 2000 --spectrum 8");
    return {app, [o](Session& s) -> int {
                const std::int64_t bins = Whole("--spectrum", o->spectrum, 0, 1000000);
                if (!o->project.empty()) {
                    if (!o->drives.empty() || !o->receive.empty() || !o->ensemble.empty() ||
                        !o->save.empty())
                        throw UsageProblem{
                            "with a project, the scene and the file name come from it "
                            "(--drive, --receive, --ensemble and --save are for a scene "
                            "given on the command line; use --name)"};
                    if (o->coil.empty()) throw UsageProblem{"dataset PROJECT needs --coil N"};
                    if (o->fourier && o->mdf.empty())
                        throw UsageProblem{"--fourier goes with --mdf"};
                    return WithRanks(s, *o, [&](MpiRun* mpi, bool seeded) {
                        return ProjectDataset(s, *o, bins, mpi, seeded);
                    });
                }
                if (!o->mdf.empty() || o->fourier)
                    throw UsageProblem{"--mdf and --fourier go with a project file"};
                if (!o->coil.empty() || !o->name.empty() || !o->out.empty())
                    throw UsageProblem{"--coil, --name and --out go with a project file"};
                if (o->allow_incomplete)
                    throw UsageProblem{"--allow-incomplete goes with a project file"};
                if (o->drives.empty()) throw UsageProblem{"dataset needs at least one --drive"};
                if (o->receive.empty()) throw UsageProblem{"dataset needs --receive"};
                if (o->ensemble.empty()) throw UsageProblem{"dataset needs --ensemble"};
                if (!o->waveforms.empty() && o->waveforms.size() != o->drives.size())
                    throw UsageProblem{"--waveform gives " + std::to_string(o->waveforms.size()) +
                                       " waveform(s) for " + std::to_string(o->drives.size()) +
                                       " drive coil(s)"};
                if (o->engine != "particles" && o->engine != "samples")
                    throw UsageProblem{"--engine is particles or samples, not " + o->engine};
                return WithRanks(s, *o, [&](MpiRun* mpi, bool seeded) {
                    return SceneDataset(s, *o, bins, mpi, seeded);
                });
            }};
}

} // namespace orbweave::cli
