// Script commands of the control panel: sliders and push buttons, their properties and
// their command lists. The operations themselves are in scripting/control_panel.h.
#pragma once

#include "scripting/script_runner.h"

#include <string>

namespace orbweave {

// The text of a command a script adds to a slider or button "dissolved at once": every
// "&&" + parameter name takes the parameter's present value (in a data-set name "%…" in
// the name form "00000", elsewhere the exact value, a negative one in parentheses).
// Names of parameters that do not exist stay as written.
std::string DissolveCommand(const Workspace& ws, const std::string& command);
// A command "kept unchanged": the text stays as written and is resolved when it runs,
// except the words written with a leading '?', which lose the '?' and are dissolved now
// (their "$" strings too).
std::string KeepCommand(const Workspace& ws, const std::string& command);

} // namespace orbweave

namespace orbweave::script_cmd {

void Clear_sliderlist(ScriptRun& run);
void Add_slider(ScriptRun& run);
void Set_position_slider(ScriptRun& run);
void Set_size_slider(ScriptRun& run);
void Set_minmaxvalue_slider(ScriptRun& run);
void Set_mode_slider(ScriptRun& run);
void Set_textview_slider(ScriptRun& run);
void Set_alignment_slider(ScriptRun& run);
void Set_value_slider(ScriptRun& run);
void Set_realvalue_slider(ScriptRun& run);
void set_text_slider(ScriptRun& run);
void Add_cmd_slider(ScriptRun& run);
void Add_globalcmd_slider(ScriptRun& run);
void Clear_cmd_slider(ScriptRun& run);
void Clear_sbuttonlist(ScriptRun& run);
void Add_sbutton(ScriptRun& run);
void Set_position_sbutton(ScriptRun& run);
void Set_size_sbutton(ScriptRun& run);
void Set_state_sbutton(ScriptRun& run);
void set_text_sbutton(ScriptRun& run);
void Set_toggle_sbutton(ScriptRun& run);
void Set_radiogroup_sbutton(ScriptRun& run);
void Add_cmd_down_sbutton(ScriptRun& run);
void Add_globalcmd_down_sbutton(ScriptRun& run);
void Clear_cmd_down_sbutton(ScriptRun& run);
void Add_cmd_up_sbutton(ScriptRun& run);
void Add_globalcmd_up_sbutton(ScriptRun& run);
void Clear_cmd_up_sbutton(ScriptRun& run);

} // namespace orbweave::script_cmd
