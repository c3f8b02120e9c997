// orbweave-cli sm: one system-matrix run of a project's receive coil ("Time data",
// "Fourier data" or "SystemMatrix" with a settings line), its files written into the
// output folder, with progress, the elapsed time and a summary.
#include "app/system_matrix_run.h"
#include "app/workspace.h"
#include "cli/commands.h"
#include "cli/job_progress.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "io/project_file.h"
#include "signals/sensitivity_list.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>

namespace orbweave::cli {

namespace {

struct Options {
    std::string project, coil, kind = "SystemMatrix", settings, sub, infos, out, mdf;
    bool svd = false;
};

int RunSM(Session& s, const Options& o) {
    Workspace& ws = s.ws;
    const auto kind_it = std::find(kSMKindCaptions.begin(), kSMKindCaptions.end(), o.kind);
    if (kind_it == kSMKindCaptions.end())
        throw UsageProblem{"--kind is \"Time data\", \"Fourier data\" or \"SystemMatrix\", not \"" +
                           o.kind + "\""};
    const int kind = static_cast<int>(kind_it - kSMKindCaptions.begin());
    if (kind == kSMSystemMatrix && o.settings.empty())
        throw UsageProblem{"--kind \"SystemMatrix\" needs --settings \"TYPE ...\""};
    if (!o.mdf.empty() && kind != kSMFourierData)
        throw UsageProblem{"--mdf writes a system matrix of --kind \"Fourier data\""};

    if (!LoadProject(ws, o.project)) return 1;
    const int coil = ProjectReceiveCoil(ws, o.project, o.coil);
    if (!o.out.empty()) ws.folders.project = OutputFolder(o.out);

    SMRunParams p;
    p.coil = coil;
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

    const bool terminal = &s.err == &std::cerr && JobProgress::StandardErrorIsTerminal();
    const bool shown = s.host && s.host->show_progress;
    JobProgress progress(s.err, terminal, 1, shown);
    PrintingHost* host = s.host;
    if (host && shown)
        host->on_progress = [&](const std::string& t, const std::string& x) { progress.Note(t, x); };
    struct Reset {
        PrintingHost* host;
        ~Reset() {
            if (host) host->on_progress = nullptr;
        }
    } reset{host};
    progress.Begin(std::string(kSMKindCaptions[static_cast<std::size_t>(kind)]) + " of [" +
                   o.coil + "] " + ws.conductors[static_cast<std::size_t>(coil)].name);
    const SMRunResult r = Calc_SystemMatrix(ws, p);
    const double seconds = progress.End();
    auto say = [&](const std::string& line) { progress.Print(s.out, PrintableText(line)); };

    say("kind: " + o.kind);
    if (kind == kSMSystemMatrix) say("type: " + ws.system_matrix.info._type);
    say("samples: " + IntToStr(p.N) + " at " + IntToStr(ws.settings.SR) + " Hz, delay " +
        IntToStr(p.d));
    if (kind == kSMSystemMatrix) {
        say("rows: " + IntToStr(r.rows));
        say("columns: " + IntToStr(r.voxels));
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
    if (o.svd) {
        const std::size_t k = std::min<std::size_t>(10, r.singular_values.size());
        std::string line = "singular values:";
        for (std::size_t i = 0; i < k; ++i) line += " " + FloatToStr(r.singular_values[i]);
        say(line);
    }
    say("time: " + FormatFloat("0.00", seconds) + " s");
    return 0;
}

} // namespace

Command AddSMCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "sm", "One system-matrix run of receive coil N of a project, with the project's data\n"
              "size, delay and derivative passes: \"Time data\" (every voxel's series as\n"
              "dataNNNNN.mpi), \"Fourier data\" (every voxel's spectrum as cdataNNNNN.cmpi)\n"
              "or \"SystemMatrix\" with a settings line (TYPE.sm, .txt, .3dt, and for ARSM\n"
              ".int and _order.int, the pairs ordered by descending energy). The files go\n"
              "into the output folder (--out, else the project's) and its subfolder --sub.\n"
              "Prints rows, columns, corrlength, the files and the time.");
    SetUsage(*app, "PROJECT.orb5 --coil N [--kind KIND] [--settings \"TYPE ...\"] [--sub DIR]\n"
                   "       [--infos TEXT] [--out DIR] [--svd] [--mdf FILE.mdf]");
    auto o = std::make_shared<Options>();
    app->add_option("project", o->project, "the project file")->type_name("PROJECT.orb5")->required();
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
    app->add_option("--mdf", o->mdf,
                    "with --kind \"Fourier data\": write the run as one MDF system-matrix file\n"
                    "(HDF5) instead of the per-voxel files")
        ->type_name("FILE.mdf");
    app->footer("Example:\n  orbweave-cli sm examples/ffp_scanner.orb5 --coil 4 --settings "
                "\"FTSM 1 1 1 40\" --out sm");
    return {app, [o](Session& s) -> int { return RunSM(s, *o); }};
}

} // namespace orbweave::cli
