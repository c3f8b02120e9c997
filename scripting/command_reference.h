// The command reference of the script language (data/script_commands.txt, built into
// the program): "<commands>" first, then per command its syntax line and the "?" lines
// that explain it, groups separated by empty lines. The "cmd-settings" tab shows it and
// the command hints search it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

struct Workspace;

const std::vector<std::string>& CommandReference();

// The most arguments the reference's syntax line gives a command (upper-cased word),
// optional ones counted: one per argument group "<…>" or "(<…>)", a group running to the
// word that ends in ">" or ")". The closing words of the blocks take theirs from the
// part of the opening line after " ... " ("loop … ... endloop <lname>": ENDLOOP takes
// 1). nullopt when the command takes any number: a list ("...<" inside a group), a text, a
// command or a settings line as its last argument, or a word without a syntax line.
std::optional<std::size_t> ArgumentLimit(std::string_view upper_word);

// The command hints for the editor line at the caret (with "autofill" on).
struct CommandHints {
    bool show = false;              // false: hide the hint panel (an empty line)
    std::vector<std::string> lines; // the hint list
    // For "exec NAME": the called script's file ("" when not found) and its marker
    // ("project" or "script").
    std::string called_file, called_marker;
    // The index in `lines` of the called script's first line (its "&" are doubled for
    // display); lines.size() when there is none.
    std::size_t called_first = 0;
};
// Every "*" is removed from the line and its first word (upper-cased) is searched in
// every reference line after the first: matching lines are hints unless they start with
// "?"; a line whose first word is the word itself brings its "?" lines along. For
// "exec NAME" the file NAME.orbs from the project folder (else the script folder) is
// shown after the hints, framed by "**********" and "[marker]file", its "&" doubled.
CommandHints FindCommandHints(const Workspace& ws, std::string_view caret_line);
// The editor line a double-clicked hint becomes: a line of the called script with its
// display doubling of "&" undone (`doubled`), a reference line as it stands.
std::string HintToLine(std::string_view hint, bool doubled);

} // namespace orbweave
