/*
 * Shared helpers for the command-line subcommands: a help formatter that prints a fixed program
 * help for the top-level app and a per-command usage line registered through SetUsage, validators
 * and parsers that turn argument text into reals and whole numbers with range checks, and builders
 * that add conductors, placements and currents to a workspace. Engine errors (OrbError) raised
 * while an argument is read are rethrown through FromArgument as UsageProblem with the argument
 * quoted. SetUsage records nothing unless the command's formatter is already a HelpFormatter.
 * Project loading prints every load problem to the error stream and throws unless incomplete loads
 * are allowed.
 */
#include "cli/command_support.h"

#include "conductors/conductor_list.h"
#include "conductors/conductor_tab.h"
#include "conductors/current.h"
#include "conductors/generator.h"
#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "io/conductor_list_file.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "signals/sensitivity_list.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <utility>

namespace orbweave::cli {

namespace {

// Splits on any run of whitespace, so leading, trailing or repeated blanks give no empty words and
// blank text gives an empty list.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

HelpFormatter::HelpFormatter(std::string program_help) : program_help_(std::move(program_help)) {
    column_width(30);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
    // The top-level app (no parent) always shows the fixed text given to the constructor;
    // subcommands get CLI11's generated help.
    if (app->get_parent() == nullptr) return program_help_;
    return CLI::Formatter::make_help(app, std::move(name), mode);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    // usage_words is keyed by the command's address; commands without an entry fall back to
    // CLI11's own usage line.
    const auto found = usage_words.find(app);
    if (found == usage_words.end()) return CLI::Formatter::make_usage(app, std::move(name));
    // A blank line between the description and the usage line.
    const std::string gap = app->get_description().empty() ? "" : "\n";
    // With name "eval" and words "FORMULA [x y z SR]" this gives "\nusage: eval FORMULA [x y z
    // SR]\n".
    return gap + "usage: " + name + " " + found->second + "\n";
}

void SetUsage(CLI::App& command, const std::string& words) {
    // When the command uses another formatter the cast yields null and the usage words are
    // dropped.
    if (auto* f = dynamic_cast<HelpFormatter*>(command.get_formatter().get()))
        f->usage_words[&command] = words;
}

// Returns an empty string when word parses and lies within kLargestArgument, otherwise the message
// CLI11 shows as the validation error.
std::string RealProblem(const std::string& word) {
    double v;
    try {
        v = StrToFloat(word);
    } catch (const OrbError& e) {
        return "'" + word + "' is not a number (" + e.what() + ")";
    }
    // Written as !(|v| <= limit) so that NaN, whose comparisons are all false, is rejected along
    // with infinities.
    if (!(std::fabs(v) <= kLargestArgument))
        return "'" + word + "' is out of range (at most " + FloatToStr(kLargestArgument) +
               " in magnitude)";
    return {};
}

CLI::Validator RealArgument() {
    return CLI::Validator([](std::string& text) { return RealProblem(text); }, "");
}

CLI::Validator WholeArgument() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                // Only checks that the text parses; the range is checked later by Whole, which is
                // given the option's limits.
                StrToInt64(text);
            } catch (const OrbError& e) {
                return "'" + text + "' is not a whole number (" + e.what() + ")";
            }
            return {};
        },
        "");
}

CLI::Validator RealsArgument() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Words are checked in order and the first failing word's message is returned.
            for (const std::string& w : Words(text))
                if (std::string problem = RealProblem(w); !problem.empty()) return problem;
            return {};
        },
        "");
}

double Real(const std::string& text) {
    return StrToFloat(text);
}

double PositiveReal(const std::string& option, const std::string& text) {
    const double v = StrToFloat(text);
    // !(v > 0) rejects NaN as well as zero and negatives.
    if (!(v > 0)) throw UsageProblem{option + " must be more than 0, not " + text};
    return v;
}

std::int64_t Whole(const std::string& option, const std::string& text, std::int64_t least,
                   std::int64_t most) {
    const std::int64_t v = StrToInt64(text);
    if (v >= least && v <= most) return v;
    // Upper bounds at or above the int32 maximum count as open, so the message gives only the
    // lower bound: Whole("N", "-2", 0, INT64_MAX) throws "N must be at least 0, not -2", while
    // limits 0 and 3 give "0 ... 3".
    const std::string range = most >= std::numeric_limits<std::int32_t>::max()
                                  ? "at least " + IntToStr(least)
                                  : IntToStr(least) + " ... " + IntToStr(most);
    throw UsageProblem{option + " must be " + range + ", not " + text};
}

std::vector<double> Reals(const std::string& option, const std::string& text, std::size_t count,
                          const std::string& form) {
    const std::vector<std::string> words = Words(text);
    // The word count is checked before any parsing, so "1 2" where three are wanted reports the
    // count, not a number error.
    if (words.size() != count)
        throw UsageProblem{option + " takes " + std::to_string(count) +
                           " numbers in one argument (" + Quoted(form) + "), not " +
                           std::to_string(words.size())};
    return Reals(option, text);
}

std::vector<double> Reals(const std::string& option, const std::string& text) {
    std::vector<double> values;
    for (const std::string& w : Words(text)) values.push_back(StrToFloat(w));
    // Reached only for text with no words, since every word either parses or throws.
    if (values.empty()) throw UsageProblem{option + " needs one or more numbers"};
    return values;
}

void FromArgument(const std::string& what, const std::string& line,
                  const std::function<void()>& action) {
    try {
        action();
    } catch (const OrbError& e) {
        // Only OrbError is translated; other exceptions pass through unchanged.
        throw UsageProblem{what + " " + Quoted(line) + ": " + e.what()};
    }
}

int BuildConductor(Workspace& ws, const std::string& line) {
    const std::string what = "the generator line";
    // The engine builds its default shape from an empty line; on the command line that
    // is a forgotten argument.
    const std::vector<std::string> words = SplitText(line, " ", kTrimBoth, true, false);
    // An empty word list means no shape name was given at all, so the engine's default shape is
    // never built from it.
    if (words.empty())
        throw UsageProblem{"--conductor needs a value: a generator line such as "
                           "\"Solenoid 64 20 10 0 2\""};
    const std::string usage = GeneratorUsage(words[0]);
    // An empty usage means the generator knows no such shape, so the line is refused before the
    // workspace is touched.
    if (usage.empty())
        throw UsageProblem{what + " " + Quoted(line) + ": '" + words[0] +
                           "' is not a shape of the generator"};
    // The conductor tab's "accept" with nothing selected: a new conductor, and the usage
    // line of the shape built, empty when the generator refused the line.
    AcceptedLine accepted{};
    FromArgument(what, line, [&] { accepted = AcceptConductorLine(ws, {}, line); });
    // The generator refused the line: no usage line came back for the shape.
    if (accepted.usage.empty())
        throw UsageProblem{what + " " + Quoted(line) + " was refused; the shape takes: " + usage};
    // An accepted line can still build zero elements; MissingConductorListText adds its
    // explanation when it has one, and this case throws OrbError rather than a usage problem.
    if (ws.conductors[static_cast<std::size_t>(accepted.index)].elements.empty()) {
        const std::string missing = MissingConductorListText(ws, line);
        throw OrbError(what + " " + Quoted(line) + " built no elements" +
                       (missing.empty() ? "" : " (" + missing + ")") +
                       "; the shape takes: " + usage);
    }
    return accepted.index;
}

bool LoadProjectToSimulate(Session& s, const std::string& project, bool allow_incomplete,
                           std::vector<ProjectProblem>* problems) {
    std::vector<ProjectProblem> found;
    // A false return from LoadProject is passed on without anything printed here.
    if (!LoadProject(s.ws, project, &found)) return false;
    // Problems are printed before the decision, so they are listed even when the load then throws.
    for (const ProjectProblem& p : found) s.err << PrintableText(ProblemText(p)) << '\n';
    if (!found.empty() && !allow_incomplete)
        throw OrbError("the project " + project + " did not load completely (" +
                       std::to_string(found.size()) +
                       (found.size() == 1 ? " problem" : " problems") +
                       ", listed above); --allow-incomplete simulates what loaded");
    // The caller's list is appended to, not replaced, and only once the load is accepted.
    if (problems) problems->insert(problems->end(), found.begin(), found.end());
    return true;
}

void AddAllowIncompleteFlag(CLI::App& command, bool& flag) {
    command.add_flag("--allow-incomplete", flag,
                     "simulate the project also when parts of it did not load (a generator\n"
                     "line refused, a file it names found nowhere); each is listed");
}

void PlaceConductor(Workspace& ws, int c, const std::vector<double>& p) {
    SetPlacement(ws, c, PlacementFromList(p));
}

void SetConstantCurrent(Workspace& ws, int c, double amperes) {
    SetCurrentSettings(ws, ws.conductors[static_cast<std::size_t>(c)], kCurrentDC,
                       FloatToStr(amperes));
}

std::string UsageLines(std::span<const std::string_view> lines) {
    std::string text;
    // Each line gets its own newline and two-space indent, so the text starts with a newline and
    // can follow a heading such as "Settings lines:" directly.
    for (std::string_view l : lines) (text += "\n  ") += l;
    return text;
}

std::string FixedPoint(double x, double y, double z) {
    return FormatFloat("0.000", x) + " " + FormatFloat("0.000", y) + " " + FormatFloat("0.000", z);
}

int ProjectReceiveCoil(const Workspace& ws, const std::string& project, const std::string& text) {
    // Checked first so Whole is never given the empty range 0 ... -1.
    if (ws.conductors.empty()) throw UsageProblem{"the project " + project + " has no conductors"};
    // With three conductors, --coil 3 gives "--coil must be 0 ... 2, not 3".
    const int coil = static_cast<int>(
        Whole("--coil", text, 0, static_cast<std::int64_t>(ws.conductors.size()) - 1));
    if (!IsUsedReceiveCoil(ws, coil))
        throw UsageProblem{"conductor [" + text + "] " +
                           ws.conductors[static_cast<std::size_t>(coil)].name +
                           " is not a used receive coil"};
    return coil;
}

} // namespace orbweave::cli
