/*
 * Script commands for parameters, strings, the flow blocks, calling other scripts, listing the
 * memory, waiting and loading projects. Each command reads its line from the ScriptRun: tok holds
 * the tokens as the run compares them (upper-cased, as the GLOBAL_ names and the SCRIPT1 test
 * show), and raw holds them as written. Flow commands steer execution only by setting run.next and
 * pushing or popping run.frames, with Partner finding the matching closing line by name. Between
 * "interface" and "endinterface", each param or string definition takes, in order, the next exec
 * argument or else a --param value of its name.
 */
#include "scripting/commands_control.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "core/text_split.h"
#include "io/file_sandbox.h"
#include "io/project_file.h"
#include "io/script_files.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/clear_all.h"
#include "scripting/script_commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace orbweave::script_cmd {

namespace {

// The value a definition inside the interface section takes from outside the script:
// exec's k-th argument, else a --param value of the same name; nullptr when none.
const std::string* InterfaceValue(ScriptRun& run, const std::string& name) {
    // Outside the interface section nothing comes from outside. The counter counts every
    // definition, so with "exec foo 5 7" the first definition takes "5", the second "7", and a
    // third looks only among the presets by name.
    if (!run.in_interface) return nullptr;
    const std::size_t k = run.interface_definitions++;
    if (k < run.interface_values.size()) return &run.interface_values[k];
    const auto& presets = run.ws.scripting.preset_params;
    const auto it = presets.find(name);
    return it == presets.end() ? nullptr : &it->second;
}

std::string_view WithoutPrefix(std::string_view name, std::string_view prefix) {
    // Removes the prefix at most once and leaves names without it as they are.
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    return name;
}

// The string commands read their name before string substitution: "string $s …" names
// the string s even while s exists.
std::string StringName(ScriptRun& run) {
    // Saves tok and raw, tokenizes the line again without substitution to read the bare name, then
    // puts both back. The rest of the command therefore still sees the substituted tokens.
    NeedArgs(run, 1);
    std::vector<std::string> tok = run.tok, raw = run.raw;
    TokenizeLine(run, run.pc, false);
    std::string name = run.tok.size() > 1 ? std::string(WithoutPrefix(run.tok[1], "$")) : "";
    run.tok = std::move(tok);
    run.raw = std::move(raw);
    if (name.empty()) throw InputError("empty string name");
    return name;
}

// Overwrites the first string of that name, otherwise appends a new one, so names stay unique when
// they are set only through this function.
void SetString(Workspace& ws, const std::string& name, const std::string& text) {
    TSString_Type& list = ws.memory.strings;
    for (TSString& s : list)
        if (s.name == name) {
            s.text = text;
            return;
        }
    list.push_back({name, text});
}

// string / string2: the pieces after the name joined without blanks; a piece that holds
// "&&" becomes its value (in `pattern`, or the general format), other pieces stay as
// written.
std::string ComputedText(ScriptRun& run, std::size_t first, const std::string& pattern) {
    std::string text;
    for (std::size_t k = first; k < run.raw.size(); ++k) {
        // The test reads the substituted token but a plain piece is copied from raw, so text
        // without "&&" keeps the case it was written in.
        if (run.tok[k].find("&&") == std::string::npos) {
            text += run.raw[k];
            continue;
        }
        const double v = ScriptNumber(run.ws, run.tok[k]);
        text += pattern.empty() ? FloatToStr(v) : FormatFloat(pattern, v);
    }
    return text;
}

// The pieces as written, joined by single blanks.
std::string PlainText(const ScriptRun& run, std::size_t first) {
    std::string text;
    for (std::size_t k = first; k < run.raw.size(); ++k) {
        if (k > first) text += ' ';
        text += run.raw[k];
    }
    return text;
}

void StringCommand(ScriptRun& run, int form) {
    const std::string name = StringName(run);
    std::string text;
    // A value from outside the script takes precedence over every form, and then no pattern or
    // pieces are read.
    if (const std::string* given = InterfaceValue(run, name)) {
        text = *given;
    } else if (form == 2) {
        NeedArgs(run, 2);
        const std::string& pattern = run.raw[2];
        // Only '0', '#' and '.' are allowed, so "0.###" passes while "0.0e3" or an empty pattern
        // is refused before anything is computed.
        if (pattern.empty() || pattern.find_first_not_of("0#.") != std::string::npos)
            throw InputError("string2: encoding '" + pattern +
                             "' is no number pattern (0.##### or 00000)");
        text = ComputedText(run, 3, pattern);
    } else if (form == 3) {
        text = PlainText(run, 2);
    } else {
        text = ComputedText(run, 2, "");
    }
    SetString(run.ws, name, text);
}

std::string ParamLine(const TSParam& p) {
    // Up to six decimals, with trailing zeros dropped by the '#' places.
    return p.name + " -> " + FormatFloat("0.######", p.value);
}

double GlobalValue(const Workspace& ws, const std::string& token, bool& found) {
    found = true;
    // The comparison is against upper-case names, which is why param upper-cases a value given
    // from outside before calling this.
    if (token == "GLOBAL_SR") return ws.settings.SR;
    if (token == "GLOBAL_DATASIZE") return ws.settings.datasize;
    if (token == "GLOBAL_DATAOFFSET") return ws.settings.dataoffset;
    found = false;
    return 0;
}

} // namespace

void clear_all(ScriptRun& run) {
    ClearAll(run.ws);
}

void param(ScriptRun& run) {
    NeedArgs(run, 1);
    // Only the interface lookup uses the name without its "&&" prefix. The second argument is
    // required only when no outside value replaces it.
    const std::string name(WithoutPrefix(run.tok[1], "&&"));
    const std::string* given = InterfaceValue(run, name);
    if (!given) NeedArgs(run, 2);
    const std::string value_text = given ? AsciiUpper(*given) : run.tok[2];
    bool global = false;
    double value = GlobalValue(run.ws, value_text, global);
    // Anything that is not a GLOBAL_ name is evaluated as a script number, so a bad value throws
    // before the parameter is touched.
    if (!global) value = ScriptNumber(run.ws, value_text);
    const int i = ParamArg(run, 1, true);
    run.ws.memory.params[static_cast<std::size_t>(i)].value = value;
}

void clear_param(ScriptRun& run) {
    // Without an argument every parameter is removed.
    if (!HasArg(run, 1)) {
        run.ws.memory.params.clear();
        return;
    }
    const int i = ParamArg(run, 1, false);
    run.ws.memory.params.erase(run.ws.memory.params.begin() + i);
}

void string(ScriptRun& run) {
    StringCommand(run, 1);
}
void string2(ScriptRun& run) {
    StringCommand(run, 2);
}
void string3(ScriptRun& run) {
    StringCommand(run, 3);
}

void clear_string(ScriptRun& run) {
    TSString_Type& list = run.ws.memory.strings;
    if (!HasArg(run, 1)) {
        list.clear();
        return;
    }
    // The name is read unsubstituted, as in "string", and a name that is not found is an error
    // rather than being ignored.
    const std::string name = StringName(run);
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const TSString& s) { return s.name == name; });
    if (it == list.end()) throw InputError("cannot find string [" + name + "]");
    list.erase(it);
}

// --- Flow control ----------------------------------------------------------------------

void loop(ScriptRun& run) {
    NeedArgs(run, 3);
    const std::string name = run.tok[1];
    const double from = NumberArg(run, 2), to = NumberArg(run, 3);
    // Partner finds the ENDLOOP of the same name first, so a loop with a missing end fails even
    // when its range is empty.
    const std::size_t end = run.Partner(run.pc, "ENDLOOP", "", name, "missing endloop");
    // An empty range such as "loop i 3 1" skips the body and continues after the endloop. When
    // from equals to, the body runs once.
    if (from > to) {
        run.next = end + 1;
        return;
    }
    SetParamValue(run.ws, name, from);
    // The frame keeps the loop line and the upper bound. endloop reads the counter back from the
    // parameter, so a body that changes that parameter changes how many times the loop runs.
    run.frames.push_back({ScriptFrame::Loop, run.pc, end, name, to});
}

void endloop(ScriptRun& run) {
    NeedArgs(run, 1);
    // Only the innermost frame may close. An endloop whose name does not match, or one met inside
    // an open repeat, is an error.
    if (run.frames.empty() || run.frames.back().kind != ScriptFrame::Loop ||
        run.frames.back().name != run.tok[1])
        throw InputError("endloop " + run.tok[1] + " without its loop");
    ScriptFrame& f = run.frames.back();
    const int i = FindParam(run.ws, f.name, true);
    double& counter = run.ws.memory.params[static_cast<std::size_t>(i)].value;
    counter += 1;
    if (counter <= f.to) {
        // Jumps to the line after "loop" rather than to the loop itself, which would set the
        // counter back to `from`. With "loop i 1 3" the body runs for i = 1, 2 and 3, and i stays
        // 4 afterwards.
        run.next = f.begin + 1;
    } else {
        run.frames.pop_back();
    }
}

void repeat(ScriptRun& run) {
    NeedArgs(run, 1);
    const std::size_t end = run.Partner(run.pc, "UNTIL", "", run.tok[1], "missing Until");
    // The frame's last field goes unused for repeat. Since until tests after the body, the body
    // always runs at least once.
    run.frames.push_back({ScriptFrame::Repeat, run.pc, end, run.tok[1], 0});
}

void until(ScriptRun& run) {
    NeedArgs(run, 2);
    if (run.frames.empty() || run.frames.back().kind != ScriptFrame::Repeat ||
        run.frames.back().name != run.tok[1])
        throw InputError("Until " + run.tok[1] + " without its repeat");
    if (ScriptCondition(run.ws, run.tok[2])) {
        run.frames.pop_back();
    } else {
        // A false condition jumps back to the line after "repeat" and keeps the frame.
        run.next = run.frames.back().begin + 1;
    }
}

void break_(ScriptRun& run) {
    // Only raises the LoopBreak flag. This command changes neither run.next nor the frames.
    run.ws.scripting.LoopBreak = true;
}

void if_(ScriptRun& run) {
    NeedArgs(run, 2);
    const std::string& name = run.tok[1];
    // `end` is the elseif when there is one, otherwise the endif. A false condition resumes after
    // it, which starts the other branch or leaves the block.
    const std::size_t end = run.Partner(run.pc, "ENDIF", "ELSEIF", name, "missing endif");
    if (ScriptCondition(run.ws, run.tok[2])) return;
    // False: continue after the elseif (the other branch) or after the endif.
    run.next = end + 1;
}

void elseif(ScriptRun& run) {
    // Reached from the branch that ran: skip the other branch.
    NeedArgs(run, 1);
    // After the first branch ran, this skips ahead to the line after the matching endif.
    run.next = run.Partner(run.pc, "ENDIF", "", run.tok[1], "missing endif") + 1;
}

void endif(ScriptRun& run) {
    NeedArgs(run, 1);
}

void interface_section(ScriptRun& run) {
    run.in_interface = true;
    run.interface_definitions = 0;
}

void endinterface(ScriptRun& run) {
    run.in_interface = false;
}

void exec(ScriptRun& run) {
    NeedArgs(run, 1);
    Workspace& ws = run.ws;
    ScriptState& st = ws.scripting;
    const std::string& called = run.tok[1];
    std::vector<std::string> lines;
    std::string name = run.raw[1];
    ScriptSource source;
    // The editor slot comes from the last character, '1' to '3' giving slots 0 to 2, and a slot
    // without a file name is named "scriptN".
    if (called == "SCRIPT1" || called == "SCRIPT2" || called == "SCRIPT3") {
        const ScriptSlot& slot = st.editors[static_cast<std::size_t>(called.back() - '1')];
        lines = slot.lines;
        source.name = slot.file_name.empty() ? std::string("script") + called.back()
                                             : FileNameWithoutFolder(slot.file_name);
    } else {
        namespace fs = std::filesystem;
        std::string file = name;
        // A name without an extension gets ".orbs". A name that already has one is searched as
        // given.
        if (fs::path(file).extension().empty()) file += ".orbs";
        std::string found = FindScriptFile(ws, file);
        // After the usual places: beside the script that runs this line, then beside the
        // script the run started with, wherever the program was started.
        for (const std::string& folder :
             {run.source ? run.source->folder : std::string(), st.script_folder}) {
            // Once the file is found, or when the path is absolute, the beside-the-script folders
            // are not tried.
            if (!found.empty() || folder.empty() || fs::path(file).is_absolute()) break;
            std::error_code ec;
            const fs::path beside = fs::path(folder) / file;
            if (fs::is_regular_file(beside, ec)) found = beside.string();
        }
        if (found.empty())
            throw InputError("cannot find scripting-file [" + fs::path(file).filename().string() +
                             "]!");
        // The path found is passed through ScriptFilePath for reading before any line is read from
        // it.
        found = ScriptFilePath(ws, found, ScriptFileAccess::Read);
        lines = ReadTextLines(found);
        source.name = FileNameWithoutFolder(found);
        std::error_code ec;
        source.folder = fs::absolute(found, ec).parent_path().string();
    }
    // The depth is checked only after the file has been found, so a missing file is reported
    // first.
    if (st.exec_depth >= kMaxExecDepth)
        throw InputError("exec " + name + ": scripts called more than " + IntToStr(kMaxExecDepth) +
                         " levels deep (does a script call itself?)");
    // Everything after the script name goes to the called script as written, and becomes its
    // interface values.
    const std::vector<std::string> values(run.raw.begin() + 2, run.raw.end());
    ++st.exec_depth;
    // ScopeExit lowers the depth again even when the called script throws, so a failed exec does
    // not use up depth for the next one.
    const ScopeExit leave([&st] { --st.exec_depth; });
    const std::vector<std::string> list =
        PreprocessScript(lines, st.showmode, &source.line_numbers);
    RunList(ws, list, true, true, name, values, &source);
}

// --- Listing ---------------------------------------------------------------------------

void show_param(ScriptRun& run) {
    const int i = ParamArg(run, 1, false);
    ScriptLog(run.ws, ParamLine(run.ws.memory.params[static_cast<std::size_t>(i)]), true);
}

void show_stringlist(ScriptRun& run) {
    for (const TSString& s : run.ws.memory.strings)
        ScriptLog(run.ws, s.name + " -> " + s.text, true);
}

void show_paramlist(ScriptRun& run) {
    for (const TSParam& p : run.ws.memory.params) ScriptLog(run.ws, ParamLine(p), true);
}

void show_datalist(ScriptRun& run) {
    // The data-set part of the memory list.
    const std::vector<std::string> list = ListMemory(run.ws);
    // Logs only the lines between the datasets header and the strings header. Without a datasets
    // header nothing is logged.
    bool in = false;
    for (const std::string& line : list) {
        if (line == " *** datasets *** ")
            in = true;
        else if (line == " *** strings *** ")
            break;
        else if (in)
            ScriptLog(run.ws, line, true);
    }
}

// --- Waiting, progress, the tick, projects ---------------------------------------------

void sleep(ScriptRun& run) {
    const double ms = NumberArg(run, 1);
    // The test is written negated so that NaN is refused along with negative times.
    if (!(ms >= 0)) throw InputError("sleep: " + FloatToStr(ms) + " ms is no waiting time");
    ScriptState& st = run.ws.scripting;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double, std::milli>(std::min(ms, 1e12)));
    // Waits in short steps so that "abort" and Ctrl+C end the wait.
    while (!st.AbortRequested) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        if (st.keep_responsive) st.keep_responsive();
        const std::chrono::steady_clock::duration step = std::chrono::milliseconds(20);
        // Sleeps at most 20 ms per step and calls keep_responsive between steps. A raised
        // AbortRequested ends the wait quietly without throwing.
        std::this_thread::sleep_for(std::min(step, until - now));
    }
}

void interrupt(ScriptRun& run) {
    ScriptState& st = run.ws.scripting;
    ScriptLog(run.ws, "interrupt: waiting for next", true);
    // WaitingForNext is true only while the wait callback runs. Without a callback the command
    // returns at once.
    st.WaitingForNext = true;
    if (st.wait_for_next) st.wait_for_next();
    st.WaitingForNext = false;
}

void Load_project(ScriptRun& run) {
    const std::string file = InputFileArg(run, 1);
    // Loading moves the project folder to the project's; a fixed output folder comes
    // back afterwards, also when the file is refused half-way.
    const ScopeExit keep([&ws = run.ws] {
        if (!ws.scripting.output_folder.empty()) ws.folders.project = ws.scripting.output_folder;
    });
    if (!LoadProjectReplacingScene(run.ws, file))
        throw InputError("cannot load project [" + TextArg(run, 1) + "]");
}

void Progress(ScriptRun& run) {
    const double v = NumberArg(run, 1);
    // The "0" pattern shows a whole percentage.
    run.ws.host.ShowProgress(true, "script is running", FormatFloat("0", v) + " %");
}

void activate_timer(ScriptRun& run) {
    // Any nonzero argument starts the tick and zero stops it.
    run.ws.tick.running = IntArg(run, 1, 0) != 0;
}

} // namespace orbweave::script_cmd
