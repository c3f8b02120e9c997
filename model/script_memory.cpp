#include "model/script_memory.h"

#include "core/formula.h"
#include "core/number_format.h"
#include "model/workspace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace orbweave {

namespace {

// A parameter value as it stands in a name: at least five integer digits, rounded to a
// whole number with halves to the even neighbour (2.5 gives "00002", 3.5 "00004"); a
// value that stays negative after rounding is written in parentheses (-3 gives
// "(-00003)"), one that rounds to zero is plain "00000".
std::string NameValue(double value) {
    const std::string digits = FormatFloat("00000", value);
    if (!digits.empty() && digits.front() == '-') return "(" + digits + ")";
    return digits;
}

// Replaces every "&&" + parameter name by the parameter's value, parameter after
// parameter in list order (longer names first, so "&&AB" is not taken for "&&A" + "B"),
// then removes every `drop` character.
std::string ResolveName(const ScriptMemory& memory, std::string_view name, char drop) {
    std::string text(name);
    if (text.find("&&") == std::string::npos) {
        text.erase(std::remove(text.begin(), text.end(), drop), text.end());
        return text;
    }
    for (const TSParam& p : memory.params) {
        const std::string key = "&&" + p.name;
        std::size_t at = text.find(key);
        if (at == std::string::npos) continue;
        const std::string value = NameValue(p.value);
        while (at != std::string::npos) {
            text.replace(at, key.size(), value);
            at = text.find(key, at + value.size());
        }
    }
    text.erase(std::remove(text.begin(), text.end(), drop), text.end());
    return text;
}

template <class Entry> int IndexOf(const std::vector<Entry>& list, const std::string& name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}

// Moves the last entry in front of the first entry with a shorter name and returns its
// new index; a list ordered by falling name length stays ordered.
template <class Entry> int MoveLastIntoOrder(std::vector<Entry>& list) {
    const std::size_t last = list.size() - 1;
    const std::size_t length = list[last].name.size();
    std::size_t to = 0;
    while (to < last && list[to].name.size() >= length) ++to;
    std::rotate(list.begin() + static_cast<std::ptrdiff_t>(to),
                list.begin() + static_cast<std::ptrdiff_t>(last), list.end());
    return static_cast<int>(to);
}

} // namespace

int FindData(Workspace& ws, std::string_view name, bool create) {
    ScriptMemory& m = ws.memory;
    const std::string resolved = ResolveName(m, name, '%');
    const int found = IndexOf(m.data, resolved);
    if (found >= 0) return found;
    if (!create) {
        ScriptLog(ws, "error: cannot find Data [" + std::string(name) + "]", true);
        return -1;
    }
    TSData entry;
    entry.name = resolved;
    m.data.push_back(std::move(entry));
    ScriptLog(ws,
              "-> new data added [" + IntToStr(static_cast<std::int64_t>(m.data.size() - 1)) + "]",
              false);
    const int index = MoveLastIntoOrder(m.data);
    ScriptLog(ws, "-> moved new data to [" + IntToStr(index) + "]", false);
    return index;
}

int LookUpData(const Workspace& ws, std::string_view name) {
    return IndexOf(ws.memory.data, ResolveName(ws.memory, name, '%'));
}

int FindParam(Workspace& ws, std::string_view name, bool create) {
    ScriptMemory& m = ws.memory;
    const std::string resolved = ResolveName(m, name, '&');
    const int found = IndexOf(m.params, resolved);
    if (found >= 0 || !create) return found;
    m.params.push_back(TSParam{resolved, 0});
    // The index logged is the one the parameter was appended at, as for data sets; the
    // returned index is where it stands after the move.
    ScriptLog(ws,
              "-> new parameter added [" +
                  IntToStr(static_cast<std::int64_t>(m.params.size() - 1)) + "] - " + resolved,
              false);
    return MoveLastIntoOrder(m.params);
}

std::vector<std::string> ListMemory(const Workspace& ws) {
    const ScriptMemory& m = ws.memory;
    std::vector<std::string> lines;
    lines.reserve(3 + m.params.size() + m.data.size() + m.strings.size() + 4);
    lines.emplace_back(" *** params *** ");
    for (const TSParam& p : m.params)
        lines.push_back(p.name + " -> " + FormatFloat("0.######", p.value));
    lines.emplace_back(" *** datasets *** ");
    for (const TSData& d : m.data)
        lines.push_back(d.name + " -> " + IntToStr(static_cast<std::int64_t>(d.data.size())) + " " +
                        IntToStr(static_cast<std::int64_t>(d.cdata.size())) + " <" +
                        FormatFloat("0.0", d.temp) + ">");
    lines.emplace_back(" *** strings *** ");
    for (const TSString& s : m.strings) lines.push_back(s.name + " -> " + s.text);
    if (!m.sf_data.empty()) {
        lines.emplace_back(" *** SFdata *** ");
        lines.push_back("size: " + IntToStr(static_cast<std::int64_t>(m.sf_data.size())) + " " +
                        IntToStr(static_cast<std::int64_t>(m.sf_data.front().size())));
    }
    if (m.sm_data.rows() > 0) {
        lines.emplace_back(" *** SM *** ");
        lines.push_back("size: " + IntToStr(static_cast<std::int64_t>(m.sm_data.rows())) + " " +
                        IntToStr(static_cast<std::int64_t>(m.sm_data.cols())));
    }
    return lines;
}

void ClearMemory(Workspace& ws) {
    ScriptMemory& m = ws.memory;
    // Assigning empty containers hands the (possibly large) blocks back at once.
    m.data = {};
    m.c4da = {};
    m.r2da = {};
    m.sf_data = {};
    m.sm_data = {};
    m.real_work = {};
    m.strings = {};
    m.params = {};
}

void ScriptLog(Workspace& ws, const std::string& text, bool force) {
    if (!force && !ws.memory.show_script_cmds) return;
    ScriptMemory& m = ws.memory;
    m.log.push_front(text);
    if (m.log.size() > kScriptLogLimit) m.log.pop_back();
    if (m.on_log) m.on_log(text);
}

std::string WithParamValues(std::string text, const TSParam_Type& params) {
    for (const TSParam& p : params) {
        const std::string key = "&&" + p.name;
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            const std::string value = FormulaOperand(p.value);
            text.replace(at, key.size(), value);
            at += value.size();
        }
    }
    return text;
}

} // namespace orbweave
