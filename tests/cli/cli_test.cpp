// Runs the command-line program as a user would (in-process through RunCli, and once as
// the real program) and checks what it prints and returns.
#include "app/host.h"
#include "cli/run_cli.h"
#include "cli_run.h"
#include "conductors/conductor_list.h"
#include "conductors/current.h"
#include "core/number_format.h"
#include "core/version.h"
#include "field/biot_savart.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "png_read.h"
#include "signals/receive.h"
#include "test_support.h"
#include "visual/annotated_picture.h"
#include "visual/slice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orbweave::test::CliRun;
using orbweave::test::Contains;
using orbweave::test::RunCli;
using orbweave::test::RunQuiet;
using orbweave::test::TempFolder;

// Reads the whole file in binary mode, so "\r\n" line ends arrive untouched for the exact
// comparisons below. A path that does not open leaves the result empty, and the check that uses it
// then reports a mismatch.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent folders first, so a case may name a file inside a folder that does not exist
// yet. Binary mode keeps "\r\n" as written. The std::string's length, not a NUL byte, decides how
// many bytes go out, and the 20-byte image case below relies on that.
void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Joins the arguments with " | " for SCOPED_TRACE, so an argument holding spaces stays visible as
// one word. For example, {"eval", "x*2", "1,5"} gives "eval | x*2 | 1,5".
std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    // The separator goes before every argument except when nothing has been collected yet.
    for (const std::string& a : args) s += (s.empty() ? "" : " | ") + a;
    return s;
}

// --- eval ---------------------------------------------------------------------------------

struct EvalCase {
    std::vector<std::string> args;
    // The expected exit status, as the cases show: 0 when the value was printed, 1 when the
    // formula could not be evaluated, 2 when the arguments themselves were refused.
    int status;
    // Standard output must equal this exactly. A failed evaluation still prints "0" there, while a
    // refused argument or "1%0" prints nothing.
    const char* out;
    // Only a part of standard error is checked; the empty string stands where no particular
    // message is expected.
    const char* err_contains;
};

TEST(CliEval, ValuesErrorsAndExitStatus) {
    // Numbers are read and printed with a decimal comma, so "1,5" is a number and "1.5" makes the
    // formula invalid. After the formula come three decimal values and then a whole number, as the
    // "0.5" and "1,5" refusals show. A formula alone or with all four values runs; two trailing
    // values bring the usage with status 2.
    const EvalCase cases[] = {
        {{"eval", "1+1"}, 0, "2\n", ""},
        {{"eval", "x*2", "1,5", "0", "0", "1"}, 0, "3\n", ""},
        {{"eval", "1/3"}, 0, "0,333333333333333\n", ""},
        {{"eval", "1,5*1e-6"}, 0, "1,5E-6\n", ""},
        {{"eval", "1e-6*1,5"}, 0, "1E-9\n", ""}, // "e" splits first: 10^(-6*1,5)
        {{"eval", "sr_", "0", "0", "0", "360"}, 0, "1\n", ""},
        // Formulas and values starting with '-' are not options.
        {{"eval", "-x+1", "2", "0", "0", "1"}, 0, "-1\n", ""},
        {{"eval", "x*y", "-1,5", "-2", "0", "1"}, 0, "3\n", ""},
        {{"eval", "--x"}, 0, "0\n", ""}, // "--" becomes "+"
        {{"eval", "1/0"}, 1, "0\n", "formula not valid"},
        {{"eval", "1.5"}, 1, "0\n", "formula not valid"},
        {{"eval", "1%0"}, 1, "", "Division by zero"},
        {{"eval", "sqrt(x)", "-1", "0", "0", "1"}, 1, "0\n", "formula not valid at these values"},
        {{"eval", "x", "0.5", "0", "0", "1"}, 2, "", "'0.5' is not a valid floating point value"},
        {{"eval", "x", "0", "0", "0", "1,5"}, 2, "", "'1,5' is not a valid integer value"},
        {{"eval"}, 2, "", "usage: orbweave-cli eval FORMULA"},
        {{"eval", "x", "1", "2"}, 2, "", "usage: orbweave-cli eval FORMULA"},
    };
    // Each case runs through RunQuiet and checks the status, the exact output and a part of the
    // error text. SCOPED_TRACE names the arguments in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(Contains(r.err, c.err_contains)) << r.err;
    }
}

// --- start-up, help and the real program ----------------------------------------------------

TEST(CliStartUp, PrintsTheThreadingReportUnlessQuiet) {
    // With no command and no --quiet, start-up reports the worker limits and the logical CPU count
    // on standard error and prints nothing on standard output. One of the report's lines ends in
    // "]: True".
    const CliRun r = RunCli({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    for (const char* line : {"minworkers: ", "maxworkers: ", "logical CPUs: ", "]: True"})
        EXPECT_TRUE(Contains(r.err, line)) << r.err;
    // --workers N is applied at start-up and reported back as "setworkers [3]: True", which ties
    // the option to its report line.
    const CliRun w = RunCli({"--workers", "3"});
    EXPECT_EQ(w.status, 0);
    EXPECT_TRUE(Contains(w.err, "setworkers [3]: True")) << w.err;
    // --quiet must silence standard error completely, not just shorten the report.
    const CliRun q = RunCli({"--quiet"});
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.err, "");
}

TEST(CliHelp, ProgramAndEveryCommandExitZero) {
    // The program's help goes to standard output, equals kProgramHelp byte for byte, exits 0 and
    // leaves standard error empty.
    const CliRun program = RunCli({"--help"});
    EXPECT_EQ(program.status, 0);
    EXPECT_EQ(program.out, orbweave::cli::kProgramHelp);
    EXPECT_EQ(program.err, "");
    // The help says which files can be opened, and which cannot yet.
    EXPECT_TRUE(Contains(program.out, "SCRIPT.orbs [--param NAME=VALUE ...]")) << program.out;

    // Each command answers --help with its own usage on standard output and status 0. The next
    // test also asks stl, sm, volume, obj and register, which this list leaves out.
    for (const char* command : {"eval", "demo", "run", "conductor", "field", "electrics", "slice",
                                "ensemble", "arrays", "dataset", "ticks", "reco"}) {
        SCOPED_TRACE(command);
        const CliRun r = RunCli({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Contains(r.out, std::string("usage: orbweave-cli ") + command)) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The program's own help names every option of every command (a command's options are
// the lines of its help that start with "--" or "-x,--").
TEST(CliHelp, ProgramHelpNamesEveryOptionOfEveryCommand) {
    // Every option a command's help lists must appear somewhere in the program help, so an option
    // added to one command's help but not to the program's fails here.
    const std::string program = RunCli({"--help"}).out;
    for (const char* command :
         {"eval", "demo", "run", "conductor", "field", "electrics", "slice", "ensemble", "stl",
          "arrays", "dataset", "sm", "volume", "obj", "register", "ticks", "reco"}) {
        SCOPED_TRACE(command);
        const CliRun r = RunCli({command, "--help"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            // Only indented lines whose first non-blank character is '-' count as option lines.
            // Unindented lines such as the usage line, and blank lines (npos), are skipped.
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string::npos || start == 0 || line[start] != '-') continue;
            // A line like "  -x" with no long form has no "--" and is skipped.
            const std::size_t dashes = line.find("--", start);
            if (dashes == std::string::npos) continue;
            // The option runs from its "--" to the next space or comma. "  -o,--out DIR" gives
            // start 2, dashes 5 and the option "--out". When neither follows, find_first_of
            // returns npos and substr takes the rest of the line.
            const std::string option =
                line.substr(dashes, line.find_first_of(" ,", dashes) - dashes);
            // --help is left out, so only options that belong to the command itself are compared.
            if (option == "--help") continue;
            EXPECT_TRUE(Contains(program, option)) << option << " of " << command;
        }
    }
}

// Wraps a word in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'. Paths and formulas such as "-x+1" then reach
// the program as single arguments that the shell does not expand.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The program itself: main hands its arguments to RunCli and its status to the shell.
TEST(CliProgram, PassesArgumentsAndExitStatus) {
    // The real program is started through std::system, and the shell redirects into this folder,
    // so the folder must exist first.
    TempFolder folder("cli_program");
    fs::create_directories(folder.path());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out_contains;
        const char* err_contains;
    };
    // Statuses 0, 2 and 1 must each pass through main unchanged: an evaluation, a start-up option
    // refused before any command, and a file that cannot be read.
    const Case cases[] = {
        {{"--quiet", "eval", "-x+1", "2", "0", "0", "1"}, 0, "-1\n", ""},
        {{"--help"}, 0, "usage: orbweave-cli", ""},
        {{"--workers", "0"}, 2, "", "--workers must be at least 1"},
        {{"--quiet", "ticks", "1", folder / "missing.cnl"}, 1, "", "cannot read file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        // ORBWEAVE_CLI_PATH is the program's path as the build gives it; it is quoted like every
        // argument.
        std::string cmd = Quote(ORBWEAVE_CLI_PATH);
        for (const auto& a : c.args) cmd += ' ' + Quote(a);
        // Output and errors go to two files that every case reuses. ">" truncates them, so each
        // read shows only the current run.
        cmd += " >" + Quote(folder / "out") + " 2>" + Quote(folder / "err");
        const int raw = std::system(cmd.c_str());
        // WIFEXITED rules out a run ended by a signal, for which WEXITSTATUS would carry no exit
        // status.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        EXPECT_TRUE(Contains(Slurp(folder / "out"), c.out_contains));
        EXPECT_TRUE(Contains(Slurp(folder / "err"), c.err_contains)) << Slurp(folder / "err");
    }
}

// ORBWEAVE_KERNEL is checked at start-up: a kernel that this processor lacks, or a name that
// is no kernel, ends the program with status 1 and the variable named; an accepted one is
// the kernel the run reports.
TEST(CliProgram, FieldKernelVariable) {
    TempFolder folder("cli_kernel");
    fs::create_directories(folder.path());
    struct Case {
        const char* value;
        std::vector<std::string> args;
        int status;
        const char* out_contains;
        const char* err_contains;
    };
    // Whether this processor offers AVX-512 decides what the "avx512" case expects, so the table
    // holds on machines with or without it.
    const bool avx512 = orbweave::detail::Avx512KernelAvailable();
    // An unknown name must fail even with eval, since the variable is checked at start-up. The
    // accepted names use demo, whose output reports the field kernel in use.
    const Case cases[] = {
        {"bogus",
         {"--quiet", "eval", "1"},
         1,
         "",
         "ORBWEAVE_KERNEL=bogus: no such field kernel (choose one of: "},
        {"portable",
         {"--quiet", "demo", "--out", folder / "demo"},
         0,
         "field kernel: portable",
         ""},
        {"avx512",
         {"--quiet", "demo", "--out", folder / "demo"},
         avx512 ? 0 : 1,
         avx512 ? "field kernel: avx512" : "",
         avx512 ? "" : "ORBWEAVE_KERNEL=avx512: this processor has no AVX-512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + Joined(c.args));
        // The "NAME=value command" prefix sets the variable for that one shell command only. The
        // test process's own environment stays as it was.
        std::string cmd = "ORBWEAVE_KERNEL=" + Quote(c.value) + " " + Quote(ORBWEAVE_CLI_PATH);
        for (const auto& a : c.args) cmd += ' ' + Quote(a);
        cmd += " >" + Quote(folder / "out") + " 2>" + Quote(folder / "err");
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        EXPECT_TRUE(Contains(Slurp(folder / "out"), c.out_contains)) << Slurp(folder / "out");
        EXPECT_TRUE(Contains(Slurp(folder / "err"), c.err_contains)) << Slurp(folder / "err");
    }
}

// --- wrong arguments ------------------------------------------------------------------------

struct WrongCase {
    std::vector<std::string> args;
    const char* err_contains; // the problem
    const char* usage;        // the usage shown after it
};

TEST(CliArguments, WrongArgumentsExitTwoWithTheProblemAndTheUsage) {
    TempFolder folder("cli_wrong");
    // png lies in the temporary folder and is named by several slice cases. The check after the
    // loop proves that no refused command created it.
    const std::string png = folder / "s.png";
    // Every case must end with status 2, the problem and the usage. Numbers take a decimal comma,
    // so "2,5" is a refused whole number and "0.5" a refused decimal. An empty or blank word
    // counts as a missing value.
    const WrongCase cases[] = {
        {{"--workers", "0"},
         "--workers must be at least 1, not 0",
         "usage: orbweave-cli [--workers N]"},
        {{"--workers", "-1"},
         "--workers must be at least 1, not -1",
         "usage: orbweave-cli [--workers N]"},
        {{"--workers", "2,5"},
         "--workers: '2,5' is not a whole number ('2,5' is not a valid "
         "integer value)",
         "usage: orbweave-cli"},
        {{"--workers"}, "--workers needs a value", "usage: orbweave-cli"},
        {{"--bogus"}, "unknown option --bogus", "usage: orbweave-cli"},
        {{"a.cnl", "b.cnl"},
         "unexpected argument 'b.cnl' (a file is opened alone)",
         "usage: orbweave-cli"},
        {{""}, "FILE needs a value", "usage: orbweave-cli"},
        {{"demo", "--bogus"}, "unknown demo option --bogus", "usage: orbweave-cli demo"},
        {{"demo", "extra"}, "unexpected argument 'extra' for demo", "usage: orbweave-cli demo"},
        {{"demo", "--out", ""}, "--out needs a value", "usage: orbweave-cli demo"},
        {{"run"}, "project is required", "usage: orbweave-cli run"},
        {{"run", "a.orb5", "--out", ""}, "--out needs a value", "usage: orbweave-cli run"},
        {{"dataset", "a.orb5"}, "dataset PROJECT needs --coil N", "usage: orbweave-cli dataset"},
        {{"dataset", "a.orb5", "--coil", "0", "--drive", "Wire 10 20"},
         "with a project, the scene and the file name come from it",
         "usage: orbweave-cli dataset"},
        {{"dataset", "--drive", "Wire 10 20", "--receive", "Wire 10 20", "--ensemble",
          "Cuboid 1 1 1 1 1 1", "--coil", "0"},
         "--coil, --name and --out go with a project file",
         "usage: orbweave-cli dataset"},
        {{"dataset", "--drive", "Wire 10 20", "--ensemble", "Cuboid 1 1 1 1 1 1"},
         "dataset needs --receive",
         "usage: orbweave-cli dataset"},
        // Blank generator lines would build the engine's default shape.
        {{"electrics", "--conductor", ""},
         "--conductor needs a value: a generator line",
         "usage: orbweave-cli electrics"},
        {{"field", "--conductor", "  ", "--at", "0 0 0"},
         "--conductor needs a value: a generator line",
         "usage: orbweave-cli field"},
        {{"electrics"},
         "electrics needs at least one --conductor",
         "usage: orbweave-cli electrics"},
        {{"electrics", "--conductor", "Wire 10 20", "--diameter", "-1"},
         "--diameter must be more than 0, not -1",
         "usage: orbweave-cli electrics"},
        {{"electrics", "--conductor", "Wire 10 20", "--diameter", "0"},
         "--diameter must be more than 0, not 0",
         "usage: orbweave-cli electrics"},
        {{"electrics", "--conductor", "Wire 10 20", "--capacity", "0.5"},
         "--capacity: '0.5' is not a number ('0.5' is not a valid floating point value)",
         "usage: orbweave-cli electrics"},
        // A radius whose squares overflow names the word, not the infinity it leads to.
        {{"conductor", "Solenoid 64 1E300 10 0 2"},
         "'1E300' is out of range",
         "usage: orbweave-cli conductor"},
        {{"electrics", "--conductor", "Solenoid 64 -1E300 10 0 2"},
         "'-1E300' is out of range",
         "usage: orbweave-cli electrics"},
        {{"slice", "--conductor", "Wire 10 20", "--place", "0 0 0 0 0 0 1E300 1 1", "--png", png},
         "--place: '1E300' is out of range",
         "usage: orbweave-cli slice"},
        {{"conductor", "Solenoid 64 20"},
         "\"Solenoid 64 20\" was refused; the shape takes: "
         "*[5] Solenoid <N> <R> <windings> <dR> <ds>",
         "usage: orbweave-cli conductor"},
        {{"conductor", "Spiral 10 20"},
         "'Spiral' is not a shape of the generator",
         "usage: orbweave-cli conductor"},
        {{"conductor", "Solenoid 64 2.0 10 0 2"},
         "'2.0' is not a valid floating point value",
         "usage: orbweave-cli conductor"},
        {{"conductor", "Wire 10 20", "--place", "0 0 0"},
         "--place takes 9 numbers in one argument (\"tx ty tz rx ry rz sx sy sz\"), not 3",
         "usage: orbweave-cli conductor"},
        {{"conductor"}, "LINE is required", "usage: orbweave-cli conductor"},
        {{"field", "--conductor", "Wire 10 20", "--conductor", "Wire 10 20", "--current", "1",
          "--at", "0 0 0"},
         "--current gives 1 current(s) for 2 conductor(s)",
         "usage: orbweave-cli field"},
        {{"field", "--conductor", "Wire 10 20"}, "--at is required", "usage: orbweave-cli field"},
        {{"field", "--conductor", "Wire 10 20", "--at", "0 0"},
         "--at takes 3 numbers",
         "usage: orbweave-cli field"},
        {{"slice", "--current", "2", "--conductor", "Wire 10 20", "--png", png},
         "--current must follow a --conductor",
         "usage: orbweave-cli slice"},
        {{"slice", "--conductor", "Wire 10 20"},
         "slice needs --png FILE",
         "usage: orbweave-cli slice"},
        {{"slice", "--conductor", "Wire 10 20", "--png"},
         "--png needs a value",
         "usage: orbweave-cli slice"},
        {{"slice", "--conductor", "Wire 10 20", "--size", "0", "--png", png},
         "--size must be 1 ... 4096, not 0",
         "usage: orbweave-cli slice"},
        {{"slice", "--conductor", "Wire 10 20", "--png", png, "--annotate", png, "--colormap",
          "jet"},
         "unknown colour map 'jet' (grey, viridis, magma or diverging)",
         "usage: orbweave-cli slice"},
        {{"slice", "--conductor", "Wire 10 20", "--png", png, "--colormap", "magma"},
         "--colormap and --scale need --annotate FILE",
         "usage: orbweave-cli slice"},
        {{"slice", "--conductor", "Wire 10 20", "--png", png, "--annotate", png, "--scale", "ln"},
         "--scale is linear or log, not 'ln'",
         "usage: orbweave-cli slice"},
        {{"slice", "--conductor", "Wire 10 20", "--range", "1", "--png", png},
         "--range takes 2 numbers in one argument (\"MIN MAX\"), not 1",
         "usage: orbweave-cli slice"},
        {{"ensemble", ""},
         "LINE needs a value: a distribution line",
         "usage: orbweave-cli ensemble"},
        {{"ensemble", "Cuboid 2 2"},
         "\"Cuboid 2 2\" makes no particles; it takes one of:",
         "usage: orbweave-cli ensemble"},
        {{"ensemble", "Cuboid 2 2 2 0.5 1 1"},
         "'0.5' is not a valid floating point value",
         "usage: orbweave-cli ensemble"},
        {{"arrays", "Cuboid 1"}, "makes no sample points", "usage: orbweave-cli arrays"},
        {{"arrays", "Cuboid 2 2 2 1.5 1 1"},
         "'1.5' is not a valid floating point value",
         "usage: orbweave-cli arrays"},
        {{"ticks", "x"},
         "N: 'x' is not a whole number ('x' is not a valid integer value)",
         "usage: orbweave-cli ticks"},
        {{"ticks", "-1"}, "N must be at least 0, not -1", "usage: orbweave-cli ticks"},
        {{"ticks"}, "N is required", "usage: orbweave-cli ticks"},
        {{"ticks", "1", ""}, "FILE needs a value", "usage: orbweave-cli ticks"},
    };
    // Besides the message, each case must leave standard output empty, so a refused command prints
    // no partial result before its error.
    for (const WrongCase& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, c.err_contains)) << r.err;
        EXPECT_TRUE(Contains(r.err, c.usage)) << r.err;
    }
    // Refused arguments are caught before any file is written, including slice cases that named
    // png with --png or --annotate.
    EXPECT_FALSE(fs::exists(png));
}

// --- the commands ---------------------------------------------------------------------------

struct OutputCase {
    std::vector<std::string> args;
    const char* out;
};

// Runs each case quietly and requires status 0, standard output equal to the expected text, and
// nothing on standard error. Taking a span lets tables of any length be passed in.
void ExpectOutputs(std::span<const OutputCase> cases) {
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CliConductor, PrintsElementsPathLengthAndExtent) {
    // The extent is a span, not a position. The --place shift of 5 mm leaves it unchanged, while
    // the scale of 2 doubles both the path length (20 to 40) and the extent (18 to 36).
    const OutputCase cases[] = {
        // 10 elements of 2 mm from x = -10 to 10; the extent spans the element end points
        // (-8 ... 10).
        {{"conductor", "Wire 10 20"},
         "elements: 10\npath length [mm]: 20,000\nextent [mm]: 18,000 0,000 0,000\n"},
        // Scaled by 2 along its own x axis, then turned 90 degrees about z: along y.
        {{"conductor", "Wire 10 20", "--place", "5 0 0 0 0 90 2 1 1"},
         "elements: 10\npath length [mm]: 40,000\nextent [mm]: 0,000 36,000 0,000\n"},
        // 64 elements per winding, 10 windings.
        {{"conductor", "Solenoid 64 20 10 0 2"},
         "elements: 640\npath length [mm]: 1256,292\nextent [mm]: 40,192 40,192 19,969\n"},
    };
    // All three conductors pass through the same check of exact output and silent standard error.
    ExpectOutputs(cases);
}

// A line the generator refuses is a wrong argument; one it takes that makes no elements
// fails the command. Either way the engine's message and the shape's usage are shown.
TEST(CliConductor, LinesThatBuildNothing) {
    // err_parts are matched one at a time as parts, so messages that hold folder paths, which
    // differ between machines, can still be checked by their fixed pieces.
    struct Case {
        std::string line;
        int status;
        std::vector<std::string> err_parts;
    };
    // The shape's usage as the engine states it; it follows each failure message.
    const std::string usage = "the shape takes: *[5] Solenoid <N> <R> <windings> <dR> <ds>";
    // Too few numbers are refused by the generator: status 2, after the engine's own error line. A
    // line with 0 in the <windings> place is accepted but yields no elements, so status 1. A list
    // file found nowhere also builds nothing and names the folders searched.
    const Case cases[] = {
        {"Solenoid 64 20",
         2,
         {"error: not enough settings [create_conductorlist]\n",
          "\"Solenoid 64 20\" was refused; " + usage}},
        {"Solenoid 64 20 0 0 2", 1, {"\"Solenoid 64 20 0 0 2\" built no elements; " + usage}},
        // A list file found nowhere: the places it was looked for in.
        {"cnl nowhere",
         1,
         {"\"cnl nowhere\" built no elements (cannot find conductor list nowhere.cnl (looked in ",
          "/cnl/ and ", "/project/)); the shape takes: *[1] cnl <filename>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CliRun r = RunQuiet({"conductor", c.line});
        // Refused and empty lines differ only in status; both print nothing on standard output.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        for (const std::string& part : c.err_parts) EXPECT_TRUE(Contains(r.err, part)) << r.err;
    }
}

TEST(CliConductor, SaveWritesTheListBeforeSayingSo) {
    TempFolder folder("cli_conductor");
    // --save replaces the given extension, so "sub/wire.txt" is written as "sub/wire.cnl". The
    // missing "sub" folder is created on the way.
    const CliRun r = RunQuiet({"conductor", "Wire 2 4", "--save", folder / "sub/wire.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = folder / "sub/wire.cnl";
    EXPECT_TRUE(Contains(r.out, "\nwritten: " + written + "\n")) << r.out;
    // The list file uses "\r\n" line ends, and its first line is the element count, 2 for "Wire 2
    // 4".
    EXPECT_EQ(Slurp(written), "2\r\n-2 0 0\r\n2 0 0\r\n0 0 0\r\n2 0 0\r\n");

    // /proc takes no new files, so the save fails with status 1 and the error names the path.
    // "written:" must be absent, because it is printed only once the write has succeeded.
    const CliRun denied = RunQuiet({"conductor", "Wire 2 4", "--save", "/proc/wire.cnl"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_FALSE(Contains(denied.out, "written:")) << denied.out;
    EXPECT_TRUE(Contains(denied.err, "/proc/wire.cnl")) << denied.err;
}

TEST(CliField, QueryOfLoopsWithTheirCurrents) {
    // A loop of radius R = 10 mm as 360 tangent elements: each adds 100 µT·mm²·dl/R² along
    // z at the centre, in all 100 · 2π / R = 62,832 µT per ampere. On the axis at z = R
    // every element is √2·R away and adds only its axial part: 100 · 2π R² / (√2 R)³ =
    // 22,214 µT.
    const std::string loop = "Arc 360 10 360";
    // The "B:" line is the magnitude and stays positive. A current of -0,5 A halves it to 31,416
    // and turns Bz negative. Two loops at 1 A and 2 A add to 3 · 62,832 = 188,496, and 1 A against
    // -1 A cancel to 0.
    const OutputCase cases[] = {
        {{"field", "--conductor", loop, "--at", "0 0 0"},
         "B: 62,832 µT\nBx: 0,000 | Gx: 0,000 T/m\nBy: 0,000 | Gy: 0,000 T/m\n"
         "Bz: 62,832 | Gz: 0,000 T/m\n"},
        {{"field", "--conductor", loop, "--current", "-0,5", "--at", "0 0 0"},
         "B: 31,416 µT\nBx: 0,000 | Gx: 0,000 T/m\nBy: 0,000 | Gy: 0,000 T/m\n"
         "Bz: -31,416 | Gz: 0,000 T/m\n"},
        // One current per conductor, in their order: 1 A + 2 A, then opposite currents.
        {{"field", "--conductor", loop, "--conductor", loop, "--current", "1 2", "--at", "0 0 0"},
         "B: 188,496 µT\nBx: 0,000 | Gx: 0,000 T/m\nBy: 0,000 | Gy: 0,000 T/m\n"
         "Bz: 188,496 | Gz: 0,000 T/m\n"},
        {{"field", "--conductor", loop, "--conductor", loop, "--current", "1 -1", "--at", "0 0 0"},
         "B: 0,000 µT\nBx: 0,000 | Gx: 0,000 T/m\nBy: 0,000 | Gy: 0,000 T/m\n"
         "Bz: 0,000 | Gz: 0,000 T/m\n"},
    };
    ExpectOutputs(cases);

    // On the axis only the first line is compared. rfind at position 0 is a prefix test, and the
    // component lines that follow are not fixed.
    const CliRun axis = RunQuiet({"field", "--conductor", loop, "--at", "0 0 10"});
    ASSERT_EQ(axis.status, 0) << axis.err;
    EXPECT_EQ(axis.out.rfind("B: 22,214 µT\n", 0), 0u) << axis.out;
}

TEST(CliElectrics, PrintsLengthResistanceAndInductance) {
    // Length and element count match the conductor test's wire. The resistance and everything
    // after it are not compared.
    const CliRun r = RunQuiet({"electrics", "--conductor", "Wire 10 20", "--diameter", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("wire length [mm]: 20\n# elements: 10\nresistance [Ohm/m]: ", 0), 0u)
        << r.out;
}

TEST(CliEnsemble, PrintsCountExtentAndFirstPositions) {
    // The first three numbers of "Cuboid" are counts per axis and the next three are spacings, as
    // the outputs show: three points 2,5 mm apart centred on 0. Positions are listed with z
    // changing fastest, then y, then x, and only the first five of eight are printed.
    const OutputCase cases[] = {
        {{"ensemble", "Cuboid 2 2 2 1 1 1"},
         "particles: 8\nmin [mm]: -0,500 -0,500 -0,500\nmax [mm]: 0,500 0,500 0,500\n"
         "[0] -0,500 -0,500 -0,500\n[1] -0,500 -0,500 0,500\n[2] -0,500 0,500 -0,500\n"
         "[3] -0,500 0,500 0,500\n[4] 0,500 -0,500 -0,500\n"},
        {{"ensemble", "Cuboid 3 1 1 2,5 1 1"},
         "particles: 3\nmin [mm]: -2,500 0,000 0,000\nmax [mm]: 2,500 0,000 0,000\n"
         "[0] -2,500 0,000 0,000\n[1] 0,000 0,000 0,000\n[2] 2,500 0,000 0,000\n"},
    };
    ExpectOutputs(cases);
}

// A line that makes no particles is a wrong argument; one whose file is found nowhere
// says where it was looked for.
TEST(CliEnsemble, LinesThatMakeNoParticlesNameTheMissingFile) {
    // Unlike a conductor line that builds nothing (status 1), an ensemble line that makes no
    // particles is refused with status 2. The searched folder appears only through its "/3dv/"
    // part.
    const CliRun r = RunQuiet({"ensemble", "3dv nowhere"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "\"3dv nowhere\" makes no particles (cannot find point file "
                                "nowhere.3dv (looked in "))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "/3dv/ and ")) << r.err;
    const CliRun cuboid = RunQuiet({"ensemble", "Cuboid 2 2"});
    // Too few numbers give the same refusal and list the accepted forms.
    EXPECT_EQ(cuboid.status, 2);
    EXPECT_TRUE(Contains(cuboid.err, "\"Cuboid 2 2\" makes no particles; it takes one of:"))
        << cuboid.err;
}

TEST(CliEnsemble, SaveWritesThePoints) {
    TempFolder folder("cli_ensemble");
    fs::create_directories(folder.path());
    // The given name "pts" gets the ".3dv" extension, and the points are stored as raw doubles.
    const CliRun r = RunQuiet({"ensemble", "Cuboid 2 1 1 1 1 1", "--save", folder / "pts"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = folder / "pts.3dv";
    EXPECT_TRUE(Contains(r.out, "\nwritten: " + written + "\n")) << r.out;
    EXPECT_EQ(fs::file_size(written), 2u * 24u); // two points of three doubles
}

// A data set of particles in a sinusoidal drive field: the spectrum of the magnetization
// holds the drive frequency and its odd harmonics only; the data set is written when
// asked and named after it is.
TEST(CliDataset, OddHarmonicsAndTheWrittenDataSet) {
    TempFolder folder("cli_dataset");
    fs::create_directories(folder.path());
    // Size 400 gives 400 samples, and the 3 × 3 × 3 cuboid gives 27 particles. --save names the
    // files "run.mpi" and "run.dbl".
    const CliRun r = RunQuiet({"dataset", "--drive", "Solenoid 64 40 10 0 4", "--waveform",
                               "20*sin(2*pi*x*25000/SR)", "--receive", "Solenoid 64 30 20 0 2",
                               "--ensemble", "Cuboid 3 3 3 1 1 1", "--size", "400", "--mode", "0",
                               "--spectrum", "41", "--save", folder / "run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "particles: 27\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "samples: 400\n")) << r.out;
    // 400 samples at 1 MHz: bins of 2,5 kHz, the drive at bin 10.
    auto bin = [&](int k) {
        // Finds the printed line "bin K (...): value" and reads the value between ": " and the
        // line end with StrToFloat, which takes the decimal comma.
        const std::string key = "bin " + std::to_string(k) + " (";
        const std::size_t at = r.out.find(key);
        EXPECT_NE(at, std::string::npos) << key;
        const std::size_t colon = r.out.find(": ", at) + 2;
        return orbweave::StrToFloat(r.out.substr(colon, r.out.find('\n', colon) - colon));
    };
    // Bin 10 is the drive at 25 kHz (10 × 2,5 kHz). Bin 30 is its third harmonic and must carry
    // more than a thousandth of it, while the even harmonics at bins 20 and 40 must stay below a
    // billionth.
    const double first = bin(10);
    EXPECT_GT(first, 0);
    EXPECT_GT(bin(30), 1e-3 * first);
    EXPECT_LT(bin(20), 1e-9 * first);
    EXPECT_LT(bin(40), 1e-9 * first);
    EXPECT_TRUE(Contains(r.out, "written: " + (folder / "run.mpi") + "\n")) << r.out;
    // The .dbl file holds the 400 samples as 8-byte doubles: 3200 bytes.
    EXPECT_EQ(fs::file_size(folder / "run.dbl"), 400u * 8u);

    // Two --drive coils with a single --waveform are refused with status 2, because waveforms are
    // counted against drive coils.
    const CliRun wrong =
        RunQuiet({"dataset", "--drive", "Wire 2 2", "--drive", "Wire 2 4", "--waveform", "1",
                  "--receive", "Wire 2 2", "--ensemble", "Cuboid 1 1 1 1 1 1"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(Contains(wrong.err, "--waveform gives 1 waveform(s) for 2 drive coil(s)"))
        << wrong.err;
}

TEST(CliArrays, PrintsTheNodeCount) {
    // An 11 × 1 × 11 grid makes 121 nodes, and "Custom 2" lists two. With the gradient keyword, 27
    // nodes times seven points make 189 sample points.
    const OutputCase cases[] = {
        {{"arrays", "Cuboid 11 1 11 1 1 1"}, "nodes: 121\n"},
        {{"arrays", "Custom 2 0 0 0 1 1 1"}, "nodes: 2\n"},
        // The gradient keywords put seven sample points at each node.
        {{"arrays", "GCuboid 3 3 3 1 1 1"}, "nodes: 27\nsample points: 189\n"},
    };
    ExpectOutputs(cases);
}

TEST(CliSlice, WritesTheImageAndNamesItOnlyAfterwards) {
    TempFolder folder("cli_slice");
    fs::create_directories(folder.path());
    // Both outputs must be named, and each "written:" line appears only after its file exists.
    const std::string png = folder / "s.png", field = folder / "s.2df";
    const CliRun r = RunQuiet({"slice", "--conductor", "Solenoid 64 20 10 0 2", "--current", "2",
                               "--size", "20", "--png", png, "--2df", field});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "written: " + png + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "written: " + field + "\n")) << r.out;
    // Bytes 1 to 3 of any PNG file read "PNG", which is enough to tell that an image was written.
    EXPECT_EQ(Slurp(png).substr(1, 3), "PNG");

    // The colour-mapped picture beside the grey one, which stays exactly as without it.
    const std::string grey = Slurp(png), annotated = folder / "a.png";
    const CliRun mapped =
        RunQuiet({"slice", "--conductor", "Solenoid 64 20 10 0 2", "--current", "2", "--size", "20",
                  "--png", png, "--colormap", "viridis", "--annotate", annotated});
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_TRUE(Contains(mapped.out, "written: " + annotated + "\n")) << mapped.out;
    // Asking for the annotated picture must leave the grey PNG byte for byte as the first run
    // wrote it.
    EXPECT_EQ(Slurp(png), grey);
    const orbweave::ArgbBitmap picture = orbweave::test::ReadPngFile(annotated);
    // LayoutOf needs only the grid's 20 × 20 size to give the picture's width, height and
    // colour-bar position, so the values stay empty.
    const orbweave::ScalarGrid twenty{20, 20, {}};
    const orbweave::PictureLayout layout = orbweave::LayoutOf(twenty, orbweave::PictureStyle{});
    EXPECT_EQ(picture.width, layout.width);
    EXPECT_EQ(picture.height, layout.height);
    // Two columns into the colour bar, at the row where the image starts, lies the colour viridis
    // gives at 1.
    EXPECT_EQ(picture.at(layout.bar_x + 2, layout.image_y),
              orbweave::ColorMapArgb(orbweave::ColorMapKind::Viridis, 1));

    // A file that cannot be written: the error names it and its cause, nothing claims it.
    const CliRun denied = RunQuiet(
        {"slice", "--conductor", "Solenoid 64 20 10 0 2", "--size", "20", "--png", "/proc/x.png"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_FALSE(Contains(denied.out, "written:")) << denied.out;
    // The cause follows the path in parentheses.
    EXPECT_TRUE(Contains(denied.err, "cannot write file: /proc/x.png (")) << denied.err;
}

TEST(CliDemo, WritesItsReportAndSlices) {
    TempFolder folder("cli_demo");
    // The "nested" folder does not exist yet; demo creates it before writing.
    const CliRun r = RunQuiet({"demo", "--out", folder / "nested"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = Slurp(folder.path() / "nested" / "report.txt");
    // The report starts with the window caption and a "\r\n" line end.
    EXPECT_EQ(report.rfind(orbweave::WindowCaption() + "\r\n", 0), 0u);
    EXPECT_TRUE(Contains(report, "field at the centre:\r\n")) << report;
    // a quarter drive period in, the x drive is at its peak: the centre field is along x
    EXPECT_TRUE(Contains(report, "  Bx: 63,")) << report;
    // One PNG for each of abs, x, y and z must exist and carry the PNG mark.
    for (const char* c : {"abs", "x", "y", "z"}) {
        const fs::path png = folder.path() / "nested" / (std::string("slice_xz_") + c + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_EQ(Slurp(png).substr(1, 3), "PNG");
    }
    // The report is named on standard output once it has been written.
    EXPECT_TRUE(Contains(r.out, "written: " + (folder / "nested/report.txt") + "\n"));
}

// --- files named on the command line --------------------------------------------------------

TEST(CliOpen, MessagesAboutTheFileGoToStandardErrorAndNameIt) {
    TempFolder folder("cli_open");
    const std::string good = folder / "ring.cnl", bad = folder / "bad.cnl",
                      binary = folder / "image.cnl", missing = folder / "missing.cnl",
                      project = folder / "scan.orb5", script = folder / "run.orbs",
                      notes = folder / "notes.txt";
    // A count line "2" followed by four lines of three numbers, in the same "\r\n" form as the
    // list the conductor test saves.
    WriteBytes(good, "2\r\n0 0 0\r\n1 0 0\r\n1 0 0\r\n0 1 0\r\n");
    WriteBytes(bad, "2\r\n0 0 0\r\n1.5 0 0\r\n");
    // The explicit length of 20 keeps the NUL bytes inside the string, where a plain literal would
    // end.
    WriteBytes(binary, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x1b[2J", 20));
    {
        // The scene exists only inside this block, so its workspace is gone before the CLI reads
        // the saved project.
        orbweave::RecordingHost rec;
        orbweave::Workspace scene(rec);
        orbweave::AddConductor(scene, "Rect 20 30");
        orbweave::SaveProject(scene, project);
    }
    const std::string empty_project = folder / "empty.orb5";
    WriteBytes(empty_project, "");
    WriteBytes(script, "");
    WriteBytes(notes, "");
    struct Case {
        std::string file;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {good, 0, ""},
        {bad, 1, bad + ", line 3: '1.5' is not a valid floating point value\n"},
        // Bytes of the file quoted in the message are escaped, never sent to the terminal.
        {binary, 1, binary + ", line 1: '\\x89PNG' is not a valid integer value\n"},
        {missing, 1, "cannot read file: " + missing + " (No such file or directory)\n"},
        {project, 0, ""},
        {empty_project, 1, empty_project + ", line 1: "},
        // A script runs (an empty one does nothing).
        {script, 0, ""},
        {notes, 1, notes + ": unknown?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The file is the only argument, with no command before it.
        const CliRun r = RunQuiet({c.file});
        EXPECT_EQ(r.status, c.status);
        // A script's log is its output.
        if (c.file == script)
            EXPECT_EQ(r.out.rfind("elapsed time: ", 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, "");
        // A project's errors go on with the engine's text; their start is what counts.
        if (c.file == empty_project) {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(CliTicks, ExitStatusFollowsTheFileAndTheTicks) {
    TempFolder folder("cli_ticks");
    const std::string good = folder / "ring.cnl";
    // The same valid two-element list as in the open test.
    WriteBytes(good, "2\r\n0 0 0\r\n1 0 0\r\n1 0 0\r\n0 1 0\r\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out_start;
        const char* err_contains;
    };
    // N is printed first, then a time in ms; 0 prints as "0 0 ms" with no decimals. A FILE after N
    // must load like a file opened alone: a missing or unknown one gives 1, and a count that is
    // not whole gives 2.
    const Case cases[] = {
        {{"ticks", "3"}, 0, "3 0,003 ms\n", ""},
        {{"ticks", "0"}, 0, "0 0 ms\n", ""},
        {{"ticks", "2", good}, 0, "2 0,002 ms\n", ""},
        {{"ticks", "2", folder / "missing.cnl"}, 1, "", "cannot read file: "},
        {{"ticks", "2", folder / "ring.txt"}, 1, "", "ring.txt: unknown?"},
        {{"ticks", "2,5"}, 2, "", "'2,5' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const CliRun r = RunQuiet(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Output is compared by prefix, through rfind at 0. The empty prefix of the failing cases
        // matches any output.
        EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
        EXPECT_TRUE(Contains(r.err, c.err_contains)) << r.err;
    }
}

// --- printable text -------------------------------------------------------------------------

// --- projects: run and dataset ---------------------------------------------------------------

// A small scanner saved as a project: a drive coil with a sine current, a receive coil
// (conductor 1), a few particles between them and a visible slice; conductor 2 is a
// receive coil that is not used.
std::string SmallScannerProject(const TempFolder& folder, bool particles = true,
                                bool broken = false) {
    using namespace orbweave;
    // Builds the scene with conductor indices 0 (drive), 1 (rx_one, the used receive coil), 2
    // (unused receive coil) and, when broken, 3 (the refused line). The --coil numbers in the
    // tests rely on this order.
    RecordingHost rec;
    Workspace ws(rec);
    const int drive = AddConductor(ws, "Solenoid 32 20 5 0 1");
    // The drive gets a sine current. Its 25000 matches the 25 kHz line that run and dataset are
    // expected to find at bin 10.
    SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(drive)], kCurrentSine,
                       "5 25000 0");
    const int rx = AddConductor(ws, "Solenoid 32 15 10 0 1");
    RenameConductor(ws, rx, "rx_one"); // names keep to letters, digits and "_"
    SetReceiveCoil(ws, rx, true);
    const int unused = AddConductor(ws, "Rect 4 10");
    SetReceiveCoil(ws, unused, true);
    // Still a receive coil but not in use: run makes no data set for it, and dataset --coil 2
    // refuses it.
    ws.conductors[static_cast<std::size_t>(unused)].isUsed = false;
    // When particles is false the scene has no particles in use, which run reports as "no signal".
    if (particles) add_mnp(ws, "Cuboid 3 3 1 1 1 1", true);
    if (broken) {
        AddConductor(ws, "Solenoid 30");  // a line the generator refuses
        add_mnp(ws, "3dv phantom", true); // a point file found nowhere
    }
    // 400 samples, the size checked in every data file these projects produce.
    SetDataSize(ws, 400);
    const int s = AddSlice(ws);
    SetSliceSize(ws, s, 20, 20);
    // The broken project gets its own file name, so both kinds can sit in one folder.
    const std::string file = folder / (broken ? "broken.orb5" : "scanner.orb5");
    SaveProject(ws, file);
    return file;
}

TEST(CliRun, WritesSlicesDataSetsSpectraAndTheReport) {
    TempFolder folder("cli_run");
    const std::string project = SmallScannerProject(folder);
    const std::string out = folder / "results";
    // run writes everything into --out: the slice, the coil's data set and spectrum, and the
    // report as text and HTML together with the pictures the page uses.
    const CliRun r = RunQuiet({"run", project, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ""); // --quiet: no progress lines
    for (const char* name :
         {"slice_0_slice0.png", "rx_one.mpi", "rx_one.dbl", "spectrum_rx_one.csv",
          "spectrum_rx_one.svg", "report.txt", "report.html", "report_slice_0_slice0.png",
          "report_signal_rx_one.svg", "report_spectrum_rx_one.svg"})
        EXPECT_TRUE(fs::exists(fs::path(out) / name)) << name;
    // The page names every picture beside it, and the text report whole.
    const std::string html = Slurp(fs::path(out) / "report.html");
    for (const char* name :
         {"src=\"report_slice_0_slice0.png\"", "src=\"report_signal_rx_one.svg\"",
          "src=\"report_spectrum_rx_one.svg\"", "orbweave-cli run "})
        EXPECT_TRUE(Contains(html, name)) << name;
    // The HTML report is announced on standard output, like every other file.
    EXPECT_TRUE(Contains(r.out, "written: " + out + "/report.html\n"));
    // 400 samples of 8 bytes; the spectrum's bins 0 … 200 under the header.
    EXPECT_EQ(fs::file_size(fs::path(out) / "rx_one.dbl"), 3200u);
    const std::string csv = Slurp(fs::path(out) / "spectrum_rx_one.csv");
    EXPECT_EQ(csv.rfind("frequency_hz,real,imag,abs\n0,", 0), 0u);
    // The header line plus 201 bin lines (0 … 200 of 400 samples) make 202 newlines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 202);
    // The drive at 25 kHz is bin 10 of 400 samples at 1 MHz: the strongest line.
    EXPECT_TRUE(Contains(r.out, " strongest lines:")) << r.out;
    // A row with 1 and 25000 in the strongest-lines table, the drive frequency.
    EXPECT_TRUE(Contains(r.out, "   1   25000  ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "field at the origin:"));
    EXPECT_FALSE(Contains(r.out, "Rect")); // the unused receive coil makes no data set
    // The report holds what was printed, but the final line naming it.
    const std::string report = Slurp(fs::path(out) / "report.txt");
    // The text report repeats the printed summary, including the strongest lines.
    EXPECT_TRUE(Contains(report, " strongest lines:"));
    EXPECT_TRUE(Contains(r.out, "written: " + out + "/report.txt\n"));

    // Without --quiet every step gets a line on standard error with its time.
    const CliRun loud = RunCli({"run", project, "--out", out});
    ASSERT_EQ(loud.status, 0);
    // Progress lines count four steps. Steps 1, 3 and 4 are checked, and step 3 names the coil's
    // index and name.
    EXPECT_TRUE(Contains(loud.err, "[1/4] field at the origin\n")) << loud.err;
    EXPECT_TRUE(Contains(loud.err, "[3/4] data set of [1] rx_one: ")) << loud.err;
    EXPECT_TRUE(Contains(loud.err, "[4/4] report: ")) << loud.err;
}

TEST(CliRun, ScenesWithoutSignalAndFilesThatFail) {
    TempFolder folder("cli_run_fail");
    // The same scanner without particles.
    const std::string empty = SmallScannerProject(folder, false);
    // With nothing to receive, run still exits 0, says so, and writes no data set.
    const CliRun quiet_coil = RunQuiet({"run", empty, "--out", folder / "a"});
    EXPECT_EQ(quiet_coil.status, 0) << quiet_coil.err;
    EXPECT_TRUE(Contains(quiet_coil.out, "no signal: no particles in use, nothing written"));
    EXPECT_FALSE(fs::exists(folder.path() / "a" / "rx_one.mpi"));

    const CliRun missing = RunQuiet({"run", folder / "missing.orb5"});
    EXPECT_EQ(missing.status, 1);
    // A project path that does not exist gives status 1 with the path in the message.
    EXPECT_TRUE(Contains(missing.err, "cannot read file: " + (folder / "missing.orb5")))
        << missing.err;
    const std::string newer = folder / "newer.orb5";
    // A header with a version above what the program reads makes loading stop with status 1 and
    // the "newer software" message.
    WriteBytes(newer, "Version: 5.26\r\n");
    const CliRun too_new = RunQuiet({"run", newer, "--out", folder / "b"});
    EXPECT_EQ(too_new.status, 1);
    EXPECT_TRUE(Contains(too_new.err, "use newer software version!")) << too_new.err;
}

TEST(CliDataset, ProjectCoilWithAndWithoutAName) {
    TempFolder folder("cli_dataset_project");
    const std::string project = SmallScannerProject(folder);
    const std::string out = folder / "out";
    // Coil 1 is rx_one. Without --name the files take the coil's name plus a five-digit run
    // number, starting at 00001.
    const CliRun automatic = RunQuiet({"dataset", project, "--coil", "1", "--out", out});
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    // Without a name: the coil's name and the run number, as "save data" does.
    EXPECT_TRUE(fs::exists(fs::path(out) / "rx_one00001.mpi"));
    // The summary names the coil, its 9 particles from "Cuboid 3 3 1" and the 400 samples.
    EXPECT_TRUE(Contains(automatic.out, "coil: rx_one\nparticles: 9\nsamples: 400\n"))
        << automatic.out;
    EXPECT_TRUE(Contains(automatic.out, "written: " + out + "/rx_one00001.mpi\n"));

    // A run counts on after the coil's runs the folder holds, as the window's counter
    // does: it never replaces an earlier data set.
    const std::string first = Slurp(fs::path(out) / "rx_one00001.mpi");
    const CliRun second = RunQuiet({"dataset", project, "--coil", "1", "--out", out});
    ASSERT_EQ(second.status, 0) << second.err;
    // The second run takes 00002 and leaves the first run's file byte for byte as it was.
    EXPECT_TRUE(Contains(second.out, "written: " + out + "/rx_one00002.mpi\n")) << second.out;
    EXPECT_TRUE(fs::exists(fs::path(out) / "rx_one00002.dbl"));
    EXPECT_EQ(Slurp(fs::path(out) / "rx_one00001.mpi"), first);
    WriteBytes(fs::path(out) / "rx_one00041.dbl", "");   // a number left by another run
    WriteBytes(fs::path(out) / "rx_one_b00077.mpi", ""); // another coil's name
    WriteBytes(fs::path(out) / "rx_one0099.mpi", "");    // not a run number
    // The next number follows this coil's highest run in either extension: 41 from the .dbl gives
    // 00042. The other coil's 00077 and the four-digit 0099 are ignored.
    const CliRun later = RunQuiet({"dataset", project, "--coil", "1", "--out", out});
    EXPECT_TRUE(Contains(later.out, "written: " + out + "/rx_one00042.mpi\n")) << later.out;

    // --name may hold a folder, which is created under --out. With --spectrum 12 the 25 kHz line
    // shows as bin 10.
    const CliRun named = RunQuiet({"dataset", project, "--coil", "1", "--name", "scan/first",
                                   "--out", out, "--spectrum", "12"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::exists(fs::path(out) / "scan" / "first.mpi"));
    EXPECT_TRUE(fs::exists(fs::path(out) / "scan" / "first.dbl"));
    EXPECT_TRUE(Contains(named.out, "bin 10 (25000 Hz): ")) << named.out;

    // Without --out the data land beside the project.
    ASSERT_EQ(RunQuiet({"dataset", project, "--coil", "1", "--name", "beside"}).status, 0);
    // Without --out, "beside" is written in the project's own folder.
    EXPECT_TRUE(fs::exists(folder.path() / "beside.mpi"));

    struct Case {
        const char* coil;
        const char* err;
    };
    // Conductor 0 is the drive coil, 2 is the unused receive coil, and 3 lies past the three
    // conductors, so the range is 0 ... 2. All three are refused with status 2.
    const Case wrong[] = {
        {"0", "conductor [0] conductor0 is not a used receive coil"},
        {"2", "is not a used receive coil"},
        {"3", "--coil must be 0 ... 2"},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.coil);
        const CliRun r = RunQuiet({"dataset", project, "--coil", c.coil});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    }
}

// A project with parts that did not load (a generator line refused, a point file found
// nowhere) is not simulated: run, dataset and sm list every part with the file, the line,
// the entry and the cause, exit 1 and write nothing; --allow-incomplete lists them and
// simulates what loaded.
TEST(CliRun, ProjectsWithPartsThatDidNotLoad) {
    TempFolder folder("cli_run_broken");
    const std::string project = SmallScannerProject(folder, true, true);
    // Reads the project back as lines without their last character, the "\r" of the saved "\r\n"
    // ends, so they compare equal to the entries as written.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> l;
        std::istringstream in(Slurp(project));
        for (std::string line; std::getline(in, line);)
            l.push_back(line.substr(0, line.size() - 1));
        return l;
    }();
    // Gives the 1-based line number of an exact entry, counted the same way as the error messages.
    const auto line_of = [&](const std::string& line) {
        return std::to_string(std::find(lines.begin(), lines.end(), line) - lines.begin() + 1);
    };
    // The refused solenoid is conductor [3], the fourth one added. Its message joins the file, the
    // line, the entry and the cause.
    const std::string conductor = project + ", line " + line_of("elementsetting=Solenoid 30") +
                                  ", conductor [3] conductor3: the generator line \"Solenoid 30\" "
                                  "built no elements; the shape takes: ";
    const std::string ensemble = project + ", line " + line_of("settings=3dv phantom") +
                                 ", ensemble [1] MNP1: the distribution line \"3dv phantom\" made "
                                 "no particles: cannot find point file phantom.3dv (looked in ";
    const std::string out = folder / "out";
    // run, dataset and sm must apply the same loading check to the same project.
    const std::vector<std::vector<std::string>> commands = {
        {"run", project, "--out", out},
        {"dataset", project, "--coil", "1", "--out", out},
        {"sm", project, "--coil", "1", "--kind", "Time data", "--out", out},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const CliRun refused = RunQuiet(command);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(Contains(refused.err, "error: not enough settings [create_conductorlist]\n"))
            << "the engine's own message: " << refused.err;
        // Each problem starts its own line of standard error, after the engine's message.
        EXPECT_TRUE(Contains(refused.err, "\n" + conductor)) << refused.err;
        EXPECT_TRUE(Contains(refused.err, "\n" + ensemble)) << refused.err;
        EXPECT_TRUE(Contains(refused.err, "\nthe project " + project +
                                              " did not load completely (2 problems, listed "
                                              "above); --allow-incomplete simulates what loaded\n"))
            << refused.err;
        EXPECT_EQ(refused.out, "");
        // When loading is refused, the --out folder must not even be created.
        EXPECT_FALSE(fs::exists(out)) << "nothing written";

        // The same command with --allow-incomplete must succeed but still list both problems on
        // standard error.
        std::vector<std::string> allowed_args = command;
        allowed_args.push_back("--allow-incomplete");
        const CliRun allowed = RunQuiet(allowed_args);
        EXPECT_EQ(allowed.status, 0) << allowed.err;
        EXPECT_TRUE(Contains(allowed.err, conductor)) << allowed.err;
        EXPECT_TRUE(Contains(allowed.err, ensemble)) << allowed.err;
        // The folder is removed so that the next command's "nothing written" check starts clean.
        fs::remove_all(out);
    }
    // An allowed run lists the parts not loaded on standard output and in report.txt, and still
    // makes rx_one's data set from what did load.
    const CliRun run = RunQuiet({"run", project, "--out", out, "--allow-incomplete"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "particles in use") &&
                Contains(run.out, "not loaded: " + conductor))
        << run.out;
    EXPECT_TRUE(Contains(Slurp(fs::path(out) / "report.txt"), "not loaded: " + ensemble));
    EXPECT_TRUE(fs::exists(fs::path(out) / "rx_one.mpi")) << "what loaded is simulated";

    // The project without those parts runs as before.
    EXPECT_EQ(RunQuiet({"run", SmallScannerProject(folder), "--out", folder / "good"}).status, 0);
}

// The derivative passes of a data set from the command line: each pass replaces a[i] by
// a[i+1] - a[i] and repeats the new next-to-last value at the end.
TEST(CliDataset, DerivativePassesTakeForwardDifferences) {
    TempFolder folder("cli_dataset_passes");
    fs::create_directories(folder.path());
    // A fixed scene of 8 particles and 200 samples, run with 0, 1 and 2 derivative passes.
    const std::vector<std::string> scene = {"dataset",
                                            "--drive",
                                            "Solenoid 64 40 10 0 4",
                                            "--waveform",
                                            "20*sin(2*pi*x*25000/SR)",
                                            "--receive",
                                            "Solenoid 64 30 20 0 2",
                                            "--ensemble",
                                            "Cuboid 2 2 2 1 1 1",
                                            "--size",
                                            "200",
                                            "--mode",
                                            "0"};
    std::vector<std::vector<double>> series;
    for (const char* passes : {"0", "1", "2"}) {
        std::vector<std::string> args = scene;
        // Each run saves under its own name: d0, d1 or d2.
        args.insert(args.end(), {"--derivative-passes", passes, "--save",
                                 folder / (std::string("d") + passes)});
        const CliRun r = RunQuiet(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = Slurp(folder / (std::string("d") + passes + ".dbl"));
        ASSERT_EQ(bytes.size(), 200u * 8u);
        std::vector<double> values(200);
        // The .dbl bytes are copied straight into 200 doubles.
        std::memcpy(values.data(), bytes.data(), bytes.size());
        series.push_back(values);
    }
    for (std::size_t pass = 1; pass < 3; ++pass) {
        const std::vector<double>& before = series[pass - 1];
        const std::vector<double>& after = series[pass];
        // Differences are compared exactly. Pass p must equal pass p-1 differenced, so sample 0 is
        // before[1] - before[0], and the last sample repeats the one before it.
        for (std::size_t i = 0; i + 1 < after.size(); ++i)
            ASSERT_EQ(after[i], before[i + 1] - before[i]) << "pass " << pass << ", sample " << i;
        EXPECT_EQ(after.back(), after[after.size() - 2]);
    }
    // A nonzero first difference at sample 10 shows the signal does change, so zeros cannot meet
    // the equalities above by themselves.
    EXPECT_NE(series[1][10], 0.0);

    TempFolder projects("cli_dataset_project_passes");
    const std::string project = SmallScannerProject(projects);
    // More than two passes is a wrong argument, with status 2.
    const CliRun wrong = RunQuiet({"dataset", project, "--coil", "1", "--derivative-passes", "3"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(Contains(wrong.err, "--derivative-passes must be 0 ... 2, not 3")) << wrong.err;
    const CliRun plain = RunQuiet({"dataset", project, "--coil", "1", "--name", "p0"});
    const CliRun derived =
        RunQuiet({"dataset", project, "--coil", "1", "--name", "p1", "--derivative-passes", "1"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(derived.status, 0) << derived.err;
    const std::string p0 = Slurp(projects / "p0.dbl"), p1 = Slurp(projects / "p1.dbl");
    ASSERT_EQ(p0.size(), 400u * 8u);
    ASSERT_EQ(p1.size(), p0.size());
    double a[2], b;
    // Samples 5 and 6 of the plain data set start at byte 40. One pass must leave their
    // difference, a[1] - a[0], at sample 5.
    std::memcpy(a, p0.data() + 8 * 5, 16);
    std::memcpy(&b, p1.data() + 8 * 5, 8);
    EXPECT_EQ(b, a[1] - a[0]);
}

TEST(CliPrintableText, EscapesEveryByteATerminalWouldInterpret) {
    struct Case {
        std::string text, printed;
    };
    // Valid UTF-8 of two and four bytes is kept. Every byte of a control character, DEL, a C1
    // control, an overlong form, a surrogate, a code point above the limit or a cut-short sequence
    // is written as \xHH with capital hex digits.
    const Case cases[] = {
        {"plain text ~!", "plain text ~!"},
        {"B: 1,5 µT ±1 mm", "B: 1,5 µT ±1 mm"},   // UTF-8 kept
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // four bytes
        {"\x89PNG\r\n", "\\x89PNG\\x0D\\x0A"},    // binary, line ends
        {"\x1b[2J\t\x7f", "\\x1B[2J\\x09\\x7F"},  // ESC, tab, DEL
        {"\xC2\x9B"
         "31m",
         "\\xC2\\x9B31m"},                            // C1 control (CSI)
        {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xE2\x82", "\\xE2\\x82"},                   // cut short
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // Each case compares the whole result, so no byte may be added or dropped.
        EXPECT_EQ(orbweave::PrintableText(c.text), c.printed);
    }
}

} // namespace
