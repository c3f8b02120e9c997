// orbweave-cli sm: one system-matrix run of a project's receive coil ("Time data",
// "Fourier data" or "SystemMatrix" with a settings line), its files written into the
// output folder, with progress, the elapsed time and a summary.
#include "app/system_matrix_run.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/job_progress.h"
#include "cli/mpi_runs.h"
#include "cli/mpi_world.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "io/project_file.h"
#include "model/progress_note.h"
#include "model/workspace.h"
#include "signals/sensitivity_list.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>

namespace orbweave::cli {

namespace {

// Everything but the two flags is kept as typed and checked in RunSM or ProjectRun; --kind
// defaults to "SystemMatrix".
struct Options {
    std::string project, coil, kind = "SystemMatrix", settings, sub, infos, out, mdf, seed, passes;
    bool svd = false, allow_incomplete = false;
};

// The run's parameters from the loaded project and the options, and the derivative passes
// of --derivative-passes in the workspace. The output folder is made by the run once it
// took the settings (in an MPI run by rank 0), so a refused run leaves none behind.
SMRunParams ProjectRun(Session& s, const Options& o, int kind, bool writes) {
    // Resolves --coil against the loaded project's receive coils and, when --derivative-passes is
    // given (0 to 2), stores it in the workspace settings. An empty option leaves the project's
    // value.
    Workspace& ws = s.ws;
    const int coil = ProjectReceiveCoil(ws, o.project, o.coil);
    if (!o.passes.empty())
        SetDerivativePasses(
            ws, static_cast<std::int32_t>(Whole("--derivative-passes", o.passes, 0, 2)));
    // --out becomes an absolute, normalised folder with a trailing '/', and it replaces the
    // project folder that the run writes into.
    if (!o.out.empty())
        ws.folders.project = std::filesystem::absolute(o.out).lexically_normal().string() + "/";
    SMRunParams p;
    p.coil = coil;
    // The sample count and delay come from the loaded project's settings, not from options.
    p.N = ws.settings.datasize;
    p.d = ws.settings.dataoffset;
    p.kind = kind;
    p.settings = o.settings;
    p.subdirectory = o.sub;
    p.file_infos = o.infos;
    p.add_note = "orbweave-cli";
    p.keep = false;
    p.performSVD = o.svd;
    p.ordering = 1;
    if (!o.mdf.empty()) p.mdf = std::filesystem::absolute(o.mdf).lexically_normal().string();
    // Only the process that writes (every single run, rank 0 under MPI) checks the MDF path, so a
    // path that cannot be written fails before the long run.
    if (!p.mdf.empty() && writes) CheckWritable(p.mdf); // before the run, not after it
    return p;
}

int RunSM(Session& s, const Options& o) {
    Workspace& ws = s.ws;
    // The kind number is the caption's position in kSMKindCaptions, so --kind has to match a
    // caption exactly, spaces and case included.
    const auto kind_it = std::find(kSMKindCaptions.begin(), kSMKindCaptions.end(), o.kind);
    if (kind_it == kSMKindCaptions.end())
        throw UsageProblem{"--kind is \"Time data\", \"Fourier data\" or \"SystemMatrix\", not \"" +
                           o.kind + "\""};
    // The index found above becomes the kind number.
    const int kind = static_cast<int>(kind_it - kSMKindCaptions.begin());
    // A SystemMatrix run needs a settings line; the other kinds ignore --settings.
    if (kind == kSMSystemMatrix && o.settings.empty())
        throw UsageProblem{"--kind \"SystemMatrix\" needs --settings \"TYPE ...\""};
    // The MDF system-matrix file is written only for a Fourier-data run.
    if (!o.mdf.empty() && kind != kSMFourierData)
        throw UsageProblem{"--mdf writes a system matrix of --kind \"Fourier data\""};
    std::optional<std::uint64_t> seed;
    // The seed is limited to the largest int64 before it is cast, so the cast to uint64 keeps the
    // value.
    if (!o.seed.empty())
        seed = static_cast<std::uint64_t>(
            Whole("--seed", o.seed, 0, std::numeric_limits<std::int64_t>::max()));

    // Started by mpirun or srun: the voxels are spread over the processes (cli/mpi_runs.h).
    MpiWorld* world = JoinMpiWorld();
    // Seeding happens before the project is loaded, so the random draws made during loading repeat
    // for the same --seed.
    SeedRun(world, seed);
    const InterruptScope interrupts(ws);
    std::optional<MpiRun> mpi;
    if (world) mpi.emplace(*world);
    // Without MPI this process is the root; under MPI only rank 0 is.
    const bool root = !mpi || mpi->Root();
    // The other ranks' standard error is muted, but only when `err` is std::cerr, so streams
    // passed in by a caller are never muted.
    const MutedStream muted(std::cerr, !root && &s.err == &std::cerr);

    const bool terminal = &s.err == &std::cerr && JobProgress::StandardErrorIsTerminal();
    const bool shown = root && s.host && s.host->show_progress;
    JobProgress progress(s.err, terminal, 1, shown);
    // Without a shown progress, host is null and the engine's notes reach no progress line.
    PrintingHost* host = shown ? s.host : nullptr;
    std::optional<ProgressNotes> notes; // the engine's notes, once the run starts

    SMRunParams p;
    SMRunResult r;
    MpiSMTimes split;
    double seconds = 0;
    if (!mpi) {
        if (!LoadProjectToSimulate(s, o.project, o.allow_incomplete)) return 1;
        StopIfInterrupted();
        p = ProjectRun(s, o, kind, true);
        PrepareDirectionDraws(nullptr, ws, p.coil, seed.has_value());
        notes.emplace(host, progress);
        progress.Begin(std::string(kSMKindCaptions[static_cast<std::size_t>(kind)]) + " of [" +
                       o.coil + "] " + ws.conductors[static_cast<std::size_t>(p.coil)].name);
        r = Calc_SystemMatrix(ws, p);
        seconds = progress.End();
    } else {
        try {
            if (!LoadProjectToSimulate(s, o.project, o.allow_incomplete))
                throw OrbError("the project " + o.project + " was not opened");
            p = ProjectRun(s, o, kind, root);
            // The ranks compare a text of coil, kind, settings and derivative passes, so every
            // rank runs the same scene before the voxels are split.
            CheckSameScene(*mpi, ws,
                           "sm\n" + std::to_string(p.coil) + "\n" + o.kind + "\n" + o.settings +
                               "\n" + std::to_string(ws.settings.derivative_passes));
            PrepareDirectionDraws(world, ws, p.coil, seed.has_value());
            // The engine's notes count within one range of voxels; the bar shows the share
            // of every rank's voxels that rank 0 has.
            notes.emplace(host, progress, false);
            progress.Begin(std::string(kSMKindCaptions[static_cast<std::size_t>(kind)]) + " of [" +
                           o.coil + "] " + ws.conductors[static_cast<std::size_t>(p.coil)].name +
                           " on " + std::to_string(mpi->Size()) + " ranks");
            // share is rank 0's part of all voxels, from 0 to 1; 0.375 is noted as 37.50 percent.
            auto note = [&](double share) {
                if (shown)
                    progress.Note("calc system matrix",
                                  "progress: " + FormatFloat("0.00", share * 100) + " %");
            };
            // The run is wrapped in the engine's progress note; `split` receives rank 0's compute,
            // gather and write times.
            WithProgressNote(ws.host, true, "calc system matrix", "this can take a while...",
                             [&] { r = RunSystemMatrixOnRanks(*mpi, ws, p, note, split); });
            seconds = progress.End();
        } catch (...) {
            try {
                mpi->Fail(std::current_exception());
            } catch (const MpiVerdict& v) {
                if (v.usage) throw UsageProblem{v.text};
                throw OrbError(v.text);
            }
        }
        // Only rank 0 prints the summary; the other ranks end with 0 once the shared run is over.
        if (!root) return 0;
    }
    // Each summary line is printed through the progress, so it lands below the progress line, made
    // printable.
    auto say = [&](const std::string& line) { progress.Print(s.out, PrintableText(line)); };

    say("kind: " + o.kind);
    if (kind == kSMSystemMatrix) say("type: " + ws.system_matrix.info._type);
    say("samples: " + IntToStr(p.N) + " at " + IntToStr(ws.settings.SR) + " Hz, delay " +
        IntToStr(p.d));
    if (kind == kSMSystemMatrix) {
        say("rows: " + IntToStr(r.rows));
        say("columns: " + IntToStr(r.voxels));
        // corrlength is printed with the same value as rows.
        say("corrlength: " + IntToStr(r.rows));
        say("split (worker seconds): signal " + FormatFloat("0.00", r.times.signal) +
            " s, transform " + FormatFloat("0.00", r.times.transform) + " s, column " +
            FormatFloat("0.00", r.times.column) + " s");
    } else {
        say("voxels: " + IntToStr(r.voxels));
        say("values per voxel: " + IntToStr(r.rows));
    }
    for (const std::string& f : r.files) say("written: " + f);
    if (!p.mdf.empty() && !r.mdf_grid)
        say("the voxels form no regular grid: the MDF file has no /calibration/size");
    // At most ten singular values are printed, fewer when the result holds fewer.
    if (o.svd) {
        const std::size_t k = std::min<std::size_t>(10, r.singular_values.size());
        std::string line = "singular values:";
        for (std::size_t i = 0; i < k; ++i) line += " " + FloatToStr(r.singular_values[i]);
        say(line);
    }
    if (mpi) {
        // The voxel figure is the second member of BlockOfRank for rank 0 among all ranks.
        say("ranks: " + std::to_string(mpi->Size()) + " (rank 0: voxels " +
            std::to_string(BlockOfRank(r.voxels, 0, mpi->Size()).second) + " of " +
            IntToStr(r.voxels) + ")");
        say("rank 0 (seconds): own voxels " + FormatFloat("0.00", split.compute) + " s, gather " +
            FormatFloat("0.00", split.gather) + " s, write " + FormatFloat("0.00", split.write) +
            " s");
    }
    say("time: " + FormatFloat("0.00", seconds) + " s");
    return 0;
}

} // namespace

// The options sit in a shared_ptr that the parser fills and the returned callback reads when the
// command runs.
Command AddSMCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "sm", "One system-matrix run of receive coil N of a project, with the project's data\n"
              "size and delay and the derivative passes of --derivative-passes (default\n"
              "none): \"Time data\" (every voxel's series as\n"
              "dataNNNNN.mpi), \"Fourier data\" (every voxel's spectrum as cdataNNNNN.cmpi)\n"
              "or \"SystemMatrix\" with a settings line (TYPE.sm, .txt, .3dt, and for ARSM\n"
              ".int and _order.int, the pairs ordered by descending energy). The files go\n"
              "into the output folder (--out, else the project's) and its subfolder --sub.\n"
              "Prints rows, columns, corrlength, the files and the time. Started by mpirun\n"
              "or srun, the voxels are spread over the processes and rank 0 writes the files.");
    SetUsage(*app, "PROJECT.orb5 --coil N [--kind KIND] [--settings \"TYPE ...\"] [--sub DIR]\n"
                   "       [--infos TEXT] [--out DIR] [--svd] [--mdf FILE.mdf] [--seed N]\n"
                   "       [--derivative-passes N] [--allow-incomplete]");
    auto o = std::make_shared<Options>();
    app->add_option("project", o->project, "the project file")
        ->type_name("PROJECT.orb5")
        ->required();
    app->add_option("--coil", o->coil, "the index of the receive coil")
        ->type_name("N")
        ->check(WholeArgument())
        ->required();
    app->add_option("--kind", o->kind,
                    "\"Time data\", \"Fourier data\" or \"SystemMatrix\" (default)")
        ->type_name("KIND");
    app->add_option("--settings", o->settings,
                    "the settings line of a system matrix: GWSM, TWSM, FTSM, FT1F, ARSM,\n"
                    "ASM2, TWI1, TWI2 or TWI3 and its words")
        ->type_name("LINE");
    app->add_option("--sub", o->sub, "a subfolder of the output folder for the files")
        ->type_name("DIR");
    app->add_option("--infos", o->infos, "text put after the type word in the file names")
        ->type_name("TEXT");
    app->add_option("--out", o->out, "the output folder (default: the project's folder)")
        ->type_name("DIR");
    app->add_flag("--svd", o->svd, "print the ten largest singular values of the matrix");
    app->add_option("--derivative-passes", o->passes,
                    "derivative passes of every voxel's series: 0 normal (default), 1 deriv_1,\n"
                    "2 deriv_2")
        ->type_name("N")
        ->check(WholeArgument());
    AddAllowIncompleteFlag(*app, o->allow_incomplete);
    app->add_option("--seed", o->seed,
                    "seed the random generator with N before the project is loaded (random\n"
                    "particles, weights and initial directions, the direction table, noise):\n"
                    "runs with the same N draw the same numbers")
        ->type_name("N")
        ->check(WholeArgument());
    app->add_option("--mdf", o->mdf,
                    "with --kind \"Fourier data\": write the run as one MDF system-matrix file\n"
                    "(HDF5) instead of the per-voxel files")
        ->type_name("FILE.mdf");
    app->footer("Example:\n  orbweave-cli sm examples/ffp_scanner.orb5 --coil 4 --settings "
                "\"FTSM 1 1 1 40\" --out sm");
    return {app, [o](Session& s) -> int { return RunSM(s, *o); }};
}

} // namespace orbweave::cli
