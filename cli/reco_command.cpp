// orbweave-cli reco: an image from an MDF system matrix and an MDF measurement
// (app/mdf_reconstruction.h): the frequencies it selects, the residual of every
// sweep and the time on standard output, the image and a summary written into a folder.
#include "app/mdf_reconstruction.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"

#include <limits>
#include <memory>
#include <optional>
#include <ostream>

#include <unistd.h>

namespace orbweave::cli {

namespace {

// The physical memory of the machine, in bytes (0 when unknown).
double PhysicalMemory() {
    // sysconf returns -1 when it cannot tell, so both results are checked before they are
    // multiplied; for example 4194304 pages of 4096 bytes give 17179869184 bytes.
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0;
}

} // namespace

// Registers the reco subcommand and returns it as a Command: the parser fills the options, and the
// returned closure later validates them, reconstructs, prints and writes.
Command AddRecoCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "reco", "Reconstructs an image from an MDF system matrix and an MDF measurement with\n"
                "the regularised Kaczmarz method: prints the selected frequencies, the residual\n"
                "of every sweep and the time, and writes image.nii, image.csv, summary.txt and\n"
                "a colour-mapped PNG per z-plane into DIR.");
    SetUsage(*app,
             "--sm SM.mdf --measurement MEAS.mdf --out DIR [--min-frequency HZ]\n"
             "     [--channels \"C ...\"] [--snr T] [--sweeps N] [--lambda L]\n"
             "     [--weighting none|energy] [--nonnegative] [--complex] [--frames mean|each]\n"
             "     [--random-order SEED] [--max-memory GB] [--colormap MAP]");
    // Every value is kept as text, with defaults such as "10" or "0", so that Real, Whole and
    // PositiveReal can read it with the decimal comma and name the option in their errors when the
    // command runs.
    struct Options {
        std::string sm, meas, out, min_frequency = "0", channels, snr = "0", sweeps = "10",
                                   lambda = "0", weighting = "none", frames = "mean", seed,
                                   max_memory, colormap = "viridis";
        bool nonnegative = false, complex = false;
    };
    // The parser writes into these fields through references, and the closure runs after this
    // function has returned, so the options live on the heap, shared by the closure.
    auto o = std::make_shared<Options>();
    app->add_option("--sm", o->sm, "the system matrix (MDF)")->type_name("SM.mdf")->required();
    app->add_option("--measurement", o->meas, "the measurement (MDF)")
        ->type_name("MEAS.mdf")
        ->required();
    app->add_option("--out", o->out, "the folder for the image and the summary")
        ->type_name("DIR")
        ->required();
    app->add_option("--min-frequency", o->min_frequency,
                    "use only frequencies from HZ on (default 0)")
        ->type_name("HZ")
        ->check(RealArgument());
    app->add_option("--channels", o->channels,
                    "the receive channels to use, counted from 1, in one argument\n(default: all)")
        ->type_name("\"C ...\"");
    app->add_option("--snr", o->snr,
                    "use only frequencies whose SNR is at least T: /calibration/snr, or\n"
                    "estimated from the background frames (default 0: all)")
        ->type_name("T")
        ->check(RealArgument());
    app->add_option("--sweeps", o->sweeps, "Kaczmarz sweeps over the rows (default 10)")
        ->type_name("N")
        ->check(WholeArgument());
    app->add_option(
           "--lambda", o->lambda,
           "Tikhonov regularisation, relative to the matrix's trace per voxel\n(default 0)")
        ->type_name("L")
        ->check(RealArgument());
    app->add_option("--weighting", o->weighting,
                    "row weighting: none, or energy (each row divided by its length)")
        ->type_name("W");
    app->add_flag("--nonnegative", o->nonnegative,
                  "set negative concentrations to 0 after each sweep");
    app->add_flag("--complex", o->complex,
                  "complex concentrations (no real constraint); the image is their\nreal part");
    app->add_option("--frames", o->frames,
                    "mean: the measurement's frames averaged into one image (default);\n"
                    "each: one image per frame")
        ->type_name("F");
    app->add_option("--random-order", o->seed,
                    "visit the rows of each sweep in a random order drawn from SEED")
        ->type_name("SEED")
        ->check(WholeArgument());
    app->add_option("--max-memory", o->max_memory,
                    "refuse files that need more than GB gigabytes to reconstruct\n(default: the "
                    "machine's memory)")
        ->type_name("GB")
        ->check(RealArgument());
    app->add_option(
           "--colormap", o->colormap,
           "the colour map of the PNG slices: viridis (default), magma, grey\nor diverging")
        ->type_name("MAP");
    app->footer("Example: the example scanner's phantom on a grid of 21 x 17 voxels\n"
                "  sed 's/Ellipsoid 15 15 9 1 1 1 7 5 4/Cuboid 21 17 1 1 1 1/' \\\n"
                "      examples/ffp_scanner.orb5 > grid.orb5\n"
                "  orbweave-cli sm grid.orb5 --coil 4 --kind \"Fourier data\" --mdf sm.mdf\n"
                "  orbweave-cli run examples/ffp_scanner.orb5 --out run --mdf run\n"
                "  orbweave-cli reco --sm sm.mdf --measurement run/ffp_scanner.mdf --out reco \\\n"
                "      --snr 1 --sweeps 20 --lambda 0,001 --weighting energy --nonnegative");
    return {
        app, [app, o](Session& s) -> int {
            MdfRecoOptions r;
            r.min_frequency = Real(o->min_frequency);
            // The test is negated so that a NaN, for which every comparison is false, is refused
            // as well as a negative value.
            if (!(r.min_frequency >= 0)) throw UsageProblem{"--min-frequency must be 0 or more"};
            if (!o->channels.empty())
                for (double c : Reals("--channels", o->channels)) {
                    // Channels are given from 1 and stored from 0: "1 3" becomes 0 and 2, while
                    // "2,5" is refused because its truncation to 2 differs from it, and "0" is
                    // refused by c < 1.
                    if (c < 1 || c != static_cast<double>(static_cast<std::int64_t>(c)))
                        throw UsageProblem{"--channels takes channel numbers from 1 on"};
                    r.channels.push_back(static_cast<std::int64_t>(c) - 1);
                }
            r.snr_threshold = Real(o->snr);
            if (!(r.snr_threshold >= 0)) throw UsageProblem{"--snr must be 0 or more"};
            // Whole accepts only whole numbers from 1 to 1000000 here, so at least one sweep
            // always runs.
            r.solver.iterations = Whole("--sweeps", o->sweeps, 1, 1000000);
            r.solver.lambda = Real(o->lambda);
            if (!(r.solver.lambda >= 0)) throw UsageProblem{"--lambda must be 0 or more"};
            // Only "energy" changes the solver's weighting; "none" leaves the value that r was
            // built with, and any other word is refused.
            if (o->weighting == "energy") {
                r.solver.weighting = KaczmarzOptions::Weighting::Energy;
            } else if (o->weighting != "none") {
                throw UsageProblem{"--weighting is none or energy, not \"" + o->weighting + "\""};
            }
            r.solver.nonnegative = o->nonnegative;
            r.real = !o->complex;
            if (o->frames != "mean" && o->frames != "each")
                throw UsageProblem{"--frames is mean or each, not \"" + o->frames + "\""};
            r.each_frame = o->frames == "each";
            // The seed is read only when the option was given, because its text is empty
            // otherwise. Its range stops at the largest int64, so the cast to uint64 never sees a
            // negative value.
            if (app->count("--random-order") > 0) {
                r.solver.random_order = true;
                r.solver.seed = static_cast<std::uint64_t>(
                    Whole("--random-order", o->seed, 0, std::numeric_limits<std::int64_t>::max()));
            }
            const std::optional<ColorMapKind> map = ColorMapByName(o->colormap);
            if (!map)
                throw UsageProblem{"--colormap is viridis, magma, grey or diverging, not \"" +
                                   o->colormap + "\""};
            r.colormap = *map;
            // By default the limit is the machine's memory, which is 0 when sysconf cannot tell.
            // --max-memory overrides it in units of 1e9 bytes: "2,5" gives 2500000000.
            r.max_bytes = PhysicalMemory();
            if (app->count("--max-memory") > 0)
                r.max_bytes = PositiveReal("--max-memory", o->max_memory) * 1e9;

            // The callback ignores its argument and calls StopIfInterrupted, so a SIGINT or
            // SIGTERM caught while this scope is alive can stop the reconstruction at any of its
            // calls. Guarded then reports the signal and returns its status.
            const InterruptScope interrupts(s.ws);
            const MdfRecoResult result =
                ReconstructMdf(o->sm, o->meas, r, [](std::int64_t) { StopIfInterrupted(); });
            for (const std::string& note : result.notes)
                s.out << "note: " << PrintableText(note) << '\n';
            // The frequencies are joined with "; ". The check on freq adds no separator before the
            // first one.
            std::string freq;
            for (const MdfRecoRow& row : result.rows) {
                if (!freq.empty()) freq += "; ";
                freq += FloatToStr(row.frequency);
            }
            // The total is the number of candidates before selection: for example 100 bins x 3
            // channels x 2 periods give "42 of 600" when 42 rows were kept.
            s.out << "frequencies selected: " << result.rows.size() << " of "
                  << result.bins * result.channels * result.periods << " (" << result.bins
                  << " bins x " << result.channels << " channels x " << result.periods
                  << " periods)"
                  << (result.snr_source.empty() ? "" : " (SNR from " + result.snr_source + ")")
                  << '\n'
                  << "frequencies (Hz): " << freq << '\n';
            // Prints one line per solve. frames[i] is read with the index of residuals, so both
            // lists must have the same length, and a frame number of 0 prints no frame label.
            for (std::size_t i = 0; i < result.residuals.size(); ++i) {
                s.out << "residual per sweep"
                      << (result.frames[i] > 0 ? " (frame " + IntToStr(result.frames[i]) + ")" : "")
                      << ":";
                // Residuals are printed with six decimals.
                for (double e : result.residuals[i]) s.out << ' ' << FormatFloat("0.000000", e);
                s.out << '\n';
            }
            s.out << "grid: " << result.size[0] << " x " << result.size[1] << " x "
                  << result.size[2] << '\n'
                  << "time: reading " << FormatFloat("0.000", result.read_seconds) << " s, solving "
                  << FormatFloat("0.000", result.solve_seconds) << " s\n";
            // Each file name returned by WriteMdfReconstruction is printed once it has been
            // written, after all console results.
            for (const std::string& file :
                 WriteMdfReconstruction(o->out, result, o->sm, o->meas, r))
                s.out << "written: " << PrintableText(file) << '\n';
            // Failures leave through exceptions, and Guarded in cli/run_cli.cpp turns them into
            // exit statuses 1, 2 or the signal's status, so the closure itself returns only 0.
            return 0;
        }};
}

} // namespace orbweave::cli
