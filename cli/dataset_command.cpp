// orbweave-cli dataset: a scanner on the command line (drive coils with their current
// waveforms, one receive coil, one particle ensemble) and one data-set run of the receive
// coil: its signal summarised, its spectrum's first bins, and the data written as a data
// set (.mpi descriptor and .dbl values) when asked.
#include "app/data_runs.h"
#include "app/workspace.h"
#include "cli/commands.h"
#include "conductors/current.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "particles/ensemble_list.h"
#include "signals/receive.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>

namespace orbweave::cli {

Command AddDatasetCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "dataset", "Builds drive coils (each with a current waveform, a formula of the sample\n"
                   "index x and the sampling rate SR), a receive coil and a particle ensemble,\n"
                   "runs one data set of the receive coil and prints the number of samples,\n"
                   "the least and largest value, the run time and, with --spectrum K, the\n"
                   "magnitudes of the first K bins of its spectrum.");
    SetUsage(*app, "--drive \"LINE\" [--waveform \"FORMULA\"] ... --receive \"LINE\"\n"
                   "       --ensemble \"DISTRIBUTION LINE\" [--size N] [--delay d] [--mode M]\n"
                   "       [--component C] [--engine particles|samples] [--spectrum K]\n"
                   "       [--save FILE.mpi]");
    struct Options {
        std::vector<std::string> drives, waveforms;
        std::string receive, ensemble, size = "2000", delay = "1", mode = "1", component = "0";
        std::string engine = "particles", spectrum = "0", save;
    };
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
    app->add_option("--receive", o->receive, "the receive coil from a generator line")
        ->type_name("LINE")
        ->required();
    app->add_option("--ensemble", o->ensemble, "the particles, a distribution line")
        ->type_name("LINE")
        ->required();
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
    app->footer("Numbers use the decimal comma. Example:\n"
                "  orbweave-cli dataset --drive \"Solenoid 64 40 10 0 4\" \\\n"
                "    --waveform \"20*sin(2*pi*x*25000/SR)\" --receive \"Solenoid 64 30 20 0 2\" \\\n"
                "    --ensemble \"Cuboid 3 3 3 1 1 1\" --size 2000 --spectrum 8");
    return {app, [o](Session& s) -> int {
        Workspace& ws = s.ws;
        if (o->drives.empty()) throw UsageProblem{"dataset needs at least one --drive"};
        if (!o->waveforms.empty() && o->waveforms.size() != o->drives.size())
            throw UsageProblem{"--waveform gives " + std::to_string(o->waveforms.size()) +
                               " waveform(s) for " + std::to_string(o->drives.size()) +
                               " drive coil(s)"};
        if (o->engine != "particles" && o->engine != "samples")
            throw UsageProblem{"--engine is particles or samples, not " + o->engine};
        const std::int64_t size = Whole("--size", o->size, 1, 100000000);
        const std::int64_t delay = Whole("--delay", o->delay, 0, 2147483647);
        const std::int64_t mode = Whole("--mode", o->mode, 0, 3);
        const std::int64_t component = Whole("--component", o->component, 0, 9);
        const std::int64_t bins = Whole("--spectrum", o->spectrum, 0, 1000000);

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

        ws.settings.MT_useV2 = o->engine == "particles";
        ws.data_run.preview_spectrum = bins > 0;
        ws.settings.FFTpreviewsize =
            static_cast<std::int32_t>(std::max<std::int64_t>(bins - 1, 0));
        DataRunViews views;
        PlotSeries spectrum;
        views.show_spectrum = [&](const PlotSeries& series) { spectrum = series; };
        views.show_time = [](const PlotSeries&) {};
        // The file name is taken as given (relative to the working folder).
        ws.folders.project.clear();
        generate_data(ws, views, rx, o->save, o->save.empty(), true, true, true);

        s.out << "coil: " << ws.conductors[static_cast<std::size_t>(rx)].name << '\n';
        s.out << "particles: " << ws.ensembles[static_cast<std::size_t>(e)].mnps.size() << '\n';
        if (mode < 2) {
            // The run keeps its data under the file name, or as "INTERN" without one.
            const int d = FindData(ws, o->save.empty() ? "INTERN" : o->save, false);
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
        if (!o->save.empty()) s.out << "written: " << ReplaceFileExtension(o->save, ".mpi") << '\n';
        return 0;
    }};
}

} // namespace orbweave::cli
