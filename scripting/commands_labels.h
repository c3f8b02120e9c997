// Script commands on the text labels of the 3D scene.
#pragma once

#include "scripting/script_runner.h"

namespace orbweave::script_cmd {

void clear_text3d(ScriptRun& run);
void Add_Text3D(ScriptRun& run);
void set_Text_Text3D(ScriptRun& run);
void set_viewmode_Text3D(ScriptRun& run);
void set_Size_Text3D(ScriptRun& run);
void set_Color_Text3D(ScriptRun& run);
void Set_rotation_Text3D(ScriptRun& run);
void Set_position_Text3D(ScriptRun& run);

} // namespace orbweave::script_cmd
