// What the commands of orbweave-cli share: the session a command runs in, the help
// formatter, the argument checks in the program's number format (decimal comma), and
// conductors built from generator lines given as arguments.
//
// Every number on the command line is taken as text and read by the engine's number
// format, never by the parser's own conversion or the locale, so "0,5" is one half and
// "0.5" is refused with the engine's own message. The parser checks that a number is one
// (a CLI::Validator); whether it lies in the range a command accepts is checked when the
// command runs (UsageProblem "--size must be 1 ... 4096").
#pragma once

#include "app/host.h"
#include "conductors/generator.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;
struct ProjectProblem;

namespace cli {

// What a command runs with: the started workspace, where results (`out`) and problems
// (`err`) go, and the printing host when the workspace speaks through one (it names the
// file being opened in the engine's messages).
struct Session {
    Workspace& ws;
    std::ostream& out;
    std::ostream& err;
    PrintingHost* host = nullptr;
};

// Wrong arguments found while a command runs (a value out of range, a line the engine
// could not read, a count that does not match): the command ends with exit status 2, the
// text and the command's usage on standard error.
struct UsageProblem {
    std::string text; // made printable: it may quote what the user typed
    // The program's own lines that follow the text (UsageLines), printed as they are.
    std::string usage_lines = {};
};

// Runs a command whose arguments were parsed: 0 success, 1 the command failed. Throws
// UsageProblem for wrong arguments, and lets the engine's errors through (exit status 1).
using CommandRun = std::function<int(Session&)>;

// A command: its subcommand of the parser, and what runs it.
struct Command {
    CLI::App* app;
    CommandRun run;
};

// The help texts: the program's own help is `program_help` as written; a command's help is
// its description, the usage line set with SetUsage, its arguments and options, and its
// footer. Commands share the formatter of the program's parser.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(std::string program_help);
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;

    std::map<const CLI::App*, std::string> usage_words;

private:
    std::string program_help_;
};

// Sets the words after the command's name in its usage line ("FORMULA [x y z SR]").
void SetUsage(CLI::App& command, const std::string& words);

// The largest magnitude of a real given as an argument, also inside a generator line.
// Larger values make squared distances overflow to infinity, and an infinite length or
// field is not a result.
inline constexpr double kLargestArgument = kLargestGeneratorValue;

// The problem with one word that should be a real, empty when there is none:
// "'0.5' is not a number ('0.5' is not a valid floating point value)" with the engine's
// message, or "'1E300' is out of range (at most 1E100 in magnitude)".
std::string RealProblem(const std::string& word);

// Parser checks of one argument, for CLI::Option::check; the parser puts the option's
// name in front of the problem ("--diameter: '0.5' is not a number (…)").
CLI::Validator RealArgument();  // a real (RealProblem)
CLI::Validator WholeArgument(); // a whole number (StrToInt64)
CLI::Validator RealsArgument(); // reals separated by blanks, in one argument

// The values of arguments that passed those checks, with the range or count the command
// accepts; otherwise UsageProblem naming the option ("--size must be 1 ... 4096",
// "--place takes 9 numbers in one argument (\"tx ty tz rx ry rz sx sy sz\")").
double Real(const std::string& text);
double PositiveReal(const std::string& option, const std::string& text);
std::int64_t Whole(const std::string& option, const std::string& text, std::int64_t least,
                   std::int64_t most);
std::vector<double> Reals(const std::string& option, const std::string& text, std::size_t count,
                          const std::string& form);
// One or more reals.
std::vector<double> Reals(const std::string& option, const std::string& text);

// Appends a conductor built from a generator line and returns its index. Wrong arguments
// (UsageProblem naming the line): a blank line (the engine would build its default
// shape), a number word out of range or not a number, a keyword that is no shape, and a
// line the generator refused (its message went to the host; the shape's usage line is
// added). A line the generator took that builds no elements (its counts make nothing)
// fails the command: OrbError "… built no elements; the shape takes: <usage line>", for a
// "cnl" line whose file is found nowhere "… built no elements (cannot find conductor list
// NAME.cnl (looked in <folders>)); the shape takes: …".
int BuildConductor(Workspace& ws, const std::string& line);

// Loads the project a command simulates (run, dataset, sm): false when LoadProject refused
// the file's version. Parts of the scene that the load could not make (ProjectProblem)
// are written to `s.err`, one line each (file, line, conductor or ensemble, cause), and
// fail the command with OrbError "the project FILE did not load completely (N problems,
// listed above); --allow-incomplete simulates what loaded", unless `allow_incomplete`:
// then they are put in `problems` (when given) and the command goes on.
bool LoadProjectToSimulate(Session& s, const std::string& project, bool allow_incomplete,
                           std::vector<ProjectProblem>* problems = nullptr);

// The option --allow-incomplete of the commands that simulate a project.
void AddAllowIncompleteFlag(CLI::App& command, bool& flag);

// The receive coil a project command names with --coil: the index read from `text`
// (UsageProblem when it is no conductor of the project) of a used receive coil
// (UsageProblem "conductor [N] NAME is not a used receive coil" otherwise).
int ProjectReceiveCoil(const Workspace& ws, const std::string& project, const std::string& text);

// Places conductor c by the nine values tx ty tz rx ry rz sx sy sz.
void PlaceConductor(Workspace& ws, int c, const std::vector<double>& placement);

// Gives conductor c the constant current `amperes`.
void SetConstantCurrent(Workspace& ws, int c, double amperes);

// The three coordinates formatted "0.000", separated by blanks.
std::string FixedPoint(double x, double y, double z);

// The usage lines of a settings language, each on a line of its own, indented.
std::string UsageLines(std::span<const std::string_view> lines);

// Runs `action`; an engine error it raises becomes UsageProblem "<what> \"<line>\":
// <error>": the engine refused a line given as an argument.
void FromArgument(const std::string& what, const std::string& line,
                  const std::function<void()>& action);

} // namespace cli
} // namespace orbweave
