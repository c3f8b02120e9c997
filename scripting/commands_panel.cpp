/*
 * Script commands for the control panel's sliders and push buttons, and the two routines that turn
 * a command text into what a slider or button stores. Each command checks its index against
 * SliderList or ButtonList at the time it runs, then calls the control-panel operation. The Add
 * commands place a new control in a default column or row unless the script gives (x y) and (w h);
 * the new index then goes into "lastslider" or "lastsbutton". Command texts added with Add_cmd_*
 * pass through DissolveCommand, which fills in "&&" parameters now. The Add_globalcmd_* variants
 * pass the line as written to KeepCommand, which resolves only the words marked with '?'.
 */
#include "scripting/commands_panel.h"

#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/control_panel.h"
#include "scripting/script_commands.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbweave {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only blanks and tabs separate words, and runs of them collapse. So "a  b" gives two words, and
// empty or all-blank text gives none.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> w;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && IsBlank(text[p])) ++p;
        std::size_t q = p;
        while (q < text.size() && !IsBlank(text[q])) ++q;
        if (q > p) w.emplace_back(text.substr(p, q - p));
        p = q;
    }
    return w;
}

// Exactly one blank goes between words, so a joined command never keeps the spacing of the
// original line.
std::string Joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) {
        if (!s.empty()) s += ' ';
        s += w;
    }
    return s;
}

// One word with its "&&" parameters replaced by their values.
std::string DissolveWord(const Workspace& ws, const std::string& word) {
    // A word starting with '%' is a data-set name, so its values use the "00000" name form instead
    // of the exact value.
    const bool data_name = !word.empty() && word[0] == '%';
    std::string out;
    // Matching is done on the upper-cased copy while characters are copied from the original word,
    // so text outside a reference keeps its letter case. A parameter stored with lower-case
    // letters can never match.
    const std::string upper = AsciiUpper(word);
    for (std::size_t p = 0; p < word.size();) {
        if (upper.compare(p, 2, "&&") == 0) {
            // The longest name standing here ("&&AB" is AB, not A followed by B).
            const TSParam* best = nullptr;
            for (const TSParam& prm : ws.memory.params) {
                // p + 2 never passes the end, because "&&" matched at p.
                if (prm.name.empty() || upper.compare(p + 2, prm.name.size(), prm.name) != 0)
                    continue;
                // Only a strictly longer name replaces best, so among names of equal length the
                // first one in params wins.
                if (!best || prm.name.size() > best->name.size()) best = &prm;
            }
            if (best) {
                std::string v =
                    data_name ? FormatFloat("00000", best->value) : FloatToStr(best->value);
                // Parentheses keep a negative value as one term. For example, a value printed as
                // "-2" goes in as "(-2)".
                if (!v.empty() && v[0] == '-') v = "(" + v + ")";
                out += v;
                p += 2 + best->name.size();
                continue;
            }
        }
        // An "&&" that matches no name is copied one character at a time, so it stays as written.
        out += word[p++];
    }
    return out;
}

// "$" + string name replaced by the string's text (the longest name standing there).
std::string SubstituteStrings(const Workspace& ws, const std::string& word) {
    std::string out;
    for (std::size_t p = 0; p < word.size(); ++p) {
        if (word[p] == '$') {
            const TSString* best = nullptr;
            for (const TSString& s : ws.memory.strings) {
                // Names longer than what is left of the word are skipped before any substr is
                // taken.
                if (s.name.empty() || p + 1 + s.name.size() > word.size()) continue;
                // Only a strictly longer name replaces best, so among names of equal length the
                // first in memory.strings wins.
                if (best && s.name.size() <= best->name.size()) continue;
                if (AsciiUpper(std::string_view(word).substr(p + 1, s.name.size())) == s.name)
                    best = &s;
            }
            if (best) {
                out += best->text;
                // Together with the loop's ++p this steps over the '$' and the name. The inserted
                // text is not scanned again for '$'.
                p += best->name.size();
                continue;
            }
        }
        out += word[p];
    }
    return out;
}

} // namespace

std::string DissolveCommand(const Workspace& ws, const std::string& command) {
    std::vector<std::string> words = Words(command);
    // Each word is dissolved on its own, so an "&&" reference never spans a blank.
    for (std::string& w : words) w = DissolveWord(ws, w);
    return Joined(words);
}

std::string KeepCommand(const Workspace& ws, const std::string& command) {
    std::vector<std::string> words = Words(command);
    for (std::string& w : words)
        if (w.size() > 1 && w[0] == '?')
            w = DissolveCommand(ws, SubstituteStrings(ws, w.substr(1)));
    return Joined(words);
}

} // namespace orbweave

namespace orbweave::script_cmd {

namespace {

// Where a new slider or button goes when the script gives no placement: sliders side by
// side from the left edge, buttons one below the other in the right column.
constexpr double kSliderWidth = 60, kSliderHeight = 300, kSliderStep = 70;
constexpr double kButtonWidth = 100, kButtonHeight = 40, kButtonStep = 50;

int SliderArg(ScriptRun& run, std::size_t k) {
    // The list size is read on every call, so the bound follows any deletions or additions made by
    // earlier lines.
    return IndexArg(run, k, run.ws.scripting.panel.SliderList.size(), "slider");
}

int ButtonArg(ScriptRun& run, std::size_t k) {
    return IndexArg(run, k, run.ws.scripting.panel.ButtonList.size(), "button");
}

int ChoiceArg(ScriptRun& run, std::size_t k, int lo, int hi, const char* what) {
    const std::int64_t v = IntArg(run, k);
    // Both ends are allowed. With lo 0 and hi 2, the values 0, 1 and 2 pass.
    if (v < lo || v > hi)
        throw InputError(std::string(what) + " " + IntToStr(v) + " is not one of " + IntToStr(lo) +
                         " … " + IntToStr(hi));
    return static_cast<int>(v);
}

// The rest of the script line from argument k on as it stands in the script, before the
// "$" strings are put in.
std::string WrittenRest(const ScriptRun& run, std::size_t k) {
    const std::vector<std::string> w = Words(run.lines.at(run.pc));
    // Argument k is taken as word k of the written line. When that line has too few words, the
    // tokenized rest of the line is used instead.
    if (w.size() <= k) return RestOfLine(run, k);
    return Joined(std::vector<std::string>(w.begin() + static_cast<std::ptrdiff_t>(k), w.end()));
}

// The optional placement and size arguments of the Add commands: (x y) (w h).
void PlaceArgs(ScriptRun& run, double& x, double& y, double& w, double& h) {
    if (HasArg(run, 1)) {
        // A position needs both values: an x without a y is refused. The same holds for w and h
        // below.
        NeedArgs(run, 2);
        x = NumberArg(run, 1);
        y = NumberArg(run, 2);
    }
    if (HasArg(run, 3)) {
        NeedArgs(run, 4);
        w = NumberArg(run, 3);
        h = NumberArg(run, 4);
    }
}

} // namespace

// --- Sliders ---------------------------------------------------------------------------

void Clear_sliderlist(ScriptRun& run) {
    Workspace& ws = run.ws;
    if (HasArg(run, 1)) {
        DeleteSlider(ws, SliderArg(run, 1));
        return;
    }
    // Deleting from the last entry means each index passed is still in range, whatever a delete
    // does to the entries after it.
    while (!ws.scripting.panel.SliderList.empty())
        DeleteSlider(ws, static_cast<int>(ws.scripting.panel.SliderList.size()) - 1);
}

void Add_slider(ScriptRun& run) {
    const double n = static_cast<double>(run.ws.scripting.panel.SliderList.size());
    // Default sliders stand side by side. For example, the third slider (n = 2) goes to x = 10 +
    // 70·2 = 150, y = 10, 60 × 300.
    double x = 10 + kSliderStep * n, y = 10, w = kSliderWidth, h = kSliderHeight;
    PlaceArgs(run, x, y, w, h);
    const int i = AddSlider(run.ws, x, y, w, h);
    SetParamValue(run.ws, "lastslider", i);
}

void Set_position_slider(ScriptRun& run) {
    NeedArgs(run, 3);
    const int i = SliderArg(run, 1);
    SetSliderPlacement(run.ws, i, NumberArg(run, 2), NumberArg(run, 3));
}

void Set_size_slider(ScriptRun& run) {
    NeedArgs(run, 3);
    const int i = SliderArg(run, 1);
    LayoutSlider(run.ws, i, NumberArg(run, 2), NumberArg(run, 3));
}

void Set_minmaxvalue_slider(ScriptRun& run) {
    NeedArgs(run, 3);
    const int i = SliderArg(run, 1);
    SetSliderMinMax(run.ws, i, NumberArg(run, 2), NumberArg(run, 3));
}

void Set_mode_slider(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = SliderArg(run, 1);
    SetSliderMode(run.ws, i, ChoiceArg(run, 2, 0, 1, "mode"));
}

void Set_textview_slider(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = SliderArg(run, 1);
    SetSliderTextView(run.ws, i, ChoiceArg(run, 2, 0, 2, "text view"));
}

void Set_alignment_slider(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = SliderArg(run, 1);
    SetSliderAlignment(run.ws, i, ChoiceArg(run, 2, 0, 1, "alignment"));
}

void Set_value_slider(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = SliderArg(run, 1);
    SetSliderValue(run.ws, i, NumberArg(run, 2));
}

void Set_realvalue_slider(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = SliderArg(run, 1);
    SetSliderRealValue(run.ws, i, NumberArg(run, 2));
}

void set_text_slider(ScriptRun& run) {
    NeedArgs(run, 1);
    const int i = SliderArg(run, 1);
    // Only the index is required. With nothing after it, the title is the empty rest of the line.
    SetSliderTitle(run.ws, i, RestOfLine(run, 2));
}

void Add_cmd_slider(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = SliderArg(run, 1);
    AddSliderCommand(run.ws, i, DissolveCommand(run.ws, RestOfLine(run, 2)));
}

void Add_globalcmd_slider(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = SliderArg(run, 1);
    // WrittenRest reads the line before "$" strings are put in, so those strings are resolved when
    // the command runs, not now.
    AddSliderCommand(run.ws, i, KeepCommand(run.ws, WrittenRest(run, 2)));
}

void Clear_cmd_slider(ScriptRun& run) {
    NeedArgs(run, 1);
    ClearSliderCommands(run.ws, SliderArg(run, 1));
}

// --- Buttons ---------------------------------------------------------------------------

void Clear_sbuttonlist(ScriptRun& run) {
    Workspace& ws = run.ws;
    if (HasArg(run, 1)) {
        DeleteButton(ws, ButtonArg(run, 1));
        return;
    }
    while (!ws.scripting.panel.ButtonList.empty())
        DeleteButton(ws, static_cast<int>(ws.scripting.panel.ButtonList.size()) - 1);
}

void Add_sbutton(ScriptRun& run) {
    const double n = static_cast<double>(run.ws.scripting.panel.ButtonList.size());
    // Default buttons stack in the right column, 10 from the panel's edge. For example, the fourth
    // button (n = 3) goes to y = 10 + 50·3 = 160.
    double x = kControlPanelWidth - kButtonWidth - 10, y = 10 + kButtonStep * n, w = kButtonWidth,
           h = kButtonHeight;
    PlaceArgs(run, x, y, w, h);
    const int i = AddButton(run.ws, x, y, w, h);
    SetParamValue(run.ws, "lastsbutton", i);
}

void Set_position_sbutton(ScriptRun& run) {
    NeedArgs(run, 3);
    const int i = ButtonArg(run, 1);
    SetButtonPlacement(run.ws, i, NumberArg(run, 2), NumberArg(run, 3));
}

void Set_size_sbutton(ScriptRun& run) {
    NeedArgs(run, 3);
    const int i = ButtonArg(run, 1);
    LayoutButton(run.ws, i, NumberArg(run, 2), NumberArg(run, 3));
}

void Set_state_sbutton(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = ButtonArg(run, 1);
    const int state = ChoiceArg(run, 2, 0, 1, "state");
    const TSButton& b = run.ws.scripting.panel.ButtonList[static_cast<std::size_t>(i)];
    if (b.radiogroup == -1 && b.toggle == 1) {
        // A toggle button changes by a press; asking for the state it has does nothing.
        if (b.state != state) SetButtonState(run.ws, i, 1, 1);
    } else if (b.radiogroup != -1 && state == 1) {
        // Selecting a radio button from a script is a press: the others of its group go up.
        SetButtonState(run.ws, i, 1, 1);
    } else {
        // A plain button, or a radio button asked for state 0, gets the state set directly, with
        // the last argument 0 instead of the press form used above.
        SetButtonState(run.ws, i, state, 0);
    }
}

void set_text_sbutton(ScriptRun& run) {
    NeedArgs(run, 1);
    const int i = ButtonArg(run, 1);
    SetButtonCaption(run.ws, i, RestOfLine(run, 2));
}

void Set_toggle_sbutton(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = ButtonArg(run, 1);
    SetButtonToggle(run.ws, i, ChoiceArg(run, 2, 0, 1, "toggle"));
}

void Set_radiogroup_sbutton(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = ButtonArg(run, 1);
    const std::int64_t g = IntArg(run, 2);
    // -1 is the value that Set_state_sbutton treats as "in no radio group". The upper bound keeps
    // the cast to int exact.
    if (g < -1 || g > INT32_MAX)
        throw InputError("radio group " + IntToStr(g) + " is not -1 or more");
    SetButtonRadioGroup(run.ws, i, static_cast<int>(g));
}

void Add_cmd_down_sbutton(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = ButtonArg(run, 1);
    // true selects the button's down list. The _up commands below pass false for the up list.
    AddButtonCommand(run.ws, i, true, DissolveCommand(run.ws, RestOfLine(run, 2)));
}

void Add_globalcmd_down_sbutton(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = ButtonArg(run, 1);
    AddButtonCommand(run.ws, i, true, KeepCommand(run.ws, WrittenRest(run, 2)));
}

void Clear_cmd_down_sbutton(ScriptRun& run) {
    NeedArgs(run, 1);
    ClearButtonCommands(run.ws, ButtonArg(run, 1), true);
}

void Add_cmd_up_sbutton(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = ButtonArg(run, 1);
    AddButtonCommand(run.ws, i, false, DissolveCommand(run.ws, RestOfLine(run, 2)));
}

void Add_globalcmd_up_sbutton(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = ButtonArg(run, 1);
    AddButtonCommand(run.ws, i, false, KeepCommand(run.ws, WrittenRest(run, 2)));
}

void Clear_cmd_up_sbutton(ScriptRun& run) {
    NeedArgs(run, 1);
    ClearButtonCommands(run.ws, ButtonArg(run, 1), false);
}

} // namespace orbweave::script_cmd
