/*
 * Builds the command-line parser, parses the arguments and runs what they name, turning every
 * outcome into an exit status. RunCli registers the program-level options and every command, lets
 * Parse settle help and argument errors before a workspace exists, then starts up the engine and,
 * inside Guarded, runs the one parsed command, a script or a file to open. RunOneCommand takes the
 * same route for a single command on a workspace the caller already has. Guarded and
 * WrongArguments give the statuses: 2 for wrong arguments, 1 for errors, and 128 plus the signal's
 * number after SIGINT or SIGTERM.
 */
#include "cli/run_cli.h"

#include "app/host.h"
#include "cli/commands.h"
#include "cli/interrupts.h"
#include "cli/script_command.h"
#include "core/errors.h"
#include "core/text_split.h"
#include "core/version.h"
#include "core/worker_pool.h"
#include "field/biot_savart.h"
#include "model/workspace.h"
#include "scripting/startup.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>

namespace orbweave::cli {

// PrepareProgram hands this text to HelpFormatter as the program's help. The usage of each command
// repeats what that command's own SetUsage prints, for example reco's options, so a new option
// must be added in both places.
const char* const kProgramHelp =
    R"(usage: orbweave-cli [--workers N] [--quiet] [COMMAND | FILE]
       orbweave-cli COMMAND --help        the arguments and options of one command

  (nothing)                  start up and print the threading report
  eval FORMULA [x y z SR]    evaluate a formula (x, y, z default 0, SR defaults 1);
                             the formula may start with '-' ("-x+1")
  demo [--out DIR]           run the demo job and write its results to DIR
                             (default: results)
  conductor "LINE" [--place "P"] [--save FILE.cnl]
                             build a conductor from a generator line: its element
                             count, path length and extent
  field --conductor "LINE" ... [--current "A ..."] --at "x y z"
                             the field of those conductors and its gradients at a point
  electrics --conductor "LINE" ... [--diameter d] [--capacity nF] [--frequency Hz]
                             length, resistance, inductance and resonance
  slice --conductor "LINE" ... [--current A] [--conductor-place "P"] [--place "P"]
        [--size N] [--plot P] [--collection C] [--render R] [--render-value V]
        [--range "MIN MAX"] --png FILE [--2df FILE]
        [--annotate FILE [--colormap MAP] [--scale linear|log]]
                             compute one slice of those conductors and write it;
                             --annotate: colour-mapped with colour bar and axes
  ensemble "DISTRIBUTION LINE" [--save FILE.3dv]
                             make a particle ensemble: its count, extent and first
                             positions
  stl FILE.stl [--normalize] [--particles "SETTINGS"] [--save-3dv FILE]
                             load an STL model: its triangle count and extent, and
                             optionally the particles of the grid nodes inside it
  arrays "SETTINGS LINE"     make a field-arrow array: its node count
  run PROJECT.orb5 [--out DIR] [--mdf DIR [--fourier]] [--allow-incomplete]
                             the main job: load a project, write its slices, the data
                             set and spectrum (CSV, SVG) of every receive coil, the
                             strongest spectral lines, report.txt and report.html
                             (with its pictures) to DIR
  dataset PROJECT.orb5 --coil N [--name NAME] [--out DIR] [--seed N]
          [--mdf FILE.mdf [--fourier]] [--derivative-passes N] [--allow-incomplete]
                             one data-set run of receive coil N of a project
  dataset --drive "LINE" [--waveform "FORMULA"] ... --receive "LINE"
          --ensemble "LINE" [--size N] [--delay d] [--mode M] [--component C]
          [--engine E] [--spectrum K] [--save FILE.mpi]
                             run one data set of a receive coil: its signal, its
                             spectrum's first bins, and the data set written
  sm PROJECT.orb5 --coil N [--kind KIND] [--settings "TYPE ..."] [--sub DIR]
     [--infos TEXT] [--out DIR] [--svd] [--seed N] [--mdf FILE.mdf]
     [--derivative-passes N] [--allow-incomplete]
                             one system-matrix run of receive coil N of a project:
                             "Time data", "Fourier data" or "SystemMatrix" (default)
                             with a settings line; writes its files to DIR (default:
                             the project's folder), prints rows, columns and the time;
                             sm and dataset started by mpirun spread their voxels or
                             particles over the ranks (README "Running on a cluster");
                             --seed N fixes the random draws
  volume FILE.nii[.gz] [--threshold T] [--save-nii OUT.nii[.gz] [--bits B]]
                             read a volume image (.nii, .nii.gz, .hdr/.img): its
                             dimensions, voxel size and value range, the voxels above
                             T, and the volume written again as NIfTI (B bits)
  reco --sm SM.mdf --measurement MEAS.mdf --out DIR [--min-frequency HZ]
       [--channels "C ..."] [--snr T] [--sweeps N] [--lambda L]
       [--weighting none|energy] [--nonnegative] [--complex] [--frames mean|each]
       [--random-order SEED] [--max-memory GB] [--colormap MAP]
                             reconstruct an image from an MDF system matrix and an
                             MDF measurement (regularised Kaczmarz): the selected
                             frequencies, the residual per sweep and the time; writes
                             image.nii, image.csv, summary.txt and a PNG per z-plane
                             (colour map MAP: viridis, magma, grey, diverging) to DIR
  obj PROJECT.orb5 [--conductors "N ..."] --out FILE.obj
                             export the tubes of a project's conductors (default:
                             all) as an OBJ file with its MTL file
  register [--program PATH]  associate .orb5, .orbs and .cnl files with the desktop
                             program for the current user
  unregister                 remove that association again
  ticks N [FILE]             open FILE (if given), then run N simulation ticks
  FILE                       open a conductor list (.cnl) or a project (.orb5) as the
                             desktop program does
  SCRIPT.orbs [--param NAME=VALUE ...] [--out DIR] [--sandbox DIR] [--time-limit S]
                             run a script: its log on standard output, its plots as
                             CSV and SVG in DIR (default: the script's folder), where
                             its relative file names are taken too; --param sets a
                             parameter before the run (an interface section keeps
                             it); Ctrl+C aborts; exit status 1 when it stopped on an
                             error
                             --sandbox DIR: every file the script reads or writes
                             must lie in DIR (reading also in the script's folder),
                             output in DIR unless --out names a folder inside it
                             --time-limit S: stop the run after S seconds (exit
                             status 124); Ctrl+C gives 130

  --workers N                at most N worker threads (a whole number, at least 1)
  --quiet                    no threading report and no progress notes
  --help                     this text
  --version                  the program's version

Numbers use the decimal comma: "0,5" is one half, "0.5" is refused. A placement P is
"tx ty tz rx ry rz sx sy sz" (mm, degrees, factors) in one argument.
Results go to standard output; the threading report, progress notes, the engine's
messages and errors go to standard error. Exit status: 0 success, 1 the command failed,
2 wrong arguments, 130 / 143 stopped by Ctrl+C (SIGINT) / SIGTERM: run, dataset, sm and
scripts stop at their next safe point and remove their unfinished files (a second
signal ends the program at once).
)";

namespace {

// `lines`: the program's own lines that follow the problem (UsageProblem::usage_lines),
// printed with their line breaks; the problem itself is made printable as a whole.
int WrongArguments(std::ostream& err, const CLI::App& program, const std::string& problem,
                   const std::string& lines = {}) {
    // help() of the program's parser is the help of the command that was given, if any.
    err << "orbweave-cli: " << PrintableText(problem) << lines << "\n\n" << program.help();
    // 2 is the status for wrong arguments given in the help text, and Parse and Guarded pass it on
    // unchanged.
    return 2;
}

// The problem with words the parser did not take: the first one, as an option nobody
// knows or as an argument too many.
std::string Unexpected(const CLI::App& program) {
    // The subcommand that was given is asked first for the words it left over, and the program
    // second. For example "reco --foo" gives "unknown reco option --foo", and "a.orb5 b.orb5"
    // gives "unexpected argument 'b.orb5' (a file is opened alone)".
    const std::vector<CLI::App*> given = program.get_subcommands();
    const CLI::App& command = given.empty() ? program : *given.front();
    std::vector<std::string> words = command.remaining();
    if (words.empty()) words = program.remaining();
    const std::string first = words.empty() ? std::string() : words.front();
    const std::string in = given.empty() ? "" : command.get_name() + " ";
    // The check on the size treats a lone "-" as an argument, not as an option.
    if (first.size() > 1 && first[0] == '-') return "unknown " + in + "option " + first;
    if (given.empty()) return "unexpected argument '" + first + "' (a file is opened alone)";
    return "unexpected argument '" + first + "' for " + command.get_name();
}

// Parses `args` with `program`: -1 when a command or file is to be run, else the exit
// status (0 after --help, 2 for wrong arguments).
int Parse(CLI::App& program, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err) {
    // The parser takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    // Parse ends in one of two ways: the parse succeeds and the function returns -1, or an error
    // from the parser is caught and turned into a status here.
    try {
        program.parse(words);
    } catch (const CLI::CallForHelp&) {
        out << program.help();
        // Help is printed on standard output with status 0, while every problem goes to standard
        // error with status 2.
        return 0;
    } catch (const CLI::ExtrasError&) {
        return WrongArguments(err, program, Unexpected(program));
    } catch (const CLI::ArgumentMismatch& e) {
        // "--png: 1 required FILE missing": the option was the last word.
        const std::string text = e.what();
        // The quoted text is cut at its first colon and reworded: "--png: 1 required FILE missing"
        // becomes "--png needs a value".
        if (text.find(" required ") != std::string::npos && text.ends_with(" missing"))
            return WrongArguments(err, program, text.substr(0, text.find(':')) + " needs a value");
        return WrongArguments(err, program, text);
    } catch (const CLI::ParseError& e) {
        return WrongArguments(err, program, e.what());
    }
    // -1 is the only negative result, so callers test for a status of 0 or more to decide whether
    // to stop.
    return -1;
}

// Runs `body` (a command, with what it needs first): its status, 2 for wrong arguments it
// found, 1 for an error, 128 + the signal's number when SIGINT or SIGTERM stopped it
// (cli/interrupts.h).
int Guarded(const CLI::App& program, Session& s, const std::function<int()>& body) {
    // The status starts at 1, so any exception other than UsageProblem, Interrupted included, ends
    // with 1 unless a signal replaces it below.
    int status = 1;
    try {
        status = body();
    } catch (const UsageProblem& p) {
        status = WrongArguments(s.err, program, p.text, p.usage_lines);
    } catch (const Interrupted&) {
        // Said below.
    } catch (...) {
        // The engine's message; a file-system error of the library as the engine's file
        // error, a failed allocation as "not enough memory".
        s.err << PrintableText(CurrentErrorText()) << '\n';
    }
    // A caught signal overrides any status, even that of a body that finished normally: SIGINT
    // gives 130, SIGTERM 143. When the body already returned that status, it is not reported a
    // second time.
    if (const int signal = InterruptSignal(); signal != 0 && status != InterruptedStatus(signal)) {
        s.err << "orbweave-cli: " << InterruptedText(signal) << '\n';
        status = InterruptedStatus(signal);
    }
    return status;
}

// RunCli and RunOneCommand both call this, so either parser prints the same program help.
void PrepareProgram(CLI::App& program) {
    program.formatter(std::make_shared<HelpFormatter>(kProgramHelp));
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // --version is answered only when it is the sole argument, before any parser, host or
    // workspace is built.
    if (args.size() == 1 && args.front() == "--version") {
        out << "orbweave-cli " << kVersionText << '\n';
        return 0;
    }
    CLI::App program("", "orbweave-cli");
    PrepareProgram(program);
    // At most one command can be given. None is allowed, for a FILE or for a bare start that
    // prints the threading report.
    program.require_subcommand(0, 1);
    // --workers is kept as text and checked by Whole after parsing, so its range error comes as a
    // UsageProblem with the usage lines.
    std::string workers, file;
    bool quiet = false;
    program.add_option("--workers", workers, "at most N worker threads")
        ->type_name("N")
        ->check(WholeArgument());
    program.add_flag("--quiet", quiet, "no threading report and no progress notes");
    program.add_option(
        "FILE", file,
        "a conductor list (.cnl) or project (.orb5) to open, or a script (.orbs) to run");
    // The script options belong to the program, not to a command. They are checked against the
    // file's extension only when no command was parsed.
    ScriptFileOptions script;
    program.add_option("--param", script.params, "a script parameter NAME=VALUE")
        ->type_name("NAME=VALUE");
    program.add_option("--out", script.out, "the folder of a script's output")->type_name("DIR");
    program.add_option("--sandbox", script.sandbox, "the folder a script's files must lie in")
        ->type_name("DIR");
    program.add_option("--time-limit", script.time_limit, "stop a script after this many seconds")
        ->type_name("SECONDS");
    // Each Add function registers its subcommand on program before parsing. At most one of them
    // can be parsed, and the loop further down runs the first one marked as parsed.
    const Command commands[] = {
        AddEvalCommand(program),      AddDemoCommand(program),     AddRunCommand(program),
        AddConductorCommand(program), AddFieldCommand(program),    AddDatasetCommand(program),
        AddElectricsCommand(program), AddSliceCommand(program),    AddEnsembleCommand(program),
        AddArraysCommand(program),    AddTicksCommand(program),    AddSMCommand(program),
        AddSTLCommand(program),       AddRegisterCommand(program), AddUnregisterCommand(program),
        AddObjCommand(program),       AddVolumeCommand(program),   AddRecoCommand(program),
    };
    // Parsing comes before the host, the workspace and StartUp, so help and argument errors print
    // without starting the engine.
    if (const int status = Parse(program, args, out, err); status >= 0) return status;

    PrintingHost host(out, err);
    // --quiet turns off the host's progress notes here and the threading report further down.
    host.show_progress = !quiet;
    Workspace ws(host);
    Session session{ws, out, err, &host};
    return Guarded(program, session, [&]() -> int {
        // count is 1 for an argument given as "", which the check on the empty string would miss,
        // so an explicitly empty FILE is refused.
        if (program.count("FILE") > 0 && file.empty())
            throw UsageProblem{"FILE needs a value: the name of a file"};
        // 0 stands for "not given". Whole bounds the value to 1 through the largest int32, so the
        // cast to int below cannot overflow.
        const std::int64_t worker_count =
            workers.empty()
                ? 0
                : Whole("--workers", workers, 1, std::numeric_limits<std::int32_t>::max());
        StartUp(ws);
        // A field kernel forced by ORBWEAVE_KERNEL that this processor cannot run ends the
        // program here, with the variable named, before any command works with another.
        FieldKernelName();
        // The --workers line is appended to the report that StartUp produced, and it is printed
        // only without --quiet.
        if (worker_count > 0)
            ws.threading_report.push_back(SetWorkersReport(static_cast<int>(worker_count)));
        if (!quiet)
            for (const std::string& line : ws.threading_report) err << line << '\n';
        for (const Command& command : commands)
            if (command.app->parsed()) return command.run(session);
        // The extension is compared in upper case, so "run.orbs", "run.ORBS" and "run.Orbs" all
        // run as scripts.
        const bool is_script =
            AsciiUpper(std::filesystem::path(file).extension().string()) == ".ORBS";
        // Every script option given to something that is not a script is refused rather than
        // ignored.
        if (!is_script && (!script.params.empty() || !script.out.empty()))
            throw UsageProblem{"--param and --out belong to a script (SCRIPT.orbs)"};
        if (!is_script && (program.count("--sandbox") > 0 || program.count("--time-limit") > 0))
            throw UsageProblem{"--sandbox and --time-limit belong to a script (SCRIPT.orbs)"};
        // count sees an option given with an empty value, which the tests on the empty strings
        // alone would treat as not given at all.
        if (is_script && program.count("--sandbox") > 0 && script.sandbox.empty())
            throw UsageProblem{"--sandbox needs a folder"};
        if (is_script && program.count("--time-limit") > 0 && script.time_limit.empty())
            throw UsageProblem{"--time-limit takes seconds above 0 (decimal comma), not \"\""};
        if (is_script) return RunScriptFile(session, file, script);
        // Without a file the program has only started up and printed its report, with status 0.
        // OpenFile's bool result becomes status 0 or 1.
        return file.empty() || OpenFile(session, file) ? 0 : 1;
    });
}

// Runs a single command on the caller's workspace, without StartUp, the worker setting or the
// threading report, and with no host in the session. The command's name is put in front of the
// arguments: with AddRecoCommand, {"--sm","a.mdf"} is parsed as {"reco","--sm","a.mdf"}.
int RunOneCommand(Command (*add)(CLI::App&), Workspace& ws, const std::vector<std::string>& args,
                  std::ostream& out, std::ostream& err) {
    CLI::App program("", "orbweave-cli");
    PrepareProgram(program);
    const Command command = add(program);
    std::vector<std::string> words{command.app->get_name()};
    words.insert(words.end(), args.begin(), args.end());
    if (const int status = Parse(program, words, out, err); status >= 0) return status;
    Session session{ws, out, err, nullptr};
    return Guarded(program, session, [&] { return command.run(session); });
}

} // namespace orbweave::cli
