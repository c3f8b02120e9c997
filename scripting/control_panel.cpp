#include "scripting/control_panel.h"

#include "core/errors.h"
#include "core/number_format.h"
#include "core/scope_exit.h"
#include "core/text_split.h"
#include "model/script_memory.h"
#include "model/workspace.h"
#include "scripting/script_runner.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace orbweave {

namespace {

ControlPanel& Panel(Workspace& ws) {
    return ws.scripting.panel;
}
const ControlPanel& Panel(const Workspace& ws) {
    return ws.scripting.panel;
}

TSlider& SliderAt(Workspace& ws, int index) {
    auto& list = Panel(ws).SliderList;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw InputError("there is no slider " + IntToStr(index) + " (" +
                         IntToStr(static_cast<std::int64_t>(list.size())) + " in the list)");
    return list[static_cast<std::size_t>(index)];
}

TSButton& ButtonAt(Workspace& ws, int index) {
    auto& list = Panel(ws).ButtonList;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw InputError("there is no button " + IntToStr(index) + " (" +
                         IntToStr(static_cast<std::int64_t>(list.size())) + " in the list)");
    return list[static_cast<std::size_t>(index)];
}

void Changed(Workspace& ws) {
    ++Panel(ws).revision;
}

// Replaces every occurrence of `key` in `text` by `value`.
void ReplaceAll(std::string& text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

// A value put into a command: a negative one in parentheses, so that it stays one operand
// of a formula ("(-2,700)").
std::string CommandValue(std::string_view pattern, double v) {
    const std::string s = FormatFloat(pattern, v);
    return s.front() == '-' ? "(" + s + ")" : s;
}

// The knob's top edge relative to the frame for the slider's current value.
void PlaceKnob(TSlider& s) {
    SliderGeometry& g = s.geometry;
    g.knob.x = g.track.x - g.knob.w / 2;
    g.knob.y = g.track.y + g.track.h * (1 - s.value) - g.knob.h / 2;
}

std::string ValueText(const TSlider& s) {
    switch (s.textview) {
    case 1:
        return FormatFloat("000", s.value * 100);
    case 2:
        return FormatFloat("000", s.value2);
    default:
        return "";
    }
}

// Runs a widget's encoded command list. The widget is marked while its list runs: a
// command that would start the same widget's list again (setting its own slider, exec of
// the script that built it) is refused, so such a list cannot call itself without end.
//
// A list that a script line started (Set_value_slider, Set_state_sbutton, … while the
// script runs) is part of that line: it runs nested, so a failing command fails the line
// with its own message and an abort of the script stops it too. A list that pointer input
// started is a script run of its own: the abort request is cleared first, and its end
// messages go to the log.
void RunWidgetList(Workspace& ws, bool slider, int index, const std::vector<std::string>& list) {
    auto flag = [&]() -> bool* {
        ControlPanel& p = Panel(ws);
        const auto i = static_cast<std::size_t>(index);
        if (slider) return i < p.SliderList.size() ? &p.SliderList[i].running : nullptr;
        return i < p.ButtonList.size() ? &p.ButtonList[i].running : nullptr;
    };
    const std::string name = (slider ? "slider" : "sbutton") + IntToStr(index);
    if (bool* f = flag(); !f || *f) {
        ScriptLog(ws, name + ": its commands are running already, the nested run is left out",
                  true);
        return;
    }
    *flag() = true;
    const bool was = ws.ScriptRunning;
    const bool by_script = was && !Panel(ws).pointer;
    ws.ScriptRunning = true;
    const ScopeExit restore([&ws, &flag, was, pointer = Panel(ws).pointer] {
        ws.ScriptRunning = was;
        Panel(ws).pointer = pointer;
        // A command may have deleted the widget; the flag then belongs to whatever took its
        // index, or to nothing.
        if (bool* p = flag()) *p = false;
    });
    // What the list's own commands set, they set as script lines.
    Panel(ws).pointer = false;
    if (by_script) {
        RunList(ws, list, true, true, name);
        return;
    }
    ws.scripting.AbortRequested = false;
    RunList(ws, list, false, true, name);
}

void LayoutSliderWidgets(TSlider& s) {
    const double W = s.width, H = s.height;
    SliderGeometry& g = s.geometry;
    g.title = {0.01 * W, 0.95 * H, 0.8 * H, 0.9 * W};
    g.title_font = g.title.h;
    g.track = {W / 2, 0.05 * H, 0, 0.9 * H};
    if (s.alignment == 0) {
        g.turn = 0;
        g.value_turn = 0;
        g.knob.h = 0.1 * H;
        g.knob.w = 0.9 * W;
        g.value_font = g.knob.h * 0.9;
    } else if (s.alignment == 1) {
        g.turn = 90;
        g.value_turn = 270;
        g.knob.h = 0.2 * H;
        g.knob.w = 0.7 * W;
        g.value_font = g.knob.h * 0.5;
    }
    PlaceKnob(s);
}

void LayoutButtonWidgets(TSButton& b) {
    ButtonGeometry& g = b.geometry;
    g.caption = {0.05 * b.width, 0.05 * b.height, 0.9 * b.width, 0.9 * b.height};
    g.caption_font = 0.9 * g.caption.h;
}

void ShowButtonState(TSButton& b) {
    b.geometry.face_colour = b.state ? 0xFF808080u : 0xFFC0C0C0u;
    b.geometry.caption_colour = b.state ? 0xFFC0C0C0u : 0xFF808080u;
}

void CheckSize(double w, double h) {
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        throw InputError("size " + FloatToStr(w) + " × " + FloatToStr(h) + " is not positive");
}

void CheckPlace(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        throw InputError("placement is not a finite number");
}

} // namespace

// --- Sliders -------------------------------------------------------------------------------

int AddSlider(Workspace& ws, double x, double y, double w, double h) {
    CheckPlace(x, y);
    CheckSize(w, h);
    TSlider s;
    s.pos = {static_cast<float>(x), static_cast<float>(y)};
    s.width = w;
    s.height = h;
    s.value2 = s.minvalue;
    LayoutSliderWidgets(s);
    s.geometry.value_text = ValueText(s);
    auto& list = Panel(ws).SliderList;
    list.push_back(std::move(s));
    Changed(ws);
    return static_cast<int>(list.size()) - 1;
}

void SetSliderValue(Workspace& ws, int index, double p) {
    TSlider& s = SliderAt(ws, index);
    if (std::isnan(p)) throw InputError("slider value is not a number");
    p = std::clamp(p, 0.0, 1.0);
    const double old = s.value;
    s.value = p;
    PlaceKnob(s);
    if (s.mode == 0)
        s.value2 = s.minvalue + (s.maxvalue - s.minvalue) * s.value;
    else if (s.mode == 1)
        s.value2 = old > p ? 1 : old < p ? -1 : 0;
    s.geometry.value_text = ValueText(s);
    Changed(ws);
    if (s.cmd.empty()) return;
    // A drag that arrives while a script runs is dropped, not queued.
    if (s.sliding && ws.ScriptRunning) return;
    std::vector<std::string> list;
    list.reserve(s.cmd.size());
    for (const std::string& c : s.cmd) list.push_back(EncodeSliderCommand(ws, index, c));
    RunWidgetList(ws, true, index, list);
}

void SetSliderRealValue(Workspace& ws, int index, double v) {
    const TSlider& s = SliderAt(ws, index);
    const double span = s.maxvalue - s.minvalue;
    SetSliderValue(ws, index, span != 0 ? (v - s.minvalue) / span : 0);
}

void SetSliderTextView(Workspace& ws, int index, int view) {
    TSlider& s = SliderAt(ws, index);
    s.textview = static_cast<std::uint8_t>(view);
    SetSliderValue(ws, index, s.value);
}

void SetSliderMode(Workspace& ws, int index, int mode) {
    SliderAt(ws, index).mode = static_cast<std::uint8_t>(mode);
}

void SetSliderAlignment(Workspace& ws, int index, int alignment) {
    TSlider& s = SliderAt(ws, index);
    s.alignment = static_cast<std::uint8_t>(alignment);
    LayoutSliderWidgets(s);
    Changed(ws);
}

void SetSliderMinMax(Workspace& ws, int index, double minvalue, double maxvalue) {
    TSlider& s = SliderAt(ws, index);
    s.minvalue = minvalue;
    s.maxvalue = maxvalue;
}

void SetSliderTitle(Workspace& ws, int index, const std::string& text) {
    SliderAt(ws, index).text = text;
    Changed(ws);
}

void SetSliderPlacement(Workspace& ws, int index, double x, double y) {
    TSlider& s = SliderAt(ws, index);
    CheckPlace(x, y);
    s.pos = {static_cast<float>(x), static_cast<float>(y)};
    Changed(ws);
}

void LayoutSlider(Workspace& ws, int index, double w, double h) {
    TSlider& s = SliderAt(ws, index);
    CheckSize(w, h);
    s.width = w;
    s.height = h;
    LayoutSliderWidgets(s);
    Changed(ws);
}

void AddSliderCommand(Workspace& ws, int index, const std::string& command) {
    SliderAt(ws, index).cmd.push_back(command);
}

void ClearSliderCommands(Workspace& ws, int index) {
    SliderAt(ws, index).cmd.clear();
}

std::string EncodeSliderCommand(const Workspace& ws, int index, const std::string& command) {
    const auto& list = Panel(ws).SliderList;
    std::string text = command;
    // From the highest number down, so that !SLIDER12_… is not read as !SLIDER1 + "2_…".
    for (std::size_t i = list.size(); i-- > 0;) {
        const std::string key = "!SLIDER" + IntToStr(static_cast<std::int64_t>(i));
        text = AsciiUpper(text);
        ReplaceAll(text, key + "_REAL", CommandValue("0.000", list[i].value2));
        text = AsciiUpper(text);
        ReplaceAll(text, key + "_INT", CommandValue("0", list[i].value2));
    }
    const double own = list.at(static_cast<std::size_t>(index)).value2;
    text = AsciiUpper(text);
    ReplaceAll(text, "!SLIDER_REAL", CommandValue("0.000", own));
    text = AsciiUpper(text);
    ReplaceAll(text, "!SLIDER_INT", CommandValue("0", own));
    return text;
}

void DeleteSlider(Workspace& ws, int index) {
    SliderAt(ws, index);
    auto& list = Panel(ws).SliderList;
    // Later entries move down one index with all their properties; no command runs on
    // the way (deleting is no move of the slider by the user).
    list.erase(list.begin() + index);
    for (std::size_t i = static_cast<std::size_t>(index); i < list.size(); ++i) {
        list[i].sliding = false;
        LayoutSliderWidgets(list[i]);
    }
    Changed(ws);
}

// --- Buttons -------------------------------------------------------------------------------

int AddButton(Workspace& ws, double x, double y, double w, double h) {
    CheckPlace(x, y);
    CheckSize(w, h);
    TSButton b;
    b.pos = {static_cast<float>(x), static_cast<float>(y)};
    b.width = w;
    b.height = h;
    LayoutButtonWidgets(b);
    ShowButtonState(b);
    auto& list = Panel(ws).ButtonList;
    list.push_back(std::move(b));
    Changed(ws);
    return static_cast<int>(list.size()) - 1;
}

void SetButtonState(Workspace& ws, int index, int state, int event) {
    TSButton& b = ButtonAt(ws, index);
    if (b.radiogroup == -1) {
        if (b.toggle != 1) {
            b.state = state ? 1 : 0;
        } else {
            // A toggle button changes on the press only; a release or a request from the
            // program leaves it as it is and runs nothing.
            if (event != 1) return;
            b.state = b.state ? 0 : 1;
        }
    } else if (state == 1 && event == 1) {
        b.state = 1;
        const std::int32_t group = b.radiogroup;
        for (std::size_t j = 0; j < Panel(ws).ButtonList.size(); ++j) {
            if (static_cast<int>(j) == index) continue;
            if (Panel(ws).ButtonList[j].radiogroup == group)
                SetButtonState(ws, static_cast<int>(j), 0, 0);
        }
    } else if (state == 0 && event == 0) {
        b.state = 0;
    } else {
        return;
    }
    // The other buttons' commands may have deleted or moved this one.
    if (static_cast<std::size_t>(index) >= Panel(ws).ButtonList.size()) return;
    TSButton& now = Panel(ws).ButtonList[static_cast<std::size_t>(index)];
    ShowButtonState(now);
    Changed(ws);
    const std::vector<std::string>& cmds = now.state ? now.cmd_down : now.cmd_up;
    if (cmds.empty()) return;
    std::vector<std::string> list;
    list.reserve(cmds.size());
    for (const std::string& c : cmds) list.push_back(EncodeButtonCommand(ws, index, c));
    RunWidgetList(ws, false, index, list);
}

void SetButtonCaption(Workspace& ws, int index, const std::string& text) {
    ButtonAt(ws, index).text = text;
    Changed(ws);
}

void SetButtonPlacement(Workspace& ws, int index, double x, double y) {
    TSButton& b = ButtonAt(ws, index);
    CheckPlace(x, y);
    b.pos = {static_cast<float>(x), static_cast<float>(y)};
    Changed(ws);
}

void SetButtonToggle(Workspace& ws, int index, int toggle) {
    ButtonAt(ws, index).toggle = toggle;
}

void SetButtonRadioGroup(Workspace& ws, int index, int group) {
    ButtonAt(ws, index).radiogroup = group;
}

void LayoutButton(Workspace& ws, int index, double w, double h) {
    TSButton& b = ButtonAt(ws, index);
    CheckSize(w, h);
    b.width = w;
    b.height = h;
    LayoutButtonWidgets(b);
    Changed(ws);
}

void AddButtonCommand(Workspace& ws, int index, bool down, const std::string& command) {
    TSButton& b = ButtonAt(ws, index);
    (down ? b.cmd_down : b.cmd_up).push_back(command);
}

void ClearButtonCommands(Workspace& ws, int index, bool down) {
    TSButton& b = ButtonAt(ws, index);
    (down ? b.cmd_down : b.cmd_up).clear();
}

std::string EncodeButtonCommand(const Workspace& ws, int index, const std::string& command) {
    const auto& list = Panel(ws).ButtonList;
    std::string text = command;
    // From the highest number down: !BUTTON12 is button 12 before !BUTTON1 is looked for.
    for (std::size_t i = list.size(); i-- > 0;) {
        text = AsciiUpper(text);
        ReplaceAll(text, "!BUTTON" + IntToStr(static_cast<std::int64_t>(i)),
                   IntToStr(list[i].state));
    }
    text = AsciiUpper(text);
    ReplaceAll(text, "!BUTTON", IntToStr(list.at(static_cast<std::size_t>(index)).state));
    return text;
}

void DeleteButton(Workspace& ws, int index) {
    ButtonAt(ws, index);
    auto& list = Panel(ws).ButtonList;
    list.erase(list.begin() + index);
    // The moved buttons start released, as the face of a lower index that takes their
    // properties does; their commands do not run.
    for (std::size_t i = static_cast<std::size_t>(index); i < list.size(); ++i) {
        list[i].state = 0;
        ShowButtonState(list[i]);
    }
    Changed(ws);
}

// --- Pointer input -----------------------------------------------------------------------

void SliderFramePoint(const TSlider& s, double x, double y, double& fx, double& fy) {
    fx = x - s.pos[0];
    fy = y - s.pos[1];
    if (s.geometry.turn == 0) return;
    // The frame is turned 90° clockwise about its centre: a frame offset (dx, dy) from the
    // centre lies at (−dy, dx) on the panel.
    const double cx = s.pos[0] + s.width / 2, cy = s.pos[1] + s.height / 2;
    const double ox = x - cx, oy = y - cy;
    fx = s.width / 2 + oy;
    fy = s.height / 2 - ox;
}

void PanelPointer(Workspace& ws, PanelTouch kind, double x, double y) {
    const ScopeExit serving([&panel = Panel(ws), was = Panel(ws).pointer] { panel.pointer = was; });
    Panel(ws).pointer = true;
    // Commands run from here may add or delete widgets: every index is checked again.
    for (std::size_t i = 0; i < Panel(ws).SliderList.size(); ++i) {
        TSlider& s = Panel(ws).SliderList[i];
        double fx = 0, fy = 0;
        SliderFramePoint(s, x, y, fx, fy);
        if (fx < 0 || fy < 0 || fx > s.width || fy > s.height) continue;
        if (kind == PanelTouch::Up) {
            s.sliding = false;
            continue;
        }
        if (kind == PanelTouch::Down) s.sliding = true;
        const double H = s.height;
        const double c = static_cast<double>(RoundHalfEven(100 / H / 0.9 * (fy - 0.05 * H)));
        SetSliderValue(ws, static_cast<int>(i), (100 - c) / 100);
    }
    if (kind == PanelTouch::Move) return;
    for (std::size_t i = 0; i < Panel(ws).ButtonList.size(); ++i) {
        const TSButton& b = Panel(ws).ButtonList[i];
        if (x < b.pos[0] || y < b.pos[1] || x > b.pos[0] + b.width || y > b.pos[1] + b.height)
            continue;
        if (kind == PanelTouch::Down)
            SetButtonState(ws, static_cast<int>(i), 1, 1);
        else
            SetButtonState(ws, static_cast<int>(i), 0, -1);
    }
}

} // namespace orbweave
