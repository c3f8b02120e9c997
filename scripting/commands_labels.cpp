/*
 * Script commands that create, change and delete the text labels of the 3D scene. Each command
 * reads its arguments from the current script line through the ScriptRun helpers. Any command that
 * names a label first checks the index against run.ws.labels, and only then calls the label
 * operation. Add_Text3D stores the new label's index in the parameter "lasttext3d", so later lines
 * of the script can address that label.
 */
#include "scripting/commands_labels.h"

#include "core/errors.h"
#include "core/number_format.h"
#include "core/text_split.h"
#include "model/workspace.h"
#include "scripting/script_commands.h"
#include "visual/text_labels.h"

#include <array>
#include <string>
#include <vector>

namespace orbweave::script_cmd {

namespace {

// The label's text: the words from argument k on, joined by one blank. Script lines are
// upper-cased, but what a "$" string puts into the line keeps its letter case, so the line
// is upper-cased first and the strings are put in afterwards.
std::string LabelText(ScriptRun& run, std::size_t k) {
    NeedArgs(run, k);
    const std::vector<std::string> upper{AsciiUpper(run.lines.at(run.pc))};
    // A separate run over this one upper-cased line, so tokenizing it with line index 0 leaves
    // run's own tokens untouched.
    ScriptRun line(run.ws, upper);
    TokenizeLine(line, 0, true);
    std::string text;
    for (std::size_t i = k; i < line.raw.size(); ++i) {
        if (i > k) text += ' ';
        text += line.raw[i];
    }
    return text;
}

std::array<double, 3> Vector3Arg(ScriptRun& run, std::size_t k) {
    // All three components must be present. For example, k = 2 needs arguments 2, 3 and 4.
    NeedArgs(run, k + 2);
    return {NumberArg(run, k), NumberArg(run, k + 1), NumberArg(run, k + 2)};
}

int LabelIndexArg(ScriptRun& run, std::size_t k) {
    const std::int64_t i = IntArg(run, k);
    const std::size_t n = run.ws.labels.size();
    // Valid indices are 0 … n-1. With three labels, index 3 is refused with the message "(3 in the
    // list)".
    if (i < 0 || static_cast<std::uint64_t>(i) >= n)
        throw InputError("there is no text label " + IntToStr(i) + " (" +
                         IntToStr(static_cast<std::int64_t>(n)) + " in the list)");
    return static_cast<int>(i);
}

std::uint32_t ColourPart(ScriptRun& run, std::size_t k, const char* what) {
    const std::int64_t v = IntArg(run, k);
    if (v < 0 || v > 255)
        throw InputError(std::string("set_Color_Text3D: ") + what + " is 0 … 255, not " +
                         IntToStr(v));
    return static_cast<std::uint32_t>(v);
}

} // namespace

void clear_text3d(ScriptRun& run) {
    if (HasArg(run, 1)) {
        // With an index, only that label goes. Without one, the whole list is cleared.
        DeleteLabel(run.ws, LabelIndexArg(run, 1));
        return;
    }
    DeleteAllLabels(run.ws);
}

void Add_Text3D(ScriptRun& run) {
    NeedArgs(run, 4);
    const std::array<double, 3> pos = Vector3Arg(run, 1);
    // AddLabel's return value is the new label's index, kept for scripts as "lasttext3d".
    const int i = AddLabel(run.ws, pos, LabelText(run, 4));
    SetParamValue(run.ws, "lasttext3d", i);
}

void set_Text_Text3D(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = LabelIndexArg(run, 1);
    SetLabelText(run.ws, i, LabelText(run, 2));
}

void set_viewmode_Text3D(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = LabelIndexArg(run, 1);
    // The mode is a byte: 1 faces the camera, every other value keeps a fixed orientation.
    const std::int64_t mode = IntArg(run, 2);
    if (mode < 0 || mode > 255)
        throw InputError("set_viewmode_Text3D: the mode is a byte 0 … 255 (1 faces the camera, any "
                         "other is fixed), not " +
                         IntToStr(mode));
    SetLabelViewMode(run.ws, i, static_cast<int>(mode));
}

void set_Size_Text3D(ScriptRun& run) {
    NeedArgs(run, 2);
    const int i = LabelIndexArg(run, 1);
    SetLabelSize(run.ws, i, NumberArg(run, 2));
}

void set_Color_Text3D(ScriptRun& run) {
    NeedArgs(run, 4);
    const int i = LabelIndexArg(run, 1);
    // The script gives the parts in blue, green, red order. Each part is checked to 0 … 255 before
    // it is packed.
    const std::uint32_t b = ColourPart(run, 2, "blue"), g = ColourPart(run, 3, "green"),
                        r = ColourPart(run, 4, "red");
    // The top byte is always 0xFF. For example, blue 255, green 128, red 0 packs to 0xFF0080FF.
    SetLabelColour(run.ws, i, 0xFF000000u | r << 16 | g << 8 | b);
}

void Set_rotation_Text3D(ScriptRun& run) {
    NeedArgs(run, 4);
    const int i = LabelIndexArg(run, 1);
    SetLabelRotation(run.ws, i, Vector3Arg(run, 2));
}

void Set_position_Text3D(ScriptRun& run) {
    NeedArgs(run, 4);
    const int i = LabelIndexArg(run, 1);
    SetLabelPosition(run.ws, i, Vector3Arg(run, 2));
}

} // namespace orbweave::script_cmd
