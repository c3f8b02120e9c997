// orbweave-cli run: the main job (app/run_project.h) on a project loaded from a file, with
// its report on standard output as it is made and the progress of the load and of every
// step on standard error.
#include "app/run_project.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/job_progress.h"
#include "io/project_file.h"
#include "model/workspace.h"

#include <iostream>
#include <memory>
#include <optional>
#include <ostream>

namespace orbweave::cli {

namespace {

int RunProjectCommand(Session& s, const std::string& project, const RunProjectOptions& options,
                      bool allow_incomplete) {
    Workspace& ws = s.ws;
    // Progress is drawn as a terminal line only when `err` is the process's own standard error and
    // that is a terminal, so tests that pass their own streams get plain output.
    const bool terminal = &s.err == &std::cerr && JobProgress::StandardErrorIsTerminal();
    const bool shown = s.host && s.host->show_progress; // not with --quiet
    // The scope covers both the load and the job, so Ctrl+C or SIGTERM is caught in either phase.
    const InterruptScope interrupts(ws);

    // The load, a step of its own; then the job, whose steps are known after the load.
    RunProjectOptions o = options;
    // The caller's options are copied, so the project name, the load time and the problems not
    // loaded are added only to this run's copy.
    o.project = project;
    {
        // The load is a one-step progress of its own; the block ends it and its notes before the
        // job's progress is created.
        JobProgress load_progress(s.err, terminal, 1, shown);
        const ProgressNotes notes(s.host, load_progress);
        load_progress.Begin("load " + project);
        std::vector<ProjectProblem> problems;
        // With allow_incomplete the load can succeed and still list problems; their texts reach
        // the report through o.not_loaded.
        const bool loaded = LoadProjectToSimulate(s, project, allow_incomplete, &problems);
        o.load_seconds = load_progress.End();
        if (!loaded) return 1;
        for (const ProjectProblem& p : problems) o.not_loaded.push_back(ProblemText(p));
    }
    // A signal that came during the load stops the command here, before the job starts.
    StopIfInterrupted();

    // The report's lines go to standard output as they are made, below the progress line.
    std::optional<JobProgress> progress;
    // Both are optional because the job's step count is known only when RunProject calls
    // follow.steps; notes is emplaced after progress because it refers to *progress.
    std::optional<ProgressNotes> notes;
    RunProjectFollower follow;
    follow.steps = [&](int steps) {
        progress.emplace(s.err, terminal, steps, shown);
        notes.emplace(s.host, *progress);
    };
    // step_begins and step_ends dereference progress, so RunProject has to call steps before the
    // first step begins.
    follow.step_begins = [&](const std::string& step) { progress->Begin(step); };
    follow.step_ends = [&](double) { progress->End(); };
    // A line that comes before the step count is known goes straight to `out`; after that it is
    // printed through the progress, below the progress line.
    follow.line = [&](const std::string& line) {
        if (progress) {
            progress->Print(s.out, PrintableText(line));
        } else {
            s.out << PrintableText(line) << '\n';
        }
    };
    // The job calls safe_point where it can stop, and calls stopped to ask whether a signal has
    // been recorded.
    follow.safe_point = [] { StopIfInterrupted(); };
    follow.stopped = [] { return InterruptSignal() != 0; };
    const RunProjectResult result = RunProject(ws, o, follow);
    // The file lines go through follow.line, so they follow the report in the same way.
    follow.line("written: " + result.report_file);
    follow.line("written: " + result.html_file);
    return 0;
}

} // namespace

// The options live in a shared_ptr because the parser writes into them and the returned callback
// reads them after this function has returned.
Command AddRunCommand(CLI::App& cli) {
    CLI::App* app = cli.add_subcommand(
        "run", "The main job: loads a project and simulates its scanner. Writes the picture\n"
               "of every visible slice, and for every used receive coil its data set\n"
               "(.mpi and .dbl), its spectrum as CSV (frequency_hz,real,imag,abs) and as an\n"
               "SVG picture; prints the field at the origin and the ten strongest spectral\n"
               "lines of every coil, and writes the same to report.txt and, with pictures,\n"
               "to report.html.");
    SetUsage(*app, "PROJECT.orb5 [--out DIR] [--mdf DIR [--fourier]] [--allow-incomplete]");
    struct Options {
        std::string project, out = "results", mdf;
        bool fourier = false, allow_incomplete = false;
    };
    auto o = std::make_shared<Options>();
    app->add_option("project", o->project, "the project file")
        ->type_name("PROJECT.orb5")
        ->required();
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
                // These checks run when the command runs, not while parsing; an empty --out and a
                // --fourier without --mdf are reported as usage problems.
                if (o->out.empty()) throw UsageProblem{"--out needs a value"};
                if (o->fourier && o->mdf.empty()) throw UsageProblem{"--fourier goes with --mdf"};
                RunProjectOptions options;
                options.out = o->out;
                options.mdf = o->mdf;
                options.fourier = o->fourier;
                return RunProjectCommand(s, o->project, options, o->allow_incomplete);
            }};
}

} // namespace orbweave::cli
