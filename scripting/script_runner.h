// The script run loop: line preprocessing, the run over a list of lines with its flow
// control (loops, repeat … Until, if … elseif … endif, break, the interface section,
// exec of other scripts), the stop conditions and their log messages, and the slot runs.
//
// A run is one pass over a preprocessed list of lines. Before a line executes, it is
// tokenized: "$" + string name is replaced by the string's text, the line is split at
// blanks, and each token is kept twice, upper-cased (command words, names, numbers) and as
// written (file names and texts keep their case, since file systems here tell case
// apart). The command word picks the command's row in the command table.
//
// A command that fails raises an engine error; the run then stops at that line with the
// error's text, "!script stopped @[i]! (<file>, line <n>)" (i the 0-based index in the
// run list, n the line of the script file it came from) and "script aborted by error",
// all forced into the log. Commands check their arguments before they change anything,
// so memory and scene stay as they were before the failing line.
//
// An abort ("abort", Ctrl+C, the time limit) is looked for before and after every line,
// so it ends the run the same way wherever it falls: in the last line, in the last line of
// a loop body or of a script that exec runs. A command that fails while an abort is
// pending failed because of the abort (a long command that gives up); the run then ends
// as aborted, its message logged before the end message.
//
// Words after the most arguments a command takes (the command reference's syntax line)
// are ignored with a warning in the log, once per line and run.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;

// How a run ended.
// TimeLimit: stopped by the time limit of the run (scripting/script_limits.h).
enum class ScriptEnd { Finished, Error, Aborted, LoopBreak, TimeLimit };

// Where the lines of a run list stand: the name the messages give (the script file's name
// without folder, or the slot's), the folder of the file ("" for editor text), and per
// run-list line its line in the script counted from 1.
struct ScriptSource {
    std::string name;
    std::string folder;
    std::vector<std::size_t> line_numbers;
    // " (<name>, line <n>)" for run-list line i; "" when unknown.
    std::string Location(std::size_t i) const;
};

// One flow-control block being run: a counted loop, a repeat loop, or the interface
// section.
struct ScriptFrame {
    enum Kind { Loop, Repeat } kind;
    std::size_t begin = 0; // the loop's first line
    std::size_t end = 0;   // its endloop / Until line
    std::string name;      // the loop name (also the counting parameter of a loop)
    double to = 0;         // a loop's last value
};

// The state of one run over a list of lines; commands read their arguments from it and
// may set `next` to jump.
struct ScriptRun {
    Workspace& ws;
    const std::vector<std::string>& lines;
    std::string name;             // "script1", a file name: names the run in messages
    std::size_t pc = 0;           // the line being executed
    std::size_t next = 0;         // the line to execute after it
    std::vector<std::string> tok; // the line's tokens upper-cased
    std::vector<std::string> raw; // the same tokens as written
    std::vector<ScriptFrame> frames;
    std::map<std::size_t, std::size_t> partners; // block line → the line that closes it
    // The interface section: whether the run is inside it, how many definitions it has
    // passed, and the values exec handed over for them (in order).
    bool in_interface = false;
    std::size_t interface_definitions = 0;
    std::vector<std::string> interface_values;
    std::string error;                    // the stop message after an error
    const ScriptSource* source = nullptr; // where the lines come from, when known
    std::vector<std::size_t> warned;      // lines whose extra words were reported

    ScriptRun(Workspace& w, const std::vector<std::string>& l) : ws(w), lines(l) {}
    // The line at `i` closed by the first later line whose first word is `closer` and
    // whose second word is `name` (stopping at `stop` words of the same name, as elseif
    // stops an if); InputError "<missing> <name>" when there is none.
    std::size_t Partner(std::size_t i, std::string_view closer, std::string_view stop,
                        const std::string& name, std::string_view missing);
};

// The run list of a script's lines (RunScriptLines step 3): empty lines, comment lines
// whose first token is exactly "//" or "C", and with showmode the saving commands, left
// out; the others unchanged. Line ends may be CR LF, LF or CR.
// With `line_numbers`, the line of the script (from 1) of every run-list line goes there.
std::vector<std::string> PreprocessScript(const std::vector<std::string>& lines, bool showmode,
                                          std::vector<std::size_t>* line_numbers = nullptr);
// The lines of a text, at CR LF, LF or CR.
std::vector<std::string> SplitScriptText(std::string_view text);

// Upper-cases the line `i` of the run into run.tok (and run.raw as written), replacing
// "$" + string name by the string's text when `substitute` is set; returns the count.
std::size_t TokenizeLine(ScriptRun& run, std::size_t i, bool substitute);

// Runs a preprocessed list. `nested` runs (exec, the commands of a slider or button a
// script line sets) end without messages and rethrow an error with the line it stopped
// at; top-level runs log the end messages, and with neither `keep` nor an error, abort or
// loop break, clear parameters, strings and data sets. `exec_values` are the values for
// the list's interface definitions; `source` tells where the lines stand in their file.
ScriptEnd RunList(Workspace& ws, const std::vector<std::string>& lines, bool nested, bool keep,
                  const std::string& name = "script",
                  const std::vector<std::string>& exec_values = {},
                  const ScriptSource* source = nullptr);
// Preprocesses and runs lines (nested = false, keep = true); sets ScriptRunning while
// it runs. An outermost run (none in progress) clears AbortRequested first. `file` is the
// script file the lines come from ("": the messages name the run by `name`).
ScriptEnd RunScriptLines(Workspace& ws, const std::vector<std::string>& lines,
                         const std::string& name = "script", const std::string& file = "");
// Runs a slot (0 … 2) as the "go" button does: refused with "script is still running..."
// while a run is in progress or waiting for "next"; the tick stops, the log is cleared,
// the selection (or the whole text) runs, and "elapsed time: <ms> ms" ends the log.
ScriptEnd RunScriptSlot(Workspace& ws, int slot);

// The value of a numeric argument: a number in the program's format, "&&" + parameter
// name, or a formula in which "&&" + parameter name stands for the parameter's value.
// InputError "'<text>' is not a number, parameter or formula" otherwise.
double ScriptNumber(Workspace& ws, std::string_view text);
// Compares by a condition "<v1><op><v2>" with op one of < = > <= >= <> (the first
// operator found, two-character ones preferred at the same place).
bool ScriptCondition(Workspace& ws, std::string_view text);

} // namespace orbweave
