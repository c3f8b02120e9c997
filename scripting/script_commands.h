// The command table of the script language: one row per command word in the order of
// the command reference, each with the function that executes it. Adding a command is one
// row here and one function in the group file that holds its kind of command.
//
// A row without a function is a word of the language whose command is not available in
// this build; running it stops the script with "command not available yet: <word>".
#pragma once

#include "scripting/script_runner.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

using ScriptHandler = void (*)(ScriptRun& run);

struct ScriptCommand {
    const char* word;  // as the reference writes it
    ScriptHandler run; // nullptr: not available yet
};

// Every row, in reference order (250 words).
const std::vector<ScriptCommand>& ScriptCommandTable();
// The row of an upper-cased command word, or nullptr. The closing words of the blocks
// (ENDLOOP, UNTIL, ELSEIF, ENDIF, INTERFACE, ENDINTERFACE) are found too.
const ScriptCommand* FindScriptCommand(std::string_view upper_word);

// --- Argument helpers for the commands ------------------------------------------------
// Arguments are counted from 1 (token 0 is the command word). Each raises InputError
// naming the command and its reference line when the argument is missing or wrong.

// Stops unless the line has at least `n` arguments.
void NeedArgs(const ScriptRun& run, std::size_t n);
bool HasArg(const ScriptRun& run, std::size_t k);
double NumberArg(ScriptRun& run, std::size_t k);
double NumberArg(ScriptRun& run, std::size_t k, double fallback); // fallback when absent
// A whole number (a real argument is rounded, halves to even).
std::int64_t IntArg(ScriptRun& run, std::size_t k);
std::int64_t IntArg(ScriptRun& run, std::size_t k, std::int64_t fallback);
// The parameter named by argument k ("&&" before the name optional); with `create` a
// missing one is made, without it InputError "cannot find parameter [<name>]".
int ParamArg(ScriptRun& run, std::size_t k, bool create);
// The data set named by argument k ("%" optional); with `create` a missing one is made,
// without it InputError "cannot find Data [<name>]" (also logged). The index is valid
// until the next data set is created.
int DataArg(ScriptRun& run, std::size_t k, bool create);
// The argument as written (file names, texts).
const std::string& TextArg(const ScriptRun& run, std::size_t k);
// A file the command writes, named by argument k; relative names are taken in the
// project folder. The path passes the sandbox check (io/file_sandbox.h).
std::string FileArg(const ScriptRun& run, std::size_t k);
// A file the command reads: an absolute name as it is; a relative one in the project
// folder, else in the running script's folder, else in the working folder; when it is
// nowhere, the project folder's path (so that the reader's error names it). The path
// found passes the sandbox check.
std::string InputFileArg(const ScriptRun& run, std::size_t k);
// An index argument that must name an entry of a list of `count` entries; InputError
// "there is no <what> <i> (<count> in the list)" otherwise.
int IndexArg(ScriptRun& run, std::size_t k, std::size_t count, const char* what);
// The rest of the line from argument k on, as written (a settings line).
std::string RestOfLine(const ScriptRun& run, std::size_t k);
// Sets (or creates) the parameter `name` (upper-cased, "&&" optional).
void SetParamValue(Workspace& ws, std::string_view name, double value);

// The reference line of the command (its syntax), or "" when the reference has none.
std::string ReferenceSyntax(std::string_view word);

} // namespace orbweave
