#include "scripting/script_runner.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/formula.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "core/text_split.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/command_reference.h"
#include "scripting/script_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace orbweave {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The first token of a line, upper-cased.
std::string FirstWord(std::string_view line) {
    std::size_t a = 0;
    while (a < line.size() && IsBlank(line[a])) ++a;
    std::size_t b = a;
    while (b < line.size() && !IsBlank(line[b])) ++b;
    return AsciiUpper(line.substr(a, b - a));
}

// The words of a line upper-cased (for the block search, which needs no substitution).
std::vector<std::string> Words(std::string_view line) {
    return SplitText(line, " ", kTrimBoth, true, true);
}

// The saving commands that showmode leaves out.
constexpr std::string_view kSavingWords[] = {"SAVE_DATA",       "SAVE_DATA2",    "SAVE_COMPLEXDATA",
                                             "2DPLOT_SAVEDATA", "PLOT_SAVEDATA", "SAVE_IMAGE_SLICE",
                                             "SCREENSHOT"};

// How often a run lets the window process its events when "high responsibility" is off.
constexpr std::size_t kResponsiveEvery = 4096;

} // namespace

std::vector<std::string> SplitScriptText(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(cur));
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

std::vector<std::string> PreprocessScript(const std::vector<std::string>& lines, bool showmode,
                                          std::vector<std::size_t>* line_numbers) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    if (line_numbers) line_numbers->clear();
    std::size_t number = 0;
    for (const std::string& text : lines) {
        // A line may itself hold line breaks (text pasted into one entry); an entry counts
        // as one line at least, also when it is empty.
        std::vector<std::string> parts = SplitScriptText(text);
        if (parts.empty()) ++number;
        for (std::string& line : parts) {
            ++number;
            const std::string first = FirstWord(line);
            if (first.empty() || first == "//" || first == "C") continue;
            if (showmode && std::find(std::begin(kSavingWords), std::end(kSavingWords), first) !=
                                std::end(kSavingWords))
                continue;
            out.push_back(std::move(line));
            if (line_numbers) line_numbers->push_back(number);
        }
    }
    return out;
}

std::string ScriptSource::Location(std::size_t i) const {
    if (i >= line_numbers.size()) return "";
    return " (" + name + ", line " + IntToStr(static_cast<std::int64_t>(line_numbers[i])) + ")";
}

std::size_t TokenizeLine(ScriptRun& run, std::size_t i, bool substitute) {
    const std::string& line = run.lines.at(i);
    std::string raw;
    raw.reserve(line.size());
    const TSString_Type& strings = run.ws.memory.strings;
    for (std::size_t p = 0; p < line.size(); ++p) {
        if (substitute && line[p] == '$' && !strings.empty()) {
            // The longest string name standing at this place wins ("$AB" before "$A").
            const TSString* best = nullptr;
            for (const TSString& s : strings) {
                if (s.name.empty() || p + 1 + s.name.size() > line.size()) continue;
                if (best && s.name.size() <= best->name.size()) continue;
                if (AsciiUpper(std::string_view(line).substr(p + 1, s.name.size())) == s.name)
                    best = &s;
            }
            if (best) {
                raw += best->text;
                p += best->name.size();
                continue;
            }
        }
        raw.push_back(line[p]);
    }
    run.raw.clear();
    run.tok.clear();
    std::size_t p = 0;
    while (p < raw.size()) {
        while (p < raw.size() && IsBlank(raw[p])) ++p;
        std::size_t q = p;
        while (q < raw.size() && !IsBlank(raw[q])) ++q;
        if (q > p) {
            run.raw.emplace_back(raw, p, q - p);
            run.tok.push_back(AsciiUpper(run.raw.back()));
        }
        p = q;
    }
    return run.tok.size();
}

std::size_t ScriptRun::Partner(std::size_t i, std::string_view closer, std::string_view stop,
                               const std::string& block, std::string_view missing) {
    const auto found = partners.find(i);
    if (found != partners.end()) return found->second;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const std::vector<std::string> w = Words(lines[j]);
        if (w.size() < 2 || w[1] != block) continue;
        if (w[0] == closer || (!stop.empty() && w[0] == stop)) {
            partners.emplace(i, j);
            return j;
        }
    }
    throw InputError(std::string(missing) + " " + block);
}

double ScriptNumber(Workspace& ws, std::string_view text) {
    double v = 0;
    if (TryStrToFloat(text, v)) return v;
    const std::string upper = AsciiUpper(text);
    std::string_view name = upper;
    if (name.substr(0, 2) == "&&") {
        const int i = FindParam(ws, name.substr(2), false);
        if (i >= 0) return ws.memory.params[static_cast<std::size_t>(i)].value;
    }
    // A formula: each "&&" + parameter name becomes the value.
    const std::string formula = WithParamValues(upper, ws.memory.params);
    const auto refuse = [&] {
        return InputError("'" + std::string(text) + "' is not a number, parameter or formula");
    };
    if (formula.find("&&") != std::string::npos || formula.empty()) throw refuse();
    // The formula reads afresh: substituted values change from line to line, so a cache
    // of compiled forms would only fill up.
    try {
        v = EvaluateFormulaText(formula, 0, 0, 0, ws.settings.SR);
    } catch (const MathError&) {
        throw refuse();
    }
    if (FormulaErrorIndication()) throw refuse();
    return v;
}

bool ScriptCondition(Workspace& ws, std::string_view text) {
    // The first operator from the left; at the same place "<=", ">=", "<>" before the
    // single characters. A leading sign of v1 is not an operator position.
    for (std::size_t p = 1; p < text.size(); ++p) {
        const char c = text[p];
        if (c != '<' && c != '>' && c != '=') continue;
        std::string_view op = text.substr(p, 1);
        if (p + 1 < text.size()) {
            const std::string_view two = text.substr(p, 2);
            if (two == "<=" || two == ">=" || two == "<>") op = two;
        }
        const double a = ScriptNumber(ws, text.substr(0, p));
        const double b = ScriptNumber(ws, text.substr(p + op.size()));
        if (op == "<") return a < b;
        if (op == ">") return a > b;
        if (op == "=") return a == b;
        if (op == "<=") return a <= b;
        if (op == ">=") return a >= b;
        return a != b;
    }
    throw InputError("'" + std::string(text) + "' is no comparison (< = > <= >= <>)");
}

namespace {

// "warning (<file>, line <n>): <WORD> takes at most <k> arguments, ignored: <words>" when
// the line has words after the most arguments its command takes; once per line and run.
void WarnOfExtraWords(ScriptRun& run) {
    const std::optional<std::size_t> most = ArgumentLimit(run.tok[0]);
    if (!most || run.tok.size() <= *most + 1) return;
    if (std::find(run.warned.begin(), run.warned.end(), run.pc) != run.warned.end()) return;
    run.warned.push_back(run.pc);
    std::string extra;
    for (std::size_t k = *most + 1; k < run.raw.size(); ++k)
        extra += (extra.empty() ? "" : " ") + run.raw[k];
    const std::string takes =
        *most == 0   ? "takes no arguments"
        : *most == 1 ? "takes at most 1 argument"
                     : "takes at most " + IntToStr(static_cast<std::int64_t>(*most)) + " arguments";
    ScriptLog(run.ws,
              "warning" + (run.source ? run.source->Location(run.pc) : std::string()) + ": " +
                  run.tok[0] + " " + takes + ", ignored: " + extra,
              true);
}

} // namespace

ScriptEnd RunList(Workspace& ws, const std::vector<std::string>& lines, bool nested, bool keep,
                  const std::string& name, const std::vector<std::string>& exec_values,
                  const ScriptSource* source) {
    if (lines.empty()) return ScriptEnd::Finished;
    ScriptState& st = ws.scripting;
    ScriptRun run(ws, lines);
    run.name = name;
    run.interface_values = exec_values;
    run.source = source;
    const auto aborted = [&st] { return st.AbortRequested || st.TimeLimitReached; };

    ScriptEnd end = ScriptEnd::Finished;
    std::size_t executed = 0;
    for (run.pc = 0; run.pc < lines.size(); run.pc = run.next) {
        if (aborted()) {
            end = ScriptEnd::Aborted;
            break;
        }
        if (st.keep_responsive && (st.high_responsibility || ++executed % kResponsiveEvery == 0))
            st.keep_responsive();
        run.next = run.pc + 1;
        try {
            if (TokenizeLine(run, run.pc, true) == 0) continue;
            if (ws.memory.show_script_cmds) ScriptLog(ws, lines[run.pc], false);
            const ScriptCommand* cmd = FindScriptCommand(run.tok[0]);
            if (!cmd) throw InputError("unknown command [" + run.tok[0] + "]");
            if (!cmd->run) throw InputError(std::string("command not available yet: ") + cmd->word);
            WarnOfExtraWords(run);
            cmd->run(run);
        } catch (...) {
            run.error = CurrentErrorText();
            if (aborted()) {
                // The command gave up because of the abort: the run ends as aborted, with
                // the command's word on what it left behind.
                ScriptLog(ws, run.error, true);
                end = ScriptEnd::Aborted;
            } else {
                end = ScriptEnd::Error;
            }
            break;
        }
        // An abort that came while the line ran (a wait, a long command, the commands of
        // an exec or a widget) ends the run here, also after the last line.
        if (aborted()) {
            end = ScriptEnd::Aborted;
            break;
        }
        if (st.LoopBreak) {
            // "break" ends the innermost loop; with no loop around it, the run.
            if (run.frames.empty()) {
                end = ScriptEnd::LoopBreak;
                break;
            }
            st.LoopBreak = false;
            run.next = run.frames.back().end + 1;
            run.frames.pop_back();
        }
    }
    const std::string where = source ? source->Location(run.pc) : std::string();
    if (nested) {
        if (end == ScriptEnd::Error)
            throw InputError(name + " @[" + IntToStr(static_cast<std::int64_t>(run.pc)) + "]" +
                             where + ": " + run.error);
        if (end == ScriptEnd::LoopBreak) st.LoopBreak = false; // ends the called script only
        return end;
    }
    switch (end) {
    case ScriptEnd::Error:
        st.AbortRequested = true;
        if (ws.memory.log.empty() || ws.memory.log.front() != run.error)
            ScriptLog(ws, run.error, true);
        ScriptLog(ws,
                  "!script stopped @[" + IntToStr(static_cast<std::int64_t>(run.pc)) + "]!" + where,
                  true);
        ScriptLog(ws, "script aborted by error", true);
        break;
    case ScriptEnd::Aborted:
    case ScriptEnd::TimeLimit:
        if (st.TimeLimitReached) {
            ScriptLog(ws,
                      "script stopped: time limit of " + FloatToStr(st.time_limit_s) + " s reached",
                      true);
            end = ScriptEnd::TimeLimit;
        } else {
            ScriptLog(ws, "script aborted by user", true);
        }
        break;
    case ScriptEnd::LoopBreak:
        st.LoopBreak = false;
        ScriptLog(ws, "script: loopbreak", true);
        break;
    case ScriptEnd::Finished:
        // Runs from slots, sliders, buttons and the command line keep their memory and
        // end without a message.
        if (!keep) {
            ScriptLog(ws, "script finished", true);
            ws.memory.params = {};
            ws.memory.strings = {};
            ws.memory.data = {};
        }
        break;
    }
    ws.host.Repaint();
    return end;
}

ScriptEnd RunScriptLines(Workspace& ws, const std::vector<std::string>& lines,
                         const std::string& name, const std::string& file) {
    const bool was = ws.ScriptRunning;
    // A new outermost run starts unaborted: an error of the previous run left the flag set
    // so that every level of that run stopped.
    if (!was) ws.scripting.AbortRequested = false;
    ws.ScriptRunning = true;
    const ScopeExit restore([&ws, was] { ws.ScriptRunning = was; });
    ScriptSource source;
    source.name = file.empty() ? name : FileNameWithoutFolder(file);
    if (!file.empty()) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
        if (!ec) source.folder = absolute.parent_path().string();
    }
    const std::vector<std::string> list =
        PreprocessScript(lines, ws.scripting.showmode, &source.line_numbers);
    return RunList(ws, list, false, true, name, {}, &source);
}

ScriptEnd RunScriptSlot(Workspace& ws, int slot) {
    ScriptState& st = ws.scripting;
    if (slot < 0 || slot >= kScriptSlots) throw InputError("no script slot " + IntToStr(slot + 1));
    if (ws.ScriptRunning || st.WaitingForNext) {
        ws.host.ShowMessage("script is still running...");
        return ScriptEnd::Aborted;
    }
    ws.host.ShowProgress(true, "script is running", "");
    ws.tick.running = false;
    const auto t0 = std::chrono::steady_clock::now();
    ws.memory.log.clear();
    st.AbortRequested = false;
    st.LoopBreak = false;

    const ScriptSlot& s = st.editors[static_cast<std::size_t>(slot)];
    if (!s.file_name.empty())
        st.script_folder = std::filesystem::absolute(s.file_name).parent_path().string() + "/";
    std::vector<std::string> lines;
    if (!s.selection.empty()) {
        lines = SplitScriptText(s.selection);
        for (const std::string& l : lines) ScriptLog(ws, "execute | " + l, true);
    } else {
        lines = s.lines;
    }
    ScriptEnd end = ScriptEnd::Error;
    {
        const ScopeExit hide([&ws] { ws.host.ShowProgress(false, "", ""); });
        // A selection's lines are counted from the selection's first line.
        const std::string name = "script" + IntToStr(slot + 1);
        end = s.selection.empty() ? RunScriptLines(ws, lines, name, s.file_name)
                                  : RunScriptLines(ws, lines, name + " selection");
    }
    st.elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    ScriptLog(ws, "elapsed time: " + IntToStr(st.elapsed_ms) + " ms", true);
    return end;
}

} // namespace orbweave
