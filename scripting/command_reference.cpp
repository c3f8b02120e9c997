/*
 * Reads the command reference out of the text built into the program and answers two kinds of
 * question from it. One is how many arguments a command word takes, the other is which hint lines
 * fit the editor line at the caret. CommandReference splits the text once and keeps the lines.
 * ArgumentLimit builds its map from those lines on its first call and keeps that map too.
 * FindCommandHints searches the same lines, and for "exec NAME" it adds the called script with
 * each "&" doubled, which HintToLine undoes when a hint is taken back into the editor.
 */
#include "scripting/command_reference.h"

#include "core/file_io.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace orbweave {

// The text of data/script_commands.txt, generated into the build.
extern const char* const kCommandReferenceText;

const std::vector<std::string>& CommandReference() {
    // A function-local static, so the text is split only on the first call and every later call
    // returns the same vector.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> l = SplitScriptText(kCommandReferenceText);
        return l;
    }();
    return lines;
}

namespace {

// The argument groups that take the rest of the line (texts, commands, settings lines).
constexpr std::string_view kRestOfLine[] = {
    "<text>", "<cmd>", "<name>", "<settings>", "(<settings>)", "(<SMsettings>|<file.mdf>)"};

// Every command word of the reference (upper-cased) with its most arguments (nullopt: any).
std::unordered_map<std::string, std::optional<std::size_t>> ArgumentLimits() {
    std::unordered_map<std::string, std::optional<std::size_t>> limits;
    const std::vector<std::string>& ref = CommandReference();
    // Starts at 1 to skip the reference's first line. Explanation lines starting with "?" and
    // blank separators carry no syntax.
    for (std::size_t i = 1; i < ref.size(); ++i) {
        const std::string& line = ref[i];
        if (line.empty() || line[0] == '?') continue;
        // "repeat <loopname> ... Until <loopname> <cond>": one part per block word.
        std::size_t from = 0;
        // Each pass takes the text up to the next " ... ", and `from = to + 5` steps past that
        // separator. With no separator left, `to` is the line's end and `from` goes beyond it,
        // which ends the loop. So "repeat <loopname> ... Until <loopname> <cond>" gives REPEAT 1
        // and UNTIL 2.
        while (from <= line.size()) {
            std::size_t to = line.find(" ... ", from);
            if (to == std::string::npos) to = line.size();
            const std::vector<std::string> words = SplitText(
                std::string_view(line).substr(from, to - from), " ", kTrimBoth, true, false);
            from = to + 5;
            if (words.empty()) continue;
            std::vector<std::string> groups;
            bool open = false;
            for (std::size_t k = 1; k < words.size(); ++k) {
                if (open)
                    groups.back() += " " + words[k];
                else
                    groups.push_back(words[k]);
                const char last = words[k].back();
                open = last != '>' && last != ')';
            }
            // A list: "<(&&&&)text1)...<(&&&&)textN>", "(<var1>...<varN>)" (a range such as
            // "(0...6)" is one argument).
            std::optional<std::size_t> most = groups.size();
            for (const std::string& g : groups)
                if (g.find("...<") != std::string::npos) most.reset();
            if (!groups.empty() && std::find(std::begin(kRestOfLine), std::end(kRestOfLine),
                                             groups.back()) != std::end(kRestOfLine))
                most.reset();
            // "interface...endinterface" names two words.
            for (const std::string& word : SplitText(words[0], "...", kTrimBoth, true, true))
                limits.emplace(AsciiUpper(word), most);
        }
    }
    return limits;
}

// Uses the same split flags as the caret line's tokens, so the two first words compare alike.
std::string FirstWordUpper(std::string_view line) {
    const std::vector<std::string> w = SplitText(line, " ", kTrimBoth, true, true);
    return w.empty() ? std::string() : w.front();
}

// Each '&' becomes "&&", so "a&b" shows as "a&&b"; HintToLine turns it back.
std::string DoubleAmpersands(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        out.push_back(c);
        if (c == '&') out.push_back('&');
    }
    return out;
}

} // namespace

// A word with no syntax line gets nullopt, the same as a command that takes any number of
// arguments.
std::optional<std::size_t> ArgumentLimit(std::string_view upper_word) {
    static const std::unordered_map<std::string, std::optional<std::size_t>> limits =
        ArgumentLimits();
    const auto it = limits.find(std::string(upper_word));
    return it == limits.end() ? std::nullopt : it->second;
}

CommandHints FindCommandHints(const Workspace& ws, std::string_view caret_line) {
    CommandHints h;
    // A blank line hides the panel. Any other line shows it, even when only '*' remains and
    // nothing is found.
    if (TrimBlanks(caret_line).empty()) return h;
    h.show = true;
    std::string line(caret_line);
    // The '*' are taken out so that typed text cannot add wildcards. "*TOKEN*" then matches every
    // reference line that holds the word anywhere, so LOOP also finds the ENDLOOP line.
    line.erase(std::remove(line.begin(), line.end(), '*'), line.end());
    const std::vector<std::string> tokens = SplitText(line, " ", kTrimBoth, true, true);
    if (tokens.empty()) return h;
    const std::string& token = tokens.front();
    const std::string pattern = "*" + token + "*";

    const std::vector<std::string>& ref = CommandReference();
    for (std::size_t i = 1; i < ref.size(); ++i) {
        if (!MatchWildcard(AsciiUpper(ref[i]), pattern)) continue;
        if (!ref[i].empty() && ref[i][0] == '?') continue;
        h.lines.push_back(ref[i]);
        // Only the exact command brings its "?" lines. The scan skips blank lines and stops at the
        // first line that is neither blank nor "?".
        if (FirstWordUpper(ref[i]) != token) continue;
        for (std::size_t j = i + 1; j < ref.size(); ++j) {
            if (ref[j].empty()) continue;
            if (ref[j][0] != '?') break;
            h.lines.push_back(ref[j]);
        }
    }

    h.called_first = h.lines.size();
    // written[1] exists because the same line, split with the same trimming, gave more than one
    // token.
    if (token == "EXEC" && tokens.size() > 1) {
        // The file keeps the case the user typed; the search needs the line as written.
        const std::vector<std::string> written = SplitText(line, " ", kTrimBoth, true, false);
        const std::string file = written[1] + ".orbs";
        namespace fs = std::filesystem;
        std::error_code ec;
        // The project folder is tried before the script folder, and the first regular file found
        // ends the search. With the error code given, a folder that cannot be read simply counts
        // as "not found".
        for (const auto& [folder, marker] :
             {std::pair{ws.folders.project, "project"}, std::pair{ws.folders.script, "script"}}) {
            if (folder.empty()) continue;
            const fs::path p = fs::path(folder) / file;
            if (!fs::is_regular_file(p, ec)) continue;
            h.called_file = p.string();
            h.called_marker = marker;
            h.lines.push_back("**********");
            h.lines.push_back("[" + std::string(marker) + "]" + file);
            h.lines.push_back("**********");
            // Set after the frame, so it points at the called script's first line and not at the
            // "**********" lines.
            h.called_first = h.lines.size();
            for (const std::string& l : ReadTextLines(p.string()))
                h.lines.push_back(DoubleAmpersands(l));
            break;
        }
    }
    return h;
}

// Each "&&" collapses to one "&": "a&&b" becomes "a&b". A single '&' that is not part of a pair is
// kept as it stands.
std::string HintToLine(std::string_view hint, bool doubled) {
    if (!doubled) return std::string(hint);
    std::string out;
    for (std::size_t i = 0; i < hint.size(); ++i) {
        out.push_back(hint[i]);
        if (hint[i] == '&' && i + 1 < hint.size() && hint[i + 1] == '&') ++i;
    }
    return out;
}

} // namespace orbweave
