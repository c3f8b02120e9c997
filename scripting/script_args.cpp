// The argument helpers of the command table (scripting/script_commands.h).
#include "io/file_sandbox.h"
#include "scripting/command_reference.h"
#include "scripting/script_commands.h"

#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/script_memory.h"
#include "model/workspace.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace orbweave {

namespace {

// "<WORD>: <what> (<the command's reference line>)".
InputError ArgumentError(const ScriptRun& run, const std::string& what) {
    // The reference line is appended in parentheses only when the lookup finds one.
    const std::string word = run.tok.empty() ? std::string() : run.tok[0];
    const std::string syntax = ReferenceSyntax(word);
    return InputError(word + ": " + what + (syntax.empty() ? "" : " (" + syntax + ")"));
}

// Only one copy of the prefix is removed, so "&&&&X" becomes "&&X".
std::string_view Stripped(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    return name;
}

} // namespace

// Compares the first space-separated word of each reference line without regard to case; empty
// lines and lines starting with '?' are skipped. A line with no space is compared in full because
// find gives npos. The first match is returned whole.
std::string ReferenceSyntax(std::string_view word) {
    const std::string upper = AsciiUpper(word);
    for (const std::string& line : CommandReference()) {
        if (line.empty() || line[0] == '?') continue;
        const std::size_t end = line.find(' ');
        if (AsciiUpper(std::string_view(line).substr(0, end)) == upper) return line;
    }
    return "";
}

// Token 0 is the word, so n arguments need n + 1 tokens. The message names the first missing
// argument: "CMD a" with n = 2 has 2 tokens, so it reports "missing argument 2".
void NeedArgs(const ScriptRun& run, std::size_t n) {
    if (run.tok.size() < n + 1)
        throw ArgumentError(run, "missing argument " +
                                     IntToStr(static_cast<std::int64_t>(run.tok.size())));
}

bool HasArg(const ScriptRun& run, std::size_t k) {
    return run.tok.size() > k;
}

// An InputError from ScriptNumber is raised again with the argument number and the reference line
// added.
double NumberArg(ScriptRun& run, std::size_t k) {
    NeedArgs(run, k);
    try {
        return ScriptNumber(run.ws, run.tok[k]);
    } catch (const InputError& e) {
        throw ArgumentError(run,
                            "argument " + IntToStr(static_cast<std::int64_t>(k)) + ": " + e.what());
    }
}

double NumberArg(ScriptRun& run, std::size_t k, double fallback) {
    return HasArg(run, k) ? NumberArg(run, k) : fallback;
}

// The range test also refuses NaN, because every comparison with NaN is false, and ±9.2e18 stays
// inside int64. Halves round to even: 2.5 gives 2 and 3.5 gives 4.
std::int64_t IntArg(ScriptRun& run, std::size_t k) {
    const double v = NumberArg(run, k);
    if (!(v > -9.2e18 && v < 9.2e18))
        throw ArgumentError(run, "argument " + IntToStr(static_cast<std::int64_t>(k)) +
                                     " is no whole number");
    return RoundHalfEven(v);
}

std::int64_t IntArg(ScriptRun& run, std::size_t k, std::int64_t fallback) {
    return HasArg(run, k) ? IntArg(run, k) : fallback;
}

// A negative index from FindParam becomes "cannot find parameter", raised without the reference
// line.
int ParamArg(ScriptRun& run, std::size_t k, bool create) {
    NeedArgs(run, k);
    const std::string_view name = Stripped(run.tok[k], "&&");
    if (name.empty()) throw ArgumentError(run, "empty parameter name");
    const int i = FindParam(run.ws, name, create);
    if (i < 0) throw InputError("cannot find parameter [" + std::string(name) + "]");
    return i;
}

// The name is passed to FindData as written, with no prefix stripped here.
int DataArg(ScriptRun& run, std::size_t k, bool create) {
    NeedArgs(run, k);
    const std::string_view name = run.tok[k];
    const int i = FindData(run.ws, name, create);
    if (i < 0) throw InputError("error: cannot find Data [" + std::string(name) + "]");
    return i;
}

// Reads the raw token list, so the text keeps the form it had in the script line.
const std::string& TextArg(const ScriptRun& run, std::size_t k) {
    NeedArgs(run, k);
    return run.raw[k];
}

namespace {

// Argument k as a path: an absolute one as it is, a relative one in the project folder.
std::string InProjectFolder(const ScriptRun& run, std::size_t k) {
    const std::filesystem::path p(TextArg(run, k));
    if (p.is_absolute() || run.ws.folders.project.empty()) return p.string();
    return (std::filesystem::path(run.ws.folders.project) / p).string();
}

} // namespace

// A relative name is joined to the project folder before the write check; with no project folder
// set, it stays relative.
std::string FileArg(const ScriptRun& run, std::size_t k) {
    return ScriptFilePath(run.ws, InProjectFolder(run, k), ScriptFileAccess::Write);
}

// An absolute name is checked as it is. A relative one is tried in the project folder, then the
// script folder, then the working folder; the first that exists is checked and returned.
std::string InputFileArg(const ScriptRun& run, std::size_t k) {
    namespace fs = std::filesystem;
    const auto checked = [&](const std::string& path) {
        return ScriptFilePath(run.ws, path, ScriptFileAccess::Read);
    };
    const fs::path p(TextArg(run, k));
    if (p.is_absolute()) return checked(p.string());
    const Workspace& ws = run.ws;
    std::error_code ec;
    for (const std::string& folder : {ws.folders.project, ws.scripting.script_folder}) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / p;
        if (fs::exists(candidate, ec)) return checked(candidate.string());
    }
    // A name found in the working folder is made absolute before the check.
    if (fs::exists(p, ec)) return checked(fs::absolute(p).string());
    return checked(InProjectFolder(run, k));
}

// The name is upper-cased before the prefix is stripped, and an unknown name is created, so the
// index is used without a check.
void SetParamValue(Workspace& ws, std::string_view name, double value) {
    const std::string upper = AsciiUpper(name);
    const int i = FindParam(ws, Stripped(upper, "&&"), true);
    ws.memory.params[static_cast<std::size_t>(i)].value = value;
}

// The sign is tested first, so the size_t cast only ever sees a non-negative value. For example,
// with count 3 an argument of 3 gives "there is no <what> 3 (3 in the list)".
int IndexArg(ScriptRun& run, std::size_t k, std::size_t count, const char* what) {
    const std::int64_t i = IntArg(run, k);
    if (i < 0 || static_cast<std::size_t>(i) >= count)
        throw InputError(std::string("there is no ") + what + " " + IntToStr(i) + " (" +
                         IntToStr(static_cast<std::int64_t>(count)) + " in the list)");
    return static_cast<int>(i);
}

// Joins the raw tokens with one space between them; a k past the last token gives an empty string.
std::string RestOfLine(const ScriptRun& run, std::size_t k) {
    std::string s;
    for (std::size_t i = k; i < run.raw.size(); ++i) {
        if (i > k) s += ' ';
        s += run.raw[i];
    }
    return s;
}

} // namespace orbweave
